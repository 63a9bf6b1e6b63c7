#include "track/palette.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"

uint8_t* screen_buffer = nullptr;
uint8_t master_palette[768];
uint8_t* working_palette = nullptr;
uint8_t g_screen_ready = 0;

// The fade is not built yet: its timer has nothing to count.
void fade_timer_tick() {}

void clear_palette() { std::memset(master_palette, 0, sizeof master_palette); }

int load_palette(const char* name) {
  FILE* f = fopen_nocase(name, "rb");
  if (!f) return -1;
  uint8_t rgb[769];
  size_t n = std::fread(rgb, 1, sizeof rgb, f);
  std::fclose(f);
  if (n != 768) return -1;  // exactly 768 bytes; a bad file keeps the old palette
  for (int i = 0; i < 256; ++i) {
    master_palette[i * 3 + 0] = rgb[i * 3 + 0] & 63;
    master_palette[i * 3 + 1] = rgb[i * 3 + 2] & 63;
    master_palette[i * 3 + 2] = rgb[i * 3 + 1] & 63;
  }
  return 0;
}
