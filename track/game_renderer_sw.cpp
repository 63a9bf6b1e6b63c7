/*
 * Rasterises the game view into the 8-bit frame and brings that frame to the screen or into a
 * caller's RGBA buffer. The target, camera and projection setters write globals as well as the
 * tGameRenderSw, because the draw calls take draw_origin but no camera or projection; they must
 * run before polygons, cars or the horizon are drawn. Pixels stay palette indices until the frame
 * ends, when the palette advances once and the frame is presented or converted. Blocks bypass
 * draw_origin and go to screen_buffer or to a pointer the caller gives.
 */
#include "track/game_renderer_sw.h"

#include <SDL3/SDL_log.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/buffers.h"
#include "base/screen.h"
#include "platform/platform.h"
#include "track/horizon.h"
#include "track/hud_fonts.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/renderer_inputs.h"
#include "track/texture_packs.h"
#include "track/track_hooks.h"

float camera_yaw_cos = 1.0f, camera_yaw_sin = 0.0f;
uint8_t* draw_origin = nullptr;

void set_view_camera_globals(const tSceneCamera* camera) {
  camera_pos[0] = camera->fX;
  camera_pos[1] = camera->fY;
  camera_pos[2] = camera->fZ;
  camera_yaw_cos = camera->fYawCos;
  camera_yaw_sin = camera->fYawSin;
  VIEWDIST = camera->nViewDistance;
}

// The copy takes its size from view_matrix, so aRotation must keep the same element type and row
// order.
void set_view_projection_globals(const tSceneProjection* projection) {
  std::memcpy(view_matrix, projection->aRotation, sizeof view_matrix);  // row by row
  scr_size = projection->nScreenScale;
  xbase = projection->nCentreX;
  ybase = projection->nCentreY;
  half_textures = projection->nHalfTextures;
}

// Zeroed memory is the start state: no pictures, no pending fade. Device and window are unused. A
// failed allocation gives null, which the other entry points accept.
tGameRenderSw* game_render_sw_create(SDL_GPUDevice*, SDL_Window*) {
  return static_cast<tGameRenderSw*>(std::calloc(1, sizeof(tGameRenderSw)));
}

void game_render_sw_destroy(tGameRenderSw* sw) { std::free(sw); }

void game_render_sw_begin_frame(tGameRenderSw*) {}

// The palette half of a frame's end: a pending fade-in starts from black, a
// running fade steps, otherwise the frame shows at the current level.
static void end_frame_palette(tGameRenderSw* sw) {
  if (sw->uiFadeInPending) {
    // Cleared at once, so the fade starts a single time and later frames only step it.
    sw->uiFadeInPending = 0;
    palette_level = 0;
    if (working_palette) std::memset(working_palette, 0, PALETTE_BYTES);
    fade_palette(PALETTE_FULL_LEVEL);
  }
  // Tested after the pending block, so a fade-in just started can take its first step in this same
  // frame.
  if (fade_palette_running())
    fade_palette_step();
  else
    apply_palette_level();
  if (working_palette) g_screen_ready = 1;
}

void game_render_sw_end_frame(tGameRenderSw* sw) {
  if (!sw) return;
  end_frame_palette(sw);
  present_frame();
}

// Stands in for game_render_sw_end_frame when there is no window: it advances the palette itself,
// so calling both for one frame would step a fade twice. The source length is not passed; the
// caller must provide source_height rows of source_stride bytes.
int game_render_sw_copy_rgba(tGameRenderSw* sw, const uint8_t* source, int source_stride, int source_width,
                             int source_height, uint8_t* destination, size_t destination_size, int destination_stride,
                             int destination_width, int destination_height) {
  if (!sw || !source || !working_palette || !destination) return 0;
  if (destination_width <= 0 || destination_height <= 0 || source_width <= 0 || source_height <= 0) return 0;
  // 1073741823 is the widest row whose four bytes per pixel still fit in 32 bits.
  if (destination_width > 1073741823 || source_stride < source_width) return 0;
  if (static_cast<int64_t>(destination_stride) < 4 * static_cast<int64_t>(destination_width)) return 0;
  const uint64_t bytes = static_cast<uint64_t>(destination_stride) * static_cast<uint64_t>(destination_height);
  if (bytes > 0xFFFFFFFFull || bytes > destination_size) return 0;

  // Runs only after the checks, so a rejected call leaves the fade where it was.
  end_frame_palette(sw);

  const int64_t sw_w = source_width, sw_h = source_height, dw = destination_width, dh = destination_height;
  int64_t out_w, out_h;
  // Cross-multiplied to compare aspects without fractions. 640 x 400 into 1000 x 500 gives 320000
  // < 400000, so the height fills and the width becomes 800; into 1024 x 768 the width fills and
  // the height becomes 640.
  if (sw_w * dh < dw * sw_h) {
    out_h = dh;
    out_w = sw_w * dh / sw_h;
  } else {
    out_w = dw;
    out_h = dw * sw_h / sw_w;
  }
  // A very flat or thin source can round to 0, as 1000 x 1 into 100 x 100 does; one row or column
  // is kept, which also avoids dividing by zero below.
  if (out_w < 1) out_w = 1;
  if (out_h < 1) out_h = 1;
  for (int64_t row = 0; row < dh; ++row) {
    uint8_t* d = destination + row * destination_stride;
    for (int64_t k = 0; k < dw; ++k) {
      d[4 * k + 0] = 0;
      d[4 * k + 1] = 0;
      d[4 * k + 2] = 0;
      d[4 * k + 3] = 255;
    }
  }
  // The spare space is halved: a picture 640 high in 768 rows starts at row 64.
  const int64_t left = (dw - out_w) / 2, top = (dh - out_h) / 2;
  for (int64_t j = 0; j < out_h; ++j) {
    // Nearest-neighbour sampling: j stays below out_h, so the source row stays below sw_h.
    const uint8_t* s = source + (sw_h * j / out_h) * source_stride;
    uint8_t* d = destination + (top + j) * destination_stride + 4 * left;
    for (int64_t k = 0; k < out_w; ++k) {
      const uint8_t* c = working_palette + 3 * s[k * sw_w / out_w];
      // Palette levels run from 0 to 63 and are stretched to 0 to 255, so 32 becomes 129. The
      // triple's third byte goes to green and its second to blue.
      d[4 * k + 0] = static_cast<uint8_t>(c[0] * 255 / 63);
      d[4 * k + 1] = static_cast<uint8_t>(c[2] * 255 / 63);
      d[4 * k + 2] = static_cast<uint8_t>(c[1] * 255 / 63);
      d[4 * k + 3] = 255;
    }
  }
  return 1;
}

// Also moves draw_origin: with width 640, x 5 and y 10 it lies 6405 bytes into the frame. Without
// a screen buffer it keeps its old value.
void game_render_sw_set_target(tGameRenderSw* sw, int x, int y, int width, int height) {
  if (!sw) return;
  sw->nTargetWidth = width;
  sw->nTargetHeight = height;
  // The target width is the row stride of the drawing window.
  if (screen_buffer) draw_origin = screen_buffer + static_cast<intptr_t>(y) * width + x;
}

// The stored copy serves the distance in game_render_sw_draw_car; the globals serve the drawing
// code.
void game_render_sw_set_camera(tGameRenderSw* sw, const tSceneCamera* camera) {
  if (!sw || !camera) return;
  sw->camera = *camera;
  set_view_camera_globals(camera);
}

void game_render_sw_set_projection(tGameRenderSw* sw, const tSceneProjection* projection) {
  if (!sw || !projection) return;
  sw->projection = *projection;
  set_view_projection_globals(projection);
}

int game_render_sw_load_texture(tGameRenderSw* sw, const uint8_t* pack, int width, int height, int index, int half) {
  return sw ? texture_table_load(&sw->textures, pack, width, height, index, half) : 0;
}

void game_render_sw_free_texture(tGameRenderSw* sw, int slot) {
  if (sw) texture_table_free(&sw->textures, slot);
}

int game_render_sw_texture_slot(const tGameRenderSw* sw, int index) {
  return sw ? texture_table_slot(&sw->textures, index) : 0;
}

// Keeps the pointer, not a copy, so the picture must outlive its slot's use. The result is slot +
// 1, leaving 0 to mean failure.
int game_render_sw_set_block_slot(tGameRenderSw* sw, int slot, const uint8_t* picture) {
  if (!sw || slot < 0 || slot >= BLOCK_SLOTS) return 0;
  sw->aBlockPictures[slot] = picture;
  sw->aBlockTags[slot] = static_cast<uint32_t>(slot + 1);
  return slot + 1;
}

void game_render_sw_clear_block_slot(tGameRenderSw* sw, int slot) {
  if (!sw || slot < 0 || slot >= BLOCK_SLOTS) return;
  sw->aBlockPictures[slot] = nullptr;
  sw->aBlockTags[slot] = 0;
}

void game_render_sw_draw_polygon(tGameRenderSw* sw, tPolygonRecord* record, int slot) {
  if (!sw || !record) return;
  const tTextureSlot* texture = texture_table_record(&sw->textures, slot);
  if (texture) {
    const int index = static_cast<int>(texture->uiIndex);
    // An invisible polygon with a loaded texture goes to the textured drawer without the number
    // check below.
    if (record->uiFlags & POLY_INVISIBLE) {
      draw_polygon_textured(texture->pPack, draw_origin, record, index, static_cast<int>(texture->uiHalf));
      return;
    }
    const int number = static_cast<int>(record->uiFlags & POLY_COLOUR_MASK);
    // With a half-size texture a direct tile number stops at 127; number 128 falls through to the
    // flat colour.
    const bool beyond_half_page = (record->uiFlags & POLY_DIRECT_TILE) && texture->uiHalf && number > 127;
    if (number < texture_index_count(index) && !beyond_half_page) {
      draw_polygon_textured(texture->pPack, draw_origin, record, index, static_cast<int>(texture->uiHalf));
      return;
    }
  }
  if (!(record->uiFlags & POLY_TEXTURED)) {
    draw_polygon(draw_origin, record);
  } else if (!(record->uiFlags & POLY_INVISIBLE)) {
    // A textured polygon whose texture is missing shows the colour of its number.
    tPolygonRecord flat = *record;
    // Works on a copy, so the caller's record keeps its flags.
    flat.uiFlags &= POLY_COLOUR_MASK;
    draw_polygon(draw_origin, &flat);
  }
}

void game_render_sw_draw_car(tGameRenderSw* sw, int car, const tCarDrawPose* pose, const tCarDrawOptions* options) {
  if (!sw || !pose) return;
  const double dx = pose->fX - sw->camera.fX, dy = pose->fY - sw->camera.fY, dz = pose->fZ - sw->camera.fZ;
  const float distance = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
  // Only the variant and the colour pair are passed on; the field between them is forced to 0, and
  // missing options become all zero.
  tCarDrawOptions opts = options ? tCarDrawOptions{options->nVariant, 0, options->pColourPair} : tCarDrawOptions{};
  track_hooks->draw_car(car, draw_origin, distance, *pose, &opts);
}

// The camera and projection are set first because draw_horizon_sw is given only the origin; they
// stay in force for later draws.
void game_render_sw_draw_horizon(tGameRenderSw* sw, const tSceneCamera* camera, const tSceneProjection* projection) {
  if (!sw || !camera || !projection) return;
  game_render_sw_set_camera(sw, camera);
  game_render_sw_set_projection(sw, projection);
  draw_horizon_sw(draw_origin);
}

void game_render_sw_draw_block(tGameRenderSw* sw, int slot, int block, int x, int y, int tint) {
  if (!sw || slot < 0 || slot >= BLOCK_SLOTS || !sw->aBlockPictures[slot]) return;
  blit_block_masked(screen_buffer, sw->aBlockPictures[slot], block, x, y, tint);
}

void game_render_sw_print_block(tGameRenderSw* sw, int slot, int block, uint8_t* destination) {
  if (!sw || slot < 0 || slot >= BLOCK_SLOTS) return;
  const uint8_t* picture = sw->aBlockPictures[slot];
  // The block is checked before anything is written to the destination.
  if (!picture_block(picture, block, nullptr)) {
    SDL_Log("game_render_sw_print_block: skipped invalid block slot=%d idx=%d ptr=%p bytes=%u", slot, block,
            static_cast<const void*>(picture), tracked_block_size(picture));
    return;
  }
  game_render_sw_print_block_impl(destination, picture, block);
}

// Replaces only the colours; palette_level and a running fade are not touched.
void game_render_sw_set_palette(tGameRenderSw* sw, const uint8_t* palette) {
  if (sw && palette && working_palette) std::memcpy(working_palette, palette, PALETTE_BYTES);
}

// A fade-in waits for the end of the frame, while a fade-out is started at once.
void game_render_sw_fade(tGameRenderSw* sw, int fade_in) {
  if (!sw) return;
  if (fade_in)
    sw->uiFadeInPending = 1;
  else
    fade_palette(0);
}

// Counts a pending fade-in as running, so a caller waiting on it does not stop before its first
// frame.
int game_render_sw_fade_running(const tGameRenderSw* sw) {
  return sw && (sw->uiFadeInPending || fade_palette_running()) ? 1 : 0;
}
