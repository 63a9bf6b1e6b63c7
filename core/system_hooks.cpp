/*
 * Shows the 8-bit frame only while no renderer exists; the init hook returns 0 and the others do
 * nothing.
 */
#include "core/system_hooks.h"

#include "platform/platform.h"
#include "track/game_renderer.h"

int system_init_hook() { return 0; }
void system_start_hook() {}
void system_exit_hook() {}
void video_mode_hook() {}

void present_screen() {
  if (!renderer) present_frame();
}

void present_screen_hook() { present_screen(); }

// Keeps byte 6 of each 8.
void planar_reshuffle(const uint8_t* src, uint8_t* dst) {
  for (int r = 0; r < 400; ++r)
    for (int q = 0; q < 80; ++q) dst[r * 80 + q] = src[r * 640 + 8 * q + 6];
}
