// One frame of the GPU scene: 3-D geometry as draw commands over one shared
// vertex array, and 2-D overlays (dimming, bars, insets, name tags, captured
// views) as two quad batches. At submission the commands are sorted by draw
// kind, texture and sampler, repacked so that mergeable neighbours become one
// draw, uploaded once and drawn kind by kind with each kind's pipeline.
//
// Draw kinds and their pipelines: 0 opaque, 1 blend, 2 building, 3
// bfBuilding, 4 sign (signDepth with the depth copy), 5 signBk (signBkDepth),
// 6 tree, 7 wall, 8 bfWall, 9 shadow, 10 darken (darkenBorder with
// transparent borders). A frame draws: the sky fan; kinds 0, 7, 8, 2, 3, 6,
// 10, 1; the car meshes and their shadows; kind 9; colour quads; textured
// quads; kinds 4 and 5.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

#include "gpu/scene_gpu_backend.h"

constexpr int SCENE_DRAW_KINDS = 11;
enum tSceneDrawKind {
  SCENE_KIND_OPAQUE,
  SCENE_KIND_BLEND,
  SCENE_KIND_BUILDING,
  SCENE_KIND_BF_BUILDING,
  SCENE_KIND_SIGN,
  SCENE_KIND_SIGN_BK,
  SCENE_KIND_TREE,
  SCENE_KIND_WALL,
  SCENE_KIND_BF_WALL,
  SCENE_KIND_SHADOW,
  SCENE_KIND_DARKEN,
};

// Forgets the frame's commands, vertices, 2-D quads and groups, sets the
// quad depth back to 0, clears the corner-depths flag and the draw counters
// (the frame begin does this).
void scene_draw_reset(tSceneGpuBackend* b);

// Appends one draw of `count` vertices (a multiple of 3, a triangle list);
// false when the command array or the vertex array would overflow.
bool scene_queue_draw(tSceneGpuBackend* b, SDL_GPUTexture* texture, const tSceneVertex* vertices, uint32_t count,
                      int kind, int no_mip);

// 2-D quads: four corners (x[i], y[i]) in normalised device coordinates,
// y up, given top-right, top-left, bottom-left, bottom-right; drawn as the
// triangles (0, 1, 2) and (0, 2, 3) at the quad depth, or at the corner
// depths when they were set for this quad.
void scene_push_colour_quad(tSceneGpuBackend* b, const float* x, const float* y, float red, float green, float blue,
                            float alpha);
// Textured quads join the last group when it has the same texture; false
// when refused (no texture, batch full, all groups in use).
bool scene_push_textured_quad(tSceneGpuBackend* b, const float* x, const float* y, SDL_GPUTexture* texture,
                              float red, float green, float blue, float alpha);
// The same over a part of the texture: `uv` holds u0, v0 (the top-left
// corner's texture coordinates) and u1, v1 (the bottom-right's).
bool scene_push_textured_quad_uv(tSceneGpuBackend* b, const float* x, const float* y, SDL_GPUTexture* texture,
                                 const float* uv, float red, float green, float blue, float alpha);
// A full-screen quad of the black solid texture with that alpha.
bool scene_push_dim_quad(tSceneGpuBackend* b, float alpha);
void scene_set_quad_depth(tSceneGpuBackend* b, float depth);
// Depths of the next accepted quad's four corners (either batch).
void scene_set_quad_corner_depths(tSceneGpuBackend* b, const float* depths);

// Sort order of command indices: kind, then (except kinds 1 and 9, which
// keep their submission order) texture, by the order in which the textures
// first come in the submission, and no-mip flag, then index. It reads the
// commands of the back end named by scene_draw_sort_backend, as ranked by
// the last scene_sort_draws.
extern const tSceneGpuBackend* scene_draw_sort_backend;
bool scene_draw_compare(uint32_t a, uint32_t b);
// Fills `index` with 0..n-1 in sort order.
void scene_sort_draws(tSceneGpuBackend* b, uint32_t* index);
// Rewrites the commands and vertices in sorted order, joining neighbours of
// one kind, texture and flag (never in kinds 1 and 9); `index` becomes 0..m-1.
void scene_repack_draws(tSceneGpuBackend* b, uint32_t* index);

// Builds the sky fan from the horizon points and uploads it in a copy pass of
// the frame's command buffer (b->pCommandBuffer); false and count 0 when there
// is no sky (no colour, fewer than 3 points, no pipeline or buffer).
bool scene_upload_sky(tSceneGpuBackend* b, int* vertex_count);

// True when the frame has a command of `kind` to draw (one with a texture),
// of those whose bWhole is `whole` (-1: any): a kind without one binds no
// pipeline.
bool scene_kind_has_draws(const tSceneGpuBackend* b, int kind, int whole);
// Draws every command of one kind whose bWhole is `whole` (-1: any); the
// caller has bound pipeline, vertex buffer and uniforms. `scratch` holds
// two sampler bindings; with a depth copy binding, slot 1 gets it beside
// the texture.
void scene_draw_batches(tSceneGpuBackend* b, SDL_GPURenderPass* pass, SDL_GPUTextureSamplerBinding* scratch,
                        const SDL_GPUTextureSamplerBinding* depth_copy, const uint32_t* index, int kind, int whole);
// The pipeline of a kind (signs with the depth copy take the depth-tested
// pipelines, kind 10 darkenBorder while transparent borders are on and it
// exists); none when it does not exist: the frame skips the kind.
SDL_GPUGraphicsPipeline* scene_kind_pipeline(const tSceneGpuBackend* b, int kind, bool with_depth_copy);
// Whether the kind's own pipeline writes depth, as the pipeline table says
// (trees, blends, shadows and darkening only test it).
bool scene_kind_writes_depth(int kind);
// The pipeline without the cut-out test for a kind's draws whose texture
// has no clear texel (the ground's and the buildings'); none for the other
// kinds, or when it does not exist: those draws take the kind's own.
SDL_GPUGraphicsPipeline* scene_kind_whole_pipeline(const tSceneGpuBackend* b, int kind);
