#include "frontend/minimap.h"

#include <cmath>
#include <cstdlib>

#include "base/angle_tables.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/view_transform.h"
#include "frontend/hud_area.h"
#include "frontend/render_helpers.h"
#include "track/rasteriser.h"
#include "track/track_data.h"

const uint8_t car_map_colours[16] = {255, 207, 231, 171, 219, 195, 143, 243, 159, 159, 159, 159, 159, 112, 112, 112};

namespace {

constexpr int OUTLINE_SHADOW = 112, OUTLINE = 131, OUTLINE_FLAGGED = 205, START_POINT = 139;
constexpr int32_t FLAGGED_SURFACE = 0x1000000;
// Projected points are held this far out, so that the line clipper's
// products stay in range whatever the track's scale.
constexpr double FAR = 1e6;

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

struct tMapView {
  double scale;  // world units per minimap pixel before the UI scale
  double cosine, sine;
  float centre_x, centre_y;  // negated centre of the view car's chunk
};

int held(double v) { return static_cast<int>(v > FAR ? FAR : v < -FAR ? -FAR : v); }

// A world offset from the view car's chunk centre to the view's pixel.
void project(const tMapView& m, double dx, double dy, int* sx, int* sy) {
  dx /= m.scale;
  dy /= m.scale;
  const int s = scr_size;
  const int64_t px = held(std::trunc(dx * m.cosine - dy * m.sine)) + 38;
  const int64_t py = 160 - held(std::trunc(dx * m.sine + dy * m.cosine));
  *sx = static_cast<int>((px * s) >> 6);
  *sy = static_cast<int>((py * s) >> 6);
}

void project_chunk(const tMapView& m, int k, int* sx, int* sy) {
  project(m, static_cast<double>(m.centre_x) - track_chunks[k].fNegCentre[0],
          static_cast<double>(m.centre_y) - track_chunks[k].fNegCentre[1], sx, sy);
}

bool flagged(int k) {
  for (int w = 0; w < 3; ++w)
    if (chunk_surface_words[k][w] & FLAGGED_SURFACE) return true;
  return false;
}

void draw_outline(uint8_t* frame, const tMapView& m, bool shadow) {
  const int step = track_map_step;
  const int shift = shadow ? 1 : 0;
  int first_x, first_y, last_x, last_y;
  project_chunk(m, 0, &first_x, &first_y);
  first_x += shift;
  last_x = first_x;
  last_y = first_y;
  for (int k = step; k < chunk_count; k += step) {
    int x, y;
    project_chunk(m, k, &x, &y);
    x += shift;
    draw_line_clipped(frame, last_x, last_y, x, y, shadow ? OUTLINE_SHADOW : flagged(k) ? OUTLINE_FLAGGED : OUTLINE);
    last_x = x;
    last_y = y;
  }
  draw_line_clipped(frame, last_x, last_y, first_x, first_y,
                    shadow ? OUTLINE_SHADOW : flagged(chunk_count - 1) ? OUTLINE_FLAGGED : OUTLINE);
}

// A car's world position: its place in world units off the chunks, else
// along its chunk's forward axis from the chunk's centre.
bool car_world(const tCar& c, double* x, double* y) {
  if (c.cur_chunk == -1) {
    *x = c.pos[0];
    *y = c.pos[1];
    return true;
  }
  if (c.cur_chunk < 0 || c.cur_chunk >= chunk_count) return false;
  const tTrackChunk& k = track_chunks[c.cur_chunk];
  *x = static_cast<double>(c.pos[0] * k.fRotation[0][0]) - k.fNegCentre[0];
  *y = static_cast<double>(c.pos[0] * k.fRotation[1][0]) - k.fNegCentre[1];
  return true;
}

}  // namespace

void draw_line(uint8_t* frame, int x1, int y1, int x2, int y2, int colour) {
  const tHudArea a = hud_area(frame);
  if (!a.base || outcode(x1, y1, a.width, a.height) || outcode(x2, y2, a.width, a.height)) return;
  plot_line(a, x1, y1, x2, y2, colour);
}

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

void draw_minimap(uint8_t* frame, int car) {
  if (car < 0 || car >= CAR_SLOTS || chunk_count < 1 || chunk_count > MAX_TRACK_CHUNKS) return;
  const int r = Car[car].ref_chunk;
  // The map scale must be positive; a track without one has no map.
  double d = track_map_scale;
  if (cheat_flags & 0x1000) d *= 2;
  if (!(d > 0) || !std::isfinite(d) || r < 0 || r >= chunk_count) return;
  const tHudArea area = hud_area(frame);
  if (!area.base) return;
  const int n = r + 1 == chunk_count ? 0 : r + 1;
  const tTrackChunk& cr = track_chunks[r];
  const int a = vector_angle(cr.fNegCentre[0] - track_chunks[n].fNegCentre[0],
                             cr.fNegCentre[1] - track_chunks[n].fNegCentre[1]);
  const int turn = (4096 - a) & 0x3FFF;
  const tMapView m{d, cos_table[turn], sin_table[turn], cr.fNegCentre[0], cr.fNegCentre[1]};

  if (track_map_step >= 1) {
    draw_outline(frame, m, true);
    draw_outline(frame, m, false);
  }
  int sx, sy;
  project_chunk(m, 0, &sx, &sy);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) hud_put(area, sx + dx, sy + dy, START_POINT);

  const bool leader_shown = (timer_ticks.load() & 8) != 0;
  bool own_known = false;
  int own_x = 0, own_y = 0, own_colour = 0;
  bool own_leader = false;
  const int slots = numcars < CAR_SLOTS ? numcars : CAR_SLOTS;
  for (int i = 0; i < slots; ++i) {
    const tCar& c = Car[i];
    double wx, wy;
    if (c.lives <= 0 || !car_world(c, &wx, &wy)) continue;
    project(m, wx + cr.fNegCentre[0], wy + cr.fNegCentre[1], &sx, &sy);
    const int colour = car_map_colours[c.design & 15];
    if (c.car_index == car) {
      own_known = true;
      own_x = sx;
      own_y = sy;
      own_colour = colour;
      own_leader = c.race_position == 0;
      continue;
    }
    if (c.race_position == 0 && !leader_shown) continue;
    if (sx > 0 && sx < area.width - 1 && sy > 0 && sy < area.height - 1) {
      hud_put(area, sx, sy, colour);
      hud_put(area, sx - 1, sy, colour);
      hud_put(area, sx + 1, sy, colour);
      hud_put(area, sx, sy - 1, colour);
      hud_put(area, sx, sy + 1, colour);
    }
  }
  if (!own_known || (own_leader && !leader_shown)) return;
  for (int k = -2; k <= 2; ++k) {
    hud_put(area, own_x + k, own_y, own_colour);
    hud_put(area, own_x, own_y + k, own_colour);
  }
}
