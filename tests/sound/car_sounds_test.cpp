// Car and engine sounds on a code-built 100-chunk ring (2000 units a chunk)
// and the fake mixer, one game tick at a time: the numbers of a car's sound
// state, who is heard from where, the one-shots of a tick, the six-tick
// delay of playback, the replays' history fill and a rollback's silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/cars.h"
#include "base/checksums.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/headless_race.h"
#include "core/track_consumers.h"
#include "sound/car_sounds.h"
#include "sound/sound.h"
#include "tests/core/race_fixture.h"
#include "tests/sound/sound_test_support.h"
#include "track/towers.h"
#include "track/track_data.h"

namespace {

const int32_t* entry(int car) { return g_car_sound_ring[car][g_car_sound_slot]; }

// Car `car` on chunk `chunk` at (x, y) in it, heading along the track,
// engine at `rpm` while coasting (loudness 8), healthy and on the road.
void place(int car, int chunk, float x = 0, float y = 0, float rpm = 0.5f) {
  tCar& c = Car[car];
  c.cur_chunk = c.ref_chunk = static_cast<int16_t>(chunk);
  c.pos[0] = x;
  c.pos[1] = y;
  c.pos[2] = 0;
  c.rel_yaw = c.pitch = c.roll = 0;
  c.travel_yaw = 0;
  c.speed = 0;
  c.drive_state = DRIVE_ON_ROAD;
  c.lives = 3;
  c.rpm = rpm;
  c.pedal_state = 8;
  c.over_rev = 0;
  c.spin_rate = 0;
  c.health = 100;
  c.engine_wobble = 0;
  c.lane_side = 1;
}

class CarSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    build_test_track();
    setup_test_race(16);
    for (int car = 0; car < 16; ++car) place(car, car);
    initcarsounds();
    clear_car_sound_ring();
    g_car_sound_write = CAR_SOUND_DELAY;
    g_car_sound_read = 0;
    g_car_sound_slot = 0;
    camera_type[0] = 0;
    allengines = -1;
    for (int s : {SAMPLE_ENGINE, SAMPLE_ENGINE_SECOND, SAMPLE_SKID, 7, 8, 9, 10, 11, 12})
      put_sample(s, sine_sample(200 + 10 * s, 2205, 100));
  }
  void TearDown() override {
    net_resimulating = 0;
    network_on = 0;
    player_mode = 0;
    for (int k = 0; k < chunk_count; ++k) chunk_surface_words[k][1] &= ~0x20000000;
  }
  tFakeMixer mixer;
};

TEST_F(CarSounds, AnEnginesVolumeAndPitchFollowRevsDistanceMotionAndDamage) {
  struct tCase {
    const char* what;
    float rpm, distance, listener, source;
    float health;
    int32_t wobble_angle;
    int32_t volume;  // -1: not checked
    double pitch;    // against the pitch of the same car at rest with no wobble
  };
  const tCase cases[] = {
      {"low revs: 127 x 258 x 0.05 x 10", 0.05f, 0, 0, 0, 100, 0, 16383, 1.0},
      {"distance 0: no attenuation", 0.5f, 0, 0, 0, 100, 0, 32766, 1.0},  // 127 x 258
      {"distance 8096: about half", 0.5f, 8096, 0, 0, 100, 0, 16381, 1.0},
      {"far beyond hearing", 0.5f, 1048576, 0, 0, 100, 0, 0, 1.0},
      {"approaching at 100", 0.5f, 0, 0, 100, 100, 0, -1, 1476.0 / 1376.0},
      {"listener approaching at 100", 0.5f, 0, 100, 0, 100, 0, -1, 1576.0 / 1476.0},
      {"healthy: no wobble", 0.5f, 0, 0, 0, 66, 4096, -1, 1.0},
  };
  Car[0].rpm = 0.5f;
  updatecarengine(0, 0, 0, 0, SAMPLE_PAN_CENTRE);
  const int32_t rest_pitch = entry(0)[CAR_SOUND_ENGINE_PITCH];
  EXPECT_EQ(rest_pitch, 58192);  // rpm x 100000 + 8192
  for (const tCase& c : cases) {
    Car[0].rpm = c.rpm;
    Car[0].health = c.health;
    Car[0].engine_wobble = c.wobble_angle;
    updatecarengine(0, c.listener, c.source, c.distance, SAMPLE_PAN_CENTRE);
    if (c.volume >= 0) {
      EXPECT_NEAR(entry(0)[CAR_SOUND_ENGINE_VOLUME], c.volume, 1) << c.what;
    }
    if (c.rpm == 0.5f) {
      EXPECT_NEAR(entry(0)[CAR_SOUND_ENGINE_PITCH] / double(rest_pitch), c.pitch, 5e-5) << c.what;
    }
  }
  // A wreck's engine wobbles: up to 6600 at health 0 before the Doppler factor.
  Car[0].health = 0;
  Car[0].engine_wobble = 4096;  // a quarter turn: sine 1
  updatecarengine(0, 0, 0, 0, SAMPLE_PAN_CENTRE);
  EXPECT_NEAR(entry(0)[CAR_SOUND_ENGINE_PITCH] - rest_pitch, 6600, 1);
}

TEST_F(CarSounds, ASkidSoundsAboveFourHundredUnitsOfSlide) {
  struct tCase {
    int32_t slide;
    bool heard;
  };
  const tCase cases[] = {{0, false}, {190, false}, {300, false}, {399, false}, {500, true}, {9000, true}};
  for (const tCase& c : cases) {
    Car[0].speed = 100;
    Car[0].rel_yaw = static_cast<int16_t>(c.slide & 0x3FFF);
    Car[0].travel_yaw = 0;
    updatecarengine(0, 0, 0, 2000, SAMPLE_PAN_CENTRE);
    EXPECT_EQ(entry(0)[CAR_SOUND_SKID_VOLUME] > 0, c.heard) << c.slide;
    EXPECT_GE(entry(0)[CAR_SOUND_SKID_VOLUME], 0) << c.slide;
  }
  // A slide of 500 at speed 100, 2000 away: (500 - 400) x 16 x 100 x 0.005,
  // attenuated by 65536000 / (2000^2 + 65536000).
  Car[0].rel_yaw = 500;
  updatecarengine(0, 0, 0, 2000, SAMPLE_PAN_CENTRE);
  EXPECT_EQ(entry(0)[CAR_SOUND_SKID_VOLUME], 753);
}

TEST_F(CarSounds, TheSecondLoopFadesTowardsTheEndsOfItsStretch) {
  for (int k = 10; k <= 14; ++k) chunk_surface_words[k][1] |= 0x20000000;
  const double h = track_chunks[12].fHalfLength;  // the ring's chunks are all alike
  struct tCase {
    int chunk;
    float x;
    double reach;  // to the nearer end of chunks 10..14
  };
  const tCase cases[] = {
      {12, 0, 5 * h},        // two chunks and a half to either end
      {10, -900, h - 900},   // near the start of the stretch
      {14, 500, h - 500},
      {15, 0, 0},            // past it
  };
  for (const tCase& c : cases) {
    place(0, c.chunk, c.x);
    updatecarengine(0, 0, 0, 0, SAMPLE_PAN_CENTRE);
    EXPECT_NEAR(entry(0)[CAR_SOUND_SECOND_VOLUME], entry(0)[CAR_SOUND_ENGINE_VOLUME] * c.reach * 0.6 / 6400, 1.0)
        << c.chunk;
    EXPECT_EQ(entry(0)[CAR_SOUND_SECOND_PITCH], entry(0)[CAR_SOUND_ENGINE_PITCH]);
  }
}

TEST_F(CarSounds, CarsFortyChunksAwayEitherWayAreSilentAndThePanFollowsTheViewedCar) {
  place(0, 10);
  place(1, 50);          // 40 ahead
  place(2, 70);          // 60 ahead: 40 behind
  place(3, 10, 0, 400);  // beside the viewed car, on its left
  place(4, 10, 0, -400); // on its right
  place(5, 10, 400, 0);  // just ahead
  place(6, 14);          // 4 chunks ahead: heard
  updatecarsounds(0);
  EXPECT_EQ(entry(1)[CAR_SOUND_ENGINE_VOLUME], 0);
  EXPECT_EQ(entry(2)[CAR_SOUND_ENGINE_VOLUME], 0);
  EXPECT_GT(entry(6)[CAR_SOUND_ENGINE_VOLUME], 0);
  EXPECT_EQ(entry(3)[CAR_SOUND_PAN], 0);
  EXPECT_EQ(entry(4)[CAR_SOUND_PAN], 65535);
  EXPECT_EQ(entry(5)[CAR_SOUND_PAN], 32768);
  EXPECT_EQ(entry(0)[CAR_SOUND_PAN], 32768);
  EXPECT_EQ(g_car_sound_write, CAR_SOUND_DELAY + 1);
  // Without every car's engine only the viewed car is worked out.
  allengines = 0;
  updatecarsounds(0);
  EXPECT_GT(entry(0)[CAR_SOUND_ENGINE_VOLUME], 0);
  EXPECT_EQ(entry(6)[CAR_SOUND_ENGINE_VOLUME], -1);
  // From a tower every sound is centred.
  allengines = -1;
  camera_type[0] = 3;
  camera_tower = -1;
  const float* centre = track_chunks[10].fNegCentre;
  for (int i = 0; i < 3; ++i) tv_camera_pos[i] = -centre[i];
  updatecarsounds(0);
  EXPECT_EQ(entry(3)[CAR_SOUND_PAN], 32768);
  EXPECT_GT(entry(3)[CAR_SOUND_ENGINE_VOLUME], 0);
}

TEST_F(CarSounds, OneShotsAreFiveDifferentSoundsAPerCarAndTick) {
  for (int s : {7, 8, 7, 9, 10, 11, 12}) queuecarsound(s, 2, 20000);
  EXPECT_EQ(g_car_sound_event_count[2], 5);
  EXPECT_EQ(g_car_sound_events[2][4].iSample, 11);
  EXPECT_EQ(replay_sound_event[2], 12);  // the replay keeps the last one of the tick
  EXPECT_EQ(replay_sound_volume[2], 20000 / 256);
  updatecarengine(2, 0, 0, 0, SAMPLE_PAN_CENTRE);
  EXPECT_EQ(g_car_sound_event_count[2], 0);
  for (int s : {7, 8, 9, 10, 11}) EXPECT_GE(g_sample_channels[s][0], 0) << s;
  EXPECT_LT(g_sample_channels[12][0], 0);
  // Sound off: recorded for the replay, not queued.
  soundon = 0;
  queuecarsound(9, 3, 1000);
  EXPECT_EQ(g_car_sound_event_count[3], 0);
  EXPECT_EQ(replay_sound_event[3], 9);
}

TEST_F(CarSounds, PlaybackTrailsTheWorkedOutSoundsBySixTicks) {
  int started = -1;
  for (int tick = 0; tick < 12 && started < 0; ++tick) {
    updatecarsounds(0);
    playrecordedcarsounds();
    if (g_sample_channels[SAMPLE_ENGINE][0] >= 0) started = tick;
  }
  EXPECT_EQ(started, CAR_SOUND_DELAY);
  EXPECT_EQ(g_car_sound_write - g_car_sound_read, CAR_SOUND_DELAY);
  // Stopping everything empties the ring: nothing starts again from it.
  stopallsounds();
  EXPECT_EQ(g_sample_channels[SAMPLE_ENGINE][0], -1);
  playrecordedcarsounds();
  EXPECT_EQ(g_sample_channels[SAMPLE_ENGINE][0], -1);
}

TEST_F(CarSounds, ASplitScreenInANetworkGameOnlyPlaysTheFirstPlayersCar) {
  allengines = 0;
  player_mode = 2;
  watched_car[0] = 0;
  watched_car[1] = 1;
  for (int tick = 0; tick < 8; ++tick) {
    resetcarsoundpair(0, 1);
    playrecordedcarsounds();
  }
  EXPECT_GE(g_sample_channels[SAMPLE_ENGINE][0], 0);
  EXPECT_GE(g_sample_channels[SAMPLE_ENGINE][1], 0);
  stopallsounds();
  network_on = 2;
  for (int tick = 0; tick < 8; ++tick) {
    resetcarsoundpair(0, 1);
    playrecordedcarsounds();
  }
  EXPECT_GE(g_sample_channels[SAMPLE_ENGINE][0], 0);
  EXPECT_EQ(g_sample_channels[SAMPLE_ENGINE][1], -1);
}

TEST_F(CarSounds, EveryLoopOfACarFollowsThePan) {
  Car[0].speed = 100;
  Car[0].rel_yaw = 2000;  // sliding: the skid sounds with the engine
  g_car_sound_slot = 0;
  updatecarengine(0, 0, 0, 0, 32768);
  g_car_sound_write = 1;
  g_car_sound_read = 0;
  playrecordedcarsounds();
  const int engine = g_sample_channels[SAMPLE_ENGINE][0], skid = g_sample_channels[SAMPLE_SKID][0];
  ASSERT_GE(engine, 0);
  ASSERT_GE(skid, 0);
  updatecarengine(0, 0, 0, 0, 0);  // now on the far left
  playrecordedcarsounds();
  for (int channel : {engine, skid}) {
    const std::vector<float> out = drain_channel(channel, 50);
    float right = 0, left = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      left = std::fmax(left, std::fabs(out[i]));
      right = std::fmax(right, std::fabs(out[i + 1]));
    }
    EXPECT_GT(left, 0.1f) << channel;
    EXPECT_LT(right, 0.02f) << channel;
  }
}

TEST_F(CarSounds, AReplayFillsTheTicksItSkippedBetweenTwoStates) {
  const int32_t from[CAR_SOUND_VALUES] = {1000, 100, 2000, -1, 3000, 50, 0};
  const int32_t to[CAR_SOUND_VALUES] = {2000, 200, 4000, 300, 5000, -1, 4000};
  std::memcpy(g_car_sound_ring[4][30], from, sizeof from);
  std::memcpy(g_car_sound_ring[4][2], to, sizeof to);  // four ticks on, across the wrap
  fill_skipped_car_sounds(30, 34);
  const int32_t expected[3][CAR_SOUND_VALUES] = {
      {1250, 125, g_car_sound_ring[4][31][2], -1, g_car_sound_ring[4][31][4], -1, 1000},
      {1500, 150, g_car_sound_ring[4][0][2], -1, g_car_sound_ring[4][0][4], -1, 2000},
      {1750, 175, g_car_sound_ring[4][1][2], -1, g_car_sound_ring[4][1][4], -1, 3000},
  };
  const int slots[3] = {31, 0, 1};
  for (int m = 0; m < 3; ++m)
    for (int v = 0; v < CAR_SOUND_VALUES; ++v) EXPECT_EQ(g_car_sound_ring[4][slots[m]][v], expected[m][v]) << m << v;
  // The history of a replay's start holds no sound.
  reset_car_sound_history();
  for (int slot = 0; slot < CAR_SOUND_DELAY; ++slot) EXPECT_EQ(g_car_sound_ring[4][slot][CAR_SOUND_ENGINE_VOLUME], -1);
}

TEST_F(CarSounds, ARollbackWritesNothingAndPlaysNothing) {
  net_resimulating = 1;
  queuecarsound(7, 0, 20000);
  updatecarsounds(0);
  resetcarsoundpair(0, 1);
  playrecordedcarsounds();
  EXPECT_EQ(g_car_sound_write, CAR_SOUND_DELAY);
  EXPECT_EQ(g_car_sound_read, 0);
  EXPECT_EQ(g_car_sound_event_count[0], 0);
  EXPECT_EQ(replay_sound_event[0], 7);
  for (int c = 0; c < SAMPLE_CHANNELS; ++c) EXPECT_TRUE(DIGISampleDone(c));
}

// The car sounds only listen: a race with the mixer open and every engine
// worked out, with sound switched off, and without a mixer (where nothing
// is worked out at all) drives the same cars and records the same replay
// sounds tick for tick.
TEST(CarSoundsInARace, TheCarsDriveTheSameWithAndWithoutAMixerOrSound) {
  struct tRun {
    uint64_t uiHash;
    int iHeardEntries;  // entries of the ring with an engine volume above 0
  };
  auto race = [](bool sound) {
    tInDataFolder in_data;
    const int32_t saved_soundon = soundon, saved_sfx = sfxvolume, saved_engine = enginevolume;
    soundon = sound ? -1 : 0;
    sfxvolume = enginevolume = 127;  // as the fake mixer sets them
    tHeadlessRaceSetup setup;
    setup.iTrack = 0;
    setup.iCars = 16;
    setup.uiSeed = 7;
    tRun run{FNV1A64_BASIS, 0};
    EXPECT_TRUE(headless_race_begin(setup));
    for (int tick = 0; tick < 1500; ++tick) {
      headless_race_step();
      run.uiHash = fnv1a64(Car, sizeof Car, run.uiHash);
      run.uiHash = fnv1a64(replay_sound_event, sizeof replay_sound_event, run.uiHash);
      for (int car = 0; car < 16; ++car)  // a volume belongs to the tick's sound (else an older one's)
        if (replay_sound_event[car]) run.uiHash = fnv1a64(&replay_sound_volume[car], 1, run.uiHash);
      for (int car = 0; car < 16; ++car)
        if (g_car_sound_ring[car][g_car_sound_slot][CAR_SOUND_ENGINE_VOLUME] > 0) ++run.iHeardEntries;
    }
    headless_race_end();
    soundon = saved_soundon;
    sfxvolume = saved_sfx;
    enginevolume = saved_engine;
    return run;
  };
  tRun heard, switched_off;
  {
    tFakeMixer mixer;
    heard = race(true);
    switched_off = race(false);
  }
  ASSERT_FALSE(sample_mixer_ready());
  const tRun without_mixer = race(true);
  EXPECT_GT(heard.iHeardEntries, 1500);  // the engines were worked out
  EXPECT_EQ(switched_off.iHeardEntries, 0);
  EXPECT_EQ(without_mixer.iHeardEntries, 0);
  EXPECT_EQ(switched_off.uiHash, heard.uiHash);
  EXPECT_EQ(without_mixer.uiHash, heard.uiHash);
}

}  // namespace
