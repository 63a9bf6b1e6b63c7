/*
 * Runs two message screens as small step machines that the caller advances once per update until
 * it gets -1. Each enter function draws the picture and text once through show and starts the
 * fade-in; the update then waits for an answer, a key, a click or the time-out and fades out. Both
 * screens share the same picture and font pointers, so one must be left before the other is
 * entered. On the error screen, leaving the network game after a data loss waits until the
 * question has been answered and the fade has ended.
 */
#include "frontend/net_error_screens.h"

#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "core/system_hooks.h"
#include "frontend/frontend_globals.h"
#include "frontend/result_step.h"
#include "net/net.h"
#include "platform/pointer.h"
#include "platform/present.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/picture.h"

int32_t net_error_step = 0;
int32_t net_error_active = 0, net_error_pictures = 0, net_error_leave_pending = 0;
int32_t net_error_saved_scr_size = 128, notice_saved_scr_size = 128;
int32_t notice_step = 0;
int32_t notice_active = 0, notice_pictures = 0;

namespace {

constexpr int DATA_LOSS = 666;
constexpr int32_t TIME_OUT_TICKS = 2160;

// Shared by both screens, while each has its own loaded flag and saved scr_size.
uint8_t* background = nullptr;
uint8_t* font4 = nullptr;
uint8_t* font5 = nullptr;

void print(const char* text, int y) { fe_print_text(font4, text, font4_map[0], font4_offsets, 320, y, 143, 1); }

// The flag makes a second call harmless: the error screen releases at the end of its wait and
// again on leaving, and the later call must not put an old scr_size back.
void release_pictures(int32_t* loaded, int32_t saved_scr_size) {
  if (!*loaded) return;
  release_buffer(&background);
  release_buffer(&font4);
  release_buffer(&font5);
  *loaded = 0;
  scr_size = saved_scr_size;
}

// Steps 2 to 5 of both screens' entry.
void show(int32_t* saved_scr_size, void (*print_lines)()) {
  // Stays off while the display mode and the pictures are being changed, and comes back on once
  // everything is loaded. scr_size is saved before the mode switch so that release_pictures can
  // restore it.
  tick_io_on = 0;
  *saved_scr_size = scr_size;
  hires = -1;
  set_display_mode();
  load_palette("resround.pal");
  screen_width = 640;
  screen_height = 400;
  background = load_picture("resround.bm");
  font4 = load_picture("font4.bm");
  font5 = load_picture("font5.bm");
  frontend_active = -1;
  tick_io_on = -1;
  if (screen_buffer) copy_screen_picture(screen_buffer, background);
  print_lines();
  present_screen();
}

// Waits out keys held when the screen became ready; true while it does.
bool waiting_for_release() {
  if (!result_keys_held) return false;
  // The frame that sees the release still flushes and returns true, so a key held from before
  // cannot count as an answer.
  if (!any_key_held()) result_keys_held = 0;
  flush_keys();
  return true;
}

// Returns false on the very step that ends the fade, after presenting it, so the caller carries on
// in the same frame.
bool fade_step_shown() {
  if (!fade_palette_running()) return false;
  fade_palette_step();
  present_frame();
  return fade_palette_running() != 0;
}

// With the active flag cleared, further updates return -1 at once until the screen is entered
// again.
void net_error_finish() {
  net_error_step = 5;
  net_error_active = 0;
}

// Leaves the network game: the legacy stack closes its game, the modern one
// its session.
void leave_network_game() {
  if (net_mode == NET_MODE_LEGACY)
    close_network();
  else
    net_session_reset();
}

}  // namespace

void net_error_enter() {
  // After a data loss the game stays open, because the player may still choose to play on. Any
  // other error leaves it before the screen is shown.
  if (race_end_error != DATA_LOSS) leave_network_game();
  show(&net_error_saved_scr_size, [] {
    if (race_end_error == DATA_LOSS) {
      print("ERROR", 100);
      print("DATA LOSS", 140);
      print("PLAY AGAIN?", 200);
      print("YES OR NO", 260);
    } else {
      print(front_texts[97], 192);
    }
  });
  startmusic(g_song_results);
  fade_palette(PALETTE_FULL_LEVEL);
  net_error_step = 1;
  net_error_active = -1;
  net_error_pictures = -1;
  net_error_leave_pending = 0;
}

int net_error_update() {
  if (!net_error_active) return -1;
  int32_t phase = net_error_step;
  // Works on a copy of the step, which is written back only when the call reports that it handled
  // this frame.
  if (result_screen_step(&phase)) {
    net_error_step = phase;
    return 0;
  }
  switch (net_error_step) {
    case 2: {
      if (waiting_for_release()) return 0;
      bool done = false;
      if (race_end_error == DATA_LOSS) {
        if (!g_snapshot_mode) {
          hotspots_begin(640, 400);
          if (pointer_clicked()) click_as_enter();
        }
        // Takes queued keys until the first Y or N and drops the others; keys after the answer
        // stay queued. The question has no time-out.
        while (!done && key_available()) {
          const int c = get_key();
          if (c == 'Y' || c == 'y') {
            net_rejoin_requested = -1;
            done = true;
          } else if (c == 'N' || c == 'n') {
            net_rejoin_requested = 0;
            done = true;
          }
        }
      } else {
        if (!g_snapshot_mode) {
          hotspots_begin(640, 400);
          if (pointer_clicked()) done = true;
        }
        done = done || key_available() || frame_ticks.load() >= TIME_OUT_TICKS;
      }
      if (!done) return 0;
      // The text and picture were put on the screen at entry and are not redrawn, so the fade-out
      // can do without the buffers.
      release_pictures(&net_error_pictures, net_error_saved_scr_size);
      fade_keep_music = -1;
      // net_rejoin_requested has just been set by Y or N on this path. Other errors need no leave
      // here, since net_error_enter has already done it.
      if (race_end_error == DATA_LOSS && !net_rejoin_requested) net_error_leave_pending = -1;
      fade_palette(0);
      net_error_step = 3;
      return 0;
    }
    case 3:
      if (fade_step_shown()) return 0;
      // Clearing the flag here skips the legacy branch below. After N, the modern session is reset
      // and the screen ends in this update, while a legacy game goes through step 4 first.
      if (net_error_leave_pending && net_mode != NET_MODE_LEGACY) {
        net_error_leave_pending = 0;
        net_session_reset();
      }
      if (net_error_leave_pending) {
        net_error_leave_pending = 0;
        network_broadcast_wait_start(-666, 1);
        net_error_step = 4;
        return 0;
      }
      net_error_finish();
      return -1;
    case 4:
      // The legacy game is closed only after the broadcast wait has finished.
      if (!network_broadcast_wait_update()) return 0;
      close_network();
      net_error_finish();
      return -1;
    default:
      return net_error_step == 5 ? -1 : 0;
  }
}

void net_error_leave() {
  // The screen may be left in mid-fade, so the fade is completed before the state is cleared.
  if (fade_palette_running()) finish_palette_fade();
  release_pictures(&net_error_pictures, net_error_saved_scr_size);
  net_error_active = 0;
  net_error_step = 0;
  net_error_leave_pending = 0;
}

void notice_enter() {
  show(&notice_saved_scr_size, [] { print(front_texts[99], 192); });
  fade_palette(PALETTE_FULL_LEVEL);
  notice_step = 1;
  notice_active = -1;
  notice_pictures = -1;
}

int notice_update() {
  if (!notice_active) return -1;
  int32_t phase = notice_step;
  if (result_screen_step(&phase)) {
    notice_step = phase;
    return 0;
  }
  // Step 3 is the only one singled out; otherwise the code below treats the screen as waiting. Its
  // pictures stay loaded until notice_leave.
  if (notice_step == 3) {
    if (fade_step_shown()) return 0;
    notice_step = 4;
    notice_active = 0;
    return -1;
  }
  bool end = false;
  if (result_keys_held) {
    if (!any_key_held()) result_keys_held = 0;
    flush_keys();
    // The time-out counts even while a key is held, so a stuck key cannot keep the notice up,
    // unlike on the error screen.
    end = frame_ticks.load() >= TIME_OUT_TICKS;
  } else {
    if (!g_snapshot_mode) {
      hotspots_begin(640, 400);
      if (pointer_clicked()) click_as_enter();
    }
    end = key_available() || frame_ticks.load() >= TIME_OUT_TICKS;
  }
  if (end) {
    fade_keep_music = 0;
    fade_palette(0);
    notice_step = 3;
  }
  return 0;
}

void notice_leave() {
  if (fade_palette_running()) finish_palette_fade();
  // Does nothing if the pictures were not loaded, so scr_size is then left alone.
  release_pictures(&notice_pictures, notice_saved_scr_size);
  notice_active = 0;
  notice_step = 0;
  fade_keep_music = 0;
}
