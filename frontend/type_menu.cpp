/*
 * Runs the screen where game type, level, field size, damage, car set and cup are chosen.
 * type_menu_enter sets up the state, type_menu_update draws and then handles network waits,
 * pointer and keys, and type_menu_leave ends the screen. type_menu_list directs the input: 0 means
 * the rows, 1 to 5 the open list of the row one below that number, and TYPE_LIST_QUESTION the
 * question about ending a championship. Choices go straight into the game's globals while a list
 * is open. In modern net mode confirming leaves at once; otherwise a broadcast wait comes first.
 */
#include "frontend/type_menu.h"

#include <SDL3/SDL_log.h>

#include <cstdio>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/computer_drivers.h"
#include "frontend/championship.h"
#include "frontend/frontend_globals.h"
#include "frontend/screen_framework.h"
#include "net/net.h"
#include "net/net_session.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/hotspot_drawing.h"
#include "track/language.h"
#include "track/track_catalogue.h"

int32_t type_menu_row = TYPE_ROW_EXIT;
int32_t type_menu_list = 0;
// Set while a championship has at least one round behind it. The rows then shrink to the first one
// and the exit, and the cup is fixed.
int32_t champ_running = 0;
int32_t car_set_row = 0;
// Cup 0 to 2, standing for tracks 8 * cup + 1 to 8 * cup + 8, so cup 1 is tracks 9 to 16.
int32_t shown_cup = 0;
int32_t type_menu_finished = 0, type_menu_leaving = 0;
// What type_menu_update does once the broadcast wait is over: 0 nothing, 1 leave the menu, 2 start
// closing the network.
int32_t type_menu_net_action = 0;
int32_t type_menu_closing = 0, type_menu_closing_stamp = 0;
int32_t exit_hovered = 0;

namespace {

// Hotspot numbers share one range: the rows and the exit lie below 100, the cup is 100, and a list
// value is 200 plus the value, so 16 racers is 216.
constexpr int HOTSPOT_CUP = 100;
constexpr int HOTSPOT_VALUE = 200;
constexpr int SAMPLE_CLICK = 83;
constexpr int OWN_SLOTS[] = {FRONT_SLOT_CUP_ICONS};
constexpr int LIST_X = 400, LIST_TOP = 135, LIST_STEP = 18;

tMenuExit type_exit;
// Taken when the game type list opens; escape_list falls back on them.
int32_t saved_type = 0, saved_racers = 16;

tFrontendRenderer* facade() { return ZANTORGetFrontendRenderer(); }
bool demo_data_set() { return only_track5_present() != 0; }
// Also true without a network, as long as net_mode is not the modern one.
bool legacy_mode() { return net_mode != NET_MODE_MODERN; }
bool legacy_network() { return network_on && legacy_mode(); }
bool cheat_fixed() { return (cheat_flags & 0x2) != 0; }

// While the wait runs, read_key ends the key loop and type_menu_update returns before reading
// input.
void broadcast_change() {
  if (legacy_network()) network_broadcast_wait_start(-1, 1);
}

// Keeps the field size in step with the type. Type 2 forces one racer, and going back from it
// gives 16, not the earlier number: 8 racers, type 2, then type 0 ends with 16. The old game_type
// is needed for this, so it is overwritten last.
void set_game_type(int32_t type) {
  if (type == 2) {
    racers = 1;
  } else if (game_type == 2 && racers == 1) {
    racers = 16;
  }
  if (type == 1 && racers == 1) racers = 16;
  game_type = type;
}

// Level 5 is the top, and the first test stops the table from being read beyond it. A next level
// whose speed entry is not above 0 cannot be reached by stepping.
bool level_may_rise(int32_t level) { return level + 1 <= 5 && ai_top_speed_percent[level + 1] > 0; }

// Setting type_menu_finished stops further input; type_menu_update then only advances the exit
// until it is complete.
void leave_now() {
  type_menu_finished = 1;
  menu_exit_request(&type_exit, GAME_STATE_TYPE_MENU);
  type_menu_leaving = type_exit.iLeaving ? 1 : 0;
}

// A built-in track outside the shown cup moves into it, keeping its row.
void track_into_shown_cup() {
  if (track_number < 1 || track_number > 24 || (track_number - 1) / 8 == shown_cup) return;
  // Track 13 with cup 0 shown becomes ((13 - 1) & 7) + 0 + 1 = 5, the same row in the other cup.
  // Numbers outside 1 to 24 are left alone above.
  track_number = ((track_number - 1) & 7) + 8 * shown_cup + 1;
}

void close_list_with_enter() {
  if (demo_data_set() && type_menu_list == 1 && game_type == 1) return;  // not in this data set
  // This applies to whichever list is closed, not just the game type one: a championship starts at
  // round 0 on its cup's first track, which is 17 for cup 2.
  if (game_type == 1) {
    champ_round = 0;
    track_number = 8 * shown_cup + 1;
  }
  type_menu_list = 0;
  type_menu_net_action = 0;
  broadcast_change();
}

// Escape keeps the values chosen so far. The one exception is a championship picked with the demo
// data, which goes back to the saved type, or to type 0 if that was a championship as well.
void escape_list() {
  if (demo_data_set() && type_menu_list == 1 && game_type == 1) {
    game_type = saved_type == 1 ? 0 : saved_type;
    racers = game_type == 2 ? 1 : saved_racers;
  }
  type_menu_list = 0;
}

// The values of a list, top to bottom, and which one is current.
struct tListValues {
  int32_t count;
  // Indexes into front_texts. Six entries are enough for the longest list, the levels 0 to 5.
  int32_t text[6];
  int32_t value[6];
  int32_t current;  // index into the lists above, -1 none
};

tListValues list_values(int32_t row) {
  tListValues v{};
  v.current = -1;
  auto add = [&v](int32_t text, int32_t value, bool current) {
    // count is still the index of the entry being added, because it is raised only in the last
    // statement.
    if (current) v.current = v.count;
    v.text[v.count] = text;
    v.value[v.count++] = value;
  };
  switch (row) {
    case TYPE_ROW_GAME_TYPE:
      add(57, 0, game_type == 0);
      add(55, 1, game_type == 1);
      add(58, 2, game_type == 2);
      break;
    case TYPE_ROW_LEVEL:
      if (cheat_fixed()) {
        // A fixed setting shows one text with value -1, and type_menu_register_hotspots gives it
        // no spot to click.
        add(32, -1, true);
      } else {
        // The highest level stands at the top, with texts 28 down to 23. The hotspots use the same
        // order and have to be changed along with it.
        for (int level = 5; level >= 0; --level) add(23 + level, level, difficulty == level);
      }
      break;
    case TYPE_ROW_RACERS:
      if (racers == 1) {
        add(62, 1, true);
      } else {
        add(17, 2, racers == 2);
        add(18, 8, racers == 8);
        add(19, 16, racers == 16);
      }
      break;
    case TYPE_ROW_DAMAGE:
      if (cheat_fixed()) {
        add(32, -1, true);
      } else {
        for (int d = 0; d <= 2; ++d) add(29 + d, d, damage_mode == d);
      }
      break;
    case TYPE_ROW_CAR_SET:
      add(68, 0, !(detail_flags & 0x10000));
      add(69, 1, (detail_flags & 0x10000) != 0);
      break;
    default: break;
  }
  return v;
}

const int32_t ROW_TEXTS[5] = {6, 50, 51, 52, 67};
// The first headline is shown for the selected row, the second is added only while its list is
// open.
const int32_t LIST_HEADLINES[5][2] = {{6, 56}, {59, 60}, {61, 47}, {63, 60}, {67, 70}};

// With no list open this previews the values of the selected row, and on the exit row it draws
// nothing.
void draw_list_panel() {
  if (type_menu_row >= TYPE_ROW_EXIT && type_menu_list == 0) return;
  const int32_t row = type_menu_list >= 1 && type_menu_list <= 5 ? type_menu_list - 1 : type_menu_row;
  if (row < 0 || row > 4) return;
  const bool open = type_menu_list == row + 1;
  menu_print_info(front_texts[LIST_HEADLINES[row][0]], LIST_X, 75, COLOUR_TEXT, ALIGN_CENTRE);
  if (open) menu_print_info(front_texts[LIST_HEADLINES[row][1]], LIST_X, 93, COLOUR_TEXT, ALIGN_CENTRE);
  const tListValues v = list_values(row);
  for (int i = 0; i < v.count; ++i) {
    // The current value has one colour in an open list and another in the preview, so the player
    // can see whether the keys change it.
    const int colour = i == v.current ? (open ? COLOUR_SELECTED : 169) : COLOUR_TEXT;
    menu_print_info(front_texts[v.text[i]], LIST_X, LIST_TOP + LIST_STEP * i, colour, ALIGN_CENTRE);
  }
  if (open && row == TYPE_ROW_GAME_TYPE && game_type == 1 && demo_data_set())
    menu_print_info("NOT AVAILABLE IN THIS VERSION", 400, 225, COLOUR_ACTION, ALIGN_CENTRE);
}

void print_label(int32_t label, const char* value, int y) {
  menu_print_info_clipped(front_texts[label], 400, y, COLOUR_TEXT, ALIGN_RIGHT, 200, 640);
  menu_print_info_clipped(value, 405, y, COLOUR_TEXT, ALIGN_LEFT, 200, 640);
}

void draw_championship_panel() {
  menu_print_info(front_texts[53], 400, 75, COLOUR_TEXT, ALIGN_CENTRE);
  // Limited to 0 to 5, and damage to 0 to 2, so that the sums below stay within their groups of
  // texts.
  const int level = difficulty < 0 ? 0 : difficulty > 5 ? 5 : difficulty;
  const int damage = damage_mode < 0 ? 0 : damage_mode > 2 ? 2 : damage_mode;
  print_label(20, front_texts[cheat_fixed() ? 32 : 23 + level], 100);
  print_label(21, front_texts[cheat_fixed() ? 32 : 29 + damage], 118);
  print_label(16, front_texts[racers == 2 ? 17 : racers == 8 ? 18 : 19], 136);
  if (network_on) {
    menu_print_info(front_texts[73], 400, 154, COLOUR_TEXT, ALIGN_CENTRE);
    for (int i = 0; i < human_players && i < 16; ++i) {
      // Two columns of eight: player index 9 goes to the right-hand column at 172 + 18 = 190.
      const int y = 172 + 18 * (i % 8);
      if (i < 8)
        menu_print_info(player_names[i], 400, y, COLOUR_TEXT, ALIGN_RIGHT);
      else
        menu_print_info(player_names[i], 405, y, COLOUR_TEXT, ALIGN_LEFT);
    }
  }
  if (type_menu_list == TYPE_LIST_QUESTION) {
    menu_print_info(front_texts[54], 400, 320, COLOUR_ACTION, ALIGN_CENTRE);
    menu_print_info(front_texts[55], 400, 338, COLOUR_ACTION, ALIGN_CENTRE);
  }
}

// The hotspots are registered while drawing, so read_pointer, called later in the same update,
// tests the layout that has just been drawn.
void draw_frame() {
  tFrontendRenderer* fe = facade();
  menu_frame_begin();
  menu_draw_backdrop(4);
  menu_draw_mode_icons(game_type);
  menu_draw_panel(4);
  // The cup heading needs at least one unlocked set, and a running championship hides it because
  // its cup cannot change.
  if (track_unlocks && !champ_running) {
    frontend_render_draw_block(fe, FRONT_SLOT_HEADINGS, 8, 200, 56, 0, working_palette);
    hotspot_block(HOTSPOT_CUP, FRONT_SLOT_HEADINGS, 8, 200, 56);
  }
  // With a list open the row stays selected, so the exit lights up through exit_hovered instead.
  const bool exit_lit = type_menu_row == TYPE_ROW_EXIT || (type_menu_list && exit_hovered);
  menu_draw_exit_button(exit_lit, type_menu_row < TYPE_ROW_EXIT ? type_menu_row : -1);
  if (exit_lit && type_menu_row < TYPE_ROW_EXIT)
    frontend_render_print_text(fe, FRONT_SLOT_MENU_FONT, "~", font2_map[0], font2_offsets, MENU_ROW_X,
                               menu_row_y(type_menu_row), COLOUR_TEXT, ALIGN_LEFT, working_palette);
  if (champ_running) {
    menu_draw_row(0, 0, front_texts[49], COLOUR_TEXT, false);
  } else {
    for (int row = 0; row < 5; ++row)
      if (row < 4 || car_set_row) menu_draw_row(row, row, front_texts[ROW_TEXTS[row]], COLOUR_TEXT, false);
  }
  hotspot_block(TYPE_ROW_EXIT, FRONT_SLOT_BUTTONS, 4, 62, 336);
  frontend_render_draw_block(fe, FRONT_SLOT_CUP_ICONS, shown_cup, 500, 300, 0, working_palette);
  // Uses the same number as the heading's spot, so a click on either changes the cup.
  if (!champ_running) hotspot_rect(HOTSPOT_CUP, 470, 280, 170, 120);
  hotspot_draw_highlight_fe(fe, HOTSPOT_CUP);
  type_menu_register_hotspots();
  if (champ_running)
    draw_championship_panel();
  else
    draw_list_panel();
  if (type_menu_list == TYPE_LIST_QUESTION) hotspot_draw_highlight_fe(fe, HOTSPOT_VALUE);
  chat_show_incoming();
  menu_frame_end();
}

void read_pointer() {
  pointer_wheel_steps();
  exit_hovered = type_menu_list && hotspot_hovered() == TYPE_ROW_EXIT ? 1 : 0;
  const bool clicked = pointer_clicked() != 0;
  const int clicked_id = clicked ? hotspot_clicked() : -1;
  // Handled before the lists, so the cup can be changed while one is open. During a championship
  // the click is swallowed.
  if (clicked && clicked_id == HOTSPOT_CUP) {
    if (!champ_running) type_menu_cycle_cup();
    return;
  }
  const int moved = pointer_moved_hotspot();
  if (type_menu_list) {
    // Pointing at a value already applies it. The question is left out here and needs a click.
    if (moved >= HOTSPOT_VALUE && type_menu_list != TYPE_LIST_QUESTION) type_menu_apply_value(moved - HOTSPOT_VALUE);
    if (!clicked) return;
    if (clicked_id == TYPE_ROW_EXIT) {
      // The list is closed first, so that a championship picked with the demo data is taken back
      // before the choice is confirmed.
      escape_list();
      type_menu_confirm();
    } else if (clicked_id >= HOTSPOT_VALUE) {
      if (type_menu_list == TYPE_LIST_QUESTION) {
        if (clicked_id == HOTSPOT_VALUE) type_menu_end_championship();
      } else if (type_menu_apply_value(clicked_id - HOTSPOT_VALUE)) {
        click_as_enter();
      }
    }
    return;
  }
  // Pointing selects only rows that are on show: 0 to 3, row 4 if the car set is offered, and just
  // row 0 during a championship. The exit can be selected in each case.
  if (moved == TYPE_ROW_EXIT || (moved >= 0 && moved <= 3 && !champ_running) || (moved == 0 && champ_running) ||
      (moved == 4 && car_set_row && !champ_running))
    type_menu_row = moved;
  if (clicked && clicked_id >= 0 && clicked_id <= TYPE_ROW_EXIT) {
    type_menu_row = clicked_id;
    click_as_enter();
  }
}

// False once the key loop must stop (a broadcast wait, the closing, or the
// screen is left).
bool read_key(int key, int extended) {
  // 72 and 80 are the PC scan codes for Up and Down. They are compared with extended, so the
  // letters H and P, which have the same values, do not move the selection.
  if (extended == 72 || extended == 80) {
    type_menu_step(extended == 72 ? -1 : 1);
  } else if (key == 13) {
    sfxsample(SAMPLE_CLICK, 0x8000);
    if (type_menu_list) {
      // Enter does not answer the question; that takes Y or a click.
      if (type_menu_list != TYPE_LIST_QUESTION) close_list_with_enter();
    } else if (type_menu_row == TYPE_ROW_GAME_TYPE) {
      // Saved before the list opens, because stepping through it changes both values at once.
      saved_type = game_type;
      saved_racers = racers;
      type_menu_list = champ_running ? TYPE_LIST_QUESTION : 1;
    } else if (type_menu_row >= 1 && type_menu_row <= 4) {
      type_menu_list = type_menu_row + 1;
    } else {
      type_menu_confirm();
    }
  } else if (key == 27) {
    if (type_menu_list)
      escape_list();
    else
      type_menu_confirm();
  } else if (key == ' ') {
    if (!champ_running) type_menu_cycle_cup();
  } else if ((key == 'Y' || key == 'y') && type_menu_list == TYPE_LIST_QUESTION) {
    type_menu_end_championship();
  }
  // Keys not yet read stay queued while a broadcast wait or the closing is running.
  return !(legacy_network() && network_broadcast_wait_active()) && !type_menu_closing && !type_menu_finished;
}

}  // namespace

void type_menu_cycle_cup() {
  int32_t c = shown_cup + 1;
  // Bit 1 of track_unlocks opens cup 1 and bit 2 opens cup 2. From cup 0 with only bit 2 set, c
  // goes to 2; with neither set it goes to 2, then 3, and wraps to 0.
  if (shown_cup == 0 && !(track_unlocks & 1)) c = 2;
  if (c == 2 && !(track_unlocks & 2)) c = 3;
  shown_cup = c >= 3 ? 0 : c;
  // Keeps the row within the cup. Track 25 counts here as well and lands on the first track, since
  // (25 - 1) & 7 is 0.
  if (track_number >= 1 && track_number <= 25) track_number = ((track_number - 1) & 7) + 8 * shown_cup + 1;
  type_menu_net_action = 0;
  broadcast_change();
}

// Serves both pointing and clicking. The result says whether v is valid for the open list; on
// false nothing has changed.
bool type_menu_apply_value(int32_t v) {
  switch (type_menu_list) {
    case 1:
      if (v < 0 || v >= 3 || champ_running) return false;
      set_game_type(v);
      return true;
    case 2:
      if (v < 0 || v > 5 || cheat_fixed()) return false;
      difficulty = v;
      return true;
    case 3:
      // Type 2 has a fixed field of one, so its only entry is accepted without setting anything.
      if (game_type == 2) return v == 1;
      if (v != 2 && v != 8 && v != 16) return false;
      racers = v;
      return true;
    case 4:
      if (v < 0 || v > 2 || cheat_fixed()) return false;
      damage_mode = v;
      return true;
    case 5:
      if (v != 0 && v != 1) return false;
      detail_flags = v ? detail_flags | 0x10000 : detail_flags & ~0x10000;
      return true;
    case TYPE_LIST_QUESTION: return v == 0;
    default: return false;
  }
}

// direction follows the screen, +1 being down. The levels are listed from the top, so down lowers
// them, while down raises the racers and the damage.
void type_menu_step(int direction) {
  switch (type_menu_list) {
    case 0:
      if (champ_running) {
        type_menu_row = direction > 0 ? TYPE_ROW_EXIT : TYPE_ROW_GAME_TYPE;
        return;
      }
      type_menu_row += direction;
      // A hidden car set row is stepped over in the direction of travel; the limits below then
      // catch either end.
      if (type_menu_row == TYPE_ROW_CAR_SET && !car_set_row) type_menu_row += direction;
      if (type_menu_row < 0) type_menu_row = 0;
      if (type_menu_row > TYPE_ROW_EXIT) type_menu_row = TYPE_ROW_EXIT;
      return;
    case 1:
      if (direction > 0 && game_type < 2) set_game_type(game_type + 1);
      if (direction < 0 && game_type > 0) set_game_type(game_type - 1);
      return;
    case 2:
      if (cheat_fixed()) return;
      if (direction > 0 && difficulty > 0) --difficulty;
      if (direction < 0 && level_may_rise(difficulty)) ++difficulty;
      return;
    case 3:
      if (game_type == 2) return;
      // Down goes 2, 8, 16 and up goes back the same way; both ends hold their value.
      if (direction > 0) racers = racers == 2 ? 8 : 16;
      if (direction < 0) racers = racers == 16 ? 8 : 2;
      return;
    case 4:
      if (cheat_fixed()) return;
      if (direction > 0 && damage_mode < 2) ++damage_mode;
      if (direction < 0 && damage_mode > 0) --damage_mode;
      return;
    case 5: detail_flags = direction > 0 ? detail_flags | 0x10000 : detail_flags & ~0x10000; return;
    default: return;
  }
}

// Each index has to match the position that list_values gives the same value. The spots are 18
// high, like the line step, and begin 4 above the text.
void type_menu_register_hotspots() {
  auto value_spot = [](int32_t value, int index) {
    hotspot_rect(HOTSPOT_VALUE + value, 200, 131 + LIST_STEP * index, 440, 18);
  };
  switch (type_menu_list) {
    case 1:
      for (int v = 0; v < 3; ++v) value_spot(v, v);
      break;
    case 2:
      if (!cheat_fixed())
        for (int level = 5; level >= 0; --level) value_spot(level, 5 - level);
      break;
    case 3:
      if (game_type == 2) {
        value_spot(1, 0);
      } else {
        value_spot(2, 0);
        value_spot(8, 1);
        value_spot(16, 2);
      }
      break;
    case 4:
      if (!cheat_fixed())
        for (int d = 0; d < 3; ++d) value_spot(d, d);
      break;
    case 5:
      value_spot(0, 0);
      value_spot(1, 1);
      break;
    // One box from 316 to 360 covers both lines of the question, at 320 and 338.
    case TYPE_LIST_QUESTION: hotspot_rect(HOTSPOT_VALUE, 200, 316, 440, 44); break;
    default: break;
  }
}

// A running championship is simply continued, with its round and tables untouched. Otherwise the
// choice is made consistent first, and only then does the menu leave or start its broadcast.
void type_menu_confirm() {
  if (champ_running) {
    leave_now();
    return;
  }
  net_champ_id = 0;
  // Has to come before the tests below, so that the demo data never sets up a championship here.
  if (demo_data_set() && game_type == 1) game_type = 0;
  if (game_type == 2) {
    race_laps = 5;
    racers = 1;
  }
  if (game_type == 1) {
    champ_round = 0;
    clear_championship_tables();
    track_number = 8 * shown_cup + 1;
  } else {
    track_into_shown_cup();
  }
  if (legacy_mode()) {
    // The menu is not left yet: type_menu_update sees this action when the wait has ended and
    // calls leave_now then.
    type_menu_net_action = 1;
    network_broadcast_wait_start(-1, 1);
  } else {
    leave_now();
    type_menu_net_action = 0;
  }
}

// Back to game type 0 with the rows unlocked. Without a network that is all. Before the first
// round is over only the change is broadcast; later on the modern mode resets its session, and the
// other mode starts a wait that ends in closing the network.
void type_menu_end_championship() {
  game_type = 0;
  champ_running = 0;
  type_menu_list = 0;
  if (!network_on) return;
  if (champ_round < 1) {
    type_menu_net_action = 0;
    broadcast_change();
  } else if (!legacy_mode()) {
    net_session_reset();
    net_champ_id = 0;
  } else {
    type_menu_net_action = 2;
    network_broadcast_wait_start(-666, 1);
  }
}

void type_menu_enter() {
  SDL_Log("menu: race type");
  type_exit = tMenuExit{};
  type_menu_finished = type_menu_leaving = type_menu_net_action = 0;
  type_menu_closing = type_menu_closing_stamp = 0;
  exit_hovered = 0;
  // A championship left over from before is turned into type 0, since the demo data does not offer
  // one.
  if (demo_data_set() && game_type == 1) {
    game_type = 0;
    champ_round = 0;
    net_champ_id = 0;
    if (racers == 1) racers = 16;
    champ_running = 0;
  } else {
    champ_running = game_type == 1 && champ_round > 0 ? 1 : 0;
  }
  car_set_row = (detail_flags & 0x8000) || (cheat_flags & 0x100) ? 1 : 0;
  // Track 17 gives (17 - 1) / 8 = 2. A community track belongs to no cup and shows cup 0.
  shown_cup = track_number == COMMUNITY_TRACK_NUMBER || track_number < 1 ? 0 : (track_number - 1) / 8;
  // A number above 24 that is not the community one would give cup 3 or more.
  if (shown_cup > 2) shown_cup = 2;
  sub_menu_enter_begin();
  load_front_picture(FRONT_SLOT_CUP_ICONS, "cupicons.bm");
  type_menu_list = 0;
  sub_menu_enter_end();
  timer_ticks = 0;
  type_menu_row = TYPE_ROW_EXIT;
}

void type_menu_update() {
  serve_pending_game_type(false);
  draw_frame();
  if (g_snapshot_mode && snapshot_steps->snapshot_done()) return;
  // During the exit just the frame and the exit step run, so no input can change the choice any
  // more.
  if (type_exit.iLeaving) {
    if (menu_exit_step(&type_exit, GAME_STATE_MAIN_MENU)) type_menu_leaving = 0;
    return;
  }
  if (legacy_mode()) {
    if (type_menu_closing) {
      // Three ticks must pass between the end of the wait and close_network; until then each
      // update only draws and returns.
      if (static_cast<int32_t>(timer_ticks.load()) - type_menu_closing_stamp >= 3) {
        close_network();
        net_champ_id = 0;
        type_menu_closing = 0;
      }
      return;
    }
    if (network_broadcast_wait_active()) {
      network_broadcast_wait_update();
      // Asked again because the update may just have ended the wait, in which case the pending
      // action is carried out in this same call.
      if (network_broadcast_wait_active()) return;
    }
    if (type_menu_net_action == 2) {
      type_menu_net_action = 0;
      type_menu_closing = 1;
      type_menu_closing_stamp = static_cast<int32_t>(timer_ticks.load());
      return;
    }
    if (type_menu_net_action == 1) {
      type_menu_net_action = 0;
      leave_now();
      return;
    }
  }
  serve_forced_car_request();
  if (type_menu_finished) return;
  read_pointer();
  while (key_available() && !type_menu_finished) {
    const int key = get_key();
    // A key of 0 announces an extended key whose scan code is the next one in the queue. Both must
    // be taken together, or the code would be read as a letter.
    const int extended = key == 0 ? get_key() : -1;
    if (!read_key(key, extended)) break;
  }
}

void type_menu_leave() {
  // Checked on the way out, when the settings chosen here are final.
  if (net_mode == NET_MODE_MODERN) net_check_settings_conflict();
  type_menu_leaving = 0;
  type_exit = tMenuExit{};
  sub_menu_leave(OWN_SLOTS, 1);
}

void snapshot_menu_select_type() {
  load_frontend_graphics(0);
  for (int i = 0; i < 5; ++i) snapshot_steps->snapshot_queue_key(72);  // Up five times: the game-type row
  type_menu_enter();
  while (snapshot_steps->snapshot_scene_goes_on()) {
    type_menu_update();
    // An exit request ends the run early, since nothing more would be read from the queue.
    if (type_menu_finished) break;
  }
  if (!snapshot_steps->snapshot_done()) type_menu_leave();
}
