/*
 * Turns chunk and building geometry into textured or flat quads, each paired with a request that
 * says how to draw it. For a chunk, the surface number selects a word, a scale byte and corner
 * points from the track tables; the quad spans this chunk's row and the next one's. The emitter
 * passes quad and request to a callback, whose false result travels back up and ends a walk. Both
 * walks fill in the request's back word before surface emission. Results also depend on the
 * current subdivide_scale and, when drawing, on detail_flags.
 */
#include "track/chunk_surfaces.h"

#include <cmath>
#include <cstring>

#include "base/settings.h"
#include "track/buildings.h"
#include "track/game_renderer.h"
#include "track/rasteriser.h"
#include "track/texture_packs.h"
#include "track/towers.h"
#include "track/track_data.h"

float subdivide_scale = 256.0f;

namespace {

// The table reads and the wrapping neighbours below rely on this check; an empty track has no
// valid chunk.
bool chunk_on_track(int32_t chunk) {
  return chunk_count >= 1 && chunk_count <= MAX_TRACK_CHUNKS && chunk >= 0 && chunk < chunk_count;
}

// The track is a closed loop: with 100 chunks, chunk 99 joins chunk 0, and the one before chunk 0
// is 99.
int32_t next_of(int32_t c) { return c + 1 < chunk_count ? c + 1 : 0; }
int32_t prev_of(int32_t c) { return c > 0 ? c - 1 : chunk_count - 1; }

const float* row1(int32_t c, int n) { return chunk_points[c].fPoint[n]; }

// Upper-profile point n of a chunk; where the chunk's ext 2 is -2 its points
// 2 and 3 fall back to the first row's points 0 and 4.
const float* row2(int32_t c, int n) {
  if (chunk_surface_words_ext[c][2] == -2) {
    if (n == 2) return chunk_points[c].fPoint[0];
    if (n == 3) return chunk_points[c].fPoint[4];
  }
  return chunk_profile_points[c].fPoint[n];
}

// The flat colour of a textured word: the texture's representative colour.
uint32_t flat_colour(uint32_t word) {
  // The low byte changes from a texture number to a colour, and bits 8, 10 and 21 are cleared; the
  // rest pass through. If texture 5 has colour 0x12, word 0x2105 becomes 0x2012.
  return (word & 0xFFDFFA00u) | static_cast<uint32_t>(texture_colours_track[word & 0xFF] & 0xFF);
}

// The sign of a word is a separate flag, so -300 gives 300. Negating in 64 bits keeps the lowest
// int32 value from overflowing.
uint32_t abs_word(int32_t w) { return static_cast<uint32_t>(w < 0 ? -static_cast<int64_t>(w) : w); }

// Holds one request that is refilled for each new word. The callback gets pointers to it and to a
// quad on the stack, so it must copy whatever it wants to keep.
struct tEmitter {
  tChunkSurfaceCallback callback;
  void* user;
  tSurfaceRequest request;

  bool quad(const float* a, const float* b, const float* c, const float* d) {
    tSurfaceRecord q;
    const float* p[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) q.aCorners[i] = {p[i][0], p[i][1], p[i][2], {0, 0}};
    return callback(&q, &request, user);
  }
};

// Clears the whole request first, so fields not listed here must be set after this call. The back
// word stays -1 until a walk resolves it. A scale byte of 3 at the default factor gives 768.
void fill_request(tSurfaceRequest* r, int32_t chunk, uint32_t word, int surface, int byte_index) {
  std::memset(r, 0, sizeof *r);
  r->iChunk = chunk;
  r->uiWord = word;
  r->iBackWord = -1;
  r->iSet = 0;
  r->fScale = static_cast<float>(chunk_surface_bytes[chunk][byte_index]) * subdivide_scale;
  r->bPair = (word & POLY_TEXTURE_PAIR) ? 1 : 0;
  r->bDoubling = r->bPair;
  r->uSurface = static_cast<uint16_t>(surface);
  r->iMode = static_cast<int32_t>(OBJECT_MODE_DEFAULT);
}

// Detail settings of the drawing path.
uint32_t drawn_word(uint32_t word, int32_t detail_bit) {
  if ((detail_flags & detail_bit) && (word & POLY_TEXTURED)) return flat_colour(word);
  return word;
}

// Bit 0x4 wins over 0x800: textured walls go flat and untextured ones become invisible. An
// invisible wall is still handed to the callback, with the flag in its word.
uint32_t drawn_wall_word(uint32_t word) {
  if (detail_flags & 0x4) return (word & POLY_TEXTURED) ? flat_colour(word) : word | POLY_INVISIBLE;
  if ((detail_flags & 0x800) && (word & POLY_SHADE_MODE)) return word | POLY_INVISIBLE;
  return word;
}

// Word 0 means no wall. A positive word stands the wall on the outer verge edge (point 0 or 4), a
// negative one on the road edge (point 2 or 3).
bool emit_wall(tEmitter& e, int32_t k, bool left, bool drawing) {
  const int word_index = left ? 3 : 4;
  const int32_t w = chunk_surface_words[k][word_index];
  if (w == 0) return true;
  const int32_t n = next_of(k), p = prev_of(k);
  const int32_t wn = chunk_surface_words[n][word_index], wp = chunk_surface_words[p][word_index];
  // Base, next top and this top: the wall tapers to its base where it ends.
  const int base = w < 0 ? (left ? 2 : 3) : (left ? 0 : 4);
  const int top = left ? 1 : 5;
  // Each end reaches full height only if the neighbour there has a wall too. For a left wall with
  // w = 5, wn = 0 and wp = 7, a is 0 and b is 1: full height at this row, sloping down to the base
  // at the next.
  const int a = wn != 0 ? top : (wn < 0 || w < 0) ? (left ? 2 : 3) : (left ? 0 : 4);
  const int b = wp != 0 ? top : w < 0 ? (left ? 2 : 3) : (left ? 0 : 4);
  uint32_t word = abs_word(w) | POLY_WINDING_FIX;
  if (drawing) word = drawn_wall_word(word);
  fill_request(&e.request, k, word, word_index, word_index);
  // Must follow fill_request, which zeroes this field; abs_word has already removed the sign from
  // the word.
  e.request.bExtraBit = w < 0 ? 1 : 0;
  if (left) return e.quad(row1(n, a), row1(k, b), row1(k, base), row1(n, base));
  // Mirrored corner order, so that the right wall turns the same side to the road as the left one.
  return e.quad(row1(k, b), row1(n, a), row1(n, base), row1(k, base));
}

// One call can give up to three quads: the roof, a cap at the next row and a cap at this row. A
// roof needs both walls on this chunk; without them, or with word -1, the caps are skipped too.
bool emit_roof(tEmitter& e, int32_t k, bool drawing) {
  const int32_t w = chunk_surface_words[k][SURFACE_ROOF];
  if (w == -1 || chunk_surface_words[k][3] == 0 || chunk_surface_words[k][4] == 0) return true;
  const int32_t n = next_of(k);
  uint32_t word = static_cast<uint32_t>(w) | POLY_WINDING_FIX;
  if (drawing) word = drawn_word(word, 0x4);
  fill_request(&e.request, k, word, SURFACE_ROOF, 5);
  if (!e.quad(row1(n, 1), row1(n, 5), row1(k, 5), row1(k, 1))) return false;
  // A negative word shows only its end caps, on the first row of the upper
  // profile next to the roof.
  if (w < 0) {
    uint32_t cap = abs_word(w);
    if (drawing) cap = drawn_word(cap, 0x1);
    fill_request(&e.request, k, cap, SURFACE_ROOF, 5);
    if (!e.quad(row2(n, 1), row2(n, 4), row2(n, 5), row2(n, 0))) return false;
  }
  // The cap for the next chunk's negative roof is made here, on this chunk's row and facing
  // opposite to the one above. With w = 5 and wn = -300, the roof is followed by one cap with word
  // 300.
  const int32_t wn = chunk_surface_words[n][SURFACE_ROOF];
  if (wn < -1) {
    uint32_t cap = abs_word(wn);
    if (drawing) cap = drawn_word(cap, 0x1);
    fill_request(&e.request, k, cap, SURFACE_ROOF, 5);
    if (!e.quad(row2(k, 4), row2(k, 1), row2(k, 0), row2(k, 5))) return false;
  }
  return true;
}

// Surfaces 6..10: word index into the ext words, scale byte, and the two
// profile points (this chunk) they span.
struct tUpperSurface {
  int ext, byte, a, b;
};
// Indexed by surface - 6, so the row order must match the switch in emit_upper: surface 6 reads
// ext word 2 and scale byte 8.
constexpr tUpperSurface UPPER[5] = {{2, 8, 2, 3}, {1, 7, 1, 2}, {3, 9, 3, 4}, {0, 6, 0, 1}, {4, 10, 4, 5}};

bool emit_upper(tEmitter& e, int32_t k, int surface, bool drawing) {
  const int32_t n = next_of(k);
  // Ext 2 does double duty. At -1 on either row there is no upper profile to span; at -2 only
  // surface 6 is absent, and its neighbours attach to the first row through row2.
  if (chunk_surface_words_ext[k][2] == -1 || chunk_surface_words_ext[n][2] == -1) return true;
  const tUpperSurface& u = UPPER[surface - 6];
  const int32_t w = chunk_surface_words_ext[k][u.ext];
  if (surface == 6 && (w == -1 || w == -2)) return true;
  if (surface != 6 && w == -1) return true;
  uint32_t word = static_cast<uint32_t>(w);
  // Replaced before drawn_word, so that a flat colour is looked up for texture 0x3F, not 0x3E.
  if (surface == 7 && word == 0x1013E) word = 0x1013F;
  if (drawing) word = drawn_word(word, 0x1);
  fill_request(&e.request, k, word, surface, u.byte);
  switch (surface) {
    case 6: return e.quad(row2(n, 3), row2(n, 2), row2(k, 2), row2(k, 3));
    case 7: return e.quad(row2(n, 1), row2(k, 1), row2(k, 2), row2(n, 2));
    case 8: return e.quad(row2(n, 3), row2(k, 3), row2(k, 4), row2(n, 4));
    case 9: return e.quad(row2(n, 0), row2(k, 0), row2(k, 1), row2(n, 1));
    default: return e.quad(row2(n, 4), row2(k, 4), row2(k, 5), row2(n, 5));
  }
}

}  // namespace

// The range checks come first because the helpers index the tables unchecked, and the default case
// relies on surface being 6 to 10.
bool emit_chunk_surface(int32_t chunk, int16_t surface, bool drawing, tChunkSurfaceCallback callback, void* user) {
  if (!callback || !chunk_on_track(chunk) || surface < 0 || surface >= CHUNK_SURFACES) return false;
  tEmitter e{callback, user, {}};
  const int32_t k = chunk, n = next_of(chunk);
  const int32_t* words = chunk_surface_words[k];
  switch (surface) {
    case 0: {
      // Surface numbers and table columns are crossed here: surface 0 uses word and scale byte 1,
      // while surface 1 uses word and scale byte 0.
      uint32_t word = static_cast<uint32_t>(words[1]);
      if (drawing) word = drawn_word(word, 0x2);
      fill_request(&e.request, k, word, 0, 1);
      return e.quad(row1(n, 3), row1(n, 2), row1(k, 2), row1(k, 3));
    }
    case 1: {
      // Only the magnitude counts for the two verges, whereas surface 0 passes its word on with
      // the sign bits.
      uint32_t word = abs_word(words[0]);
      if (drawing) word = drawn_word(word, 0x2);
      fill_request(&e.request, k, word, 1, 0);
      return e.quad(row1(n, 2), row1(n, 0), row1(k, 0), row1(k, 2));
    }
    case 2: {
      uint32_t word = abs_word(words[2]);
      if (drawing) word = drawn_word(word, 0x2);
      fill_request(&e.request, k, word, 2, 2);
      return e.quad(row1(n, 4), row1(n, 3), row1(k, 3), row1(k, 4));
    }
    case 3: return emit_wall(e, k, true, drawing);
    case 4: return emit_wall(e, k, false, drawing);
    case 5: return emit_roof(e, k, drawing);
    default: return emit_upper(e, k, surface, drawing);
  }
}

// ---- walks ----

namespace {

struct tWalkContext {
  tTextureAtlas* atlas;
  tEmitCallback callback;
  void* user;
};

// Works on a copy because the incoming request is const and belongs to the emitter.
bool emit_chunk_surface_cb(const tSurfaceRecord* quad, const tSurfaceRequest* request, void* user) {
  const tWalkContext* w = static_cast<const tWalkContext*>(user);
  tSurfaceRequest resolved = *request;
  resolved.iBackWord = resolve_back_word(request);
  return emit_surface(quad, &resolved, w->atlas, w->callback, w->user);
}

}  // namespace

// Passes drawing as false, so the detail settings cannot change the result. Absent surfaces count
// as success, and a track without chunks returns true with no calls.
bool walk_chunks(tTextureAtlas* atlas, tEmitCallback callback, void* user) {
  if (!atlas || !callback) return false;
  tWalkContext context{atlas, callback, user};
  const int32_t count = chunk_count < MAX_TRACK_CHUNKS ? chunk_count : MAX_TRACK_CHUNKS;
  for (int32_t k = 0; k < count; ++k)
    for (int16_t s = 0; s < CHUNK_SURFACES; ++s)
      if (!emit_chunk_surface(k, s, false, emit_chunk_surface_cb, &context)) return false;
  return true;
}

// Unknown types and empty shapes are skipped, but a failed request, a bad corner index or a failed
// emission ends the walk with false.
bool walk_buildings(tTextureAtlas* atlas, tEmitCallback callback, void* user) {
  if (!atlas || !callback || building_count > MAX_BUILDINGS) return false;
  for (int32_t b = 0; b < building_count; ++b) {
    const int32_t type = building_defs[b].iType;
    if (type < 0 || type >= BUILDING_TYPES) continue;
    float points[BUILDING_MAX_POINTS][3];
    const int32_t n = transform_building(b, 1, points);
    const tBuildingModel& model = building_models[type];
    if (n == 0 || model.polygon_count == 0) continue;
    for (int i = 0; i < model.polygon_count; ++i) {
      const tCarPolygon& poly = model.polygons[i];
      tSurfaceRequest request;
      if (!building_surface(b, &poly, 0, &request)) return false;
      if (request.uSubNumber == 3) continue;  // billboards face the camera: no canonical geometry
      // An unknown texture drops just this polygon; the walk goes on.
      if (!surface_texture_known(atlas, &request)) continue;
      tSurfaceRecord quad;
      for (int c = 0; c < 4; ++c) {
        // n is a count, so with 8 points the last usable index is 7.
        if (poly.aCorners[c] >= n) return false;
        const float* p = points[poly.aCorners[c]];
        quad.aCorners[c] = {p[0], p[1], p[2], {0, 0}};
      }
      // Building requests do not pass through emit_chunk_surface_cb, so the back word is resolved
      // here.
      request.iBackWord = resolve_back_word(&request);
      if (!emit_surface(&quad, &request, atlas, callback, user)) return false;
    }
  }
  return true;
}

// ---- highlight ----

void set_chunk_highlight(int32_t first, int32_t last, int16_t kind, uint8_t colour) {
  // Stores the range as given, without checking its order or bounds, and switches the highlight
  // on.
  chunk_highlight = {first, last, kind, colour, 1};
}

// Only the flag is cleared; the old range, kind and colour remain, so bOn has to be tested before
// they are used.
void clear_chunk_highlight() { chunk_highlight.bOn = 0; }
