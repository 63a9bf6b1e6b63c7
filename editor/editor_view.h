// What an embedding editor sees of the loaded track besides its surfaces:
// its own camera in place of the game's, the geometric questions its
// overlays ask (road width and centre, lane points, thin quads along a
// line, sign shapes on chunks, flagged chunks, moving sections, towers),
// and the test car standing on a chosen chunk and lane. Every query answers
// false, 0 or nothing for a chunk outside the loaded track. The render
// worker only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "editor/zantor_editor.h"

struct tGameRenderer;

// Degrees to a 14-bit game angle: the turn kept with its sign, rounded,
// wrapped into 0..16383.
int32_t editor_degrees_to_angle(double degrees);

// The camera override: set stores the host's camera and turns it on (1 with
// the message for a missing record).
int32_t editor_camera_set(const tEdCameraState* camera, char* error, size_t size);
void editor_camera_clear();
bool editor_camera_active();
// The override's position while it is on.
bool editor_camera_position(float* out);
// With the override on, places the view camera (position, heading, pitch,
// no roll, view matrix) from it and returns 1; else 0 and the game's own
// camera stays. The view drawing calls it once the game camera is placed.
int editor_camera_apply();

float editor_chunk_width(int32_t chunk);
bool editor_chunk_centre(int32_t chunk, float* out);
// Lane 0..3: from the road centre towards the left road edge (positive
// offsets) or the right one, and beyond the edge on towards the outer
// point of the verge.
bool editor_lane_point(int32_t chunk, int32_t lane, float* out);
// The thin horizontal quad of half width `half_width` along a -> b:
// a - n w, b - n w, b + n w, a + n w with n the horizontal unit normal.
bool editor_segment_quad(const float* a, const float* b, float half_width, float (*quad)[3]);
bool editor_chunk_flagged(int32_t chunk);
int32_t editor_moving_section_count();
bool editor_moving_section_chunk(int32_t index, int32_t* chunk);
// Sign shape 0 or 1, variant 0 or 1: four corners standing upright on the
// road, a quarter of the road width above its centre.
bool editor_chunk_sign_shape(int32_t chunk, int32_t shape, int32_t variant, float (*corners)[3]);
int32_t editor_tower_count();
// Tower i: its chunk, world position and the centre of its chunk.
bool editor_tower(int32_t index, int32_t* chunk, float* position, float* chunk_centre);

// The test car: car record 0 with the design's textures in car texture
// slot 1, posed on a chunk and lane.
void editor_preview_reset();
bool editor_preview_load_car(tGameRenderer* r, int32_t design, bool alternate);
// World position on the lane, heading towards the next chunk's road centre
// (turned round when reversed), and the chunk's pitch and roll as the car
// facing that way stands on it.
bool editor_preview_pose(int32_t chunk, int32_t lane, bool reverse, float* position, int32_t* yaw, int32_t* pitch,
                         int32_t* roll);
// Draws the test car while the overlay shows it; nothing when it cannot be
// posed or its textures cannot be loaded.
void draw_test_car(tGameRenderer* r);
