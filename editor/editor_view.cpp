/*
 * Answers an editor's questions about the loaded track from the shared chunk, tower and
 * moving-section tables, keeps a camera that can stand in for the game's, and draws car record 0
 * as a test car. A camera handed in is only stored; the view globals change when
 * editor_camera_apply runs. Lane points, sign shapes and car poses all start from the midpoint of
 * a chunk's two road edges, and those with a direction take it towards the next chunk's midpoint.
 * draw_test_car asks the overlay what to show, poses the car, loads its textures if they changed,
 * then draws. The camera and the last loaded car live in file-level variables without locking, so
 * all calls belong on one thread.
 */
#include "editor/editor_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/angle_tables.h"
#include "base/buffers.h"
#include "base/cars.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/camera.h"
#include "core/car_designs.h"
#include "core/moving_sections.h"
#include "editor/editor_overlay.h"
#include "track/game_renderer.h"
#include "track/texture_packs.h"
#include "track/towers.h"
#include "track/track_data.h"
#include "track/track_stage.h"
#include "track/view_transform.h"

namespace {

// A chunk_count outside 1..MAX_TRACK_CHUNKS puts every chunk off the track, so a bad count never
// leads to an index.
bool on_track(int32_t chunk) {
  return chunk_count >= 1 && chunk_count <= MAX_TRACK_CHUNKS && chunk >= 0 && chunk < chunk_count;
}

// The last chunk is followed by chunk 0. On a track of one chunk this gives the chunk itself, so
// directions taken from it have length zero.
int32_t next_chunk(int32_t chunk) { return chunk + 1 < chunk_count ? chunk + 1 : 0; }

double length3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct tCameraOverride {
  bool bOn;
  tEdCameraState sCamera;
};
// Clearing drops just the flag; the stored camera stays but is not read while bOn is false.
tCameraOverride camera_override = {};

// The car last loaded for the test car: design (-1 none) and texture choice.
int32_t preview_design = -1;
bool preview_alternate = false;
// Set once and left alone by editor_preview_reset: the model bounds do not depend on which car is
// loaded.
bool preview_bounds_done = false;

// Sign shapes: two shapes of two variants, four (x, y) corners each, in
// units of 0.12 road widths across the road (x) and up from a quarter of the
// road width above its centre (y).
constexpr float SIGN_SHAPES[2][2][4][2] = {
    {{{0.5f, 0}, {0, 0}, {0, 0.5f}, {0.5f, 0.5f}}, {{0, 0}, {-0.5f, -0.3f}, {-0.5f, 0.8f}, {0, 0.5f}}},
    {{{0, -0.1f}, {0.3f, -0.4f}, {0.4f, -0.3f}, {0.1f, 0}}, {{-0.4f, -0.3f}, {-0.3f, -0.4f}, {0.1f, 0}, {0, 0.1f}}}};

}  // namespace

// 45.511... is 16384 / 360. -90 degrees gives -4096, which the mask wraps to 12288; 359.99 rounds
// up to 16384 and wraps to 0.
int32_t editor_degrees_to_angle(double degrees) {
  // NaN and infinity have no angle and would make the rounding below meaningless, so they count as
  // 0.
  if (!std::isfinite(degrees)) return 0;
  return static_cast<int32_t>(std::lround(std::fmod(degrees, 360.0) * 45.51111111111111) & ANGLE_MASK);
}

// ---- camera ----

int32_t editor_camera_set(const tEdCameraState* camera, char* error, size_t size) {
  if (!camera) {
    if (error && size) std::snprintf(error, size, "%s", "editor camera state is required");
    return ZANTOR_ED_INVALID_ARGUMENT;
  }
  // A copy, so the host's record need not outlive the call.
  camera_override.sCamera = *camera;
  camera_override.bOn = true;
  return ZANTOR_ED_OK;
}

void editor_camera_clear() { camera_override.bOn = false; }

bool editor_camera_active() { return camera_override.bOn; }

bool editor_camera_position(float* out) {
  if (!camera_override.bOn || !out) return false;
  out[0] = camera_override.sCamera.fX;
  out[1] = camera_override.sCamera.fY;
  out[2] = camera_override.sCamera.fZ;
  return true;
}

int editor_camera_apply() {
  if (!camera_override.bOn) return 0;
  const tEdCameraState& c = camera_override.sCamera;
  // The stored degrees are converted at each call, and the same two angles go into the matrix and
  // into the globals below, so that code reading either sees one view.
  const int32_t yaw = editor_degrees_to_angle(c.fYawDegrees);
  const int32_t pitch = editor_degrees_to_angle(c.fPitchDegrees);
  build_view_matrix(-1, yaw, pitch, 0, c.fX, c.fY, c.fZ, 0, 0, 0);
  worlddirn = yaw;
  noclip_view_yaw = yaw;
  camera_pitch = pitch;
  noclip_view_pitch = pitch;
  camera_roll = 0;
  return 1;
}

// ---- track queries ----

float editor_chunk_width(int32_t chunk) {
  // Width is the distance between points 2 and 3, the left and right road edges; 0 doubles as the
  // answer for an off-track chunk.
  if (!on_track(chunk)) return 0;
  const float* a = chunk_points[chunk].fPoint[2];
  const float* b = chunk_points[chunk].fPoint[3];
  const double d[3] = {static_cast<double>(a[0]) - b[0], static_cast<double>(a[1]) - b[1],
                       static_cast<double>(a[2]) - b[2]};
  return static_cast<float>(length3(d));
}

// The middle of the road surface, not the stored chunk centre that editor_tower reports.
bool editor_chunk_centre(int32_t chunk, float* out) {
  if (!on_track(chunk) || !out) return false;
  for (int k = 0; k < 3; ++k) out[k] = (chunk_points[chunk].fPoint[2][k] + chunk_points[chunk].fPoint[3][k]) * 0.5f;
  return true;
}

// Walks the lane offset from the road centre along the surface. With a half width of 500, an
// offset of 700 goes 500 to the left edge, then 200 along the line to the verge's outer point.
bool editor_lane_point(int32_t chunk, int32_t lane, float* out) {
  if (lane < 0 || lane > 3 || !out || !on_track(chunk)) return false;
  const tChunkPoints& p = chunk_points[chunk];
  float c[3];
  editor_chunk_centre(chunk, c);
  const double h = track_chunks[chunk].fLaneOffset[lane];
  // Positive offsets lie left of the centre: towards road edge 2 and on over
  // the left verge to its outer edge (point 0); negative ones to the right,
  // over edge 3 to point 4.
  const float* edge = h > 0 ? p.fPoint[2] : p.fPoint[3];
  const float* outer = h > 0 ? p.fPoint[0] : p.fPoint[4];
  const double to_edge[3] = {static_cast<double>(edge[0]) - c[0], static_cast<double>(edge[1]) - c[1],
                             static_cast<double>(edge[2]) - c[2]};
  // The centre is the midpoint of both edges, so a is half the road width whichever side is
  // chosen.
  const double a = length3(to_edge), reach = std::fabs(h);
  // Written as !(a > 0) so that a NaN length also ends at the centre instead of reaching the
  // division.
  if (h == 0 || !(a > 0)) {
    for (int k = 0; k < 3; ++k) out[k] = c[k];
    return true;
  }
  if (reach <= a) {
    for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(c[k] + to_edge[k] * reach / a);
    return true;
  }
  const double beyond[3] = {static_cast<double>(outer[0]) - edge[0], static_cast<double>(outer[1]) - edge[1],
                            static_cast<double>(outer[2]) - edge[2]};
  // A verge of no width leaves the point on the road edge. The remaining distance is not clamped:
  // an offset beyond the outer point goes on along the same line.
  const double b = length3(beyond);
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(edge[k] + (b > 0 ? beyond[k] * (reach - a) / b : 0.0));
  return true;
}

// For a = (0,0,5), b = (10,0,5) and half width 1 the normal is (0,1,0) and the corners are
// (0,-1,5), (10,-1,5), (10,1,5), (0,1,5). Both ends keep their own height, so a sloping line gives
// a sloping quad.
bool editor_segment_quad(const float* a, const float* b, float half_width, float (*quad)[3]) {
  if (!a || !b || !quad || !(half_width > 0)) return false;
  double d[3] = {static_cast<double>(b[0]) - a[0], static_cast<double>(b[1]) - a[1],
                 static_cast<double>(b[2]) - a[2]};
  const double dl = length3(d);
  if (!(dl > 0)) return false;
  for (double& v : d) v /= dl;
  // Dividing by the horizontal length keeps the quad's full width on slopes, where the horizontal
  // part of the unit direction is shorter than 1.
  const double nl = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  if (!(nl > 0)) return false;  // vertical: no horizontal normal
  const double n[3] = {-d[1] / nl * half_width, d[0] / nl * half_width, 0};
  const float* ends[4] = {a, b, b, a};
  const double signs[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) quad[i][k] = static_cast<float>(ends[i][k] + signs[i] * n[k]);
  return true;
}

bool editor_chunk_flagged(int32_t chunk) { return on_track(chunk) && chunk_flags[chunk] != 0; }

// Clamped to the table size, so that loops up to this count stay inside moving_sections.
int32_t editor_moving_section_count() {
  return moving_section_count < 0                     ? 0
         : moving_section_count > MAX_MOVING_SECTIONS ? MAX_MOVING_SECTIONS
                                                      : moving_section_count;
}

bool editor_moving_section_chunk(int32_t index, int32_t* chunk) {
  // An entry within the count may still be null or lie off the track; false for one index says
  // nothing about the next.
  if (index < 0 || index >= editor_moving_section_count() || !chunk || !moving_sections[index]) return false;
  const int32_t c = moving_sections[index]->centre_chunk;
  if (!on_track(c)) return false;
  *chunk = c;
  return true;
}

// Builds a frame on the chunk from the driving direction t and the across direction a, then places
// the table's corners in the plane of a and the road normal. For a road 1000 wide, y = 0 lies 250
// above the centre, and y = 0.5 adds 60.
bool editor_chunk_sign_shape(int32_t chunk, int32_t shape, int32_t variant, float (*corners)[3]) {
  if (shape < 0 || shape > 1 || variant < 0 || variant > 1 || !corners || !on_track(chunk)) return false;
  const double w = editor_chunk_width(chunk);
  if (!(w > 0)) return false;
  float here[3], there[3];
  editor_chunk_centre(chunk, here);
  editor_chunk_centre(next_chunk(chunk), there);
  double t[3] = {static_cast<double>(there[0]) - here[0], static_cast<double>(there[1]) - here[1],
                 static_cast<double>(there[2]) - here[2]};
  const float* e2 = chunk_points[chunk].fPoint[2];
  const float* e3 = chunk_points[chunk].fPoint[3];
  double a[3] = {static_cast<double>(e3[0]) - e2[0], static_cast<double>(e3[1]) - e2[1],
                 static_cast<double>(e3[2]) - e2[2]};
  const double tl = length3(t), al = length3(a);
  // Fails for a one-chunk track, where both centres coincide.
  if (!(tl > 0) || !(al > 0)) return false;
  for (int k = 0; k < 3; ++k) {
    t[k] /= tl;
    a[k] /= al;
  }
  // Cross product t x a. With t = (1,0,0) and a = (0,-1,0) it gives (0,0,-1), so the step below
  // turns both into (0,0,1) and (0,1,0).
  double n[3] = {t[1] * a[2] - t[2] * a[1], t[2] * a[0] - t[0] * a[2], t[0] * a[1] - t[1] * a[0]};
  const double nl = length3(n);
  if (!(nl > 0)) return false;
  for (double& v : n) v /= nl;
  // Upright: the normal points up; the across direction turns with it.
  if (n[2] < 0)
    for (int k = 0; k < 3; ++k) {
      n[k] = -n[k];
      a[k] = -a[k];
    }
  for (int i = 0; i < 4; ++i) {
    const double x = SIGN_SHAPES[shape][variant][i][0], y = SIGN_SHAPES[shape][variant][i][1];
    for (int k = 0; k < 3; ++k)
      corners[i][k] = static_cast<float>(here[k] + n[k] * (0.25 * w + y * 0.12 * w) + a[k] * (x * 0.12 * w));
  }
  return true;
}

int32_t editor_tower_count() {
  return tower_count < 0 ? 0 : tower_count > MAX_TOWERS ? MAX_TOWERS : tower_count;
}

// Each output may be null. A tower whose chunk is off the track still succeeds, with that chunk
// number and a centre of zeros.
bool editor_tower(int32_t index, int32_t* chunk, float* position, float* chunk_centre) {
  if (index < 0 || index >= editor_tower_count()) return false;
  const int32_t c = towers[index].iChunk;
  if (chunk) *chunk = c;
  if (position)
    for (int k = 0; k < 3; ++k) position[k] = tower_pos[k][index];
  if (chunk_centre)
    for (int k = 0; k < 3; ++k) chunk_centre[k] = on_track(c) ? -track_chunks[c].fNegCentre[k] : 0.0f;
  return true;
}

// ---- test car ----

void editor_preview_reset() {
  // Forgetting the design makes the next load read the textures again; the old pack stays in
  // car_texture_packs[0] until a load replaces it.
  preview_design = -1;
  preview_alternate = false;
}

bool editor_preview_load_car(tGameRenderer* r, int32_t design, bool alternate) {
  if (!r || !car_design_valid(design)) return false;
  // Same design and texture choice: nothing is read again and Car[0] is left as it is.
  if (preview_design == design && preview_alternate == alternate) return true;
  if (!preview_bounds_done) {
    car_model_bounds();
    preview_bounds_done = true;
  }
  // Pack 0 and numbers past the name table are refused before the name is looked up.
  const int32_t pack = static_cast<int32_t>(car_models[design].texture_number);
  if (pack < 1 || pack >= CAR_TEXTURE_NAME_COUNT) return false;
  char name[256];
  std::snprintf(name, sizeof name, "%s", car_texture_names[pack]);
  // For packs 1 to 8 the alternate textures differ from the normal ones in the first letter, x
  // becoming y with its case kept; other names stay unchanged.
  if (alternate && pack <= 8 && (name[0] == 'x' || name[0] == 'X')) name[0] = name[0] == 'x' ? 'y' : 'Y';
  char path[260];
  if (!resolve_asset_path(name, path)) return false;
  // Not the game's car loader: a missing or broken pack must not end the
  // host's process, it only leaves the test car out.
  char error[512];
  int32_t count = 0;
  uint8_t* loaded = load_texture_pack(path, 1, half_textures, &count, error, sizeof error);
  if (!loaded) return false;
  // The old pack is released only once the new one has loaded, so a failure leaves the pointer,
  // Car[0] and the remembered design as they were.
  release_buffer(&car_texture_packs[0]);
  car_texture_packs[0] = loaded;
  texture_counts[0] = count;  // the loader has handed the pack to the game renderer
  car_texture_slot[0] = 1;
  std::memset(&Car[0], 0, sizeof Car[0]);
  Car[0].design = static_cast<uint8_t>(design);
  Car[0].cur_chunk = -1;
  // Remembered last, so a car that failed to load is tried again on the next call.
  preview_design = design;
  preview_alternate = alternate;
  return true;
}

bool editor_preview_pose(int32_t chunk, int32_t lane, bool reverse, float* position, int32_t* yaw, int32_t* pitch,
                         int32_t* roll) {
  if (!position || !yaw || !pitch || !roll || !editor_lane_point(chunk, lane, position)) return false;
  float here[3], there[3];
  editor_chunk_centre(chunk, here);
  editor_chunk_centre(next_chunk(chunk), there);
  const double heading = std::atan2(static_cast<double>(there[1]) - here[1], static_cast<double>(there[0]) - here[0]);
  // A heading of a quarter turn gives 4096. Flipping bit 13 adds half a turn: 4096 becomes 12288,
  // and -4096 ends as 4096 after the mask.
  int32_t units = static_cast<int32_t>(heading * 16384.0 / (2.0 * 3.14159265358979323846));
  if (reverse) units ^= 8192;
  *yaw = units & ANGLE_MASK;
  // The chunk's slope and bank as seen by a car standing on it facing that
  // way (the track keeps each chunk's angles relative to the one before).
  int32_t world_yaw = 0, world_pitch = 0, world_roll = 0;
  // World yaw is dropped, since the heading comes from the road centres; the relative yaw of 0 or
  // 8192 makes pitch and roll fit the way the car faces.
  chunk_to_world_angles(reverse ? 8192 : 0, 0, 0, chunk, &world_yaw, &world_pitch, &world_roll);
  *pitch = world_pitch & ANGLE_MASK;
  *roll = world_roll & ANGLE_MASK;
  return true;
}

void draw_test_car(tGameRenderer* r) {
  uint32_t design = 0, line = 0;
  int32_t start = 0;
  bool reverse = false, alternate = false;
  if (!r || !editor_overlay_test_car(&design, &line, &start, &reverse, &alternate)) return;
  float position[3];
  int32_t yaw, pitch, roll;
  // Posed before loading, so a start chunk off the track costs no file access.
  if (!editor_preview_pose(start, static_cast<int32_t>(line), reverse, position, &yaw, &pitch, &roll)) return;
  if (!editor_preview_load_car(r, static_cast<int32_t>(design), alternate)) return;
  if (alternate)
    detail_flags |= 0x10000;
  else
    detail_flags &= ~0x10000;
  // The record is filled on each draw because an unchanged design skips the loader's reset. The
  // masked angles stay within 0..16383 and fit 16 bits.
  tCar& car = Car[0];
  car.last_chunk = start;
  car.cur_chunk = -1;
  for (int k = 0; k < 3; ++k) car.pos[k] = position[k];
  car.rel_yaw = static_cast<int16_t>(yaw);
  car.pitch = static_cast<int16_t>(pitch);
  car.roll = static_cast<int16_t>(roll);
  const tCarDrawPose pose = {position[0], position[1], position[2], yaw, pitch, roll};
  const tCarDrawOptions options = {0, 0, nullptr};
  game_render_draw_car(r, 0, &pose, &options);
}
