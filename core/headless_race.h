// A race without a window, stepped tick by tick: for tests, benchmarks and
// the network harness. It sets a race up through the game's own race set-up
// on a track of the data folder (the working folder must be the data
// folder, as for the game) or on a track file named by its path, with
// computer cars and scripted players, and runs one control tick per step.
// Not a feature of the game. Main thread only.
#pragma once
#include <cstdint>

struct tHeadlessRaceSetup {
  int32_t iTrack = 1;                  // built-in track 1..24
  const char* szTrackPath = nullptr;   // or an absolute path of a track file
  int32_t iCars = 16;                  // cars in slots 0..iCars-1 (human slots always take part)
  int32_t iScriptedPlayers = 0;        // players 0..n-1 drive designs 0..n-1 (slots 0, 2, ...) as humans
  int32_t iLaps = 0;                   // laps of the race; 0 = the track's
  uint32_t uiSeed = 1;                 // the game random generator's seed
  bool bRecord = false;                // records ../REPLAYS/REPLAY.TMP as every race does
  // The grid, the cars present and the players as the caller prepared them
  // (the front end's race preparation, as for a race from the menus); the
  // fields above that set them up are then not used.
  bool bPreparedGrid = false;
  int32_t iGameType = 0;               // 0 single race, 1 championship
};

// Sets the race up; false when it did not start (no track).
bool headless_race_begin(const tHeadlessRaceSetup& setup);
// One control tick. `words` gives the control word of every human slot
// (16 entries); null lets the scripted driver drive the human cars.
void headless_race_step(const uint32_t* words = nullptr);
// True once every car is classified (finished or out) or the race ended.
bool headless_race_finished();
// The race's teardown.
void headless_race_end();
// FNV-1a 64 of the 16 car records.
uint64_t headless_car_hash();
