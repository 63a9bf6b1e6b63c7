/*
 * Draws one summary picture of the finished race and then only waits for the player to leave it.
 * round_up_enter does all the loading and drawing, and each printed line is also recorded in
 * round_up_lines. round_up_update hands the phase first to result_screen_step and then to
 * result_wait_and_leave, without drawing the text again. round_up_leave releases the three
 * pictures and puts back the scr_size that the entry saved, so each entry needs its leave.
 */
#include "frontend/round_up.h"

#include <cstdio>
#include <cstring>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/race_state.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/system_hooks.h"
#include "frontend/car_makers.h"
#include "frontend/frontend_globals.h"
#include "frontend/race_results.h"
#include "frontend/result_step.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/race_messages.h"

// draw_lines fills at most 12 entries: two each for the winner, the fastest lap and the wrecks,
// and three for each local player.
tRoundUpLine round_up_lines[ROUND_UP_MAX_LINES];
int32_t round_up_line_count = 0;
int32_t round_up_phase = RESULT_PHASE_IDLE;
uint8_t round_up_active = 0;

namespace {

constexpr int SLOT_LINE_FONT = 0, SLOT_HEADING_FONT = 1, SLOT_BACKGROUND = 2;
constexpr int TEXT_BEST_LAP = 1, TEXT_FIRST_PLACE = 6, TEXT_LAST_PLACE = 21, TEXT_POSITION = 22, TEXT_WINNER = 40,
              TEXT_FASTEST_LAP = 45, TEXT_WRECKS = 62, TEXT_MOST_WRECKS = 63, TEXT_PLAYER_1 = 73, TEXT_PLAYER_2 = 74;
// A fastest lap this long is no lap (the table's "no lap" value is 1e8).
constexpr float SHOWN_FASTEST_LAP_LIMIT = 5000.0f;

int32_t saved_scr_size = 128;

void print_line(const char* text, int y, bool heading) {
  // Recording comes before the screen test, so the list fills even without a screen buffer. A line
  // beyond the limit is still drawn but not recorded.
  if (round_up_line_count < ROUND_UP_MAX_LINES) {
    tRoundUpLine& l = round_up_lines[round_up_line_count++];
    std::snprintf(l.szText, sizeof l.szText, "%s", text);
    l.iY = y;
    l.bHeading = heading ? 1 : 0;
  }
  if (!screen_buffer) return;
  if (heading)
    fe_print_text(front_pictures[SLOT_HEADING_FONT], text, font4_map[0], font4_offsets, 320, y, GLYPH_RECOLOUR, 1);
  else
    fe_print_text(front_pictures[SLOT_LINE_FONT], text, font4_map[0], font5_offsets, 320, y, GLYPH_RECOLOUR, 1);
}

const char* maker_of(int car) {
  const char* maker = car_maker_name(result_design_of(car));
  // The result goes into "%s" formats, so a missing maker becomes an empty text instead of a null
  // pointer.
  return maker ? maker : "";
}

void name_and_maker(char* out, size_t size, int car) {
  std::snprintf(out, size, "%s  %s", driver_names[car], maker_of(car));
}

// "POS: 3RD  BEST 01:02:34  WRECKS 2" of a local player's car at 0-based
// place `place`.
void player_line(char* out, size_t size, int car, int place) {
  const int cars = result_car_count();
  int entry = TEXT_FIRST_PLACE + place;
  // The last car gets its own text instead of its number: with 8 cars, place 7 takes entry 21 and
  // not 6 + 7 = 13. A car that raced alone keeps the first-place text.
  if (place == cars - 1 && cars > 1) entry = TEXT_LAST_PLACE;
  char position[2 * LANGUAGE_TEXT_SIZE + 8];
  std::snprintf(position, sizeof position, "%s: %s", front_texts[TEXT_POSITION], front_texts[entry]);
  char time[12];
  // With fewer than 2 in result_laps the best lap is shown as dashes.
  round_up_time_text(time, result_best_lap[car], result_laps[car] >= 2);
  std::snprintf(out, size, "%s  %s %s  %s %i", position, front_texts[TEXT_BEST_LAP], time, front_texts[TEXT_WRECKS],
                result_kills[car]);
}

// Both values are checked before use, because the car indexes the name and result arrays and the
// place selects a text entry.
bool local_car(int car, int place) { return car >= 0 && car < RESULT_CARS && place >= 0 && place < RESULT_CARS; }

void draw_lines() {
  // Starts the record afresh, so a second visit does not append to the lines of the first.
  round_up_line_count = 0;
  char line[5 * LANGUAGE_TEXT_SIZE];
  const int winner = result_car_at(0);
  print_line(front_texts[TEXT_WINNER], 8, true);
  if (winner >= 0) {
    name_and_maker(line, sizeof line, winner);
    print_line(line, 41, false);
  }
  // y is the top of the next free section. The fastest lap and the wrecks each take 66 pixels when
  // shown, so with both the players start from 74 + 66 + 66 = 206, and a missing section moves the
  // rest up.
  int y = 74;
  if (fastest_lap_car >= 0 && fastest_lap_car < RESULT_CARS && fastest_lap_time < SHOWN_FASTEST_LAP_LIMIT) {
    print_line(front_texts[TEXT_FASTEST_LAP], 74, true);
    char time[12];
    round_up_time_text(time, fastest_lap_time, true);
    std::snprintf(line, sizeof line, "%s  %s  %s", driver_names[fastest_lap_car], maker_of(fastest_lap_car), time);
    print_line(line, 107, false);
    y = 140;
  }
  // The most wrecks: a car beats only a strictly higher count of a place
  // before it.
  int wrecker = -1;
  // Starting from 0 with a strict comparison leaves the whole section out when nobody wrecked a
  // car, and gives a tie to the better placed driver.
  int32_t most = 0;
  for (int i = 0; i < result_car_count(); ++i) {
    const int c = result_car_at(i);
    if (c >= 0 && result_kills[c] > most) {
      most = result_kills[c];
      wrecker = c;
    }
  }
  if (wrecker >= 0) {
    print_line(front_texts[TEXT_MOST_WRECKS], y, true);
    std::snprintf(line, sizeof line, "%s  %s  %s %i", driver_names[wrecker], maker_of(wrecker),
                  front_texts[TEXT_WRECKS], most);
    print_line(line, y + 33, false);
    y += 66;
  }
  if (local_car(result_player1_car, result_player1_position)) {
    print_line(front_texts[TEXT_PLAYER_1], y + 4, true);
    name_and_maker(line, sizeof line, result_player1_car);
    print_line(line, y + 37, false);
    player_line(line, sizeof line, result_player1_car, result_player1_position);
    print_line(line, y + 66, false);
  }
  // The offsets count from the same y as player 1's, so this block keeps its place even if player
  // 1's was left out. With y at 206 its last line is at 371, inside the 400-line frame.
  if (player_mode == 2 && local_car(result_player2_car, result_player2_position)) {
    print_line(front_texts[TEXT_PLAYER_2], y + 103, true);
    name_and_maker(line, sizeof line, result_player2_car);
    print_line(line, y + 136, false);
    player_line(line, sizeof line, result_player2_car, result_player2_position);
    print_line(line, y + 165, false);
  }
}

}  // namespace

// `out` must hold at least 9 bytes: eight characters and the terminator.
void round_up_time_text(char* out, float seconds, bool timed) {
  if (!timed) {
    std::snprintf(out, 9, "%s", "--:--:--");
    return;
  }
  format_race_time(out, seconds < 0 ? 0 : seconds);
}

// The order matters: the fonts must be in their slots before draw_lines prints with them, and the
// background is copied first because it would cover the text. The frame is complete before the
// fade-in starts.
void round_up_enter() {
  result_screen_setup(&saved_scr_size, "resround.pal");
  result_load_picture(SLOT_BACKGROUND, "resround.bm");
  result_load_picture(SLOT_HEADING_FONT, "font4.bm");
  result_load_picture(SLOT_LINE_FONT, "font5.bm");
  result_screen_loaded();
  if (screen_buffer) copy_screen_picture(screen_buffer, front_pictures[SLOT_BACKGROUND]);
  draw_lines();
  present_screen();
  startmusic(g_song_results);
  fade_palette(PALETTE_FULL_LEVEL);
  frame_ticks.store(0);
  round_up_phase = RESULT_PHASE_FADING_IN;
  round_up_active = 1;
}

int round_up_update() {
  // An inactive screen reports itself done, so a caller waiting for the end is not held up.
  if (round_up_active != 1) return -1;
  // On the frame that makes the screen ready no input is read; waiting starts with the next
  // update.
  if (result_screen_step(&round_up_phase, "round-up")) return 0;
  return result_wait_and_leave(&round_up_phase, RESULT_TIME_OUT_TICKS);
}

void round_up_leave() {
  // Without a matching entry nothing happens, which keeps a repeated call from writing an old
  // scr_size back.
  if (!round_up_active) return;
  // The screen can be left while a fade is still running, so that is finished before the pictures
  // go.
  if (fade_palette_running()) finish_palette_fade();
  for (int slot : {SLOT_BACKGROUND, SLOT_HEADING_FONT, SLOT_LINE_FONT}) result_release_picture(slot);
  scr_size = saved_scr_size;
  round_up_active = 0;
  round_up_phase = RESULT_PHASE_IDLE;
}
