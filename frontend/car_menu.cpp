/*
 * Runs the car choice one step per frame: car_menu_enter loads and resets the state,
 * car_menu_update draws, animates, serves requests and reads input, and car_menu_leave frees it. A
 * pick does not swap the car at once. start_change sends the shown car outwards, and once animate
 * finds it beyond CAR_ZOOM_FAR, exchange_car checks the limit, stores the design in player_cars
 * and turns the motion round. shown_car is the car on display, target_car the one to come, and
 * car_settled is zero while a change runs.
 */
#include "frontend/car_menu.h"

#include <SDL3/SDL_log.h>

#include <cstdio>

#include "base/angle_tables.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/race_grid.h"
#include "frontend/frontend_globals.h"
#include "frontend/screen_framework.h"
#include "net/net.h"
#include "net/net_session.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/settings.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/language.h"
#include "track/track_catalogue.h"

// The row index is the design, so this order must match car_name_samples and the first eight
// entries of car_ratings.
const char* const car_row_names[8] = {"AUTO ARIEL",   "DESILVA", "PULSE", "GLOBAL",
                                      "MILLION PLUS", "MISSION", "ZIZIN", "REISE WAGON"};
const char* const car_name_samples[8] = {"FARIEL.RAW",   "FDESILVA.RAW", "FPULSE.RAW", "FGLOBAL.RAW",
                                         "FMILLION.RAW", "FMISSION.RAW", "FZIZIN.RAW", "FREISE.RAW"};
// Low numbers give high bars, since the resting bar is 9 minus the rating: 1 rests at bar 8, 8 at
// bar 1. Designs 8 to 13 therefore show 8 throughout, as does no car.
const int32_t car_ratings[14][CAR_RATINGS] = {
    {4, 5, 3, 4, 3, 6, 4}, {1, 8, 2, 3, 4, 4, 8}, {5, 3, 4, 2, 7, 5, 4}, {6, 2, 7, 6, 6, 1, 2}, {7, 7, 6, 7, 1, 8, 3},
    {2, 6, 1, 4, 2, 7, 7}, {3, 4, 5, 1, 8, 3, 4}, {8, 1, 8, 7, 5, 2, 1}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}};

int32_t shown_car = -1;
int32_t target_car = 0;
int32_t car_menu_item = CAR_MENU_EXIT_ROW;
int32_t car_stat_bars[CAR_RATINGS];
float car_zoom = 2000.0f;
// Distance per timer tick: positive drives the car away, negative brings it back.
float car_zoom_speed = -2000.0f;
// Tested here only for zero (a change is running) or not zero (at rest); 36 and 72 act alike.
int32_t car_settled = 36;
int32_t locked_car = -1;
int32_t editing_player2 = 0;
int32_t car_name_pending = 0;
int32_t first_pick_pending = 0;
int32_t car_change_skip = 0;
int32_t car_menu_finished = 0, car_menu_leaving = 0;

namespace {

constexpr int SAMPLE_CLICK = 83, SAMPLE_WHOOSH = 84, SAMPLE_CHANGE = 85;
constexpr int OWN_SLOTS[] = {FRONT_SLOT_CAR_ART};

tMenuExit car_exit;
bool car_first_frame = false;
char locked_maker[20] = "";

tFrontendRenderer* facade() { return ZANTORGetFrontendRenderer(); }

bool legacy_network_game() { return network_on && net_mode == NET_MODE_LEGACY; }
// From the second race of a cup on, cars may still be looked at, but exchange_car does not store
// them.
bool locked_championship() { return game_type == 1 && champ_round > 0; }

// An index into player_cars, not a design; player_slot_design turns it into one.
int32_t edited_slot() { return editing_player2 ? player2_car : player1_car; }

// The bar a design's rating i shows at rest.
int32_t resting_bar(int32_t design, int i) { return design >= 0 && design < 14 ? 9 - car_ratings[design][i] : 8; }

// Cycles through 1 to 8 and never gives 0, because block 0 of the same picture is what draw_frame
// lays under the bars.
int32_t next_bar(int32_t bar) { return bar >= 8 ? 1 : bar + 1; }

// Spoken names exist for designs 0 to 7 only; for others the call does nothing.
void load_name_sample(int32_t design) {
  if (design >= 0 && design <= 7) loadtracksample(car_name_samples[design]);
}

void start_change(int32_t design, bool sound) {
  car_settled = 0;
  car_zoom_speed = 2000.0f;
  target_car = design;
  // The car at rest may stand at 2000. If the next frame had 0 ticks elapsed, animate would find
  // it still at or below 3999 and end the change before any exchange, so the way out starts at
  // 4000.
  if (g_fix_car_menu_bug && car_zoom <= 3999.0f) car_zoom = 4000.0f;
  if (sound) sfxsample(SAMPLE_CHANGE, 0x8000);
  car_name_pending = 0;
}

// The car far away: the target comes in when a player may still take it.
void exchange_car() {
  // A target past the last design becomes 0, while -1 passes through and means no car.
  if (target_car >= 14) target_car = 0;
  car_zoom_speed = -car_zoom_speed;
  // A long frame can overshoot: 38000 plus 4 ticks of 2000 gives 46000. The way back starts from
  // 40000 all the same.
  car_zoom = CAR_ZOOM_FAR;
  // The limit is tested again here, not only at the key press, because other players may have
  // taken the design while the car drove away.
  if (car_within_limit(target_car) || locked_championship()) {
    // The old preview goes first, while shown_car still names it.
    free_car_preview_of(shown_car);
    freetracksample();
    car_name_pending = 0;
    shown_car = target_car;
    const int32_t slot = edited_slot();
    if (!locked_championship() && slot >= 0 && slot < 16) player_cars[slot] = shown_car;
    if (shown_car >= 0) prepare_car_preview(shown_car);
    // Outside network games the counts are renewed here, so that the next car_within_limit sees
    // this choice.
    if (!network_on) count_car_types();
  } else {
    // Refused: the player's stored car comes back instead, and player_cars stays as it was.
    shown_car = target_car = player_slot_design(edited_slot());
  }
  if (shown_car >= 0) {
    sfxsample(SAMPLE_WHOOSH, 0x8000);
    car_name_pending = 0;
    load_name_sample(shown_car);
    // The name waits until the whoosh has ended and is then started by car_menu_update; without a
    // whoosh sample it starts now.
    if (g_sample_data[SAMPLE_WHOOSH])
      car_name_pending = 1;
    else
      playtracksample(0x8000);
  }
  car_menu_send_choice(-1);
  // Drops the time spent loading, which would otherwise make the car leap forward in the next
  // frame.
  timer_ticks = 0;
  SDL_Log("menu: car %d shown", shown_car);
}

// The car moves by elapsed ticks, the bars by one step per frame. From 4000 at 2000 a tick, 18
// ticks reach exactly 40000, which is not yet beyond the limit; the 19th gives 42000 and triggers
// the exchange. On the way back the change ends at 3999 or below.
void animate(uint32_t elapsed) {
  if (car_settled) {
    // After the car has stopped, each bar runs on by itself until it meets its resting value, so
    // the bars stop at different moments.
    for (int i = 0; i < CAR_RATINGS; ++i)
      if (car_stat_bars[i] != resting_bar(shown_car, i)) car_stat_bars[i] = next_bar(car_stat_bars[i]);
    return;
  }
  for (int32_t& bar : car_stat_bars) bar = next_bar(bar);
  // A swallowed pick ends after one step, with no exchange.
  if (car_change_skip) {
    car_change_skip = 0;
    car_zoom = 4000.0f;
    car_settled = 72;
    return;
  }
  car_zoom += car_zoom_speed * static_cast<float>(elapsed);
  if (car_zoom > CAR_ZOOM_FAR) {
    exchange_car();
  } else if (car_zoom <= 3999.0f) {
    car_zoom = 4000.0f;
    car_settled = 72;
  }
}

void serve_requests() {
  // A negative request carries the design as its complement, so that design 0 can be told from no
  // request: -1 is design 0, -7 is design 6. Positive values, set by enter_row as row + 1, are
  // left waiting.
  if (car_request < 0) {
    start_change(~car_request, true);
    car_request = 0;
    // Makes a car granted under the forced-car flag the forced one too; the branch below then
    // hands it to all human players.
    if (cheat_flags & 0x4000) pending_forced_car = target_car + 666;
  }
  if (pending_forced_car < 0) {
    pending_forced_car = 0;
    start_change(-1, true);
    // Bit 0x4000 marks a forced car; clearing it also brings the network hint back.
    cheat_flags &= ~0x4000;
  } else if (pending_forced_car > 0 && pending_forced_car != player_slot_design(player1_car) + 666) {
    const int32_t design = menu_car_design(pending_forced_car - 666);
    start_change(design, true);
    for (int i = 0; i < human_players && i < 16; ++i) player_cars[i] = design;
    cheat_flags |= 0x4000;
  }
  if (car_preview_refresh) {
    start_change(shown_car, true);
    car_preview_refresh = 0;
  }
}

void draw_network_hint() {
  if (!network_on || (cheat_flags & 0x4000) || car_menu_item >= CAR_MENU_EXIT_ROW) return;
  menu_print_info(front_texts[73], 380, 380, COLOUR_TEXT, ALIGN_RIGHT);
  const int32_t design = car_menu_item;
  if (car_type_counts[design] > 0) {
    int shown = 0;
    // The first holder is printed from 385 rightwards and a later one ends at 620, which suits the
    // limit of two per design.
    for (int i = 0; i < human_players && i < 16; ++i) {
      if (player_cars[i] != design) continue;
      if (shown == 0)
        menu_print_info(player_names[i], 385, 380, COLOUR_TEXT, ALIGN_LEFT);
      else
        menu_print_info(player_names[i], 620, 380, COLOUR_TEXT, ALIGN_RIGHT);
      ++shown;
    }
  } else {
    menu_print_info(front_texts[74], 385, 380, COLOUR_DIMMED, ALIGN_LEFT);
  }
}

void draw_frame() {
  tFrontendRenderer* fe = facade();
  menu_frame_begin();
  if (player_mode == 2) {
    menu_draw_backdrop(5 + editing_player2);
    frontend_render_draw_block(fe, FRONT_SLOT_HEADINGS, 7, 200, 56, 0, working_palette);
  } else {
    menu_draw_backdrop(1);
  }
  if (shown_car < 0) {
    menu_print_info(front_texts[65], 400, 200, COLOUR_ACTION, ALIGN_CENTRE);
  } else {
    // Design 12 is drawn at a fixed 6000, so it does not appear to drive away. The others stand at
    // 2200 when settled, whatever car_zoom holds.
    const float distance = shown_car == 12 ? 6000.0f : car_settled ? 2200.0f : car_zoom;
    frontend_render_set_car_model(fe, shown_car, working_palette);
    frontend_render_draw_car_model(fe, 1280.0f, distance, Car[0].rel_yaw, 248, 57, 300, 330);
    if (shown_car <= 7) frontend_render_draw_block(fe, FRONT_SLOT_NAMES, shown_car, 190, 356, 0, working_palette);
  }
  frontend_render_set_draw_layer(fe, 2);
  frontend_render_draw_block(fe, FRONT_SLOT_CAR_ART, 0, 560, 20, 0, working_palette);
  // The bar value is itself the block number. Bars are 51 apart, from 19 for the first to 325 for
  // the seventh.
  for (int i = 0; i < CAR_RATINGS; ++i)
    frontend_render_draw_block(fe, FRONT_SLOT_CAR_ART, car_stat_bars[i], 568, 19 + 51 * i, 0, working_palette);
  menu_draw_mode_icons(game_type);
  menu_draw_panel(0);
  menu_draw_exit_button(car_menu_item == CAR_MENU_EXIT_ROW, car_menu_item);
  for (int row = 0; row < 8; ++row) menu_draw_row(row, row, car_row_names[row], COLOUR_TEXT, false);
  hotspot_block(CAR_MENU_EXIT_ROW, FRONT_SLOT_BUTTONS, 4, 62, 336);
  draw_network_hint();
  // Player 1's line uses the name saved on entry, since shown_car may by now be another car being
  // looked at.
  if (locked_car >= 0) {
    char line[96];
    if (editing_player2)
      std::snprintf(line, sizeof line, "%s %s", front_texts[45],
                    player_slot_design(player2_car) >= 0 ? menu_maker_name(player_slot_design(player2_car)) : "");
    else
      std::snprintf(line, sizeof line, "%s %s", front_texts[44], locked_maker);
    menu_print_info_clipped(line, 375, 316, COLOUR_ACTION, ALIGN_CENTRE, 170, 550);
  }
  chat_show_incoming();
  menu_frame_end();
}

void leave_by_escape() {
  freetracksample();
  car_name_pending = 0;
  sfxsample(SAMPLE_CLICK, 0x8000);
  car_menu_finished = 1;
  menu_exit_request(&car_exit, GAME_STATE_CAR_MENU);
  car_menu_leaving = car_exit.iLeaving ? 1 : 0;
}

// Enter on the row; false when the frame ends here (a legacy request).
bool enter_row(int32_t row) {
  // The name is cut off unless Enter falls on the car already shown, whose name may be repeated.
  if (row == CAR_MENU_EXIT_ROW || row != shown_car) {
    freetracksample();
    car_name_pending = 0;
    sfxsample(SAMPLE_CLICK, 0x8000);
  } else if (!tracksamplestopped()) {
    playtracksample(0x8000);  // the chosen car's name once more, once it has finished
  }
  if (row == CAR_MENU_EXIT_ROW) {
    car_menu_done();
    return true;
  }
  // Must come before the limit test, as the player's own car can already fill the limit.
  if (row == shown_car) return true;
  if (!car_within_limit(row) && !locked_championship()) return true;  // refused silently
  // The car is not changed here. The request is sent, and the change starts when serve_requests
  // finds a negative car_request. Returning false makes read_keys stop for this frame.
  if (legacy_network_game()) {
    car_request = row + 1;
    car_menu_send_choice(-9999);
    return false;
  }
  if (!g_fix_car_menu_bug && first_pick_pending) {
    // The DOS game swallowed the first pick: the car spins and stays.
    first_pick_pending = 0;
    car_change_skip = 1;
    start_change(shown_car, true);
    car_zoom = 2000.0f;
    return true;
  }
  start_change(row, true);
  return true;
}

// Arrow keys only note a direction, which is applied once after the loop: two Downs in one frame
// move one row, and an Up followed by a Down moves down.
void read_keys(uint32_t elapsed) {
  int movement = 0;
  const int32_t row_before = car_menu_item;
  while (key_available() && !car_menu_finished) {
    const int key = get_key();
    // Extended keys arrive as 0 followed by a scan code, so a second read is needed.
    const int extended = key == 0 ? get_key() : -1;
    if (extended == 72 || extended == 75 || key == '-' || key == '_') {
      movement = -1;
    } else if (extended == 80 || extended == 77 || key == '+' || key == '=') {
      movement = 1;
    } else if (key == ' ' && player_mode == 2) {
      // The player is switched before the target is read, so that the other player's car is the
      // one driven in.
      editing_player2 = !editing_player2;
      car_zoom_speed = 2000.0f;
      car_settled = 0;
      target_car = player_slot_design(edited_slot());
      if (g_fix_car_menu_bug && car_zoom <= 3999.0f) car_zoom = 4000.0f;
      car_name_pending = 0;
    } else if (key == 27) {
      leave_by_escape();
    } else if (key == 13) {
      // Applies the noted move first, kept within 0 and 8, so that Down and Enter in the same
      // frame pick the new row and not the old one.
      if (g_fix_car_menu_bug && movement) {
        car_menu_item = car_menu_item + movement < 0 ? 0 : car_menu_item + movement > 8 ? 8 : car_menu_item + movement;
        movement = 0;
      }
      const int32_t row = car_menu_item;
      if (!enter_row(row)) {
        if (!g_fix_car_menu_bug) car_request = row_before + 1;
        return;
      }
    }
  }
  if (movement < 0 && car_menu_item > 0) --car_menu_item;
  if (movement > 0 && car_menu_item < CAR_MENU_EXIT_ROW) ++car_menu_item;
  // Car 0's yaw serves as the turntable angle: 32 units a tick, wrapped by the mask.
  Car[0].rel_yaw = static_cast<int16_t>((Car[0].rel_yaw + 32 * static_cast<int32_t>(elapsed)) & ANGLE_MASK);
}

}  // namespace

int32_t car_limit() { return net_mode == NET_MODE_MODERN && network_on > 0 && racers != 16 ? 1 : 2; }

// Designs outside 0 to 13 must return before the count is read, since they would index outside the
// table.
bool car_within_limit(int32_t design) {
  if (design < 0 || design >= 14) return true;
  return car_type_counts[design] < car_limit();
}

// The value matters only outside modern mode: -1 follows an exchange, -9999 goes with a car
// request. The wait begun there holds up car_menu_update until it is over.
void car_menu_send_choice(int value) {
  if (net_mode == NET_MODE_MODERN)
    net_update_local_selection();
  else
    network_broadcast_wait_start(value, 1);
}

void car_menu_done() {
  car_menu_finished = 1;
  menu_exit_request(&car_exit, GAME_STATE_CAR_MENU);
  car_menu_leaving = car_exit.iLeaving ? 1 : 0;
}

void car_menu_enter() {
  SDL_Log("menu: car selection");
  car_exit = tMenuExit{};
  car_menu_finished = car_menu_leaving = 0;
  locked_car = -1;
  // Set before the locked car and the preview below, which both take it from here.
  shown_car = player_slot_design(player1_car);
  sub_menu_enter_begin();
  load_front_picture(FRONT_SLOT_NAMES, "carnames.bm");
  load_front_picture(FRONT_SLOT_CAR_ART, "selcar2.bm");
  sub_menu_enter_end();
  car_request = 0;
  if (game_type == 1) {
    if (track_number == COMMUNITY_TRACK_NUMBER) {
      track_number = 1;
      champ_round = 0;
    } else {
      // Cups are eight tracks long, so track 11 gives round 2 and track 9 round 0. Only a round
      // above 0 locks the car.
      champ_round = (track_number - 1) & 7;
      if (champ_round > 0) locked_car = shown_car;
    }
  }
  if (shown_car < 0) {
    for (int32_t& bar : car_stat_bars) bar = 8;
  } else {
    prepare_car_preview(shown_car);
    for (int i = 0; i < CAR_RATINGS; ++i) car_stat_bars[i] = resting_bar(shown_car, i);
  }
  car_zoom = 2000.0f;
  car_zoom_speed = -2000.0f;
  // Designs without a row of their own, and no car, start on the exit row.
  car_menu_item = shown_car >= 0 && shown_car <= 7 ? shown_car : CAR_MENU_EXIT_ROW;
  car_settled = 36;
  editing_player2 = 0;
  car_name_pending = 0;
  if (g_fix_car_menu_bug) {
    target_car = shown_car;
    first_pick_pending = 0;
  } else {
    target_car = 0;
    first_pick_pending = -1;
  }
  car_change_skip = 0;
  // Cleared after all the loading, so that the first frame does not count it.
  timer_ticks = 0;
  std::snprintf(locked_maker, sizeof locked_maker, "%s", locked_car >= 0 ? menu_maker_name(locked_car) : "");
  car_first_frame = true;
}

void car_menu_update() {
  serve_pending_game_type(false);
  // Reads and clears the ticks in one step, so none is lost in between.
  const uint32_t elapsed = timer_ticks.exchange(0);
  if (SoundCard && !car_first_frame && car_name_pending && !samplestopped(SAMPLE_WHOOSH)) {
    playtracksample(0x8000);
    car_name_pending = 0;
  }
  // Drawing comes before animation and input, so a frame shows the state the last one left, and it
  // registers the exit button's hotspot before clicks are looked up.
  draw_frame();
  if (g_snapshot_mode && snapshot_steps->snapshot_done()) return;
  if (car_exit.iLeaving) {
    if (menu_exit_step(&car_exit, GAME_STATE_MAIN_MENU)) car_menu_leaving = 0;
    return;
  }
  // While the broadcast runs, animation, requests and input all stand still.
  if (net_mode != NET_MODE_MODERN && network_broadcast_wait_active()) {
    network_broadcast_wait_update();
    return;
  }
  animate(elapsed);
  serve_requests();
  // The name is loaded only after the first picture has been drawn, and the loading time is
  // dropped again.
  if (car_first_frame) {
    car_first_frame = false;
    load_name_sample(shown_car);
    if (shown_car >= 0 && shown_car <= 7) playtracksample(0x8000);
    timer_ticks = 0;
  }
  if (car_menu_finished) return;
  pointer_wheel_steps();
  const int moved = pointer_moved_hotspot();
  if (moved >= 0 && moved <= CAR_MENU_EXIT_ROW) car_menu_item = moved;
  if (pointer_clicked()) {
    const int clicked = hotspot_clicked();
    if (clicked >= 0 && clicked <= CAR_MENU_EXIT_ROW) {
      // The row is set first because the click is then handled as Enter on car_menu_item in
      // read_keys.
      car_menu_item = clicked;
      click_as_enter();
    }
  }
  read_keys(elapsed);
}

void car_menu_leave() {
  car_menu_leaving = 0;
  car_exit = tMenuExit{};
  freetracksample();
  if (shown_car >= 0) free_car_preview_of(shown_car);
  // Needed although exchange_car stores nothing in a locked cup, since a forced car is written to
  // player_cars directly.
  if (locked_car >= 0 && player1_car >= 0 && player1_car < 16) player_cars[player1_car] = locked_car;
  sub_menu_leave(OWN_SLOTS, 1);
}

void snapshot_menu_select_car() {
  load_frontend_graphics(0);
  car_menu_enter();
  while (snapshot_steps->snapshot_scene_goes_on()) {
    car_menu_update();
    if (car_menu_finished) break;
  }
  if (!snapshot_steps->snapshot_done()) car_menu_leave();
}

// With 16 racers the limit is two. Player 0 takes design 6 beside player 1, then design 1; player
// 2 is then given 6 as well, so the last pick of 6 must fail. It needs g_fix_car_menu_bug on, as
// otherwise the first pick is swallowed.
int snapshot_menu_network_car_change() {
  load_frontend_graphics(0);
  const int32_t saved_mode = net_mode;
  net_mode = NET_MODE_MODERN;
  human_players = 3;
  network_on = 3;
  racers = 16;
  player_mode = 1;
  player1_car = 0;
  player_cars[0] = 0;
  player_cars[1] = 6;
  player_cars[2] = 5;
  count_car_types();
  car_menu_enter();
  bool second = false, changed = false;
  for (int frame = 0; snapshot_steps->snapshot_scene_goes_on(); ++frame) {
    // Four ticks a frame bring a change to its end in about ten frames, well within the 69 between
    // picks.
    timer_ticks = 4;
    if (frame == 1 || frame == 140) {
      if (frame == 140) {
        changed = player_cars[0] == 1;
        player_cars[2] = 6;
      }
      // exchange_car does not count in network games, so the script renews the counts before each
      // pick.
      count_car_types();
      car_menu_item = 6;
      click_as_enter();
    } else if (frame == 70) {
      second = player_cars[0] == 6;
      count_car_types();
      car_menu_item = 1;
      click_as_enter();
    }
    car_menu_update();
  }
  network_on = 0;
  net_mode = saved_mode;
  const bool passed = second && changed && player_cars[0] == 1 && car_request == 0;
  if (passed) {
    std::printf("Network car menu: changed twice, second copy allowed, third copy refused\n");
    std::fflush(stdout);
    return 1;
  }
  std::fprintf(stderr, "Network car menu failed: second=%d changed=%d car=%d request=%d\n", second ? 1 : 0,
               changed ? 1 : 0, player_cars[0], car_request);
  return 0;
}
