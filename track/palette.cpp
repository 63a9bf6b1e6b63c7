#include "track/palette.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/timers.h"
#include "track/track_hooks.h"

int32_t palette_level = PALETTE_FULL_LEVEL;
tPaletteFade palette_fade;
std::atomic<int32_t> fade_ticks{0};
int32_t fade_keep_music = 0;
uint8_t shade_tables[SHADE_TABLE_COUNT][256];

// The buffer that working_palette points to while this module owns it.
static uint8_t* palette_buffer = nullptr;

int read_whole_file(const char* path, uint8_t** data, long* size, long max_size) {
  *data = nullptr;
  if (size) *size = 0;
  FILE* f = fopen_nocase(path, "rb");
  if (!f) return 0;
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length <= 0 || length > max_size || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return 0;
  }
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
  bool ok = buf && std::fread(buf, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length);
  std::fclose(f);
  if (!ok) {
    std::free(buf);
    return 0;
  }
  *data = buf;
  if (size) *size = length;
  return 1;
}

int load_palette(const char* path) {
  // The file is checked whole before anything changes: a short file would
  // leave a working palette that every level step writes 768 bytes into, and
  // a missing one would leave nothing to present at all.
  uint8_t* file = nullptr;
  long length = 0;
  if (!read_whole_file(path, &file, &length, PALETTE_BYTES) || length != PALETTE_BYTES) {
    std::free(file);
    std::fprintf(stderr, "Failed to load palette file: %s\n", path);
    return 0;
  }
  if (palette_buffer) {
    if (working_palette == palette_buffer) working_palette = nullptr;
    std::free(palette_buffer);
  }
  g_screen_ready = 0;
  palette_buffer = file;
  working_palette = file;
  for (int i = 0; i < 256; ++i) {
    // Components above 63 do not exist on the VGA; clamp them so that the
    // 6-to-8-bit conversions stay in range.
    uint8_t r = file[i * 3 + 0] > 63 ? 63 : file[i * 3 + 0];
    uint8_t g = file[i * 3 + 1] > 63 ? 63 : file[i * 3 + 1];
    uint8_t b = file[i * 3 + 2] > 63 ? 63 : file[i * 3 + 2];
    master_palette[i * 3 + 0] = r;
    master_palette[i * 3 + 1] = b;
    master_palette[i * 3 + 2] = g;
  }
  if (cheat_flags & 0x8) {
    for (int i = 0; i < 256; ++i) {
      uint8_t* c = master_palette + i * 3;
      uint8_t grey = static_cast<uint8_t>((c[0] + c[1] + c[2]) / 3);
      c[0] = c[1] = c[2] = grey;
    }
  }
  // The working buffer still holds the file's bytes; g_screen_ready stays 0
  // until the first level step overwrites them.
  palette_level = 0;
  return 1;
}

static void scale_working_palette(int level, int full) {
  for (int i = 0; i < PALETTE_BYTES; ++i)
    working_palette[i] = static_cast<uint8_t>(full == 32 ? (master_palette[i] * level) >> 5
                                                         : master_palette[i] * level / full);
}

void apply_palette_level() {
  if (!working_palette) return;
  scale_working_palette(palette_level, 32);
}

void set_palette_level(int level) {
  if (level == palette_level) return;
  int clamped = level < 0 ? 0 : level > 31 ? 31 : level;
  if (working_palette) scale_working_palette(clamped, 31);
  palette_level = clamped;
}

void clear_palette() {
  if (!working_palette) return;
  std::memset(working_palette, 0, PALETTE_BYTES);
  palette_level = 0;
}

void restore_sample_volume() {
  if (soundon) track_hooks->DIGISetMasterVolume(32767);
}

void fade_timer_tick() { fade_ticks.fetch_add(1); }

Uint64 fade_timer_callback(void*, SDL_TimerID id, Uint64) {
  fade_timer_tick();
  uint64_t next = 0;
  return timer_next_period(id, &next) ? next : 0;
}

void stop_music_after_fade(int keep) {
  if (!keep && !fade_keep_music) track_hooks->stop_playing_music();
}

void fade_palette(int target) {
  if (palette_fade.running) finish_palette_fade();
  if (g_snapshot_mode) {
    // Headless frames are written at once: no fade, no sound change.
    palette_level = target;
    if (working_palette) g_screen_ready = 1;
    return;
  }
  if (target == PALETTE_FULL_LEVEL && soundon)
    track_hooks->DIGISetMasterVolume(32767);
  else if (target == 0)
    clear_key_queue();
  if (target == palette_level) return;

  palette_fade = tPaletteFade{};
  palette_fade.running = -1;
  palette_fade.target = target;
  palette_fade.current = palette_level;
  palette_fade.step = target > palette_level ? 1 : -1;
  palette_fade.saved_tick_io_on = tick_io_on;
  palette_fade.saved_frame_ticks = frame_ticks.load();
  tick_io_on = 0;  // the game tick neither samples controls nor serves the network
  fade_ticks.store(0);
  palette_fade.last_tick = 0;
  if (display_mode_current)
    palette_fade.timer_id = timer_start(FADE_TIMER_RATE, fade_timer_callback, nullptr);
}

int fade_palette_running() { return palette_fade.running; }

int fade_palette_step() {
  if (!palette_fade.running) return -1;
  // At 640 x 400 a fade is paced by the 70 Hz timer. Without a running timer
  // it steps once a call, as at 320 x 200, rather than wait for ever.
  if (display_mode_current && !g_snapshot_mode && palette_fade.timer_id) {
    int32_t ticks = fade_ticks.load();
    if (ticks == palette_fade.last_tick) return 0;
    palette_fade.last_tick = ticks;
  }
  int level = palette_fade.current;
  if (!fade_keep_music && palette_fade.target == 0) {
    if (MusicCD || musicon) {
      // Music volumes are 0..127, so the CD's byte of the volume is all of it.
      track_hooks->setmusicvolume((musicvolume * level) >> 5);
    }
    if (soundon) track_hooks->DIGISetMasterVolume((level * 32767) >> 5);
  }
  if (working_palette) {
    scale_working_palette(level, 32);
    g_screen_ready = 1;
  }
  if (level == palette_fade.target) {
    finish_palette_fade();
    return -1;
  }
  palette_fade.current += palette_fade.step;
  return 0;
}

void finish_palette_fade() {
  if (!palette_fade.running) return;
  if (palette_fade.timer_id) timer_stop(palette_fade.timer_id);
  palette_level = palette_fade.target;
  tick_io_on = palette_fade.saved_tick_io_on;
  // Time spent fading does not count toward the screens' time-outs.
  if (replay_mode != 2) frame_ticks.store(palette_fade.saved_frame_ticks);
  if (palette_fade.target == 0) {
    flush_keys();
    if (!fade_keep_music) track_hooks->stop_playing_music();
  }
  palette_fade = tPaletteFade{};
}

int nearest_colour(int red, int blue, int green) {
  int best = 1;
  int best_distance = 1024;
  for (int i = 1; i < 256; ++i) {
    const uint8_t* c = master_palette + i * 3;
    int d = std::abs(c[0] - red) + std::abs(c[1] - blue) + std::abs(c[2] - green);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

void build_shade_tables() {
  for (int i = 1; i < 256; ++i) {
    const uint8_t* c = master_palette + i * 3;
    int start[3] = {c[0], c[1], c[2]};
    int run[3] = {c[0], c[1], c[2]};
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < 3; ++j) {
        run[j] -= start[j] / 5;
        if (run[j] < 0) run[j] = 0;
      }
      shade_tables[k][i] = static_cast<uint8_t>(nearest_colour(run[0], run[1], run[2]));
    }
    const uint8_t* tint = master_palette + 219 * 3;
    int tinted[3];
    for (int j = 0; j < 3; ++j) {
      int d = tint[j] - start[j];
      d = d < -15 ? -15 : d > 15 ? 15 : d;
      tinted[j] = start[j] + d;
    }
    shade_tables[4][i] = static_cast<uint8_t>(nearest_colour(tinted[0], tinted[1], tinted[2]));
  }
}
