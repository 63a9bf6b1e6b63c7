// The machine-speed count of start-up and the detail defaults it chooses.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/game_time.h"
#include "base/random.h"
#include "base/settings.h"
#include "core/detail_defaults.h"

namespace {

struct tDetails {
  int32_t iDetail, iAhead, iEngines, iSize, iRecord;
  bool operator==(const tDetails&) const = default;
};

tDetails details_now() { return {detail_flags, draw_ahead, allengines, view_size, record_replays}; }

// The settings as a first run has them before the defaults (the detail word
// with a bit of its own, to show the defaults add to it).
void first_run_settings(bool settings_found, int32_t ahead) {
  legacy_settings_found = settings_found ? -1 : 0;
  detail_flags = 0x20;
  draw_ahead = ahead;
  allengines = -1;
  view_size = 128;
  record_replays = 1;
}

}  // namespace

TEST(MachineSpeed, DetailDefaultsFollowTheSpeedTable) {
  struct tCase {
    int32_t iSpeed;
    bool bSettingsFound;
    int32_t iAhead;  // before
    tDetails sAfter;
  };
  const tCase cases[] = {
      {2000000, false, 0, {0x20, 0, -1, 128, 1}},
      {9000, false, 0, {0x20, 0, -1, 128, 1}},
      {8999, false, 0, {0x80020, 0, -1, 128, 1}},
      {4999, false, 0, {0xC0020, 0, -1, 128, 1}},
      {4599, false, 0, {0xC0820, 0, -1, 128, 1}},
      {4299, false, 0, {0xC0828, 0, -1, 128, 1}},
      {3999, false, 0, {0xC0828, 32, -1, 128, 1}},
      {3800, false, 0, {0xC0828, 32, -1, 128, 1}},
      {3799, false, 0, {0xC0828, 32, 0, 128, 1}},
      {3749, false, 0, {0xC0828, 32, 0, 128, 1}},
      {3499, false, 0, {0xC0838, 32, 0, 128, 1}},
      {3249, false, 0, {0xC0A38, 32, 0, 128, 1}},
      {2999, false, 0, {0xC0A38, 32, 0, 48, 1}},
      {2899, false, 0, {0xC0A38, 32, 0, 48, 0}},
      {2799, false, 0, {0xC0A38, 24, 0, 48, 0}},
      // With MORVA.INI read, only a drawing distance that is on changes.
      {2800, true, 8, {0x20, 32, -1, 128, 1}},
      {2799, true, 40, {0x20, 24, -1, 128, 1}},
      {100, true, 0, {0x20, 0, -1, 128, 1}},
  };
  for (const tCase& c : cases) {
    first_run_settings(c.bSettingsFound, c.iAhead);
    machine_speed = c.iSpeed;
    apply_detail_defaults();
    EXPECT_EQ(details_now(), c.sAfter) << "speed " << c.iSpeed << (c.bSettingsFound ? " with MORVA.INI" : "");
  }
}

// The count runs on a thread of its own while its caller goes on (here the
// test is the game timer and ticks by hand), and the defaults of its result
// are settled once, when the caller asks for them.
TEST(MachineSpeed, CountedBesideItsCallerAndSettledOnce) {
  settle_detail_defaults();  // nothing pending: nothing happens
  first_run_settings(false, 0);
  machine_speed = -7;
  settle_detail_defaults();
  EXPECT_EQ(machine_speed, -7);

  timer_ticks.store(1000);
  machine_speed_measure_begin();
  // The timer has not ticked: a count on the caller's thread could not have
  // ended (it would wait for 13 ticks, or give up after 2 s with 9000).
  EXPECT_EQ(machine_speed, -7);
  EXPECT_EQ(details_now(), (tDetails{0x20, 0, -1, 128, 1}));
  for (int tick = 1; tick <= 13; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    timer_ticks.store(1000 + tick);
  }
  settle_detail_defaults();
  const int32_t counted = machine_speed;
  EXPECT_GE(counted, 0);
  // The decisions are the table's for the counted speed.
  const tDetails settled = details_now();
  first_run_settings(false, 0);
  apply_detail_defaults();
  EXPECT_EQ(settled, details_now());
  // A second settle has nothing to wait for and changes nothing.
  machine_speed = -7;
  settle_detail_defaults();
  EXPECT_EQ(machine_speed, -7);
}
