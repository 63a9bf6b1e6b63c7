/*
 * Shows the champion's picture as a looping animation or a still. load_champ_winner sets the
 * display mode, fills picture slot 0, draws the first frame and starts music and fade;
 * champ_winner_update is then called repeatedly until it returns nonzero, and champ_winner_leave
 * gives the picture back. During the fade result_screen_step drives the phase; after it the timer
 * ticks, collected in champ_winner_clock, decide when a frame is due.
 */
#include "frontend/champ_winner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/buffers.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/system_hooks.h"
#include "frontend/frontend_globals.h"
#include "frontend/result_step.h"
#include "platform/files.h"
#include "sound/sound.h"
#include "track/frontend_renderer.h"
#include "track/packed.h"
#include "track/palette.h"
#include "track/picture.h"

int32_t champ_winner_frame_count = 1;
int32_t champ_winner_duration = CHAMP_WINNER_TICKS_SHORT;
int32_t champ_winner_frame = 0;
int32_t champ_winner_clock = 0;
int32_t champ_winner_phase = RESULT_PHASE_IDLE;
uint8_t champ_winner_active = 0;

namespace {

constexpr int SLOT_PICTURE = 0;
// A larger declared size is a damaged file.
constexpr uint32_t SOFT_PICTURE_MAX_BYTES = 16u << 20;

uint32_t frame_bytes() { return hires ? CHAMP_WINNER_FRAME_BYTES : 64000; }

}  // namespace

// The caller owns the returned buffer and has to release it. The file is opened once only to find
// out whether it exists, before its size is asked for.
uint8_t* load_picture_soft(const char* name) {
  const int fd = open_nocase(name, O_RDONLY);
  if (fd < 0) return nullptr;
  ::close(fd);
  const uint32_t size = packed_file_size(name);
  if (size == 0 || size > SOFT_PICTURE_MAX_BYTES) return nullptr;
  uint8_t* picture = static_cast<uint8_t*>(trybuffer(size));
  if (!picture) return nullptr;
  // The return below relies on release_buffer clearing the pointer, so that a damaged file gives
  // null.
  if (load_packed_into(name, picture, size) != UNPACK_OK) release_buffer(&picture);
  return picture;
}

void show_champ_winner_frame() {
  const uint8_t* picture = front_pictures[SLOT_PICTURE];
  if (screen_buffer && picture) {
    const uint32_t bytes = frame_bytes();
    const int frame = champ_winner_frame >= 0 && champ_winner_frame < champ_winner_frame_count ? champ_winner_frame : 0;
    // Frames lie 256000 bytes apart even when only 64000 are copied: frame 11 starts at 2816000.
    // The check below leaves the screen buffer as it is when the picture is too short.
    const uint64_t start = static_cast<uint64_t>(frame) * CHAMP_WINNER_FRAME_BYTES;
    if (start + bytes <= tracked_block_size(picture)) std::memcpy(screen_buffer, picture + start, bytes);
  }
  present_screen();
}

void load_champ_winner() {
  hires = -1;
  set_display_mode();
  view_origin_x = view_origin_y = 0;
  screen_width = screen_mode_width;
  screen_height = screen_mode_height;
  load_palette("champ.pal");
  result_release_picture(SLOT_PICTURE);
  // The animation: as many whole frames as the file holds, at most twelve;
  // a file without one whole frame counts as missing.
  uint8_t* animation = load_picture_soft("champ.bm");
  // The division drops a partial frame at the end: 600000 bytes give two frames.
  const uint32_t frames = tracked_block_size(animation) / CHAMP_WINNER_FRAME_BYTES;
  if (animation && frames >= 1) {
    front_pictures[SLOT_PICTURE] = animation;
    champ_winner_frame_count = frames < CHAMP_WINNER_FRAMES ? static_cast<int32_t>(frames) : CHAMP_WINNER_FRAMES;
    champ_winner_duration = musicvolume && musicenabled() ? CHAMP_WINNER_TICKS_MUSIC : CHAMP_WINNER_TICKS_SHORT;
  } else {
    release_buffer(&animation);
    result_load_picture(SLOT_PICTURE, "chump.bm");
    champ_winner_frame_count = 1;
    champ_winner_duration = CHAMP_WINNER_TICKS_SHORT;
  }
  champ_winner_frame = 0;
  champ_winner_clock = 0;
  champ_winner_active = 1;
  champ_winner_phase = RESULT_PHASE_IDLE;
  show_champ_winner_frame();
  // A finished snapshot needs neither music nor fade. The picture is loaded and active by now, so
  // champ_winner_leave is still due.
  if (snapshot_steps->snapshot_done()) return;
  startmusic(g_song_champion);
  flush_keys();
  fade_palette(PALETTE_FULL_LEVEL);
  champ_winner_phase = RESULT_PHASE_FADING_IN;
  menu_fade_started = -1;
  timer_ticks.store(1);
}

int champ_winner_update() {
  if (champ_winner_active != 1) return -1;
  if (result_screen_step(&champ_winner_phase, "champion")) {
    // Ticks that pass during the fade are thrown away. The one left here brings the clock below 0
    // on the first call after the fade, so a frame is drawn at once.
    timer_ticks.store(1);
    return 0;
  }
  if (snapshot_steps->snapshot_done()) return -1;
  if (!result_held_keys_pending() && result_key_waiting()) return -1;
  // The exchange reads and clears in one step, so a tick arriving in between is not lost. With the
  // clock at 0 and five ticks, it falls to -5; one frame is drawn, and three steps of 2 bring it
  // to 1, passing over two frames.
  champ_winner_clock -= static_cast<int32_t>(timer_ticks.exchange(0));
  if (champ_winner_clock < 0) {
    show_champ_winner_frame();
    if (snapshot_steps->snapshot_done()) return -1;
    // Frames that fell behind are skipped.
    do {
      if (++champ_winner_frame >= champ_winner_frame_count) champ_winner_frame = 0;
      champ_winner_clock += CHAMP_WINNER_TICKS_PER_FRAME;
    } while (champ_winner_clock < 0);
  }
  snapshot_steps->snapshot_frame_step();
  if (snapshot_steps->snapshot_done()) return 1;
  return frame_ticks.load() >= champ_winner_duration ? 1 : 0;
}

void champ_winner_leave() {
  if (fade_palette_running()) finish_palette_fade();
  result_release_picture(SLOT_PICTURE);
  champ_winner_active = 0;
  champ_winner_phase = RESULT_PHASE_IDLE;
}

void snapshot_winner_championship() {
  load_champ_winner();
  // The bound ends the loop even if the update keeps returning 0.
  for (int n = 0; n <= 4 * (g_snapshot_frame_max + 8) && !champ_winner_update(); ++n) {
  }
  champ_winner_leave();
}
