/*
 * Draws the front-end screens on one of two paths, the GPU menu renderer or software drawing into
 * the screen buffer. A switch is only recorded when asked for and takes effect at the next frame
 * begin, after the sheets marked dirty have been uploaded, so one frame stays on one path. Drawing
 * calls then follow the current path, and present adds the pointer before it flushes the GPU menu
 * or steps the palette fade and shows the frame. The renderer keeps its own copies of pictures and
 * palettes, so that sheets can be uploaded long after they were set.
 */
#include "track/frontend_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/buffers.h"
#include "base/car_models.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "track/gpu_backend.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/retained_scene.h"
#include "track/texture_packs.h"
#include "track/track_hooks.h"

// The mode is returned directly as the answer to "is it software?", so software must stay 1.
// Zeroed memory would therefore mean GPU mode, which is why creation sets the mode explicitly.
constexpr uint32_t MODE_SOFTWARE = 1, MODE_GPU = 0;

namespace {

// Null means the software path; the drawing calls choose their path by this.
tMenuRenderer* gpu_menu(const tFrontendRenderer* r) {
  return r->uiCurrentMode == MODE_GPU ? r->pMenu : nullptr;
}

// Also true while a switch to the GPU is still pending, so that sheets and models are ready for
// its first frame.
bool gpu_wanted(const tFrontendRenderer* r) {
  return r->pMenu && (r->uiCurrentMode == MODE_GPU || r->uiRequestedMode == MODE_GPU);
}

// The software path draws from this global table, not from the copies the renderer keeps. An empty
// or out-of-range slot gives null, and the caller draws nothing.
const uint8_t* front_picture(int slot) {
  return slot >= 0 && slot < FRONT_PICTURE_SLOTS ? front_pictures[slot] : nullptr;
}

// The renderer's own copy comes first, the caller's picture only when there is no copy. The dirty
// mark is cleared even when the load fails, so a bad sheet is not tried again every frame.
int upload_slot(tFrontendRenderer* r, int slot) {
  const uint8_t* sheet = r->aCopies[slot] ? r->aCopies[slot] : r->aPictures[slot];
  int result = gpu_backend->menu_load_sheet(r->pMenu, slot, sheet, r->aPalettes[slot], r->aSizes[slot]);
  r->aUploaded[slot] = result != 0;
  r->aDirty[slot] = 0;
  return result;
}

// Design 0 is a valid car, so "none" has to be -1 rather than the zero calloc leaves.
tFrontendRenderSw* frontend_render_sw_create() {
  tFrontendRenderSw* sw = static_cast<tFrontendRenderSw*>(std::calloc(1, sizeof(tFrontendRenderSw)));
  if (!sw) return nullptr;
  sw->pScene = retained_scene_create(nullptr, nullptr);
  sw->nPreviewDesign = -1;
  return sw;
}

void frontend_render_sw_destroy(tFrontendRenderSw* sw) {
  if (!sw) return;
  retained_scene_destroy(sw->pScene);
  std::free(sw);
}

// A null sw still steps a running fade and presents the frame; only a pending fade-in needs the
// state.
void frontend_render_sw_present(tFrontendRenderSw* sw) {
  const bool snapshot_scene = g_snapshot_mode && g_snapshot_kind == 2;
  if (sw && sw->uiFadeInPending) {
    // Cleared before either branch, so one request starts one fade.
    sw->uiFadeInPending = 0;
    if (snapshot_scene) {
      if (working_palette) g_screen_ready = 1;
    } else {
      // Both the level and the shown colours go to black before the rise to full level begins.
      palette_level = 0;
      if (working_palette) std::memset(working_palette, 0, PALETTE_BYTES);
      fade_palette(PALETTE_FULL_LEVEL);
    }
  }
  // At most one step per presented frame, so the length of a fade depends on the frame rate.
  if (fade_palette_running()) fade_palette_step();
  // Without a palette (its file could not be loaded) the frame is not one to
  // show, nor to write in snapshot mode.
  if (working_palette) g_screen_ready = 1;
  present_frame();
  // Headless named screens advance the game by one tick per presented frame.
  if (snapshot_scene && !snapshot_steps->snapshot_done()) snapshot_steps->snapshot_frame_step();
}

// The scene must exist; the callers check it. Resetting the cached values along with the textures
// makes the next set_car_model load again instead of taking the early return.
void release_car_textures(tFrontendRenderSw* sw) {
  for (int index = 1; index <= CAR_TEXTURE_SETS; ++index)
    retained_scene_free_texture(sw->pScene, retained_scene_texture_slot(sw->pScene, index));
  sw->nPreviewDesign = -1;
  sw->uiCarSlot = 0;
  sw->pCachedPack = nullptr;
  sw->uiCachedHalf = 0;
}

// Ends in one of three ways: the wanted textures are already loaded and stay, they replace the old
// ones, or the preview is emptied because the design or its pack is not available.
void frontend_render_sw_set_car_model(tFrontendRenderSw* sw, int design) {
  if (!sw) return;
  if (sw->pScene && design >= 0 && design < CAR_DESIGN_COUNT) {
    // Slots count from 1 and the packs from 0, so slot 1 reads car_texture_packs[0]; a slot
    // outside the range means no pack.
    const int slot = car_texture_slot[design];
    const uint8_t* pack = slot >= 1 && slot <= CAR_TEXTURE_SETS ? car_texture_packs[slot - 1] : nullptr;
    if (pack) {
      // The pack's address and the half_textures setting are part of the key, because a change in
      // either needs a new load even for the same design.
      if (sw->nPreviewDesign == design && sw->uiCarSlot == static_cast<uint32_t>(slot) && sw->pCachedPack == pack &&
          sw->uiCachedHalf == static_cast<uint32_t>(half_textures))
        return;
      release_car_textures(sw);
      // The key is stored only after a successful load. After a failure the design stays at -1, so
      // nothing is drawn and the next call tries again.
      if (retained_scene_load_texture(sw->pScene, pack, 256, 0, slot, half_textures)) {
        sw->nPreviewDesign = design;
        sw->uiCarSlot = static_cast<uint32_t>(slot);
        sw->pCachedPack = pack;
        sw->uiCachedHalf = static_cast<uint32_t>(half_textures);
      }
      return;
    }
  }
  if (sw->pScene) release_car_textures(sw);
}

void frontend_render_sw_draw_car_model(tFrontendRenderSw* sw, float view_a, float view_b, int x, int y, int width,
                                       int height) {
  if (!sw || !sw->pScene || sw->nPreviewDesign < 0 || sw->nPreviewDesign >= CAR_DESIGN_COUNT) return;
  if (!car_model_has_polygons(sw->nPreviewDesign)) return;
  // Set again for each draw, as the screen's buffer and size are globals that can change between
  // frames.
  retained_scene_set_frame_buffer(sw->pScene, screen_buffer, screen_width, screen_width, screen_height);
  // The view's centre lies at the origin (80, 54) plus the projection's
  // centre, in the middle of the rectangle asked for; the drawing window
  // reaches that rectangle's right and bottom edges (a window of only the
  // rectangle's size from the origin would cut the car down its middle).
  const int right = x + width > 80 ? x + width - 80 : width, bottom = y + height > 54 ? y + height - 54 : height;
  // With x 300 and width 240, right is 300 + 240 - 80 = 460, so the window runs from 80 to 540,
  // the rectangle's right edge. A rectangle that ends at or before the origin keeps its plain
  // size, since the subtraction would give zero or less.
  retained_scene_set_viewport(sw->pScene, 80, 54, right, bottom);
  track_hooks->draw_turntable_car(sw->pScene, sw->nPreviewDesign, view_b, static_cast<int>(view_a), 0);
}

}  // namespace

// Starts in software mode. Without a device, a window or a menu renderer the object is still
// returned and the software path serves alone. The caller frees it with frontend_render_destroy.
tFrontendRenderer* frontend_render_create(SDL_GPUDevice* device, SDL_Window* window) {
  tFrontendRenderer* r = static_cast<tFrontendRenderer*>(std::calloc(1, sizeof(tFrontendRenderer)));
  if (!r) return nullptr;
  r->uiCurrentMode = r->uiRequestedMode = MODE_SOFTWARE;
  r->pDevice = device;
  r->pWindow = window;
  if (device && window) r->pMenu = gpu_backend->menu_renderer_create(device, window);
  r->pSw = frontend_render_sw_create();
  return r;
}

// Frees the copies but not the pictures the callers handed in, and leaves the device and window
// alone.
void frontend_render_destroy(tFrontendRenderer* r) {
  if (!r) return;
  if (r->pMenu) gpu_backend->menu_renderer_destroy(r->pMenu);
  frontend_render_sw_destroy(r->pSw);
  for (uint8_t* copy : r->aCopies) std::free(copy);
  std::free(r);
}

// Only records the wish; frontend_render_begin_frame makes the switch.
void frontend_render_set_software(tFrontendRenderer* r, int software) {
  if (!r) return;
  if (software) {
    r->uiRequestedMode = MODE_SOFTWARE;
    return;
  }
  if (!r->pMenu) return;  // no GPU path without a menu renderer
  // Pictures set in software mode were not uploaded, so all of them are marked for the next frame
  // begin. Testing the old request first keeps a repeated GPU request from uploading everything
  // again.
  if (r->uiRequestedMode == MODE_SOFTWARE)
    for (int slot = 0; slot < FRONTEND_IMAGE_SLOTS; ++slot)
      if (r->aPictures[slot]) r->aDirty[slot] = 1;
  r->uiRequestedMode = MODE_GPU;
}

int frontend_render_is_software(const tFrontendRenderer* r) { return r ? static_cast<int>(r->uiCurrentMode) : 1; }

// Differs from frontend_render_is_software between a request and the next frame begin.
int frontend_render_wants_software(const tFrontendRenderer* r) {
  return r ? static_cast<int>(r->uiRequestedMode) : 1;
}

int frontend_render_gpu_available(const tFrontendRenderer* r) { return r && r->pMenu ? 1 : 0; }

// Returns the result of the upload. It is 0 too when nothing was uploaded, as in software mode,
// though the picture is then still kept for later. A null picture clears the slot.
int frontend_render_set_image(tFrontendRenderer* r, int slot, const uint8_t* picture, const uint8_t* palette) {
  if (!r) return 1;
  if (slot < 0 || slot >= FRONTEND_IMAGE_SLOTS) return 0;
  r->aPictures[slot] = picture;
  r->aSizes[slot] = tracked_block_size(picture);
  // The palette is copied: the caller's (often the working palette) is freed
  // by the next palette load, long before a later frame re-uploads the slot.
  r->aHasPalette[slot] = palette ? 1 : 0;
  if (palette) std::memcpy(r->aPalettes[slot], palette, PALETTE_BYTES);
  // Stays set when no upload follows below, so that a later frame begin does it.
  r->aDirty[slot] = 1;
  std::free(r->aCopies[slot]);
  r->aCopies[slot] = nullptr;
  if (picture && r->aSizes[slot]) {
    // When this fails the slot has no copy, and upload_slot reads the caller's picture instead.
    r->aCopies[slot] = static_cast<uint8_t*>(std::malloc(r->aSizes[slot]));
    if (r->aCopies[slot]) std::memcpy(r->aCopies[slot], picture, r->aSizes[slot]);
  }
  if (!gpu_wanted(r)) return 0;
  if (!picture || !palette) return 0;
  return upload_slot(r, slot);
}

// Must run before a frame's drawing calls. Uploads come first, then the switch, so the first GPU
// frame finds its sheets loaded.
void frontend_render_begin_frame(tFrontendRenderer* r) {
  if (!r) return;
  if (r->uiRequestedMode == MODE_GPU) {
    if (!r->pMenu) {
      r->uiRequestedMode = MODE_SOFTWARE;
    } else {
      // A slot that has no palette yet stays dirty and waits for one.
      for (int slot = 0; slot < FRONTEND_IMAGE_SLOTS; ++slot)
        if (r->aDirty[slot] && r->aPictures[slot] && r->aHasPalette[slot]) upload_slot(r, slot);
    }
  }
  if (r->uiRequestedMode != r->uiCurrentMode) {
    // Back to software at full brightness, without a fade.
    if (r->uiRequestedMode == MODE_SOFTWARE && working_palette)
      std::memcpy(working_palette, master_palette, PALETTE_BYTES);
    r->uiCurrentMode = r->uiRequestedMode;
  }
  if (r->uiCurrentMode == MODE_GPU) {
    // The screens hand the working palette with their texts and boxes. The
    // menu renderer fades by itself, so nothing steps that palette on this
    // path; right after a palette load it still holds the file's bytes, in
    // another order than the master's. It is the master at full brightness.
    if (working_palette) std::memcpy(working_palette, master_palette, PALETTE_BYTES);
    gpu_backend->menu_renderer_begin_frame(r->pMenu);
  }
}

void frontend_render_present(tFrontendRenderer* r) {
  if (!r) return;
  // Read once, so both pointer hooks run or neither does within a frame.
  const bool pointer = pointer_mode_is_on() != 0;
  if (pointer) {
    pointer_draw_hook(640, 400);
    pointer_update_hotspots();
  }
  // Set before the second hook, so that what it draws through this renderer goes into layer 2. The
  // software path has no layers; there, later drawing simply covers earlier drawing.
  if (tMenuRenderer* menu = gpu_menu(r)) gpu_backend->menu_renderer_set_draw_layer(menu, 2);
  if (pointer) pointer_draw_hook2(r, 640, 400);
  // The palette fade, the ready flag and the snapshot step belong to the software present and are
  // not touched after a GPU flush.
  if (tMenuRenderer* menu = gpu_menu(r))
    gpu_backend->menu_renderer_flush(menu);
  else
    frontend_render_sw_present(r->pSw);
}

void frontend_render_set_draw_layer(tFrontendRenderer* r, int layer) {
  if (r && gpu_menu(r)) gpu_backend->menu_renderer_set_draw_layer(r->pMenu, layer);
}

// The GPU draws the sheet uploaded for the slot and software draws front_pictures[slot], so
// callers must keep the two in step.
void frontend_render_draw_picture(tFrontendRenderer* r, int slot) {
  if (!r) return;
  if (tMenuRenderer* menu = gpu_menu(r)) {
    gpu_backend->menu_draw_picture(menu, slot);
    return;
  }
  if (const uint8_t* picture = front_picture(slot)) copy_screen_picture(screen_buffer, picture);
}

// The palette matters to the GPU path only; software drawing writes colour indices into the screen
// buffer.
void frontend_render_draw_block(tFrontendRenderer* r, int slot, int block, int x, int y, int tint,
                                const uint8_t* palette) {
  if (!r) return;
  if (tMenuRenderer* menu = gpu_menu(r)) {
    gpu_backend->menu_draw_block(menu, slot, block, x, y, tint, palette);
    return;
  }
  if (const uint8_t* picture = front_picture(slot)) blit_block_masked(screen_buffer, picture, block, x, y, tint);
}

void frontend_render_draw_box(tFrontendRenderer* r, int x, int y, int width, int height, int colour,
                              const uint8_t* palette) {
  if (!r) return;
  if (tMenuRenderer* menu = gpu_menu(r)) {
    gpu_backend->menu_draw_box(menu, x, y, width, height, colour, palette);
    return;
  }
  // The box is drawn as on a 640 by 400 screen whatever the current size. Nothing may return
  // before the two globals are put back.
  const int saved_width = screen_width, saved_height = screen_height;
  screen_width = 640;
  screen_height = 400;
  draw_box_outline(x, y, width, height, static_cast<uint8_t>(colour));
  screen_width = saved_width;
  screen_height = saved_height;
}

void frontend_render_fill_rect(tFrontendRenderer* r, int x, int y, int width, int height, int colour,
                               const uint8_t* palette) {
  if (!r) return;
  if (tMenuRenderer* menu = gpu_menu(r)) {
    gpu_backend->menu_fill_rect(menu, x, y, width, height, colour, palette);
    return;
  }
  if (width <= 0 || height <= 0 || !screen_buffer || y > 399 || x > 639) return;
  // The last column and row, inclusive, in 64 bits so that a large x plus width cannot overflow.
  const int64_t right = static_cast<int64_t>(x) + width - 1, bottom = static_cast<int64_t>(y) + height - 1;
  if (right < 0 || bottom < 0) return;
  const int left = std::max(x, 0), top = std::max(y, 0);
  // For x -10 and width 30, right is 19 and left is 0, so each row gets 19 - 0 + 1 = 20 bytes.
  const int r_clamped = static_cast<int>(std::min<int64_t>(right, 639));
  const int b_clamped = static_cast<int>(std::min<int64_t>(bottom, 399));
  if (r_clamped < left || b_clamped < top) return;
  for (int row = top; row <= b_clamped; ++row)
    std::memset(screen_buffer + row * 640 + left, colour, static_cast<size_t>(r_clamped - left + 1));
}

// The number of steps applies to the GPU fade only. In software a fade-out begins at once, while a
// fade-in waits for the next present.
void frontend_render_fade(tFrontendRenderer* r, int fade_in, int steps) {
  if (!r) return;
  if (tMenuRenderer* menu = gpu_menu(r)) {
    if (fade_in) restore_sample_volume();
    gpu_backend->menu_fade(menu, fade_in, steps);
    return;
  }
  if (!r->pSw) return;
  if (fade_in)
    r->pSw->uiFadeInPending = 1;  // the fade starts from black at the next present
  else
    fade_palette(0);
}

int frontend_render_fade_running(const tFrontendRenderer* r) {
  if (!r) return 0;
  if (tMenuRenderer* menu = gpu_menu(r)) return gpu_backend->menu_fade_running(menu);
  // A fade-in still waiting for its first present counts as running; otherwise a caller waiting
  // for the end would go on too early.
  return (r->pSw && r->pSw->uiFadeInPending) || fade_palette_running() ? 1 : 0;
}

// The map turns characters into glyph numbers and the offsets shift each glyph vertically, so both
// must belong to the font in the slot. Software keeps only the low eight bits of the colour.
void frontend_render_print_text(tFrontendRenderer* r, int slot, const char* text, const uint8_t* map,
                                const int32_t* offsets, int x, int y, int colour, int align, const uint8_t* palette) {
  if (!r) return;
  if (tMenuRenderer* menu = gpu_menu(r)) {
    gpu_backend->menu_draw_text(menu, slot, text, map, offsets, x, y, colour, align, palette);
    return;
  }
  if (const uint8_t* font = front_picture(slot))
    fe_print_text(font, text, map, offsets, x, y, static_cast<uint8_t>(colour), align);
}

void frontend_render_print_text_clipped(tFrontendRenderer* r, int slot, const char* text, const uint8_t* map,
                                        const int32_t* offsets, int x, int y, int colour, int align, int left,
                                        int right, const uint8_t* palette) {
  if (!r) return;
  if (tMenuRenderer* menu = gpu_menu(r)) {
    gpu_backend->menu_draw_text_clipped(menu, slot, text, map, offsets, x, y, colour, align, left, right, palette);
    return;
  }
  if (const uint8_t* font = front_picture(slot))
    print_text_clipped(font, text, map, offsets, x, y, static_cast<uint8_t>(colour), align, left, right);
}

// The software textures are loaded in either mode, so a switch back from the GPU finds the car
// ready. The GPU model is built only while that path is current or requested.
void frontend_render_set_car_model(tFrontendRenderer* r, int design, const uint8_t* palette) {
  if (!r) return;
  if (gpu_wanted(r)) gpu_backend->menu_car_model_build(r->pMenu, design, palette);
  frontend_render_sw_set_car_model(r->pSw, design);
}

void frontend_render_clear_car_models(tFrontendRenderer* r) {
  if (!r) return;
  // Tests for the menu renderer rather than the mode, as models built earlier can remain after a
  // switch to software.
  if (r->pMenu) gpu_backend->menu_car_model_free(r->pMenu);
  if (r->pSw && r->pSw->pScene) release_car_textures(r->pSw);
}

void frontend_render_draw_car_model(tFrontendRenderer* r, float view_a, float view_b, int view_c, int x, int y,
                                    int width, int height) {
  if (!r) return;
  if (tMenuRenderer* menu = gpu_menu(r)) {
    gpu_backend->menu_car_model_draw(menu, view_a, view_b, view_c, x, y, width, height);
    return;
  }
  frontend_render_sw_draw_car_model(r->pSw, view_a, view_b, x, y, width, height);
}

// Software needs no preparation; its preview is drawn straight through the track hook.
void frontend_render_prepare_track_preview(tFrontendRenderer* r, const uint8_t* palette) {
  if (r && gpu_wanted(r)) gpu_backend->menu_track_preview_build(r->pMenu, palette);
}

void frontend_render_draw_track_preview(tFrontendRenderer* r, float view_a, int view_b, int view_c, int x, int y,
                                        int width, int height) {
  if (!r) return;
  if (tMenuRenderer* menu = gpu_menu(r)) {
    gpu_backend->menu_track_preview_draw(menu, view_a, view_b, view_c, x, y, width, height);
    return;
  }
  // The rectangle is not passed on, so x, y, width and height have no effect in software.
  track_hooks->draw_turntable_car_sw(view_a, view_b, view_c);
}

uint8_t* front_pictures[FRONT_PICTURE_SLOTS];

void release_frontend_buffers() {
  tFrontendRenderer* facade = ZANTORGetFrontendRenderer();
  for (int slot = 0; slot < FRONT_PICTURE_SLOTS; ++slot) {
    if (!front_pictures[slot]) continue;
    // Has to come before the release: it drops the renderer's pointer and copy, so no later frame
    // begin uploads from the freed picture. A null renderer is accepted, and the buffers are
    // released all the same.
    frontend_render_set_image(facade, slot, nullptr, nullptr);
    release_buffer(&front_pictures[slot]);
  }
}
