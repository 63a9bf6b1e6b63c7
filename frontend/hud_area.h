// The HUD's drawing helpers shared by its modules: the drawable area and the
// clipped pixel writers. Not for other callers (they print through
// frontend/hud_fonts.h).
#pragma once
#include <algorithm>
#include <cstdint>

// A drawable area: its top-left pixel, row pitch and size in pixels.
struct tHudArea {
  uint8_t* base;
  int pitch, width, height;
};

// The area of `origin` with screen_width x screen_height pixels (null base
// when nothing can be drawn); kept inside the 8-bit frame when it lies in it.
tHudArea hud_area(uint8_t* origin);

inline void hud_put(const tHudArea& a, int x, int y, int colour) {
  if (a.base && x >= 0 && y >= 0 && x < a.width && y < a.height)
    a.base[static_cast<intptr_t>(y) * a.pitch + x] = static_cast<uint8_t>(colour);
}

// Copies w x h source pixels to (x, y) of the area, stepped by the 1/64
// scale s on both axes: each destination pixel takes the current source
// pixel; an accumulator starting at s drops by 64 per destination pixel and,
// while it is at or below 0, the source moves on one pixel and s is added
// back. `pixel` turns a source value into the colour written, or a negative
// value (and source 0 always) for none. Mirrored rows run leftwards from x.
template <class tPixel>
void hud_blit(const tHudArea& a, const uint8_t* source, int w, int h, int x, int y, int s, bool mirrored,
              tPixel pixel) {
  if (!a.base || !source || w <= 0 || h <= 0) return;
  s = std::max(s, 1);  // a scale of 0 or less would never move on
  int acc_y = s;
  for (int sy = 0, dy = 0; sy < h; ++dy) {
    const int row = y + dy;
    if (row >= a.height) return;
    if (row >= 0) {
      uint8_t* line = a.base + static_cast<intptr_t>(row) * a.pitch;
      const uint8_t* src = source + static_cast<intptr_t>(sy) * w;
      int acc_x = s;
      for (int sx = 0, dx = 0; sx < w; ++dx) {
        const int col = mirrored ? x - dx : x + dx;
        if (mirrored ? col < 0 : col >= a.width) break;
        if (mirrored ? col < a.width : col >= 0) {
          const uint8_t p = src[sx];
          if (p) {
            const int out = pixel(p);
            if (out >= 0) line[col] = static_cast<uint8_t>(out);
          }
        }
        acc_x -= 64;
        while (acc_x <= 0 && sx < w) {
          ++sx;
          acc_x += s;
        }
      }
    }
    acc_y -= 64;
    while (acc_y <= 0 && sy < h) {
      ++sy;
      acc_y += s;
    }
  }
}
