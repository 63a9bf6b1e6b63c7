// The small system hooks of start-up and shutdown that the DOS game's code
// calls, and the presentation of the 8-bit frame when no game renderer
// exists. Main thread only.
#pragma once
#include <cstdint>

int system_init_hook();
void system_start_hook();
void system_exit_hook();
void video_mode_hook();
// Present the 8-bit frame when no game renderer exists.
void present_screen();
void present_screen_hook();
// Planar copy of the DOS game's 640x400 picture into 32000 bytes (unused).
void planar_reshuffle(const uint8_t* src, uint8_t* dst);
