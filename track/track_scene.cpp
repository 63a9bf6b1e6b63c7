/*
 * Picks the stretch of chunks a camera can see, projects their points and draws track, cars,
 * buildings and start objects far to near. setup_view_camera turns the camera's place and heading
 * into an offset range with an optional gap, held in the view_* globals. draw_track_scene walks
 * that range, so the setup comes first for each view, with camera_pos, worlddirn and view_matrix
 * already set. It projects both point rows, collects surfaces and objects with a depth key, sorts
 * the list and emits it from the end. The projection rows and the car budgets are shared state
 * that the next view overwrites.
 */
#include "track/track_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/angle_tables.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "platform/settings.h"
#include "track/buildings.h"
#include "track/chunk_surfaces.h"
#include "track/draw_list.h"
#include "track/exact_rounding.h"
#include "track/game_renderer.h"
#include "track/rasteriser.h"
#include "track/texture_packs.h"
#include "track/towers.h"
#include "track/track_hooks.h"
#include "track/track_loader.h"
#include "track/view_transform.h"

int32_t view_first_chunk = 0;
// Offsets count upwards from view_first_chunk, wrapped by the chunk count. -1 means no range, and
// draw_track_scene then leaves out the chunk passes.
int32_t view_last_offset = -1;
// Offsets strictly between view_gap_first and view_gap_end are not collected: they are the stretch
// between the main range and a linked one.
int32_t view_gap_first = 0;
int32_t view_gap_end = 0;
// 1 for view type 1 while the heading runs with the track, -1 for the other types while it runs
// against it, else 0.
int32_t view_backwards = 0;
int32_t camera_chunk = 0;
// The far end of the main stretch when a linked stretch stands apart from it; -1 when the range is
// one piece.
int32_t view_main_end = -1;
int32_t view_range_end = 0;
int32_t view_link_chunk = -1;
tCarViewEntry car_view_entries[16];
int32_t car_name_count = 1000;
int32_t near_human_cars = 0;

// Slots 0 to 3 hold points 0, 2, 3 and 4; slots 4 and 5 hold the left and right wall tops, so a
// point number is not a slot number here. The second row keeps point and slot equal.
tChunkProjection chunk_projection_row1[MAX_TRACK_CHUNKS];
tChunkProjection chunk_projection_row2[MAX_TRACK_CHUNKS];

namespace {

// Both limits are needed: chunk_count bounds the track, MAX_TRACK_CHUNKS bounds the arrays indexed
// with the result.
bool on_track(int32_t c) { return c >= 0 && c < chunk_count && c < MAX_TRACK_CHUNKS; }

// One wrap by the chunk count, as the view range is built.
int32_t wrap_once(int32_t x, int32_t n) { return x < 0 ? x + n : x >= n ? x - n : x; }
// Any value into 0..n-1.
int32_t wrap_full(int32_t x, int32_t n) { return n > 0 ? ((x % n) + n) % n : 0; }

// Chunks store their centre negated, so the sign is turned back before distances are taken.
void centre_of(int32_t c, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = -static_cast<double>(track_chunks[c].fNegCentre[k]);
}

// Cars the scene may still draw; counted down as they come up far to near.
int32_t car_draw_budget = 0;

}  // namespace

// Finds the chunk t the view stands on, decides whether the view runs with or against the track,
// takes the reach E and a possible link (chunk D, span L) from that chunk, and lays these out as
// offsets. Offsets rise with the chunk number even in a backwards view, which therefore starts at
// its far end.
void setup_view_camera(int32_t car, int32_t view_type) {
  view_last_offset = -1;
  texture_corner_uvs(0, half_textures);
  const int32_t n = chunk_count;
  if (n < 1 || n > MAX_TRACK_CHUNKS || car < 0 || car >= CAR_SLOTS) {
    view_first_chunk = camera_chunk = 0;
    view_main_end = view_link_chunk = -1;
    view_range_end = 0;
    view_gap_first = view_gap_end = 0;
    return;
  }
  const tCar& c = Car[car];
  const int32_t cur = c.cur_chunk;
  // -1 falls back on the last chunk the car was on; another negative value, or a stale index, ends
  // up at chunk 0.
  int32_t w = cur == -1 ? c.last_chunk : cur;
  if (!on_track(w)) w = 0;

  // b is how many chunks are kept on the near side of t, r how far the search reaches on either
  // side of w.
  int32_t b = 1, r = 4;
  bool search = cur < 0;
  switch (view_type) {
    case 2: b = 4; r = 24; search = true; break;
    case 3: b = 8; r = 96; search = true; break;
    case 4: b = 16; r = 32; search = cur < 0; break;
    case 6: b = 4; r = 96; search = true; break;
    default: break;
  }

  // Without a search the car's own chunk is used, and the cosine of its yaw relative to that chunk
  // tells the direction: positive runs with the track.
  int32_t t = on_track(cur) ? cur : w;
  double heading = cos_table[c.rel_yaw & ANGLE_MASK];
  if (search) {
    double best = 1e18;
    // Takes the chunk whose centre is nearest to the camera. On a track shorter than the search
    // window, chunks are visited more than once, which changes nothing because only a strictly
    // smaller distance replaces the best.
    for (int32_t i = -r; i <= r; ++i) {
      const int32_t k = wrap_full(w + i, n);
      double centre[3];
      centre_of(k, centre);
      const double dx = centre[0] - camera_pos[0], dy = centre[1] - camera_pos[1], dz = centre[2] - camera_pos[2];
      const double d = dx * dx + dy * dy + dz * dz;
      if (d < best) {
        best = d;
        t = k;
      }
    }
    double here[3], next[3];
    centre_of(t, here);
    centre_of(t + 1 < n ? t + 1 : 0, next);
    const double dx = next[0] - here[0], dy = next[1] - here[1];
    const double cs = cos_table[worlddirn & ANGLE_MASK], sn = sin_table[worlddirn & ANGLE_MASK];
    // The divisor adds the two lengths, so coinciding centres, as on a track of one chunk, give 0
    // / 1 = 0 and no division by zero.
    heading = (cs * dx + sn * dy) / (std::sqrt(dx * dx + dy * dy) + std::sqrt(cs * cs + sn * sn));
  }

  // Written as a negation so that a heading that is not a number counts as backwards.
  const bool backwards = !(heading >= 0);
  int32_t E, D, L;
  const int32_t* words = chunk_surface_words[t];
  const bool invisible = (words[0] & POLY_INVISIBLE) && (words[1] & POLY_INVISIBLE) && (words[2] & POLY_INVISIBLE);
  // A view clearly along the track uses the spans stored with the chunk. So does a chunk whose
  // three ground surfaces are all invisible, whichever way the camera looks.
  if (heading >= 0.3 || heading < -0.3 || invisible) {
    const tChunkLink& link = chunk_links[t];
    if (!backwards) {
      E = link.uAheadSpan + b;
      D = link.iAheadChunk;
      L = link.uAheadLinkSpan;
    } else {
      E = link.uBehindSpan + b;
      D = link.iBehindChunk;
      L = link.uBehindLinkSpan;
    }
  } else {
    // Looking across the track, the range is centred on t and has no link: 12 chunks each side
    // give E = 24, or 24 each side give 48 for types 3 and 6.
    const bool far_types = view_type == 3 || view_type == 6;
    b = far_types ? 24 : 12;
    E = far_types ? 48 : 24;
    D = -1;
    L = 0;
  }
  // A link stands only on a chunk of the track.
  if (!on_track(D)) {
    D = -1;
    L = 0;
  }

  const float F = g_infinite_draw_distance;
  if (F > 0) {
    // 1 or more shows the whole track as one piece. A fraction adds that share of what is left:
    // with n = 201, E = 40 and F = 0.5, E becomes 40 + 160 * 0.5 = 120, and the link stays.
    if (F >= 1) {
      E = n - 1;
      D = -1;
      L = 0;
    } else if (E < n - 1) {
      E += static_cast<int32_t>((n - 1 - E) * F);
    }
  } else if ((draw_ahead != 0 || player_mode == 2) && replay_mode != 2 && !show_race) {
    // A fixed draw distance drops the link and can only shorten the reach: at most 28 chunks in
    // player mode 2, else draw_ahead.
    D = -1;
    L = 0;
    E = std::min(E, player_mode == 2 ? 28 : draw_ahead);
  }

  bool build_backwards;
  // View type 1 looks against the heading, so its range is built on the other side of t.
  if (view_type == 1) {
    build_backwards = !backwards;
    view_backwards = backwards ? 0 : 1;
  } else {
    build_backwards = backwards;
    view_backwards = backwards ? -1 : 0;
  }
  const bool linked = L != 0 && D >= 0;
  // A gap end no offset can reach, since view_last_offset is held to 2 * n below.
  const int32_t none = 6 * n;
  if (!build_backwards) {
    // Starts b chunks before t and runs upwards. With n = 100, t = 0, b = 1 and E = 20, a wraps to
    // 99 and the range ends at chunk 19.
    const int32_t a = wrap_once(t - b, n);
    camera_chunk = a;
    if (!linked) {
      view_first_chunk = a;
      view_last_offset = E;
      view_gap_first = E;
      view_gap_end = none;
      view_range_end = wrap_once(a + E, n);
      view_main_end = view_link_chunk = -1;
    } else if (D >= a || D + L + 1 < a) {
      // The link lies apart from the main stretch, so the range covers both with a gap. With n =
      // 100, a = 10, E = 20, D = 60 and L = 5, offsets 0 to 20 are chunks 10 to 30, offsets 50 to
      // 55 are chunks 60 to 65, and 21 to 49 are left out.
      view_first_chunk = a;
      view_gap_first = E;
      view_gap_end = wrap_once(D - a, n);
      view_last_offset = wrap_once(D + L - a, n);
      view_main_end = wrap_once(a + E, n);
      view_range_end = wrap_once(D + L, n);
      view_link_chunk = D;
      if (a + E < 0) view_gap_first = view_last_offset;
    } else {
      // The link begins before a and reaches up to it, so both merge into one piece from D. With a
      // = 10, E = 20, D = 7 and L = 4, offsets 0 to 23 cover chunks 7 to 30.
      view_first_chunk = D;
      camera_chunk = D;
      view_last_offset = view_gap_first = wrap_once(a + E - D, n);
      view_gap_end = none;
      view_range_end = wrap_once(a + E, n);
      view_main_end = view_link_chunk = -1;
    }
  } else {
    // The near end is b chunks past t and f is the far end, which becomes offset 0. With t = 50, b
    // = 1 and E = 20, offsets 0 to 20 cover chunks 31 to 51.
    const int32_t a = wrap_once(t + b, n);
    camera_chunk = a;
    const int32_t f = wrap_once(a - E, n);
    if (!linked) {
      view_first_chunk = f;
      view_last_offset = E;
      view_gap_first = E;
      view_gap_end = none;
      view_range_end = f;
      view_main_end = view_link_chunk = -1;
    } else if (a >= D || D - L - 1 > a) {
      // Here the linked stretch comes first and the main one follows the gap. With n = 100, a =
      // 90, E = 20, D = 40 and L = 5, chunks 35 to 40 take offsets 0 to 5 and chunks 70 to 90 take
      // offsets 35 to 55.
      view_first_chunk = wrap_once(D - L, n);
      view_gap_first = L;
      view_gap_end = wrap_once(f - view_first_chunk, n);
      view_last_offset = wrap_once(a - view_first_chunk, n);
      view_main_end = f;
      view_range_end = wrap_once(D - L, n);
      view_link_chunk = D;
      if (f < 0) view_gap_first = view_last_offset;
    } else {
      // The link ends beyond a but its span reaches back to it, so one piece runs from f to D.
      view_first_chunk = f;
      camera_chunk = D;
      view_last_offset = view_gap_first = wrap_once(D - f, n);
      view_gap_end = none;
      view_range_end = f;
      view_main_end = view_link_chunk = -1;
    }
  }
  // Every reader takes these as chunks of the track.
  camera_chunk = wrap_full(camera_chunk, n);
  view_first_chunk = wrap_full(view_first_chunk, n);
  // Holds the walk to two laps, however large the stored spans are.
  if (view_last_offset > 2 * n) view_last_offset = 2 * n;
}

// Turns a world point into view coordinates, depth and screen position. Points nearer than 80,
// those behind the camera included, are divided by 80 and counted in near_count when one is given;
// a point at depth -20 thus still gets finite screen coordinates.
void project_scene_point(const float* p, tProjectedPoint* out, int32_t* near_count) {
  const float(*m)[3] = view_matrix;
  const float dx = p[0] - camera_pos[0], dy = p[1] - camera_pos[1], dz = p[2] - camera_pos[2];
  float d = dx * m[0][2] + dy * m[1][2] + dz * m[2][2];
  // Stored before the limit of 80 is applied, so sorting and facing tests see the true depth.
  out->fDepth = round_half_away(d);
  if (d < 80) {
    d = 80;
    if (near_count) ++*near_count;
  }
  const float vx = dx * m[0][0] + dy * m[1][0] + dz * m[2][0];
  const float vy = dx * m[0][1] + dy * m[1][1] + dz * m[2][1];
  out->fViewX = vx;
  out->fViewY = vy;
  // Saturated far inside the 64-bit range, so that the steps below cannot
  // overflow; a point that is not a number (a track of infinities) lands on
  // the centre rather than on the range's end.
  auto to_int = [](double v) -> int64_t {
    if (!(v == v)) return 0;
    return v >= 9e15 ? 9000000000000000LL : v <= -9e15 ? -9000000000000000LL : round_half_away_to_int(v);
  };
  const int64_t sx = to_int(static_cast<double>(vx) * VIEWDIST / d + xbase);
  const int64_t sy = 199 - to_int(static_cast<double>(vy) * VIEWDIST / d + ybase);
  // scr_size is in 64ths: at 64 a position stays as it is, at 128 a column of 160 becomes 320. The
  // clamp keeps the narrowing to 32 bits from wrapping.
  out->iScreenX = static_cast<int32_t>(std::clamp<int64_t>((scr_size * sx) >> 6, INT32_MIN, INT32_MAX));
  out->iScreenY = static_cast<int32_t>(std::clamp<int64_t>((scr_size * sy) >> 6, INT32_MIN, INT32_MAX));
}

// Crosses the diagonals a-d and b-c for a normal and compares it with the line from the camera to
// a, so corners must be in view coordinates. Corner order decides the side: a (1,1,10), b
// (-1,1,10), c (1,-1,10), d (-1,-1,10) gives 80 and faces the camera; swapping left and right
// gives -80. A quad without area does not face it.
bool surface_facing_camera(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz,
                           float dx, float dy, float dz) {
  const float u[3] = {ax - dx, ay - dy, az - dz};
  const float v[3] = {bx - cx, by - cy, bz - cz};
  const float w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return w[0] * ax + w[1] * ay + w[2] * az > 0;
}

namespace {

// The first row: points 0, 2, 3, 4, and the wall tops or their stand-ins.
void project_row1(int32_t k) {
  tChunkProjection& row = chunk_projection_row1[k];
  row.iNear = 0;
  const tChunkPoints& p = chunk_points[k];
  // This row is also the far edge of the previous chunk, whose wall words therefore count as well.
  const int32_t prev = k > 0 ? k - 1 : chunk_count - 1;
  project_scene_point(p.fPoint[0], &row.aSlot[0], &row.iNear);
  project_scene_point(p.fPoint[2], &row.aSlot[1], &row.iNear);
  project_scene_point(p.fPoint[3], &row.aSlot[2], &row.iNear);
  project_scene_point(p.fPoint[4], &row.aSlot[3], &row.iNear);
  // The real wall top is used only where walls stand on both sides of this row. Where a wall
  // begins or ends, the top falls onto its base: point 2 for a negative word, point 0 otherwise.
  // When this chunk has no wall, the previous chunk's word decides.
  const int32_t wl = chunk_surface_words[k][3], wlp = chunk_surface_words[prev][3];
  if (wl != 0 && wlp != 0)
    project_scene_point(p.fPoint[1], &row.aSlot[4], &row.iNear);
  else
    row.aSlot[4] = (wl < 0 || (wl == 0 && wlp < 0)) ? row.aSlot[1] : row.aSlot[0];
  // Mirrors the left side: a negative word uses point 3 as the base, otherwise point 4.
  const int32_t wr = chunk_surface_words[k][4], wrp = chunk_surface_words[prev][4];
  if (wr != 0 && wrp != 0)
    project_scene_point(p.fPoint[5], &row.aSlot[5], &row.iNear);
  else
    row.aSlot[5] = (wr < 0 || (wr == 0 && wrp < 0)) ? row.aSlot[2] : row.aSlot[3];
}

// The upper profile; where ext 2 is -2 points 2 and 3 stand on the first
// row's points 0 and 4.
void project_row2(int32_t k) {
  // Needs project_row1 of the same chunk first, because it may copy from that row. Copied points
  // are not counted again in iNear.
  tChunkProjection& row = chunk_projection_row2[k];
  row.iNear = 0;
  const tChunkPoints& p = chunk_profile_points[k];
  const bool low = chunk_surface_words_ext[k][2] == -2;
  for (int i = 0; i < 6; ++i) {
    if (low && i == 2) {
      row.aSlot[2] = chunk_projection_row1[k].aSlot[0];
    } else if (low && i == 3) {
      row.aSlot[3] = chunk_projection_row1[k].aSlot[3];
    } else {
      project_scene_point(p.fPoint[i], &row.aSlot[i], &row.iNear);
    }
  }
}

float d1(int32_t k, int point) { return chunk_projection_row1[k].aSlot[ROW1_SLOT[point]].fDepth; }
float d1_slot(int32_t k, int slot) { return chunk_projection_row1[k].aSlot[slot].fDepth; }
float d2(int32_t k, int point) { return chunk_projection_row2[k].aSlot[point].fDepth; }

float max4(float a, float b, float c, float d) { return std::max(std::max(a, b), std::max(c, d)); }
float min4(float a, float b, float c, float d) { return std::min(std::min(a, b), std::min(c, d)); }

// Lists the surfaces of chunk k with a depth key taken from its own rows and those of the next
// chunk, so both must have been projected. Most keys use the farthest corner, so that a surface is
// drawn before what stands on it.
void collect_chunk(tDrawList* list, int32_t k) {
  const int32_t n = k + 1 < chunk_count ? k + 1 : 0;
  const int32_t* ext = chunk_surface_words_ext[k];
  const int32_t* ext_n = chunk_surface_words_ext[n];
  const int32_t* words = chunk_surface_words[k];

  // A -1 at either end removes the whole upper profile of this chunk, not just its middle surface.
  const bool upper_skipped = ext[2] == -1 || ext_n[2] == -1;
  if (!upper_skipped && ext[2] != -2) {
    const float dk = std::max(d2(k, 2), d2(k, 3));
    const float dn = ext_n[2] == -2 ? std::max(d1(n, 0), d1(n, 4)) : std::max(d2(n, 2), d2(n, 3));
    draw_list_add_surface6(list, k, std::max(dk, dn));
  }
  draw_list_add_road(list, k, max4(d1(k, 2), d1(k, 3), d1(n, 2), d1(n, 3)));
  draw_list_add_verge_left(list, k, max4(d1(k, 0), d1(k, 2), d1(n, 0), d1(n, 2)));
  draw_list_add_verge_right(list, k, max4(d1(k, 3), d1(k, 4), d1(n, 3), d1(n, 4)));

  // A roof needs both walls. A word below -1 is keyed on the next chunk's profile; otherwise the
  // next chunk's word decides: above 0 uses the first row of this chunk, below -1 its profile, and
  // 0 or -1 lists no roof. These keys take the nearest corner, which puts the roof later in the
  // drawing.
  if (words[5] != -1 && words[3] != 0 && words[4] != 0) {
    const int32_t wn = chunk_surface_words[n][5];
    if (words[5] < 0) {
      draw_list_add_roof(list, k, min4(d2(n, 0), d2(n, 1), d2(n, 4), d2(n, 5)));
    } else if (wn > 0) {
      const float left = round_half_away(words[3] < 0 ? d1(k, 2) : d1(k, 0));
      const float right = round_half_away(words[4] < 0 ? d1(k, 3) : d1(k, 4));
      draw_list_add_roof_b(list, k, min4(d1_slot(k, 4), d1_slot(k, 5), left, right));
    } else if (wn < -1) {
      draw_list_add_roof_b(list, k, min4(d2(k, 0), d2(k, 1), d2(k, 4), d2(k, 5)));
    }
  }
  if (!upper_skipped && ext[1] != -1)
    draw_list_add_upper_left(list, k, max4(d2(k, 1), d2(k, 2), d2(n, 1), d2(n, 2)));
  if (!upper_skipped && ext[3] != -1)
    draw_list_add_upper_right(list, k, max4(d2(k, 3), d2(k, 4), d2(n, 3), d2(n, 4)));

  // Only a wall with a height of 0 or more at both ends is keyed on its top points; otherwise the
  // ground points are enough. A negative wall word stands on the inner point and uses the mean:
  // depths 400, 500, 600 and 700 give 550, where the maximum would give 700.
  const bool tall = chunk_shapes[k].fWallHeight >= 0 && chunk_shapes[n].fWallHeight >= 0;
  if (words[3] != 0) {
    if (tall) {
      const float depth = words[3] < 0 ? (d1(k, 2) + d1_slot(k, 4) + d1(n, 2) + d1_slot(n, 4)) / 4
                                       : max4(d1(k, 0), d1_slot(k, 4), d1(n, 0), d1_slot(n, 4));
      draw_list_add_wall_left_mean(list, k, depth);
    } else {
      draw_list_add_wall_left(list, k, max4(d1(k, 0), d1(k, 2), d1(n, 0), d1(n, 2)));
    }
  }
  if (words[4] != 0) {
    if (tall) {
      const float depth = words[4] < 0 ? (d1(k, 3) + d1_slot(k, 5) + d1(n, 3) + d1_slot(n, 5)) / 4
                                       : max4(d1(k, 4), d1_slot(k, 5), d1(n, 4), d1_slot(n, 5));
      draw_list_add_wall_right_mean(list, k, depth);
    } else {
      draw_list_add_wall_right(list, k, max4(d1(k, 3), d1(k, 4), d1(n, 3), d1(n, 4)));
    }
  }
}

// One offset more than is collected before the gap, because a chunk's surfaces end on the next
// chunk's rows. With a gap from 20 to 50, offset 21 is projected but not collected.
bool offset_projected(int32_t offset) { return offset <= view_gap_first + 1 || offset >= view_gap_end; }
bool offset_collected(int32_t offset) { return offset <= view_gap_first || offset >= view_gap_end; }

// A car as drawn: its own pose, plus the offset that hides a network
// correction while it fades out.
tCarDrawPose live_pose(int32_t car) {
  const tCar& c = Car[car];
  float pos[3] = {c.pos[0], c.pos[1], c.pos[2]};
  int16_t yaw = c.rel_yaw, pitch = c.pitch, roll = c.roll;
  track_hooks->NetSimGetDrawPose(car, pos, &yaw, &pitch, &roll);
  return {pos[0], pos[1], pos[2], yaw, pitch, roll};
}

tCarDrawOptions live_options(int32_t car) { return {Car[car].wheel_frame, 0, nullptr}; }

// Lists the visible cars and counts those nearer and farther than the watched one, from which the
// budgets for car bodies and names follow. A car at the same depth counts as farther.
void collect_cars(tDrawList* list, int32_t watched) {
  int32_t nearer = 0, farther = 0, human_near = 0, human_far = 0, listed = 0;
  const float watched_depth = watched >= 0 && watched < CAR_SLOTS ? car_view_entries[watched].fDepth : 0;
  for (int32_t i = 0; i < numcars && i < CAR_SLOTS; ++i) {
    const tCarViewEntry& e = car_view_entries[i];
    // -3 is the one negative chunk value that is still drawn.
    if (e.iChunk != -3 && e.iChunk < 0) continue;
    const int32_t car = e.iCar;
    if (car < 0 || car >= CAR_SLOTS) continue;
    const tCarDrawPose pose = live_pose(car);
    const tCarDrawOptions options = live_options(car);
    draw_list_add_car(list, car, e.fDepth, &pose, &options);
    ++listed;
    if (car == watched) continue;
    const bool human = human_flags[car] != 0;
    if (e.fDepth < watched_depth) {
      ++nearer;
      if (human) ++human_near;
    } else {
      ++farther;
      if (human) ++human_far;
    }
  }
  // Farther cars come up first, so the budget starts from their number. With 1 nearer and 6
  // farther it is 6 + 2 - 1 = 7; with 5 nearer and 4 farther it is 4 + 3 = 7; with 5 nearer and 8
  // farther it stays 8.
  int32_t budget;
  if (listed == 0)
    budget = 2;
  else if (nearer < 2)
    budget = farther + 2 - nearer;
  else
    budget = farther <= 5 ? farther + std::min(nearer, 3) : farther;
  const int32_t human_budget = human_far + (human_near <= 1 ? 2 - human_near : 0);
  switch (names_mode) {
    case 0: car_name_count = 1000; break;
    case 1: car_name_count = budget; break;
    case 2: car_name_count = human_budget; break;
    default: car_name_count = nearer; break;
  }
  near_human_cars = human_near;
  car_draw_budget = budget;
}

void collect_start_objects(tDrawList* list, int32_t view) {
  // Start objects belong to a game load only, and go once the countdown has passed -71.
  if (track_load_mode() != 0 || countdown < -71 || replay_mode == 2 || game_type == 2 || show_race) return;
  const int v = view == 1 ? 1 : 0;
  for (int i = 0; i < 3; ++i) {
    const float* p = start_objects[v][i].current;
    const float d = (p[0] - camera_pos[0]) * view_matrix[0][2] + (p[1] - camera_pos[1]) * view_matrix[1][2] +
                    (p[2] - camera_pos[2]) * view_matrix[2][2];
    // An object behind the camera is left out here, since the list is not clipped by chunk.
    if (d > 0) draw_list_add_start_object(list, i, d);
  }
}

// A cube of side 200 at the start object, turned by the camera heading and
// its spin, faces drawn far to near.
void draw_start_object(int32_t view, int32_t index) {
  static const float CUBE[8][3] = {{-100, 100, -100}, {-100, -100, -100}, {100, -100, -100}, {100, 100, -100},
                                   {-100, 100, 100},  {-100, -100, 100},  {100, -100, 100},  {100, 100, 100}};
  static const int FACES[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}};
  const tStartObject& o = start_objects[view == 1 ? 1 : 0][index < 0 ? 0 : index > 2 ? 2 : index];
  const int angle = (worlddirn + o.spin) & ANGLE_MASK;
  const float cs = cos_table[angle], sn = sin_table[angle];
  float corners[8][3];
  float depth[8];
  for (int i = 0; i < 8; ++i) {
    corners[i][0] = CUBE[i][0] * cs - CUBE[i][1] * sn + o.current[0];
    corners[i][1] = CUBE[i][0] * sn + CUBE[i][1] * cs + o.current[1];
    corners[i][2] = CUBE[i][2] + o.current[2];
    depth[i] = round_half_away((corners[i][0] - camera_pos[0]) * view_matrix[0][2] +
                          (corners[i][1] - camera_pos[1]) * view_matrix[1][2] +
                          (corners[i][2] - camera_pos[2]) * view_matrix[2][2]);
  }
  // Faces are painted over one another, so the farthest mean depth goes first. The stable sort
  // keeps equal faces in table order.
  int order[6] = {0, 1, 2, 3, 4, 5};
  float mean[6];
  for (int f = 0; f < 6; ++f)
    mean[f] = (depth[FACES[f][0]] + depth[FACES[f][1]] + depth[FACES[f][2]] + depth[FACES[f][3]]) / 4;
  std::stable_sort(order, order + 6, [&](int a, int b) { return mean[a] > mean[b]; });
  // The word changes with the countdown: one from 72 up, another from 71 to 0, the third below 0.
  const uint32_t word = countdown >= 72 ? 0x2101 : countdown >= 0 ? 0x2102 : 0x2103;
  const int handle = game_render_has_texture(renderer, 18);
  for (int f : order) {
    tSurfaceRecord q;
    for (int c = 0; c < 4; ++c) {
      const float* p = corners[FACES[f][c]];
      q.aCorners[c] = {p[0], p[1], p[2], {0, 0}};
    }
    texture_corner_uvs(0, half_textures);
    game_render_draw_object(renderer, &q, handle, word, 1.0f);
  }
}

bool draw_surface_cb(const tSurfaceRecord* quad, const tSurfaceRequest* request, void*) {
  emit_track_surface(renderer, quad, request);
  return true;
}

const tProjectedPoint& p2(int32_t k, int point) { return chunk_projection_row2[k].aSlot[point]; }

// The upper surface between profile points a and b faces the camera.
bool upper_faces(int32_t k, int a, int b) {
  const int32_t n = k + 1 < chunk_count ? k + 1 : 0;
  const tProjectedPoint &A = p2(k, a), &B = p2(k, b), &C = p2(n, a), &D = p2(n, b);
  return surface_facing_camera(A.fViewX, A.fViewY, A.fDepth, B.fViewX, B.fViewY, B.fDepth, C.fViewX, C.fViewY,
                               C.fDepth, D.fViewX, D.fViewY, D.fDepth);
}

void draw_upper(int32_t k, int surface, int ext_index, int a, int b) {
  const int32_t w = chunk_surface_words_ext[k][ext_index];
  // The -1 test has to come first: -1 has every bit set and would otherwise pass as
  // POLY_BOWTIE_SPLIT, which skips the facing test.
  if (w == -1 || chunk_surface_words_ext[k][2] == -1) return;
  if ((w & POLY_BOWTIE_SPLIT) || upper_faces(k, a, b)) emit_chunk_surface(k, static_cast<int16_t>(surface), true, draw_surface_cb, nullptr);
}

void draw_car_entry(const tDrawList* list, int n, int32_t car) {
  if (car < 0 || car >= CAR_SLOTS) return;
  tCarDrawPose pose = live_pose(car);
  tCarDrawOptions options = live_options(car);
  // The pose stored at collection goes before the live one, so that the car is drawn where it was
  // sorted.
  if (const tDrawRecord* record = draw_list_record(list, n); record && record->nClass == 1) {
    pose = record->payload.car.pose;
    options = record->payload.car.options;
  }
  // Draws only while the budget is between -2 and 6. A budget of 8 skips the two farthest cars and
  // leaves room for the next nine. Replays of mode 2, show races and the full draw distance draw
  // every listed car.
  if ((car_draw_budget >= -2 && car_draw_budget <= 6) || show_race || replay_mode == 2 ||
      g_infinite_draw_distance >= 1.0f)
    game_render_draw_car(renderer, car, &pose, &options);
  // Counts down for skipped cars too; otherwise a budget above 6 would never come into range.
  --car_draw_budget;
  if (names_mode == 1 || ((names_mode == 2 || names_mode == 3) && human_flags[car])) --car_name_count;
}

}  // namespace

void draw_track_scene(uint8_t*, int32_t view, int32_t watched_car, const tSceneCamera* camera,
                      const tSceneProjection* projection) {
  // A null camera or projection leaves the renderer's current one in place.
  if (camera) game_render_set_camera(renderer, camera);
  if (projection) game_render_set_projection(renderer, projection);
  tDrawList* list = draw_list_get();
  draw_list_clear(list);
  const int32_t n = chunk_count;
  if (n >= 1 && n <= MAX_TRACK_CHUNKS && view_last_offset >= 0) {
    // Runs one offset past the last so that the final chunk has its next row. All rows must be
    // done before any chunk is collected.
    for (int32_t offset = 0; offset <= view_last_offset + 1; ++offset) {
      if (!offset_projected(offset)) continue;
      const int32_t k = wrap_full(view_first_chunk + offset, n);
      project_row1(k);
      project_row2(k);
    }
    for (int32_t offset = view_last_offset; offset >= 0; --offset) {
      if (!offset_collected(offset)) continue;
      collect_chunk(list, wrap_full(view_first_chunk + offset, n));
    }
  }
  collect_cars(list, watched_car);
  for (int32_t i = 0; i < building_view_count && i < MAX_BUILDINGS; ++i)
    if (building_view_list[i].iBuilding >= 0)
      draw_list_add_building(list, building_view_list[i].iBuilding, building_view_list[i].fDepth);
  collect_start_objects(list, view);

  sort_draw_list(list);
  // The band threads fill while the walk goes on making the next polygons.
  rasteriser_bands_begin();
  // Walks from the end of the sorted list, where the farthest entries are, so nearer surfaces
  // paint over them.
  for (int i = draw_list_count(list) - 1; i >= 0; --i) {
    const tDrawEntry& e = list->entries[i];
    const int32_t k = e.index;
    // Cars, buildings and start objects carry an index of their own; for the rest it is a chunk
    // and must lie on the track.
    if (e.kind != DRAW_CAR && e.kind != DRAW_BUILDING && e.kind != DRAW_START_OBJECT && !on_track(k)) continue;
    switch (e.kind) {
      case DRAW_CAR: draw_car_entry(list, i, k); break;
      case DRAW_WALL_LEFT:
      case DRAW_WALL_LEFT_MEAN: emit_chunk_surface(k, 3, true, draw_surface_cb, nullptr); break;
      case DRAW_WALL_RIGHT:
      case DRAW_WALL_RIGHT_MEAN: emit_chunk_surface(k, 4, true, draw_surface_cb, nullptr); break;
      case DRAW_ROAD: emit_chunk_surface(k, 0, true, draw_surface_cb, nullptr); break;
      case DRAW_VERGE_LEFT: emit_chunk_surface(k, 1, true, draw_surface_cb, nullptr); break;
      case DRAW_VERGE_RIGHT: emit_chunk_surface(k, 2, true, draw_surface_cb, nullptr); break;
      case DRAW_ROOF: emit_chunk_surface(k, 5, true, draw_surface_cb, nullptr); break;
      case DRAW_SURFACE6:
        if (upper_faces(k, 2, 3)) emit_chunk_surface(k, 6, true, draw_surface_cb, nullptr);
        break;
      case DRAW_UPPER_LEFT:
        // Each upper side is one entry but two surfaces, and the outer one is drawn before the
        // inner one. Each has its own facing test.
        draw_upper(k, 9, 0, 0, 1);
        draw_upper(k, 7, 1, 1, 2);
        break;
      case DRAW_UPPER_RIGHT:
        draw_upper(k, 10, 4, 4, 5);
        draw_upper(k, 8, 3, 3, 4);
        break;
      case DRAW_BUILDING: draw_building(k); break;
      case DRAW_START_OBJECT: draw_start_object(view, k); break;
      default: break;
    }
  }
  for (int32_t i = 0; i < tower_count && i < MAX_TOWERS; ++i) project_tower(i);
  track_hooks->draw_track_overlays(renderer);
  rasteriser_bands_end();
}
