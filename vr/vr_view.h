// The eye being drawn, as the flat-screen drawing code may ask about it:
// while vr_render_eyes draws an eye it publishes the eye's horizon plane,
// frustum and view-projection here, and the drawing code asks whether an
// eye is drawn, where a view-space point lands in its frustum and whether a
// point lies behind its near plane. Outside an eye's pass every query
// answers as for the flat screen. Also the diagnostics that measure how far
// the flat-screen decisions differ from the eye's view (objects culled that
// the eye sees, the placement error of effects); they only count and log.
// Main thread only.
#pragma once
#include <cstdint>

#include "base/run_modes.h"  // VR_BLD_*

struct tVrEyeFrustum {
  float tan_left, tan_right, tan_up, tan_down;  // left and down negative
  float near_distance, far_distance;            // world units
  bool frustum_set;
};
extern tVrEyeFrustum g_vr_eye_frustum;

void vr_view_set_horizon_plane(float a, float b, float c);
void vr_view_clear_horizon_plane();
void vr_view_set_eye_frustum(float tan_left, float tan_right, float tan_up, float tan_down, float near_distance,
                             float far_distance);
void vr_view_clear_eye_frustum();
bool vr_view_has_eye_frustum();
// A view-space point (x right, y up, z depth) into the eye's normalised
// coordinates and depth (0 at the near, 1 at the far plane); false without a
// frustum or for a point not in front.
bool vr_view_project_point(float x, float y, float z, float* out_x, float* out_y, float* out_depth);
// Whether a frustum is set; when it is, `behind` tells whether the point is
// behind the eye or nearer than its near plane.
bool vr_view_point_behind(float x, float y, float z, bool* behind);
bool vr_frustum_project(float x, float y, float z, const tVrEyeFrustum* frustum, float* out_x, float* out_y,
                        float* out_depth);
bool vr_frustum_behind(float z, const tVrEyeFrustum* frustum);

// A world point through the eye's view-projection: false when it is not in
// front; x and y normalised, w the eye depth.
bool vr_view_project_world(float x, float y, float z, float* out_x, float* out_y, float* out_w);

// Diagnostics fed by the drawing code while an eye renders.
void vr_view_count_culled_in_view(float x, float y, float z, int reason);  // 0 too near, 1 too far or large
void vr_view_sample_placement_error(float x, float y, float z, float flat_x, float flat_y);
struct tVrPlacementSample {
  float flat_x, flat_y, true_x, true_y;
};
// Effects seen since the last take; the other figures through the outputs
// that are given. Everything is reset.
int vr_view_take_placement_stats(int* in_view, float* mean_error, float* max_error, tVrPlacementSample* first,
                                 int* culled_near, int* culled_size);
// Whether any of the points could be in the view: not when all are behind
// the eye, nor when all lie beyond one side plane.
bool vr_bld_diag_in_view(const float (*points)[3], int count);
// The largest distance between the projections of four corners now and
// then; false when a corner is not in front in either.
bool vr_sprite_corner_drift(const float (*now)[3], const float (*then)[3], float* out_drift);

// Billboard and building stability, measured on eye 0 only: how far
// billboards and buildings drift on the eye's image from frame to frame and
// from when they were first seen, and which building polygons flip between
// drawn and dropped while in view. Fed by the building drawing code, taken
// once per frame by the eye pass, logged with the eye dumps.
void vr_bld_diag_enable(bool on);
// Whether the drawing code should feed the diagnostics now (eye 0 is drawn).
bool vr_bld_diag_active();
void vr_bld_diag_reset();           // forgets the billboard history
void vr_bld_diag_reset_vertices();  // forgets the buildings' first-frame vertices

struct tVrSpriteSummary {
  int billboards, in_view;
  int adjacent_n;
  float adjacent_sum, adjacent_max;
  int cumulative_n;
  float cumulative_sum, cumulative_max;
  float max_world_move;
  int first_id;  // -1 none
  float first_yaw, first_x, first_y;
};
// Billboard `index` (0..255) drawn with these four corners (world) and yaw.
void vr_sprite_diag_sample(int index, const float (*corners)[3], float yaw);
// Copies and clears the summary and advances the billboard frame.
void vr_sprite_diag_take(tVrSpriteSummary* out);

struct tVrBuildingSummary {
  int buildings, buildings_in_view;
  int polygons, polygons_in_view, drawn;
  int dropped_in_view[5];  // by reason; slot 0 is never counted
  int adjacent_polygons;
  int flips[5];  // by the reason of the frame in which the polygon was not drawn
  int building_pops, first_pop;  // -1 none
  float max_world_move, max_ndc_drift;
  int selected_missing, first_missing;  // -1 none
  int queue, overflow;  // the draw list's entry count and overflow flag
};
// The building's points (world) as drawn this frame.
void vr_bld_diag_track_vertices(int building, const float (*points)[3], int count);
// One of its polygons (index below 64), four world points, with its reason.
void vr_bld_diag_log(int building, int polygon, const float (*points)[3], int reason);
// A building not drawn this frame although its box is in view.
void vr_bld_diag_count_missing(int building, const float (*box_corners)[3]);
// Copies and clears the summary and advances the building frame.
void vr_bld_diag_take(tVrBuildingSummary* out);
