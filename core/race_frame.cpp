#include <SDL3/SDL_log.h>

#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/controls.h"
#include "core/game_globals.h"
#include "core/game_state.h"
#include "core/race.h"
#include "core/race_keys.h"
#include "core/replay.h"
#include "core/replay_files.h"
#include "core/replay_panel.h"
#include "core/keyboard.h"
#include "editor/snapshot.h"
#include "platform/present.h"
#include "core/tick_timer.h"
#include "core/track_consumers.h"
#include "frontend/frontend_globals.h"
#include "net/net.h"
#include "platform/timers.h"
#include "sound/sound.h"
#include "track/palette.h"

// The race frame in its least form: the update runs the pending game ticks
// and ends the race; the drawing of the views and the HUD, the fades and
// the in-race prompts come with the race view.

int32_t race_under_way = 0;
int32_t first_frame_drawn = 0;
int32_t race_end_phase = 0;
int32_t start_sounds_done = 0;
int32_t finish_announced = 0;
int32_t finish_announce_step = 0;
int32_t race_player_mode = 0;

constexpr int MAX_TICKS_PER_FRAME = 4;

// Runs at most four pending ticks; a slow frame leaves the rest for later.
static void run_pending_ticks() {
  for (int run = 0; run < MAX_TICKS_PER_FRAME && !g_freeze_ticks.load();) {
    int32_t v = pending_ticks.load();
    if (v == 0) break;
    // A tick that the timer adds meanwhile makes the swap fail; it is
    // retried and nothing is lost.
    if (pending_ticks.compare_exchange_weak(v, v > 0 ? v - 1 : v + 1)) {
      sample_controls();
      ++run;
    }
  }
}

static bool local_cars_out() {
  if (network_on) return false;
  const bool first_out = player1_car < 0 || player1_car >= CAR_SLOTS || Car[player1_car].lives < 0;
  if (player_mode != 2) return first_out;
  const bool second_out = player2_car < 0 || player2_car >= CAR_SLOTS || Car[player2_car].lives < 0;
  return first_out && second_out;
}

void race_update() {
  service_timer_ticks();
  if (!racing && announce_speech_ticks <= 0) {
    next_game_state = GAME_STATE_AFTER_RACE;
    return;
  }
  if (race_under_way && !start_sounds_done && (countdown < 140 || replay_mode == 2)) {
    reset_replay_sounds(0);
    start_sounds_done = -1;
  }
  if (first_frame_drawn && !race_under_way) {
    race_under_way = -1;
    fade_keep_music = 0;
    pending_ticks.store(0);
  }
  ticks_this_frame = 0;
  if (g_snapshot_mode) {
    // No timer runs headless: one synchronous tick per frame.
    snapshot_clear_frame();
    snapshot_frame_step();
  } else if (race_under_way || replay_mode == 2)
    run_pending_ticks();
  else
    pending_ticks.store(0);

  if (attract_demo && replay_speed == 0 && !pause_menu_open) racing = 0;
  if (network_on && net_mode == NET_MODE_LEGACY && master_gone && !attract_demo) racing = 0;
  if (!show_race && local_cars_out() && announce_speech_ticks < -72 && !announcements_pending() && replay_mode != 2)
    racing = 0;
  if (show_race) {
    if (finish_announced) {
      if (announce_speech_ticks < -72 && !announcements_pending()) racing = 0;
    } else {
      racing = -1;
      const int watched = watched_car[0] >= 0 && watched_car[0] < CAR_SLOTS ? watched_car[0] : 0;
      if (finish_stage == 0 && Car[watched].laps_done > 1) {
        queueannouncement(114, 0x8000, 18, watched);
        finish_announced = -1;
      }
    }
  }
  if (replay_mode == 2) {
    // The panel's hot-spots and its wind buttons held by the pointer, Enter
    // or Shift+F7 / Shift+F8.
    replay_panel_hotspots();
    const bool shift = key_state[42] || key_state[54];
    replay_panel_wind(shift && key_state[65], shift && key_state[66], key_state[28] != 0);
  }
  if (racing && !replay_panel_state) race_keys();
}

void race_render() {
  first_frame_drawn = -1;
  if (replay_mode == 2 && !attract_demo) replay_file_menu();
  // The snapshot writer takes every presented frame; headless there is no
  // fade to wait for.
  if (g_snapshot_mode) {
    if (!g_screen_ready) fade_palette(PALETTE_FULL_LEVEL);
    present_frame();
  }
}
