#include "tools/mkdata/intro_replays.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "core/headless_race.h"

namespace {

struct tIntroRace {
  int iTrack;
  int iCars;
  unsigned uSeed;
};

// Each replay shows the countdown and about fifteen seconds of racing.
constexpr int INTRO_TICKS = 144 + 540;
constexpr tIntroRace INTRO_RACES[] = {{1, 16, 11}, {2, 12, 22}};

}  // namespace

bool write_intro_replays(const std::string& data_folder, std::string* error) {
  char old[PATH_MAX];
  if (!getcwd(old, sizeof old) || chdir(data_folder.c_str()) != 0) {
    *error = "cannot enter " + data_folder;
    return false;
  }
  // The race's teardown saves the settings and the lap records as a game
  // does; the data folder keeps only what the generator itself writes.
  const char* const side_files[] = {"MORVA.INI", "ZANTOR.INI", "rcdtb.rec"};
  bool existed[3];
  for (int i = 0; i < 3; ++i) existed[i] = access(side_files[i], F_OK) == 0;
  bool ok = true;
  int number = 1;
  for (const tIntroRace& race : INTRO_RACES) {
    tHeadlessRaceSetup setup;
    setup.iTrack = race.iTrack;
    setup.iCars = race.iCars;
    setup.uiSeed = race.uSeed;
    setup.iLaps = 3;
    setup.bRecord = true;
    if (!headless_race_begin(setup)) {
      *error = "the intro race on track " + std::to_string(race.iTrack) + " did not start";
      ok = false;
      break;
    }
    for (int t = 0; t < INTRO_TICKS && !headless_race_finished(); ++t) headless_race_step();
    headless_race_end();
    const std::string name = "INTRO" + std::to_string(number++) + ".GSS";
    if (std::rename("../REPLAYS/REPLAY.TMP", name.c_str()) != 0) {
      *error = "cannot keep the recording as " + name;
      ok = false;
      break;
    }
  }
  for (int i = 0; i < 3; ++i)
    if (!existed[i]) std::remove(side_files[i]);
  if (chdir(old) != 0) ok = false;
  return ok;
}
