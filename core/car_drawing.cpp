/*
 * Finds the cars a view may draw and their nearest depth, then draws a car's shadow, body,
 * particles and name label. car_draw_list fills the view entries; draw_car takes model points
 * through body rotation, pose and chunk to the world and the screen, gathers visible polygons and
 * particles in one list, sorts it from far to near and hands it to the renderer. draw_car_gpu
 * draws the particles alone, with a depth for each quad. Projection reads the current camera
 * values, so the camera has to be placed first; draw_car's buffers are shared, so cars are drawn
 * one at a time.
 */
#include "core/car_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/angle_tables.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/car_particles.h"
#include "core/control_tick.h"
#include "core/race_helpers.h"
#include "core/track_contact.h"
#include "platform/settings.h"
#include "track/game_renderer.h"
#include "track/hud_fonts.h"
#include "track/language.h"
#include "track/picture.h"
#include "track/race_messages.h"
#include "track/rasteriser.h"
#include "track/texture_packs.h"
#include "track/track_data.h"
#include "track/track_scene.h"
#include "track/view_transform.h"

// Each pair is a colour and the one draw_car puts in its place. The test compares against 0 to
// 255, so -1 matches no polygon and leaves a design unchanged.
const int16_t car_variant_pairs[14][2] = {{-1, -1}, {207, 195}, {231, 171}, {231, 255}, {-1, -1},
                                          {195, 171}, {143, 219}, {-1, -1}, {-1, -1}, {-1, -1},
                                          {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
const uint8_t car_label_colours[14] = {255, 207, 231, 171, 219, 195, 143, 243, 159, 159, 159, 159, 159, 112};

namespace {

// The body rotation (car frame x forward, y left, z up) from 14-bit angles.
struct tBody {
  float m[3][3];
};
// Column 0 is where the car's forward axis ends up, column 1 its left and column 2 its up axis. A
// positive pitch lifts the nose and a positive roll lowers the left side. Masking lets callers
// pass sums that are negative or past a full turn.
tBody body_rotation(int yaw, int pitch, int roll) {
  const float sy = sin_table[yaw & ANGLE_MASK], cy = cos_table[yaw & ANGLE_MASK];
  const float sp = sin_table[pitch & ANGLE_MASK], cp = cos_table[pitch & ANGLE_MASK];
  const float sr = sin_table[roll & ANGLE_MASK], cr = cos_table[roll & ANGLE_MASK];
  return {{{cy * cp, cy * sp * sr - sy * cr, -sy * sr - cy * sp * cr},
           {sy * cp, sy * sp * sr + cy * cr, cy * sr - sy * sp * cr},
           {sp, -cp * sr, cp * cr}}};
}
void apply(const tBody& b, const float* p, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = b.m[i][0] * p[0] + b.m[i][1] * p[1] + b.m[i][2] * p[2];
}
// A point of the car's frame (a particle's place) in the world.
void car_point_to_world(const tBody& body, const tCarDrawPose& pose, int32_t chunk, const float* point,
                        float* world) {
  float local[3];
  apply(body, point, local);
  local[0] += pose.fX;
  local[1] += pose.fY;
  local[2] += pose.fZ;
  chunk_point_to_world(chunk, local, world);
}

float forward_depth(const float* world) {
  return (world[0] - camera_pos[0]) * view_matrix[0][2] + (world[1] - camera_pos[1]) * view_matrix[1][2] +
         (world[2] - camera_pos[2]) * view_matrix[2][2];
}

// A projected point: screen x, y, world x, y, z, view x, y and depth.
struct tCarPoint {
  float sx, sy;
  float w[3];
  float vx, vy, depth;
};

int32_t saturate_shift(double v) {
  const double s = v >= 2147483647.0 ? 2147483647.0 : v <= -2147483648.0 ? -2147483648.0 : v;
  return static_cast<int32_t>(s);
}

// The near limit only holds the divisor up; out->depth keeps the true depth, even behind the
// camera, so callers can reject a point afterwards. With VIEWDIST 200, xbase 160 and scr_size 128,
// a point at vx 100 and depth 400 lands at 50 + 160 = 210, then 210 x 128 / 64 = 420.
void project(const float* world, tCarPoint* out, float near_limit = 80) {
  const float d[3] = {world[0] - camera_pos[0], world[1] - camera_pos[1], world[2] - camera_pos[2]};
  const float vx = d[0] * view_matrix[0][0] + d[1] * view_matrix[1][0] + d[2] * view_matrix[2][0];
  const float vy = d[0] * view_matrix[0][1] + d[1] * view_matrix[1][1] + d[2] * view_matrix[2][1];
  const float vz = d[0] * view_matrix[0][2] + d[1] * view_matrix[1][2] + d[2] * view_matrix[2][2];
  const float depth = vz < near_limit ? near_limit : vz;
  const int64_t x = saturate_shift(static_cast<double>(vx) * VIEWDIST / depth + xbase);
  // Screen y runs down from 199. The 64-bit type keeps the subtraction and the product with
  // scr_size from overflowing when the value was limited.
  const int64_t y = 199 - static_cast<int64_t>(saturate_shift(static_cast<double>(vy) * VIEWDIST / depth + ybase));
  out->sx = static_cast<float>(saturate_shift(static_cast<double>((x * scr_size) >> 6)));
  out->sy = static_cast<float>(saturate_shift(static_cast<double>((y * scr_size) >> 6)));
  for (int k = 0; k < 3; ++k) out->w[k] = world[k];
  out->vx = vx;
  out->vy = vy;
  out->depth = vz;
}

int32_t to_point(float v) {
  return v >= 2147483520.0f ? 2147483520 : v <= -2147483520.0f ? -2147483520 : static_cast<int32_t>(v);
}

// The record through which the ground under a car off the road is read
// from the upper profile: the chunk's level frame (its rotation only turns
// about the vertical) in place of its own.
tTrackChunk level_frame_record(int32_t k) {
  tChunkFrame frame;
  chunk_frame(k, &frame);
  tTrackChunk record = track_chunks[k];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) record.fRotation[i][j] = frame.rotation[i][j];
    record.fNegCentre[i] = frame.neg_centre[i];
  }
  return record;
}

// A world point into a chunk record's frame and back.
void world_to_record(const tTrackChunk& r, const float* world, float* local) {
  // A rotation's inverse is its transpose, so this way reads the matrix by columns and
  // record_to_world by rows; fNegCentre is added here and taken off there.
  const float v[3] = {world[0] + r.fNegCentre[0], world[1] + r.fNegCentre[1], world[2] + r.fNegCentre[2]};
  for (int j = 0; j < 3; ++j) local[j] = r.fRotation[0][j] * v[0] + r.fRotation[1][j] * v[1] + r.fRotation[2][j] * v[2];
}
void record_to_world(const tTrackChunk& r, const float* local, float* world) {
  for (int i = 0; i < 3; ++i)
    world[i] = r.fRotation[i][0] * local[0] + r.fRotation[i][1] * local[1] + r.fRotation[i][2] * local[2] -
               r.fNegCentre[i];
}

}  // namespace

// Builds four corners under the car, finds the ground height below each in a chunk's frame, drops
// the corners that are above it and returns them in the world. False means no shadow: no valid
// chunk, a car off the road with two or more corners at or below the ground, or a lane without a
// floor where the chunk's third extra surface word is negative.
bool car_shadow_corners(const tCar& c, const tCarDrawPose& pose, float world_corners[4][3]) {
  int yaw = pose.nYaw, pitch = pose.nPitch + c.pitch_wobble + c.pitch_offset,
      roll = pose.nRoll + c.roll_wobble + c.roll_offset;
  // The same sum of angles as in draw_car, so that the shadow turns with the body; change both
  // together.
  if (c.cur_chunk != -1 && !paused) {
    yaw += static_cast<int16_t>(c.shake_z);
    pitch += static_cast<int16_t>(c.shake_y);
    roll += c.shake_x;
  }
  const tBody body = body_rotation(yaw & ANGLE_MASK, pitch & ANGLE_MASK, roll & ANGLE_MASK);
  const int design = car_design_valid(c.design) ? c.design : 0;
  const float hl = car_half_length, hw = car_half_width - (design <= 7 ? 50.0f : 0.0f);
  const bool on = chunk_valid(c.cur_chunk);
  const int32_t k = on ? c.cur_chunk : c.last_chunk;
  if (!chunk_valid(k)) return false;
  float corner[4][3];
  float car_local[3];
  // On a chunk the pose is already in that chunk's frame. Otherwise it is in the world and is
  // brought into the frame of the last chunk below.
  if (on) {
    const float frame[4][3] = {{hl, hw, 0}, {-hl, hw, 0}, {-hl, -hw, 0}, {hl, -hw, 0}};
    const float at[3] = {pose.fX, pose.fY, pose.fZ};
    for (int i = 0; i < 4; ++i) {
      apply(body, frame[i], corner[i]);
      for (int a = 0; a < 3; ++a) corner[i][a] += at[a];
    }
    car_local[0] = pose.fX;
    car_local[1] = pose.fY;
    car_local[2] = pose.fZ;
  } else {
    int ry, rp, rr;
    world_to_chunk_angles(pose.nYaw, pose.nPitch, pose.nRoll, k, &ry, &rp, &rr);
    const float H = car_model_boxes[0][4][2] - car_model_boxes[0][0][2];
    const int r = rr & ANGLE_MASK;
    float frame[4][3];
    // Picks the two lengthwise edges that reach farthest to either side at this roll, so the
    // shadow covers the rolled body's outline. At a quarter turn, r = 4096, the corners at height
    // H land H to one side and the others at 0, giving a shadow as wide as the car is tall.
    if (r <= 4096) {
      const float f[4][3] = {{hl, hw, H}, {-hl, hw, H}, {-hl, -hw, 0}, {hl, -hw, 0}};
      std::memcpy(frame, f, sizeof f);
    } else if (r <= 8192) {
      const float f[4][3] = {{hl, -hw, H}, {-hl, -hw, H}, {-hl, hw, 0}, {hl, hw, 0}};
      std::memcpy(frame, f, sizeof f);
    } else if (r <= 12288) {
      const float f[4][3] = {{hl, -hw, 0}, {-hl, -hw, 0}, {-hl, hw, H}, {hl, hw, H}};
      std::memcpy(frame, f, sizeof f);
    } else {
      const float f[4][3] = {{hl, hw, 0}, {-hl, hw, 0}, {-hl, -hw, H}, {hl, -hw, H}};
      std::memcpy(frame, f, sizeof f);
    }
    const float at[3] = {pose.fX, pose.fY, pose.fZ};
    for (int i = 0; i < 4; ++i) {
      float w[3];
      apply(body, frame[i], w);
      for (int a = 0; a < 3; ++a) w[a] += at[a];
      world_point_to_chunk(k, w, corner[i]);
    }
    world_point_to_chunk(k, at, car_local);
  }

  // The ground under each corner.
  const tChunkShape& shape = chunk_shapes[k];
  const float W = track_chunks[k].fHalfWidth, VL = shape.fLeftVergeWidth, VR = shape.fRightVergeWidth;
  const int32_t e = chunk_surface_words_ext[k][2];
  const float y0 = car_local[1], z0 = car_local[2];
  const int32_t side_wall = y0 > 0 ? shape.iLeftWallType : shape.iRightWallType;
  // A car on the road beside a wall of these types, and below its top, takes the camber height for
  // all four corners, even one that reaches past the road's edge.
  const bool camber_only = std::fabs(y0) < W && (side_wall == 5 || side_wall == 6 || side_wall == 9) &&
                           z0 < shape.fWallHeight;
  auto beyond = [&](float y) { return y > W + VL || y < -(W + VR); };
  auto profile = [k](float y) { return static_cast<float>(chunk_profile_height(y, k, nullptr)); };
  const int lane = c.lane_side >= 0 && c.lane_side <= 2 ? c.lane_side : 1;
  const bool no_floor = (chunk_surface_words[k][lane] & SURFACE_NO_FLOOR) != 0;
  float g[4];
  // Off the road with every corner beside the track, under an upper
  // profile that is a surface of its own: the ground is the profile, read
  // in the chunk's level frame, and the shadow lies in that frame.
  bool level = false;
  tTrackChunk level_record{};
  if (e == -2) {
    for (int i = 0; i < 4; ++i)
      g[i] = camber_only ? chunk_camber_height(corner[i][0], corner[i][1], k)
             : beyond(corner[i][1]) ? profile(corner[i][1])
                                    : chunk_height_offset(corner[i][0], corner[i][1], k);
  } else {
    int failed = 0;
    for (int i = 0; i < 4; ++i) {
      g[i] = camber_only ? chunk_camber_height(corner[i][0], corner[i][1], k)
                         : chunk_height_offset(corner[i][0], corner[i][1], k);
      // A corner fails when it is past the verge, the lane has no floor, or it lies more than 400
      // under the surface: with ground at 0, a height of -400 passes and -401 fails.
      if (beyond(corner[i][1]) || no_floor || corner[i][2] < g[i] - 400) ++failed;
    }
    // All four must fail: while one corner still has the road under it, every corner keeps the
    // road height.
    if (failed == 4 && e != -1) {
      if (e >= 2 && c.drive_state != DRIVE_ON_ROAD) {
        level = true;
        level_record = level_frame_record(k);
        for (int i = 0; i < 4; ++i) {
          float w[3];
          chunk_point_to_world(k, corner[i], w);
          // Goes through the world, since the corner is in the chunk's own frame, which may be
          // tilted, and the profile is read in the level one.
          world_to_record(level_record, w, corner[i]);
          g[i] = static_cast<float>(chunk_profile_height(corner[i][1], k, &level_record));
        }
      } else {
        for (int i = 0; i < 4; ++i)
          g[i] = camber_only ? chunk_camber_height(corner[i][0], corner[i][1], k) : profile(corner[i][1]);
      }
    }
  }
  // Corners above the ground drop on to it; the rest stay where they are and are counted. In the
  // level frame nothing is counted, so the test for two sunk corners cannot reject that shadow.
  int at_or_below = 0;
  for (int i = 0; i < 4; ++i) {
    if (corner[i][2] > g[i])
      corner[i][2] = g[i];
    else if (!level)
      ++at_or_below;
  }
  if (!(c.drive_state == DRIVE_ON_ROAD || at_or_below < 2)) return false;
  if (e < 0 && no_floor) return false;
  for (int i = 0; i < 4; ++i) {
    if (level)
      record_to_world(level_record, corner[i], world_corners[i]);
    else
      chunk_point_to_world(k, corner[i], world_corners[i]);
  }
  return true;
}

namespace {

void draw_shadow(const tCar& c, const tCarDrawPose& pose) {
  float corners[4][3];
  if (!car_shadow_corners(c, pose, corners)) return;
  tPolygonRecord record{};
  record.uiFlags = 0x202002;
  record.nPoints = 4;
  for (int i = 0; i < 4; ++i) {
    tCarPoint p;
    project(corners[i], &p);
    // project stops its divisor at 80, so a nearer corner would land in the wrong place and bend
    // the quad; the whole shadow is left out instead.
    if (p.depth < 80) return;
    record.aPoints[i] = {to_point(p.sx), to_point(p.sy)};
  }
  game_render_draw_polygon(renderer, &record, 0, nullptr);
}

// Shared by all cars, so draw_car is not re-entrant. The list holds up to 256 polygons and 32
// particles; PARTICLES_PER_RECORD must not be above 32.
tCarPoint points[120];
tCarPolyEntry entries[256 + 32];
tCarPoint particle_points[32][2];

uint32_t sprite_flags(const tParticle& p) {
  uint32_t flags = static_cast<uint32_t>(p.sprite);
  if (p.state & 0x1000) flags |= POLY_MIRROR;
  if (p.state & 0x0400) flags |= POLY_FLIP;
  return flags;
}

void draw_particle(const tParticle& p, const tCarPoint* pts, float near_limit) {
  const float depth = pts[0].depth;
  if (!(depth > near_limit)) return;
  // The size shrinks with depth: size 40 at VIEWDIST 200 and depth 400 gives s = 20, and at
  // scr_size 64 half is also 20, a quad 40 pixels across.
  const float s = p.size * static_cast<float>(VIEWDIST) / depth;
  const float half = s * static_cast<float>(scr_size) / 64.0f;
  tPolygonRecord record{};
  record.nPoints = 4;
  const int kind = p.state & 0xFF;
  record.uiFlags = sprite_flags(p);
  // A streak from the present point to the moved one, widened by half on each side at right angles
  // to its direction.
  if (kind == 1) {
    float dx = pts[1].sx - pts[0].sx, dy = pts[1].sy - pts[0].sy;
    float length = std::sqrt(dx * dx + dy * dy);
    // Below one pixel the direction is unreliable and the division could meet zero, so a vertical
    // one is used.
    if (length < 1) {
      dx = 0;
      dy = -1;
      length = 1;
    }
    const float nx = -dy / length * half, ny = dx / length * half;
    record.aPoints[0] = {to_point(pts[1].sx + nx), to_point(pts[1].sy + ny)};
    record.aPoints[1] = {to_point(pts[0].sx + nx), to_point(pts[0].sy + ny)};
    record.aPoints[2] = {to_point(pts[0].sx - nx), to_point(pts[0].sy - ny)};
    record.aPoints[3] = {to_point(pts[1].sx - nx), to_point(pts[1].sy - ny)};
    record.uiFlags |= POLY_WINDING_FIX;
  } else {
    if (!(s > 0 && s < 100)) return;
    record.aPoints[0] = {to_point(pts[0].sx + half), to_point(pts[0].sy - half)};
    record.aPoints[1] = {to_point(pts[0].sx - half), to_point(pts[0].sy - half)};
    record.aPoints[2] = {to_point(pts[0].sx - half), to_point(pts[0].sy + half)};
    record.aPoints[3] = {to_point(pts[0].sx + half), to_point(pts[0].sy + half)};
  }
  const int handle = (record.uiFlags & POLY_TEXTURED) ? game_render_has_texture(renderer, 18) : 0;
  game_render_draw_polygon(renderer, &record, handle, nullptr);
}

void draw_label(int car, const tCar& c, const tBody& body, const tCarDrawPose& pose) {
  if (car_name_count < -2 || car_name_count > 15) return;
  const bool human = human_flags[car & 15] != 0;
  if (!((names_mode == 1) || (names_mode == 2 && human) || (names_mode == 3 && !human))) return;
  if (replay_mode == 2 || (c.status_flags & CAR_REMOVED) || show_race || attract_demo) return;
  const int design = car_design_valid(c.design) ? c.design : 0;
  const float top[3] = {0, 0, car_model_boxes[design][4][2]};
  float local[3];
  apply(body, top, local);
  local[0] += pose.fX;
  local[1] += pose.fY;
  local[2] += pose.fZ;
  float w[3];
  chunk_point_to_world(c.cur_chunk, local, w);
  tCarPoint anchor;
  project(w, &anchor);
  const int place = c.race_position;
  const int line = (race_car_count > 1 && place == race_car_count - 1) ? 21 : 6 + (place < 0 ? 0 : place > 15 ? 15 : place);
  char text[64];
  std::snprintf(text, sizeof text, "%.8s (%.40s)", driver_names[car & 15], front_texts[line]);
  const int width = 5 * static_cast<int>(std::strlen(text));
  const int ax = to_point(anchor.sx), ay = to_point(anchor.sy);
  const int x = ax - width / 2;
  if (!(x >= 0 && x < screen_width - width && ay - 16 > 0 && ay - 16 < screen_height - 16 && width > 0)) return;
  // The text lies over the car's fills, outside the rasteriser.
  hud_print_between_fills(hud_pictures[0], text, mirror_view ? ax + width / 2 : x, ay - 16, mirror_view != 0);
  tPolygonRecord pointer{};
  pointer.uiFlags = car_label_colours[design];
  pointer.nPoints = 4;
  pointer.aPoints[0] = {ax + 6, ay - 7};
  pointer.aPoints[1] = {ax - 5, ay - 7};
  pointer.aPoints[2] = {ax, ay - 1};
  pointer.aPoints[3] = {ax + 6, ay - 7};
  game_render_draw_polygon(renderer, &pointer, 0, nullptr);
}

// The range test of the track scene's view range; true when hidden.
bool outside_view_range(int32_t c) {
  // The visible chunks run from S to E and may pass the end of the lap: with S = 90 and E = 10,
  // chunks 95 and 5 are shown and 50 is hidden. When M and L are both set, the chunks strictly
  // between them are hidden too, so M = 20 and L = 40 hide 30. Looking back mirrors the tests.
  const int32_t S = camera_chunk, E = view_range_end, M = view_main_end, L = view_link_chunk;
  if (!view_backwards) {
    if (S < E ? (c < S || c > E) : (E < c && c < S)) return true;
    if (M >= 0 && L >= 0) return M < L ? (M < c && c < L) : (c > M || c < L);
  } else {
    if (S > E ? (c < E || c > S) : (S < c && c < E)) return true;
    if (M >= 0 && L >= 0) return M <= L ? (c < M || c > L) : (L < c && c < M);
  }
  return false;
}

}  // namespace

int car_poly_compare(const void* a, const void* b) {
  const float x = static_cast<const tCarPolyEntry*>(a)->fDepth, y = static_cast<const tCarPolyEntry*>(b)->fDepth;
  return x > y ? -1 : x < y ? 1 : 0;
}

namespace {

// Takes the right run's entry first only when it is strictly nearer the
// front of the order: car_poly_compare(left, right) > 0.
bool right_first(const tCarPolyEntry& left, const tCarPolyEntry& right) { return left.fDepth < right.fDepth; }

// One buffer serves all levels: both halves are finished with it before their merge begins.
tCarPolyEntry sort_scratch[256 + 32];

// Sorts b[0..n-1]: each half, then merges them through the scratch.
void merge_sort(tCarPolyEntry* b, int n) {
  if (n <= 1) return;
  int n1 = n / 2, n2 = n - n1;
  tCarPolyEntry *b1 = b, *b2 = b + n1;
  merge_sort(b1, n1);
  merge_sort(b2, n2);
  tCarPolyEntry* out = sort_scratch;
  while (n1 > 0 && n2 > 0) {
    // A tie takes the left entry, so equal depths keep the order in which they were added.
    if (!right_first(*b1, *b2)) {
      *out++ = *b1++;
      --n1;
    } else {
      *out++ = *b2++;
      --n2;
    }
  }
  for (; n1 > 0; --n1) *out++ = *b1++;
  // The rest of the right run is in place already.
  for (int i = 0; i < n - n2; ++i) b[i] = sort_scratch[i];
}

}  // namespace

void sort_car_polys(tCarPolyEntry* entries, int count) {
  // More than 288 entries do not fit the scratch; qsort then takes over, without a promise about
  // the order of equal depths.
  if (count > static_cast<int>(sizeof sort_scratch / sizeof sort_scratch[0])) {
    std::qsort(entries, static_cast<size_t>(count), sizeof entries[0], car_poly_compare);
    return;
  }
  merge_sort(entries, count);
}

void car_draw_list(int32_t viewing_car, int32_t camera_type) {
  const int count = numcars < 0 ? 0 : numcars > CAR_SLOTS ? CAR_SLOTS : numcars;
  for (int i = 0; i < CAR_SLOTS; ++i) car_view_entries[i] = {-2, i, -1.0f};
  for (int i = 0; i < count; ++i) {
    const tCar& c = Car[i];
    const int32_t chunk = c.cur_chunk == -1 ? c.last_chunk : c.cur_chunk;
    if (c.lives < 0) continue;
    if (g_infinite_draw_distance < 1.0f && outside_view_range(chunk)) continue;
    const int design = car_design_valid(c.design) ? c.design : 0;
    const tBody body = body_rotation(c.rel_yaw, c.pitch + c.pitch_offset, c.roll + c.roll_offset);
    float depth = 1073676288.0f;
    for (int k = 0; k < 8; ++k) {
      float local[3], world[3];
      apply(body, car_model_boxes[design][k], local);
      for (int a = 0; a < 3; ++a) local[a] += c.pos[a];
      chunk_point_to_world(c.cur_chunk, local, world);
      depth = std::min(depth, forward_depth(world));
    }
    car_view_entries[i] = {chunk, i, depth};
    // From these two camera types the car is not shown to itself; its depth is still stored.
    if (i == viewing_car && (camera_type == 0 || camera_type == -1)) car_view_entries[i].iChunk = -2;
  }
}

// Draws the shadow, then body and particles in one depth order, then the label on top. The pose is
// in the frame of the car's chunk, or in the world when it has none.
void draw_car(int car, uint8_t*, float distance, tCarDrawPose pose, const tCarDrawOptions* options) {
  if (car < 0 || car >= CAR_SLOTS) return;
  texture_corner_uvs(0, half_textures);
  const tCar& c = Car[car];
  const int design = car_design_valid(c.design) ? c.design : 0;
  const tCarModel& model = car_models[design];
  int yaw = pose.nYaw, pitch = pose.nPitch + c.pitch_wobble + c.pitch_offset,
      roll = pose.nRoll + c.roll_wobble + c.roll_offset;
  if (c.cur_chunk != -1 && !paused) {
    yaw += static_cast<int16_t>(c.shake_z);
    pitch += static_cast<int16_t>(c.shake_y);
    roll += c.shake_x;
  }
  yaw &= ANGLE_MASK;
  pitch &= ANGLE_MASK;
  roll &= ANGLE_MASK;
  const tBody body = body_rotation(yaw, pitch, roll);
  int16_t pair[2] = {car_variant_pairs[design][0], car_variant_pairs[design][1]};
  if (options && options->pColourPair) {
    pair[0] = options->pColourPair[0];
    pair[1] = options->pColourPair[1];
  }
  const bool removed = (c.status_flags & CAR_REMOVED) != 0;

  // The shadow goes first, under the body. At 8000 or farther it is dropped only when
  // near_human_cars is 4 or more, unless the draw distance is infinite.
  if ((g_infinite_draw_distance >= 1.0f || distance < 8000 || near_human_cars < 4) && distance > 0 &&
      !(detail_flags & 0x100) && !removed)
    draw_shadow(c, pose);

  const int32_t chunk = chunk_valid(c.cur_chunk) ? c.cur_chunk : -1;
  int count = 0;
  float farthest = 0;
  const bool body_shown = !(removed && !g_show_car_on_explosion);
  const int point_count = model.point_count < 120 ? model.point_count : 120;
  if (body_shown) {
    const bool shrunk = (cheat_flags & 0x8000) != 0, pulsing = (cheat_flags & 0x10000) != 0;
    // w runs from -0.5 to 0.5, so the car swells and shrinks between half and one and a half times
    // its size. Slots are an eighth of a turn apart, which keeps neighbours out of step.
    const float w = pulsing ? 0.5f * sin_table[(car * 2048 + anim_angle) & ANGLE_MASK] : 0.0f;
    for (int i = 0; i < point_count; ++i) {
      float p[3] = {model.points[i].fX, model.points[i].fY, model.points[i].fZ};
      if (shrunk) {
        p[0] *= 0.25f;
        p[1] *= 0.25f;
      }
      if (pulsing)
        for (float& v : p) v += v * w;
      float local[3], world[3];
      apply(body, p, local);
      local[0] += pose.fX;
      local[1] += pose.fY;
      local[2] += pose.fZ;
      chunk_point_to_world(chunk, local, world);
      project(world, &points[i]);
    }
    int position_of[256];
    for (int& v : position_of) v = -1;
    for (int i = 0; i < model.polygon_count && count < 256; ++i) {
      const tCarPolygon& poly = model.polygons[i];
      bool valid = true;
      // points still holds the car drawn before, so a corner beyond this model's points would pick
      // up a stale place.
      for (int k = 0; k < 4; ++k) valid = valid && poly.aCorners[k] < point_count;
      if (!valid) continue;
      const tCarPoint &c0 = points[poly.aCorners[0]], &c1 = points[poly.aCorners[1]], &c2 = points[poly.aCorners[2]],
                      &c3 = points[poly.aCorners[3]];
      // The cross product of the two diagonals is the polygon's normal, and its product with a
      // corner seen from the camera tells the side: 0 or less is taken as facing the viewer.
      const float a[3] = {c2.vx - c0.vx, c2.vy - c0.vy, c2.depth - c0.depth};
      const float e[3] = {c1.vx - c3.vx, c1.vy - c3.vy, c1.depth - c3.depth};
      const float n[3] = {a[1] * e[2] - a[2] * e[1], a[2] * e[0] - a[0] * e[2], a[0] * e[1] - a[1] * e[0]};
      const float facing = n[0] * c1.vx + n[1] * c1.vy + n[2] * c1.depth;
      const bool both = (poly.uiSurface & CAR_POLY_BOTH_SIDES) != 0;
      if (!(facing <= 0 || both)) continue;
      const bool back = facing > 0 && both && (poly.uiSurface & CAR_POLY_BACK_SURFACE);
      float depth = c0.depth;
      for (int k = 1; k < 4; ++k) {
        const float d = points[poly.aCorners[k]].depth;
        depth = (poly.uiSurface & CAR_POLY_NEAREST_DEPTH) ? std::min(depth, d) : std::max(depth, d);
      }
      position_of[i] = count;
      // ~i marks the back surface; it is negative for polygon 0 too, where -i would not be.
      entries[count++] = {poly.nLink, back ? ~i : i, depth};
    }
    // A linked polygon is drawn right after the one before it in the chain.
    for (int e = 0; e < count; ++e) {
      float before = entries[e].fDepth;
      int next = entries[e].iKey;
      // Each visible link gets a depth one less than the one before: 500, 499, 498. A hidden link
      // is passed over, and the step limit ends a chain that loops.
      for (int steps = 0; next >= 0 && next < model.polygon_count && steps < model.polygon_count; ++steps) {
        if (position_of[next] >= 0) {
          entries[position_of[next]].fDepth = before - 1;
          before = before - 1;
        }
        next = model.polygons[next].nLink;
      }
    }
    for (int e = 0; e < count; ++e) farthest = std::max(farthest, entries[e].fDepth);
  }

  // Smoke and fire of the car's effect record.
  const tParticle* effects = car_effects[car];
  for (int i = 0; i < PARTICLES_PER_RECORD; ++i) {
    const tParticle& p = effects[i];
    if (p.life <= 0) continue;
    float world[3];
    car_point_to_world(body, pose, chunk, p.pos, world);
    project(world, &particle_points[i][0]);
    if ((p.state & 0xFF) == 1) {
      const float moved[3] = {p.pos[0] + p.vel[0], p.pos[1] + p.vel[1], p.pos[2] + p.vel[2]};
      car_point_to_world(body, pose, chunk, moved, world);
      project(world, &particle_points[i][1]);
    } else {
      particle_points[i][1] = particle_points[i][0];
    }
    float depth = particle_points[i][0].depth;
    // Moves kind 2 to the near end of the order, so it is drawn over the body.
    if ((p.state & 0xFF) == 2) depth -= 32768;
    entries[count++] = {-2, i, depth};
  }

  sort_car_polys(entries, count);
  const bool keep_textures = !(detail_flags & 0x40) && (farthest <= 16000 || near_human_cars < 5);
  const int slot = car_texture_slot[car] >= 1 && car_texture_slot[car] <= CAR_TEXTURE_SETS ? car_texture_slot[car] : 0;
  for (int e = 0; e < count; ++e) {
    const tCarPolyEntry& entry = entries[e];
    if (entry.iKey == -2) {
      draw_particle(effects[entry.iIndex], particle_points[entry.iIndex], 80);
      continue;
    }
    const bool back = entry.iIndex < 0;
    const int index = back ? ~entry.iIndex : entry.iIndex;
    const tCarPolygon& poly = model.polygons[index];
    uint32_t word = back && model.back_surface_words ? model.back_surface_words[index] | CAR_POLY_BOTH_SIDES
                                                     : poly.uiSurface;
    if ((word & CAR_POLY_ANIMATED) && model.animations) {
      const int sequence = static_cast<int>(word & 0xFF);
      const tCarAnimation& a = model.animations[sequence];
      if (a.iCount > 0) {
        // Sequences 0 to 3 follow the caller's variant, later ones alternate between odd and even
        // slots. The double remainder keeps a negative variant in range: -1 of 4 gives 3.
        int v = sequence <= 3 ? (options ? options->nVariant : 0) : (car & 1);
        v = ((v % a.iCount) + a.iCount) % a.iCount;
        word = a.aWords[v < 16 ? v : 15];
      }
    }
    bool textured = (word & CAR_POLY_TEXTURED) != 0;
    if (textured && !keep_textures) {
      const int tile = static_cast<int>(word & 0xFF);
      const int colour = slot ? texture_colours_car[slot - 1][tile] : tile;
      word = (word & ~(0xFFu | CAR_POLY_TEXTURED | CAR_POLY_BACK_SURFACE)) | static_cast<uint32_t>(colour & 0xFF);
      textured = false;
    }
    if (!textured) word &= ~CAR_POLY_BACK_SURFACE;
    // Recolours flat polygons only, after the step above, so tiles turned into flat colours are
    // caught as well.
    if ((detail_flags & 0x10000) && !textured && static_cast<int16_t>(word & 0xFF) == pair[0])
      word = (word & ~0xFFu) | static_cast<uint32_t>(pair[1] & 0xFF);
    tSurfaceRecord record;
    float nearest = points[poly.aCorners[0]].depth;
    for (int k = 0; k < 4; ++k) {
      const tCarPoint& p = points[poly.aCorners[k]];
      record.aCorners[k] = {p.w[0], p.w[1], p.w[2], {0, 0}};
      nearest = std::min(nearest, p.depth);
    }
    const int handle = textured && slot ? game_render_has_texture(renderer, slot) : 0;
    game_render_draw_object_mode(renderer, &record, handle, word, static_cast<uint32_t>(car + 3),
                                 nearest >= 1.0f ? 1.0f : 0.0f);
  }

  if (!removed) draw_label(car, c, body, pose);
}

// Draws only the particles, with a near limit of 10 instead of draw_car's 80, and leaves the shake
// out of the angles.
void draw_car_gpu(int car, tCarDrawPose pose) {
  if (car < 0 || car >= CAR_SLOTS || !renderer) return;
  const tCar& c = Car[car];
  const tBody body = body_rotation(pose.nYaw, pose.nPitch + c.pitch_wobble + c.pitch_offset,
                                   pose.nRoll + c.roll_wobble + c.roll_offset);
  const int32_t chunk = chunk_valid(c.cur_chunk) ? c.cur_chunk : -1;
  for (int i = 0; i < PARTICLES_PER_RECORD; ++i) {
    const tParticle& p = car_effects[car][i];
    if (p.life <= 0) continue;
    float world[3];
    car_point_to_world(body, pose, chunk, p.pos, world);
    tCarPoint pts[2];
    project(world, &pts[0], 10);
    if (pts[0].depth <= 10) continue;
    pts[1] = pts[0];
    if ((p.state & 0xFF) == 1) {
      const float moved[3] = {p.pos[0] + p.vel[0], p.pos[1] + p.vel[1], p.pos[2] + p.vel[2]};
      car_point_to_world(body, pose, chunk, moved, world);
      project(world, &pts[1], 10);
    }
    // Maps depth 10 to about 0 and far depths towards 1: at 20 it gives 10 / 20 = 0.5, less a
    // small shift that brings the quad slightly nearer.
    float depth = ((pts[0].depth - 10) * 1.0000005f) / pts[0].depth - 0.000002f;
    if (depth < 0) depth = 0;
    if (c.design == 9) depth -= 0.0001f;
    if (depth < 0) depth = 0;
    // Both calls must come before draw_particle, which sends the quad; equal corners keep it flat
    // to the view.
    game_render_set_quad_depth(renderer, depth);
    const float corners[4] = {depth, depth, depth, depth};
    game_render_set_quad_corner_depths(renderer, corners);
    draw_particle(p, pts, 10);
  }
}
