/*
 * Draws two full-screen pages into the screen buffer and steps each through fade-in, wait and
 * fade-out: one driver's laps set against the track record, and the table of lap records. Each
 * page is an enter, update and leave trio: enter loads pictures, draws once and starts the fade,
 * update is called repeatedly until it returns -1, and leave releases the pictures and restores
 * scr_size. An active flag and a phase per page carry the state between calls. The waiting, key
 * and fade steps come from the shared result-screen helpers, while fade_keep_music carries the
 * choice about the music from one fade to the next.
 */
#include "frontend/record_screens.h"

#include <cstdio>
#include <cstring>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/race_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/lap_progress.h"
#include "core/system_hooks.h"
#include "frontend/car_makers.h"
#include "frontend/frontend_globals.h"
#include "frontend/race_results.h"
#include "frontend/result_step.h"
#include "sound/sound.h"
#include "track/frontend_renderer.h"
#include "track/language.h"
#include "track/lap_records.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/race_messages.h"

int32_t time_trial_phase = RESULT_PHASE_IDLE, lap_records_phase = RESULT_PHASE_IDLE;
uint8_t time_trial_active = 0, lap_records_active = 0;
int32_t lap_records_page = 0;
uint8_t lap_records_last_page = 0;

namespace {

constexpr int TEXT_LAP = 4, TEXT_LAP_RECORD = 43, TEXT_FASTEST_LAP = 45;
constexpr int BLOCK_WRECK = 9, BLOCK_FASTEST = 10;
constexpr int HEADING_RECORDS = 3, HEADING_TIME_TRIAL = 4;
constexpr int TIME_TRIAL_LAPS = 5;
// In hundredths, and already out of range itself: 100000 (1000.00 s) is still shown, 100001
// becomes 0.
constexpr int32_t TIME_TRIAL_LIMIT = 100001;  // 1000.01 s and more show as 0
constexpr int32_t TABLE_LIMIT = 599999;        // 99:59:99

// Picture slots: the two screens keep the four pictures in other slots.
struct tSlots {
  int iSmallcar, iTabtext, iBackground, iFont;
};
// A page has to load, draw and release with the same set. Slot 2 holds the font here but the
// background in TABLE_SLOTS, so mixing the sets would print text from the wrong picture.
constexpr tSlots TIME_TRIAL_SLOTS{0, 1, 3, 2};
constexpr tSlots TABLE_SLOTS{0, 1, 2, 3};

int32_t time_trial_saved_scr_size = 128, table_saved_scr_size = 128;

void load_pictures(const tSlots& s) {
  result_load_picture(s.iBackground, "result.bm");
  result_load_picture(s.iFont, "font2.bm");
  result_load_picture(s.iSmallcar, "smallcar.bm");
  result_load_picture(s.iTabtext, "tabtext.bm");
  result_screen_loaded();
}

void release_pictures(const tSlots& s) {
  for (int slot : {s.iSmallcar, s.iTabtext, s.iBackground, s.iFont}) result_release_picture(slot);
}

void icon(const tSlots& s, int block, int x, int y) {
  blit_block_masked(screen_buffer, front_pictures[s.iSmallcar], block, x, y, 0);
}

void text(const tSlots& s, const char* t, int x, int y) { result_print(front_pictures[s.iFont], t, x, y); }

// The car column of design `design` (row 1: the alternative set's pictures).
void car_column(const tSlots& s, int design, int row, int text_y, int picture_y) {
  // This test also guards the smallcar_blocks lookup below: a design of -1 or of 8 and above has
  // no entry used here and gets the word instead.
  if (design >= 8 || design < 0)
    text(s, "CHEAT", 165, text_y);
  else
    icon(s, smallcar_blocks[row][design], 165, picture_y);
}

// A record's name, maker, car and time in a row at text line y.
void record_columns(const tSlots& s, const char* name, int32_t car, int32_t hundredths, int y, int picture_y) {
  // A negative car marks an empty record: its name moves to the car column, a zero time is
  // printed, and maker and car are left out.
  if (car < 0) {
    text(s, name, 165, y);
    text(s, "00:00:00", 450, y);
    return;
  }
  // The low four bits are the design and bit 16 picks the alternative picture row. A car value of
  // 18, for example, is design 2 with row 1.
  const int design = car & 15;
  text(s, name, 85, y);
  if (const char* maker = car_maker_name(design)) text(s, maker, 218, y);
  car_column(s, design, (car & 16) ? 1 : 0, y, picture_y);
  result_print_time(front_pictures[s.iFont], hundredths, y);
}

int picture_row() { return (detail_flags & 0x10000) ? 1 : 0; }

// A driver's row of the time-trial page: name, maker, car, time.
void driver_columns(int car, float seconds, int y) {
  // `car` indexes driver_names unchecked, so callers must pass 0..RESULT_CARS - 1. The design may
  // still come back as -1, which car_column handles.
  const tSlots& s = TIME_TRIAL_SLOTS;
  const int design = result_design_of(car);
  text(s, driver_names[car], 85, y);
  if (const char* maker = car_maker_name(design)) text(s, maker, 218, y);
  car_column(s, design, picture_row(), y, y - 3);
  result_print_time(front_pictures[s.iFont], time_trial_hundredths(seconds), y);
}

void start_fade_in(int32_t* phase) {
  present_screen();
  fade_palette(PALETTE_FULL_LEVEL);
  // The time-outs compare against frame_ticks, so the count restarts with each page and includes
  // its fade-in.
  frame_ticks.store(0);
  *phase = RESULT_PHASE_FADING_IN;
}

}  // namespace

int32_t time_trial_hundredths(float seconds) {
  const int32_t t = race_time_hundredths(seconds);
  return t >= TIME_TRIAL_LIMIT || t < 0 ? 0 : t;
}

int32_t lap_table_hundredths(float seconds) {
  const int32_t t = race_time_hundredths(seconds);
  // Too long a time is held at the limit rather than zeroed as on the time-trial page: 6000 s
  // gives 600000 and shows as 99:59:99. Negative values become 0.
  return t > TABLE_LIMIT ? TABLE_LIMIT : t < 0 ? 0 : t;
}

// ---- the time-trial page ----------------------------------------------------

void time_trial_enter(int c) {
  // Leaving here keeps time_trial_active unset when no page was open, so the next
  // time_trial_update returns -1 at once and the sequence moves on.
  if (c < 0 || c >= RESULT_CARS) return;
  const tSlots& s = TIME_TRIAL_SLOTS;
  result_screen_setup(&time_trial_saved_scr_size, "result.pal");
  load_pictures(s);
  // Without a screen buffer only the drawing is skipped. The fade and phase are still started
  // below, so the page ends in the usual way.
  if (screen_buffer) {
    char line[2 * LANGUAGE_TEXT_SIZE];
    copy_screen_picture(screen_buffer, front_pictures[s.iBackground]);
    result_blit_opaque(front_pictures[s.iTabtext], HEADING_TIME_TRIAL, 157, 5);
    const float best = Car[c].best_lap;
    driver_columns(c, best, 49);
    int rows = 0;
    const int laps = Car[c].laps_done;
    // laps_done is one more than the number of finished laps, and lap times are stored from index
    // 1. With laps_done 5 the loop prints laps 1 to 4; beyond five laps the rest are not listed,
    // though the best lap is still shown at the top.
    for (int i = 1; i <= laps - 1 && i <= TIME_TRIAL_LAPS; ++i, ++rows) {
      const int y = 93 + 22 * (i - 1);
      std::snprintf(line, sizeof line, "%s %i", front_texts[TEXT_LAP], i);
      text(s, line, 220, y);
      const float lap = lap_time_table[c][i];
      result_print_time(front_pictures[s.iFont], time_trial_hundredths(lap), y);
      // An exact float comparison, so best_lap must hold the very value stored in the lap table.
      // Two laps with the same best time are both flagged.
      if (lap == best) icon(s, BLOCK_FASTEST, 428, y - 3);
    }
    // The lower blocks follow the last lap row. Four laps give b = 181, which puts the record's
    // row at 247 and the fastest lap's row at 313; with no laps listed b stays 93.
    const int b = 93 + 22 * rows;
    text(s, front_texts[TEXT_LAP_RECORD], 218, b + 44);
    const int slot = track_number;
    record_columns(s, lap_record_name(slot), lap_record_car(slot), time_trial_hundredths(lap_record_time(slot)),
                   b + 66, b + 63);
    text(s, front_texts[TEXT_FASTEST_LAP], 218, b + 110);
    if (fastest_lap_car >= 0 && fastest_lap_car < RESULT_CARS) driver_columns(fastest_lap_car, fastest_lap_time, b + 132);
  }
  present_screen();
  startmusic(g_song_results);
  fade_palette(PALETTE_FULL_LEVEL);
  frame_ticks.store(0);
  time_trial_phase = RESULT_PHASE_FADING_IN;
  time_trial_active = 1;
}

int time_trial_update() {
  if (time_trial_active != 1) return -1;
  if (result_screen_step(&time_trial_phase, "time trial")) return 0;
  if (time_trial_phase == RESULT_PHASE_FADING_OUT) return result_fade_out(&time_trial_phase);
  bool leave = false;
  // While held keys are still pending, a waiting key is not looked at, but the time-out below goes
  // on counting.
  if (!result_held_keys_pending()) leave = result_key_waiting();
  if (!leave && frame_ticks.load() >= TIME_TRIAL_TIME_OUT_TICKS) leave = true;
  // The music is left as it is: a fade that ends without it kept ends it,
  // and the next page starts it again.
  if (leave) result_start_leave(&time_trial_phase, fade_keep_music);
  return 0;
}

void time_trial_leave() {
  if (!time_trial_active) return;
  // The running fade is completed before the pictures go and the active flag is cleared. The flag
  // also makes a second call harmless.
  if (fade_palette_running()) finish_palette_fade();
  release_pictures(TIME_TRIAL_SLOTS);
  scr_size = time_trial_saved_scr_size;
  time_trial_active = 0;
  time_trial_phase = RESULT_PHASE_IDLE;
}

// ---- the lap-records table --------------------------------------------------

void draw_lap_records_table(int first, int end) {
  const tSlots& s = TABLE_SLOTS;
  // `end` is exclusive, and both ends are clamped so that only built-in track slots are read. Slot
  // 0 is never listed.
  if (first < 1) first = 1;
  if (end > LAP_RECORD_BUILTIN_TRACKS + 1) end = LAP_RECORD_BUILTIN_TRACKS + 1;
  if (screen_buffer) {
    copy_screen_picture(screen_buffer, front_pictures[s.iBackground]);
    result_blit_opaque(front_pictures[s.iTabtext], HEADING_RECORDS, 142, 2);
    char line[16];
    for (int slot = first; slot < end; ++slot) {
      // Rows count from the page's first slot, so slot 17 stands at y = 49 on the second page just
      // as slot 1 does on the first.
      const int k = slot - first;
      const int y = 49 + 22 * k;
      std::snprintf(line, sizeof line, "%02i", slot);
      text(s, line, 33, y);
      const int32_t car = lap_records.car[slot];
      record_columns(s, lap_records.name[slot], car, lap_table_hundredths(lap_records.time[slot]), y, 46 + 22 * k);
      if (car < 0) continue;
      icon(s, BLOCK_WRECK, 540, 45 + 22 * k);
      std::snprintf(line, sizeof line, "%i", lap_records.count[slot]);
      text(s, line, 560, y);
    }
  }
  present_screen();
  fade_keep_music = -1;
  start_fade_in(&lap_records_phase);
}

void lap_records_enter() {
  fade_keep_music = -1;
  result_screen_setup(&table_saved_scr_size, "result.pal");
  load_pictures(TABLE_SLOTS);
  lap_records_page = 1;
  lap_records_last_page = 0;
  draw_lap_records_table(1, 17);
  lap_records_active = 1;
}

int lap_records_update() {
  if (lap_records_active != 1) return -1;
  if (result_screen_step(&lap_records_phase, "lap records")) return 0;
  if (lap_records_phase == RESULT_PHASE_FADING_OUT) {
    if (!result_fade_out(&lap_records_phase)) return 0;
    // The finished fade-out belonged to the first page: draw slots 17 to 24 and return to fading
    // in, reusing the loaded pictures. The flag was set when the fade began, so it must not change
    // in between.
    if (lap_records_last_page != 1) {
      lap_records_page = 2;
      draw_lap_records_table(17, 25);
      return 0;
    }
    if (game_type != 4) fade_keep_music = 0;
    return -1;
  }
  bool leave = false;
  if (!result_held_keys_pending()) leave = result_key_waiting();
  // Viewed from the menu (game type 4) the table has no time-out and waits for a key.
  if (game_type != 4 && frame_ticks.load() >= LAP_RECORDS_TIME_OUT_TICKS) leave = true;
  if (!leave) return 0;
  scr_size = table_saved_scr_size;
  // Only the first page can lead to another, and only with this flag set. From page 2 the other
  // branch is always taken, which ends the screen after its fade.
  if (lap_records_page == 1 && (detail_flags & 0x20000)) {
    fade_keep_music = -1;  // the second page follows with the music playing
    lap_records_last_page = 0;
  } else {
    fade_keep_music = game_type == 4 ? -1 : 0;
    lap_records_last_page = 1;
  }
  fade_palette(0);
  lap_records_phase = RESULT_PHASE_FADING_OUT;
  return 0;
}

void lap_records_leave() {
  if (!lap_records_active) return;
  if (fade_palette_running()) finish_palette_fade();
  release_pictures(TABLE_SLOTS);
  scr_size = table_saved_scr_size;
  if (game_type != 4) fade_keep_music = 0;
  lap_records_active = 0;
  lap_records_page = 0;
  lap_records_last_page = 0;
  lap_records_phase = RESULT_PHASE_IDLE;
}

// ---- demo table and scenes ------------------------------------------------

void lap_records_demo_table() {
  // Every slot below the community slot is emptied first, so the slots the demo rows don't fill
  // show as having no record.
  for (int slot = 0; slot < LAP_RECORD_COMMUNITY_SLOT; ++slot) {
    lap_records.time[slot] = LAP_RECORD_EMPTY_TIME;
    lap_records.car[slot] = -1;
    lap_records.count[slot] = 0;
    copy_name(lap_records.name[slot], "-----");
  }
  struct tDemoRecord {
    const char* name;
    int32_t car;
    float time;
    int32_t count;
  };
  static const tDemoRecord RECORDS[16] = {
      {"ACE", 0, 58.42f, 7},    {"BLAZE", 1, 61.07f, 3}, {"CORA", 2, 64.55f, 12},  {"DUKE", 3, 128.0f, 0},
      {"ECHO", 4, 62.34f, 5},   {"FLINT", 5, 69.91f, 9}, {"GALE", 6, 73.18f, 1},   {"HEX", 7, 77.77f, 6},
      {"IVY", 0, 82.05f, 2},    {"JAX", 1, 86.49f, 4},   {"KATE", 2, 91.23f, 8},   {"LYNX", 3, 95.68f, 11},
      {"MARA", 4, 101.11f, 0},  {"NOVA", 5, 108.42f, 10}, {"ONYX", 6, 115.9f, 13}, {"PIKE", 7, 124.75f, 15}};
  for (int i = 0; i < 16; ++i) {
    const int slot = i + 1;
    copy_name(lap_records.name[slot], RECORDS[i].name);
    lap_records.car[slot] = RECORDS[i].car;
    lap_records.time[slot] = RECORDS[i].time;
    lap_records.count[slot] = RECORDS[i].count;
  }
}

void snapshot_lap_records() {
  lap_records_demo_table();
  game_type = 0;
  detail_flags &= ~0x20000;
  // The key is queued before the page opens so that its update finds input waiting. The scene
  // overwrites the live record table, game type and detail flags and does not restore them.
  snapshot_steps->snapshot_queue_key(SCAN_ENTER);
  lap_records_enter();
  lap_records_update();
  lap_records_leave();
  if (!snapshot_steps->snapshot_done()) snapshot_steps->snapshot_write_frame();
}

void snapshot_time_trials() {
  // The page's words are those of the in-game texts that follow a race.
  char ingame[32] = "ingame.eng";
  load_language_texts(ingame, 0);
  lap_records_demo_table();
  game_type = 2;
  track_number = 5;
  fastest_lap_car = 0;
  fastest_lap_time = 62.34f;
  copy_name(driver_names[0], "PLAYER1");
  result_design[0] = 0;
  tCar& car = Car[0];
  car.design = 0;
  // Five gives four listed laps, matching the four times below. Lap 2 uses the same 62.34f literal
  // as best_lap, so the exact comparison flags it.
  car.laps_done = 5;
  car.best_lap = 62.34f;
  static const float LAPS[4] = {65.2f, 62.34f, 64.08f, 63.5f};
  for (int i = 0; i < 4; ++i) lap_time_table[0][i + 1] = LAPS[i];
  snapshot_steps->snapshot_queue_key(SCAN_ENTER);
  time_trial_enter(0);
  time_trial_update();
  time_trial_leave();
  if (!snapshot_steps->snapshot_done()) snapshot_steps->snapshot_write_frame();
}
