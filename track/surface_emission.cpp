/*
 * Turns surface requests into canonical surface records and hands them to a callback. emit_surface
 * is the centre: it checks the request, computes normals and texture coordinates, stores the front
 * and back materials in the caller's atlas and then calls back. The atlas needs its material array
 * and pages first, as init_track_atlases sets them from the loaded texture counts.
 * emit_track_surface joins these steps for drawing, with a small atlas per surface and
 * draw_emitted_surface as the callback, which also applies the shared chunk_highlight.
 */
#include "track/surface_emission.h"

#include <cmath>
#include <cstring>

#include "track/game_renderer.h"
#include "track/rasteriser.h"
#include "track/texture_packs.h"
#include "track/track_data.h"
#include "track/track_hooks.h"

tChunkHighlight chunk_highlight = {-1, -1, -1, 0, 0};

namespace {

bool page_usable(const tTexturePage* page) {
  if (!page || page->iWidth <= 0 || page->iHeight <= 0 || page->iTileSize <= 0) return false;
  return page->iWidth % page->iTileSize == 0 && page->iHeight % page->iTileSize == 0;
}

constexpr uint32_t WORD_TEXTURE_BYTE = 0xFF;

}  // namespace

bool init_texture_atlas(tTextureAtlas* atlas, tSurfaceMaterial* materials, int32_t capacity,
                        const tTexturePage* first_page) {
  if (!atlas || !materials || capacity <= 0 || !page_usable(first_page)) return false;
  std::memset(atlas, 0, sizeof *atlas);
  // The caller keeps ownership of the material array, which must outlive the atlas. The first page
  // also fixes the tile size that add_atlas_page demands of later ones.
  atlas->pMaterials = materials;
  atlas->iCapacity = capacity;
  atlas->aPages[0] = *first_page;
  atlas->iPageCount = 1;
  atlas->iTileSize = first_page->iTileSize;
  return true;
}

bool add_atlas_page(tTextureAtlas* atlas, const tTexturePage* page) {
  if (!atlas || !page_usable(page) || page->iTileSize != atlas->iTileSize) return false;
  for (int i = 0; i < atlas->iPageCount; ++i)
    if (atlas->aPages[i].iSet == page->iSet) {
      // Replacing a set's page works even with all page slots taken. Materials already stored keep
      // the rectangles computed from the old page.
      atlas->aPages[i] = *page;
      return true;
    }
  if (atlas->iPageCount >= ATLAS_MAX_PAGES) return false;
  atlas->aPages[atlas->iPageCount++] = *page;
  return true;
}

// The page is always 256 texels wide, so its height follows from the count. Ten textures of 64
// texels lie four to a row: (10 + 3) / 4 = 3 rows, height 192. At 32 texels they lie eight to a
// row: 2 rows, height 64.
bool texture_atlas_info(int32_t set, tTexturePage* page) {
  if (!page) return false;
  const int32_t tile = half_textures ? 32 : 64;
  const int32_t per_row = 256 / tile;
  int32_t count = 0;
  bool known = true;
  // The track's count is at index 19, not 0, because the loaders store car set n at n - 1, which
  // gives index 0 to car set 1.
  if (set == 0)
    count = texture_counts[19];
  else if (set == 17)
    count = texture_counts[17];
  else if (set == 18)
    count = texture_counts[18];
  else
    known = false;
  if (count < 0) count = 0;
  int32_t rows = (count + per_row - 1) / per_row;
  // An empty or unknown set still gets one row, so the page passes page_usable; with a count of 0,
  // textured requests for it are refused later.
  if (rows < 1) rows = 1;
  *page = {set, 256, tile * rows, tile, count};
  return known;
}

bool init_track_atlases(tTextureAtlas* atlas, tSurfaceMaterial* materials, int32_t capacity) {
  tTexturePage page;
  texture_atlas_info(0, &page);
  if (!init_texture_atlas(atlas, materials, capacity, &page)) return false;
  texture_atlas_info(17, &page);
  if (!add_atlas_page(atlas, &page)) return false;
  texture_atlas_info(18, &page);
  return add_atlas_page(atlas, &page);
}

const tTexturePage* find_atlas_page(const tTextureAtlas* atlas, int32_t set) {
  if (!atlas) return nullptr;
  for (int i = 0; i < atlas->iPageCount && i < ATLAS_MAX_PAGES; ++i)
    if (atlas->aPages[i].iSet == set) return &atlas->aPages[i];
  return nullptr;
}

bool add_material(tTextureAtlas* atlas, const tSurfaceMaterial* material, int32_t* index) {
  if (!atlas || !material || !atlas->pMaterials) return false;
  // The compare covers raw bytes, so fields that a kind does not use must be equal too;
  // build_material clears the record for this. The search comes before the capacity test, so a
  // full atlas still finds a material it holds.
  for (int32_t i = 0; i < atlas->iCount; ++i)
    if (std::memcmp(&atlas->pMaterials[i], material, sizeof *material) == 0) {
      if (index) *index = i;
      return true;
    }
  if (atlas->iCount >= atlas->iCapacity) return false;
  atlas->pMaterials[atlas->iCount] = *material;
  if (index) *index = atlas->iCount;
  ++atlas->iCount;
  return true;
}

const tSurfaceMaterial* atlas_tile(const tTextureAtlas* atlas, int32_t n) {
  if (!atlas || n < 0 || n >= atlas->iCount) return nullptr;
  return &atlas->pMaterials[n];
}

bool atlas_tile_uv(const tSurfaceMaterial* material, const float* uv, float* out) {
  if (!material || !uv || !out) return true;
  out[0] = uv[0] * material->fRect[0] + material->fRect[2];
  out[1] = uv[1] * material->fRect[1] + material->fRect[3];
  return false;
}

bool material_index_in_range(const tTextureAtlas* atlas, int32_t index) {
  return atlas && index + 1 < atlas->iCount;
}

bool page_row_last_tile(const tTexturePage* page, int32_t n) {
  if (!page || page->iTileSize <= 0 || page->iWidth < page->iTileSize) return false;
  const int32_t per_row = page->iWidth / page->iTileSize;
  return n >= 0 && n % per_row + 1 >= per_row;
}

bool surface_texture_known(const tTextureAtlas* atlas, const tSurfaceRequest* request) {
  if (!request) return false;
  if (!(request->uiWord & POLY_TEXTURED)) return true;
  const tTexturePage* page = find_atlas_page(atlas, request->iSet);
  return page && static_cast<int32_t>(request->uiWord & WORD_TEXTURE_BYTE) < page->iTextureCount;
}

bool surface_request_valid(const tSurfaceRequest* request) {
  return request && request->iChunk >= -1 && request->iChunk < MAX_TRACK_CHUNKS && request->uSurface <= 13 &&
         request->uSubNumber <= 3 && request->bReserved == 0 && request->bDoubling <= 2;
}

bool surface_in_highlight(const tChunkHighlight* highlight, const tEmittedSurface* surface) {
  if (!highlight || !surface || !highlight->bOn) return false;
  if (highlight->iKind != -1 && highlight->iKind != static_cast<int16_t>(surface->uSurface)) return false;
  // The two ends may come in either order: 10 and 4 cover chunks 4 to 10, both included.
  const int32_t lo = highlight->iFirst < highlight->iLast ? highlight->iFirst : highlight->iLast;
  const int32_t hi = highlight->iFirst < highlight->iLast ? highlight->iLast : highlight->iFirst;
  return surface->iChunk >= lo && surface->iChunk <= hi;
}

uint32_t surface_highlight_flags(const tChunkHighlight* highlight, const tEmittedSurface* surface) {
  if (!surface) return 0;
  if (!surface_in_highlight(highlight, surface)) return surface->uiWord;
  // The mask clears bits 0 to 8, 10 and 21, so the highlight colour replaces the low byte instead
  // of mixing with it; the other bits are kept.
  return highlight->uColour | (surface->uiWord & 0xFFDFFA00u);
}

bool surface_normal(const tSurfaceRecord* corners, float* face_normal, float (*corner_normals)[3]) {
  if (!corners || !face_normal) return false;
  double n[3] = {0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const tSurfaceCorner& a = corners->aCorners[i];
    const tSurfaceCorner& b = corners->aCorners[(i + 1) % 4];
    n[0] += (static_cast<double>(a.fY) - b.fY) * (static_cast<double>(a.fZ) + b.fZ);
    n[1] += (static_cast<double>(a.fZ) - b.fZ) * (static_cast<double>(a.fX) + b.fX);
    n[2] += (static_cast<double>(a.fX) - b.fX) * (static_cast<double>(a.fY) + b.fY);
  }
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A quad without net area gives a zero normal and false. emit_surface ignores that result and
  // still emits the quad.
  bool ok = length > 0;
  for (int k = 0; k < 3; ++k) face_normal[k] = ok ? static_cast<float>(n[k] / length) : 0.0f;
  if (!corner_normals) return ok;
  for (int i = 0; i < 4; ++i) {
    const tSurfaceCorner& p = corners->aCorners[i];
    const tSurfaceCorner& next = corners->aCorners[(i + 1) % 4];
    const tSurfaceCorner& prev = corners->aCorners[(i + 3) % 4];
    const double e1[3] = {static_cast<double>(next.fX) - p.fX, static_cast<double>(next.fY) - p.fY,
                          static_cast<double>(next.fZ) - p.fZ};
    const double e2[3] = {static_cast<double>(prev.fX) - p.fX, static_cast<double>(prev.fY) - p.fY,
                          static_cast<double>(prev.fZ) - p.fZ};
    const double c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double cl = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // A corner whose edges are nearly parallel, or of which one has no length, gives no usable
    // direction and takes the face normal. The limit grows with the quad: a unit square has length
    // 2, so a corner's product must exceed 1/32.
    for (int k = 0; k < 3; ++k)
      corner_normals[i][k] = cl > length / 64 && cl > 0 ? static_cast<float>(c[k] / cl) : face_normal[k];
  }
  return ok;
}

bool iterate_indices(int32_t count, bool (*callback)(int32_t index, void* user), void* user) {
  if (!callback) return false;
  bool result = true;
  for (int32_t i = 0; i < count; ++i) {
    result = callback(i, user);
    if (!result) break;
  }
  return result;
}

// A material of `word` in `set`: a tile, a pair of tiles, a flat colour or a
// shade table.
static bool build_material(const tTexturePage* page, uint32_t word, int32_t set, bool pair, tSurfaceMaterial* out) {
  std::memset(out, 0, sizeof *out);
  out->iSet = set;
  if (word & (POLY_SHADE_MODE | POLY_DIRECT_TILE)) out->iFlags |= MATERIAL_FLAG_SHADE_OR_DIRECT;
  if (word & POLY_DIRECT_TILE) out->iFlags |= MATERIAL_FLAG_DIRECT;
  const int32_t byte = static_cast<int32_t>(word & WORD_TEXTURE_BYTE);
  if (!(word & POLY_TEXTURED)) {
    if (word & POLY_SHADE_MODE) {
      out->iKind = MATERIAL_SHADE;
      out->iShade = byte;
    } else {
      out->iKind = MATERIAL_COLOUR;
      out->iColour = byte;
    }
    return true;
  }
  if (!page || page->iTileSize <= 0 || page->iWidth < page->iTileSize || byte >= page->iTextureCount) return false;
  const int32_t tile = page->iTileSize;
  const int32_t per_row = page->iWidth / tile;
  out->iTexture = byte;
  if (pair) {
    if (byte + 1 >= page->iTextureCount) return false;
    out->iKind = MATERIAL_TILE_PAIR;
    // Tile 3 in rows of 4 pairs with tile 4, at the left of the next row. The rectangle below then
    // runs past the page's right edge (offset 0.75, scale 0.5), so whoever uses it must look at
    // this flag.
    if (byte % per_row + 1 >= per_row) out->iFlags |= MATERIAL_FLAG_PAIR_WRAPS;
  } else {
    out->iKind = MATERIAL_TILE;
  }
  const float width_extent = static_cast<float>(tile * (pair ? 2 : 1));
  const float origin_x = static_cast<float>(tile * (byte % per_row));
  const float origin_y = static_cast<float>(tile * (byte / per_row));
  // Tile 5 on a 256 by 192 page of 64-texel tiles lies in column 1, row 1: scale 0.25 and 1/3,
  // offset 0.25 and 1/3.
  out->fRect[0] = width_extent / static_cast<float>(page->iWidth);
  out->fRect[1] = static_cast<float>(tile) / static_cast<float>(page->iHeight);
  out->fRect[2] = origin_x / static_cast<float>(page->iWidth);
  out->fRect[3] = origin_y / static_cast<float>(page->iHeight);
  return true;
}

bool emit_surface(const tSurfaceRecord* corners, const tSurfaceRequest* request, tTextureAtlas* atlas,
                  tEmitCallback callback, void* user) {
  if (!corners || !atlas || !callback || !surface_request_valid(request)) return false;
  const uint32_t word = request->uiWord;
  // An invisible surface counts as success without a callback or a new material, so a true result
  // does not prove that a record was emitted.
  if (word & POLY_INVISIBLE) return true;

  const tTexturePage* page = find_atlas_page(atlas, request->iSet);
  const int32_t byte = static_cast<int32_t>(word & WORD_TEXTURE_BYTE);
  bool pair = false;
  if (word & POLY_TEXTURED) {
    if (!page || byte >= page->iTextureCount) return false;
    // A pair that starts at the last texture has no second tile and falls back to a single one;
    // build_material would refuse it. Doubling along u spans both tiles, so it falls away with the
    // pair.
    pair = request->bPair == 1 && byte + 1 < page->iTextureCount;
  }
  int doubling = request->bDoubling;
  if (doubling == 1 && !pair) doubling = 0;

  const int32_t tile = atlas->iTileSize;
  const int32_t u_extent = doubling == 1 ? tile * 2 : tile;
  const int32_t v_extent = doubling == 2 ? tile * 2 : tile;
  if (u_extent > 32767 || v_extent > 32767 || tile <= 0) return false;

  tEmittedSurface s;
  std::memset(&s, 0, sizeof s);
  float corner_normals[4][3];
  surface_normal(corners, s.fNormal, corner_normals);
  const int32_t texels = tile == 32 ? 32 : 64;
  // The far edge stops 4096, a sixteenth of a texel, short of the end, so its whole part stays
  // inside the tile: 64 * 65536 - 4096 = 4190208 is 63.9375 texels, and the fraction becomes about
  // 0.999.
  const int32_t su = texels * 65536 * (doubling == 1 ? 2 : 1) - 4096;
  const int32_t sv = texels * 65536 * (doubling == 2 ? 2 : 1) - 4096;
  const int32_t fixed_u[4] = {su, 0, 0, su};
  const int32_t fixed_v[4] = {0, 0, sv, sv};
  for (int i = 0; i < 4; ++i) {
    tEmittedCorner& c = s.aCorners[i];
    c.fPos[0] = corners->aCorners[i].fX;
    c.fPos[1] = corners->aCorners[i].fY;
    c.fPos[2] = corners->aCorners[i].fZ;
    for (int k = 0; k < 3; ++k) c.fNormal[k] = corner_normals[i][k];
    c.iU = fixed_u[i];
    c.iV = fixed_v[i];
    c.fU = static_cast<float>(static_cast<double>(fixed_u[i]) / (static_cast<double>(u_extent) * 65536.0));
    c.fV = static_cast<float>(static_cast<double>(fixed_v[i]) / (static_cast<double>(v_extent) * 65536.0));
  }
  // Mirror and flip swap only the fractional coordinates. iU and iV stay as they were and uiWord
  // keeps both bits, so a callback must use either the fixed pair with the word's bits or the
  // fractions alone.
  if (word & POLY_MIRROR) {
    std::swap(s.aCorners[0].fU, s.aCorners[1].fU);
    std::swap(s.aCorners[2].fU, s.aCorners[3].fU);
  }
  if (word & POLY_FLIP) {
    std::swap(s.aCorners[0].fV, s.aCorners[2].fV);
    std::swap(s.aCorners[1].fV, s.aCorners[3].fV);
  }
  s.iCornerCount = 4;
  s.iChunk = request->iChunk;
  s.uiWord = word;
  s.iMode = request->iMode;
  s.fScale = request->fScale;
  s.uSurface = request->uSurface;
  s.uSubNumber = request->uSubNumber;
  uint32_t bits = 0;
  if (word & (POLY_SHADE_MODE | POLY_DIRECT_TILE)) bits |= SURFACE_BIT_SHADE_OR_DIRECT;
  if (word & (POLY_WINDING_FIX | POLY_BOWTIE_SPLIT)) bits |= SURFACE_BIT_TWO_SIDED;
  if (word & POLY_TEXTURED) bits |= SURFACE_BIT_TEXTURED;
  if (pair) bits |= SURFACE_BIT_PAIR;
  if (request->bExtraBit) bits |= SURFACE_BIT_EXTRA;
  s.uiSurfaceBits = bits | request->uAddedBits;

  tSurfaceMaterial material;
  if (!build_material(page, word, request->iSet, pair, &material)) return false;
  // The material goes in before the callback, which may look it up by index. A full atlas ends
  // here with no callback.
  if (!add_material(atlas, &material, &s.iMaterial)) return false;

  // The back material stays -1 when the back texture equals the front one or lies outside the
  // page; unlike a bad front texture, that does not fail the surface.
  s.iBackMaterial = -1;
  if ((word & POLY_TEXTURED) && (word & POLY_BACK_TEXTURE) && request->iBackWord != -1) {
    const int32_t back = request->iBackWord & static_cast<int32_t>(WORD_TEXTURE_BYTE);
    if (back != byte && page && back < page->iTextureCount) {
      // The back looks for its own neighbour, so a front pair can have a single tile behind it. It
      // keeps the front's flags and changes only the low byte.
      const bool back_pair = back + 1 < page->iTextureCount && request->bPair == 1;
      const uint32_t back_word = (word & ~WORD_TEXTURE_BYTE) | static_cast<uint32_t>(back);
      if (!build_material(page, back_word, request->iSet, back_pair, &material)) return false;
      if (!add_material(atlas, &material, &s.iBackMaterial)) return false;
    }
  }
  // The record lives on this stack frame, so a callback must copy what it wants to keep. Its
  // result is ignored: a failed draw still gives true here.
  callback(&s, user);
  return true;
}

int32_t resolve_back_word(const tSurfaceRequest* request) {
  if (!request) return -1;
  // A back word given by the request wins. The table is read only for sets 0 to 17, 256 entries
  // each: set 17, texture 3 reads entry 17 * 256 + 3 = 4355.
  if (request->iBackWord != -1 || request->iSet >= 18 || request->iSet < 0 || !(request->uiWord & POLY_BACK_TEXTURE))
    return request->iBackWord;
  return back_textures[request->iSet * 256 + static_cast<int32_t>(request->uiWord & WORD_TEXTURE_BYTE)];
}

bool draw_emitted_surface(const tEmittedSurface* surface, void* context) {
  const tDrawSurfaceContext* c = static_cast<const tDrawSurfaceContext*>(context);
  if (!surface || !c || surface->iCornerCount != 4) return false;
  const tSurfaceMaterial* material = atlas_tile(c->pAtlas, surface->iMaterial);
  if (!material) return false;
  // The editor's highlighted chunks and surface classes, and the classes it
  // hides (nothing changes outside the editor's renders).
  uint32_t word = surface_highlight_flags(&chunk_highlight, surface);
  // The hook gets the highlighted word by address and may change it. False hides the surface,
  // which is not a failure.
  if (!track_hooks->editor_surface_word(surface->uSurface, &word)) return true;
  tSurfaceRecord quad;
  for (int i = 0; i < 4; ++i) {
    const tEmittedCorner& e = surface->aCorners[i];
    quad.aCorners[i] = {e.fPos[0], e.fPos[1], e.fPos[2], {0, 0}};
    polygon_u[i] = e.iU;
    polygon_v[i] = e.iV;
  }
  // The word is tested as the highlight and the hook left it, so either can turn a tiled surface
  // into an untextured draw with slot 0.
  const bool textured = (word & POLY_TEXTURED) && (material->iKind == MATERIAL_TILE || material->iKind == MATERIAL_TILE_PAIR);
  const int slot = textured ? game_render_has_texture(c->pRenderer, material->iSet) : 0;
  game_render_draw_object_mode(c->pRenderer, &quad, slot, word, static_cast<uint32_t>(surface->iMode),
                               surface->fScale);
  return true;
}

bool emit_track_surface(tGameRenderer* r, const tSurfaceRecord* quad, const tSurfaceRequest* request) {
  if (!r || !quad || !request) return false;
  // One surface adds at most a front and a back material, so two slots are enough. They can live
  // on the stack because the callback has run before emit_surface returns.
  tSurfaceMaterial materials[2];
  tTextureAtlas atlas;
  if (!init_track_atlases(&atlas, materials, 2)) return false;
  tSurfaceRequest resolved = *request;
  resolved.iBackWord = resolve_back_word(request);
  tDrawSurfaceContext context = {r, &atlas};
  return emit_surface(quad, &resolved, &atlas, draw_emitted_surface, &context);
}
