// The texture coordinates of a world quad's four corners: surfaces reach the
// quad builder with a tile and a few flag bits but no UVs, and one of six
// rules derives them. BLDG (building modes), SIGN, WALL (a wall whose pair
// texture is missing) and GEN (the rest) are fixed tables steered by the
// flip bits; PAIR-X and PAIR-Z, for walls drawn with a double-width pair
// texture, look at the quad's shape and its place on the screen to decide
// which way the texture runs (PAIR-X for quads longer across than high, and
// PAIR-X also chooses the diagonal the quad is cut along). Every rule
// reports to the UV diagnostics (gpu/scene_diagnostics.h). The values are
// 0, umax or vmax: a sixteenth of a texel short of the far edge.
#pragma once
#include <cstdint>

#include "track/render_types.h"

struct tSceneGpuBackend;

void scene_building_uv(const tSurfaceRecord* quad, uint32_t flags, int set, int tile, int hflip, float umax,
                       float vmax, float* cu, float* cv);
void scene_sign_uv(const tSurfaceRecord* quad, uint32_t flags, int set, int tile, int hflip, float umax, float vmax,
                   float* cu, float* cv);
void scene_wall_uv(const tSurfaceRecord* quad, uint32_t flags, int set, int tile, int hflip, float umax, float vmax,
                   float* cu, float* cv);
void scene_generic_uv(const tSurfaceRecord* quad, uint32_t flags, int set, int tile, int hflip, float umax,
                      float vmax, float* cu, float* cv);
void scene_pair_x_uv(const tSceneGpuBackend* b, const tSurfaceRecord* quad, uint32_t flags, int set, int tile,
                     int building, int hflip, float umax, float vmax, float* cu, float* cv);
void scene_pair_z_uv(const tSceneGpuBackend* b, const tSurfaceRecord* quad, uint32_t flags, int set, int tile,
                     int building, int hflip, float umax, float vmax, float* cu, float* cv);

// A world point seen from the back end's camera: horizontal h, vertical v
// and depth e (view space of the stored camera and 3x3 projection).
void scene_view_point(const tSceneGpuBackend* b, const float* point, float* h, float* v, float* e);
// Floor-like: the quad's normal (P1 - P0) x (P3 - P0) points more up or
// down than sideways.
bool scene_quad_floor_like(const tSurfaceRecord* quad);
