#include "track/rasteriser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/tables.h"
#include "track/palette.h"
#include "track/renderer_inputs.h"
#include "track/texture_packs.h"

uint8_t* polygon_target = nullptr;
int32_t polygon_u[4], polygon_v[4];
const uint8_t* texture_tile_pointers[TILE_POINTER_COUNT];
int32_t track_texture_count = 0, building_texture_count = 0;

// What set_texture_tile_pointers registered per set: the page, its size and
// its tile count, so that a texture number or a texel read is checked against
// what the set really holds.
struct tRegisteredPage {
  const uint8_t* page;
  const uint8_t* end;
  int32_t count;
};
static tRegisteredPage registered_pages[TEXTURE_SET_COUNT];

// The target window: screen_width x screen_height unless narrowed.
static bool window_override = false;
static int32_t window_stride, window_width, window_height;

void polygon_window_set(int stride, int width, int height) {
  window_override = true;
  window_stride = stride;
  window_width = width;
  window_height = height;
}

void polygon_window_reset() { window_override = false; }

namespace {

struct tTarget {
  uint8_t* frame;
  int32_t stride, width, height;
};

tTarget current_target() {
  if (window_override) return {polygon_target, window_stride, window_width, window_height};
  return {polygon_target, screen_width, screen_width, screen_height};
}

// Texture coordinates of a polygon's corners in texels.
struct tCornerUV {
  float u[4], v[4];
};

// Where a textured span may read: the registered page of the set.
struct tTexelBounds {
  uintptr_t lo, hi;  // addresses, so that a stray offset is compared, never formed
};

// One edge of the scan conversion.
struct tEdge {
  int at;      // vertex the edge runs to
  int rows;    // rows left
  float x, s;  // current x and slope per row
  float u, v, du, dv;
};

// Points may lie anywhere in the 32-bit range (projection saturates rather
// than wraps): every difference of two coordinates is taken in 64 bits and
// every product of two differences in 128, so no input can overflow.
using tWide = __int128;
inline int64_t diff(int32_t a, int32_t b) { return static_cast<int64_t>(a) - b; }

// The column of an edge's x, in 64 bits: far outside any frame the value
// only has to keep its side and the span's width.
inline int64_t column_of(float x) {
  constexpr float LIMIT = 4.0e18f;
  if (!(x > -LIMIT)) return -static_cast<int64_t>(LIMIT);
  if (!(x < LIMIT)) return static_cast<int64_t>(LIMIT);
  return static_cast<int64_t>(x);
}

// Scan conversion common to the three fills. `Span` draws pixels L..R-1 of a
// row given the two edges and the unclipped span ends.
template <bool Textured, typename Span>
void scan_polygon(const tPolygonPoint* p, const tCornerUV* uv, int n, const tTarget& target, Span span) {
  if (n < 3 || n > 4 || !target.frame) return;
  const int W = target.width, H = target.height;
  int minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
  for (int i = 1; i < n; ++i) {
    minx = std::min(minx, p[i].x);
    maxx = std::max(maxx, p[i].x);
    miny = std::min(miny, p[i].y);
    maxy = std::max(maxy, p[i].y);
  }
  if (maxx < 0 || maxy < 0 || minx >= W || miny >= H) return;

  // Either winding is accepted: the sign of the area decides which way
  // around the polygon the left chain walks.
  tWide area = 0;
  for (int i = 0; i < n; ++i) {
    const tPolygonPoint& a = p[i];
    const tPolygonPoint& b = p[(i + 1) % n];
    area += static_cast<tWide>(diff(b.x, a.x)) * (static_cast<int64_t>(a.y) + b.y);
  }
  const int left_dir = area <= 0 ? n - 1 : 1;  // index step modulo n
  const int right_dir = area <= 0 ? 1 : n - 1;

  int top = 0;
  for (int i = 1; i < n; ++i)
    if (p[i].y < p[top].y) top = i;
  const int top_y = p[top].y;

  auto set_edge = [&](tEdge& e, int a, int b, int rows, bool left) {
    e.at = b;
    e.rows = rows;
    e.s = static_cast<float>(diff(p[b].x, p[a].x)) / static_cast<float>(rows);
    bool offset = left ? e.s < 0 : e.s > 0;
    e.x = static_cast<float>(p[a].x) + (left ? std::min(e.s, 0.0f) : std::max(e.s, 0.0f));
    if constexpr (Textured) {
      e.du = (uv->u[b] - uv->u[a]) / static_cast<float>(rows);
      e.dv = (uv->v[b] - uv->v[a]) / static_cast<float>(rows);
      e.u = uv->u[a] + (offset ? e.du : 0.0f);
      e.v = uv->v[a] + (offset ? e.dv : 0.0f);
    }
  };

  tEdge edges[2];
  int r;
  if (top_y >= 0) {
    for (int side = 0; side < 2; ++side) {
      const int dir = side == 0 ? left_dir : right_dir;
      int a = top;
      int walked = 0;
      while (p[(a + dir) % n].y == top_y) {
        a = (a + dir) % n;
        if (++walked >= n) return;  // every point on one row: nothing to fill
      }
      int b = (a + dir) % n;
      set_edge(edges[side], a, b, p[b].y - top_y, side == 0);
    }
    r = top_y;
  } else {
    // The top lies above the frame: start each edge at row 0.
    for (int side = 0; side < 2; ++side) {
      const int dir = side == 0 ? left_dir : right_dir;
      int a = top;
      int b = (a + dir) % n;
      while (p[b].y < 0) {
        a = b;
        b = (a + dir) % n;
      }
      tEdge& e = edges[side];
      e.at = b;
      if (p[b].y > 0) {
        const float dy = static_cast<float>(diff(p[b].y, p[a].y));
        e.s = static_cast<float>(diff(p[b].x, p[a].x)) / dy;
        const bool left = side == 0;
        const bool offset = left ? e.s < 0 : e.s > 0;
        e.x = static_cast<float>(p[a].x) - static_cast<float>(p[a].y) * e.s +
              (left ? std::min(e.s, 0.0f) : std::max(e.s, 0.0f));
        e.rows = p[b].y;
        if constexpr (Textured) {
          e.du = (uv->u[b] - uv->u[a]) / dy;
          e.dv = (uv->v[b] - uv->v[a]) / dy;
          e.u = uv->u[a] - static_cast<float>(p[a].y) * e.du + (offset ? e.du : 0.0f);
          e.v = uv->v[a] - static_cast<float>(p[a].y) * e.dv + (offset ? e.dv : 0.0f);
        }
      } else {
        // The chain meets row 0 exactly at a point: row 0 takes the x (and
        // the coordinates) of the point above the frame.
        e.x = static_cast<float>(p[a].x);
        e.s = 0.0f;
        e.rows = 0;
        if constexpr (Textured) {
          e.u = uv->u[a];
          e.v = uv->v[a];
          e.du = e.dv = 0.0f;
        }
      }
    }
    r = 0;
  }

  uint8_t* row = target.frame + static_cast<intptr_t>(r) * target.stride;
  while (r < H) {
    const int64_t L = column_of(edges[0].x);
    const int64_t R = column_of(edges[1].x);
    if (R > 0 && L < R && L < W) span(row, L, R, edges[0], edges[1]);
    ++r;
    row += target.stride;
    for (int side = 0; side < 2; ++side) {
      tEdge& e = edges[side];
      if (--e.rows > 0) {
        e.x += e.s;
        if constexpr (Textured) {
          e.u += e.du;
          e.v += e.dv;
        }
        continue;
      }
      // The edge is used up: walk on past the points already above this row.
      const int dir = side == 0 ? left_dir : right_dir;
      const int other_at = edges[1 - side].at;
      int a = e.at;
      int b;
      for (;;) {
        if (a == other_at) return;  // the two chains have met
        b = (a + dir) % n;
        if (p[b].y - r > 0) break;
        a = b;
      }
      set_edge(e, a, b, p[b].y - r, side == 0);
    }
  }
}

void fill_flat(const tPolygonPoint* p, int n, uint8_t colour) {
  const tTarget target = current_target();
  scan_polygon<false>(p, nullptr, n, target, [&](uint8_t* row, int64_t L, int64_t R, const tEdge&, const tEdge&) {
    L = std::max<int64_t>(L, 0);
    R = std::min<int64_t>(R, target.width);
    std::memset(row + L, colour, static_cast<size_t>(R - L));
  });
}

void fill_shaded(const tPolygonPoint* p, int n, const uint8_t* table) {
  const tTarget target = current_target();
  scan_polygon<false>(p, nullptr, n, target, [&](uint8_t* row, int64_t L, int64_t R, const tEdge&, const tEdge&) {
    L = std::max<int64_t>(L, 0);
    R = std::min<int64_t>(R, target.width);
    uint8_t* d = row + L;
    int64_t count = R - L;
    for (; count >= 4; count -= 4, d += 4) {
      d[0] = table[d[0]];
      d[1] = table[d[1]];
      d[2] = table[d[2]];
      d[3] = table[d[3]];
    }
    for (; count > 0; --count, ++d) *d = table[*d];
  });
}

// One clipped textured span whose texel reads were checked to stay on the
// page: the first pixel, the pixel count and the coordinates at the first
// pixel with their steps.
struct tTexturedSpan {
  uint8_t* d;
  int count;
  float u, v, du, dv;
};

// Texel 0 is transparent: the old pixel is stored back. (A mask instead of
// the choice measured slower: transparent texels come in runs, so the jump
// predicts well.)
inline void store_texel(uint8_t* d, uint8_t texel) { *d = texel ? texel : *d; }

inline uint8_t texel_at(const uint8_t* texels, float u, float v) {
  return texels[static_cast<int>(v) * 256 + static_cast<int>(u)];
}

void draw_span(const uint8_t* texels, tTexturedSpan s) {
  for (int k = 0; k < s.count; ++k) {
    store_texel(s.d + k, texel_at(texels, s.u, s.v));
    s.u += s.du;
    s.v += s.dv;
  }
}

// Two rows of one polygon drawn side by side. Each span still steps its own
// coordinates pixel by pixel (the same sums as drawing it alone), but the two
// chains of additions are independent, so the processor overlaps them instead
// of waiting on one addition after the other. The rows never share a pixel.
void draw_span_pair(const uint8_t* texels, tTexturedSpan a, tTexturedSpan b) {
  const int both = std::min(a.count, b.count);
  for (int k = 0; k < both; ++k) {
    const uint8_t ta = texel_at(texels, a.u, a.v);
    const uint8_t tb = texel_at(texels, b.u, b.v);
    a.u += a.du;
    a.v += a.dv;
    b.u += b.du;
    b.v += b.dv;
    store_texel(a.d + k, ta);
    store_texel(b.d + k, tb);
  }
  tTexturedSpan& rest = a.count > both ? a : b;
  rest.d += both;
  rest.count -= both;
  draw_span(texels, rest);
}

void fill_textured(const tPolygonPoint* p, const tCornerUV& uv, int n, const uint8_t* texels, tTexelBounds bounds) {
  const tTarget target = current_target();
  // A checked span waits here for the next one so that the two are drawn together.
  tTexturedSpan pending{};
  bool has_pending = false;
  scan_polygon<true>(p, &uv, n, target, [&](uint8_t* row, int64_t L, int64_t R, const tEdge& le, const tEdge& re) {
    const float width = static_cast<float>(R - L);
    const float du = (re.u - le.u) / width;
    const float dv = (re.v - le.v) / width;
    const int L2 = static_cast<int>(std::max<int64_t>(L, 0));
    const int R2 = static_cast<int>(std::min<int64_t>(R, target.width));
    if (R2 <= L2) return;
    float u = le.u + static_cast<float>(L2 - L) * du;
    float v = le.v + static_cast<float>(L2 - L) * dv;
    uint8_t* d = row + L2;
    const int count = R2 - L2;
    // Affine mapping is linear along the span, so its ends bound every
    // texel it reads; a span that could leave the page takes the checked loop.
    const float u_end = u + static_cast<float>(count - 1) * du;
    const float v_end = v + static_cast<float>(count - 1) * dv;
    const int64_t lo = (static_cast<int64_t>(std::min(v, v_end)) - 1) * 256 + static_cast<int64_t>(std::min(u, u_end)) - 1;
    const int64_t hi = (static_cast<int64_t>(std::max(v, v_end)) + 1) * 256 + static_cast<int64_t>(std::max(u, u_end)) + 1;
    const uintptr_t base = reinterpret_cast<uintptr_t>(texels);
    if (base + static_cast<uintptr_t>(lo) >= bounds.lo && base + static_cast<uintptr_t>(hi) < bounds.hi &&
        base + static_cast<uintptr_t>(lo) <= base + static_cast<uintptr_t>(hi)) {
      const tTexturedSpan span = {d, count, u, v, du, dv};
      if (has_pending) {
        draw_span_pair(texels, pending, span);
        has_pending = false;
      } else {
        pending = span;
        has_pending = true;
      }
    } else {
      for (int k = 0; k < count; ++k, u += du, v += dv) {
        const uintptr_t t = base + static_cast<uintptr_t>(static_cast<int64_t>(static_cast<int>(v)) * 256 + static_cast<int>(u));
        if (t >= bounds.lo && t < bounds.hi) {
          const uint8_t texel = *reinterpret_cast<const uint8_t*>(t);
          if (texel) d[k] = texel;
        }
      }
    }
  });
  if (has_pending) draw_span(texels, pending);
}

// Crossing of the line through p0 and p1 with edge p2-p3 (first test) or of
// the line through p0 and p3 with edge p2-p1 (second test): which triangle
// pair to fill, and where they meet.
struct tQuadSplit {
  int kind;  // 0 none, 1 edge p2-p3 crossed, 2 edge p2-p1 crossed
  double t;
};

tQuadSplit find_quad_split(const tPolygonPoint* p, bool single_precision) {
  // Products of two 33-bit differences need more than 64 bits.
  auto dx = [&](int a, int b) { return static_cast<tWide>(diff(p[a].x, p[b].x)); };
  auto dy = [&](int a, int b) { return static_cast<tWide>(diff(p[a].y, p[b].y)); };
  auto crossing = [&](tWide num, tWide den, double* t) {
    if (den == 0) return false;
    *t = static_cast<double>(num) / static_cast<double>(den);
    if (single_precision) *t = static_cast<float>(*t);
    return *t > 0.0 && *t < 1.0;
  };
  double t;
  if (crossing(dx(2, 0) * dy(1, 0) - dx(1, 0) * dy(2, 0), dy(3, 2) * dx(1, 0) - dx(3, 2) * dy(1, 0), &t)) return {1, t};
  if (crossing(dy(3, 0) * dx(2, 0) - dy(2, 0) * dx(3, 0), dy(1, 2) * dx(3, 0) - dx(1, 2) * dy(3, 0), &t)) return {2, t};
  return {0, 0.0};
}

tPolygonPoint point_between(const tPolygonPoint& a, const tPolygonPoint& b, double t) {
  // t lies in 0..1, so the point lies between the two and fits 32 bits.
  return {static_cast<int32_t>(a.x + t * static_cast<double>(diff(b.x, a.x))),
          static_cast<int32_t>(a.y + t * static_cast<double>(diff(b.y, a.y)))};
}

void split_quad_diagonal(const tPolygonPoint* p, uint8_t colour) {
  tQuadSplit split = find_quad_split(p, false);
  if (split.kind == 1) {
    tPolygonPoint x = point_between(p[2], p[3], split.t);
    tPolygonPoint a[3] = {p[1], p[2], x}, b[3] = {p[3], p[0], x};
    fill_flat(a, 3, colour);
    fill_flat(b, 3, colour);
  } else if (split.kind == 2) {
    tPolygonPoint x = point_between(p[2], p[1], split.t);
    tPolygonPoint a[3] = {p[0], p[1], x}, b[3] = {p[2], p[3], x};
    fill_flat(a, 3, colour);
    fill_flat(b, 3, colour);
  } else {
    fill_flat(p, 4, colour);
  }
}

float fixed_to_texels(int32_t value) { return static_cast<float>(value) / 65536.0f; }

tCornerUV corner_uvs(const int32_t* u, const int32_t* v, int n) {
  tCornerUV uv{};
  for (int i = 0; i < n; ++i) {
    uv.u[i] = fixed_to_texels(u[i]);
    uv.v[i] = fixed_to_texels(v[i]);
  }
  return uv;
}

void split_textured_quad_diagonal(const tPolygonPoint* p, const int32_t* u, const int32_t* v, const uint8_t* texels,
                                  tTexelBounds bounds) {
  tQuadSplit split = find_quad_split(p, true);
  if (split.kind == 0) {
    fill_textured(p, corner_uvs(u, v, 4), 4, texels, bounds);
    return;
  }
  // The meeting point takes coordinates between the two corners of the
  // crossed edge; each triangle keeps its own corners' coordinates.
  const int c0 = 2, c1 = split.kind == 1 ? 3 : 1;
  const float t = static_cast<float>(split.t);
  tPolygonPoint x = point_between(p[c0], p[c1], t);
  int32_t xu = static_cast<int32_t>(u[c0] + t * static_cast<float>(diff(u[c1], u[c0])));
  int32_t xv = static_cast<int32_t>(v[c0] + t * static_cast<float>(diff(v[c1], v[c0])));
  const int tri[2][2] = {{split.kind == 1 ? 1 : 0, split.kind == 1 ? 2 : 1},
                         {split.kind == 1 ? 3 : 2, split.kind == 1 ? 0 : 3}};
  for (const auto& pair : tri) {
    tPolygonPoint pts[3] = {p[pair[0]], p[pair[1]], x};
    int32_t tu[3] = {u[pair[0]], u[pair[1]], xu};
    int32_t tv[3] = {v[pair[0]], v[pair[1]], xv};
    fill_textured(pts, corner_uvs(tu, tv, 3), 3, texels, bounds);
  }
}

// The quad faces away from the viewer (the same test for the winding fix and
// the back texture).
bool faces_away(const tPolygonPoint* p) {
  const tPolygonPoint& k = (p[1].x == p[2].x && p[1].y == p[2].y) ? p[3] : p[2];
  const tWide lhs = static_cast<tWide>(diff(p[0].y, k.y)) * diff(p[0].x, p[1].x);
  const tWide rhs = static_cast<tWide>(diff(p[0].x, k.x)) * diff(p[0].y, p[1].y);
  return lhs > rhs;
}

const tRegisteredPage* registered_page(int set) {
  return set >= 0 && set < TEXTURE_SET_COUNT ? &registered_pages[set] : nullptr;
}

uint32_t tile_offset(int b, int half) {
  return half ? static_cast<uint32_t>((b / 8) * 8192 + (b % 8) * 32) : static_cast<uint32_t>((b / 4) * 16384 + (b % 4) * 64);
}

}  // namespace

void draw_polygon(uint8_t* frame, tPolygonRecord* record) {
  const uint32_t flags = record->uiFlags;
  if (flags & POLY_INVISIBLE) return;
  const int n = record->nPoints;
  if (n < 3 || n > 4) return;
  tPolygonPoint* p = record->aPoints;
  if ((flags & POLY_WINDING_FIX) && n == 4 && faces_away(p)) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
  polygon_target = frame;
  const uint32_t low = flags & POLY_COLOUR_MASK;
  if (flags & POLY_SHADE_MODE) {
    if (low < SHADE_TABLE_COUNT) fill_shaded(p, n, shade_tables[low]);
  } else if ((flags & POLY_BOWTIE_SPLIT) && n == 4) {
    split_quad_diagonal(p, static_cast<uint8_t>(low));
  } else {
    fill_flat(p, n, static_cast<uint8_t>(low));
  }
}

static void draw_flat_instead(uint8_t* frame, tPolygonRecord* record, uint32_t word) {
  record->uiFlags = word & POLY_COLOUR_MASK;
  draw_polygon(frame, record);
}

void draw_polygon_textured(const uint8_t* page, uint8_t* frame, tPolygonRecord* record, int set, int half) {
  if (!page) return;
  const uint32_t flags = record->uiFlags;
  const uint32_t b = flags & POLY_COLOUR_MASK;
  if (!(flags & POLY_INVISIBLE) && ((set == 0 && static_cast<int32_t>(b) >= track_texture_count) ||
                                    (set == 17 && static_cast<int32_t>(b) >= building_texture_count))) {
    draw_flat_instead(frame, record, flags);  // the byte is a palette colour
    return;
  }
  if (flags & POLY_INVISIBLE) return;
  const int n = record->nPoints;
  if (n < 3 || n > 4) return;
  polygon_target = frame;
  tPolygonPoint* p = record->aPoints;

  uint32_t word = flags;
  bool exchanged = false;
  if (n == 4 && (flags & (POLY_WINDING_FIX | POLY_BACK_TEXTURE)) && faces_away(p)) {
    std::swap(p[0], p[1]);
    std::swap(p[2], p[3]);
    exchanged = true;
    if ((flags & POLY_BACK_TEXTURE) && set >= 0 && set < BACK_TEXTURE_SETS)
      word = static_cast<uint32_t>(back_textures[set * 256 + b]);
  }
  int32_t u[4], v[4];
  std::memcpy(u, polygon_u, sizeof u);
  std::memcpy(v, polygon_v, sizeof v);
  if (exchanged != ((flags & POLY_MIRROR) != 0)) {
    std::swap(u[0], u[1]);
    std::swap(u[2], u[3]);
  }
  if (flags & POLY_FLIP) {
    std::swap(v[0], v[2]);
    std::swap(v[1], v[3]);
  }

  // The texture word may come from track data (the back-texture list): its
  // tile is used only when the set holds it.
  const tRegisteredPage* reg = registered_page(set);
  const uint32_t tb = word & POLY_COLOUR_MASK;
  if (!reg || !reg->page || static_cast<int32_t>(tb) >= reg->count) {
    draw_flat_instead(frame, record, word);
    return;
  }
  const tTexelBounds bounds = {reinterpret_cast<uintptr_t>(reg->page), reinterpret_cast<uintptr_t>(reg->end)};
  if (word & POLY_DIRECT_TILE) {
    if (page != reg->page || (half && tb >= 128)) {
      draw_flat_instead(frame, record, word);
      return;
    }
    fill_textured(p, corner_uvs(u, v, n), n, page + tile_offset(static_cast<int>(tb), half), bounds);
    return;
  }
  const uint8_t* texels = texture_tile_pointers[set * TILES_PER_SET + tb];
  if (!texels) {
    draw_flat_instead(frame, record, word);
    return;
  }
  if ((word & POLY_BOWTIE_SPLIT) && n == 4)
    split_textured_quad_diagonal(p, u, v, texels, bounds);
  else
    fill_textured(p, corner_uvs(u, v, n), n, texels, bounds);
}

void clear_texture_tables() {
  std::memset(texture_tile_pointers, 0, sizeof texture_tile_pointers);
  std::memset(registered_pages, 0, sizeof registered_pages);
  std::memset(texture_counts, 0, sizeof texture_counts);
}

void set_texture_tile_pointers(const uint8_t* page, int set, int half, int count) {
  if (count <= 0 || set < 0 || set >= TEXTURE_SET_COUNT) return;
  count = std::min(count, TILES_PER_SET);
  const uint8_t** row = texture_tile_pointers + set * TILES_PER_SET;
  for (int n = 0; n < TILES_PER_SET; ++n)
    row[n] = n < count ? page + tile_offset(n, half) : nullptr;  // no stale tiles of an earlier pack
  const int per_band = half ? 8 : 4;
  const int band_bytes = half ? 8192 : 16384;
  registered_pages[set] = {page, page + static_cast<size_t>((count + per_band - 1) / per_band) * band_bytes, count};
}

void fill_textured_polygon(const tPolygonPoint* points, int count, const uint8_t* texels) {
  if (count < 3 || count > 4 || !texels) return;
  const tTexelBounds anywhere = {0, UINTPTR_MAX};
  fill_textured(points, corner_uvs(polygon_u, polygon_v, count), count, texels, anywhere);
}

void texture_corner_uvs(int kind, int half) {
  if (kind < 0 || kind > 2) return;
  const int32_t s = (half ? 32 : 64) * 65536;
  const int32_t su = kind == 1 ? 2 * s : s;
  const int32_t sv = kind == 2 ? 2 * s : s;
  const int32_t u[4] = {su - 4096, 0, 0, su - 4096};
  const int32_t v[4] = {0, 0, sv - 4096, sv - 4096};
  std::memcpy(polygon_u, u, sizeof u);
  std::memcpy(polygon_v, v, sizeof v);
}
