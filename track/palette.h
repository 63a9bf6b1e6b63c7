// The palettes of the 8-bit frame (the frame and the palette buffers are
// base/screen.h's): the master palette loaded from a palette file, the
// working palette that is shown (the master at the current
// brightness level), timed fades, the five shade tables of the polygon
// rasteriser and the nearest-colour search. Main thread only, except
// fade_timer_tick, which runs on SDL's timer thread.
//
// Colours are stored red, blue, green (the file holds red, green, blue); every
// reader takes red from byte 0, green from byte 2 and blue from byte 1.
#pragma once
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <cstdint>

constexpr int PALETTE_FULL_LEVEL = 32;
constexpr int FADE_TIMER_RATE = 70;  // Hz, the pace of fades at 640 x 400
constexpr int SHADE_TABLE_COUNT = 5;

extern int32_t palette_level;  // brightness 0..32, 32 = full

// The one running fade; cleared as a whole when it ends.
struct tPaletteFade {
  int32_t running;            // -1 running, 0 idle
  int32_t target;             // level to reach
  int32_t current;            // level of the next step
  int32_t step;               // +1 or -1
  int32_t saved_tick_io_on;
  int32_t saved_frame_ticks;
  int32_t last_tick;          // fade_ticks seen by the last step
  int32_t timer_id;           // 70 Hz fade timer, 0 = none
};
extern tPaletteFade palette_fade;
extern std::atomic<int32_t> fade_ticks;  // counted by the fade timer
// Set by screens and the race while the music must survive a fade to black.
extern int32_t fade_keep_music;

// Tables 0..3: each colour about 80, 60, 40 and 20 per cent as bright; table
// 4: tinted toward colour 219. Entry 0 of every table stays 0.
extern uint8_t shade_tables[SHADE_TABLE_COUNT][256];

// Loads a palette file of exactly 768 bytes (red, green, blue, 0..63) into
// the master palette and makes its buffer the working palette, at level 0.
// 1 loaded, 0 failed; a failed load leaves both palettes as they were.
int load_palette(const char* path);
// Reads a whole file into a new malloc'd buffer: 1 with the buffer (and its
// size when `size` is given), or 0 with null for a missing or empty file, or
// one larger than `max_size` bytes.
int read_whole_file(const char* path, uint8_t** data, long* size = nullptr, long max_size = 16L << 20);

void apply_palette_level();  // working = master x palette_level / 32
// Race set-up's brightness: level clamped to 0..31, working = master x level / 31.
void set_palette_level(int level);
void clear_palette();        // working palette black, level 0

// Starts a fade to `target` (0..32); finishes a running one first.
void fade_palette(int target);
int fade_palette_running();  // -1 while a fade runs, else 0
// Advances a running fade by at most one level: -1 when none runs or it has
// just ended, 0 otherwise. Once a frame at 640 x 400 it waits for the timer.
int fade_palette_step();
void finish_palette_fade();  // ends a running fade at once
// Stops the playing music unless `keep` or fade_keep_music is set.
void stop_music_after_fade(int keep);
void restore_sample_volume();
// Body of the fade timer (SDL's timer thread): one more fade tick.
void fade_timer_tick();
// SDL callback of the palette-fade timer (runs fade_timer_tick); the next
// interval, or 0 for a stopped id.
Uint64 fade_timer_callback(void* user, SDL_TimerID id, Uint64 interval);

void build_shade_tables();
// Palette index 1..255 nearest to (red, blue, green) in stored order; the
// lowest index wins ties and colour 0 is never chosen.
int nearest_colour(int red, int blue, int green);
