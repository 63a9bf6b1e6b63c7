/*
 * Draws small known scenes through the GPU scene renderer and judges the pixels read back, chiefly
 * that a back end with a window and one without give matching pictures. run_fs1_gpu_parity makes
 * the window and device, run_scenarios creates both back ends on them, and the checks run in turn,
 * log their verdicts and merge into an exit status of 0 or 1. A picture is made by beginning a
 * frame, setting the view, queueing quads, and then reading back or cancelling. The scenes share
 * the global palette, corner tables, half_textures and chunk_highlight, so a check either sets
 * what it needs or saves and restores it.
 */
#include "editor/gpu_parity.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/screen.h"
#include "editor/reference_mesh.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_diagnostics.h"
#include "gpu/scene_frame.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_quads.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_submit.h"
#include "gpu/scene_textures.h"
#include "track/rasteriser.h"
#include "track/surface_emission.h"
#include "track/texture_packs.h"

// Number of the comparison to spoil on purpose, -1 for none; it proves that the checks can fail.
// 0..15 belong to run_comparisons, 16..19 to e1_s3. Number 6, for example, is the pass without
// antialiasing, 853x480, fixture 2.
int gpu_parity_spoilt_comparison = -1;

namespace {

// Two 64x64 tiles side by side; fixture_page must describe the same layout.
constexpr int TEXTURE_W = 128, TEXTURE_H = 64;
constexpr float DISTANCE_WORD = 1000000.0f;  // the whole-object depth in the mode's high half

// What the comparisons allow.
constexpr unsigned MAX_DELTA = 1;
// At 320x200, 64000 pixels, these allow 64 differing pixels and ask for at least 1280 that are not
// background.
constexpr double MAX_DIFFERING = 0.001, MIN_COVERAGE = 0.02;

// Indexed like the cases of queue_fixture; the names appear only in the log.
const char* const FIXTURE_NAMES[4] = {"opaque-track", "transparent-darkening", "buildings-signs", "textured-walls"};

// Colours go into entries 1..6 and everything else is cleared to black. Components stay within
// 0..63.
void set_fixture_palette() {
  std::memset(master_palette, 0, PALETTE_BYTES);
  const uint8_t entries[6][3] = {{63, 8, 12}, {8, 63, 48}, {58, 6, 50}, {12, 18, 63}, {56, 55, 16}, {38, 38, 38}};
  for (int i = 0; i < 6; ++i) std::memcpy(master_palette + 3 * (i + 1), entries[i], 3);
}

// An 8x8 checker of 2/1 in tile 0 and 4/3 in tile 1.
std::vector<uint8_t> fixture_texture() {
  // Bit 3 of x ^ y flips every 8 texels in either direction: (0,0) gives 2, (8,0) gives 1, (8,8)
  // gives 2 again, and (64,0) starts the second tile with 4.
  std::vector<uint8_t> t(static_cast<size_t>(TEXTURE_W) * TEXTURE_H);
  for (int y = 0; y < TEXTURE_H; ++y)
    for (int x = 0; x < TEXTURE_W; ++x)
      t[static_cast<size_t>(y) * TEXTURE_W + x] = static_cast<uint8_t>((x >= 64 ? 4 : 2) - (((x ^ y) >> 3) & 1));
  return t;
}

// Packs the float's bit pattern, not its integer value, above the mode: 1000000.0f contributes
// 0x49742400 as the high half. memcpy takes the bits without breaking aliasing rules.
uint64_t mode_word(uint32_t mode) {
  uint32_t bits;
  std::memcpy(&bits, &DISTANCE_WORD, sizeof bits);
  return static_cast<uint64_t>(bits) << 32 | mode;
}

// The software corner tables as the fixture's quads carry them.
void set_corner_tables(bool pair) {
  // Entries follow the corner order of quad_of. The pair's u starts at the far end and falls to 0
  // between corners 0 and 1, and it spans about twice the single tile's range.
  const int32_t single_u[4] = {0, 0, 4190208, 4190208}, single_v[4] = {4190208, 0, 0, 4190208};
  const int32_t pair_u[4] = {8384512, 0, 0, 8384512}, pair_v[4] = {0, 0, 4190208, 4190208};
  std::memcpy(polygon_u, pair ? pair_u : single_u, sizeof polygon_u);
  std::memcpy(polygon_v, pair ? pair_v : single_v, sizeof polygon_v);
}

// Corners run round the quad: (x0,y0), (x1,y0), (x1,y1), (x0,y1). Swapping y0 and y1 reverses the
// winding. The texture corners travel in polygon_u and polygon_v, so the last pair stays zero.
tSurfaceRecord quad_of(float x0, float x1, float y0, float y1, float z) {
  tSurfaceRecord q{};
  q.aCorners[0] = {x0, y0, z, {0, 0}};
  q.aCorners[1] = {x1, y0, z, {0, 0}};
  q.aCorners[2] = {x1, y1, z, {0, 0}};
  q.aCorners[3] = {x0, y1, z, {0, 0}};
  return q;
}

// Every scene's view on a w x h readback: a point (x, y, z) lands on
// normalised (x / z, (w / h) y / z).
void fixture_view(tSceneGpuBackend* b, int w, int h) {
  tSceneCamera camera{};
  // Half the width as view distance puts x / z = 1 on the right border: at w = 320, x = 820 and z
  // = 1000 land 131 pixels right of the centre.
  camera.nViewDistance = w / 2;
  scene_set_camera(b, &camera);
  tSceneProjection projection{};
  // The zeroed rotation becomes the identity, so quad coordinates are already camera coordinates.
  projection.aRotation[0] = projection.aRotation[4] = projection.aRotation[8] = 1.0f;
  projection.nScreenScale = 64;
  projection.nCentreX = w / 2;
  // Depends on the picture height: 99 for 200 rows, -41 for 480. The view must therefore be set
  // again whenever the size changes.
  projection.nCentreY = 199 - h / 2;
  projection.nHalfTextures = 0;
  scene_set_projection(b, &projection);
  scene_set_viewport(b, 0, 0, w, h);
  scene_set_sky_color(b, 0.07f, 0.10f, 0.16f);
}

// Queues fixture `index` (0..3); false for another index.
bool queue_fixture(tSceneGpuBackend* b, int set, int index, int w, int h) {
  // Scaling y by h / w cancels the w / h of the projection: 720 * r at z = 1000 lands on 0.72 at
  // either size, so a fixture fills the same share of both pictures.
  const float r = static_cast<float>(h) / static_cast<float>(w);
  const uint64_t normal = mode_word(QUAD_MODE_NORMAL);
  // Must precede the quads below; fixture 3 is the one that uses the pair table, matching its word
  // 0x10100.
  set_corner_tables(index == 3);
  tSurfaceRecord q;
  switch (index) {
    case 0:
      q = quad_of(-820, 820, 720 * r, -720 * r, 1000);
      scene_quads_build(b, &q, set, 0x100, normal);
      return true;
    // The wide quad spans 0.9 of the half width at depth 1100. The second, from -0.58 to 0.62 at
    // depth 1000, is queued after it and lies wholly over it, so the result depends on what is
    // already drawn beneath.
    case 1:
      q = quad_of(-990, 990, 858 * r, -858 * r, 1100);
      scene_quads_build(b, &q, set, 0x101, normal);
      q = quad_of(-580, 620, 520 * r, -480 * r, 1000);
      scene_quads_build(b, &q, 0, 0x200002, normal);
      return true;
    // Two depths overlap here: the far quad covers x from -0.92 to 0.10, the near one from -0.12
    // to 0.82. The strip between -0.12 and 0.10 shows whether both modes sort alike on the two
    // back ends.
    case 2:
      q = quad_of(-1012, 110, 792 * r, -748 * r, 1100);
      scene_quads_build(b, &q, set, 0x100, mode_word(QUAD_MODE_BUILDING));
      q = quad_of(-108, 738, 432 * r, -414 * r, 900);
      scene_quads_build(b, &q, set, 0x100101, mode_word(QUAD_MODE_BUILDING_OR_SIGN));
      return true;
    case 3:
      q = quad_of(-880, 880, 700 * r, -700 * r, 1000);
      scene_quads_build(b, &q, set, 0x10100, normal);
      return true;
    default:
      return false;
  }
}

// One readback of a fixture; the readback result (a fixture above 3 cancels
// the frame and fails).
int render_fixture(tSceneGpuBackend* b, int set, int index, int w, int h, uint8_t* rgba, bool spoil) {
  scene_begin_frame(b);
  fixture_view(b, w, h);
  if (!queue_fixture(b, set, index, w, h)) {
    // The frame has already begun and must be closed on this path too, or the next
    // scene_begin_frame would meet an open one.
    scene_cancel_frame(b);
    return 0;
  }
  // At depth 500 the quad runs from x = -2 to -0.8 and past the picture in y, so about a tenth of
  // the width and half the height remain visible: some 5% of the pixels, far above the allowed
  // 0.1%.
  if (spoil) {
    // A quad of its own over a corner: the comparison that sees it fails.
    const tSurfaceRecord q = quad_of(-1000, -400, 600, 0, 500);
    scene_quads_build(b, &q, 0, 5, mode_word(QUAD_MODE_NORMAL));
  }
  // Tightly packed RGBA8, four bytes a pixel; the caller's buffer must hold w * h * 4 bytes.
  const uint32_t bytes = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4u;
  return scene_render_frame_readback(b, rgba, bytes, static_cast<uint32_t>(w) * 4u, w, h);
}

struct tComparison {
  unsigned uMaxDelta;
  double fDiffering;  // fraction of pixels
  double fCoverage;   // fraction of the second picture's pixels unlike its first
};

// Differences count all four channels, alpha included, while coverage looks at red, green and blue
// against b's first pixel. That pixel is background, since no unspoilt fixture reaches the corner.
// Coverage keeps two equally blank pictures from passing as a match.
tComparison compare(const uint8_t* a, const uint8_t* b, size_t pixels) {
  tComparison c{0, 0, 0};
  size_t differing = 0, covered = 0;
  for (size_t i = 0; i < pixels; ++i) {
    bool same = true;
    for (int k = 0; k < 4; ++k) {
      const unsigned d = static_cast<unsigned>(std::abs(a[4 * i + k] - b[4 * i + k]));
      if (d > c.uMaxDelta) c.uMaxDelta = d;
      same = same && d == 0;
    }
    differing += same ? 0 : 1;
    covered += std::memcmp(b + 4 * i, b, 3) != 0 ? 1 : 0;
  }
  // No pixels gives 0 instead of a division by zero; the coverage limit then makes the comparison
  // fail.
  c.fDiffering = pixels ? static_cast<double>(differing) / pixels : 0;
  c.fCoverage = pixels ? static_cast<double>(covered) / pixels : 0;
  return c;
}

// The 16 windowed/windowless comparisons; the number that failed, or -1 when
// the buffers could not be made.
int run_comparisons(tSceneGpuBackend* windowed, int windowed_set, tSceneGpuBackend* windowless, int windowless_set,
                    int msaa_level, const char* msaa_name) {
  // Two antialiasing levels, two sizes and four fixtures make the 16 numbers, with the fixture
  // changing fastest and the level slowest.
  const int sizes[2][2] = {{320, 200}, {853, 480}};
  int failed = 0, number = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const int level = pass == 0 ? 0 : msaa_level;
    const char* name = pass == 0 ? "off" : msaa_name;
    // Both back ends get the same level before any picture of the pass, or edges would differ for
    // a reason not under test.
    scene_set_antialiasing(windowed, level);
    scene_set_antialiasing(windowless, level);
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      const size_t bytes = static_cast<size_t>(w) * h * 4;
      uint8_t* a = static_cast<uint8_t*>(std::malloc(bytes));
      uint8_t* b = static_cast<uint8_t*>(std::malloc(bytes));
      if (!a || !b) {
        std::free(a);
        std::free(b);
        SDL_Log("F-S1: frame allocation failed");
        // Failures counted so far are dropped, as the caller stops at a negative result.
        return -1;
      }
      // The number advances in the loop header, so a failed readback that continues does not shift
      // the numbers of later comparisons.
      for (int fixture = 0; fixture < 4; ++fixture, ++number) {
        // Different fill bytes, 165 against 90, keep a readback that reports success but writes
        // nothing from comparing equal.
        std::memset(a, 165, bytes);
        std::memset(b, 90, bytes);
        const int ra = render_fixture(windowed, windowed_set, fixture, w, h, a, false);
        const int rb = render_fixture(windowless, windowless_set, fixture, w, h, b, number == gpu_parity_spoilt_comparison);
        if (!ra || !rb) {
          SDL_Log("F-S1 FAIL: fixture=%s size=%ux%u msaa=%s readback windowed=%d windowless=%d error=%s",
                  FIXTURE_NAMES[fixture], static_cast<unsigned>(w), static_cast<unsigned>(h), name, ra, rb,
                  SDL_GetError());
          ++failed;
          continue;
        }
        const tComparison c = compare(a, b, static_cast<size_t>(w) * h);
        // A delta of 1 is tolerated, but not in more than 0.1% of the pixels; coverage is that of
        // the windowless picture.
        const bool pass_ok = c.uMaxDelta <= MAX_DELTA && c.fCoverage >= MIN_COVERAGE && c.fDiffering <= MAX_DIFFERING;
        if (!pass_ok) ++failed;
        SDL_Log("F-S1 %s: fixture=%s size=%ux%u msaa=%s max-delta=%u differing=%.5f%% coverage=%.2f%%",
                pass_ok ? "PASS" : "FAIL", FIXTURE_NAMES[fixture], static_cast<unsigned>(w), static_cast<unsigned>(h),
                name, c.uMaxDelta, 100.0 * c.fDiffering, 100.0 * c.fCoverage);
      }
      std::free(a);
      std::free(b);
    }
  }
  return failed;
}

// E1-S3: a readback is the caller's size whatever the render scale. On each
// back end, at each size of the matrix, the first fixture drawn at the back
// end's scale (2.0 windowed, 0.5 windowless) comes from a target of exactly
// that size and gives the same bytes as at scale 1; the sizes alternate, so
// that every target is made again. The numbers of the spoilt-comparison seam
// above 15 name these pictures (16.. in the order they run).
bool e1_s3(tSceneGpuBackend* const backends[2], const int sets[2], const char* const names[2]) {
  const int sizes[2][2] = {{320, 200}, {853, 480}};
  bool ok = true;
  int number = 16;
  // run_comparisons leaves its antialiasing level switched on; here both pictures are drawn
  // without it.
  for (tSceneGpuBackend* b : {backends[0], backends[1]}) scene_set_antialiasing(b, 0);
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const size_t pixels = static_cast<size_t>(w) * h;
    std::vector<uint8_t> scaled(pixels * 4), plain(pixels * 4);
    // The back end changes faster than the size: 16 is windowed at 320x200, 17 windowless at
    // 320x200, 18 and 19 the same at 853x480.
    for (int k = 0; k < 2; ++k, ++number) {
      tSceneGpuBackend* b = backends[k];
      const float scale = b->fRenderScale;
      const int read = render_fixture(b, sets[k], 0, w, h, scaled.data(), false);
      // Read before the second picture, which sets up the target again. A target that followed the
      // scale would be 640x400 for 320x200 at 2.0.
      const int target_w = b->nSceneWidth, target_h = b->nSceneHeight;
      scene_set_render_scale(b, 1.0f);
      const int read_plain = render_fixture(b, sets[k], 0, w, h, plain.data(), number == gpu_parity_spoilt_comparison);
      // Put back before the next size, which reads the scale from the back end again.
      scene_set_render_scale(b, scale);
      const tComparison c = compare(scaled.data(), plain.data(), pixels);
      // Both pictures come from the same back end, so no channel may differ at all, unlike the
      // windowed against windowless comparison.
      const bool pass = read && read_plain && target_w == w && target_h == h && c.uMaxDelta == 0 &&
                        c.fCoverage >= MIN_COVERAGE;
      if (!pass)
        SDL_Log("E1-S3 FAIL: %s size=%ux%u renderScale=%.1f readback=%d/%d target=%dx%d differing=%.5f%% "
                "coverage=%.2f%%",
                names[k], static_cast<unsigned>(w), static_cast<unsigned>(h), static_cast<double>(scale), read,
                read_plain, target_w, target_h, 100.0 * c.fDiffering, 100.0 * c.fCoverage);
      ok = ok && pass;
    }
  }
  return ok;
}

// ---- F-S5 ----

struct tGpuParityCapture {
  // A copy, so it can be examined after the emitter has returned.
  tEmittedSurface surface;
  bool bCaptured;
};

// Matches fixture_texture: 128x64 texels, tiles of 64, two of them.
tTexturePage fixture_page() { return tTexturePage{0, TEXTURE_W, TEXTURE_H, 64, 2}; }

// A pair request sets bPair and bDoubling together. The distance is the one mode_word packs, so
// that emitted and directly built quads can agree. Calls without a reverse tile pass -1 as the
// back word.
tSurfaceRequest request_of(int32_t chunk, uint32_t word, int32_t back_word, bool pair) {
  tSurfaceRequest r{};
  r.iChunk = chunk;
  r.uiWord = word;
  r.iBackWord = back_word;
  r.iSet = 0;
  r.fScale = DISTANCE_WORD;
  r.bPair = pair ? 1 : 0;
  r.bDoubling = pair ? 1 : 0;
  r.iMode = static_cast<int32_t>(QUAD_MODE_NORMAL);
  return r;
}

// texture_corner_uvs writes the expected values into polygon_u and polygon_v, and the comparison
// is on exact integers. The globals are overwritten, which is why gpu_parity_f_s5_emitter saves
// them.
bool corners_equal_table(const tEmittedSurface& s, int kind) {
  texture_corner_uvs(kind, 0);
  for (int i = 0; i < 4; ++i)
    if (s.aCorners[i].iU != polygon_u[i] || s.aCorners[i].iV != polygon_v[i]) return false;
  return true;
}

// Horizontal atlas position of a corner once its tile is applied. On a page two tiles wide, tile 0
// is expected below 0.5 and tile 1 from 0.5 on.
float mapped_u(const tTextureAtlas& atlas, int material, const tEmittedCorner& corner) {
  const float uv[2] = {corner.fU, corner.fV};
  float out[2] = {-1, -1};
  atlas_tile_uv(atlas_tile(&atlas, material), uv, out);
  return out[0];
}

// Emits one request over a fresh atlas of the fixture page and captures it.
bool capture(const tSurfaceRequest& request, tTextureAtlas* atlas, tSurfaceMaterial* materials, tGpuParityCapture* out) {
  // Atlas and materials are the caller's, because it looks tiles up in them after the return. Each
  // call starts both afresh.
  const tTexturePage page = fixture_page();
  if (!init_texture_atlas(atlas, materials, 8, &page)) return false;
  const tSurfaceRecord q = quad_of(-100, 100, 100, -100, 1000);
  // Cleared first, so that an earlier capture in the same record cannot pass for this one when the
  // emitter succeeds without calling back.
  out->bCaptured = false;
  return emit_surface(&q, &request, atlas, gpu_parity_capture_surface, out) && out->bCaptured;
}

}  // namespace

bool gpu_parity_capture_surface(const tEmittedSurface* surface, void* user) {
  tGpuParityCapture* c = static_cast<tGpuParityCapture*>(user);
  if (!surface || !c) return false;
  c->surface = *surface;
  c->bCaptured = true;
  return true;
}

// Turns an emitted surface into a scene quad, replacing its texture set when its chunk is
// highlighted. Anything without four corners is skipped with true, so emission goes on; bEmitted
// then stays false, and that is how a caller notices that nothing was queued.
bool gpu_parity_surface_quad(const tEmittedSurface* surface, void* user) {
  tGpuParitySurfaceContext* c = static_cast<tGpuParitySurfaceContext*>(user);
  if (!surface || !c || surface->iCornerCount != 4) return true;
  int set = c->nSet;
  if (surface_in_highlight(&chunk_highlight, surface)) {
    ++c->nSelected;
    // The mask holds chunks 0..31; a later chunk still counts in nSelected. Chunks 10 and 11 give
    // 0x400 | 0x800 = 0xC00.
    if (surface->iChunk >= 0 && surface->iChunk < 32) c->uiSelectedMask |= 1u << surface->iChunk;
    set = 0;
  }
  const uint32_t flags = surface_highlight_flags(&chunk_highlight, surface);
  tSurfaceRecord q{};
  for (int i = 0; i < 4; ++i) {
    const tEmittedCorner& e = surface->aCorners[i];
    q.aCorners[i] = {e.fPos[0], e.fPos[1], e.fPos[2], {0, 0}};
    // The corner tables have to hold this surface's values before scene_quads_build below, as in
    // the fixtures.
    polygon_u[i] = e.iU;
    polygon_v[i] = e.iV;
  }
  uint32_t extra;
  // Same packing as mode_word, but with the surface's own scale in the high half.
  std::memcpy(&extra, &surface->fScale, sizeof extra);
  scene_quads_build(c->pBackend, &q, set, flags, static_cast<uint64_t>(extra) << 32 | QUAD_MODE_NORMAL);
  c->bEmitted = true;
  return true;
}

// Checks the emitter's numbers without drawing. Three captures cover a tile with a reverse side, a
// pair and a mirrored pair; a hand-made tile then checks the atlas arithmetic. Nothing returns
// early, so the saved globals are restored whatever the outcome.
bool gpu_parity_f_s5_emitter() {
  const int32_t saved_half = half_textures;
  int32_t saved_u[4], saved_v[4];
  std::memcpy(saved_u, polygon_u, sizeof saved_u);
  std::memcpy(saved_v, polygon_v, sizeof saved_v);
  // The fixture page has full-size tiles of 64 texels, so the expected corners hold only with half
  // textures off.
  half_textures = 0;

  tTextureAtlas atlas;
  tSurfaceMaterial materials[8];
  tGpuParityCapture captured{};
  // Exact render UVs and the reverse material.
  bool exact = capture(request_of(0, POLY_TEXTURED | POLY_BACK_TEXTURE, 1, false), &atlas, materials, &captured);
  bool reverse = false;
  if (exact) {
    const tEmittedSurface& s = captured.surface;
    exact = corners_equal_table(s, 0);
    const tSurfaceMaterial* front = atlas_tile(&atlas, s.iMaterial);
    const tSurfaceMaterial* back = atlas_tile(&atlas, s.iBackMaterial);
    // Word 0 must give tile 0 in the left half of the atlas for the front, and back word 1 must
    // give tile 1 in the right half, for the same corner.
    reverse = front && back && front->iTexture == 0 && back->iTexture == 1 &&
              mapped_u(atlas, s.iMaterial, s.aCorners[0]) < 0.5f &&
              mapped_u(atlas, s.iBackMaterial, s.aCorners[0]) >= 0.5f;
  }
  // Paired directions: a pair runs one way, a mirrored pair the other.
  bool paired = capture(request_of(0, POLY_TEXTURED | POLY_TEXTURE_PAIR, -1, true), &atlas, materials, &captured) &&
                corners_equal_table(captured.surface, 1);
  if (paired) {
    const tEmittedSurface first = captured.surface;
    // Both positions are taken now, since the next capture overwrites the captured surface and
    // sets the atlas up again.
    const float a0 = mapped_u(atlas, first.iMaterial, first.aCorners[0]);
    const float a1 = mapped_u(atlas, first.iMaterial, first.aCorners[1]);
    // Corner 0 of a plain pair lies at the far end, so u falls towards corner 1; the mirrored pair
    // must rise instead.
    paired = a1 < a0 && capture(request_of(0, POLY_TEXTURED | POLY_TEXTURE_PAIR | POLY_MIRROR, -1, true), &atlas,
                                materials, &captured);
    if (paired) {
      const float b0 = mapped_u(atlas, captured.surface.iMaterial, captured.surface.aCorners[0]);
      const float b1 = mapped_u(atlas, captured.surface.iMaterial, captured.surface.aCorners[1]);
      paired = b1 > b0;
    }
  }
  // The atlas transform.
  tSurfaceMaterial tile{};
  // The first two numbers scale and the last two shift: u gives 0.375 + 0.125 * 0.25 = 0.40625, v
  // gives 0.5 + 0.25 * 0.75 = 0.6875.
  tile.fRect[0] = 0.125f;
  tile.fRect[1] = 0.25f;
  tile.fRect[2] = 0.375f;
  tile.fRect[3] = 0.5f;
  const float uv[2] = {0.25f, 0.75f};
  float out[2] = {0, 0};
  atlas_tile_uv(&tile, uv, out);
  const bool transform = std::fabs(out[0] - 0.40625f) <= 0.000001f && std::fabs(out[1] - 0.6875f) <= 0.000001f;

  half_textures = saved_half;
  std::memcpy(polygon_u, saved_u, sizeof saved_u);
  std::memcpy(polygon_v, saved_v, sizeof saved_v);
  const bool ok = exact && reverse && paired && transform;
  SDL_Log("F-S5 %s: exact-render-uvs reverse-material paired-directions atlas-transforms", ok ? "PASS" : "FAIL");
  return ok;
}

// Draws one and the same quad by two routes: path 0 builds it directly with the pair corners, any
// other path sends it through the atlas and emitter. Returns the readback result, 0 on failure;
// rgba must hold 320 * 200 * 4 bytes.
int gpu_parity_render_fixture(tSceneGpuBackend* b, int set, int path, uint8_t* rgba) {
  constexpr int W = 320, H = 200;
  scene_begin_frame(b);
  fixture_view(b, W, H);
  // 437.5 is 700 * 200 / 320, so this is fixture 3 at this size.
  const tSurfaceRecord q = quad_of(-880, 880, 437.5f, -437.5f, 1000);
  if (path == 0) {
    set_corner_tables(true);
    scene_quads_build(b, &q, set, 0x10100, mode_word(QUAD_MODE_NORMAL));
  } else {
    tTextureAtlas atlas;
    tSurfaceMaterial materials[8];
    const tTexturePage page = fixture_page();
    tGpuParitySurfaceContext context{b, set, false, 0, 0};
    const tSurfaceRequest request = request_of(-1, 0x10100, -1, true);
    // bEmitted is tested as well because the callback also returns true for a surface it skips.
    if (!init_texture_atlas(&atlas, materials, 8, &page) ||
        !emit_surface(&q, &request, &atlas, gpu_parity_surface_quad, &context) || !context.bEmitted) {
      scene_cancel_frame(b);
      // Leaves a reason for the caller, whose log line prints SDL_GetError.
      SDL_SetError("the surface emitter did not emit the quad");
      return 0;
    }
  }
  return scene_render_frame_readback(b, rgba, W * H * 4, W * 4, W, H);
}

// Compares the two routes of gpu_parity_render_fixture on one back end. No tolerance applies: all
// four bytes of every pixel must match.
bool gpu_parity_f_s5_identity(tSceneGpuBackend* b, int set) {
  constexpr size_t PIXELS = 320 * 200;
  std::vector<uint8_t> direct(PIXELS * 4), emitted(PIXELS * 4);
  scene_set_antialiasing(b, 0);
  if (!gpu_parity_render_fixture(b, set, 0, direct.data()) || !gpu_parity_render_fixture(b, set, 1, emitted.data())) {
    SDL_Log("F-S5 FAIL: renderer readback failed: %s", SDL_GetError());
    return false;
  }
  unsigned long long differing = 0, covered = 0;
  for (size_t i = 0; i < PIXELS; ++i) {
    differing += std::memcmp(&direct[4 * i], &emitted[4 * i], 4) != 0 ? 1 : 0;
    covered += std::memcmp(&emitted[4 * i], emitted.data(), 3) != 0 ? 1 : 0;
  }
  // 1280 pixels are 2% of 320x200; without this, two empty pictures would count as identical.
  const bool ok = differing == 0 && covered >= 1280;
  SDL_Log("F-S5 %s: renderer output byte-identical differing-pixels=%llu coverage=%.2f%%", ok ? "PASS" : "FAIL",
          differing, 100.0 * static_cast<double>(covered) / PIXELS);
  return ok;
}

// Draws four strips for chunks 10, 9, 12 and 11 while 10 and 11 are highlighted, then counts
// highlight-coloured pixels in each. The unselected chunks sit just before and just after the
// range, so a bound that is off by one shows up.
bool gpu_parity_f_s4b(tSceneGpuBackend* b, int set) {
  constexpr int W = 320, H = 200;
  // The highlight is global state; it is put back right after the readback, before the results are
  // judged.
  const tChunkHighlight saved = chunk_highlight;
  chunk_highlight = {10, 11, -1, 5, 1};
  scene_set_antialiasing(b, 0);
  scene_begin_frame(b);
  fixture_view(b, W, H);
  const int chunks[4] = {10, 9, 12, 11};
  const float ranges[4][2] = {{-920, -520}, {-460, -60}, {60, 460}, {520, 920}};
  tGpuParitySurfaceContext context{b, set, false, 0, 0};
  tTextureAtlas atlas;
  tSurfaceMaterial materials[8];
  const tTexturePage page = fixture_page();
  bool emitted = init_texture_atlas(&atlas, materials, 8, &page);
  for (int i = 0; i < 4 && emitted; ++i) {
    const tSurfaceRecord q = quad_of(ranges[i][0], ranges[i][1], 406.25f, -406.25f, 1000);
    const tSurfaceRequest request = request_of(chunks[i], POLY_TEXTURED, -1, false);
    emitted = emit_surface(&q, &request, &atlas, gpu_parity_surface_quad, &context);
  }
  // Zeroed, and read stays 0 when emission failed, so nothing is counted from an undrawn picture.
  std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4, 0);
  const int read = emitted ? scene_render_frame_readback(b, pixels.data(), W * H * 4, W * 4, W, H)
                           : (scene_cancel_frame(b), 0);
  chunk_highlight = saved;
  unsigned long long counts[4] = {};
  for (int i = 0; i < 4 && read; ++i) {
    // Maps a strip to columns and drops 3 at either side to keep clear of its edges. The first
    // strip, -920 to -520, spans columns 12 to 76 and is searched from 15 to 73.
    const int left = static_cast<int>((ranges[i][0] / 1000.0f + 1.0f) * 0.5f * W) + 3;
    const int right = static_cast<int>((ranges[i][1] / 1000.0f + 1.0f) * 0.5f * W) - 3;
    for (int y = 0; y < H; ++y)
      for (int x = left; x <= right; ++x) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * W + x) * 4];
        // A band of colours, not one value; the textured strips must have no pixel inside it.
        if (p[0] >= 210 && p[1] >= 45 && p[1] <= 90 && p[2] > 204) ++counts[i];
      }
  }
  // A selected strip offers about 59 columns by 130 rows, 7670 pixels, so 3000 leaves ample room.
  // The callback's own count and mask must agree with the picture: two surfaces, bits 10 and 11.
  const bool ok = read && counts[0] >= 3000 && counts[3] >= 3000 && counts[1] == 0 && counts[2] == 0 &&
                  context.nSelected == 2 && context.uiSelectedMask == 0xC00;
  SDL_Log("F-S4b %s: selected-mask=0x%X highlight-pixels=[%llu,%llu,%llu,%llu]", ok ? "PASS" : "FAIL",
          context.uiSelectedMask, counts[0], counts[1], counts[2], counts[3]);
  return ok;
}

// Takes a mesh from an OBJ file through import, installation and upload, then draws it together
// with a track quad. The mesh has a red and a green texel; red should show in front of the quad,
// while green, behind it, must be hidden by depth. The path is relative, so the working directory
// must contain tests.
bool gpu_parity_f_s4a(tSceneGpuBackend* b, int set) {
  constexpr int W = 320, H = 200;
  char error[256] = "";
  tImportedMesh imported{};
  if (import_obj("tests/fixtures/f_s4a_reference.obj", &imported, error, sizeof error) != REFERENCE_MESH_OK) {
    SDL_Log("F-S4a FAIL: reference OBJ import failed: %s", error);
    return false;
  }
  // Two opaque RGBA texels, red then green; one row is therefore 8 bytes, the stride given below.
  const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
  tEdReferenceMesh record{};
  record.uiSize = sizeof record;
  record.uiVersion = ZANTOR_ED_REFERENCE_MESH_VERSION;
  record.pVertices = imported.pVertices;
  record.uiVertexCount = imported.uiVertexCount;
  record.pIndices = imported.pIndices;
  record.uiIndexCount = imported.uiIndexCount;
  record.pTexturePixels = texels;
  record.uiTextureWidth = 2;
  record.uiTextureHeight = 1;
  record.uiTextureStride = 8;
  record.fScale[0] = record.fScale[1] = record.fScale[2] = 1.0f;
  record.uiFlags = 4;
  tReferenceMesh mesh{};
  const int32_t installed = set_reference_mesh(&mesh, &record, error, sizeof error);
  // The imported arrays can go at once because everything below reads from mesh, not from
  // imported.
  imported_mesh_release(&imported);
  if (installed != REFERENCE_MESH_OK) {
    SDL_Log("F-S4a FAIL: AD-13 reference replacement failed: %s", error);
    return false;
  }

  // Repacks the editor's vertices into the scene's layout, with 1 for the four trailing values.
  std::vector<tSceneMeshVertex> vertices(mesh.uiVertexCount);
  for (uint32_t i = 0; i < mesh.uiVertexCount; ++i) {
    const tEdVertex& v = mesh.pVertices[i];
    vertices[i] = {v.fX, v.fY, v.fZ, v.fU, v.fV, 1, 1, 1, 1};
  }
  SDL_GPUBuffer* vertex_buffer =
      gpu_buffer_create_with_data(b->pDevice, GPU_BUFFER_VERTEX, vertices.data(),
                                  static_cast<uint32_t>(sizeof(tSceneMeshVertex) * vertices.size()));
  SDL_GPUBuffer* index_buffer = gpu_buffer_create_with_data(b->pDevice, GPU_BUFFER_INDEX, mesh.pIndices,
                                                            static_cast<uint32_t>(sizeof(uint32_t) * mesh.uiIndexCount));
  SDL_GPUTexture* texture = gpu_texture_create_rgba(b->pDevice, mesh.pTexture, static_cast<int>(mesh.uiTextureWidth),
                                                    static_cast<int>(mesh.uiTextureHeight), false);
  // Kept aside, since the mesh is released before the draw call and the log line that still need
  // them.
  const uint32_t vertex_count = mesh.uiVertexCount, index_count = mesh.uiIndexCount;
  const uint32_t texture_w = mesh.uiTextureWidth, texture_h = mesh.uiTextureHeight;
  reference_mesh_release(&mesh);
  // Checks each handle, so it also serves when only some of the three were created.
  const auto release = [&] {
    if (vertex_buffer) SDL_ReleaseGPUBuffer(b->pDevice, vertex_buffer);
    if (index_buffer) SDL_ReleaseGPUBuffer(b->pDevice, index_buffer);
    if (texture) SDL_ReleaseGPUTexture(b->pDevice, texture);
  };
  if (!vertex_buffer || !index_buffer || !texture) {
    SDL_Log("F-S4a FAIL: reference mesh resource upload failed: %s", SDL_GetError());
    release();
    return false;
  }

  scene_set_antialiasing(b, 0);
  scene_begin_frame(b);
  fixture_view(b, W, H);
  set_corner_tables(false);
  // A track quad at depth 1000, covering x to 0.92 and y to 0.78 of the half picture; it is what
  // hides the green part.
  const tSurfaceRecord q = quad_of(-920, 920, 487.5f, -487.5f, 1000);
  scene_quads_build(b, &q, set, 0x100, mode_word(QUAD_MODE_NORMAL));
  static constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  scene_queue_mesh(b, vertex_buffer, index_buffer, texture, 0, index_count, IDENTITY);
  std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4, 0);
  const int read = scene_render_frame_readback(b, pixels.data(), W * H * 4, W * 4, W, H);
  // The buffers and texture are needed until the queued mesh has been drawn, so they are released
  // after the readback, whether or not it succeeded.
  release();
  if (!read) {
    SDL_Log("F-S4a FAIL: composed-scene readback failed: %s", SDL_GetError());
    return false;
  }
  unsigned long long red = 0, green = 0;
  for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
    const uint8_t* p = &pixels[4 * i];
    // Near-pure colours only, so blended or background pixels count for neither side.
    red += p[0] >= 240 && p[1] < 9 && p[2] < 9 ? 1 : 0;
    green += p[0] < 9 && p[1] >= 240 && p[2] < 9 ? 1 : 0;
  }
  // A single green pixel fails the check; red needs 4000 of the 64000 pixels.
  const bool ok = red >= 4000 && green == 0;
  SDL_Log("F-S4a %s: imported-vertices=%u copied-texture=%ux%u reference-front-pixels=%llu behind-track-pixels=%llu",
          ok ? "PASS" : "FAIL", vertex_count, texture_w, texture_h, red, green);
  return ok;
}

// With no readback buffer and zero sizes the frame takes the presenting route, so this needs the
// back end that has a window. No quads are queued, and just the return value is judged, not the
// picture.
bool gpu_parity_e1_s2(tSceneGpuBackend* windowed) {
  scene_begin_frame(windowed);
  scene_set_viewport(windowed, 0, 0, 320, 200);
  scene_set_sky_color(windowed, 0.07f, 0.10f, 0.16f);
  const int presented = scene_render_frame(windowed, nullptr, 0, 0, 0, 0);
  SDL_Log("E1-S2 %s: windowed offscreen scene submitted through late swapchain presentation",
          presented ? "PASS" : "FAIL");
  return presented != 0;
}

namespace {

// The scenarios on a claimed window and device; the exit status.
int run_scenarios(SDL_GPUDevice* device, SDL_Window* window) {
  const std::vector<uint8_t> texture = fixture_texture();
  set_fixture_palette();
  tSceneGpuBackend* windowed = scene_gpu_backend_create(device, window);
  if (!windowed) {
    SDL_Log("F-S1: windowed renderer creation failed: %s", SDL_GetError());
    return 1;
  }
  tSceneGpuBackend* windowless = scene_gpu_backend_create(device, nullptr);
  if (!windowless) {
    SDL_Log("F-S1: windowless renderer creation failed: %s", SDL_GetError());
    // The finish helper does not exist yet at this point, so the first back end is destroyed by
    // hand.
    scene_gpu_backend_destroy(windowed);
    return 1;
  }
  // Destroys both back ends and passes the status through; each later return goes through it.
  const auto finish = [&](int status) {
    scene_gpu_backend_destroy(windowed);
    scene_gpu_backend_destroy(windowless);
    return status;
  };
  const int windowed_set = scene_textures_upload(windowed, texture.data(), TEXTURE_W, TEXTURE_H, 0, 0);
  // Skipped after a failed first upload, so that the logged SDL error belongs to the upload that
  // failed.
  const int windowless_set = windowed_set ? scene_textures_upload(windowless, texture.data(), TEXTURE_W, TEXTURE_H, 0, 0) : 0;
  if (!windowed_set || !windowless_set) {
    SDL_Log("F-S1: fixture texture upload failed: %s", SDL_GetError());
    return finish(1);
  }
  // Deliberately unequal scales: the comparisons and e1_s3 have to come out the same although one
  // back end is set to 2.0 and the other to 0.5.
  scene_set_render_scale(windowed, 2.0f);
  scene_set_render_scale(windowless, 0.5f);

  const SDL_GPUTextureFormat swapchain = SDL_GetGPUSwapchainTextureFormat(device, window);
  // The level must work for the window's own format and for RGBA8, or the two back ends could not
  // be compared at the same setting.
  const auto both = [&](SDL_GPUSampleCount count) {
    return SDL_GPUTextureSupportsSampleCount(device, swapchain, count) &&
           SDL_GPUTextureSupportsSampleCount(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, count);
  };
  int level = 0;
  const char* msaa = nullptr;
  // 4x is preferred, with 2x as second choice; level 2 stands for 4x and 1 for 2x.
  if (both(SDL_GPU_SAMPLECOUNT_4)) {
    level = 2;
    msaa = "4x";
  } else if (both(SDL_GPU_SAMPLECOUNT_2)) {
    level = 1;
    msaa = "2x";
  } else {
    SDL_Log("F-S1: no common 2x or 4x MSAA support for formats %d and %d", static_cast<int>(swapchain),
            static_cast<int>(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM));
    // With neither level in common the run counts as failed instead of comparing without
    // antialiasing alone.
    return finish(1);
  }
  SDL_Log("F-S1: metric max-channel-delta<=%u differing-pixels<=%.3f%% min-coverage>=%.1f%%", MAX_DELTA,
          100.0 * MAX_DIFFERING, 100.0 * MIN_COVERAGE);
  SDL_Log("F-S1: windowed-target-format=%d windowless-target-format=%d enabled-msaa=%s",
          static_cast<int>(windowed->eColourFormat), static_cast<int>(windowless->eColourFormat), msaa);

  const int failed = run_comparisons(windowed, windowed_set, windowless, windowless_set, level, msaa);
  if (failed < 0) return finish(1);
  tSceneGpuBackend* const backends[2] = {windowed, windowless};
  const int sets[2] = {windowed_set, windowless_set};
  const char* const names[2] = {"windowed", "windowless"};
  const bool resize = e1_s3(backends, sets, names);

  // The remaining checks draw at scale 1; e1_s3 has put the unequal scales back.
  scene_set_render_scale(windowed, 1.0f);
  scene_set_render_scale(windowless, 1.0f);
  bool later = gpu_parity_f_s5_emitter();
  // The call stands before && so that it runs even when an earlier check failed, and the log shows
  // every verdict.
  later = gpu_parity_f_s5_identity(windowless, windowless_set) && later;
  later = gpu_parity_f_s4b(windowless, windowless_set) && later;
  later = gpu_parity_f_s4a(windowless, windowless_set) && later;
  later = gpu_parity_e1_s2(windowed) && later;

  if (failed > 0)
    SDL_Log("F-S1 FAIL: %d comparison(s) failed", failed);
  else
    SDL_Log("F-S1 PASS: all 16 windowed/windowless comparisons passed");
  if (resize)
    SDL_Log("E1-S3 PASS: caller-sized offscreen resize matrix completed at 320x200 and 853x480 independent of "
            "renderScale=2.0/0.5");
  else
    SDL_Log("E1-S3 FAIL: a caller-sized readback depended on the render scale");
  // Success needs all three: no failed comparison, the size check, and the five later checks.
  return finish(failed == 0 && resize && later ? 0 : 1);
}

}  // namespace

int run_fs1_gpu_parity(const char* backend) {
  if (!backend || !*backend) {
    std::fprintf(stderr, "F-S1: a GPU backend is required\n");
    return 1;
  }
  // Set before the device is created, where SDL reads it.
  SDL_SetHint("SDL_GPU_DRIVER", backend);
  // The virtual X server of the test machines now and then drops a new
  // connection: a few more tries before giving up.
  bool video = false;
  // Up to five attempts, with a pause of 50 ms after each failure.
  for (int attempt = 0; attempt < 5 && !video; ++attempt) {
    video = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (!video) SDL_Delay(50);
  }
  if (!video) {
    std::fprintf(stderr, "F-S1: SDL video initialization failed: %s\n", SDL_GetError());
    return 1;
  }
  // Stays 1 through every failing branch below; only run_scenarios can change it.
  int status = 1;
  SDL_Window* window = SDL_CreateWindow("ZANTOR F-S1 GPU parity", 960, 540, 0);
  SDL_GPUDevice* device = nullptr;
  bool claimed = false;
  // Each branch tries one more step and logs its own failure. device and claimed record how far it
  // got, so the teardown below undoes exactly that.
  if (!window) {
    SDL_Log("F-S1: window creation failed: %s", SDL_GetError());
  } else if (!(device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXIL |
                                                SDL_GPU_SHADERFORMAT_MSL,
                                            false, backend))) {
    SDL_Log("F-S1: %s device creation failed: %s", backend, SDL_GetError());
  } else if (const char* driver = SDL_GetGPUDeviceDriver(device); !driver || SDL_strcasecmp(driver, backend) != 0) {
    // SDL's choice is checked against the request, ignoring case, because results from another
    // driver would say nothing about the one asked for.
    SDL_Log("F-S1: requested backend %s but SDL selected %s", backend, driver ? driver : "(null)");
  } else if (!(claimed = SDL_ClaimWindowForGPUDevice(device, window))) {
    SDL_Log("F-S1: window claim failed: %s", SDL_GetError());
  } else {
    SDL_Log("F-S1: running on backend %s swapchain-format=%d", backend,
            static_cast<int>(SDL_GetGPUSwapchainTextureFormat(device, window)));
    status = run_scenarios(device, window);
  }
  // The order matters: wait for the GPU to finish, give the window back, destroy the device, and
  // only then the window it was tied to.
  if (device) {
    SDL_WaitForGPUIdle(device);
    if (claimed) SDL_ReleaseWindowFromGPUDevice(device, window);
    SDL_DestroyGPUDevice(device);
  }
  if (window) SDL_DestroyWindow(window);
  // Shuts down all of SDL, not just video, so a caller cannot go on using SDL without initialising
  // it again.
  SDL_Quit();
  return status;
}
