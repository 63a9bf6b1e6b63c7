/*
 * Runs the championship save and load screen as a main list and two slot-choosing modes that share
 * one row, one slot and one message. disk_menu_update() draws the frame first and then reads
 * pointer and keys, so a change shows in the next frame. Pointer clicks and the Enter key both end
 * in enter(), which switches modes, saves, loads or asks to leave. While an exit or a network load
 * is under way, the update steps that and reads no input. disk_menu_enter() has to run first,
 * because it resets this state and scans the slots.
 */
#include "frontend/disk_menu.h"

#include <SDL3/SDL_log.h>

#include <cstdio>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/tick_timer.h"
#include "frontend/champ_save.h"
#include "frontend/screen_framework.h"
#include "net/net.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/language.h"

int32_t disk_menu_mode = DISK_MODE_LIST;
int32_t disk_menu_row = 2;
int32_t disk_menu_slot = 0;
int32_t disk_menu_message = DISK_MESSAGE_NONE;
int32_t disk_menu_finished = 0, disk_menu_leaving = 0;
int32_t disk_load_result = 0;
int32_t disk_net_load_pending = 0;

namespace {

constexpr int EXIT_ROW = 2;
tMenuExit disk_exit;

tFrontendRenderer* facade() { return ZANTORGetFrontendRenderer(); }

// The cup name of a track: front 13, 14 or 77 for the three cups, none for
// a track outside 1..24.
const char* cup_name(int32_t track) {
  if (track >= 1 && track <= 8) return front_texts[13];
  if (track >= 9 && track <= 16) return front_texts[14];
  if (track >= 17 && track <= 24) return front_texts[77];
  return "";
}

// Mode 1 has two names: link mode 0 gives text 34, link modes 1 and 2 give text 36. Modes 0 and 2
// give 33 and 35, and an unknown value gives an empty string.
const char* player_mode_name(int32_t mode) {
  if (mode == 1) {
    if (legacy_link_mode == 0) return front_texts[34];
    if (legacy_link_mode == 1 || legacy_link_mode == 2) return front_texts[36];
    return "";
  }
  return mode >= 0 && mode <= 2 ? front_texts[33 + mode] : "";
}

void print_pair(int32_t label, const char* value, int y) {
  menu_print_info(front_texts[label], 400, y, COLOUR_TEXT, ALIGN_RIGHT);
  menu_print_info(value, 405, y, COLOUR_TEXT, ALIGN_LEFT);
}

void draw_current_championship() {
  menu_print_info(front_texts[11], 400, 270, COLOUR_SELECTED, ALIGN_CENTRE);
  print_pair(12, cup_name(track_number), 290);
  // Values used as table indices are held in range first: a round outside 0..15 counts as 0,
  // difficulty is clamped to 0..5 (texts 23..28) and damage to 0..2 (texts 29..31).
  const int32_t round = champ_round >= 0 && champ_round < 16 ? champ_round : 0;
  print_pair(15, menu_maker_name(round), 308);
  print_pair(16, front_texts[racers == 2 ? 17 : racers == 8 ? 18 : 19], 326);
  print_pair(20, front_texts[23 + (difficulty < 0 ? 0 : difficulty > 5 ? 5 : difficulty)], 344);
  print_pair(21, front_texts[29 + (damage_mode < 0 ? 0 : damage_mode > 2 ? 2 : damage_mode)], 362);
  print_pair(22, player_mode_name(player_mode), 380);
}

void draw_slots() {
  char line[96];
  for (int i = 1; i <= CHAMP_SAVE_SLOTS; ++i) {
    const tChampSlotInfo& info = champ_slot_info[i - 1];
    const int y = 56 + 40 * (i - 1);
    const int colour = i == disk_menu_slot ? COLOUR_SELECTED : COLOUR_TEXT;
    std::snprintf(line, sizeof line, "%s %i:", front_texts[38], i);
    menu_print_info(line, 300, y, colour, ALIGN_RIGHT);
    if (!info.iValid) {
      menu_print_info(front_texts[39], 305, y, colour, ALIGN_LEFT);
      continue;
    }
    // A slot's bytes come from a file: only what indexes a table is held.
    menu_print_info(cup_name(info.iTrack), 305, y, colour, ALIGN_LEFT);
    menu_print_info("-", 470, y, colour, ALIGN_LEFT);
    // Tracks count from 1 and a cup has eight, so track 12 is shown as number (12 - 1) % 8 + 1 = 4
    // of the second cup.
    std::snprintf(line, sizeof line, "%s %i", front_texts[4], (info.iTrack - 1) % 8 + 1);
    menu_print_info(line, 480, y, colour, ALIGN_LEFT);
    const int level = info.iDifficulty >= 0 && info.iDifficulty <= 5 ? info.iDifficulty : 0;
    menu_print_info(front_texts[23 + level], 460, y + 18, colour, ALIGN_RIGHT);
    menu_print_info("-", 470, y + 18, colour, ALIGN_LEFT);
    menu_print_info(info.iPlayerMode >= 0 && info.iPlayerMode <= 2 ? front_texts[33 + info.iPlayerMode] : "", 480,
                    y + 18, colour, ALIGN_LEFT);
  }
}

void draw_message() {
  const char* text = nullptr;
  switch (disk_menu_message) {
    // With no result to report, a network game uses the message line for text 76.
    case DISK_MESSAGE_NONE: text = network_on ? front_texts[76] : nullptr; break;
    case DISK_MESSAGE_LOADED: text = front_texts[disk_load_result == 0 ? 40 : 41]; break;
    case DISK_MESSAGE_SAVED: text = front_texts[42]; break;
    case DISK_MESSAGE_EMPTY: text = front_texts[43]; break;
    default: break;
  }
  if (text) menu_print_info(text, 400, 230, COLOUR_ACTION, ALIGN_CENTRE);
}

void draw_frame() {
  tFrontendRenderer* fe = facade();
  menu_frame_begin();
  menu_draw_backdrop(0);
  const bool exit_selected = disk_menu_mode == DISK_MODE_LIST && disk_menu_row == EXIT_ROW;
  menu_draw_exit_button(exit_selected, disk_menu_mode == DISK_MODE_LIST ? disk_menu_row : -1);
  if (disk_menu_mode == DISK_MODE_LIST) {
    menu_draw_row(0, 0, front_texts[9], COLOUR_TEXT, false);
    menu_draw_row(1, 1, front_texts[10], COLOUR_TEXT, false);
    // Hotspot numbers equal row numbers in the list and slot numbers 1..4 while choosing;
    // read_pointer() takes them over unchanged as the new row or slot.
    hotspot_block(EXIT_ROW, FRONT_SLOT_BUTTONS, 4, 62, 336);
  } else {
    const int y = menu_row_y(0) + 7;
    frontend_render_print_text(fe, FRONT_SLOT_MENU_FONT, front_texts[9], font2_map[0], font2_offsets,
                               MENU_ROW_X + MENU_ROW_TEXT_END, y, COLOUR_TEXT, ALIGN_RIGHT, working_palette);
    frontend_render_print_text(fe, FRONT_SLOT_MENU_FONT, front_texts[10], font2_map[0], font2_offsets,
                               MENU_ROW_X + MENU_ROW_TEXT_END, menu_row_y(1) + 7, COLOUR_TEXT, ALIGN_RIGHT,
                               working_palette);
    for (int i = 1; i <= CHAMP_SAVE_SLOTS; ++i) hotspot_rect(i, 250, 56 + 40 * (i - 1), 320, 20);
  }
  draw_current_championship();
  draw_slots();
  draw_message();
  chat_show_incoming();
  menu_frame_end();
}

// Setting the finished flag stops the key loop. The exit itself then runs over the following
// frames in disk_menu_update() for as long as disk_exit.iLeaving is set.
void leave_screen() {
  disk_menu_finished = 1;
  menu_exit_request(&disk_exit, GAME_STATE_DISK_MENU);
  disk_menu_leaving = disk_exit.iLeaving ? 1 : 0;
}

// Enter on the row or slot; false when a network load keeps the frame.
bool enter() {
  if (disk_menu_mode == DISK_MODE_LIST) {
    if (disk_menu_row == 0) {
      disk_menu_mode = DISK_MODE_SAVE;
      disk_menu_slot = 1;
    } else if (disk_menu_row == 1) {
      disk_menu_mode = DISK_MODE_LOAD;
      disk_menu_slot = 1;
    } else {
      leave_screen();
    }
    return true;
  }
  const int slot = disk_menu_slot >= 1 && disk_menu_slot <= CHAMP_SAVE_SLOTS ? disk_menu_slot : 1;
  if (disk_menu_mode == DISK_MODE_SAVE) {
    save_championship(slot);
    disk_menu_mode = DISK_MODE_LIST;
    // The slots are scanned again so that the list drawn in the next frame shows what has just
    // been saved.
    scan_championship_slots();
    disk_menu_message = DISK_MESSAGE_SAVED;
    return true;
  }
  disk_menu_message = DISK_MESSAGE_LOADED;
  // An empty slot leaves the load mode on, so another slot can be picked straight away.
  if (!champ_slot_info[slot - 1].iValid) {
    disk_menu_message = DISK_MESSAGE_EMPTY;
    return true;
  }
  disk_menu_mode = DISK_MODE_LIST;
  disk_load_result = load_championship(slot);
  // A network load is not complete when load_championship() returns. The pending flag makes
  // disk_menu_update() step it from the next frame on, and false keeps this frame from reading
  // more input.
  if (champ_net_load_pending()) {
    disk_net_load_pending = 1;
    return false;
  }
  return true;
}

// The selection stops at both ends and does not wrap. The message is cleared even when the
// selection stays where it is.
void move(int direction) {
  if (disk_menu_mode == DISK_MODE_LIST) {
    disk_menu_row += direction;
    if (disk_menu_row < 0) disk_menu_row = 0;
    if (disk_menu_row > EXIT_ROW) disk_menu_row = EXIT_ROW;
  } else {
    disk_menu_slot += direction;
    if (disk_menu_slot < 1) disk_menu_slot = 1;
    if (disk_menu_slot > CHAMP_SAVE_SLOTS) disk_menu_slot = CHAMP_SAVE_SLOTS;
  }
  disk_menu_message = DISK_MESSAGE_NONE;
}

// False when the frame ends (a network load waits).
bool read_pointer() {
  pointer_wheel_steps();
  const int moved = pointer_moved_hotspot();
  // Slot hotspots begin at 1, so 0 is refused while choosing a slot although it is a valid row in
  // the list.
  if (disk_menu_mode == DISK_MODE_LIST ? moved >= 0 && moved <= EXIT_ROW : moved >= 1 && moved <= CHAMP_SAVE_SLOTS) {
    if (disk_menu_mode == DISK_MODE_LIST)
      disk_menu_row = moved;
    else
      disk_menu_slot = moved;
    disk_menu_message = DISK_MESSAGE_NONE;
  }
  if (!pointer_clicked()) return true;
  const int clicked = hotspot_clicked();
  if (disk_menu_mode == DISK_MODE_LIST) {
    // In the list, a click outside the rows acts on the row already selected; while choosing a
    // slot, a click has to hit one.
    if (clicked >= 0 && clicked <= EXIT_ROW) disk_menu_row = clicked;
    return enter();
  }
  if (clicked >= 1 && clicked <= CHAMP_SAVE_SLOTS) {
    disk_menu_slot = clicked;
    return enter();
  }
  return true;
}

}  // namespace

void disk_menu_enter() {
  SDL_Log("menu: championship disk");
  disk_exit = tMenuExit{};
  sub_menu_enter_begin();
  disk_menu_mode = DISK_MODE_LIST;
  sub_menu_enter_end();
  disk_menu_finished = disk_menu_leaving = 0;
  // The screen opens in the list with no slot marked and the exit row selected, so Enter straight
  // away leaves without saving or loading.
  disk_menu_slot = 0;
  disk_menu_row = EXIT_ROW;
  disk_menu_message = DISK_MESSAGE_NONE;
  disk_load_result = 0;
  disk_net_load_pending = 0;
  scan_championship_slots();
}

void disk_menu_update() {
  serve_pending_game_type(false);
  // Slot 0 matches none of the four, so no slot is highlighted while the list is active.
  if (disk_menu_mode == DISK_MODE_LIST) disk_menu_slot = 0;
  draw_frame();
  if (g_snapshot_mode && snapshot_steps->snapshot_done()) return;
  // The order of these checks matters: a running exit comes before a pending load, and both come
  // before input, so keys cannot change the mode or slot under them.
  if (disk_exit.iLeaving) {
    if (menu_exit_step(&disk_exit, GAME_STATE_MAIN_MENU)) disk_menu_leaving = 0;
    return;
  }
  if (disk_net_load_pending) {
    if (champ_net_load_step()) disk_net_load_pending = 0;
    return;
  }
  serve_forced_car_request();
  if (disk_menu_finished) return;
  if (!read_pointer()) return;
  while (key_available() && !disk_menu_finished) {
    const int key = get_key();
    // Extended keys arrive as a 0 followed by a second code, and both must be taken from the queue
    // together. 80 is down and 72 is up; -1 marks an ordinary key.
    const int extended = key == 0 ? get_key() : -1;
    if (extended == 80) {
      move(1);
    } else if (extended == 72) {
      move(-1);
    } else if (key == 13) {
      if (!enter()) return;
    } else if (key == 27) {
      // Escape goes back one level: from slot choosing to the list, and from the list out of the
      // screen.
      if (disk_menu_mode != DISK_MODE_LIST) {
        disk_menu_mode = DISK_MODE_LIST;
        disk_menu_message = DISK_MESSAGE_NONE;
      } else {
        leave_screen();
      }
    }
  }
}

void disk_menu_leave() {
  disk_menu_leaving = 0;
  disk_exit = tMenuExit{};
  sub_menu_leave(nullptr, 0);
}

void snapshot_menu_select_disk() {
  load_frontend_graphics(1);
  disk_menu_enter();
  while (snapshot_steps->snapshot_scene_goes_on()) {
    disk_menu_update();
    if (disk_menu_finished) break;
  }
  if (!snapshot_steps->snapshot_done()) disk_menu_leave();
}
