/*
 * Tilts two halves of a stretch of road about hinges at their outer ends, like a drawbridge. Setup
 * stores the resting points and chunk centres relative to the hinges; each tick advances a step
 * counter and rebuilds chunk_points and track_chunks from that stored base. Because nothing is
 * computed from the previous tick's geometry, rounding does not build up. Setup reads the live
 * track, so it must run while the road still lies in its resting pose.
 */
#include "core/moving_sections.h"

#include <cmath>

#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/sim_math.h"
#include "track/track_data.h"
#include "track/view_transform.h"

tMovingSection* moving_sections[MAX_MOVING_SECTION_SLOTS];
int32_t moving_section_count = 0;

namespace {

// The middle of a point row's two road-edge points.
void road_middle(int row, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = (chunk_points[row].fPoint[2][i] + chunk_points[row].fPoint[3][i]) * 0.5f;
}

// A half's tilt rotation R(c) about its hinge, with the hinge heading h.
void tilt_rotation(int32_t c, int32_t h, float r[3][3]) {
  const float cc = angle_cos(c), sc = angle_sin(c), ch = angle_cos(h), sh = angle_sin(h);
  // With no tilt this is just the turn by h, which undoes the turn in to_hinge. Column 0 is the
  // direction along the road, which rises for a positive c.
  const float rows[3][3] = {{cc * ch, -sh, -sc * ch}, {cc * sh, ch, -sc * sh}, {sc, 0, cc}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = rows[i][j];
}

// A world point about the hinge, turned by -heading.
void to_hinge(const float p[3], const float pivot[3], int32_t h, float out[3], bool whole) {
  const float dx = p[0] - pivot[0], dy = p[1] - pivot[1];
  const float ch = angle_cos(h), sh = angle_sin(h);
  out[0] = dx * ch + dy * sh;
  out[1] = -dx * sh + dy * ch;
  out[2] = p[2] - pivot[2];
  // Road points are stored as whole numbers, while chunk centres keep their fraction.
  if (whole)
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(trunc_int(out[i]));
}

void from_hinge(const float stored[3], float scale, const float pivot[3], const float r[3][3], float out[3]) {
  // Only the distance along the road is stretched; width and height keep their size.
  const float v[3] = {stored[0] * scale, stored[1], stored[2]};
  for (int i = 0; i < 3; ++i) out[i] = pivot[i] + r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
}

// Stores row `row` and chunk record `chunk` into base record `record`.
void store_base(tMovingSection* s, int record, int row, int chunk, const float pivot[3]) {
  // A record holds six points in floats 0 to 17, the chunk centre in 18 to 20 and the half length
  // in 21. Points outside point_mask are not stored, and apply_base skips them too.
  float* b = s->base + record * MOVING_BASE_FLOATS;
  for (int p = 0; p < 6; ++p)
    if (s->point_mask & (1 << p)) to_hinge(chunk_points[row].fPoint[p], pivot, s->hinge_heading, b + 3 * p, true);
  // The chunk keeps its centre negated, so the sign is turned here and turned back in apply_base.
  const float centre[3] = {-track_chunks[chunk].fNegCentre[0], -track_chunks[chunk].fNegCentre[1],
                           -track_chunks[chunk].fNegCentre[2]};
  to_hinge(centre, pivot, s->hinge_heading, b + 18, false);
  b[21] = track_chunks[chunk].fHalfLength;
}

void apply_base(const tMovingSection* s, int record, int row, int chunk, const float pivot[3], int32_t tilt,
                float scale, float gravity_x) {
  const float* b = s->base + record * MOVING_BASE_FLOATS;
  float r[3][3];
  tilt_rotation(tilt, s->hinge_heading, r);
  for (int p = 0; p < 6; ++p)
    if (s->point_mask & (1 << p)) from_hinge(b + 3 * p, scale, pivot, r, chunk_points[row].fPoint[p]);
  tTrackChunk& t = track_chunks[chunk];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.fRotation[i][j] = r[i][j];
  float centre[3];
  from_hinge(b + 18, scale, pivot, r, centre);
  for (int i = 0; i < 3; ++i) t.fNegCentre[i] = -centre[i];
  t.fHalfLength = b[21] * scale;
  // Gravity is given in the chunk's own axes with a constant length of 3, so the tilt moves part
  // of it onto the x axis. The caller passes that part as -3 times the sine of this half's tilt.
  t.fGravity[0] = gravity_x;
  t.fGravity[1] = 0;
  t.fGravity[2] = -3 * angle_cos(tilt);
}

// Rules 2-4 of the step; true when the step moved.
bool step_counters(int32_t* step, int32_t* direction, int32_t* pause, const tMovingSection* s) {
  // A pause counts down before anything else, and the tick that brings it to zero does not move
  // the section.
  if (*pause > 0) {
    --*pause;
    return false;
  }
  if (*direction == 1) {
    // The top step is step_count - 1, and turning takes a tick of its own. With step_count 4 and
    // top_pause 2, step 3 stays for three more ticks (one to turn, two of pause) before step 2
    // follows.
    if (*step + 1 >= s->step_count) {
      *direction = -1;
      *pause = s->top_pause;
      return false;
    }
    ++*step;
    return true;
  }
  if (*step <= 0) {
    *direction = 1;
    *pause = s->bottom_pause;
    return false;
  }
  --*step;
  return true;
}

}  // namespace

tMovingSection* create_moving_section(int32_t centre_chunk, int32_t half_span, int32_t step_count, int32_t start_step,
                                      int32_t start_direction, int32_t step_angle, int32_t top_pause,
                                      int32_t bottom_pause, int32_t end_scale, int32_t point_mask) {
  // Rows a-b .. a+b+1 are read and rewritten every tick: they must all be
  // chunks of the track. A step count below 1 would divide by zero.
  const int64_t a = centre_chunk, b = half_span;
  if (b < 1 || a - b < 0 || a + b + 1 >= chunk_count || step_count < 1) return nullptr;
  tMovingSection* s = static_cast<tMovingSection*>(trybuffer(sizeof(tMovingSection)));
  if (!s) return nullptr;
  // One record for each moving row, b for each half.
  s->base = static_cast<float*>(trybuffer(static_cast<uint32_t>(2 * b * MOVING_BASE_FLOATS * sizeof(float))));
  if (!s->base) {
    // Gives the section back when its base cannot be had, so the caller gets a whole section or
    // null.
    release_buffer(&s);
    return nullptr;
  }
  for (int i = 0; i < 2 * half_span * MOVING_BASE_FLOATS; ++i) s->base[i] = 0;
  s->centre_chunk = centre_chunk;
  s->half_span = half_span;
  s->step_count = step_count;
  // Limits the start to the steps the counter can reach, 0 to step_count - 1.
  s->start_step = start_step < 0 ? 0 : start_step >= step_count ? step_count - 1 : start_step;
  s->start_direction = start_direction;
  s->step_angle = step_angle;
  s->top_pause = top_pause;
  s->bottom_pause = bottom_pause;
  s->end_scale = end_scale;
  s->point_mask = point_mask;
  moving_section_setup(s);
  return s;
}

void moving_section_setup(tMovingSection* s) {
  if (!s) return;
  const int a = s->centre_chunk, b = s->half_span;
  s->step = s->start_step;
  s->direction = s->start_direction;
  s->pause = 0;
  road_middle(a - b, s->pivot_start);
  road_middle(a + b + 1, s->pivot_end);
  float middle[3];
  road_middle(a, middle);
  // Both halves share this heading, taken from the first hinge towards row a, so points of the
  // second half lie at negative distances from their own hinge.
  s->hinge_heading = vector_angle(middle[0] - s->pivot_start[0], middle[1] - s->pivot_start[1]);
  if (s->base) {
    // With a = 10 and b = 3 the hinges are rows 7 and 14, which stay put. The first half moves
    // rows 8 to 10 with chunks 7 to 9, the second rows 11 to 13 with chunks 11 to 13, and chunk 10
    // is left as the bridge.
    for (int j = 0; j < b; ++j) store_base(s, j, a - b + 1 + j, a - b + j, s->pivot_start);
    for (int j = 0; j < b; ++j) store_base(s, b + j, a + 1 + j, a + 1 + j, s->pivot_end);
  }
  // One tick of the step rule, then the geometry of the step reached, also
  // when that tick only turned at an end (a section that starts at its top
  // step would otherwise lie flat through its first pause).
  if (replay_mode != 2) step_counters(&s->step, &s->direction, &s->pause, s);
  apply_moving_section(s);
}

// Runs the step rule on counters the caller owns, leaving the section and the track untouched.
void step_moving_counters(int32_t* step, int32_t* direction, int32_t* pause, const tMovingSection* s) {
  if (step && direction && pause && s) step_counters(step, direction, pause, s);
}

void step_moving_section(tMovingSection* s) {
  if (!s) return;
  // In replay playback the replay sets the step.
  if (replay_mode == 2 || step_counters(&s->step, &s->direction, &s->pause, s)) apply_moving_section(s);
}

void update_moving_sections() {
  for (int i = 0; i < moving_section_count && i < MAX_MOVING_SECTION_SLOTS; ++i) step_moving_section(moving_sections[i]);
}

void apply_moving_section(tMovingSection* s) {
  if (!s || !s->base) return;
  const int a = s->centre_chunk, b = s->half_span;
  if (a - b < 0 || a + b + 1 >= chunk_count) return;  // a shorter track was loaded since
  const int32_t c = static_cast<int32_t>((static_cast<int64_t>(s->step_angle) * s->step) & ANGLE_MASK);
  // Grows linearly from 1 towards end_scale / 1024: with end_scale 1536 and 10 steps, step 5 gives
  // 1.25. The last step is 9, so the largest scale reached is 1.45.
  const float scale = (s->end_scale / 1024.0f - 1) * s->step / s->step_count + 1;
  const float sc = angle_sin(c);
  for (int j = 0; j < b; ++j) apply_base(s, j, a - b + 1 + j, a - b + j, s->pivot_start, c, scale, -3 * sc);
  // The opposite tilt raises this half as well, because its points lie at negative distances from
  // the far hinge.
  for (int j = 0; j < b; ++j) apply_base(s, b + j, a + 1 + j, a + 1 + j, s->pivot_end, -c, scale, 3 * sc);
  track_chunks[a - b].iNextPitch = signed_angle(c);
  track_chunks[a].iNextPitch = signed_angle(-c);
  track_chunks[a + b].iNextPitch = signed_angle(c);
  // The middle chunk bridges the two halves.
  float m1[3], m2[3];
  // Must follow both loops, which have just moved rows a and a + 1. Only the bridge's centre and
  // half length are refitted here; its rotation is left alone.
  road_middle(a, m1);
  road_middle(a + 1, m2);
  tTrackChunk& t = track_chunks[a];
  for (int i = 0; i < 3; ++i) t.fNegCentre[i] = -(m1[i] + m2[i]) * 0.5f;
  const float d[3] = {m2[0] - m1[0], m2[1] - m1[1], m2[2] - m1[2]};
  t.fHalfLength = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * 0.5f;
}

void free_moving_sections() {
  for (tMovingSection*& s : moving_sections) {
    if (!s) continue;
    // The base goes first, since it is reached through the section.
    release_buffer(&s->base);
    release_buffer(&s);
  }
  moving_section_count = 0;
}

void create_track_moving_sections(const int32_t (*records)[10], int32_t count) {
  free_moving_sections();
  moving_section_count = 0;
  for (tMovingSection*& s : moving_sections) s = nullptr;
  for (int k = 0; k < count; ++k) {
    const int32_t* r = records[k];
    // The file has the step angle before the start direction.
    tMovingSection* s = create_moving_section(r[0], r[1], r[2], r[3], r[5], r[4], r[6], r[7], r[8], r[9]);
    // A record that create_moving_section refuses leaves no gap, so the used slots always run from
    // 0 to moving_section_count - 1.
    if (s) moving_sections[moving_section_count++] = s;
  }
}
