// What ties a car to the track chunks: moving a chunk-relative position into
// the neighbouring chunk, finding the chunk under a car that is off the
// chunks, taking off and landing, settling a car on the surface of its chunk,
// bouncing it off walls, and the height of the surface across a chunk.
// Chunk frames: a point p of chunk k is R p - t in world coordinates (R the
// chunk's rotation, t its negated centre). Main thread only.
#pragma once
#include <cstdint>

#include "track/track_data.h"

struct tCar;

// Surface word bits read by the track contact and the driving model.
constexpr int32_t SURFACE_SPEED_LIMITED_LAUNCH = 0x00008000;  // launches only up to speed 240
constexpr int32_t SURFACE_NO_FLOOR = 0x00020000;
constexpr int32_t SURFACE_CAMBER_PITCH = 0x40000000;  // road word: the camber tilts the pitch too
constexpr int32_t SURFACE_LAUNCH = 0x00080000;
constexpr int32_t SURFACE_NO_LINKS = 0x00000200;  // road word: no search through the chunk's links
constexpr int32_t SURFACE_WALL = 0x00400000;
constexpr int32_t SURFACE_PIT_LANE = 0x01000000;
constexpr int32_t SURFACE_REPAIR = 0x02000000;
constexpr int32_t SURFACE_REPAIR_BAY = 0x04000000;
constexpr int32_t SURFACE_NO_GRID = 0x08000000;  // no car starts or respawns on it

// Angles of the two side walls of the chunk a car drives on: the outer
// walls follow the verge's outer edge, the road-edge barriers the road edge.
// The driving model names the chunk every tick; the angles are worked out
// when a wall impact reads them.
extern int32_t wall_angle_left, wall_angle_right;
void wall_angles_for(int chunk);

// The chunk's frame as the car drawing uses it: rows {c, -s, 0}, {s, c, 0},
// {0, 0, 1} with s and c the drift of the road's centre line across and
// along the chunk per unit length.
struct tChunkFrame {
  float rotation[3][3];
  float neg_centre[3];
  float half_length;
  float half_width;
};

// Neighbours on the closed loop of chunks. Every car of every tick asks
// these many times, so they are inline.
inline int next_chunk_of(int chunk) { return chunk + 1 < chunk_count ? chunk + 1 : 0; }
inline int prev_chunk_of(int chunk) { return chunk > 0 ? chunk - 1 : chunk_count - 1; }
inline bool chunk_valid(int chunk) { return chunk >= 0 && chunk < chunk_count; }
// Chunk-local point to world and back (a chunk outside the track is the
// identity frame), and directions (rotation only). Inline: the simulation
// turns points between frames many times per car and tick.
inline void chunk_point_to_world(int chunk, const float local[3], float world[3]) {
  if (!chunk_valid(chunk)) {
    for (int i = 0; i < 3; ++i) world[i] = local[i];
    return;
  }
  const tTrackChunk& t = track_chunks[chunk];
  float w[3];
  for (int i = 0; i < 3; ++i)
    w[i] = t.fRotation[i][0] * local[0] + t.fRotation[i][1] * local[1] + t.fRotation[i][2] * local[2] -
           t.fNegCentre[i];
  for (int i = 0; i < 3; ++i) world[i] = w[i];
}

inline void world_point_to_chunk(int chunk, const float world[3], float local[3]) {
  if (!chunk_valid(chunk)) {
    for (int i = 0; i < 3; ++i) local[i] = world[i];
    return;
  }
  const tTrackChunk& t = track_chunks[chunk];
  const float v[3] = {world[0] + t.fNegCentre[0], world[1] + t.fNegCentre[1], world[2] + t.fNegCentre[2]};
  for (int j = 0; j < 3; ++j) local[j] = t.fRotation[0][j] * v[0] + t.fRotation[1][j] * v[1] + t.fRotation[2][j] * v[2];
}

inline void world_vector_to_chunk(int chunk, const float world[3], float local[3]) {
  const float v[3] = {world[0], world[1], world[2]};
  if (!chunk_valid(chunk)) {
    for (int i = 0; i < 3; ++i) local[i] = v[i];
    return;
  }
  const tTrackChunk& t = track_chunks[chunk];
  for (int j = 0; j < 3; ++j) local[j] = t.fRotation[0][j] * v[0] + t.fRotation[1][j] * v[1] + t.fRotation[2][j] * v[2];
}

inline void chunk_vector_to_world(int chunk, const float local[3], float world[3]) {
  const float v[3] = {local[0], local[1], local[2]};
  if (!chunk_valid(chunk)) {
    for (int i = 0; i < 3; ++i) world[i] = v[i];
    return;
  }
  const tTrackChunk& t = track_chunks[chunk];
  for (int i = 0; i < 3; ++i) world[i] = t.fRotation[i][0] * v[0] + t.fRotation[i][1] * v[1] + t.fRotation[i][2] * v[2];
}

// How far along the chunk x lies, 0 at its start and 1 at its end.
inline float along_fraction(int chunk, float x) {
  const float hl = track_chunks[chunk].fHalfLength;
  if (!(hl > 0)) return 0.5f;
  const float f = (x + hl) / (2 * hl);
  return f < 0 ? 0 : f > 1 ? 1 : f;
}
// The road half-width at x, between this chunk's and the next chunk's.
inline float road_half_width_at(int chunk, float x) {
  if (!chunk_valid(chunk)) return 0;
  const float w0 = track_chunks[chunk].fHalfWidth, w1 = track_chunks[next_chunk_of(chunk)].fHalfWidth;
  return w0 + (w1 - w0) * along_fraction(chunk, x);
}
// The outer edge of the left or right verge at x (road half-width plus the
// verge width, both between this chunk and the next).
float verge_outer_edge_at(int chunk, float x, bool left);
// Index 0..2 of the surface word under lateral position y: 0 left verge
// (y > the road half-width), 1 road, 2 right verge.
int surface_zone(int chunk, float x, float y);

// Moves a car on the chunks into the chunk its position lies in; the new
// chunk index. Headings are corrected by the turns of the chunks passed.
int locate_chunk(tCar* car);
// For a car off the chunks: the candidate chunk under it (or -1), and
// last_chunk updated to the nearest chunk with the car not far below it.
int locate_car_chunk(tCar* car, int* candidate);
// The car leaves the chunks: position and angles into the world, speed into
// the air velocity.
void car_takeoff(tCar* car);
// Height, pitch and roll of a car on its chunk's surface.
void settle_car_on_chunk(tCar* car);
// An airborne car meets walls, roofs and the surface of the chunk under it,
// and lands.
void car_track_contact(tCar* car);
// Bounces a car off the side wall at +y (pos) or -y (neg) of its side
// (0 left, 1 right), with car sound `sound`.
void wall_impact_pos(tCar* car, int sound, int side);
void wall_impact_neg(tCar* car, int sound, int side);
// Surface heights across a chunk at (x, y): the camber alone, and with the
// verges' rise beyond the road.
float chunk_camber_height(float x, float y, int chunk);
float chunk_height_offset(float x, float y, int chunk);
void chunk_frame(int chunk, tChunkFrame* frame);
