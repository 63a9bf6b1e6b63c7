// The HUD's drawing helpers shared by its modules: the drawable area and the
// clipped pixel writers. Not for other callers (they print through
// track/hud_fonts.h).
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

// The columns of one blit that fall inside the area: each visible
// destination column with the source column it takes. At most the area's
// width (a frame is at most 640 pixels wide; wider areas are cut there).
constexpr int HUD_MAX_COLUMNS = 2048;
struct tHudColumns {
  int count;
  int16_t source[HUD_MAX_COLUMNS];
  int16_t destination[HUD_MAX_COLUMNS];
};

// Steps the columns of a w-pixel source at the 1/64 scale s: each
// destination column takes the current source column; an accumulator
// starting at s drops by `step` per destination column and, while it is at
// or below 0, the source moves on one column and s is added back.
// Mirrored columns run leftwards from x.
template <class tStep>
void hud_columns(const tHudArea& a, int w, int x, int s, bool mirrored, tStep step, tHudColumns* c) {
  c->count = 0;
  auto acc = s;
  for (int sx = 0, dx = 0; sx < w; ++dx) {
    const int col = mirrored ? x - dx : x + dx;
    if (mirrored ? col < 0 : col >= a.width) break;
    if (col >= 0 && col < a.width) {
      if (c->count == HUD_MAX_COLUMNS) break;
      c->source[c->count] = static_cast<int16_t>(sx);
      c->destination[c->count] = static_cast<int16_t>(col);
      ++c->count;
    }
    acc = step(acc);
    while (acc <= 0 && sx < w) {
      ++sx;
      acc += s;
    }
  }
}

// A blit at the whole scale K (1 or 2) that lies inside the area.
template <int K, class tPixel>
void hud_blit_whole(uint8_t* top, int pitch, const uint8_t* source, int w, int h, tPixel pixel) {
  for (int sy = 0; sy < h; ++sy) {
    const uint8_t* src = source + static_cast<intptr_t>(sy) * w;
    for (int r = 0; r < K; ++r) {
      uint8_t* line = top + static_cast<intptr_t>(sy * K + r) * pitch;
      for (int sx = 0; sx < w; ++sx) {
        const uint8_t p = src[sx];
        const int out = pixel(p);
        const bool drawn = p && out >= 0;
        for (int c = 0; c < K; ++c) {
          uint8_t& d = line[sx * K + c];
          d = drawn ? static_cast<uint8_t>(out) : d;
        }
      }
    }
  }
}

// Copies w x h source pixels to (x, y) of the area, stepped by the 1/64
// scale s on both axes (as hud_columns steps the columns, by 64 a
// destination pixel). `pixel` turns a source value into the colour
// written, or a negative value for none; source 0 is always transparent.
template <class tPixel>
void hud_blit(const tHudArea& a, const uint8_t* source, int w, int h, int x, int y, int s, bool mirrored,
              tPixel pixel) {
  if (!a.base || !source || w <= 0 || h <= 0 || y >= a.height) return;
  s = std::max(s, 1);  // a scale of 0 or less would never move on
  // The frame's own two scales, wholly inside the area: each source pixel
  // once, written to its one or 2 x 2 destination pixels.
  const int k = s == 64 ? 1 : s == 128 ? 2 : 0;
  if (k && !mirrored && x >= 0 && y >= 0 && x + w * k <= a.width && y + h * k <= a.height) {
    uint8_t* top = a.base + static_cast<intptr_t>(y) * a.pitch + x;
    if (k == 1)
      hud_blit_whole<1>(top, a.pitch, source, w, h, pixel);
    else
      hud_blit_whole<2>(top, a.pitch, source, w, h, pixel);
    return;
  }
  tHudColumns columns;
  hud_columns(a, w, x, s, mirrored, [](int acc) { return acc - 64; }, &columns);
  if (columns.count == 0) return;
  int acc_y = s;
  for (int sy = 0, dy = 0; sy < h; ++dy) {
    const int row = y + dy;
    if (row >= a.height) return;
    if (row >= 0) {
      uint8_t* line = a.base + static_cast<intptr_t>(row) * a.pitch;
      const uint8_t* src = source + static_cast<intptr_t>(sy) * w;
      // Written without a branch on the pixel: glyphs mix transparent and
      // drawn pixels too finely for a jump to guess.
      for (int i = 0; i < columns.count; ++i) {
        const uint8_t p = src[columns.source[i]];
        const int out = pixel(p);
        uint8_t& d = line[columns.destination[i]];
        d = p && out >= 0 ? static_cast<uint8_t>(out) : d;
      }
    }
    acc_y -= 64;
    while (acc_y <= 0 && sy < h) {
      ++sy;
      acc_y += s;
    }
  }
}
