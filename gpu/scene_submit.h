// The submission of a GPU game-view frame: everything queued since the
// frame begin (gpu/scene_frame.h) is sorted, packed and uploaded with the
// 8-bit HUD frame, drawn into the scene colour target (sky, the surface
// kinds, car meshes and their shadows, kind 9, the 2-D quads, the signs with
// or without the depth copy), the HUD layer goes over it, and the picture is
// read back into a caller's buffer, shown letterboxed in the window (through
// the CRT filter when one is set, the overlay on top), or kept offscreen for
// a windowless caller. Also the frame's statistics, fences and the texture
// dump. Rendering thread only; no locks.
#pragma once
#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_rect.h>

#include <cstddef>
#include <cstdint>

struct tSceneGpuBackend;
struct tScenePixelUniforms;
struct tSceneHudVertex;

// The frame: with `destination`, rendered at exactly width x height and read
// back as RGBA rows of `pitch` bytes (the request is checked first: width
// and height >= 1, pitch >= 4 x width, pitch x height <= size, width x
// height < 2^30, an 8-bit RGBA or BGRA colour format); without, presented
// (window) or kept in the scene colour target (windowless). 1 on success,
// 0 on failure (the frame is gone either way; a second call after one
// frame begin gives 0).
int scene_render_frame(tSceneGpuBackend* b, uint8_t* destination, uint32_t size, uint32_t pitch, int width,
                       int height);
// The same with a destination; 0 for none.
int scene_render_frame_readback(tSceneGpuBackend* b, uint8_t* destination, uint32_t size, uint32_t pitch, int width,
                                int height);
// The frame's world so far (the surfaces, the cars and their shadows, the
// sky, and the view captures before them) in a command buffer of its own,
// submitted while the caller goes on to the HUD: the GPU driver works on it
// meanwhile. The frame's end (scene_render_frame, without a destination or
// with one of the same size) adds the quads, the signs and the HUD in a pass
// that keeps what the world drew. Surfaces queued after it are not drawn.
// 1 when submitted; 0 when the frame stays whole for its end (no frame, VR
// eyes, MSAA, whose targets resolve when a pass ends, no target), or when a
// failure after the first recording dropped the frame (its end gives 0).
int scene_submit_world(tSceneGpuBackend* b);
// One windowless frame at width x height (the VR eyes): the viewport keeps
// that size and the render scale becomes 1.0; the view-projection override
// is cleared afterwards. The scene colour target, or none (no back end, a
// windowed back end, a failed frame).
SDL_GPUTexture* scene_render_offscreen(tSceneGpuBackend* b, int width, int height);
SDL_GPUTexture* scene_last_target_texture(tSceneGpuBackend* b);
// The fence of the last windowless frame without readback, which the back
// end forgets: the caller waits on it and releases it.
SDL_GPUFence* scene_take_frame_fence(tSceneGpuBackend* b);
void scene_cancel_frame(tSceneGpuBackend* b);
void scene_reset_counters(tSceneGpuBackend* b);
void scene_get_draw_stats(tSceneGpuBackend* b, int* commands, int* vertices);

// The 8-bit HUD frame of this frame (rows of width bytes); the frame begin
// forgets it.
void scene_set_hud_source(tSceneGpuBackend* b, const uint8_t* pixels, int width, int height);
SDL_GPUTexture* scene_get_hud_texture(tSceneGpuBackend* b, int* width, int* height);
// The HUD layer is drawn over the tiles of SCENE_HUD_TILE x SCENE_HUD_TILE
// pixels of the 8-bit frame that hold a pixel other than 0, not over the
// whole frame (the rest would all be discarded): for each tile row, each run
// of such tiles becomes one quad over the box of the run's pixels, reaching
// a pixel past it on each side (so that a pixel at the box's edge is covered
// whichever side the rasteriser gives it to; an overlap draws the same
// opaque texel twice). Writes the
// quads' HUD vertices (positions and UVs of the full-frame quad's mapping)
// and returns their count; 0 for a frame without such pixels (or wider than
// SCENE_HUD_TILE_COLUMNS tiles, which is drawn whole).
constexpr int SCENE_HUD_TILE = 32;
constexpr int SCENE_HUD_TILE_COLUMNS = 256;
int scene_hud_tile_quads(const uint8_t* pixels, int width, int height, tSceneHudVertex* out);
// The vertex room scene_hud_tile_quads needs at most for a frame of that size.
int scene_hud_tile_capacity(int width, int height);
// Downloaded rows (width x 4 bytes each, packed) into RGBA byte order at the
// destination's pitch; the B8G8R8A8 formats swap bytes 0 and 2.
void scene_copy_pixels_rgba(uint8_t* destination, uint32_t pitch, const uint8_t* source, int width, int height,
                            SDL_GPUTextureFormat format);
// A colour texture of the back end's format (width x height) as a PNG file;
// 1 when written.
int scene_dump_texture_png(tSceneGpuBackend* b, SDL_GPUTexture* texture, int width, int height, const char* path);

// ---- the rules behind the frame, also for the view capture and the tests ----

// True when the back end's colour format can be read back as RGBA.
bool scene_readback_format_supported(SDL_GPUTextureFormat format);
// The frame's target size: the readback size, else the viewport (640 x 400
// where unset, each axis on its own) times the render scale (0.25 and below
// count as 1), + 0.5, truncated, at least 1. `supersample` is set when the
// render scale is above 1 and there is no readback.
void scene_frame_target_size(const tSceneGpuBackend* b, bool readback, int width, int height, int* out_width,
                             int* out_height, bool* supersample);
// The fog factor f = clamp(1 - e^(-100000 x density), 0, 1), the sky fan's
// colour (sky colour towards the fog colour by f) and the clear colour (the
// same from the horizon's palette entry when the horizon is filled).
float scene_fog_factor(const tSceneGpuBackend* b);
void scene_fan_colour(const tSceneGpuBackend* b, float out[3]);
void scene_clear_colour(const tSceneGpuBackend* b, float out[4]);
// The window rectangle the picture is blitted into: the viewport's size
// (640 x 400 where unset) scaled to fit the window's pixel size, centred.
SDL_Rect scene_letterbox(const tSceneGpuBackend* b, int window_width, int window_height);
// The scene programs' pixel uniforms for the frame (gamma, saturation and
// contrast of 0 or less as 1).
void scene_frame_pixel_uniforms(const tSceneGpuBackend* b, tScenePixelUniforms* out);

// Steps shared by the main frame and the view capture, inside an open render
// pass of the frame's command buffer.
// Uploads the queued scene vertices and the shadow quads' vertices in a copy
// pass; false when a transfer buffer cannot be mapped.
bool scene_upload_scene_vertices(tSceneGpuBackend* b, SDL_GPUCopyPass* copy);
// The sky fan in its colour; nothing without one. The fan lies on the far
// plane and fills only pixels whose depth is still the clear's: drawn after
// the kinds that write depth, it is shaded only where none of them drew.
void scene_draw_sky(tSceneGpuBackend* b, SDL_GPURenderPass* pass, int sky_vertices);
// Draws each kind of `kinds` that has a draw with its pipeline, from the
// scene vertex buffer, pushing the pixel uniforms and the view-projection
// with the first; with `depth_copy`, through the kinds' depth-copy
// pipelines, the copy bound beside each texture.
void scene_draw_kinds(tSceneGpuBackend* b, SDL_GPURenderPass* pass, const uint32_t* index, const int* kinds,
                      int kind_count, const SDL_GPUTextureSamplerBinding* depth_copy);
// The world's kinds in that order and the car bodies, a draw for each run
// of one atlas under one matrix, and the sky fan of `sky_vertices` (0:
// none) after the kinds that write depth (the list's first ones), before
// those that blend or only test it, which show over the sky. While texels
// are sampled whole (nearest) a car's texel is clear or opaque: the bodies
// are written, and come first, so that the world's pixels behind them fail
// the depth test before they are shaded. A filtered texel can be part
// clear: then the bodies blend, after the world they blend over.
void scene_draw_world_and_car_bodies(tSceneGpuBackend* b, SDL_GPURenderPass* pass, const uint32_t* index,
                                     const int* kinds, int kind_count, int sky_vertices);
// The queued meshes, each with its own matrix, then the shadow quads, a call
// for each run of them queued under one view-projection.
void scene_draw_meshes(tSceneGpuBackend* b, SDL_GPURenderPass* pass);
// Kind 9 command by command.
void scene_draw_shadow_kind(tSceneGpuBackend* b, SDL_GPURenderPass* pass);
// Textured quad groups first..last-1 with the scene sampler.
void scene_draw_textured_quads(tSceneGpuBackend* b, SDL_GPURenderPass* pass, int first_group);
// Maps `transfer` (cycling), copies `bytes` and records the upload into
// `buffer` at offset 0; false when the map failed.
bool scene_upload_bytes(SDL_GPUDevice* device, SDL_GPUCopyPass* copy, SDL_GPUTransferBuffer* transfer,
                        SDL_GPUBuffer* buffer, const void* data, uint32_t bytes);
