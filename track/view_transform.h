// Geometry between chunk frames and the world: the frame of every chunk
// (centre, rotation, extents, the angles to the next chunk, gravity, twist
// and the verge slopes), computed once after a track is parsed; the view
// transform of a camera; and the conversion of a car's angles between a
// chunk's frame and the world. Angles are 14-bit (16384 per turn); world x
// and y are horizontal, z up, a yaw of 0 looks along +x.
#pragma once
#include <cstdint>

// The view: rows of a row-major 3x3 matrix whose columns are the view's
// right, up and forward axes in world coordinates; the camera's position.
extern float view_matrix[3][3];
extern float camera_pos[3];

// Frames of every chunk, then the left (points 0, 2) and right (3, 4) slopes.
void precompute_track_orientation();
// Rotation, negated centre, half length and width, next-chunk angles,
// gravity and twist of one chunk.
void compute_chunk_frames(int chunk);
// The lengthwise slope of the strip between cross-section points a and b of
// every chunk (0, 2 the left slope; 3, 4 the right slope).
void compute_chunk_extras(int point_a, int point_b);

// Builds view_matrix from yaw, pitch and roll, relative to `chunk` unless it
// is -1 (then the position is in world coordinates, else chunk-relative),
// and places camera_pos at the position plus the offset (dx, dy, dz) given
// in view axes (right, up, forward).
void build_view_matrix(int chunk, int yaw, int pitch, int roll, float x, float y, float z, float dx, float dy,
                       float dz);

// A car's yaw, pitch and roll in a chunk's frame to the world, and back. A
// chunk outside the track counts as the identity frame.
void chunk_to_world_angles(int yaw, int pitch, int roll, int chunk, int* out_yaw, int* out_pitch, int* out_roll);
void world_to_chunk_angles(int yaw, int pitch, int roll, int chunk, int* out_yaw, int* out_pitch, int* out_roll);
// The yaw alone of each (the same value, without working out the pitch and
// roll, which the yaw does not depend on).
int chunk_to_world_yaw(int yaw, int pitch, int chunk);
int world_to_chunk_yaw(int yaw, int pitch, int chunk);

// atan2(y, x) in radians, or -1.0 when x and y are both exactly 0.
double vector_angle_or_none(double x, double y);
// atan2(y, x) in 14-bit units (truncated, then masked to 0..16383); 0 when
// both are exactly 0.
int vector_angle(float x, float y);
