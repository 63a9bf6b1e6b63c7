/*
 * Draws one-pixel lines into an 8-bit frame. The entry point waits for the fill threads, then
 * moves each end that lies outside the area onto a border until both are inside or the line is
 * known to miss. What remains goes to an integer stepper that walks the longer axis and writes
 * every pixel through hud_put.
 */
#include "track/hud_lines.h"

#include <cstdlib>
#include <utility>

#include "track/hud_area.h"
#include "track/rasteriser.h"

namespace {

int outcode(int x, int y, int w, int h) {
  return (x < 0 ? 1 : 0) | (x >= w ? 2 : 0) | (y < 0 ? 4 : 0) | (y >= h ? 8 : 0);
}

void plot_line(const tHudArea& a, int x1, int y1, int x2, int y2, int colour) {
  if (x1 == x2 && y1 == y2) {
    hud_put(a, x1, y1, colour);
    return;
  }
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int dx = x2 - x1, dy = y2 - y1, ady = std::abs(dy), step = dy < 0 ? -1 : 1;
  if (ady < dx) {
    // Starting at half of dx centres the steps: from (0,0) to (4,2) error starts at 2 and the rows
    // drawn are 0, 0, 1, 1, 2.
    int error = dx / 2;
    for (int x = x1, y = y1; x <= x2; ++x) {
      hud_put(a, x, y, colour);
      error -= ady;
      if (error < 0) {
        y += step;
        error += dx;
      }
    }
  } else {
    int error = ady / 2;
    for (int y = y1, x = x1;; y += step) {
      hud_put(a, x, y, colour);
      error -= dx;
      if (error < 0) {
        ++x;
        error += ady;
      }
      if (y == y2) break;
    }
  }
}

}  // namespace

void draw_line_clipped(uint8_t* frame, int x1, int y1, int x2, int y2, int colour) {
  rasteriser_bands_wait();  // the outlines of a scene lie over its fills
  const tHudArea a = hud_area(frame);
  if (!a.base) return;
  const int w = a.width, h = a.height;
  // Each pass puts one end onto a border; four passes clear every bit, the
  // rest guards against a cycle of truncated intersections.
  for (int pass = 0; pass < 16; ++pass) {
    const int c1 = outcode(x1, y1, w, h), c2 = outcode(x2, y2, w, h);
    if (!c1 && !c2) {
      plot_line(a, x1, y1, x2, y2, colour);
      return;
    }
    // A shared bit means both ends lie beyond the same border. Past this test the ends differ in
    // the chosen bit, so the divisors below cannot be zero.
    if (c1 & c2) return;
    const int c = c1 ? c1 : c2;
    const int64_t ax = x1, ay = y1, bx = x2, by = y2;
    int64_t x, y;
    if (c & 8) {
      x = ax + (bx - ax) * (h - 1 - ay) / (by - ay);
      y = h - 1;
    } else if (c & 4) {
      x = ax + (-ay * (bx - ax)) / (by - ay);
      y = 0;
    } else if (c & 2) {
      y = ay + (by - ay) * (w - 1 - ax) / (bx - ax);
      x = w - 1;
    } else {
      y = ay + (-ax * (by - ay)) / (bx - ax);
      x = 0;
    }
    if (c1) {
      x1 = static_cast<int>(x);
      y1 = static_cast<int>(y);
    } else {
      x2 = static_cast<int>(x);
      y2 = static_cast<int>(y);
    }
  }
}
