// The overlay's software rasteriser: Nuklear's command list, the scene
// renderer's screen labels and the pick outline into the 1280x800 RGBA
// canvas. Only lines, filled rectangles, filled triangles and text are drawn;
// scissors, outlines, circles, arcs, polygons, images and curves are not.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/debug_overlay_record.h"

// Labels wait here between debug_overlay_add_label and overlay_draw_labels. Entries below
// overlay_label_count are valid, and their positions are fractions of the canvas size, not pixels.
tOverlayLabel overlay_labels[OVERLAY_MAX_LABELS];
int32_t overlay_label_count = 0;

namespace {

// One flag per grid cell, set once a label has claimed it, so that crowded labels do not pile up.
// It must be cleared together with overlay_label_count, or the claimed cells would keep refusing
// labels.
uint8_t label_cells[OVERLAY_LABEL_ROWS][OVERLAY_LABEL_COLUMNS];

// Four corners as fractions of the canvas size, joined in index order into a closed loop. aValid
// marks the corners whose edges may be drawn.
struct tPickOutline {
  bool bShown;
  float aX[4], aY[4];
  uint8_t aValid[4];
};
tPickOutline pick_outline{};

constexpr nk_color LABEL_TEXT{255, 255, 100, 255};
constexpr uint8_t OUTLINE_RED = 255, OUTLINE_GREEN = 40, OUTLINE_BLUE = 40;

bool inside(int x, int y) { return x >= 0 && y >= 0 && x < OVERLAY_CANVAS_WIDTH && y < OVERLAY_CANVAS_HEIGHT; }

uint8_t* pixel_at(uint8_t* canvas, int x, int y) {
  return canvas + (static_cast<size_t>(y) * OVERLAY_CANVAS_WIDTH + static_cast<size_t>(x)) * 4;
}

// Integer line walk in any direction that plots both end points, and a single point once. Nothing
// is clipped here, so `plot` must reject positions off the canvas. From (0,0) to (3,1) it visits
// (0,0), (1,0), (2,1) and (3,1).
template <typename Plot>
void bresenham(int x0, int y0, int x1, int y1, Plot plot) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    plot(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    // Both tests below use this one value, taken before either changes `error`; that is what
    // allows a diagonal step in a single pass.
    const int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

// Twice the signed area of a, b and (x, y): zero on the line, with opposite signs on its two
// sides. The products are 64-bit because differences of 16-bit coordinates can multiply past the
// 32-bit range.
int64_t edge(struct nk_vec2i a, struct nk_vec2i b, int x, int y) {
  return static_cast<int64_t>(b.x - a.x) * (y - a.y) - static_cast<int64_t>(b.y - a.y) * (x - a.x);
}

// Tests each pixel of the bounding box, cut to the canvas, against the three edges.
void fill_triangle(uint8_t* canvas, struct nk_vec2i a, struct nk_vec2i b, struct nk_vec2i c, nk_color colour) {
  const int x0 = std::max<int>(0, std::min({a.x, b.x, c.x})), x1 = std::min<int>(OVERLAY_CANVAS_WIDTH - 1, std::max({a.x, b.x, c.x}));
  const int y0 = std::max<int>(0, std::min({a.y, b.y, c.y})), y1 = std::min<int>(OVERLAY_CANVAS_HEIGHT - 1, std::max({a.y, b.y, c.y}));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int64_t e0 = edge(a, b, x, y), e1 = edge(b, c, x, y), e2 = edge(c, a, x, y);
      // Accepting all non-negative or all non-positive values makes the winding irrelevant. Zero
      // counts as inside, so border pixels are filled, and two translucent triangles sharing an
      // edge blend that edge twice.
      if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) overlay_blend_pixel(canvas, x, y, colour);
    }
}

// The blend of overlay_blend_pixel over a clipped rectangle, row by row:
// the windows' backgrounds are most of what the canvas holds.
void fill_rect(uint8_t* canvas, int x, int y, int w, int h, nk_color c) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, OVERLAY_CANVAS_WIDTH), y1 = std::min(y + h, OVERLAY_CANVAS_HEIGHT);
  // Alpha 0 would leave every pixel as it is, so leaving early changes nothing.
  if (x0 >= x1 || y0 >= y1 || c.a == 0) return;
  const int a = c.a, keep = 255 - a;
  // The colour products are the same for the whole rectangle and are computed once. The rounding
  // must stay equal to overlay_blend_pixel: 200 at alpha 128 over 100 gives (100 * 127 + 25600) /
  // 255 = 150 in both.
  const int r = c.r * a, g = c.g * a, b = c.b * a;
  for (int py = y0; py < y1; ++py) {
    uint8_t* p = pixel_at(canvas, x0, py);
    for (int px = x0; px < x1; ++px, p += 4) {
      p[0] = static_cast<uint8_t>((p[0] * keep + r) / 255);
      p[1] = static_cast<uint8_t>((p[1] * keep + g) / 255);
      p[2] = static_cast<uint8_t>((p[2] * keep + b) / 255);
      p[3] = static_cast<uint8_t>(a + p[3] * keep / 255);
    }
  }
}

// Red goes into the lowest byte, the order debug_overlay_blit_glyph unpacks; LABEL_TEXT becomes
// 0xFF64FFFF.
uint32_t packed(nk_color c) {
  return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16 |
         static_cast<uint32_t>(c.a) << 24;
}

// Nuklear's baked fonts store their own nk_font in the handle's userdata. A handle made any other
// way would be misread by this cast.
nk_font* command_font(const nk_command_text* t) {
  return t->font ? static_cast<nk_font*>(t->font->userdata.ptr) : nullptr;
}

// Treats every byte as one character, without UTF-8 decoding. The pen position stays fractional
// across the string and is cut to whole pixels only when a glyph is blitted, so rounding errors do
// not add up.
void draw_text_in(tDebugOverlay* o, nk_font* font, const char* text, int length, float x, float y, nk_color colour) {
  if (!font) return;
  float advance = 0;
  for (int i = 0; i < length; ++i) {
    // Without the unsigned cast, bytes from 128 up could turn negative and become huge code
    // points.
    const nk_font_glyph* glyph = nk_font_find_glyph(font, static_cast<uint8_t>(text[i]));
    if (glyph) {
      debug_overlay_blit_glyph(o, glyph, x + advance, y, packed(colour));
      advance += glyph->xadvance;
    } else {
      advance += font->handle.height / 2;
    }
  }
}

}  // namespace

// 32-bit FNV-1a: XOR first, then multiply. Empty input returns the start value 0x811C9DC5.
uint32_t overlay_hash(const void* data, size_t size) {
  uint32_t hash = 0x811C9DC5u;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

// Source-over blend that ignores positions off the canvas, which the line drawing relies on. Over
// a zeroed pixel the stored colour comes out already scaled by alpha: red 200 at alpha 128 is
// stored as 100 with alpha 128.
void overlay_blend_pixel(uint8_t* canvas, int x, int y, nk_color c) {
  if (!inside(x, y)) return;
  uint8_t* p = pixel_at(canvas, x, y);
  const int a = c.a;
  p[0] = static_cast<uint8_t>((p[0] * (255 - a) + c.r * a) / 255);
  p[1] = static_cast<uint8_t>((p[1] * (255 - a) + c.g * a) / 255);
  p[2] = static_cast<uint8_t>((p[2] * (255 - a) + c.b * a) / 255);
  p[3] = static_cast<uint8_t>(a + p[3] * (255 - a) / 255);
}

// Copies a glyph by nearest sampling: each target pixel is mapped back through the glyph's u and v
// range to one atlas texel. Parts off the canvas or outside the atlas are skipped.
void debug_overlay_blit_glyph(tDebugOverlay* o, const nk_font_glyph* glyph, float x, float y, uint32_t colour) {
  if (!o || !glyph || !o->pCanvas || !o->pAtlasPixels) return;
  const int width = static_cast<int>(glyph->x1 - glyph->x0), height = static_cast<int>(glyph->y1 - glyph->y0);
  if (width <= 0 || height <= 0) return;
  const uint8_t cr = colour & 0xFF, cg = (colour >> 8) & 0xFF, cb = (colour >> 16) & 0xFF, ca = colour >> 24;
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) {
      const int tx = static_cast<int>(
          o->nAtlasWidth * (glyph->u0 + (glyph->u1 - glyph->u0) * (static_cast<float>(j) / static_cast<float>(width))));
      const int ty = static_cast<int>(
          o->nAtlasHeight *
          (glyph->v0 + (glyph->v1 - glyph->v0) * (static_cast<float>(i) / static_cast<float>(height))));
      if (tx < 0 || ty < 0 || tx >= o->nAtlasWidth || ty >= o->nAtlasHeight) continue;
      const int px = static_cast<int>(x + glyph->x0) + j, py = static_cast<int>(y + glyph->y0) + i;
      if (!inside(px, py)) continue;
      // Only the texel's alpha counts; the colour comes from the argument. Texel alpha 128 with
      // colour alpha 128 gives coverage 64.
      const int texel_alpha = o->pAtlasPixels[(static_cast<size_t>(ty) * o->nAtlasWidth + tx) * 4 + 3];
      const int coverage = texel_alpha * ca / 255;
      uint8_t* p = pixel_at(o->pCanvas, px, py);
      p[0] = static_cast<uint8_t>((cr * coverage + p[0] * (255 - coverage)) / 255);
      p[1] = static_cast<uint8_t>((cg * coverage + p[1] * (255 - coverage)) / 255);
      p[2] = static_cast<uint8_t>((cb * coverage + p[2] * (255 - coverage)) / 255);
      p[3] = static_cast<uint8_t>(coverage + p[3] * (255 - coverage) / 255);
    }
}

void overlay_draw_text(tDebugOverlay* o, const char* text, int length, float x, float y, nk_color colour) {
  if (o) draw_text_in(o, o->pFont, text, length, x, y, colour);
}

// Draws in Nuklear's command order, so later commands cover earlier ones. It has to run after the
// GUI is built and before nk_clear discards the commands.
void overlay_rasterise_commands(tDebugOverlay* o) {
  uint8_t* canvas = o->pCanvas;
  for (const nk_command* cmd = nk__begin(&o->ctx); cmd; cmd = nk__next(&o->ctx, cmd)) {
    switch (cmd->type) {
      case NK_COMMAND_LINE: {
        const auto* l = reinterpret_cast<const nk_command_line*>(cmd);
        bresenham(l->begin.x, l->begin.y, l->end.x, l->end.y,
                  [&](int x, int y) { overlay_blend_pixel(canvas, x, y, l->color); });
        break;
      }
      case NK_COMMAND_RECT_FILLED: {
        const auto* r = reinterpret_cast<const nk_command_rect_filled*>(cmd);
        fill_rect(canvas, r->x, r->y, r->w, r->h, r->color);
        break;
      }
      case NK_COMMAND_TRIANGLE_FILLED: {
        const auto* t = reinterpret_cast<const nk_command_triangle_filled*>(cmd);
        fill_triangle(canvas, t->a, t->b, t->c, t->color);
        break;
      }
      case NK_COMMAND_TEXT: {
        const auto* t = reinterpret_cast<const nk_command_text*>(cmd);
        draw_text_in(o, command_font(t), t->string, t->length, t->x, t->y, t->foreground);
        break;
      }
      default:
        break;
    }
  }
}

void debug_overlay_clear_labels() {
  overlay_label_count = 0;
  std::memset(label_cells, 0, sizeof label_cells);
}

// Takes a position as fractions of the canvas. The first label in a grid cell wins; later ones in
// that cell are dropped, as are those beyond the array's capacity. Text that is too long is cut to
// fit szText.
void debug_overlay_add_label(float x, float y, const char* text) {
  if (overlay_label_count >= OVERLAY_MAX_LABELS || !text) return;
  const int px = static_cast<int>(x * OVERLAY_CANVAS_WIDTH), py = static_cast<int>(y * OVERLAY_CANVAS_HEIGHT);
  // This must precede the cell lookup, since row and column index label_cells without another
  // check.
  if (px < -239 || px > 1199 || py < -31 || py > 799) return;
  // Truncation towards zero puts the slightly negative positions in cell 0.
  const int column = px / OVERLAY_LABEL_CELL_WIDTH, row = py / OVERLAY_LABEL_CELL_HEIGHT;
  if (label_cells[row][column]) return;
  label_cells[row][column] = 1;
  tOverlayLabel& label = overlay_labels[overlay_label_count++];
  label.fX = x;
  label.fY = y;
  std::snprintf(label.szText, sizeof label.szText, "%s", text);
}

// Each label is centred vertically on its point and starts just right of it, over a darkened box.
void overlay_draw_labels(tDebugOverlay* o) {
  if (!o->pFont) return;
  const float h = o->pFont->handle.height;
  const int half = static_cast<int>(std::floor(h / 2));
  for (int i = 0; i < overlay_label_count; ++i) {
    const tOverlayLabel& label = overlay_labels[i];
    const int px = static_cast<int>(label.fX * OVERLAY_CANVAS_WIDTH);
    const int py = static_cast<int>(label.fY * OVERLAY_CANVAS_HEIGHT);
    const int length = static_cast<int>(std::strlen(label.szText));
    const int box_x = px - 1, box_y = py - half - 1;
    // The width is an estimate of 0.52 font heights per character, not a measurement. Five
    // characters at height 13 give 33 + 4 = 37 pixels by 15.
    const int box_w = static_cast<int>(static_cast<float>(length) * h * 0.52f) + 4, box_h = static_cast<int>(h) + 2;
    for (int y = std::max(box_y, 0); y < std::min(box_y + box_h, OVERLAY_CANVAS_HEIGHT); ++y)
      for (int x = std::max(box_x, 0); x < std::min(box_x + box_w, OVERLAY_CANVAS_WIDTH); ++x) {
        uint8_t* p = pixel_at(o->pCanvas, x, y);
        // About 31 %: the box darkens what lies under it and is mostly opaque.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((static_cast<uint64_t>(p[c]) * 2598863u) >> 23);
        // The same factor applied to alpha, plus 176, acts like black at alpha 176. An opaque
        // pixel gives 79 + 176 = 255, so the sum just fits a byte.
        p[3] = static_cast<uint8_t>(((static_cast<uint64_t>(p[3]) * 2598863u) >> 23) + 176);
      }
    draw_text_in(o, o->pFont, label.szText, length, static_cast<float>(px + 1), static_cast<float>(py - half),
                 LABEL_TEXT);
  }
}

// The corners are copied, so the caller's arrays need not outlive the call. Hiding clears only the
// flag and leaves the stored corners alone.
void debug_overlay_set_pick_outline(bool shown, const float x[4], const float y[4], const uint8_t valid[4]) {
  pick_outline.bShown = shown;
  if (!shown || !x || !y || !valid) return;
  for (int i = 0; i < 4; ++i) {
    pick_outline.aX[i] = x[i];
    pick_outline.aY[i] = y[i];
    pick_outline.aValid[i] = valid[i];
  }
}

bool overlay_pick_outline_shown() { return pick_outline.bShown; }
void overlay_hide_pick_outline() { pick_outline.bShown = false; }

// Does not look at bShown; that is left to the caller through overlay_pick_outline_shown.
void overlay_draw_pick_outline(tDebugOverlay* o) {
  int cx[4], cy[4];
  for (int i = 0; i < 4; ++i) {
    cx[i] = static_cast<int>(pick_outline.aX[i] * OVERLAY_CANVAS_WIDTH);
    cy[i] = static_cast<int>(pick_outline.aY[i] * OVERLAY_CANVAS_HEIGHT);
  }
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    // An edge needs both its ends, so one invalid corner removes two edges and leaves the other
    // two.
    if (!pick_outline.aValid[i] || !pick_outline.aValid[j]) continue;
    bresenham(cx[i], cy[i], cx[j], cy[j], [&](int x, int y) {
      if (!inside(x, y)) return;
      uint8_t* p = pixel_at(o->pCanvas, x, y);
      // Written opaque instead of blended, so the outline keeps its colour over anything drawn
      // before it.
      p[0] = OUTLINE_RED;
      p[1] = OUTLINE_GREEN;
      p[2] = OUTLINE_BLUE;
      p[3] = 255;
    });
  }
}
