/*
 * Draws a track map into a view's frame, centred on the view car's reference chunk and turned so
 * that the way to the next chunk points up. draw_minimap builds one tMapView per call, and project
 * applies it to the outline, the start marker and the cars alike, which keeps them aligned. The
 * order of drawing decides what lies on top: shadow, outline, start marker, other cars and last
 * the view car.
 */
#include "frontend/minimap.h"

#include <cmath>
#include <cstdlib>

#include "base/angle_tables.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/screen.h"
#include "base/settings.h"
#include "track/hud_area.h"
#include "track/hud_lines.h"
#include "track/rasteriser.h"
#include "track/track_data.h"
#include "track/view_transform.h"

const uint8_t car_map_colours[16] = {255, 207, 231, 171, 219, 195, 143, 243, 159, 159, 159, 159, 159, 112, 112, 112};

namespace {

constexpr int OUTLINE_SHADOW = 112, OUTLINE = 131, OUTLINE_FLAGGED = 205, START_POINT = 139;
constexpr int32_t FLAGGED_SURFACE = 0x1000000;
// Projected points are held this far out, so that the line clipper's
// products stay in range whatever the track's scale.
constexpr double FAR = 1e6;

struct tMapView {
  double scale;  // world units per minimap pixel before the UI scale
  double cosine, sine;
  float centre_x, centre_y;  // negated centre of the view car's chunk
};

// The clamp comes before the cast because converting a double outside int's range is undefined.
int held(double v) { return static_cast<int>(v > FAR ? FAR : v < -FAR ? -FAR : v); }

// A world offset from the view car's chunk centre to the view's pixel.
void project(const tMapView& m, double dx, double dy, int* sx, int* sy) {
  dx /= m.scale;
  dy /= m.scale;
  const int s = scr_size;
  // The view chunk's centre lands at (38, 160), and y is subtracted because screen rows grow
  // downwards. With scr_size 128 that point becomes (76, 320), with 64 it stays as it is.
  const int64_t px = held(std::trunc(dx * m.cosine - dy * m.sine)) + 38;
  const int64_t py = 160 - held(std::trunc(dx * m.sine + dy * m.cosine));
  *sx = static_cast<int>((px * s) >> 6);
  *sy = static_cast<int>((py * s) >> 6);
}

void project_chunk(const tMapView& m, int k, int* sx, int* sy) {
  // Both centres are stored negated, so view minus chunk yields the true offset: -100 for the view
  // and -130 for the chunk give +30.
  project(m, static_cast<double>(m.centre_x) - track_chunks[k].fNegCentre[0],
          static_cast<double>(m.centre_y) - track_chunks[k].fNegCentre[1], sx, sy);
}

bool flagged(int k) {
  for (int w = 0; w < 3; ++w)
    if (chunk_surface_words[k][w] & FLAGGED_SURFACE) return true;
  return false;
}

// Joins the centres of chunks 0, step, 2 * step and so on, then closes the loop. With 10 chunks
// and a step of 4 the lines run 0-4, 4-8 and 8-0. The step must be at least 1, or the loop would
// not advance.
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
    // The colour comes from the chunk where the line ends, so a flag on a chunk that the step
    // passes over does not show here. The closing line asks the last chunk instead.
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
  // Only pos[0], the distance along the chunk, counts; the sideways place is dropped, so cars side
  // by side share a dot.
  const tTrackChunk& k = track_chunks[c.cur_chunk];
  *x = static_cast<double>(c.pos[0] * k.fRotation[0][0]) - k.fNegCentre[0];
  *y = static_cast<double>(c.pos[0] * k.fRotation[1][0]) - k.fNegCentre[1];
  return true;
}

}  // namespace

void draw_minimap(uint8_t* frame, int car) {
  if (car < 0 || car >= CAR_SLOTS || chunk_count < 1 || chunk_count > MAX_TRACK_CHUNKS) return;
  const int r = Car[car].ref_chunk;
  // The map scale must be positive; a track without one has no map.
  double d = track_map_scale;
  // A larger scale puts more world units into a pixel, so this flag halves the map.
  if (cheat_flags & 0x1000) d *= 2;
  if (!(d > 0) || !std::isfinite(d) || r < 0 || r >= chunk_count) return;
  const tHudArea area = hud_area(frame);
  if (!area.base) return;
  const int n = r + 1 == chunk_count ? 0 : r + 1;
  const tTrackChunk& cr = track_chunks[r];
  const int a = vector_angle(cr.fNegCentre[0] - track_chunks[n].fNegCentre[0],
                             cr.fNegCentre[1] - track_chunks[n].fNegCentre[1]);
  // The mask makes 16384 steps a full turn and 4096 a quarter. A heading of 4096 already points up
  // and gives 0; a heading of 0 gives 4096, a quarter turn that brings it up.
  const int turn = (4096 - a) & 0x3FFF;
  const tMapView m{d, cos_table[turn], sin_table[turn], cr.fNegCentre[0], cr.fNegCentre[1]};

  if (track_map_step >= 1) {
    // The whole shadow goes first, so that none of it falls over an outline line.
    draw_outline(frame, m, true);
    draw_outline(frame, m, false);
  }
  int sx, sy;
  project_chunk(m, 0, &sx, &sy);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) hud_put(area, sx + dx, sy + dy, START_POINT);

  // Read once, so that the whole frame agrees. Bit 3 changes every 8 ticks, which makes the
  // leader's dot blink.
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
    // The view car is only remembered here and drawn after the loop, so that no other dot covers
    // it.
    if (c.car_index == car) {
      own_known = true;
      own_x = sx;
      own_y = sy;
      own_colour = colour;
      own_leader = c.race_position == 0;
      continue;
    }
    if (c.race_position == 0 && !leader_shown) continue;
    // The one-pixel margin keeps the arms of the plus inside the area as well as its centre.
    if (sx > 0 && sx < area.width - 1 && sy > 0 && sy < area.height - 1) {
      hud_put(area, sx, sy, colour);
      hud_put(area, sx - 1, sy, colour);
      hud_put(area, sx + 1, sy, colour);
      hud_put(area, sx, sy - 1, colour);
      hud_put(area, sx, sy + 1, colour);
    }
  }
  // own_known stays false when the view car has no lives left or no valid chunk. As leader it
  // blinks like any other car.
  if (!own_known || (own_leader && !leader_shown)) return;
  for (int k = -2; k <= 2; ++k) {
    hud_put(area, own_x + k, own_y, own_colour);
    hud_put(area, own_x, own_y + k, own_colour);
  }
}
