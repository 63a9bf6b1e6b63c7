/*
 * Leads one player through rebinding the controls slot by slot, and draws the bars that show an
 * axis position. redefine_begin saves the bindings and picks the first slot; redefine_step, called
 * repeatedly, then accepts at most one input per call, and advance picks the next slot or ends the
 * run. The progress is kept in binding_edit_slot and key_release_wait, while the view flag, row
 * and status text belong to the caller and are reached through tRedefineHost. A completed run
 * saves the settings and a cancelled one restores both backups; pfnEnded gets 0 or 1 accordingly.
 */
#include "frontend/controls_redefinition.h"

#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/keyboard.h"
#include "base/screen.h"
#include "base/settings.h"
#include "platform/input.h"
#include "platform/input_capture.h"
#include "platform/settings.h"
#include "track/language.h"

// -1 while nothing is being redefined; otherwise 0 to 5 for player 1, 6 to 11 for player 2, and 12
// or 13 for their cheat keys.
int32_t binding_edit_slot = -1;
// Nonzero after an accepted input: redefine_step takes nothing more until no named key is held, so
// one long press cannot fill several slots.
int32_t key_release_wait = 0;
int32_t key_bindings_backup[14];

namespace {

constexpr int KEY_CODE_LEFT = 75;
constexpr int FIRST_JOYSTICK_DIRECTION = 132;
constexpr int SPECIAL_CAR_DESIGN = 8;  // designs from here on have a cheat key

// A slot outside 0 to 15, such as -1 for no car, counts as not special, which keeps the array
// index in range.
bool special_car(int player_slot) {
  return player_slot >= 0 && player_slot < 16 && player_cars[player_slot] >= SPECIAL_CAR_DESIGN;
}

void finish(const tRedefineHost* host) {
  // The message derives the player from binding_edit_slot, so it has to come before the reset to
  // -1.
  SDL_Log("controls: player %d's controls redefined", binding_edit_slot >= 6 && binding_edit_slot != 12 ? 2 : 1);
  host->pfnEnded(0);
  *host->pAxisOptions = 0;
  binding_edit_slot = -1;
  clear_key_queue();
  save_settings_file();
}

// Cheat slots come after a player's six ordinary ones: 5 leads to 12 and 11 to 13 if the car is
// special, otherwise the run finishes. Slots 12 and 13 always finish.
void advance(const tRedefineHost* host) {
  *host->pAxisOptions = 0;
  const int slot = binding_edit_slot;
  if ((slot >= 0 && slot < 5) || (slot >= 6 && slot < 11)) {
    binding_edit_slot = slot + 1;
  } else if (slot == 5 && special_car(player1_car)) {
    binding_edit_slot = 12;
  } else if (slot == 11 && (!host->bInRace || player2_car >= 0) && special_car(player2_car)) {
    binding_edit_slot = 13;
  } else {
    finish(host);
  }
}

void set_status(const tRedefineHost* host, const char* text) {
  if (host->pStatusText && host->uiStatusSize) std::snprintf(host->pStatusText, host->uiStatusSize, "%s", text);
}

// The highest held key code 0..127 that has a name, or -1.
int held_named_key() {
  for (int code = 127; code >= 0; --code)
    if (key_names[code] && key_state[code]) return code;
  return -1;
}

// The axis-options view: one navigation key.
void axis_view_step(const tRedefineHost* host) {
  int32_t& row = *host->pAxisRow;
  const int slot = binding_edit_slot;
  const int key = read_nav_key();
  switch (key) {
    case 72:
      row = row == 0 ? AXIS_OPTION_ROWS - 1 : row - 1;
      key_release_wait = -1;
      break;
    case 80:
      row = row == AXIS_OPTION_ROWS - 1 ? 0 : row + 1;
      key_release_wait = -1;
      break;
    case 75:
    case 77:
      toggle_axis_option(slot, key, row);
      key_release_wait = -1;
      break;
    // Enter on the last row leaves the view for the next slot; on the others it acts as the right
    // arrow, 77.
    case 28:
      if (row == AXIS_OPTION_ROWS - 1) {
        key_release_wait = -1;
        advance(host);
      } else {
        toggle_axis_option(slot, 77, row);
        key_release_wait = -1;
      }
      break;
    case 1:
      redefine_cancel(host);
      break;
    default:
      break;
  }
}

}  // namespace

bool named_key_held() {
  for (int code = 0; code < KEY_NAME_COUNT; ++code)
    if (key_names[code] && key_state[code]) return true;
  return false;
}

// Empties the queue up to the first navigation key and drops everything else. Enter and Escape
// arrive as characters 13 and 27 and are turned into scan codes 28 and 1; arrows arrive as a 0
// followed by their code. Returns 0 when the queue runs out.
int read_nav_key() {
  while (key_available()) {
    const int key = get_key();
    if (key == 13) return 28;
    if (key == 27) return 1;
    if (key == 0) {
      const int code = get_key();
      if (code == 72 || code == 75 || code == 77 || code == 80) return code;
    }
  }
  return 0;
}

// Slots 1 and 7 must be of the same kind as the slot before them, both below 132 or both from 132
// up. With 75 in slot 0, slot 1 accepts 77 but not 133.
int binding_kind_matches(int slot, int code) {
  if (slot != 1 && slot != 7) return 1;
  const bool left_direction = key_bindings[slot - 1] >= FIRST_JOYSTICK_DIRECTION;
  return left_direction == (code >= FIRST_JOYSTICK_DIRECTION) ? 1 : 0;
}

// Returns -1 if taken, 0 if free. Slot 3 is compared with 0 to 2, slot 12 with 0 to 5; slots 0 and
// 6 have nothing before them. The two players are never compared with each other.
int binding_in_use(int slot, int code) {
  int first, last;  // the earlier slots that count
  if (slot == 12) {
    first = 0, last = 5;
  } else if (slot == 13) {
    first = 6, last = 11;
  } else if (slot >= 0 && slot < 12) {
    first = slot < 6 ? 0 : 6;
    last = slot - 1;
  } else {
    return 0;
  }
  for (int s = first; s <= last; ++s)
    if (key_bindings[s] == code) return -1;
  return 0;
}

void toggle_axis_option(int slot, int key, int row) {
  if (slot < 0 || slot >= INPUT_ACTION_COUNT || g_input_bindings[slot].type != BINDING_AXIS) return;
  // Changes are made on a copy, so an unknown row returns without storing anything.
  tInputBinding b = g_input_bindings[slot];
  tBindingState live;
  binding_read_state(&b, &live);
  // Steps wrap round at both ends: left from 0 gives AXIS_OPTION_MAX, and right from the maximum
  // gives 0. The 64-bit sum cannot overflow.
  auto step = [key](int32_t value) {
    int64_t v = int64_t{value} + (key == KEY_CODE_LEFT ? -AXIS_OPTION_STEP : AXIS_OPTION_STEP);
    if (v < 0) return AXIS_OPTION_MAX;
    if (v > AXIS_OPTION_MAX) return 0;
    return static_cast<int>(v);
  };
  switch (row) {
    case 0:
      if (b.mode == AXIS_PEDAL) {
        b.mode = AXIS_CENTERED;
        b.rest = 0;
      } else {
        // The pedal rests where the axis stands now.
        b.mode = AXIS_PEDAL;
        b.rest = live.raw;
      }
      break;
    case 1: b.invert = b.invert ? 0 : 1; break;
    case 2: b.deadzone = step(b.deadzone); break;
    case 3: b.threshold = step(b.threshold); break;
    default: return;
  }
  input_store_binding(static_cast<unsigned>(slot), &b);
}

void redefine_begin(const tRedefineHost* host, int player) {
  SDL_Log("controls: redefining player %d's controls", player + 1);
  binding_edit_slot = player ? 6 : 0;
  clear_key_queue();
  // The key that started the redefinition may still be down; waiting for its release keeps it from
  // being bound to the first slot.
  key_release_wait = -1;
  std::memcpy(key_bindings_backup, key_bindings, sizeof key_bindings_backup);
  input_backup_bindings();
  input_capture_baseline();
  *host->pAxisOptions = 0;
  *host->pAxisRow = 0;
  set_status(host, "");
}

void redefine_cancel(const tRedefineHost* host) {
  SDL_Log("controls: redefinition cancelled; every binding is as it was");
  std::memcpy(key_bindings, key_bindings_backup, sizeof key_bindings_backup);
  input_restore_bindings();
  clear_key_queue();
  *host->pAxisOptions = 0;
  set_status(host, "");
  binding_edit_slot = -1;
  host->pfnEnded(1);
}

void redefine_step(const tRedefineHost* host) {
  if (binding_edit_slot < 0) return;
  if (key_release_wait && !named_key_held()) key_release_wait = 0;
  if (!key_release_wait) {
    const int slot = binding_edit_slot;
    if (*host->pAxisOptions) {
      // While the axis view is open, keys steer it and are not bound.
      axis_view_step(host);
    } else if (const int code = held_named_key(); code >= 0) {
      // A key of the wrong kind, or one an earlier slot of the player has,
      // leaves the slot waiting for another input.
      if (binding_kind_matches(slot, code) && !binding_in_use(slot, code)) {
        key_release_wait = -1;
        set_status(host, "");
        input_set_key_binding(static_cast<unsigned>(slot), static_cast<unsigned>(code));
        SDL_Log("controls: %s bound to %s", input_action_table[slot].name, key_names[code]);
        input_capture_baseline();
        advance(host);
      }
    } else {
      tInputBinding b;
      if (input_capture_binding(static_cast<unsigned>(slot), &b)) {
        key_release_wait = -1;
        set_status(host, b.name[0] ? b.name : "Controller");
        input_store_binding(static_cast<unsigned>(slot), &b);
        char text[64];
        binding_display_name(&g_input_bindings[slot], text, sizeof text);
        SDL_Log("controls: %s bound to %s of %s", input_action_table[slot].name, text, host->pStatusText && host->pStatusText[0] ? host->pStatusText : "a controller");
        // In wheel mode a captured axis opens its options and the slot stays current until Enter
        // on the last row.
        if (host->pfnWheelMode() && b.type == BINDING_AXIS) {
          *host->pAxisOptions = -1;
          *host->pAxisRow = 0;
        } else {
          advance(host);
        }
      }
    }
  }
  // Escape cannot be bound: held at any point, it cancels.
  if (binding_edit_slot >= 0 && key_state[SCAN_ESC]) redefine_cancel(host);
}

const char* binding_slot_label(int slot) {
  if (slot == 12 || slot == 13) return "CHEAT:";
  if (slot < 0 || slot > 11) return "";
  return game_texts[14 + slot];
}

// Fills slots in the order they are redefined and returns 6 or 7, so the array needs room for
// seven.
int binding_list_slots(int player, bool in_race, int* slots) {
  const int first = player ? 6 : 0;
  int n = 0;
  for (int s = first; s < first + 6; ++s) slots[n++] = s;
  const int car = player ? player2_car : player1_car;
  if ((!in_race || !player || car >= 0) && special_car(car)) slots[n++] = player ? 13 : 12;
  return n;
}

void axis_live_text(int slot, char* out, size_t size) {
  if (!out || !size) return;
  // Zeroed so that an invalid slot still prints zeros and OFF.
  tBindingState live{};
  if (slot >= 0 && slot < INPUT_ACTION_COUNT) binding_read_state(&g_input_bindings[slot], &live);
  std::snprintf(out, size, "RAW %d  VALUE %d  %s", live.raw, live.scaled, live.active ? "ON" : "OFF");
}

// ---- the axis bars ----

namespace {

void put_pixel(int x, int y, uint8_t colour, int stride, int width, int height) {
  if (!screen_buffer || x < 0 || y < 0 || x >= width || y >= height) return;
  screen_buffer[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)] = colour;
}

int clamp_position(int p) { return p < -100 ? -100 : p > 100 ? 100 : p; }

}  // namespace

// The five-pixel marker spans columns 101 + p to 105 + p: 1 to 5 at -100 and 201 to 205 at 100,
// just inside the frame at 0 and 206. The centre mark is drawn last and covers it.
void draw_axis_bar(int x, int y, int position) {
  if (screen_mode_width != 640 || screen_mode_height != 400) return;
  const int p = clamp_position(position);
  for (int row = 0; row < 17; ++row) {
    if (row == 0 || row == 16) {
      for (int c = 0; c < 206; ++c) put_pixel(x + c, y + row, 143, 640, 640, 400);
      continue;
    }
    put_pixel(x, y + row, 143, 640, 640, 400);
    put_pixel(x + 206, y + row, 143, 640, 640, 400);
    for (int c = 101 + p; c <= 105 + p; ++c) put_pixel(x + c, y + row, 171, 640, 640, 400);
    for (int c = 102; c <= 104; ++c) put_pixel(x + c, y + row, 231, 640, 640, 400);
  }
}

// Here x is in 320-wide units and the columns in 640-wide ones, both scaled to the screen, while y
// is already a pixel row. The height follows scr_size: 64 gives 10 rows, 128 gives 20.
void draw_axis_bar_640(int x, int y, int position) {
  if (screen_width <= 0 || screen_height <= 0) return;
  const int p = clamp_position(position);
  const int height = 10 * scr_size / 64;
  const int left = x * screen_width / 320;
  auto column = [&](int c) { return left + c * screen_width / 640; };
  for (int row = 0; row < height; ++row) {
    const bool edge = row == 0 || row == height - 1;
    for (int c = 0; c <= 206; ++c) {
      uint8_t colour = 0;
      if (edge && c < 206) colour = 143;
      else if (!edge && (c == 0 || c == 206)) colour = 143;
      if (!edge && c >= 102 && c <= 104) colour = 231;
      else if (!edge && c >= 101 + p && c <= 105 + p) colour = 171;
      if (colour) put_pixel(column(c), y + row, colour, screen_width, screen_width, screen_height);
    }
  }
}
