/*
 * Records a race tick by tick into a file, and plays such a file back by writing the stored values
 * over the race's own car state. For playback, replay_read_header runs before the cars are set up
 * and replay_open after it; replay_frame then does one step a tick, recording or playing by
 * replay_mode, until replay_close restores what was saved. In playback frame_ticks is the clock:
 * the transport functions change the speed, the direction or the clock, and the next playback step
 * reads whichever frame the clock names. A step reads the file only when that frame differs from
 * replay_last_position.
 */
#include "core/replay.h"

#include <SDL3/SDL_log.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/buffers.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/race_state.h"
#include "base/random.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/car_particles.h"
#include "core/control_tick.h"
#include "core/moving_sections.h"
#include "core/race.h"
#include "core/race_helpers.h"
#include "core/replay_panel.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "platform/files.h"
#include "sound/car_sounds.h"
#include "sound/sound.h"
#include "track/picture.h"
#include "track/track_catalogue.h"
#include "track/track_data.h"

FILE* replay_file = nullptr;
char replay_file_name[REPLAY_FILE_NAME_SIZE] = "INTRO1.GSS";
char replay_saved_name[33] = "";
int32_t replay_header_size = 0, replay_frame_size = 0;
int32_t replay_frames = 0;
int32_t replay_position = 0;
// The value -1 means that no frame has been applied yet, so the first playback step reads even
// frame 0.
int32_t replay_last_position = -1;
int32_t replay_speed = 0;
int32_t replay_fraction = 0;
int32_t replay_speed_step = 4;
// In 1/256 frame a tick and parallel to the labels below: entry 4 is 256, normal speed, and entry
// 0 is 16, so 16/256 = 1/16.
const int32_t replay_speed_table[9] = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
const char* const replay_speed_labels[9] = {"1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16"};
int32_t replay_direction = 1;
int32_t replay_ffwd_held = 0, replay_rewind_held = 0, replay_wind_release = 0;
int32_t replay_frame_moved = 0;
int32_t replay_write_error = 0;
int32_t replay_last_cut = -1, replay_camera_car = -1;
int32_t replay_edit_mode = 0;
// One bit a frame, 131072 / 8 = 16384 bytes; a set bit marks the frame as dropped.
uint8_t replay_dropped_frames[REPLAY_DROP_FRAMES / 8];
tReplayCut replay_cuts[REPLAY_MAX_CUTS];
int32_t replay_cut_count = 0;
int32_t replay_saved_track = 0, replay_saved_car_count = 0, replay_saved_detail = 0;
char replay_saved_driver_names[16][9];
int32_t intro_replay_count = 0, intro_replay_last = -1;
int8_t replay_sound_last[16];

// This pointer owns the loaded picture; replay_panel_picture only borrows it, so replay_close
// clears both.
static uint8_t* replay_panel_picture_loaded = nullptr;
static bool replay_frame_refused = false;  // a corrupt frame was met; told once

void replay_click() { sfxsample(REPLAY_CLICK_SAMPLE, 0x8000); }

// Probes the numbers from 1 and stops at the first gap: with INTRO1, INTRO2 and INTRO4 present the
// count is 2.
void count_intro_replays() {
  intro_replay_count = 0;
  char name[32];
  for (;;) {
    std::snprintf(name, sizeof name, "INTRO%d.GSS", intro_replay_count + 1);
    if (!file_exists_nocase(name)) break;
    ++intro_replay_count;
  }
}

// Draws up to 16 times to avoid playing `last` again, then falls back to the number after it,
// wrapping to 1, so the loop cannot hang on unlucky draws. With fewer than two replays the answer
// is 1, whether or not that file exists.
int32_t pick_intro_replay(int32_t last) {
  if (intro_replay_count < 2) return 1;
  for (int i = 0; i < 16; ++i) {
    const int32_t n = random_scale(intro_replay_count, rand_next()) + 1;
    if (n != last) return n;
  }
  return last + 1 > intro_replay_count ? 1 : last + 1;
}

// The format cuts the name at 31 characters whatever size the target has.
static void copy_name32(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%.31s", src); }

// The header of the open file `f`, checked; null with a message when refused.
static bool read_checked_header(FILE* f, const char* name, tReplayHeader* header) {
  // Room for the fixed part and 10 bytes for each of 31 cars, the most that the five count bits of
  // the flags byte can hold. A short file gives fewer bytes, so the parser is told how many
  // arrived.
  uint8_t bytes[REPLAY_HEADER_FIXED + 10 * 31];
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  const char* why = replay_parse_header(bytes, got, header);
  // Only the numbers below BUILTIN_TRACK_COUNT map to a TRACKn.TRK file that can be looked for
  // here.
  if (!why && header->track < BUILTIN_TRACK_COUNT) {
    char track[32];
    std::snprintf(track, sizeof track, "TRACK%d.TRK", header->track);
    if (!file_exists_nocase(track)) why = "its track does not exist";
  }
  if (!why) return true;
  SDL_Log("replay: '%s' refused: %s", name, why);
  if (g_snapshot_mode) std::fprintf(stderr, "ERROR: replay '%s' refused: %s\n", name, why);
  return false;
}

// Header flags byte into the options it carries.
static void apply_header_flags(uint8_t flags) {
  // The low five bits are the car count and the upper three are options. For example 0x48 gives 8
  // cars, cheat flag 0x1000 and detail bit 0x10000 cleared. The other detail bits survive, while
  // cheat_flags is replaced as a whole.
  detail_flags = (detail_flags & ~0x10000) | ((flags & 0x20) ? 0x10000 : 0);
  cheat_flags = ((flags & 0x40) ? 0x1000 : 0) | ((flags & 0x80) ? 0x8000 : 0);
  numcars = flags & 31;
}

bool replay_read_header() {
  // Taken before the header overwrites the globals; replay_close puts the track and the detail
  // flags back from here.
  replay_saved_track = track_number;
  replay_saved_car_count = numcars;
  replay_saved_detail = detail_flags;
  if (g_snapshot_mode && g_snapshot_kind == 1) {
    copy_name32(replay_saved_name, sizeof replay_saved_name, replay_file_name);
    std::snprintf(replay_file_name, sizeof replay_file_name, "%s", g_snapshot_replay);
  } else if (attract_demo || replay_file_name[0] == 'I') {
    // A name that starts with 'I' counts as an intro replay, so it is replaced by a fresh pick
    // just as in the attract demo.
    copy_name32(replay_saved_name, sizeof replay_saved_name, replay_file_name);
    intro_replay_last = pick_intro_replay(intro_replay_last);
    std::snprintf(replay_file_name, sizeof replay_file_name, "INTRO%d.GSS", intro_replay_last);
  }
  FILE* f = fopen_nocase(replay_file_name, "rb");
  // One more pick when the chosen intro replay does not open. Snapshot mode is left out because it
  // must play the replay it was given or fail.
  if (!f && intro_replay_count > 1 && !g_snapshot_mode && (attract_demo || replay_file_name[0] == 'I')) {
    intro_replay_last = pick_intro_replay(intro_replay_last);
    std::snprintf(replay_file_name, sizeof replay_file_name, "INTRO%d.GSS", intro_replay_last);
    f = fopen_nocase(replay_file_name, "rb");
  }
  if (!f) {
    if (g_snapshot_mode) std::fprintf(stderr, "ERROR: cannot open replay '%s'\n", replay_file_name);
    return false;
  }
  tReplayHeader h;
  const bool ok = read_checked_header(f, replay_file_name, &h);
  // Only the set-up values are needed now; open_for_playback opens the file and checks the header
  // again.
  std::fclose(f);
  if (!ok) return false;
  track_number = race_track_loaded = h.track;
  apply_header_flags(h.flags);
  std::memcpy(absent_cars, h.absent, sizeof absent_cars);
  race_car_count = h.race_car_count;
  for (int i = 0; i < numcars; ++i) {
    // The design goes both to the car slot and to race_designs, so that the two agree for every
    // slot below numcars.
    Car[i].design = h.designs[i];
    race_designs[i] = h.designs[i];
  }
  return true;
}

static void reset_replay_state() {
  replay_saved_car_count = numcars;
  replay_last_position = -1;
  replay_position = 0;
  replay_last_cut = -1;
  replay_camera_car = -1;
  replay_ffwd_held = replay_rewind_held = replay_wind_release = 0;
  replay_edit_mode = 0;
  replay_speed_step = 4;
  replay_direction = 1;
  replay_panel_visible = -1;
  replay_panel_button = 9;
  replay_panel_state = 0;
  replay_block_open = 0;
  replay_file_menu_lit = 0;
  // Marks all frames dropped, which has no effect while replay_edit_mode is 0, as
  // replay_frame_selected then answers 0.
  std::memset(replay_dropped_frames, 0xFF, sizeof replay_dropped_frames);
  std::memset(replay_cuts, 0, sizeof replay_cuts);
  replay_cut_count = 0;
  replay_frame_refused = false;
}

// A slot without a car waits 1000 above the centre of chunk 0.
static void park_car(int slot) {
  tCar& c = Car[slot];
  // The chunk stores its centre negated, hence the minus signs.
  c.pos[0] = -track_chunks[0].fNegCentre[0];
  c.pos[1] = -track_chunks[0].fNegCentre[1];
  c.pos[2] = -track_chunks[0].fNegCentre[2] + 1000.0f;
  // The current chunk has to be copied before the next line sets it to -1, or the reference would
  // be lost.
  c.ref_chunk = c.cur_chunk;
  c.cur_chunk = -1;
  c.drive_state = DRIVE_AIRBORNE;
  c.lives = -1;
  c.speed = 0;
  c.speed_adjust = 0;
  out_flags[slot] = -1;
}

static void open_for_playback() {
  // The panel picture is loaded only for a replay that a player watches, and only once until
  // replay_close releases it.
  if (!attract_demo && !g_snapshot_mode && !replay_panel_picture_loaded) {
    if (file_exists_nocase("replaysc.bm")) replay_panel_picture_loaded = load_picture("replaysc.bm");
    replay_panel_picture = replay_panel_picture_loaded;
  }
  // Saved before any early return, because replay_close copies these names back in playback even
  // when the file could not be opened.
  std::memcpy(replay_saved_driver_names, driver_names, sizeof replay_saved_driver_names);
  const int32_t length = file_length(replay_file_name);
  replay_file = fopen_nocase(replay_file_name, "rb");
  if (!replay_file) return;
  tReplayHeader h;
  // A refused file leaves replay_file null, and playback_frame then does nothing but clear its
  // moved flag and silence sounds off normal speed.
  if (!read_checked_header(replay_file, replay_file_name, &h)) {
    std::fclose(replay_file);
    replay_file = nullptr;
    return;
  }
  track_number = race_track_loaded = h.track;
  apply_header_flags(h.flags);
  watched_car[0] = h.watched_car;
  view_mode[0] = h.view_mode;
  std::memcpy(replay_cuts, h.cuts, sizeof replay_cuts);
  replay_cut_count = h.cut_count;
  std::memcpy(absent_cars, h.absent, sizeof absent_cars);
  race_car_count = h.race_car_count;
  for (int i = 0; i < numcars; ++i) {
    tCar& c = Car[i];
    c.car_index = i;
    c.design = h.designs[i];
    c.puff_toggle = 0;
    c.puff_seen = 20;
    if (absent_cars[i]) park_car(i);
    std::memcpy(driver_names[i], h.names[i], 9);
  }
  // The header's size depends on numcars, absent cars included, but a frame holds records only for
  // the race_car_count cars that take part.
  replay_header_size = replay_header_size_for(numcars);
  replay_frame_size = replay_frame_size_for(race_car_count);
  // Whole frames only: with a 100-byte frame, 1050 bytes after the header make 10 frames and the
  // last 50 are ignored. A file shorter than its header gives 0.
  replay_frames = length < replay_header_size ? 0 : (length - replay_header_size) / replay_frame_size;
  // The sound bytes start from frame 0, so that its events do not fire.
  std::memset(replay_sound_event, 0, sizeof replay_sound_event);
  std::memset(replay_sound_last, 0, sizeof replay_sound_last);
  uint8_t frame[REPLAY_MAX_CARS * REPLAY_CAR_FRAME_SIZE + 16];
  if (replay_frames > 0 && std::fseek(replay_file, replay_header_size, SEEK_SET) == 0 &&
      std::fread(frame, 1, replay_frame_size, replay_file) == static_cast<size_t>(replay_frame_size)) {
    // Records are packed without gaps for absent cars, so k counts records while i counts slots.
    // If slot 1 is absent, slot 2 takes its sound byte from record 1.
    for (int i = 0, k = 0; i < numcars; ++i) {
      if (absent_cars[i]) continue;
      replay_sound_event[i] = frame[k * REPLAY_CAR_FRAME_SIZE + 3];
      replay_sound_last[i] = static_cast<int8_t>(replay_sound_event[i]);
      ++k;
    }
  }
  for (int i = 0; i < numcars; ++i) {
    tCar& c = Car[i];
    c.pitch_offset = c.roll_offset = c.pitch_wobble = c.roll_wobble = 0;
    c.pedal_state = 8;
  }
  replay_speed = 256;
  if (replay_file_name[0] == 'I' && !attract_demo && !g_snapshot_mode) replay_panel_state = 1;
}

static void open_for_recording() {
  replay_write_error = 0;
  std::snprintf(replay_file_name, sizeof replay_file_name, "%s", "../REPLAYS/REPLAY.TMP");
  replay_file = std::fopen(replay_file_name, "wb");
  // Without the file the race still runs; record_frame sees the null pointer and writes nothing.
  if (!replay_file) return;
  tReplayHeader h;
  // Clamped because this count bounds the loops over the header's arrays below.
  const int cars = numcars < 0 ? 0 : numcars > REPLAY_MAX_CARS ? REPLAY_MAX_CARS : numcars;
  // The track the race runs on: the menus' choice can differ from it (a
  // championship round, a race set up without the menus).
  h.track = static_cast<uint8_t>(race_track_loaded);
  // The same bit layout that apply_header_flags takes apart; a change here needs the matching
  // change there.
  h.flags = static_cast<uint8_t>(cars | ((detail_flags & 0x10000) ? 0x20 : 0) | ((cheat_flags & 0x1000) ? 0x40 : 0) |
                                 ((cheat_flags & 0x8000) ? 0x80 : 0));
  // The watched car and the view always name a car and a view, as the
  // reader demands.
  h.watched_car = static_cast<uint8_t>(watched_car[0] >= 0 && watched_car[0] < cars ? watched_car[0] : 0);
  h.view_mode = static_cast<uint8_t>(view_mode[0] >= 0 && view_mode[0] <= REPLAY_MAX_VIEW ? view_mode[0] : 0);
  std::memcpy(h.absent, absent_cars, sizeof h.absent);
  h.race_car_count = race_car_count;
  for (int i = 0; i < cars; ++i) {
    h.designs[i] = Car[i].design;
    std::memcpy(h.names[i], driver_names[i], 9);
  }
  uint8_t bytes[REPLAY_HEADER_FIXED + 10 * REPLAY_MAX_CARS];
  const size_t size = replay_write_header(h, bytes);
  // Once this is set, record_frame writes nothing more, so no frames follow a damaged part.
  if (std::fwrite(bytes, 1, size, replay_file) != size) replay_write_error = -1;
  replay_header_size = static_cast<int32_t>(size);
  replay_frame_size = replay_frame_size_for(race_car_count);
  // The sound encoder works from the previous value of each car, so a recording starts from zero.
  std::memset(replay_sound_last, 0, sizeof replay_sound_last);
}

void replay_open() {
  // Has to come before the open functions, since it clears the cuts that open_for_playback loads
  // from the header.
  reset_replay_state();
  if (replay_file) {
    std::fclose(replay_file);
    replay_file = nullptr;
  }
  if (replay_mode == 2) {
    // Playback starts at the replay's first frame, whatever the clock
    // counted before: the menus count their idle ticks in it, and in
    // playback the timer holds it within the last replay's length.
    frame_ticks.store(0);
    replay_fraction = 0;
    open_for_playback();
  }
  else if (replay_mode == 1)
    open_for_recording();
}

static void record_frame() {
  if (!replay_file || replay_write_error) return;
  uint8_t frame[REPLAY_MAX_CARS * REPLAY_CAR_FRAME_SIZE + 16];
  int k = 0;
  for (int i = 0; i < numcars && i < CAR_SLOTS; ++i) {
    if (absent_cars[i]) continue;
    // The encoded value is written to this frame and also kept as the previous value for the next
    // tick.
    replay_sound_last[i] = replay_encode_sound(replay_sound_last[i], replay_sound_event[i]);
    replay_pack_car(Car[i], static_cast<uint8_t>(replay_sound_last[i]), replay_sound_volume[i],
                    frame + k++ * REPLAY_CAR_FRAME_SIZE);
  }
  uint8_t* words = frame + k * REPLAY_CAR_FRAME_SIZE;
  for (int i = 0; i < REPLAY_SECTION_WORDS; ++i) {
    // Words without a moving section are written as 0, so the frame size does not depend on the
    // track.
    const tMovingSection* s = i < moving_section_count ? moving_sections[i] : nullptr;
    put_le16(words + 2 * i, s ? static_cast<uint32_t>(s->step) : 0);
  }
  // The size follows the cars actually written, while the reader steps by replay_frame_size. Both
  // must agree, so absent_cars and race_car_count have to match for the whole recording.
  const size_t size = static_cast<size_t>(k * REPLAY_CAR_FRAME_SIZE + 16);
  if (std::fwrite(frame, 1, size, replay_file) != size) replay_write_error = -1;
}

// Sorts the sideways position into 0, 1 or 2. With a half width of 500, y = 500 gives 0, 499 gives
// 1 and -500 gives 2. The car's cur_chunk must be a valid index.
static void lane_side_of(tCar& c) {
  const float w = track_chunks[c.cur_chunk].fHalfWidth, y = c.pos[1];
  c.lane_side = y >= w ? 0 : y <= -w ? 2 : 1;
}

// The watched car left the chunks: the chunk it is nearest to becomes its
// last chunk, for the camera. The distance is taken from each chunk's up
// axis less its half length; chunks the car stands more than 400 units
// inside of that way count only when they have a roof.
int32_t replay_camera_chunk(const float world[3]) {
  float best = 1e10f;
  int32_t chunk = -1;
  for (int k = 0; k < chunk_count; ++k) {
    float local[3];
    world_point_to_chunk(k, world, local);
    const float d = std::sqrt(local[0] * local[0] + local[1] * local[1]) - track_chunks[k].fHalfLength;
    // Since d is never below minus the half length, only chunks with a half length over 400 can be
    // skipped. For example, 150 units from the axis of a chunk with half length 600 gives -450,
    // which counts only if the surface word is not negative.
    if (d < -400 && chunk_surface_words_ext[k][2] < 0) continue;
    // The strict comparison keeps the lower chunk number when two are equally near.
    if (d < best) {
      best = d;
      chunk = k;
    }
  }
  return chunk;
}

static void nearest_chunk_for_camera(tCar& c) {
  const int32_t k = replay_camera_chunk(c.pos);
  if (k < 0) return;
  // Set before the locating call, so that the search has this chunk as the car's last one.
  c.last_chunk = k;
  int candidate = -1;
  locate_car_chunk(&c, &candidate);  // and the car is located again from there
}

// A stored value from 0 up is the chunk the car stands on; a negative one is the negated reference
// chunk of a car in the air. With 100 chunks the valid range is -99 to 99. The value becomes an
// array index, so it has to be checked before a record is applied.
static bool chunk_in_range(int16_t stored) { return stored >= -(chunk_count - 1) && stored < chunk_count; }

static void apply_car_record(int slot, const tReplayCarValues& v) {
  tCar& c = Car[slot];
  c.pos[0] = v.pos[0];
  c.pos[1] = v.pos[1];
  c.pos[2] = v.pos[2];
  replay_sound_event[slot] = v.sound_byte;
  replay_sound_volume[slot] = v.volume_byte;
  c.steer_input = v.steer_input;
  if (v.chunk >= 0) {
    c.cur_chunk = c.ref_chunk = v.chunk;
    c.last_chunk = v.chunk;
    c.drive_state = DRIVE_ON_ROAD;
    // Needs pos and cur_chunk, which are both set above.
    lane_side_of(c);
  } else {
    // In the air the car has no current chunk; the stored number serves as the reference and last
    // chunk, from which the car is then located.
    c.cur_chunk = -1;
    c.drive_state = DRIVE_AIRBORNE;
    c.ref_chunk = static_cast<int16_t>(-v.chunk);
    c.last_chunk = c.ref_chunk;
    int candidate = -1;
    locate_car_chunk(&c, &candidate);
  }
  c.roll = v.roll;
  c.pitch = v.pitch;
  c.rel_yaw = v.rel_yaw;
  c.travel_yaw = v.travel_yaw;
  c.speed = v.speed;
  c.status_flags = v.status_flags;
  c.lives = v.lives;
  c.rpm = v.rpm;
  c.health = v.health;
  c.control_off = v.control_off;
  c.gear = v.gear;
  c.wheel_frame = v.wheel_frame;
  c.puff_toggle = v.puff_toggle;
  c.life_timer = v.life_timer;
  c.puff_density = v.puff_density;

  // A change of the bit against the last applied frame is the event, so this comparison must run
  // before the new value is stored below. Two changes between applied frames cancel out and go
  // unseen.
  if (v.respawn_bit != c.respawn_toggle) {
    if (slot == watched_car[0]) {
      // A car on the road already has its last chunk from the record; only one in the air needs
      // the nearest chunk.
      if (v.chunk < 0) nearest_chunk_for_camera(c);
      replay_camera_car = watched_car[0];
    }
    // Old particles would otherwise stay behind at the place the car left. Marking the puff as
    // seen keeps this same frame from starting new ones.
    for (tParticle& p : car_effects[slot]) p.state = 0;
    c.puff_seen = c.puff_toggle;
  } else if (c.puff_toggle != c.puff_seen) {
    // Only finished particles are restarted, each on its own draw against puff_density, so a
    // higher density starts more of them.
    for (tParticle& p : car_effects[slot])
      if (p.life <= 0 && random_scale(12, rand_next()) < c.puff_density) p.state = -1;
  }
  c.respawn_toggle = v.respawn_bit;
  c.puff_seen = c.puff_toggle;
  c.laps_done = v.laps_done;
}

// Reads and applies frame `position`; false when it is short or corrupt.
static bool read_frame(int32_t position) {
  uint8_t frame[REPLAY_MAX_CARS * REPLAY_CAR_FRAME_SIZE + 16];
  const long offset = static_cast<long>(replay_header_size) + static_cast<long>(position) * replay_frame_size;
  if (std::fseek(replay_file, offset, SEEK_SET) != 0 ||
      std::fread(frame, 1, replay_frame_size, replay_file) != static_cast<size_t>(replay_frame_size))
    return false;
  // All records are unpacked and checked before the first one is applied, so a corrupt frame
  // leaves every car as it was.
  tReplayCarValues values[REPLAY_MAX_CARS];
  int k = 0;
  for (int i = 0; i < numcars; ++i) {
    if (absent_cars[i]) continue;
    replay_unpack_car(frame + k * REPLAY_CAR_FRAME_SIZE, &values[k]);
    if (!chunk_in_range(values[k].chunk)) {
      if (!replay_frame_refused) SDL_Log("replay: frame %d refused: a car's chunk is out of range", position);
      replay_frame_refused = true;
      return false;
    }
    ++k;
  }
  for (int i = 0, j = 0; i < numcars; ++i)
    if (!absent_cars[i]) apply_car_record(i, values[j++]);
  const uint8_t* words = frame + k * REPLAY_CAR_FRAME_SIZE;
  for (int i = 0; i < REPLAY_SECTION_WORDS && i < moving_section_count; ++i) {
    tMovingSection* s = moving_sections[i];
    if (!s) continue;
    const int32_t step = get_le16(words + 2 * i);
    // A section is rebuilt only when its step changes, and a step at or beyond step_count is
    // ignored.
    if (step != s->step && step < s->step_count) {
      s->step = step;
      apply_moving_section(s);
    }
  }
  return true;
}

void replay_halt() {
  replay_speed = 0;
  replay_fraction = 0;
  // With direction 0, change_step still moves the chosen step but leaves the replay stopped until
  // a play function sets a direction.
  replay_direction = 0;
}

static void apply_cuts(int32_t position) {
  if (replay_ffwd_held || replay_rewind_held || replay_speed == 0 || replay_cut_count <= 0) return;
  int found = -1;
  // Finds the last cut at or before the position and relies on the cuts being sorted by frame.
  // With cuts at 0, 300 and 700, position 450 gives index 1.
  for (int i = 0; i < replay_cut_count && replay_cuts[i].frame <= position; ++i) found = i;
  // A cut is not applied twice in a row, so a view that the player picks afterwards lasts until
  // another cut is reached.
  if (found < 0 || found == replay_last_cut) return;
  const tReplayCut& cut = replay_cuts[found];
  if (cut.view == view_mode[0] && cut.car == watched_car[0]) return;
  view_mode[0] = cut.view;
  watched_car[0] = cut.car;
  apply_view_mode(0);
  replay_last_cut = found;
  replay_camera_car = cut.car;
}

static void playback_frame() {
  // Car sounds are produced only at normal speed.
  if (replay_speed != 256) stopallsounds();
  replay_frame_moved = 0;
  if (!replay_file) return;
  if (replay_frames <= 0) {
    // Without one whole frame the replay stands at its end from the start:
    // stopped, so that a watcher (the attract demo, snapshot mode) ends it.
    replay_position = 0;
    frame_ticks.store(0);
    replay_halt();
    return;
  }
  int32_t p = frame_ticks.load();
  // The clock may stand outside the replay, so the frame is held within 0 to replay_frames - 1.
  if (p > replay_frames - 1) p = replay_frames - 1;
  if (p < 0) p = 0;
  replay_position = p;
  bool skipped = false;
  if (!replay_ffwd_held && !replay_rewind_held && replay_edit_mode && p < REPLAY_DROP_FRAMES &&
      replay_frame_selected(p)) {
    // Skipping forward may halt the replay and set the speed to 0, in which case the backward test
    // below does not match either.
    if (replay_speed > 0) replay_skip_forward();
    if (replay_speed < 0) replay_skip_backward();
    skipped = true;
  }
  // Read again because a skip may have moved the position.
  p = replay_position;
  // Stops at the end that the replay is running towards; the frame there is still read and shown
  // below.
  if ((p == replay_frames - 1 && replay_speed > 0) || (p == 0 && replay_speed < 0)) {
    replay_halt();
    frame_ticks.store(p);
  }
  if (p != replay_last_position) {
    if (read_frame(p)) {
      replay_frame_moved = -1;
      if (replay_speed == 256) {
        // Frames may be passed over between two ticks. Going from 10 to 13 gives diff 3: the write
        // frame moves on by 2 before the update, and the fill call receives the span of 3 from
        // `before`.
        const int32_t diff = p - replay_last_position;
        const int32_t before = carsound_write_frame - 1;
        carsound_write_frame += diff - 1;
        updatecarsounds(watched_car[0]);
        fill_skipped_car_sounds(before, before + diff);
      }
      apply_cuts(p);
      // A pending camera request, -1 for none, is served only after the frame is applied, so that
      // the view starts from the car's new position.
      if (replay_camera_car != -1) {
        if (replay_camera_car >= 0 && replay_camera_car < numcars) {
          watched_car[0] = replay_camera_car;
          // View 7 takes the complement of the car number, so car 2 is passed as -3.
          camera_init_view(view_mode[0] == 7 ? ~replay_camera_car : replay_camera_car, 0);
        }
        replay_camera_car = -1;
      }
      // For the first frame the distance is counted as if from position -1, so frame 0 gives 1.
      const int32_t d = replay_last_position == -1 ? p + 1 : std::abs(p - replay_last_position);
      if (replay_last_position != -1 && watched_car[0] >= 0 && watched_car[0] < numcars)
        update_lane_target(&Car[watched_car[0]], d, 0);
      // Particles are not stored in the file, so they are advanced by the frames passed, but at
      // most 16 steps: a jump of 300 frames costs no more than one of 16.
      const int n = d < 1 ? 1 : d > 16 ? 16 : d;
      for (int i = 0; i < numcars && i < CAR_SLOTS; ++i) {
        for (int s = 0; s < n; ++s) update_car_particles(&Car[i]);
        // Backwards, a burning wreck's smoke would rise into the past.
        if (replay_speed < 0 && Car[i].life_timer >= 127)
          for (tParticle& q : car_effects[i]) q.state = 0;
      }
    } else {
      // A short or corrupt frame: stay where the replay stood.
      replay_halt();
    }
    // Set after a failed read too, so that a bad frame is not read again on every tick.
    replay_last_position = p;
  }
  // While winding or skipping, the previous sound values follow the frame just read, so that
  // sounds in the passed frames are not left over as changes.
  if (replay_ffwd_held || replay_rewind_held || skipped)
    std::memcpy(replay_sound_last, replay_sound_event, sizeof replay_sound_last);
}

void replay_frame() {
  if (replay_mode == 1)
    record_frame();
  else if (replay_mode == 2)
    playback_frame();
}

void replay_close() {
  if (replay_file) {
    std::fclose(replay_file);
    replay_file = nullptr;
  }
  // Must run before replay_mode is cleared below, as only playback replaced these values.
  if (replay_mode == 2) {
    std::memcpy(driver_names, replay_saved_driver_names, sizeof replay_saved_driver_names);
    track_number = replay_saved_track;
    numcars = replay_saved_car_count;
    detail_flags = replay_saved_detail;
  }
  if (replay_panel_picture_loaded) {
    release_buffer(&replay_panel_picture_loaded);
    replay_panel_picture = nullptr;
  }
  replay_mode = 0;
  // Gives back the name that replay_read_header set aside, or the first intro replay when none was
  // kept.
  if (attract_demo || g_snapshot_mode)
    copy_name32(replay_file_name, sizeof replay_file_name, replay_saved_name[0] ? replay_saved_name : "INTRO1.GSS");
}

void reset_replay_sounds(int32_t position) {
  carsound_play_frame = 0;
  // The write frame starts 6 ahead of the play frame, both counted afresh after the history is
  // cleared.
  carsound_write_frame = 6;
  reset_car_sound_history();
  frame_ticks.store(position);
  // With both positions equal, the next playback step does not read this frame again unless the
  // clock has moved.
  replay_position = replay_last_position = position;
  replay_fraction = 0;
  // A replay without one whole frame has nothing to play: it stands stopped,
  // which ends the attract demo and snapshot mode.
  replay_speed = replay_mode == 2 && replay_frames <= 0 ? 0 : 256;
}

static bool playing() { return replay_mode == 2; }

void replay_play() {
  if (!playing()) return;
  replay_click();
  replay_direction = 1;
  // Forgets the last cut, so that the cut covering this position can apply again.
  replay_last_cut = -1;
  replay_speed = replay_speed_table[replay_speed_step];
  std::memcpy(replay_sound_last, replay_sound_event, sizeof replay_sound_last);
  // Normal speed is the only one with car sounds, so their clock restarts here.
  if (replay_speed == 256) reset_replay_sounds(replay_position);
}

void replay_reverse_play() {
  if (!playing()) return;
  replay_click();
  replay_direction = -1;
  replay_last_cut = -1;
  replay_speed = -replay_speed_table[replay_speed_step];
}

static void step_frame(int32_t by) {
  if (!playing()) return;
  replay_click();
  replay_halt();
  // The clock is moved only after the halt; the next playback step sees the new position and reads
  // the frame.
  int32_t t = frame_ticks.load() + by;
  if (t > replay_frames - 1) t = replay_frames - 1;
  if (t < 0) t = 0;
  // The lower limit is tested last, so an empty replay, whose upper limit is -1, ends at 0.
  frame_ticks.store(t);
}

void replay_frame_forward() { step_frame(1); }
void replay_frame_back() { step_frame(-1); }

static void change_step(int32_t by) {
  if (!playing()) return;
  replay_click();
  const int32_t step = replay_speed_step + by;
  if (step < 0 || step > 8) return;
  replay_speed_step = step;
  if (replay_direction) {
    // The direction gives the sign: step 5 while playing backwards makes -512.
    replay_speed = replay_speed_table[step] * replay_direction;
    if (replay_speed == 256) {
      std::memcpy(replay_sound_last, replay_sound_event, sizeof replay_sound_last);
      reset_replay_sounds(replay_position);
    }
  }
}

void replay_faster() { change_step(1); }
void replay_slower() { change_step(-1); }

void replay_stop() {
  replay_click();
  if (!playing()) return;
  replay_halt();
  // Drops any clock movement beyond the frame now shown.
  frame_ticks.store(replay_position);
}

void replay_rewind_hold() {
  if (!playing()) return;
  replay_click();
  // Winding starts at a quarter of normal speed, unless the replay already runs backwards; that
  // speed is kept.
  if (replay_speed >= 0) replay_speed = -64;
  replay_rewind_held = -1;
}

void replay_ffwd_hold() {
  if (!playing()) return;
  replay_click();
  // The mirror of the rewind: a stopped or backward replay starts at 64, a forward one keeps its
  // speed.
  if (replay_speed <= 0) replay_speed = 64;
  replay_ffwd_held = -1;
}

void replay_apply_speed() {
  if (!playing()) return;
  // A replay that was stopped before winding has direction 0, so it comes out with speed 0 and
  // stands still again.
  replay_speed = replay_speed_table[replay_speed_step] * replay_direction;
  replay_ffwd_held = replay_rewind_held = 0;
  frame_ticks.store(replay_position);
  replay_fraction = 0;
  if (replay_speed == 256) {
    std::memcpy(replay_sound_last, replay_sound_event, sizeof replay_sound_last);
    reset_replay_sounds(replay_position);
  }
}

static void go_to(int32_t frame) {
  replay_halt();
  frame_ticks.store(frame);
  // Asks the next playback step to set the camera up again, since the car may be far from where
  // the view last followed it.
  replay_camera_car = watched_car[0];
  replay_click();
  clear_car_particles();
}

void replay_go_to_start() {
  if (playing() && replay_position != 0) go_to(0);
}

void replay_go_to_end() {
  if (playing() && replay_frames > 0 && replay_position != replay_frames - 1) go_to(replay_frames - 1);
}

static bool dropped(int32_t frame) { return replay_frame_selected(frame) != 0; }

// Changes the clock and the position together, because playback_frame continues with
// replay_position right after a skip.
static void move_to(int32_t frame) {
  frame_ticks.store(frame);
  replay_position = frame;
  replay_fraction = 0;
  replay_camera_car = watched_car[0];
}

// From position 9 with frames 10 to 12 dropped, it moves to 13. When no kept frame lies ahead, it
// goes back to the nearest kept one behind and halts; if there is none either, it halts in place.
int32_t replay_skip_forward() {
  int32_t i = replay_position + 1;
  while (i < replay_frames && dropped(i)) ++i;
  if (i < replay_frames) {
    move_to(i);
  } else {
    int32_t j = replay_position - 1;
    while (j >= 0 && dropped(j)) --j;
    if (j >= 0) move_to(j);
    replay_halt();
  }
  return replay_position;
}

// The same search in the other direction: with no kept frame behind, it settles on the nearest one
// ahead and halts.
int32_t replay_skip_backward() {
  int32_t i = replay_position - 1;
  while (i >= 0 && dropped(i)) --i;
  if (i >= 0) {
    move_to(i);
  } else {
    int32_t j = replay_position + 1;
    while (j < replay_frames && dropped(j)) ++j;
    if (j < replay_frames) move_to(j);
    replay_halt();
  }
  return replay_position;
}

int replay_frame_selected(int32_t frame) {
  if (!replay_edit_mode || frame < 0 || frame >= REPLAY_DROP_FRAMES) return 0;
  // The byte is frame / 8 and the bit is the remainder: frame 13 is bit 5 of byte 1.
  return (replay_dropped_frames[frame >> 3] >> (frame & 7)) & 1;
}

// Unlike the read, the writers work outside edit mode too, so marks can be set before it is
// switched on.
void replay_set_frame_bit(int32_t frame) {
  if (frame >= 0 && frame < REPLAY_DROP_FRAMES)
    replay_dropped_frames[frame >> 3] |= static_cast<uint8_t>(1 << (frame & 7));
}

void replay_clear_frame_bit(int32_t frame) {
  if (frame >= 0 && frame < REPLAY_DROP_FRAMES)
    replay_dropped_frames[frame >> 3] &= static_cast<uint8_t>(~(1 << (frame & 7)));
}

// A life of 0 also makes each particle free for apply_car_record to restart at the next puff.
void clear_car_particles() {
  for (auto& record : car_effects)
    for (tParticle& p : record) p.life = 0;
}
