/*
 * Runs the game's track renderer for an embedding editor, without a window. A renderer is made
 * first, by a switch or a track load, and is kept in one static state together with its GPU
 * device; a track is then loaded, and frames are drawn into the caller's pixels either through the
 * game's screen buffer or by reading back a GPU frame. The same loaded track can also be walked
 * twice, to count and then to fill, which turns its surfaces into vertex, index, primitive and
 * material arrays. Fallible entry points return a ZANTOR_ED code and put a message in the caller's
 * buffer. The state and the game's globals are used without locks, so calls must not overlap.
 */
#include "editor/editor_render.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_gpu.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/buffers.h"
#include "base/cars.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/moving_sections.h"
#include "core/race_frame.h"
#include "core/tables.h"
#include "editor/editor_overlay.h"
#include "editor/editor_view.h"
#include "editor/reference_mesh.h"
#include "editor/track_overlays.h"
#include "gpu/gpu.h"
#include "platform/settings.h"
#include "track/chunk_surfaces.h"
#include "track/game_renderer.h"
#include "track/gpu_backend.h"
#include "track/horizon.h"
#include "track/palette.h"
#include "track/surface_emission.h"
#include "track/texture_packs.h"
#include "track/track_data.h"
#include "track/track_stage.h"

namespace {

// pRenderer is also published as the game's global renderer. pDevice is destroyed here only while
// bOwnDevice is set, and after the renderer that draws with it.
struct tEditorRenderState {
  tGameRenderer* pRenderer;
  SDL_GPUDevice* pDevice;
  bool bOwnDevice;
  uint32_t uiCurrent;  // 0 none, 1 software, 2 GPU
  bool bLegacyReady;
  int32_t iFrameWidth, iFrameHeight;  // 0: not set (320 x 200)
  // The generic textures: the pack last loaded, and whether it gave the sky
  // its objects.
  char szGentexPath[260];
  bool bGentexHandled;
  bool bSkyPlaced;
};
tEditorRenderState state = {};

constexpr SDL_GPUShaderFormat EDITOR_SHADER_FORMATS =
    SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXIL | SDL_GPU_SHADERFORMAT_MSL;
// A bit of detail_flags. It is set whenever no usable generic texture pack is in place.
constexpr uint32_t NO_SKY_OBJECTS = 0x8;
// Used as separate bits: uiCurrent holds one of them, while editor_renderer_availability joins
// them.
constexpr uint32_t SOFTWARE = ZANTOR_ED_RENDERER_SOFTWARE, GPU = ZANTOR_ED_RENDERER_GPU;

// The separate declaration carries the attribute, with which the compiler checks the arguments
// from the fifth on against the format in the fourth.
int32_t failure(int32_t code, char* error, size_t size, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Hands the code back unchanged so that a caller can report and return in one statement. A null or
// zero-sized buffer loses the message but not the code; a long message is cut to the buffer.
int32_t failure(int32_t code, char* error, size_t size, const char* format, ...) {
  if (error && size) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, size, format, args);
    va_end(args);
  }
  return code;
}

// The library never runs the game's start-up, which installs the GPU
// renderers' table; a host (or test) that installed its own keeps it.
void ensure_gpu_table() {
  if (!gpu_backend_installed()) gpu_renderers_install();
}

// What the game's start-up does before any drawing: the angle tables and
// default records with the screen buffer, then the display mode.
int32_t legacy_setup(char* error, size_t size) {
  ensure_gpu_table();
  // The rest runs once per process: editor_reset_all leaves this flag set, so the tables and
  // screen buffer outlive a reset.
  if (state.bLegacyReady) return ZANTOR_ED_OK;
  init_tables();
  hires = 0;
  set_display_mode();
  // The ready flag is set only past this test, so a failed set-up is tried again by the next call.
  if (!screen_buffer) return failure(ZANTOR_ED_OUT_OF_MEMORY, error, size, "legacy screen-buffer initialization failed");
  state.bLegacyReady = true;
  return ZANTOR_ED_OK;
}

// Both pointers must name the same object: the code here works through state.pRenderer, the game's
// code through the global.
void adopt_renderer(tGameRenderer* r) {
  state.pRenderer = r;
  renderer = r;
}

void forget_renderer() {
  if (state.pRenderer) {
    // The global is cleared only if it still names this renderer; one put there by someone else
    // stays.
    if (renderer == state.pRenderer) renderer = nullptr;
    game_render_destroy(state.pRenderer);
  }
  state.pRenderer = nullptr;
  // The device goes last, because the renderer's GPU resources belong to it and must be released
  // while it exists.
  if (state.pDevice && state.bOwnDevice) SDL_DestroyGPUDevice(state.pDevice);
  state.pDevice = nullptr;
  state.bOwnDevice = false;
}

bool gpu_layer_supported() {
  // A format helps only if the renderer has shaders in it and the device is created for it, hence
  // the intersection. The null driver name below asks about any driver SDL has.
  const uint32_t formats = game_render_gpu_shader_formats() & EDITOR_SHADER_FORMATS;
  return formats != 0 && SDL_GPUSupportsShaderFormats(formats, nullptr);
}

int32_t create_software_renderer(char* error, size_t size) {
  // No device and no window: this renderer draws in software until switch_renderer gives it a
  // device.
  tGameRenderer* r = game_render_create(nullptr, nullptr);
  if (!r) return failure(ZANTOR_ED_OUT_OF_MEMORY, error, size, "software renderer creation failed");
  adopt_renderer(r);
  game_render_set_software(r, 1);
  game_render_set_textures_always(r, 0);
  state.uiCurrent = SOFTWARE;
  return ZANTOR_ED_OK;
}

SDL_GPUDevice* create_windowless_device() { return SDL_CreateGPUDevice(EDITOR_SHADER_FORMATS, false, nullptr); }

// A windowless device and a game renderer on it; on failure neither stays.
int32_t create_windowless_gpu_renderer(char* error, size_t size) {
  SDL_GPUDevice* device = create_windowless_device();
  if (!device)
    return failure(ZANTOR_ED_RENDERER_UNAVAILABLE, error, size, "windowless GPU device creation failed: %s",
                   SDL_GetError());
  tGameRenderer* r = game_render_create(device, nullptr);
  // A renderer that came up without its GPU backend counts as a failure here, even though the
  // object exists.
  if (!r || !game_render_gpu_backend(r)) {
    char reason[256];
    // The message is copied before the clean-up, since SDL calls made while destroying things may
    // replace the text SDL_GetError returns.
    std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
    game_render_destroy(r);
    SDL_DestroyGPUDevice(device);
    return failure(ZANTOR_ED_RENDERER_UNAVAILABLE, error, size, "windowless GPU renderer creation failed: %s", reason);
  }
  // State is touched only from here on, so the failures above leave it as it was.
  adopt_renderer(r);
  state.pDevice = device;
  state.bOwnDevice = true;
  game_render_set_textures_always(r, 1);
  game_render_set_software(r, 0);
  state.uiCurrent = GPU;
  return ZANTOR_ED_OK;
}

// The chunk whose road centre lies nearest to a point: where the view's
// chunk range is looked for around.
int32_t nearest_chunk(const float* point) {
  int32_t best = 0;
  // Negative means no chunk measured yet; real squared distances are never below 0.
  double best_distance = -1;
  for (int32_t k = 0; k < chunk_count && k < MAX_TRACK_CHUNKS; ++k) {
    float c[3];
    if (!editor_chunk_centre(k, c)) continue;
    const double dx = c[0] - point[0], dy = c[1] - point[1], dz = c[2] - point[2];
    const double d = dx * dx + dy * dy + dz * dz;
    // Squared distances order the same as distances, so no root is needed. The strict comparison
    // keeps the lower index on a tie, and with no measurable centre the result is chunk 0.
    if (best_distance < 0 || d < best_distance) {
      best_distance = d;
      best = k;
    }
  }
  return best;
}

// Car record 0 anchors the view: the camera type's own placement looks at
// the test car, and the view's chunk range is found around the chunk the
// editor's camera stands nearest (or the test car's chunk).
void anchor_view() {
  uint32_t design = 0, line = 0;
  int32_t start = 0;
  bool reverse = false, alternate = false;
  tCar& car = Car[0];
  // The test car is placed first and the camera second. With both present the record keeps the
  // car's position and angles, but its last_chunk is the one nearest the camera.
  if (editor_overlay_test_car(&design, &line, &start, &reverse, &alternate)) {
    float position[3];
    int32_t yaw, pitch, roll;
    // If no pose can be worked out, the record keeps what it held before.
    if (editor_preview_pose(start, static_cast<int32_t>(line), reverse, position, &yaw, &pitch, &roll)) {
      for (int k = 0; k < 3; ++k) car.pos[k] = position[k];
      car.rel_yaw = static_cast<int16_t>(yaw);
      car.pitch = static_cast<int16_t>(pitch);
      car.roll = static_cast<int16_t>(roll);
      // Chunk -1 marks the car as off the chunks, so its position is read as world coordinates;
      // last_chunk then tells where to look for it.
      car.cur_chunk = -1;
      car.last_chunk = start;
    }
  }
  float camera[3];
  if (editor_camera_position(camera)) {
    // The camera itself is placed inside the view drawing
    // (editor_camera_apply); the view's chunks are looked for around the
    // chunk it stands nearest.
    car.cur_chunk = -1;
    car.last_chunk = nearest_chunk(camera);
  }
}

void draw_editor_view() {
  // The flag must cover the whole drawing and be cleared afterwards: while it is set,
  // editor_surface_word applies the class filter and highlight, and the game's own views must not
  // get them.
  editor_rendering = true;
  draw_view(screen_buffer, 0, EDITOR_VIEW_CAMERA_TYPE, false, 0);
  draw_test_car(state.pRenderer);
  draw_reference_mesh_overlay(state.pRenderer);
  editor_rendering = false;
}

// ---- geometry ----

struct tGeometryWalk {
  // The callbacks share this record through their user pointer. Counting needs only uiQuads;
  // filling also uses it as the next free slot, with uiLimit as the number of quads the arrays
  // hold.
  tEditorGeometry* pOut;  // null while counting
  uint32_t uiQuads;
  uint32_t uiLimit;
};

bool geometry_count_surface(const tEmittedSurface* surface, void* user) {
  tGeometryWalk* walk = static_cast<tGeometryWalk*>(user);
  // Only four-cornered surfaces count, and geometry_fill_surface must apply the same test or the
  // two passes disagree. The counter stops at its maximum instead of wrapping to a small number
  // that would pass the later size check.
  if (surface && surface->iCornerCount == 4 && walk->uiQuads < 0xFFFFFFFFu) ++walk->uiQuads;
  return true;
}

bool geometry_fill_surface(const tEmittedSurface* surface, void* user) {
  tGeometryWalk* walk = static_cast<tGeometryWalk*>(user);
  if (!surface || surface->iCornerCount != 4) return true;
  // The counter advances even past the limit. Nothing is written there, but the final comparison
  // in extract_track_geometry then sees that the second pass produced too many.
  const uint32_t q = walk->uiQuads++;
  if (q >= walk->uiLimit) return true;
  tEditorGeometry* out = walk->pOut;
  for (int c = 0; c < 4; ++c) {
    const tEmittedCorner& e = surface->aCorners[c];
    tEdVertex& v = out->pVertices[4 * q + c];
    v.fX = e.fPos[0];
    v.fY = e.fPos[1];
    v.fZ = e.fPos[2];
    v.fNx = e.fNormal[0];
    v.fNy = e.fNormal[1];
    v.fNz = e.fNormal[2];
    v.fU = e.fU;
    v.fV = e.fV;
  }
  // Two triangles share the diagonal from corner 0 to corner 2. Quad 2 has vertices 8 to 11 and
  // fills indices 12 to 17 with 8, 9, 10, 8, 10, 11.
  const uint32_t order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) out->pIndices[6 * q + i] = 4 * q + order[i];
  tEdPrimitive& p = out->pPrimitives[q];
  p.uiFirstIndex = 6 * q;
  p.uiIndexCount = 6;
  // The conversion keeps the bit pattern, so a chunk of -1 would appear as 0xFFFFFFFF.
  p.uiOwner = static_cast<uint32_t>(surface->iChunk);
  p.iMaterial = surface->iMaterial;
  p.iSecondMaterial = surface->iBackMaterial;
  p.uSurfaceKind = surface->uSurface;
  p.uSurfacePart = surface->uSubNumber;
  p.uFlags = static_cast<uint16_t>(surface->uiSurfaceBits & 0x3);
  p.uZero = 0;
  return true;
}

enum tWalkResult { WALK_OK, WALK_TABLE_FULL, WALK_FAILED };

tWalkResult walk_track(tTextureAtlas* atlas, tEmitCallback callback, tGeometryWalk* walk) {
  // Chunks come before buildings in both passes, which fixes the order of quads and materials. If
  // the chunk walk fails, the buildings are not walked.
  const bool ok = walk_chunks(atlas, callback, walk) && walk_buildings(atlas, callback, walk);
  if (ok) return WALK_OK;
  // Reached only after a failed walk, so a table that was filled exactly but sufficed is still
  // WALK_OK. A full table tells the caller that a larger one may help.
  return atlas->iCount >= atlas->iCapacity ? WALK_TABLE_FULL : WALK_FAILED;
}

}  // namespace

void editor_format_error(char* buffer, size_t size, const char* format, ...) {
  if (!buffer || size == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, size, format, args);
  va_end(args);
}

uint32_t editor_current_renderer() { return state.uiCurrent; }

void editor_before_scene_drop() {}

int32_t switch_renderer(uint32_t renderer_kind, char* error, size_t size) {
  // A result other than 0 is taken as an error, here and in load_editor_track, so ZANTOR_ED_OK has
  // to stay 0.
  if (int32_t r = legacy_setup(error, size)) return r;
  if (renderer_kind == SOFTWARE) {
    if (tGameRenderer* r = state.pRenderer) {
      // An existing renderer is kept and merely told to draw in software. Its device stays too, so
      // a later switch back to the GPU needs no new one.
      game_render_set_textures_always(r, game_render_gpu_backend(r) != nullptr);
      game_render_set_software(r, 1);
      state.uiCurrent = SOFTWARE;
    } else if (int32_t result = create_software_renderer(error, size)) {
      return result;
    }
  } else if (renderer_kind == GPU) {
    tGameRenderer* r = state.pRenderer;
    // Support is asked for only when neither a device nor a GPU backend is at hand; having one
    // already answers the question.
    if (!state.pDevice && !(r && game_render_gpu_backend(r)) && !gpu_layer_supported())
      return failure(ZANTOR_ED_RENDERER_UNAVAILABLE, error, size, "windowless GPU renderer is unavailable");
    if (!r) {
      if (int32_t result = create_windowless_gpu_renderer(error, size)) return result;
      r = state.pRenderer;
    } else if (!game_render_gpu_backend(r)) {
      // The renderer exists but has drawn only in software. It is given a device rather than being
      // replaced, so the object and the pointers to it stay the same.
      SDL_GPUDevice* device = create_windowless_device();
      if (!device)
        return failure(ZANTOR_ED_RENDERER_UNAVAILABLE, error, size, "windowless GPU device creation failed: %s",
                       SDL_GetError());
      if (!game_render_claim_gpu(r, device)) {
        char reason[256];
        std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
        // The device was not taken over, so it is destroyed here. uiCurrent and the stored device
        // are still untouched.
        SDL_DestroyGPUDevice(device);
        return failure(ZANTOR_ED_RENDERER_SWITCH_FAILED, error, size,
                       "GPU renderer switch failed while preserving software mode: %s", reason);
      }
      // An older owned device is dropped only once the new one has been claimed.
      if (state.pDevice && state.bOwnDevice) SDL_DestroyGPUDevice(state.pDevice);
      state.pDevice = device;
      state.bOwnDevice = true;
    }
    // The three GPU cases meet here: a renderer just made, one just given a device, and one that
    // had its backend already.
    game_render_set_textures_always(r, 1);
    game_render_set_software(r, 0);
    state.uiCurrent = GPU;
  } else {
    return failure(ZANTOR_ED_INVALID_ARGUMENT, error, size, "invalid renderer %u", renderer_kind);
  }
  editor_format_error(error, size, "%s", "");
  return ZANTOR_ED_OK;
}

int32_t apply_graphics_settings(const tEdGraphicsSettings* s, char* error, size_t size) {
  if (!s) return failure(ZANTOR_ED_INVALID_ARGUMENT, error, size, "invalid editor graphics settings");
  int32_t result = switch_renderer(s->uiRenderer, error, size);
  // A failed GPU request turns into software and can still end in ZANTOR_ED_OK, so the caller
  // learns the outcome from editor_current_renderer and not from the result.
  if (result != ZANTOR_ED_OK && s->uiRenderer == GPU) result = switch_renderer(SOFTWARE, error, size);
  if (result != ZANTOR_ED_OK) return result;
  // Decided by the renderer actually in use, not the one requested. A GPU request that fell back,
  // with uiHighResolution 0, gives 320 x 200; on the GPU the size is 640 x 400 whatever that
  // setting says.
  const bool high = state.uiCurrent == GPU || s->uiHighResolution != 0;
  state.iFrameWidth = high ? 640 : 320;
  state.iFrameHeight = high ? 400 : 200;
  // The mode must be chosen before set_display_mode puts it into effect.
  hires = high ? -1 : 0;
  set_display_mode();

  // The values go into the game's settings globals first, and the renderer is then given the
  // stored ones. A successful switch above guarantees that there is a renderer.
  g_infinite_draw_distance = s->fDrawDistance;
  g_anti_aliasing = static_cast<int32_t>(s->uiAntiAliasing);
  g_anisotropy_level = static_cast<int32_t>(s->uiAnisotropy);
  g_texture_filter = static_cast<int32_t>(s->uiTextureFilter);
  g_trilinear = static_cast<uint8_t>(s->uiTrilinear);
  g_lod_bias = s->fLodBias;
  g_emulate_software_track_borders = static_cast<uint8_t>(s->uiTransparentBorders);
  tGameRenderer* r = state.pRenderer;
  game_render_set_antialiasing(r, g_anti_aliasing);
  game_render_set_anisotropy(r, g_anisotropy_level);
  game_render_set_texture_filter(r, g_texture_filter);
  game_render_set_trilinear(r, g_trilinear);
  game_render_set_lod_bias(r, g_lod_bias);
  game_render_set_transparent_borders(r, g_emulate_software_track_borders);
  editor_format_error(error, size, "%s", "");
  return ZANTOR_ED_OK;
}

int32_t load_editor_track(const char* path, const tTrackStage* stage, const char* document_root,
                          const char* fallback_root, uint32_t preferred, bool fallback_allowed, char* error,
                          size_t size) {
  if (int32_t r = legacy_setup(error, size)) return r;
  // An existing renderer is kept whatever `preferred` says; the preference and the fallback matter
  // only when the first one is made.
  if (!state.pRenderer) {
    int32_t result;
    // Any value other than software is treated as a request for the GPU.
    if (preferred == SOFTWARE) {
      result = create_software_renderer(error, size);
    } else {
      result = create_windowless_gpu_renderer(error, size);
      if (result != ZANTOR_ED_OK && fallback_allowed) result = create_software_renderer(error, size);
    }
    if (result != ZANTOR_ED_OK) return result;
  }
  const int32_t loaded = load_track_staged_editor(path, stage, document_root, fallback_root, 0, error, size);
  // The loader's own code and message pass through unchanged, and the palette and sky steps are
  // skipped.
  if (loaded != 0) return loaded;
  build_shade_tables();
  compute_texture_colours();
  // The loaded palette shows at once: the editor has no fades.
  palette_level = PALETTE_FULL_LEVEL;
  apply_palette_level();

  char gentex[260];
  if (!resolve_asset_path("gentex.drh", gentex)) {
    // Forgetting the path makes a pack that is found later load afresh, even under the same name.
    state.szGentexPath[0] = '\0';
    state.bGentexHandled = false;
    state.bSkyPlaced = false;
    detail_flags |= NO_SKY_OBJECTS;
  } else if (state.bGentexHandled && std::strcmp(gentex, state.szGentexPath) == 0) {
    // The same pack as last time is not read again; its outcome is reused. This includes a
    // failure: a pack that did not load is not retried until the resolved path changes, a load
    // finds no pack, or the editor is reset.
    if (state.bSkyPlaced)
      detail_flags &= ~NO_SKY_OBJECTS;
    else
      detail_flags |= NO_SKY_OBJECTS;
  } else {
    std::snprintf(state.szGentexPath, sizeof state.szGentexPath, "%s", gentex);
    // Marked before loading, so that a failed attempt is remembered as well.
    state.bGentexHandled = true;
    // The game's loader would end the program on a broken pack; here it
    // only leaves the sky without objects.
    char pack_error[512];
    int32_t count = 0;
    uint8_t* pack = load_texture_pack(gentex, 18, half_textures, &count, pack_error, sizeof pack_error);
    if (pack) {
      // The old pack is released only when its successor is in hand; after a failed load, slot 18
      // keeps its former textures and count.
      release_buffer(&generic_texture_pack);
      generic_texture_pack = pack;
      texture_counts[18] = count;
    }
    // Three conditions must hold: this load succeeded, it brought at least 13 textures, and the
    // renderer has slot 18. A pack of 12 leaves the sky empty.
    state.bSkyPlaced = pack && count > 12 && game_render_has_texture(state.pRenderer, 18) != 0;
    if (state.bSkyPlaced) {
      init_sky_objects();
      detail_flags &= ~NO_SKY_OBJECTS;
    } else {
      detail_flags |= NO_SKY_OBJECTS;
    }
  }
  editor_format_error(error, size, "%s", "");
  return ZANTOR_ED_OK;
}

int32_t render_editor_scene(uint8_t* pixels, uint32_t buffer_size, uint32_t stride, uint32_t width, uint32_t height,
                            char* error, size_t size) {
  tGameRenderer* r = state.pRenderer;
  if (!r) return failure(ZANTOR_ED_RENDERER_UNAVAILABLE, error, size, "legacy renderer is not initialized");
  // The highlight and the view's anchor are brought up to date before either kind of drawing,
  // since both depend on overlay and camera state that may have changed since the last frame.
  update_chunk_highlight();
  anchor_view();
  if (state.uiCurrent == SOFTWARE) {
    const int32_t w = state.iFrameWidth > 0 ? state.iFrameWidth : 320;
    const int32_t h = state.iFrameHeight > 0 ? state.iFrameHeight : 200;
    // The product is taken in 64 bits so that it cannot overflow before it is compared with the
    // buffer's size.
    if (static_cast<int64_t>(w) * h > static_cast<int64_t>(SCREEN_BUFFER_SIZE) || !screen_buffer)
      return failure(ZANTOR_ED_FAILURE, error, size, "invalid native software render size %ux%u",
                     static_cast<unsigned>(w), static_cast<unsigned>(h));
    hires = w == 640 ? -1 : 0;
    set_display_mode();
    // Written after set_display_mode, so that these sizes are the ones in force while drawing.
    screen_width = w;
    screen_height = h;
    // The whole buffer is cleared, not just w * h bytes, so no pixels of an earlier frame remain
    // in a part the view does not draw.
    std::memset(screen_buffer, 0, SCREEN_BUFFER_SIZE);
    game_render_set_target_rect(r, 0, 0, w, h);
    game_render_begin_frame(r);
    draw_editor_view();
    // The picture is drawn at its native size, such as 320 x 200, and the copy is given both that
    // size and the caller's. The GPU path draws at the caller's size directly.
    if (!game_render_copy_rgba(r, screen_buffer, w, w, h, pixels, buffer_size, static_cast<int>(stride),
                               static_cast<int>(width), static_cast<int>(height)))
      return failure(ZANTOR_ED_FAILURE, error, size, "software scene readback failed");
  } else {
    if (!game_render_gpu_backend(r))
      return failure(ZANTOR_ED_RENDERER_UNAVAILABLE, error, size, "windowless GPU renderer is unavailable");
    // The target has the caller's size, so the game's own frame height, 200 or 400, is passed
    // separately as the reference.
    game_render_set_reference_height(r, state.iFrameHeight > 0 ? state.iFrameHeight : 200);
    game_render_set_target_rect(r, 0, 0, static_cast<int>(width), static_cast<int>(height));
    game_render_begin_frame(r);
    draw_editor_view();
    if (!game_render_frame_readback(r, pixels, buffer_size, static_cast<int>(stride), static_cast<int>(width),
                                    static_cast<int>(height)))
      return failure(ZANTOR_ED_FAILURE, error, size, "windowless scene readback failed: %s", SDL_GetError());
  }
  editor_format_error(error, size, "%s", "");
  return ZANTOR_ED_OK;
}

void editor_geometry_release(tEditorGeometry* cache) {
  if (!cache) return;
  // free accepts null, so a set of arrays that was only partly allocated can be released too. The
  // record must be zeroed or hold an earlier result; it is zeroed afterwards, which makes a second
  // release harmless.
  std::free(cache->pVertices);
  std::free(cache->pIndices);
  std::free(cache->pPrimitives);
  std::free(cache->pMaterials);
  *cache = {};
}

int32_t extract_track_geometry(tEditorGeometry* cache, char* error, size_t size) {
  if (!cache) return failure(ZANTOR_ED_INVALID_ARGUMENT, error, size, "geometry extraction requires an output");
  // The old arrays go first, so after any later failure the cache is empty and not valid, rather
  // than stale.
  editor_geometry_release(cache);

  // Count, growing the material table until the track's materials fit.
  int32_t capacity = EDITOR_FIRST_MATERIAL_CAPACITY;
  tSurfaceMaterial* table = static_cast<tSurfaceMaterial*>(std::calloc(static_cast<size_t>(capacity), sizeof *table));
  if (!table) return failure(ZANTOR_ED_FAILURE, error, size, "out of memory sizing track geometry");
  tTextureAtlas atlas;
  // No output and a limit of 0: this pass only counts.
  tGeometryWalk count = {nullptr, 0, 0};
  for (;;) {
    if (!init_track_atlases(&atlas, table, capacity)) {
      std::free(table);
      return failure(ZANTOR_ED_FAILURE, error, size, "editor material table is unavailable");
    }
    // After the table has grown the walk starts again from the first chunk, so quads counted in
    // the broken-off attempt must not be added in.
    count.uiQuads = 0;
    const tWalkResult walked = walk_track(&atlas, geometry_count_surface, &count);
    if (walked == WALK_OK) break;
    if (walked == WALK_TABLE_FULL && capacity < EDITOR_MAX_MATERIAL_CAPACITY) {
      capacity *= 2;
      tSurfaceMaterial* grown =
          static_cast<tSurfaceMaterial*>(std::realloc(table, sizeof *table * static_cast<size_t>(capacity)));
      // When realloc fails the old block is still allocated, which is why the result goes into a
      // second pointer and the table is freed here.
      if (!grown) {
        std::free(table);
        return failure(ZANTOR_ED_FAILURE, error, size, "out of memory sizing track geometry");
      }
      table = grown;
      continue;
    }
    std::free(table);
    return failure(ZANTOR_ED_FAILURE, error, size, "canonical traversal could not emit the loaded track");
  }
  // The counted materials are no longer needed. Only atlas.iCount is read below, and the atlas is
  // set up again before the second pass.
  std::free(table);
  const uint32_t quads = count.uiQuads;
  const uint32_t materials = static_cast<uint32_t>(atlas.iCount);
  if (quads == 0 || materials == 0) {
    // A track without surfaces is a valid result with null arrays and zero counts, not an error.
    cache->bValid = true;
    editor_format_error(error, size, "%s", "");
    return ZANTOR_ED_OK;
  }
  // Checked before allocating. Below, 100 quads take 400 vertices, 600 indices and 100 primitives.
  if (quads > EDITOR_GEOMETRY_MAX_QUADS)
    return failure(ZANTOR_ED_FAILURE, error, size,
                   "loaded track emitted %u surfaces, above the %u the geometry API supports", quads,
                   EDITOR_GEOMETRY_MAX_QUADS);

  // Built in a local record, so the caller's cache never holds half-filled arrays.
  tEditorGeometry made = {};
  made.pVertices = static_cast<tEdVertex*>(std::calloc(4 * static_cast<size_t>(quads), sizeof(tEdVertex)));
  made.pIndices = static_cast<uint32_t*>(std::calloc(6 * static_cast<size_t>(quads), sizeof(uint32_t)));
  made.pPrimitives = static_cast<tEdPrimitive*>(std::calloc(quads, sizeof(tEdPrimitive)));
  made.pMaterials = static_cast<tEdMaterial*>(std::calloc(materials, sizeof(tEdMaterial)));
  if (!made.pVertices || !made.pIndices || !made.pPrimitives || !made.pMaterials) {
    editor_geometry_release(&made);
    return failure(ZANTOR_ED_OUT_OF_MEMORY, error, size, "out of memory extracting track geometry");
  }
  // The second pass writes into the final arrays, in the same order; the
  // emitter's material records are the exported ones byte for byte.
  static_assert(sizeof(tSurfaceMaterial) == sizeof(tEdMaterial));
  tSurfaceMaterial* final_table = reinterpret_cast<tSurfaceMaterial*>(made.pMaterials);
  // The table has exactly the counted number of entries, so a second pass that needs one more
  // material fails rather than writing past the end.
  if (!init_track_atlases(&atlas, final_table, static_cast<int32_t>(materials))) {
    editor_geometry_release(&made);
    return failure(ZANTOR_ED_FAILURE, error, size, "editor material table is unavailable");
  }
  tGeometryWalk fill = {&made, 0, quads};
  const tWalkResult walked = walk_track(&atlas, geometry_fill_surface, &fill);
  // All three must match the first pass: with fewer quads the tail of the arrays would stay
  // zeroed, and with more some would be missing.
  if (walked != WALK_OK || fill.uiQuads != quads || static_cast<uint32_t>(atlas.iCount) != materials) {
    editor_geometry_release(&made);
    return failure(ZANTOR_ED_FAILURE, error, size, "canonical traversal was not deterministic");
  }
  made.uiVertexCount = 4 * quads;
  made.uiIndexCount = 6 * quads;
  made.uiPrimitiveCount = quads;
  made.uiMaterialCount = materials;
  // Ownership of the arrays passes to the cache with the copy below, so `made` is not released on
  // this path.
  made.bValid = true;
  *cache = made;
  editor_format_error(error, size, "%s", "");
  return ZANTOR_ED_OK;
}

void editor_reset_all() {
  editor_camera_clear();
  editor_overlay_reset();
  editor_preview_reset();
  // The reference mesh is freed while the renderer still exists; the renderer and its device
  // follow.
  reference_mesh_free();
  forget_renderer();
  // With the pack forgotten, the next track load reads it again for the new renderer.
  state.szGentexPath[0] = '\0';
  state.bGentexHandled = false;
  state.bSkyPlaced = false;
  state.uiCurrent = 0;
}

void editor_advance(uint32_t ticks) {
  // One step of the moving sections per tick, so the same total gives the same number of steps
  // however it is split over calls. 0 does nothing.
  for (uint32_t i = 0; i < ticks; ++i) update_moving_sections();
}

uint32_t editor_renderer_availability() {
  ensure_gpu_table();
  // Nothing is created here. Without a device or GPU backend at hand the answer comes from the
  // format check alone, so making the device can still fail later.
  const bool gpu = state.pDevice || (state.pRenderer && game_render_gpu_backend(state.pRenderer)) ||
                   gpu_layer_supported();
  return gpu ? SOFTWARE | GPU : SOFTWARE;
}
