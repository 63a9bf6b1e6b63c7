/*
 * Turns key presses during a race into changes of view, watched car, message target, view size and
 * menu state. race_keys takes at most one key per call and lets the demo and the quit confirmation
 * claim it before the normal handlers. Extended keys arrive as a 0 followed by a second code, and
 * the two handlers split on that. In a replay the panel gets first choice while the pause menu is
 * closed. View changes go through apply_view_mode before the camera is reset, because the reset
 * reads the inset it sets.
 */
#include "core/race_keys.h"

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/random.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/control_tick.h"
#include "core/controls.h"
#include "core/core_hooks.h"
#include "core/messages.h"
#include "core/race_helpers.h"
#include "core/replay.h"
#include "core/replay_panel.h"
#include "core/track_consumers.h"
#include "sound/sound.h"

int32_t view_key_delay[2] = {0, 0};
int32_t view_size_saved = 128;
int32_t quit_prompt_open = 0;
int32_t quit_prompt_delay = 0;
int32_t quit_confirm_open = 0;
int32_t capture_mode = 0;
int32_t message_target = -1;
int32_t message_team_mate = -1;
int32_t hud_code_display = 0;
int32_t options_page = 0;
int32_t options_main_item = 0, options_controls_item = 0, options_display_item = 0, options_sound_item = 0;
int32_t options_vr_row = 0;

// The rows are replay, two-player race and any other race; the columns are the view modes. Two
// players, for example, can choose only modes 0, 1 and 3.
const int32_t view_allowed[3][9] = {
    {1, 1, 1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 1, 0}};

namespace {

constexpr int VIEW_KEY_DELAY = 18;
constexpr int CLICK_SAMPLE = 83;

// Scan codes of the keys read as held.
constexpr int LEFT_SHIFT = 42, RIGHT_SHIFT = 54, ALT = 56;

bool car_has_lives(int car) { return car >= 0 && car < CAR_SLOTS && car < numcars && Car[car].lives > 0; }

// The camera of a row after its view or car changed.
void reset_row_camera(int row) {
  // Reads the inset that apply_view_mode has just stored, so a mode change must apply the view
  // first.
  if (view_inset == 1)
    camera_init_team_view();
  else
    camera_init_view(watched_car[row], row);
  sfxsample(CLICK_SAMPLE, 0x8000);
}

void apply_new_view(int row, int mode) {
  view_mode[row] = mode;
  apply_view_mode(row);
  reset_row_camera(row);
}

// The next (step +1) or previous (step -1) mode the table allows; from the
// team view a row whose team-mate is out goes on to view 8 (or back to 6).
int step_view(int row, int step, const int32_t* table, bool team_rule) {
  int mode = view_mode[row] < 0 || view_mode[row] > 8 ? 0 : view_mode[row];
  for (int i = 0; i < 9; ++i) {
    const int from = mode;
    // Adding 9 keeps the result positive: from mode 0, step -1 gives 8. Nine rounds at most lead
    // back to the start.
    mode = (mode + step + 9) % 9;
    // Skips mode 7, the team view, when the partner slot has no lives. In a normal race, going
    // forward from 3 passes 4, 5 and 6, jumps to 8 and wraps to 0, where a living team-mate would
    // have given 7.
    if (team_rule && !car_has_lives(watched_car[row] ^ 1)) {
      if (step > 0 && from == 6) mode = 8;
      if (step < 0 && from == 8) mode = 6;
    }
    if (table[mode]) break;
  }
  return mode;
}

void cycle_view(int row, int step) {
  if (row < 0 || row > 1) return;
  int mode;
  if (replay_mode == 2) {
    mode = step_view(row, step, view_allowed[0], true);
  } else {
    const int car = watched_car[row];
    // Outside a replay the view of a wrecked car is locked, which leaves the wreck's chase view in
    // place until the car is back.
    if (car >= 0 && car < CAR_SLOTS && (Car[car].status_flags & CAR_WRECKED)) return;
    mode = player_mode == 2 ? step_view(row, step, view_allowed[1], false) : step_view(row, step, view_allowed[2], true);
  }
  apply_new_view(row, mode);
}

void cycle_car(int step) {
  // At least 1, so the modulo below never divides by zero. With 3 cars, step -1 from 0 gives (0 -
  // 1 + 3) % 3 = 2.
  const int n = numcars < 1 ? 1 : numcars > CAR_SLOTS ? CAR_SLOTS : numcars;
  int car = watched_car[0] < 0 || watched_car[0] >= n ? 0 : watched_car[0];
  // Every car once at most: with no car left in the race nothing changes.
  for (int i = 0; i < n; ++i) {
    car = (car + step + n) % n;
    if (car_has_lives(car)) {
      watched_car[0] = static_cast<int16_t>(car);
      reset_row_camera(0);
      return;
    }
  }
}

void step_message_target(int step) {
  const int n = numcars < 0 ? 0 : numcars > CAR_SLOTS ? CAR_SLOTS : numcars;
  int target = message_target;
  // The targets form a ring of -1 and the slots 0 to n - 1, so n + 1 steps go round it once. With
  // 4 slots, going forward from 3 gives -1 and then 0.
  for (int i = 0; i < n + 1; ++i) {
    if (step > 0)
      target = target == -1 ? 0 : target + 1 >= n ? -1 : target + 1;
    else
      target = target == 0 ? -1 : target == -1 ? n - 1 : target - 1;
    // Accepted are the team-mate, -1 when more than two humans play, and any human slot other than
    // player 1's. If none fits, the old target stays.
    const bool offered = target == message_team_mate || (target == -1 && human_players > 2) ||
                         (target >= 0 && human_flags[target] && target != player1_car);
    if (offered) {
      message_target = target;
      return;
    }
  }
}

bool shift_held() { return key_state[LEFT_SHIFT] || key_state[RIGHT_SHIFT]; }

bool network_game_ready() {
  return network_on && (net_mode == NET_MODE_MODERN || nodes_reported == network_on);
}

void grow_view(int32_t* size, bool panel_flag) {
  const int step = hires ? 16 : 8, largest = hires ? 128 : 64;
  *size += step;
  // Clamped to the limit; reaching it also turns the replay panel flag on if asked. In high
  // resolution, 112 + 16 = 128 does so.
  if (*size >= largest) {
    *size = largest;
    if (panel_flag) replay_panel_visible = -1;
  }
}

void shrink_view(int32_t* size, bool clear_border) {
  const int step = hires ? 16 : 8, smallest = hires ? 64 : 32;
  *size -= step;
  // The border is flagged only while the size stays above the smallest: 96 shrinks to 80 and sets
  // it, 80 shrinks to 64 and does not.
  if (*size <= smallest) {
    *size = smallest;
  } else if (clear_border) {
    view_extra = -1;
  }
}

void extended_key(int code) {
  // Shift and Alt move a code to another range, so 59 becomes 84 or 104 and no longer matches the
  // plain case below. The four arrow codes are left as they are.
  if (code != 72 && code != 75 && code != 77 && code != 80) {
    if (shift_held())
      code += 25;
    else if (key_state[ALT])
      code += 45;
  }
  const bool playback = replay_mode == 2;
  // In a replay the panel takes its shortcuts and, while it shows, the arrows.
  if (playback && !pause_menu_open && replay_panel_key(0x100 | code)) return;
  switch (code) {
    case 59:
      if (network_on) prev_message_target();
      else if (playback) select_prev_car();
      break;
    case 60:
      if (network_on) next_message_target();
      else if (playback) select_next_car();
      break;
    case 61:
    case 62:
      // Ignored until the delay is back at 0, so a repeating key does not race through the views.
      // Each row has its own delay.
      if (view_key_delay[0] == 0) {
        view_key_delay[0] = VIEW_KEY_DELAY;
        if (code == 61) select_prev_view(0);
        else select_next_view(0);
      }
      break;
    case 65:
    case 66:
      if (player_mode == 2 && view_key_delay[1] == 0) {
        view_key_delay[1] = VIEW_KEY_DELAY;
        if (code == 65) select_prev_view(1);
        else select_next_view(1);
      }
      break;
    case 67: names_mode = (names_mode + 1) % 4; break;
    case 68:
      // Quits only from the prompt opened by Escape, and only once its delay has run out, so one
      // quick run of keys cannot end the race.
      if (quit_prompt_open && quit_prompt_delay == 0) {
        race_quit_request = -1;
        stopallsounds();
      }
      break;
    case 70: hud_code_display = hud_code_display ? 0 : -1; break;
    case 72:
    case 80:
      if (pause_menu_open) core_hooks->race_options_move(code == 72);
      break;
    case 75:
    case 77:
      if (pause_menu_open) core_hooks->race_options_step(code == 75 ? -1 : 1);
      break;
    default: break;
  }
}

void plain_key(int key) {
  const bool playback = replay_mode == 2;
  // Space and Enter work the replay panel.
  if (playback && !pause_menu_open && replay_panel_key(key)) return;
  switch (key) {
    case 13:
      if (pause_menu_open) core_hooks->race_options_enter();
      break;
    case 27:
      // Escape is used up only if the options page had somewhere to go back to; otherwise it goes
      // on to the branches below.
      if (pause_menu_open && core_hooks->race_options_back()) {
        // a sub-page went back to the main page
      } else if (player_mode == 0 || player_mode == 2 || playback) {
        pause_requested = -1;
      } else if (network_game_ready()) {
        // The first Escape opens the prompt and a later one closes it. Presses during the delay do
        // nothing, or a held key would make the prompt flicker.
        if (!quit_prompt_open) {
          quit_prompt_open = -1;
          quit_prompt_delay = VIEW_KEY_DELAY;
        } else if (quit_prompt_delay == 0) {
          quit_prompt_open = 0;
        }
      }
      break;
    case '+':
    case '=':
      // While the pause menu is open the keys belong to it.
      if (pause_menu_open)
        core_hooks->race_options_size_key(1);
      else if (!playback)
        grow_view(&scr_size, true);
      break;
    case '-':
    case '_':
      if (pause_menu_open)
        core_hooks->race_options_size_key(-1);
      else if (!playback)
        shrink_view(&scr_size, true);
      break;
    case 'd':
    case 'D':
    case 'l':
    case 'L':
    case 's':
    case 'S':
      // The replay file menus: DELETE, LOAD or SAVE.
      if (playback && key_state[ALT]) {
        replay_panel_button = 9;
        // Setting bit 0x20 turns a capital into its small letter, so both cases of each key choose
        // the same state.
        replay_panel_state = (key | 0x20) == 'd' ? 3 : (key | 0x20) == 'l' ? 1 : 2;
      }
      break;
    default: break;
  }
}

}  // namespace

void select_next_view(int row) { cycle_view(row, 1); }
void select_prev_view(int row) { cycle_view(row, -1); }
void select_next_car() { cycle_car(1); }
void select_prev_car() { cycle_car(-1); }
void next_message_target() { step_message_target(1); }
void prev_message_target() { step_message_target(-1); }

void disable_race_music() { race_music_on = 0; }

void race_keys() {
  // With capture_mode set the key is not read at all and stays waiting for another reader.
  if (capture_mode || !key_available()) return;
  const int key = get_key();
  if (show_race || attract_demo) {
    // The second half of an extended key must be read too, or the next call would take it for a
    // plain character.
    if (key == 0) get_key();
    racing = 0;
    return;
  }
  if (quit_confirm_open) {
    if (key == 'Y' || key == 'y') {
      racing = 0;
      quit_requested = -1;
      // Leaving the race puts the saved view size back. Any key other than Y only closes the
      // question.
      scr_size = view_size_saved;
    } else if (key == 0) {
      get_key();
    }
    quit_confirm_open = 0;
    return;
  }
  if (key == 0) {
    extended_key(get_key());
    return;
  }
  plain_key(key);
}
