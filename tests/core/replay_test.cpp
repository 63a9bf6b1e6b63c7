// Replay files: the packing of a car's frame record, the checks of a header
// read from a file, a recorded race played back frame by frame, and the
// assembler's cut list.
#include "base/buffers.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/race_state.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/control_tick.h"
#include "core/headless_race.h"
#include "core/moving_sections.h"
#include "core/race_keys.h"
#include "core/replay_file.h"
#include "core/replay_files.h"
#include "core/replay_panel.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "platform/files.h"
#include "platform/png_writer.h"
#include "sound/car_sounds.h"
#include "tests/core/race_fixture.h"
#include "tests/support/run_program.h"
#include "track/palette.h"
#include "track/picture.h"

namespace {

tReplayCarValues round_trip(const tCar& car) {
  uint8_t bytes[REPLAY_CAR_FRAME_SIZE];
  replay_pack_car(car, 0, 0, bytes);
  tReplayCarValues v;
  replay_unpack_car(bytes, &v);
  return v;
}

TEST(ReplayPacking, EdgeCasesOfTheCarRecord) {
  struct tCase {
    const char* what;
    void (*set)(tCar&);
    void (*check)(const tReplayCarValues&);
  };
  const tCase cases[] = {
      {"lives -1 restores -1", [](tCar& c) { c.lives = -1; },
       [](const tReplayCarValues& v) { EXPECT_EQ(v.lives, -1); }},
      {"lives bits 0 restore 3 lives and clear the status",
       [](tCar& c) {
         c.lives = -2;
         c.status_flags = CAR_WRECKED;
       },
       [](const tReplayCarValues& v) {
         EXPECT_EQ(v.lives, 3);
         EXPECT_EQ(v.status_flags, 0);
       }},
      {"status keeps removed and wrecked", [](tCar& c) { c.status_flags = CAR_REMOVED | CAR_WRECKED | CAR_REPAIRING; },
       [](const tReplayCarValues& v) { EXPECT_EQ(v.status_flags, CAR_REMOVED | CAR_WRECKED); }},
      {"a speed above 1023 is clamped and keeps the lives",
       [](tCar& c) {
         c.speed = -2000.5f;
         c.lives = 2;
       },
       [](const tReplayCarValues& v) {
         EXPECT_EQ(v.speed, 1023.0f);
         EXPECT_EQ(v.lives, 2);
       }},
      {"life timer -1 is stored as 255", [](tCar& c) { c.life_timer = -1; },
       [](const tReplayCarValues& v) { EXPECT_EQ(v.life_timer, -1); }},
      {"control off 1 plays back as -1", [](tCar& c) { c.control_off = 1; },
       [](const tReplayCarValues& v) { EXPECT_EQ(v.control_off, -1); }},
      {"off the chunks with ref_chunk 0 is chunk 0",
       [](tCar& c) {
         c.cur_chunk = -1;
         c.ref_chunk = 0;
       },
       [](const tReplayCarValues& v) { EXPECT_EQ(v.chunk, 0); }},
      {"off the chunks stores minus the chunk left",
       [](tCar& c) {
         c.cur_chunk = -1;
         c.ref_chunk = 37;
       },
       [](const tReplayCarValues& v) { EXPECT_EQ(v.chunk, -37); }},
      {"negative coordinates are sign-extended and truncated",
       [](tCar& c) {
         c.pos[0] = -1234.9f;
         c.pos[1] = 8388607.0f;
         c.pos[2] = -8388608.0f;
       },
       [](const tReplayCarValues& v) {
         EXPECT_EQ(v.pos[0], -1234.0f);
         EXPECT_EQ(v.pos[1], 8388607.0f);
         EXPECT_EQ(v.pos[2], -8388608.0f);
       }},
      {"reverse gear, wheel frame, respawn and puff share a byte",
       [](tCar& c) {
         c.gear = -2;
         c.wheel_frame = 4;
         c.respawn_toggle = 1;
         c.puff_toggle = 1;
       },
       [](const tReplayCarValues& v) {
         EXPECT_EQ(v.gear, -2);
         EXPECT_EQ(v.wheel_frame, 4);
         EXPECT_EQ(v.respawn_bit, 1);
         EXPECT_EQ(v.puff_toggle, 1);
       }},
      {"angles: roll sums its offsets in 14 bits, travel yaw sign-extends",
       [](tCar& c) {
         c.roll = 16000;
         c.roll_offset = 500;
         c.travel_yaw = -3;
       },
       [](const tReplayCarValues& v) {
         EXPECT_EQ(v.roll, (16000 + 500) & 0x3FFF);
         EXPECT_EQ(v.travel_yaw, -3);
       }},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    tCar car{};
    car.lives = 3;
    car.cur_chunk = 5;
    c.set(car);
    c.check(round_trip(car));
  }
}

TEST(ReplayPacking, SoundEventsChangeTheSign) {
  int8_t b = 0;
  b = replay_encode_sound(b, 0);
  EXPECT_EQ(b, 0);
  b = replay_encode_sound(b, 5);  // the first event after the start: positive
  EXPECT_EQ(b, 6);
  b = replay_encode_sound(b, 0);
  EXPECT_EQ(b, 6);
  b = replay_encode_sound(b, 7);
  EXPECT_EQ(b, static_cast<int8_t>(~7));
  b = replay_encode_sound(b, 7);
  EXPECT_EQ(b, 8);
}

std::vector<uint8_t> good_header(int cars) {
  tReplayHeader h;
  h.track = 1;
  h.flags = static_cast<uint8_t>(cars);
  h.race_car_count = cars;
  std::vector<uint8_t> bytes(replay_header_size_for(cars));
  replay_write_header(h, bytes.data());
  return bytes;
}

TEST(ReplayHeader, RefusesEveryFieldOutOfRange) {
  tReplayHeader h;
  std::vector<uint8_t> ok = good_header(4);
  ASSERT_EQ(replay_parse_header(ok.data(), ok.size(), &h), nullptr);
  EXPECT_EQ(replay_header_cars(h), 4);
  struct tCase {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
  };
  const tCase cases[] = {
      {"no cars", [](std::vector<uint8_t>& b) { b[1] = 0; }},
      {"17 cars", [](std::vector<uint8_t>& b) { b[1] = 17; }},
      {"cut count 101", [](std::vector<uint8_t>& b) { b[REPLAY_CUT_COUNT_OFFSET] = 101; }},
      {"a cut on a car not in the race",
       [](std::vector<uint8_t>& b) {
         b[REPLAY_CUT_COUNT_OFFSET] = 1;
         b[REPLAY_CUTS_OFFSET + 1] = 9;
       }},
      {"a cut with view 9",
       [](std::vector<uint8_t>& b) {
         b[REPLAY_CUT_COUNT_OFFSET] = 1;
         b[REPLAY_CUTS_OFFSET] = 9;
       }},
      {"cuts out of order",
       [](std::vector<uint8_t>& b) {
         b[REPLAY_CUT_COUNT_OFFSET] = 2;
         b[REPLAY_CUTS_OFFSET + 2] = 50;
         b[REPLAY_CUTS_OFFSET + 8] = 10;
       }},
      {"design 200", [](std::vector<uint8_t>& b) { b[REPLAY_HEADER_FIXED + 2] = 200; }},
      {"watched car 4", [](std::vector<uint8_t>& b) { b[2] = 4; }},
      {"view 12", [](std::vector<uint8_t>& b) { b[3] = 12; }},
      {"track 99", [](std::vector<uint8_t>& b) { b[0] = 99; }},
      {"car count against the absent flags", [](std::vector<uint8_t>& b) { b[REPLAY_ABSENT_OFFSET + 64] = 5; }},
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
  };
  for (const tCase& c : cases) {
    std::vector<uint8_t> bytes = ok;
    c.spoil(bytes);
    EXPECT_NE(replay_parse_header(bytes.data(), bytes.size(), &h), nullptr) << c.what;
  }
}

// What playback must give back of a car's record.
struct tExpected {
  int32_t pos[3];
  int16_t chunk, rel_yaw;
  int32_t travel_yaw, speed, gear, laps, lives;
};

tExpected expected_of(const tCar& c) {
  tExpected e;
  for (int k = 0; k < 3; ++k) e.pos[k] = static_cast<int32_t>(c.pos[k]);
  e.chunk = c.cur_chunk;
  e.rel_yaw = c.rel_yaw;
  e.travel_yaw = static_cast<int16_t>(c.travel_yaw);
  const float s = std::fabs(c.speed);
  e.speed = s >= 1023 ? 1023 : static_cast<int32_t>(s);
  e.gear = c.gear;
  e.laps = c.laps_done;
  e.lives = c.lives;
  return e;
}

class RecordedRace : public ::testing::Test {
 protected:
  static constexpr int kTicks = 300;
  tInDataFolder in_data;
  std::vector<std::vector<tExpected>> expected;

  void SetUp() override {
    tHeadlessRaceSetup setup;
    setup.iTrack = 1;
    setup.iCars = 16;
    setup.uiSeed = 77;
    setup.bRecord = true;
    ASSERT_TRUE(headless_race_begin(setup));
    for (int t = 0; t < kTicks; ++t) {
      // Two cars thrown off the road, into the air over the verge: their
      // records hold world positions and no chunk while they fly.
      if (t == 150 || t == 200) {
        tCar& c = Car[t == 150 ? 5 : 11];
        car_takeoff(&c);
        c.air_vel_z = 160;
        c.air_vel_y += 120;
      }
      headless_race_step();
      std::vector<tExpected> row;
      for (int i = 0; i < 16; ++i) row.push_back(expected_of(Car[i]));
      expected.push_back(row);
    }
    // The recording ends as at the teardown; the track stays loaded.
    replay_close();
  }

  void TearDown() override {
    replay_close();
    headless_race_end();
    std::remove("../REPLAYS/REPLAY.TMP");
    for (const char* name : {"../REPLAYS/CUT.GSS", "../REPLAYS/KEEP.GSS", "../REPLAYS/COPY.GSS"}) std::remove(name);
  }

  void open_playback() {
    std::snprintf(replay_file_name, sizeof replay_file_name, "%s", "../REPLAYS/REPLAY.TMP");
    replay_mode = 2;
    replay_open();
  }
};

TEST_F(RecordedRace, RecordsTheExactSizeAndHeader) {
  const std::string bytes = read_file("../REPLAYS/REPLAY.TMP");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(673 + 10 * 16 + kTicks * (16 * 30 + 16)));
  tReplayHeader h;
  ASSERT_EQ(replay_parse_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h), nullptr);
  EXPECT_EQ(h.track, 1);
  EXPECT_EQ(replay_header_cars(h), 16);
  EXPECT_EQ(h.race_car_count, 16);
  EXPECT_EQ(h.cut_count, 0);
}

TEST_F(RecordedRace, PlaybackGivesBackEveryCarFrameByFrame) {
  const std::string file = read_file("../REPLAYS/REPLAY.TMP");
  open_playback();
  ASSERT_NE(replay_file, nullptr);
  ASSERT_EQ(replay_frames, kTicks);
  int off_chunks = 0;
  for (int f = 0; f < kTicks; ++f) {
    frame_ticks.store(f);
    replay_frame();
    ASSERT_EQ(replay_position, f);
    const uint8_t* frame =
        reinterpret_cast<const uint8_t*>(file.data()) + replay_header_size + static_cast<size_t>(f) * replay_frame_size;
    for (int i = 0; i < 16; ++i) {
      const tExpected& e = expected[f][i];
      const tCar& c = Car[i];
      SCOPED_TRACE(::testing::Message() << "frame " << f << " car " << i);
      for (int k = 0; k < 3; ++k) ASSERT_EQ(static_cast<int32_t>(c.pos[k]), e.pos[k]);
      if (e.chunk >= 0) {
        ASSERT_EQ(c.cur_chunk, e.chunk);
      } else {
        ++off_chunks;
        ASSERT_EQ(c.cur_chunk, -1);
      }
      ASSERT_EQ(c.rel_yaw, e.rel_yaw);
      ASSERT_EQ(c.travel_yaw, e.travel_yaw);
      ASSERT_EQ(static_cast<int32_t>(c.speed), e.speed);
      ASSERT_EQ(c.gear, e.gear);
      ASSERT_EQ(c.laps_done, e.laps);
      ASSERT_EQ(c.lives, e.lives);
      // Everything the record holds comes back: the car packed again gives
      // the recorded bytes.
      uint8_t again[REPLAY_CAR_FRAME_SIZE];
      replay_pack_car(c, replay_sound_event[i], replay_sound_volume[i], again);
      ASSERT_EQ(std::memcmp(again, frame + i * REPLAY_CAR_FRAME_SIZE, REPLAY_CAR_FRAME_SIZE), 0);
    }
    for (int k = 0; k < 8; ++k) {
      const tMovingSection* m = k < moving_section_count ? moving_sections[k] : nullptr;
      const int word = frame[16 * REPLAY_CAR_FRAME_SIZE + 2 * k] | frame[16 * REPLAY_CAR_FRAME_SIZE + 2 * k + 1] << 8;
      ASSERT_EQ(m ? m->step : 0, word) << "section " << k << " frame " << f;
    }
  }
  EXPECT_GT(off_chunks, 20) << "the thrown cars were off the chunks in some frames";
  // Playing forward into the last frame stops there.
  replay_speed = 256;
  frame_ticks.store(kTicks + 50);
  replay_frame();
  EXPECT_EQ(replay_position, kTicks - 1);
  EXPECT_EQ(replay_speed, 0);
}

// A watched car whose respawn shows in playback off the chunks: the camera
// takes the chunk it stands above (the distance from a chunk's up axis less
// the half length, chunks over 400 inside that only with a roof).
TEST_F(RecordedRace, ARespawnOffTheChunksTakesTheChunkBelowForTheCamera) {
  const int k = 28;
  float centre[3] = {0, 0, 0}, above[3];
  chunk_point_to_world(k, centre, above);
  for (float lift : {300.0f, 3000.0f}) {
    const float at[3] = {above[0], above[1], above[2] + lift};
    EXPECT_EQ(replay_camera_chunk(at), k) << lift;
  }
  // In playback: frame 250 of the recording edited so that the watched car
  // stands off the chunks above chunk 28, its respawn bit flipped.
  std::string file = read_file("../REPLAYS/REPLAY.TMP");
  const size_t at = 673 + 160 + static_cast<size_t>(250) * (16 * 30 + 16);  // car 0 comes first
  const int32_t xyz[3] = {static_cast<int32_t>(above[0]), static_cast<int32_t>(above[1]),
                          static_cast<int32_t>(above[2]) + 3000};
  for (int c = 0; c < 3; ++c)
    for (int b = 0; b < 3; ++b) file[at + 4 * c + b] = static_cast<char>((xyz[c] >> (8 * b)) & 0xFF);
  file[at + 12] = static_cast<char>(-k & 0xFF);
  file[at + 13] = static_cast<char>((-k >> 8) & 0xFF);
  file[at + 26] = static_cast<char>(file[at + 26] ^ 0x08);
  FILE* f = std::fopen("../REPLAYS/REPLAY.TMP", "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  open_playback();
  watched_car[0] = 0;
  for (int frame = 240; frame <= 250; ++frame) {
    frame_ticks.store(frame);
    replay_frame();
  }
  EXPECT_EQ(Car[0].cur_chunk, -1);
  EXPECT_EQ(Car[0].last_chunk, k);
}

// The race keys hand the replay's keys to its panel: Space shows and hides
// the panel, Shift with F4 plays faster, Alt with F1 enters edit mode. The
// race takes one key of the queue a frame (a Shift or Alt press is one too),
// so the keys are held until the queue is empty.
TEST_F(RecordedRace, TheRaceKeysWorkThePanel) {
  open_playback();
  ASSERT_NE(replay_file, nullptr);
  attract_demo = show_race = pause_menu_open = 0;
  flush_keys();
  auto press = [](std::initializer_list<int> codes) {
    for (int code : codes) key_event(code);
    for (int frame = 0; frame < 8 && key_available(); ++frame) race_keys();
    for (int code : codes) key_event(code | 0x80);
  };
  const int32_t shown = replay_panel_visible;
  press({0x39});  // Space
  EXPECT_NE(replay_panel_visible, shown);
  const int32_t step = replay_speed_step;
  press({0x2A, 0x3E});  // Shift+F4
  EXPECT_EQ(replay_speed_step, step + 1);
  const int32_t editing = replay_edit_mode;
  press({0x38, 0x3B});  // Alt+F1
  EXPECT_NE(replay_edit_mode, editing);
  // Alt with L, S or D opens the file menu on LOAD, SAVE or DELETE.
  const struct {
    int code, state;
  } menus[] = {{0x26, 1}, {0x1F, 2}, {0x20, 3}};
  for (const auto& m : menus) {
    replay_panel_state = 0;
    replay_panel_button = 1;
    press({0x38, m.code});
    EXPECT_EQ(replay_panel_state, m.state) << m.code;
    EXPECT_EQ(replay_panel_button, 9) << m.code;
  }
  replay_panel_state = 0;
}

TEST_F(RecordedRace, AssemblesTheKeptFramesWithTheCutsMoved) {
  open_playback();
  ASSERT_NE(replay_file, nullptr);
  replay_edit_mode = -1;
  for (int f = 100; f < 200; ++f) replay_clear_frame_bit(f);
  replay_cut_count = 3;
  replay_cuts[0] = {1, 2, 50};
  replay_cuts[1] = {2, 3, 150};
  replay_cuts[2] = {4, 5, 250};
  std::snprintf(replay_edit_name, sizeof replay_edit_name, "%s", "CUT");
  replay_assemble();
  EXPECT_EQ(replay_panel_state, 0);
  const std::string bytes = read_file("../REPLAYS/CUT.GSS");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(833 + 100 * 496));
  tReplayHeader h;
  ASSERT_EQ(replay_parse_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h), nullptr);
  // 50 -> 0; 150 -> 50; 250 -> 100, the end.
  ASSERT_EQ(h.cut_count, 3);
  EXPECT_EQ(int{h.cuts[0].frame}, 0);
  EXPECT_EQ(int{h.cuts[1].frame}, 50);
  EXPECT_EQ(int{h.cuts[1].car}, 3);
  EXPECT_EQ(int{h.cuts[2].frame}, 100);

  // Two cuts on one new frame leave the later one.
  replay_cuts[0] = {1, 2, 20};
  replay_cuts[1] = {2, 3, 60};
  replay_cut_count = 2;
  replay_assemble();
  const std::string again = read_file("../REPLAYS/CUT.GSS");
  ASSERT_EQ(replay_parse_header(reinterpret_cast<const uint8_t*>(again.data()), again.size(), &h), nullptr);
  ASSERT_EQ(h.cut_count, 1);
  EXPECT_EQ(int{h.cuts[0].car}, 3);

  // The name of the watched replay is refused and nothing is written.
  std::snprintf(replay_file_name, sizeof replay_file_name, "%s", "../REPLAYS/CUT.GSS");
  replay_assemble();
  EXPECT_EQ(replay_panel_state, 9);
}

TEST_F(RecordedRace, SavingAndDeletingNeverLoseARecording) {
  open_playback();
  const std::string recording = read_file("../REPLAYS/REPLAY.TMP");
  // Saving the recording renames it; the replay plays on under its name.
  std::snprintf(replay_edit_name, sizeof replay_edit_name, "%s", "KEEP");
  replay_save_as();
  EXPECT_STREQ(replay_file_name, "../REPLAYS/KEEP.GSS");
  ASSERT_NE(replay_file, nullptr);
  EXPECT_EQ(read_file("../REPLAYS/KEEP.GSS"), recording);
  EXPECT_FALSE(file_exists_nocase("../REPLAYS/REPLAY.TMP"));
  // Saving another replay copies it; over an existing file too.
  std::snprintf(replay_edit_name, sizeof replay_edit_name, "%s", "COPY");
  replay_save_as();
  replay_save_as();
  EXPECT_EQ(replay_panel_state, 0);
  EXPECT_EQ(read_file("../REPLAYS/COPY.GSS"), recording);
  EXPECT_STREQ(replay_file_name, "../REPLAYS/KEEP.GSS");
  replay_list_files("../REPLAYS/*.GSS");
  ASSERT_GE(replay_file_count, 2);
  EXPECT_STREQ(replay_file_list[0], "COPY");
  EXPECT_STREQ(replay_file_list[1], "KEEP");

  // LOAD tears the race down and sets it up again on the chosen replay.
  std::snprintf(replay_edit_name, sizeof replay_edit_name, "%s", "COPY");
  replay_position = 40;
  replay_load();
  EXPECT_STREQ(replay_file_name, "../REPLAYS/COPY.GSS");
  ASSERT_NE(replay_file, nullptr);
  EXPECT_EQ(replay_mode, 2);
  EXPECT_EQ(replay_frames, kTicks);
  EXPECT_EQ(frame_ticks.load(), 0);  // the new replay starts from its first frame
  // Back to the replay the rest of the test works on.
  std::snprintf(replay_edit_name, sizeof replay_edit_name, "%s", "KEEP");
  replay_load();
  ASSERT_STREQ(replay_file_name, "../REPLAYS/KEEP.GSS");

  // A new unsaved recording waits in REPLAY.TMP: deleting the watched
  // replay asks first, and keeps both until the player agrees.
  {
    FILE* f = std::fopen("../REPLAYS/REPLAY.TMP", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("unsaved", f);
    std::fclose(f);
  }
  std::snprintf(replay_edit_name, sizeof replay_edit_name, "%s", "KEEP");
  replay_delete();
  EXPECT_EQ(replay_panel_state, 10);
  replay_menu_key('n');
  EXPECT_EQ(replay_panel_state, 0);
  EXPECT_EQ(read_file("../REPLAYS/REPLAY.TMP"), "unsaved");
  EXPECT_TRUE(file_exists_nocase("../REPLAYS/KEEP.GSS"));
  replay_delete();
  replay_menu_key('y');
  // The watched replay plays on as REPLAY.TMP.
  EXPECT_FALSE(file_exists_nocase("../REPLAYS/KEEP.GSS"));
  EXPECT_STREQ(replay_file_name, "../REPLAYS/REPLAY.TMP");
  EXPECT_NE(replay_file, nullptr);
  EXPECT_EQ(read_file("../REPLAYS/REPLAY.TMP"), recording);
}

TEST_F(RecordedRace, EditingCutsAndDroppedFrames) {
  open_playback();
  replay_edit_mode = -1;
  for (int i = 0; i < 99; ++i) {
    replay_position = 10 + i;
    replay_add_cut();
  }
  replay_position = 10;
  view_mode[0] = 3;
  replay_add_cut();  // a cut on a frame that has one replaces it
  EXPECT_EQ(replay_cut_count, 99);
  EXPECT_EQ(int{replay_cuts[0].view}, 3);
  replay_position = 5;
  replay_add_cut();  // inserted first
  EXPECT_EQ(int{replay_cuts[0].frame}, 5);
  EXPECT_EQ(int{replay_cuts[1].frame}, 10);
  replay_position = 500;
  replay_add_cut();  // the 101st cut is refused
  EXPECT_EQ(replay_cut_count, 100);
  EXPECT_EQ(int{replay_cuts[99].frame}, 108);
  // A frame beyond 131071 is never dropped.
  replay_set_frame_bit(REPLAY_DROP_FRAMES + 5);
  EXPECT_EQ(replay_frame_selected(REPLAY_DROP_FRAMES + 5), 0);
  // SELECT BLOCK without an open block keeps just the current frame.
  replay_position = 42;
  replay_select_block();
  EXPECT_EQ(replay_frame_selected(42), 0);
  EXPECT_EQ(replay_frame_selected(41), 1);
  EXPECT_EQ(replay_frame_selected(43), 1);
}

}  // namespace

namespace {

// The panel over a recorded replay, drawn in 640x400 with the generated
// "replaysc.bm": the background lies at row 300, every pixel doubled.
TEST_F(RecordedRace, PanelDrawsDoubledInHighResolution) {
  open_playback();
  const int32_t saved_hires = hires;
  uint8_t* saved_buffer = screen_buffer;
  std::vector<uint8_t> frame(256000, 0);
  screen_buffer = frame.data();
  hires = -1;
  replay_panel_picture = load_picture("replaysc.bm");
  ASSERT_NE(replay_panel_picture, nullptr);
  replay_panel_button = 4;
  replay_speed = 256;
  draw_replay_panel();
  tBlockHeader background;
  ASSERT_TRUE(picture_block(replay_panel_picture, 0, &background));
  const uint8_t* pixels = replay_panel_picture + background.offset;
  // Points that no button, text, icon, reel or cover lies over.
  for (int y : {0, 2, 49})
    for (int x : {0, 3, 140, 319}) {
      if (y >= 37 && x >= 117 && x < 317) continue;
      const uint8_t want = pixels[y * background.width + x];
      for (int d = 0; d < 4; ++d) ASSERT_EQ(frame[(300 + 2 * y + d / 2) * 640 + 2 * x + d % 2], want) << x << "," << y;
    }
  // Nothing is drawn above the panel.
  for (int i = 0; i < 300 * 640; ++i) ASSERT_EQ(frame[i], 0);
  if (const char* keep = std::getenv("ZANTOR_KEEP_PANEL_PNG")) {  // to look at it by hand
    load_palette("palette.pal");
    write_png_indexed(keep, frame.data(), master_palette, 640, 400);
  }
  release_buffer(&replay_panel_picture);
  screen_buffer = saved_buffer;
  hires = saved_hires;
}

}  // namespace
