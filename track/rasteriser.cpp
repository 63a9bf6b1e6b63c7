#include "track/rasteriser.h"

#include <algorithm>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cmath>
#include <cstring>

#include "base/screen.h"
#include "track/band_threads.h"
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

// The rows of the target that one fill may write: all of them, or the band
// of one band thread.
struct tRowRange {
  int lo, hi;
};

// Scan conversion common to the three fills. `Span` draws pixels L..R-1 of a
// row given the two edges and the unclipped span ends, for the rows of
// `rows` only. The edges are stepped from the polygon's top row whatever the
// range, so a row's span is the same bytes in every band.
template <bool Textured, typename Span>
void scan_polygon(const tPolygonPoint* p, const tCornerUV* uv, int n, const tTarget& target, tRowRange rows,
                  Span span) {
  if (n < 3 || n > 4 || !target.frame) return;
  const int W = target.width, H = std::min(target.height, rows.hi);
  int minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
  for (int i = 1; i < n; ++i) {
    minx = std::min(minx, p[i].x);
    maxx = std::max(maxx, p[i].x);
    miny = std::min(miny, p[i].y);
    maxy = std::max(maxy, p[i].y);
  }
  if (maxx < 0 || maxy < std::max(0, rows.lo) || minx >= W || miny >= H) return;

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
    if (R > 0 && L < R && L < W && r >= rows.lo) span(row, L, R, edges[0], edges[1]);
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

void run_flat(const tPolygonPoint* p, int n, uint8_t colour, const tTarget& target, tRowRange rows) {
  scan_polygon<false>(p, nullptr, n, target, rows, [&](uint8_t* row, int64_t L, int64_t R, const tEdge&, const tEdge&) {
    L = std::max<int64_t>(L, 0);
    R = std::min<int64_t>(R, target.width);
    std::memset(row + L, colour, static_cast<size_t>(R - L));
  });
}

void run_shaded(const tPolygonPoint* p, int n, const uint8_t* table, const tTarget& target, tRowRange rows) {
  scan_polygon<false>(p, nullptr, n, target, rows, [&](uint8_t* row, int64_t L, int64_t R, const tEdge&, const tEdge&) {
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

// Four rows of one polygon drawn side by side, one row in each lane of a
// vector: each lane steps its own row's coordinates pixel by pixel (the same
// single-precision sums, in the same order, as drawing the row alone), so
// the four chains of additions run in one instruction and the processor
// waits on one addition where it waited on four. The rows never share a
// pixel. Each row's rest past the shortest is drawn alone.
void draw_span_quad(const uint8_t* texels, tTexturedSpan* s) {
  const int both = std::min(std::min(s[0].count, s[1].count), std::min(s[2].count, s[3].count));
#if defined(__SSE2__)
  __m128 u = _mm_setr_ps(s[0].u, s[1].u, s[2].u, s[3].u);
  __m128 v = _mm_setr_ps(s[0].v, s[1].v, s[2].v, s[3].v);
  const __m128 du = _mm_setr_ps(s[0].du, s[1].du, s[2].du, s[3].du);
  const __m128 dv = _mm_setr_ps(s[0].dv, s[1].dv, s[2].dv, s[3].dv);
  uint8_t* const d0 = s[0].d;
  uint8_t* const d1 = s[1].d;
  uint8_t* const d2 = s[2].d;
  uint8_t* const d3 = s[3].d;
  for (int k = 0; k < both; ++k) {
    // Truncation as static_cast<int> does it; the checked bounds keep every
    // coordinate far inside the 32-bit range.
    const __m128i at = _mm_add_epi32(_mm_slli_epi32(_mm_cvttps_epi32(v), 8), _mm_cvttps_epi32(u));
    u = _mm_add_ps(u, du);
    v = _mm_add_ps(v, dv);
    const int32_t a0 = _mm_cvtsi128_si32(at);
    const int32_t a1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(at, 0x55));
    const int32_t a2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(at, 0xAA));
    const int32_t a3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(at, 0xFF));
    store_texel(d0 + k, texels[a0]);
    store_texel(d1 + k, texels[a1]);
    store_texel(d2 + k, texels[a2]);
    store_texel(d3 + k, texels[a3]);
  }
  alignas(16) float uu[4], vv[4];
  _mm_store_ps(uu, u);
  _mm_store_ps(vv, v);
  for (int i = 0; i < 4; ++i) {
    s[i].u = uu[i];
    s[i].v = vv[i];
  }
#else
  for (int k = 0; k < both; ++k)
    for (int i = 0; i < 4; ++i) {
      store_texel(s[i].d + k, texel_at(texels, s[i].u, s[i].v));
      s[i].u += s[i].du;
      s[i].v += s[i].dv;
    }
#endif
  for (int i = 0; i < 4; ++i) {
    s[i].d += both;
    s[i].count -= both;
    draw_span(texels, s[i]);
  }
}

// Whether every texel a span reads lies in `bounds`. Affine mapping is
// linear along the span, so its ends bound every coordinate it reaches; the
// margin covers what the pixel-by-pixel sums can drift from the product at
// the far end (each addition rounds by at most half a unit in the last
// place of the largest value), and truncation keeps the order of values.
bool span_inside(const uint8_t* texels, float u, float v, float du, float dv, int count, tTexelBounds bounds) {
  const float u_end = u + static_cast<float>(count - 1) * du;
  const float v_end = v + static_cast<float>(count - 1) * dv;
  constexpr float LIMIT = 1 << 20;
  const float largest = std::max(std::max(std::fabs(u), std::fabs(u_end)), std::max(std::fabs(v), std::fabs(v_end)));
  if (!(largest < LIMIT)) return false;  // far outside any page, or not a number
  const float margin = (static_cast<float>(count) + 2.0f) * (largest + 1.0f) * (1.0f / 8388608.0f) + (1.0f / 1024.0f);
  const int64_t u_lo = static_cast<int64_t>(std::min(u, u_end) - margin);
  const int64_t u_hi = static_cast<int64_t>(std::max(u, u_end) + margin);
  const int64_t v_lo = static_cast<int64_t>(std::min(v, v_end) - margin);
  const int64_t v_hi = static_cast<int64_t>(std::max(v, v_end) + margin);
  const int64_t lo = v_lo * 256 + u_lo, hi = v_hi * 256 + u_hi;
  // In 128 bits, so that no stray address is formed or wraps.
  const tWide base = static_cast<tWide>(reinterpret_cast<uintptr_t>(texels));
  return base + lo >= static_cast<tWide>(bounds.lo) && base + hi < static_cast<tWide>(bounds.hi);
}

void run_textured(const tPolygonPoint* p, const tCornerUV& uv, int n, const uint8_t* texels, tTexelBounds bounds,
                  const tTarget& target, tRowRange rows) {
  // Checked spans wait here for the next ones so that four are drawn together.
  tTexturedSpan batch[4];
  int batched = 0;
  scan_polygon<true>(p, &uv, n, target, rows, [&](uint8_t* row, int64_t L, int64_t R, const tEdge& le, const tEdge& re) {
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
    // A span that could leave the page takes the checked loop.
    if (span_inside(texels, u, v, du, dv, count, bounds)) {
      batch[batched++] = {d, count, u, v, du, dv};
      if (batched == 4) {
        draw_span_quad(texels, batch);
        batched = 0;
      }
    } else {
      const uintptr_t base = reinterpret_cast<uintptr_t>(texels);
      for (int k = 0; k < count; ++k, u += du, v += dv) {
        const uintptr_t t = base + static_cast<uintptr_t>(static_cast<int64_t>(static_cast<int>(v)) * 256 + static_cast<int>(u));
        if (t >= bounds.lo && t < bounds.hi) {
          const uint8_t texel = *reinterpret_cast<const uint8_t*>(t);
          if (texel) d[k] = texel;
        }
      }
    }
  });
  for (int i = 0; i < batched; ++i) draw_span(texels, batch[i]);
}

// Band drawing. While it is on, a fill is not drawn at once but copied into
// the run's item list with its target; the band threads draw every item in
// list order, each in its own rows of the target. A target with another
// frame or row stride than the run's (or a full list) ends the run first.
enum tFillKind : uint8_t { FILL_FLAT, FILL_SHADED, FILL_TEXTURED, FILL_OVERLAY };

struct tFillItem {
  tFillKind kind;
  uint8_t colour;
  int8_t n;
  tPolygonPoint p[4];  // an overlay: its top-left pixel, then its width and height
  tCornerUV uv;
  const uint8_t* source;  // the shade table or the texels
  tTexelBounds bounds;
  tTarget target;
};

constexpr int32_t FILL_ITEMS_MAX = 8192;
tFillItem fill_items[FILL_ITEMS_MAX];
int32_t fill_item_count = 0;
int32_t fill_items_published = 0;  // handed to the band threads
// The pixels of the run's overlays, kept until the run is closed.
constexpr int32_t OVERLAY_BYTES_MAX = 65536;
uint8_t overlay_bytes[OVERLAY_BYTES_MAX];
int32_t overlay_bytes_used = 0;
bool bands_on = false;     // between rasteriser_bands_begin and _end
bool band_run_open = false;
int band_count = 1;        // bands of the open run
int32_t band_run_height = 0;

// The bands' first rows, from what the last run of the same height drew:
// a row is as costly as the width of the polygons' boxes over it, so the
// bands share the cost rather than the rows (a race frame's sky has no
// polygons, the road before the car the largest). Any split draws the same
// frame; this one only lets the threads finish together.
constexpr int BAND_ROWS_MAX = 2048;
constexpr int BANDS_MAX = BAND_THREADS_MAX * 8;
int32_t band_first_row[BANDS_MAX + 1];
int64_t row_cost_steps[BAND_ROWS_MAX + 1];  // per row, the change of the cost from the row above
int32_t row_cost_height = 0;                // the height the costs were counted for

void split_bands(int bands, int32_t height) {
  const bool counted = row_cost_height == height && height > 0 && height <= BAND_ROWS_MAX;
  int64_t total = 0;
  int64_t cost = 0;
  if (counted)
    for (int32_t r = 0; r < height; ++r) {
      cost += row_cost_steps[r];
      total += cost + 64;  // every row costs a little: the edges are stepped through it
    }
  band_first_row[0] = INT32_MIN;
  band_first_row[bands] = INT32_MAX;  // the last band also takes rows below the run's height
  if (!counted || total <= 0) {
    for (int b = 1; b < bands; ++b) band_first_row[b] = static_cast<int32_t>(static_cast<int64_t>(height) * b / bands);
  } else {
    int b = 1;
    int64_t sum = 0;
    cost = 0;
    for (int32_t r = 0; r < height && b < bands; ++r) {
      cost += row_cost_steps[r];
      sum += cost + 64;
      while (b < bands && sum * bands >= total * b) band_first_row[b++] = r + 1;
    }
    while (b < bands) band_first_row[b++] = height;
  }
  std::memset(row_cost_steps, 0, sizeof row_cost_steps);
  row_cost_height = height;
}

// Counts the box of a fill into the row costs of this run.
void count_row_cost(const tPolygonPoint* p, int n, const tTarget& target) {
  if (row_cost_height != target.height || row_cost_height <= 0) return;
  int minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
  for (int i = 1; i < n; ++i) {
    minx = std::min(minx, p[i].x);
    maxx = std::max(maxx, p[i].x);
    miny = std::min(miny, p[i].y);
    maxy = std::max(maxy, p[i].y);
  }
  const int top = std::max(miny, 0), bottom = std::min(maxy, row_cost_height - 1);
  const int width = std::min(maxx, target.width) - std::max(minx, 0);
  if (top > bottom || width <= 0) return;
  row_cost_steps[top] += width;
  row_cost_steps[bottom + 1] -= width;
}

// The non-zero pixels of an overlay in the rows of `rows`.
void run_overlay(const tFillItem& f, const tTarget& target, tRowRange rows) {
  const int x = f.p[0].x, y = f.p[0].y, width = f.p[1].x, height = f.p[1].y;
  const int first = std::max(y, rows.lo), last = std::min(static_cast<int64_t>(y) + height, static_cast<int64_t>(rows.hi));
  for (int row = first; row < last; ++row) {
    const uint8_t* source = f.source + static_cast<intptr_t>(row - y) * width;
    uint8_t* line = target.frame + static_cast<intptr_t>(row) * target.stride + x;
    for (int col = 0; col < width; ++col) line[col] = source[col] ? source[col] : line[col];
  }
}

void run_item_in_band(int band, int32_t index) {
  const tFillItem& f = fill_items[index];
  // The first and the last band also take the rows above and below the
  // run's height (a narrower window of the same frame may differ in height).
  const tRowRange rows = {band_first_row[band], band_first_row[band + 1]};
  switch (f.kind) {
    case FILL_FLAT: run_flat(f.p, f.n, f.colour, f.target, rows); break;
    case FILL_SHADED: run_shaded(f.p, f.n, f.source, f.target, rows); break;
    case FILL_TEXTURED: run_textured(f.p, f.uv, f.n, f.source, f.bounds, f.target, rows); break;
    case FILL_OVERLAY: run_overlay(f, f.target, rows); break;
  }
}

void close_band_run() {
  if (!band_run_open) return;
  band_threads_publish(fill_item_count);
  band_threads_close();
  band_run_open = false;
  fill_item_count = fill_items_published = 0;
  overlay_bytes_used = 0;
}

// The item for a fill when bands are on and a run takes it, else null (the
// caller then draws at once).
tFillItem* band_item(const tTarget& target) {
  if (!bands_on) return nullptr;
  if (band_run_open && (fill_item_count == FILL_ITEMS_MAX || fill_items[0].target.frame != target.frame ||
                        fill_items[0].target.stride != target.stride))
    close_band_run();
  if (!band_run_open) {
    if (!band_threads_open(run_item_in_band)) return nullptr;
    band_run_open = true;
    band_count = std::min(band_threads_bands(), BANDS_MAX);
    band_run_height = target.height;
    split_bands(band_count, band_run_height);
  }
  return &fill_items[fill_item_count];
}

// Items are handed over in batches: every hand-over takes the cache line that
// all band threads watch away from them.
constexpr int32_t PUBLISH_BATCH = 32;

void publish_item() {
  const tFillItem& f = fill_items[fill_item_count];
  if (f.kind == FILL_OVERLAY) {
    const tPolygonPoint box[2] = {f.p[0], {f.p[0].x + f.p[1].x, f.p[0].y + f.p[1].y - 1}};
    count_row_cost(box, 2, f.target);
  } else {
    count_row_cost(f.p, f.n, f.target);
  }
  if (++fill_item_count - fill_items_published < PUBLISH_BATCH) return;
  fill_items_published = fill_item_count;
  band_threads_publish(fill_item_count);
}

constexpr tRowRange ALL_ROWS = {0, INT32_MAX};

void copy_points(tFillItem* f, const tPolygonPoint* p, int n) {
  f->n = static_cast<int8_t>(n);
  std::memcpy(f->p, p, sizeof(tPolygonPoint) * static_cast<size_t>(n));
}

void fill_flat(const tPolygonPoint* p, int n, uint8_t colour) {
  const tTarget target = current_target();
  if (n < 3 || n > 4) return;
  if (tFillItem* f = band_item(target)) {
    f->kind = FILL_FLAT;
    f->colour = colour;
    f->target = target;
    copy_points(f, p, n);
    publish_item();
    return;
  }
  run_flat(p, n, colour, target, ALL_ROWS);
}

void fill_shaded(const tPolygonPoint* p, int n, const uint8_t* table) {
  const tTarget target = current_target();
  if (n < 3 || n > 4) return;
  if (tFillItem* f = band_item(target)) {
    f->kind = FILL_SHADED;
    f->source = table;
    f->target = target;
    copy_points(f, p, n);
    publish_item();
    return;
  }
  run_shaded(p, n, table, target, ALL_ROWS);
}

void fill_textured(const tPolygonPoint* p, const tCornerUV& uv, int n, const uint8_t* texels, tTexelBounds bounds) {
  const tTarget target = current_target();
  if (n < 3 || n > 4) return;
  if (tFillItem* f = band_item(target)) {
    f->kind = FILL_TEXTURED;
    f->uv = uv;
    f->source = texels;
    f->bounds = bounds;
    f->target = target;
    copy_points(f, p, n);
    publish_item();
    return;
  }
  run_textured(p, uv, n, texels, bounds, target, ALL_ROWS);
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

void rasteriser_bands_begin() { bands_on = true; }

bool rasteriser_bands_take_fills() { return bands_on && (band_run_open || band_threads_count() > 1); }

bool rasteriser_overlay(uint8_t* frame, int stride, int frame_width, int frame_height, int x, int y, int width,
                        int height, const uint8_t* pixels) {
  if (!frame || !pixels || width <= 0 || height <= 0) return true;
  if (x < 0 || y < 0 || x > frame_width - width || y > frame_height - height) return false;
  if (static_cast<int64_t>(width) * height > OVERLAY_BYTES_MAX - overlay_bytes_used || !rasteriser_bands_take_fills())
    return false;
  const tTarget target = {frame, stride, frame_width, frame_height};
  tFillItem* f = band_item(target);
  if (!f) return false;
  // band_item may have closed the run before and so emptied the pool.
  if (static_cast<int64_t>(width) * height > OVERLAY_BYTES_MAX - overlay_bytes_used) return false;
  uint8_t* copy = overlay_bytes + overlay_bytes_used;
  std::memcpy(copy, pixels, static_cast<size_t>(width) * height);
  overlay_bytes_used += width * height;
  f->kind = FILL_OVERLAY;
  f->n = 0;
  f->p[0] = {x, y};
  f->p[1] = {width, height};
  f->source = copy;
  f->target = target;
  publish_item();
  return true;
}

void rasteriser_bands_wait() { close_band_run(); }

void rasteriser_bands_end() {
  close_band_run();
  bands_on = false;
}
