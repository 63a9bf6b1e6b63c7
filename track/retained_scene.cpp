/*
 * Keeps the textures, camera, projection and viewport of a scene and draws world quads with the
 * GPU backend, in software, or both. Camera, projection and viewport are stored for the software
 * path and passed on to the backend when there is one. A software draw projects the four corners,
 * then fills the quad whole or cuts it into pieces small enough for affine texturing. It needs a
 * frame buffer, camera and projection set beforehand, and works through globals such as
 * draw_origin and polygon_u, so draws must not overlap.
 */
#include "track/retained_scene.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/screen.h"
#include "track/exact_rounding.h"
#include "track/game_renderer.h"
#include "track/game_renderer_sw.h"
#include "track/gpu_backend.h"
#include "track/hud_lines.h"
#include "track/rasteriser.h"
#include "track/texture_packs.h"

// Smallest texture extent in 1/16 texel: a piece of 8 units, half a texel, is not cut further.
int32_t subdivide_min_extent = 8;
// Summed length in pixels of two opposite edges above which a textured quad is split.
int32_t subdivide_screen_limit = 200;
// Non-zero gives default-mode quads with POLY_TEXTURE_PAIR texture mode -1, two tiles wide.
int32_t wide_texture_option = 0;
int32_t surface_outlines = 0;

// ---- texture table ----

int texture_table_load(tTextureTable* table, const uint8_t* pack, int width, int height, int index, int half) {
  if (!table) return 0;
  // The index's old texture goes first, so an index has at most one slot. It is gone even if the
  // pack is null or the table full.
  if (index >= 0 && index < TEXTURE_INDEX_COUNT && table->aSlotOfIndex[index])
    texture_table_free(table, static_cast<int>(table->aSlotOfIndex[index]));
  if (!pack) return 0;
  // Slots count from 1, so that 0, also in a zero-filled aSlotOfIndex, means none.
  for (int slot = 1; slot < TEXTURE_TABLE_SLOTS; ++slot) {
    tTextureSlot& s = table->aSlots[slot];
    if (s.uiInUse) continue;
    // Only the pointer is kept: the pack must stay in memory while the slot is in use.
    s = {pack, static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(index),
         static_cast<uint32_t>(half), 1};
    if (index >= 0 && index < TEXTURE_INDEX_COUNT) table->aSlotOfIndex[index] = static_cast<uint32_t>(slot);
    return slot;
  }
  return 0;
}

void texture_table_free(tTextureTable* table, int slot) {
  if (!table || slot < 1 || slot >= TEXTURE_TABLE_SLOTS) return;
  tTextureSlot& s = table->aSlots[slot];
  // An empty slot has uiIndex 0; without the second test, freeing empty slot 5 would cut index 0
  // loose from its real slot.
  if (s.uiIndex < TEXTURE_INDEX_COUNT && table->aSlotOfIndex[s.uiIndex] == static_cast<uint32_t>(slot))
    table->aSlotOfIndex[s.uiIndex] = 0;
  s = tTextureSlot{};
}

int texture_table_slot(const tTextureTable* table, int index) {
  if (!table || index < 0 || index >= TEXTURE_INDEX_COUNT) return 0;
  return static_cast<int>(table->aSlotOfIndex[index]);
}

int texture_table_in_use(const tTextureTable* table) {
  int n = 0;
  if (table)
    for (int slot = 1; slot < TEXTURE_TABLE_SLOTS; ++slot) n += table->aSlots[slot].uiInUse ? 1 : 0;
  return n;
}

const tTextureSlot* texture_table_record(const tTextureTable* table, int slot) {
  if (!table || slot < 1 || slot >= TEXTURE_TABLE_SLOTS) return nullptr;
  const tTextureSlot& s = table->aSlots[slot];
  return s.uiInUse && s.pPack ? &s : nullptr;
}

// ---- scene ----

// The GPU set an upload of texture index `index` gave (0 when it failed).
static void remember_gpu_set(tRetainedScene* scene, int index, int set) {
  if (index >= 0 && index < TEXTURE_INDEX_COUNT) scene->aGpuSets[index] = set;
}

// The zero fill is the valid start state: no slot in use, no viewport, GPU drawing off. A null
// backend is accepted and leaves a software-only scene.
tRetainedScene* retained_scene_create(SDL_GPUDevice* device, SDL_Window* window) {
  tRetainedScene* scene = static_cast<tRetainedScene*>(std::calloc(1, sizeof(tRetainedScene)));
  if (!scene) return nullptr;
  scene->pSw = static_cast<tRetainedSceneSw*>(std::calloc(1, sizeof(tRetainedSceneSw)));
  if (!scene->pSw) {
    std::free(scene);
    return nullptr;
  }
  scene->pDevice = device;
  scene->pWindow = window;
  scene->pGpu = gpu_backend->scene_gpu_backend_create(device, window);
  scene->bGpuInStep = 1;
  return scene;
}

void retained_scene_destroy(tRetainedScene* scene) {
  if (!scene) return;
  std::free(scene->pSw);
  if (scene->pGpu) gpu_backend->scene_gpu_backend_destroy(scene->pGpu);
  std::free(scene);
}

tSceneGpuBackend* retained_scene_gpu_backend(const tRetainedScene* scene) { return scene ? scene->pGpu : nullptr; }

// With the flag at 0, loading changes the table alone; retained_scene_resync_gpu later uploads
// what the table then holds.
void retained_scene_set_gpu_upload(tRetainedScene* scene, int flag) {
  if (scene) scene->bGpuInStep = flag ? 1 : 0;
}

int retained_scene_gpu_in_sync(const tRetainedScene* scene) { return scene ? scene->bGpuInStep : 0; }

void retained_scene_resync_gpu(tRetainedScene* scene) {
  if (!scene || !scene->pGpu) return;
  scene->bGpuInStep = 1;
  for (int slot = 1; slot < TEXTURE_TABLE_SLOTS; ++slot) {
    const tTextureSlot& s = scene->pSw->textures.aSlots[slot];
    if (s.uiInUse) remember_gpu_set(scene, static_cast<int>(s.uiIndex),
                                    gpu_backend->scene_textures_upload(scene->pGpu, s.pPack, static_cast<int>(s.uiWidth),
                                                                       static_cast<int>(s.uiHeight),
                                                                       static_cast<int>(s.uiIndex),
                                                                       static_cast<int>(s.uiHalf)));
  }
}

// Gives a backend to a scene without one; pGpu is set only once all usable packs are uploaded. A
// scene that has a backend keeps it, and the result tells whether it uses this device. Only
// textures are handed over: camera, projection and viewport follow with their next setter call.
bool retained_scene_attach_gpu(tRetainedScene* scene, SDL_GPUDevice* device) {
  if (!scene || !device) return false;
  if (scene->pGpu) return scene->pDevice == device;
  tSceneGpuBackend* gpu = gpu_backend->scene_gpu_backend_create(device, scene->pWindow);
  if (!gpu) {
    if (!*SDL_GetError()) SDL_SetError("windowless scene GPU backend creation failed");
    return false;
  }
  for (int slot = 1; slot < TEXTURE_TABLE_SLOTS; ++slot) {
    const tTextureSlot& s = scene->pSw->textures.aSlots[slot];
    if (!s.uiInUse || !s.pPack || !s.uiWidth || !s.uiHeight) continue;
    const int set = gpu_backend->scene_textures_upload(gpu, s.pPack, static_cast<int>(s.uiWidth),
                                                       static_cast<int>(s.uiHeight), static_cast<int>(s.uiIndex),
                                                       static_cast<int>(s.uiHalf));
    remember_gpu_set(scene, static_cast<int>(s.uiIndex), set);
    if (!set) {
      char message[256];
      // Copies SDL's message before the backend is destroyed, as SDL calls made there may replace
      // it.
      std::snprintf(message, sizeof message, "retained scene texture %d (%dx%d half=%d) GPU upload failed: %s",
                    static_cast<int>(s.uiIndex), static_cast<int>(s.uiWidth), static_cast<int>(s.uiHeight),
                    static_cast<int>(s.uiHalf), SDL_GetError());
      gpu_backend->scene_gpu_backend_destroy(gpu);
      SDL_SetError("%s", message);
      return false;
    }
  }
  scene->pGpu = gpu;
  scene->pDevice = device;
  scene->bGpuInStep = 1;
  return true;
}

// With stride 640 and a viewport at (10, 20), draw_origin lies 12810 bytes into the frame.
static void point_draw_origin(const tRetainedSceneSw* sw) {
  if (sw->pFrame) draw_origin = sw->pFrame + sw->nViewX + static_cast<intptr_t>(sw->nStride) * sw->nViewY;
}

void retained_scene_set_frame_buffer(tRetainedScene* scene, uint8_t* buffer, int stride, int width, int height) {
  if (!scene) return;
  tRetainedSceneSw* sw = scene->pSw;
  sw->pFrame = buffer;
  sw->nStride = stride;
  sw->nWidth = width;
  sw->nHeight = height;
  // A 0 x 0 viewport counts as not set and becomes the whole frame. Once it has a size, later
  // frame buffers leave it alone.
  if (sw->nViewWidth == 0 && sw->nViewHeight == 0) {
    sw->nViewX = sw->nViewY = 0;
    sw->nViewWidth = width;
    sw->nViewHeight = height;
  }
  point_draw_origin(sw);
}

void retained_scene_set_viewport(tRetainedScene* scene, int x, int y, int width, int height) {
  if (!scene) return;
  tRetainedSceneSw* sw = scene->pSw;
  sw->nViewX = x;
  sw->nViewY = y;
  sw->nViewWidth = width;
  sw->nViewHeight = height;
  point_draw_origin(sw);
  if (scene->pGpu) gpu_backend->scene_set_viewport(scene->pGpu, x, y, width, height);
}

void retained_scene_set_reference_height(tRetainedScene* scene, int height) {
  if (scene && scene->pGpu) gpu_backend->scene_set_reference_height(scene->pGpu, height);
}

uint8_t retained_scene_set_camera(tRetainedScene* scene, const tSceneCamera* camera) {
  if (!scene || !camera) return scene ? 0 : 1;
  scene->pSw->camera = *camera;
  set_view_camera_globals(camera);
  return scene->pGpu ? gpu_backend->scene_set_camera(scene->pGpu, camera) : 1;
}

void retained_scene_set_projection(tRetainedScene* scene, const tSceneProjection* projection) {
  if (!scene || !projection) return;
  scene->pSw->projection = *projection;
  set_view_projection_globals(projection);
  if (scene->pGpu) gpu_backend->scene_set_projection(scene->pGpu, projection);
}

int retained_scene_load_texture(tRetainedScene* scene, const uint8_t* pack, int width, int height, int index,
                                int half) {
  if (!scene) return 0;
  int slot = texture_table_load(&scene->pSw->textures, pack, width, height, index, half);
  if (scene->pGpu && scene->bGpuInStep)
    remember_gpu_set(scene, index, gpu_backend->scene_textures_upload(scene->pGpu, pack, width, height, index, half));
  return slot;
}

void retained_scene_free_texture(tRetainedScene* scene, int slot) {
  if (!scene) return;
  // The GPU numbers its sets itself: free the one this slot's pack became.
  const tTextureSlot* record = texture_table_record(&scene->pSw->textures, slot);
  // Read before texture_table_free clears the record.
  const int index = record ? static_cast<int>(record->uiIndex) : -1;
  texture_table_free(&scene->pSw->textures, slot);
  if (scene->pGpu && index >= 0 && index < TEXTURE_INDEX_COUNT && scene->aGpuSets[index]) {
    gpu_backend->scene_texture_free(scene->pGpu, scene->aGpuSets[index]);
    // Zeroed so that no later draw or free uses the released set.
    scene->aGpuSets[index] = 0;
  }
}

int retained_scene_texture_slot(const tRetainedScene* scene, int index) {
  return scene ? texture_table_slot(&scene->pSw->textures, index) : 0;
}

int retained_scene_texture_slots_in_use(const tRetainedScene* scene) {
  return scene ? texture_table_in_use(&scene->pSw->textures) : 0;
}

void retained_scene_set_gpu_active(tRetainedScene* scene, int flag) {
  if (scene) scene->bGpuActive = flag ? 1 : 0;
}

void retained_scene_set_split_view(tRetainedScene* scene, int flag) {
  if (!scene) return;
  scene->bSplitView = flag ? 1 : 0;
  if (scene->pGpu) gpu_backend->scene_set_split_view(scene->pGpu, flag);
}

void retained_scene_set_debug_overlay(tRetainedScene* scene, tDebugOverlay* overlay) {
  if (scene && scene->pGpu) gpu_backend->scene_set_debug_overlay(scene->pGpu, overlay);
}

void retained_scene_draw_object(tRetainedScene* scene, const tSurfaceRecord* record, int slot, uint32_t colour_flags,
                                const tObjectMode* mode) {
  if (!scene || !record) return;
  if (scene->pGpu && scene->bGpuActive) {
    // The GPU numbers its texture sets itself: the set this slot's pack became.
    const tTextureSlot* texture = texture_table_record(&scene->pSw->textures, slot);
    const int set = texture && texture->uiIndex < TEXTURE_INDEX_COUNT ? scene->aGpuSets[texture->uiIndex] : 0;
    gpu_backend->scene_quads_build(scene->pGpu, record, set, colour_flags, mode);
  }
  // With the GPU active, software draws the quad as well only in split view.
  if (!scene->bGpuActive || scene->bSplitView) retained_scene_sw_draw_object(scene, record, slot, colour_flags, mode);
}

// ---- software drawing ----

namespace {

// A corner in camera space (x', y', depth) with its screen point.
struct tViewCorner {
  double x, y, z;
  int32_t sx, sy;
};

struct tSubdivision {
  tPolygonRecord* record;
  uint32_t flags;
  int mode;        // texture mode e
  int order;       // bit 1: u runs the other way, bit 2: v
  bool flat;
  int view_distance, centre_x, centre_y, scale;
};

int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Truncates towards zero. NaN is caught first because clamp lets it through, and 9.0e18 stays
// inside int64_t, beyond which the cast is undefined.
int64_t to_int(double v) {
  if (!(v == v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

// The products of a saturated coordinate with the view distance or the
// screen scale need more than 64 bits; the result saturates to 32.
using tWide = __int128;
int32_t saturate(tWide v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// A point between corners projected for a split, with rounding; a point at
// or behind the camera is pushed far off the side it lies on.
void project_split_point(const tSubdivision& c, tViewCorner& p) {
  // Written as a negation so that a NaN depth also lands here.
  if (!(p.z >= 1.0)) {
    p.sx = p.x >= screen_width / 2 ? 20000 : -20000;
    p.sy = p.y >= screen_height / 2 ? 20000 : -20000;
    return;
  }
  // With x 100, depth 400, view distance 200, centre 160 and scale 128 this gives (50 + 160) * 2 =
  // pixel 420. Scaling comes before rounding, so split points can fall on odd pixels, which the
  // quad's own corners at that scale cannot.
  p.sx = saturate(to_int(round_half_away((p.x * c.view_distance / p.z + c.centre_x) * c.scale / 64.0)));
  p.sy = saturate(to_int(round_half_away((199.0 - p.y * c.view_distance / p.z - c.centre_y) * c.scale / 64.0)));
}

// Halves in camera space and projects again, as a screen midpoint would ignore perspective:
// between x 0 at depth 100 and x 300 at depth 300, the middle projects to 150 / 200 = 0.75 of the
// view distance, not 0.5.
tViewCorner midpoint(const tSubdivision& c, const tViewCorner& a, const tViewCorner& b) {
  tViewCorner m{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, 0, 0};
  project_split_point(c, m);
  return m;
}

// Picks the texture set by mode: -2 to 1 use set 0, 666 set 17, and 3 to 18 a car's slot (mode 5
// reads car_texture_slot[2]). Other modes get 0, as do untextured quads except in mode 1.
int texture_handle(const tSubdivision& c) {
  const bool textured = c.flags & POLY_TEXTURED;
  if (c.mode >= -2 && c.mode <= 0) return textured ? game_render_has_texture(renderer, 0) : 0;
  if (c.mode == 1) return game_render_has_texture(renderer, 0);
  if (c.mode == 666) return textured ? game_render_has_texture(renderer, 17) : 0;
  if (c.mode >= 3 && c.mode - 3 < 16) return textured ? game_render_has_texture(renderer, car_texture_slot[c.mode - 3]) : 0;
  return 0;
}

// With q given, edges that have an end nearer than depth 1 are skipped, since such a screen point
// does not show where the edge runs.
void outline(const tPolygonRecord& r, const tViewCorner* q, int colour) {
  for (int i = 0; i < 4; ++i) {
    int j = (i + 1) % 4;
    if (q && (q[i].z < 1 || q[j].z < 1)) continue;
    draw_line_clipped(draw_origin, r.aPoints[i].x, r.aPoints[i].y, r.aPoints[j].x, r.aPoints[j].y, colour);
  }
}

// Draws q, which covers texture units s to s + ds and t to t + dt, or cuts it into two or four and
// calls itself. A split needs an extent above subdivide_min_extent and halves it, so the recursion
// ends: 1024 reaches 8 after seven halvings.
void subdivide_quad(const tSubdivision& c, const tViewCorner* q, int s, int t, int ds, int dt) {
  double zmin = q[0].z, zmax = q[0].z;
  for (int i = 1; i < 4; ++i) {
    zmin = std::min(zmin, q[i].z);
    zmax = std::max(zmax, q[i].z);
  }
  bool split_u = false, split_v = false;
  if (zmin >= 1) {
    // The quad is dropped only if all four corners lie beyond the same side; with corners past
    // different sides it may still cross the screen.
    bool below = true, right = true, left = true, above = true;
    for (int i = 0; i < 4; ++i) {
      below = below && q[i].sy >= screen_height;
      right = right && q[i].sx >= screen_width;
      left = left && q[i].sx < 0;
      above = above && q[i].sy < 0;
    }
    if (below || right || left || above || zmax < 80) return;
  } else {
    if (zmax < 80) return;
    // Here the quad reaches nearer than depth 1, where screen points say nothing about size. It is
    // split regardless, even when flat, until pieces lie in front or are smallest.
    split_u = ds > subdivide_min_extent;
    split_v = dt > subdivide_min_extent;
  }
  // Affine filling distorts a texture over long spans, so size on screen decides; a single colour
  // needs no such split.
  if (!split_u && !split_v && !c.flat) {
    auto len = [&](int i, int j) {
      return std::abs(static_cast<int64_t>(q[i].sx) - q[j].sx) + std::abs(static_cast<int64_t>(q[i].sy) - q[j].sy);
    };
    // Edges 0-1 and 3-2 run along u: two of 120 pixels sum to 240, above the default 200, so u is
    // halved and each half sums to about 120.
    int64_t a = len(0, 1) + len(3, 2);
    int64_t b = len(1, 2) + len(0, 3);
    split_u = ds > subdivide_min_extent && a > subdivide_screen_limit;
    split_v = dt > subdivide_min_extent && b > subdivide_screen_limit;
  }
  if (split_u || split_v) {
    // Corners 0 and 3 carry the high end of u, corners 2 and 3 the high end of v.
    const int hu = ds / 2, hv = dt / 2;
    // Each piece carries the mirror and flip flags unchanged, so the halves must change places
    // too: of 1024 units, the half at corner 0 normally takes 512 to 1023, mirrored 0 to 511.
    const bool swap_u = c.order & 1, swap_v = c.order & 2;
    const int s_high = swap_u ? s : s + hu, s_low = swap_u ? s + hu : s;
    const int t_low = swap_v ? t + hv : t, t_high = swap_v ? t : t + hv;
    if (split_u && split_v) {
      tViewCorner m01 = midpoint(c, q[0], q[1]), m12 = midpoint(c, q[1], q[2]);
      tViewCorner m32 = midpoint(c, q[3], q[2]), m03 = midpoint(c, q[0], q[3]);
      tViewCorner centre{(q[0].x + q[1].x + q[2].x + q[3].x) / 4, (q[0].y + q[1].y + q[2].y + q[3].y) / 4,
                         (q[0].z + q[1].z + q[2].z + q[3].z) / 4, 0, 0};
      project_split_point(c, centre);
      // Pieces share the computed points, so their edges meet, and keep the parent's corner order,
      // on which the u and v assignment below rests.
      const tViewCorner a[4] = {q[0], m01, centre, m03}, b[4] = {m01, q[1], m12, centre};
      const tViewCorner d[4] = {centre, m12, q[2], m32}, e[4] = {m03, centre, m32, q[3]};
      subdivide_quad(c, a, s_high, t_low, hu, hv);
      subdivide_quad(c, b, s_low, t_low, hu, hv);
      subdivide_quad(c, d, s_low, t_high, hu, hv);
      subdivide_quad(c, e, s_high, t_high, hu, hv);
    } else if (split_u) {
      tViewCorner m01 = midpoint(c, q[0], q[1]), m32 = midpoint(c, q[3], q[2]);
      const tViewCorner a[4] = {q[0], m01, m32, q[3]}, b[4] = {m01, q[1], q[2], m32};
      subdivide_quad(c, a, s_high, t, hu, dt);
      subdivide_quad(c, b, s_low, t, hu, dt);
    } else {
      tViewCorner m12 = midpoint(c, q[1], q[2]), m03 = midpoint(c, q[0], q[3]);
      const tViewCorner a[4] = {q[0], q[1], m12, m03}, b[4] = {m03, m12, q[2], q[3]};
      subdivide_quad(c, a, s, t_low, ds, hv);
      subdivide_quad(c, b, s, t_high, ds, hv);
    }
    return;
  }
  // Smallest pieces that still reach nearer than depth 1 are left out.
  if (zmin < 1) return;
  tPolygonRecord& r = *c.record;
  // Filled in afresh for each piece, because a draw may rewrite the flags and the point order.
  r.uiFlags = c.flags;
  r.nPoints = 4;
  for (int i = 0; i < 4; ++i) r.aPoints[i] = {q[i].sx, q[i].sy};
  // One unit is 4096 in 16.16, or 1/16 texel. Ending on unit ds - 1 keeps 1024 units inside a
  // 64-texel tile, at 63.9375.
  const int32_t u_hi = (s + ds - 1) * 4096, u_lo = s * 4096;
  const int32_t v_lo = t * 4096, v_hi = (t + dt - 1) * 4096;
  polygon_u[0] = u_hi;
  polygon_u[1] = u_lo;
  polygon_u[2] = u_lo;
  polygon_u[3] = u_hi;
  polygon_v[0] = v_lo;
  polygon_v[1] = v_lo;
  polygon_v[2] = v_hi;
  polygon_v[3] = v_hi;
  game_render_draw_polygon(renderer, &r, texture_handle(c), nullptr);
  if (surface_outlines) {
    r.aPoints[0] = {q[0].sx, q[0].sy};
    r.aPoints[1] = {q[1].sx, q[1].sy};
    r.aPoints[2] = {q[2].sx, q[2].sy};
    r.aPoints[3] = {q[3].sx, q[3].sy};
    outline(r, nullptr, 159);
  }
}

}  // namespace

// Projects one world quad and fills it whole or in pieces. The slot's pack is drawn only when the
// quad is filled whole; pieces get their texture from the mode through texture_handle.
void retained_scene_sw_draw_object(tRetainedScene* scene, const tSurfaceRecord* record, int slot,
                                   uint32_t colour_flags, const tObjectMode* mode) {
  if (!scene || !scene->pSw || !record || !scene->pSw->pFrame) return;
  tRetainedSceneSw* sw = scene->pSw;
  // draw_origin is global, so another scene may have moved it since.
  point_draw_origin(sw);
  const tTextureSlot* texture = texture_table_record(&sw->textures, slot);

  // The rasteriser draws inside the viewport, never past the frame.
  const int window_width = std::min(sw->nViewWidth, sw->nStride - sw->nViewX);
  const int window_height = std::min(sw->nViewHeight, sw->nHeight - sw->nViewY);
  if (sw->nViewX < 0 || sw->nViewY < 0 || window_width <= 0 || window_height <= 0) return;

  tPolygonRecord poly{};
  poly.uiFlags = colour_flags;
  poly.nPoints = 4;

  const uint32_t m = mode ? mode->uiMode : OBJECT_MODE_DEFAULT;
  const float whole_depth = mode ? mode->fWholeDepth : 0.0f;
  // Modes 666 and 667, and default mode with texture index 17, are precise. Texture modes are read
  // as signed, so 0xFFFFFFFF becomes -1.
  bool precise = false, rounding = true;
  int e = 0;
  if (m == OBJECT_MODE_UNROUNDED) {
    rounding = false;
  } else if (m == 666 || m == 667 || (m == OBJECT_MODE_DEFAULT && texture && texture->uiIndex == 17)) {
    precise = true;
  } else if (m == OBJECT_MODE_DEFAULT) {
    e = (wide_texture_option && (colour_flags & POLY_TEXTURE_PAIR)) ? -1 : 0;
  } else {
    e = static_cast<int32_t>(m);
  }
  if (e >= 3) rounding = false;

  const tSceneCamera& cam = sw->camera;
  const float* rot = sw->projection.aRotation;
  const int scale = sw->projection.nScreenScale;
  const int half = sw->projection.nHalfTextures ? 1 : 0;
  // POLY_FLIP shifted by 17 gives order bit 2, POLY_MIRROR shifted by 12 gives bit 1.
  tSubdivision ctx{&poly, colour_flags, e, static_cast<int>(((colour_flags >> 17) & 2) | ((colour_flags >> 12) & 1)),
                   !(colour_flags & POLY_TEXTURED), cam.nViewDistance, sw->projection.nCentreX,
                   sw->projection.nCentreY, scale};

  tViewCorner q[4];
  double min_depth = 0;
  int near_corners = 0;
  for (int i = 0; i < 4; ++i) {
    const tSurfaceCorner& corner = record->aCorners[i];
    double dx = static_cast<double>(corner.fX) - cam.fX;
    double dy = static_cast<double>(corner.fY) - cam.fY;
    double dz = static_cast<double>(corner.fZ) - cam.fZ;
    if (precise) {
      dx = std::floor(dx);
      dy = std::floor(dy);
      dz = std::floor(dz);
    }
    double depth = dx * rot[2] + dy * rot[5] + dz * rot[8];
    double vx = dx * rot[0] + dy * rot[3] + dz * rot[6];
    double vy = dx * rot[1] + dy * rot[4] + dz * rot[7];
    if (precise) {
      if (depth < 80) ++near_corners;
      // The divisor is held at 80 or more, but q keeps the real depth, by which subdivide_quad
      // recognises corners behind the camera.
      const int64_t d = std::max<int64_t>(80, to_int(depth));
      const tWide px = static_cast<tWide>(to_int(vx)) * cam.nViewDistance / d;
      const tWide py = static_cast<tWide>(to_int(vy)) * cam.nViewDistance / d;
      q[i] = {vx, vy, depth, saturate(((sw->projection.nCentreX + px) * scale) >> 6),
              saturate(((199 - sw->projection.nCentreY - py) * scale) >> 6)};
    } else {
      double inv = 1.0 / std::max(80.0, depth);
      double X = vx * cam.nViewDistance * inv + sw->projection.nCentreX;
      double Y = vy * cam.nViewDistance * inv + sw->projection.nCentreY;
      if (rounding) {
        X = round_half_away(X);
        Y = round_half_away(Y);
        depth = round_half_away(depth);
      }
      // X and Y become whole numbers before scaling, and the shift divides by 64 rounding down: -3
      // at scale 96 gives -5.
      q[i] = {vx, vy, depth, saturate((static_cast<tWide>(to_int(X)) * scale) >> 6),
              saturate(((199 - static_cast<tWide>(to_int(Y))) * scale) >> 6)};
    }
    min_depth = i == 0 ? q[i].z : std::min(min_depth, q[i].z);
  }
  if (precise) {
    if (near_corners == 4) return;
    // ctx was built earlier, so its mode must follow e; 666 makes texture_handle choose set 17.
    e = ctx.mode = 666;
  }
  for (int i = 0; i < 4; ++i) poly.aPoints[i] = {q[i].sx, q[i].sy};

  // Any return between here and polygon_window_reset would leave later draws in this viewport's
  // window.
  polygon_window_set(sw->nStride, window_width, window_height);
  if (e == -1) texture_corner_uvs(1, half);
  // With fWholeDepth 500, a quad whose nearest corner is at 600 is filled whole and one at 400 is
  // split. A value of 0 splits every quad except in precise mode, which then fills whole from
  // depth 0 up.
  if (((!precise && whole_depth > 0) || precise) && min_depth >= whole_depth) {
    if (!texture)
      draw_polygon(draw_origin, &poly);
    else
      draw_polygon_textured(texture->pPack, draw_origin, &poly, static_cast<int>(texture->uiIndex),
                            static_cast<int>(texture->uiHalf));
  } else if (!(colour_flags & POLY_INVISIBLE)) {
    // In 1/16 texel, 1024 is a 64-texel tile and 512 a 32-texel one for half textures. Mode -1
    // doubles u, modes below it double v.
    const int range_u = (e == -1 ? 2048 : 1024) >> half;
    const int range_v = (e < -1 ? 2048 : 1024) >> half;
    subdivide_quad(ctx, q, 0, 0, range_u, range_v);
    // The pieces left their own coordinates in polygon_u and polygon_v; this restores a full tile
    // for later draws.
    texture_corner_uvs(0, half);
  }
  if (e == -1) texture_corner_uvs(0, half);
  if (surface_outlines) {
    // The corners are put back first, as drawing may have reordered them and the pieces reuse
    // poly.
    for (int i = 0; i < 4; ++i) poly.aPoints[i] = {q[i].sx, q[i].sy};
    outline(poly, q, 243);
  }
  polygon_window_reset();
}
