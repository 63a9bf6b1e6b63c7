// The software back end of the game renderer facade: the view state of the
// software path, a texture table for the rasteriser, sprite-block slots for
// the HUD and a pending fade-in. It draws polygons, cars and the horizon into
// the 8-bit frame, presents it, and scales it into a caller's RGBA buffer.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "track/rasteriser.h"
#include "track/render_types.h"
#include "track/retained_scene.h"

struct SDL_GPUDevice;
struct SDL_Window;

constexpr int BLOCK_SLOTS = 32;

// View globals of the software path (beside camera_pos, view_matrix,
// VIEWDIST, scr_size, xbase, ybase and half_textures).
extern float camera_yaw_cos, camera_yaw_sin;
// Top-left pixel of the drawing window; every software draw starts here.
extern uint8_t* draw_origin;

struct tGameRenderSw {
  tSceneCamera camera;
  tSceneProjection projection;
  int32_t nTargetWidth, nTargetHeight;
  uint32_t uiFadeInPending;
  const uint8_t* aBlockPictures[BLOCK_SLOTS];
  uint32_t aBlockTags[BLOCK_SLOTS];  // slot + 1 when set
  tTextureTable textures;
};

// The view globals that every software renderer sets from a camera and a projection.
void set_view_camera_globals(const tSceneCamera* camera);
void set_view_projection_globals(const tSceneProjection* projection);

tGameRenderSw* game_render_sw_create(SDL_GPUDevice* device, SDL_Window* window);
void game_render_sw_destroy(tGameRenderSw* sw);
void game_render_sw_begin_frame(tGameRenderSw* sw);
// Pending fade-in, fade step or level, ready flag, present.
void game_render_sw_end_frame(tGameRenderSw* sw);
// The frame, fitted into the destination keeping its aspect and centred on
// opaque black, as bytes red, green, blue, 255. 1 on success, 0 (destination
// untouched) for inconsistent sizes.
int game_render_sw_copy_rgba(tGameRenderSw* sw, const uint8_t* source, int source_stride, int source_width,
                             int source_height, uint8_t* destination, size_t destination_size, int destination_stride,
                             int destination_width, int destination_height);
void game_render_sw_set_target(tGameRenderSw* sw, int x, int y, int width, int height);
void game_render_sw_set_camera(tGameRenderSw* sw, const tSceneCamera* camera);
void game_render_sw_set_projection(tGameRenderSw* sw, const tSceneProjection* projection);
int game_render_sw_load_texture(tGameRenderSw* sw, const uint8_t* pack, int width, int height, int index, int half);
void game_render_sw_free_texture(tGameRenderSw* sw, int slot);
int game_render_sw_texture_slot(const tGameRenderSw* sw, int index);
int game_render_sw_set_block_slot(tGameRenderSw* sw, int slot, const uint8_t* picture);
void game_render_sw_clear_block_slot(tGameRenderSw* sw, int slot);
// Textured when the slot's set holds the texture, else flat in its colour.
void game_render_sw_draw_polygon(tGameRenderSw* sw, tPolygonRecord* record, int slot);
void game_render_sw_draw_car(tGameRenderSw* sw, int car, const tCarDrawPose* pose, const tCarDrawOptions* options);
void game_render_sw_draw_horizon(tGameRenderSw* sw, const tSceneCamera* camera, const tSceneProjection* projection);
void game_render_sw_draw_block(tGameRenderSw* sw, int slot, int block, int x, int y, int tint);
// Draws a sprite block only when it lies wholly inside its picture; an
// invalid one is logged and skipped.
void game_render_sw_print_block(tGameRenderSw* sw, int slot, int block, uint8_t* destination);
void game_render_sw_set_palette(tGameRenderSw* sw, const uint8_t* palette);
void game_render_sw_fade(tGameRenderSw* sw, int fade_in);
int game_render_sw_fade_running(const tGameRenderSw* sw);
