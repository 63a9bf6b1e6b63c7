// The GPU path of the retained scene's world objects: every four-cornered
// surface of the track, the buildings, the sky objects and the editor's
// overlays arrives as one world quad with a texture set, a surface flags
// word and a mode word, and the builder decides whether and how it is drawn.
// It culls it, picks its texture (a tile, a pair of tiles, a palette colour
// or a shade), classifies it into one of the eleven draw kinds, computes its
// corners' texture coordinates (gpu/scene_uv_rules.h), pulls corners that lie
// too close to the camera away from it, writes two triangles and appends or
// extends a draw command. On the way it serves the debug tools: screen
// labels, the texture pick and the per-kind counters. Rendering thread only,
// between the frame begin and its submission; no allocation.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

#include "track/render_types.h"

struct tSceneGpuBackend;

// Surface flags the builder reads (low byte: tile, palette colour or shade).
constexpr uint32_t QUAD_TEXTURED_ONLY = 0x100;  // with 0x400 clear: dropped without a texture
constexpr uint32_t QUAD_BUILDING = 0x400;
constexpr uint32_t QUAD_BACK_TEXTURE = 0x800;
constexpr uint32_t QUAD_HFLIP = 0x1000;
constexpr uint32_t QUAD_BACK_FACE = 0x2000;
constexpr uint32_t QUAD_PAIR_STEER = 0x4000;
constexpr uint32_t QUAD_WALL = 0x10000;
constexpr uint32_t QUAD_INVISIBLE = 0x20000;
constexpr uint32_t QUAD_VFLIP = 0x40000;
constexpr uint32_t QUAD_SIGN = 0x100000;
constexpr uint32_t QUAD_SHADE = 0x200000;
constexpr uint32_t QUAD_TREE = 0x400000;

// Mode words (the low half of the 64-bit mode; the high half is not read).
constexpr uint32_t QUAD_MODE_NORMAL = 0x80000000u;
constexpr uint32_t QUAD_MODE_CLOUD = 0x80000001u;
constexpr uint32_t QUAD_MODE_BUILDING = 666;
constexpr uint32_t QUAD_MODE_BUILDING_OR_SIGN = 667;

// Queues the quad (texture set 1..63, anything else for none) or drops it.
// The corners' first three floats are read, as world x, y and z (height).
void scene_quads_build(tSceneGpuBackend* b, const tSurfaceRecord* quad, int set, uint32_t flags, uint64_t mode);

// Inside or on the edges of the triangle, either winding.
bool scene_point_in_triangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy);
// 0, 1 ("tree") or 2 ("sign") from ZANTOR_VR_DEBUG_CARDS, read once.
int scene_debug_cards_mode();

// The label the builder would show for a queued quad ("%s t:%d" with the
// flag suffixes), at most 127 characters.
void scene_quad_label_text(const char* quad_class, int tile, uint32_t flags, char* out, int size);
// The point (0..1 of the picture, y down) of a view-space point with depth
// e > 0 for labels and picks; `fov` is the field-of-view factor in use.
void scene_quad_label_point(const tSceneGpuBackend* b, float h, float v, float e, float fov, float* x, float* y);
// Forgets the one-time log guards and the environment caches (tests).
void scene_quads_reset();
