// The 8-bit frame and the master palette.
#pragma once
#include <cstdint>

constexpr uint32_t SCREEN_BUFFER_SIZE = 256000;  // 640x400 palette indices
extern uint8_t* screen_buffer;  // a tracked buffer; row stride 640
// 256 colours of three 0..63 components in the order red, blue, green.
extern uint8_t master_palette[768];

void clear_palette();
// Loads a 768-byte palette file; 0 on success.
int load_palette(const char* name);
