// The 8-bit frame and the master palette.
#pragma once
#include <cstdint>

constexpr uint32_t SCREEN_BUFFER_SIZE = 256000;  // 640x400 palette indices
extern uint8_t* screen_buffer;  // a tracked buffer; row stride 640
// 256 colours of three 0..63 components in the order red, blue, green.
extern uint8_t master_palette[768];
// The palette in use (768 bytes in the same order, rescaled by the fade
// level); null until a palette is applied.
extern uint8_t* working_palette;
// 1 when the frame may be shown: cleared while a new palette is loaded, set
// when it is applied.
extern uint8_t g_screen_ready;

void clear_palette();
// The palette-fade timer's body, run on SDL's timer thread.
void fade_timer_tick();
// Loads a 768-byte palette file; 0 on success.
int load_palette(const char* name);
