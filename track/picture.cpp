/*
 * Loads packed pictures into tracked buffers and draws them, whole or as blocks and glyphs, into
 * the 8-bit frame, along with text and box outlines. A sheet begins with 12-byte block headers;
 * picture_block checks one against the buffer's tracked size before any pixel is read, and the
 * glyph and block drawing relies on that check. Text goes from character through the map to a
 * block, then through blit_pixels at the pen position. Text and blocks assume a frame 640 pixels
 * wide, while the box outlines follow the current screen size.
 */
#include "track/picture.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/buffers.h"
#include "base/screen.h"
#include "base/settings.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "track/packed.h"

// Slots are filled in the order of the name list in load_hud_pictures, which also replaces earlier
// contents; the buffers belong to this array until free_hud_pictures.
uint8_t* hud_pictures[HUD_PICTURE_COUNT];

// Pictures are at most a full screen; a larger declared size is a damaged file.
constexpr uint32_t PICTURE_MAX_BYTES = 16u << 20;
constexpr int FRONT_WIDTH = 640, FRONT_HEIGHT = 400;

namespace {

int32_t read_le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// A window of the 8-bit frame to draw into.
struct tFrameView {
  uint8_t* base;
  int stride, width, height;
};

tFrameView front_frame() { return {screen_buffer, FRONT_WIDTH, FRONT_WIDTH, FRONT_HEIGHT}; }

// The stride stays the real screen width even when the drawable width is capped at 640, so rows
// still start at the right place.
tFrameView game_frame() {
  int w = std::min(screen_width, FRONT_WIDTH), h = std::min(screen_height, FRONT_HEIGHT);
  return {screen_buffer, screen_width, w, h};
}

// w x h source pixels to (x, y), each axis stepped by scale / 64 (64 = one to
// one): a destination pixel takes the current source pixel, and the source
// moves on whenever the accumulator drops to 0 or below. Colour 0 is
// transparent; `recolour` >= 0 replaces colour 143.
void blit_pixels(const tFrameView& f, const uint8_t* src, int w, int h, int x, int y, int scale_x, int scale_y,
                 int recolour) {
  // Scale 32 starts the accumulator at 32; one destination pixel takes it to -32, and two source
  // steps bring it back to 32, so every second pixel is drawn. Scale 128 needs two destination
  // pixels per source step, which doubles the size.
  if (!f.base) return;
  scale_x = std::max(scale_x, 1);  // a scale of 0 or less would never advance
  scale_y = std::max(scale_y, 1);
  int dy = 0;
  int acc_y = scale_y;
  for (int sy = 0; sy < h;) {
    int row = y + dy;
    if (row >= f.height) return;
    // Rows above the frame are not drawn but still run the accumulator below, so the visible part
    // starts at the correct source row. Columns left of the frame work the same way.
    if (row >= 0) {
      uint8_t* d = f.base + static_cast<intptr_t>(row) * f.stride;
      const uint8_t* s = src + static_cast<intptr_t>(sy) * w;
      int dx = 0, acc_x = scale_x;
      for (int sx = 0; sx < w;) {
        int col = x + dx;
        if (col >= f.width) break;
        if (col >= 0) {
          uint8_t p = s[sx];
          if (p) d[col] = (recolour >= 0 && p == GLYPH_RECOLOUR) ? static_cast<uint8_t>(recolour) : p;
        }
        ++dx;
        acc_x -= 64;
        // The bound on sx matters at small scales, where one destination pixel can skip many
        // source pixels.
        while (acc_x <= 0 && sx < w) {
          ++sx;
          acc_x += scale_x;
        }
      }
    }
    ++dy;
    acc_y -= 64;
    while (acc_y <= 0 && sy < h) {
      ++sy;
      acc_y += scale_y;
    }
  }
}

// Width a character takes in a string: its glyph's width + 1, or the space.
// A block that the sheet does not hold prints as a space.
int glyph_advance(const uint8_t* font, const uint8_t* map, uint8_t c, tBlockHeader* header) {
  tBlockHeader h;
  if (map[c] == NO_GLYPH || !picture_block(font, map[c], &h)) {
    // Width -1 marks a character with nothing to draw. The other fields are not set then, so
    // callers test width before using height or offset.
    if (header) header->width = -1;
    return 8;
  }
  if (header) *header = h;
  return h.width + 1;
}

// The width of a string at scale / 64: every character counts, line feeds too.
int text_width(const uint8_t* font, const uint8_t* map, const char* text, int scale) {
  int width = 0;
  // Each character is rounded down by itself, as draw_text_run does, so measured and drawn widths
  // agree for text without line feeds. At scale 40 an advance of 9 gives 360 >> 6 = 5.
  for (const char* c = text; *c; ++c) width += (glyph_advance(font, map, static_cast<uint8_t>(*c), nullptr) * scale) >> 6;
  return width;
}

// Draws a string from `pen` on (line feeds neither draw nor advance); the
// pen after the last glyph.
int draw_text_run(const uint8_t* font, const char* text, const uint8_t* map, const int32_t* offsets, int pen, int y,
                  uint8_t colour, int scale) {
  const tFrameView frame = front_frame();
  for (const char* c = text; *c; ++c) {
    const uint8_t ch = static_cast<uint8_t>(*c);
    if (ch == '\n') continue;
    tBlockHeader h;
    const int advance = glyph_advance(font, map, ch, &h);
    if (h.width > 0)
      blit_pixels(frame, font + h.offset, h.width, h.height, pen, y + (offsets ? offsets[map[ch]] : 0), scale, 64,
                  colour);
    pen += (advance * scale) >> 6;
  }
  return pen;
}

uint8_t* load_picture_or_exit(const char* name, const char* missing_format) {
  // Opened only to test that the file exists, so a missing picture stops with the caller's message
  // instead of the one from the packed loader. missing_format needs one %s for the name.
  int fd = open_nocase(name, O_RDONLY);
  if (fd < 0) show_error_and_exit(missing_format, name);
  ::close(fd);
  uint32_t size = packed_file_size(name);
  // Size 0 also covers a file too short to hold its size field.
  if (size == 0 || size > PICTURE_MAX_BYTES) show_error_and_exit("Picture file %s declares %u bytes", name, size);
  uint8_t* picture = static_cast<uint8_t*>(getbuffer(size));
  if (!picture) show_error_and_exit("Out of memory loading picture %s", name);
  if (load_packed_into(name, picture, size) != UNPACK_OK) show_error_and_exit("Picture file %s is corrupt", name);
  return picture;
}

}  // namespace

// Each header is three little-endian 32-bit values: width, height and the pixel offset from the
// start of the sheet. The picture must be a tracked buffer, since a tracked size below 12 refuses
// every block. The header argument is written only on success and may be null.
bool picture_block(const uint8_t* picture, int block, tBlockHeader* header) {
  if (!picture || block < 0) return false;
  const int64_t size = tracked_block_size(picture);
  // The whole header must lie inside the buffer: block 2 needs 36 bytes. The subtraction comes
  // after the test for 12, and the 64-bit product cannot overflow for a large block number.
  if (size < 12 || size - 12 < 12 * static_cast<int64_t>(block)) return false;
  const uint8_t* h = picture + 12 * static_cast<int64_t>(block);
  tBlockHeader b = {read_le32(h), read_le32(h + 4), read_le32(h + 8)};
  if (b.width <= 0 || b.height <= 0 || b.offset <= 0) return false;
  if (b.width > 640 || b.height > 400 || b.offset > size) return false;
  // The offset is already known to be at most size, so the remainder is not negative; a block may
  // end exactly at the buffer's end.
  if (static_cast<int64_t>(b.width) * b.height > size - b.offset) return false;
  if (header) *header = b;
  return true;
}

uint8_t* load_picture(const char* name) {
  return load_picture_or_exit(name, "Unable to open texture map data file %s");
}

void copy_screen_picture(uint8_t* frame, const uint8_t* picture) {
  if (!frame || !picture) return;
  // Outside hires the picture is 320 x 200, which is 64000 bytes. The frame must have room for the
  // chosen count.
  uint32_t bytes = hires ? SCREEN_BUFFER_SIZE : 64000;
  uint32_t held = tracked_block_size(picture);
  if (held && held < bytes) bytes = held;  // a block sheet in a picture slot
  std::memcpy(frame, picture, bytes);
}

void load_hud_pictures() {
  const char* names[HUD_PICTURE_COUNT] = {"minitext.bm", "font6.bm", "panel2.bm", "font3.bm",
                                          (detail_flags & 0x10000) ? "pancar2.bm" : "pancar1.bm"};
  for (int i = 0; i < HUD_PICTURE_COUNT; ++i) {
    // The old picture is released before its replacement is loaded, so calling this again does not
    // pile up buffers.
    release_buffer(&hud_pictures[i]);
    hud_pictures[i] = load_picture_or_exit(names[i], "Unable to open %s");
  }
}

void free_hud_pictures() {
  for (uint8_t*& picture : hud_pictures) release_buffer(&picture);
}

void print_text_clipped(const uint8_t* font, const char* text, const uint8_t* map, const int32_t* offsets, int x,
                        int y, uint8_t colour, int align, int left, int right) {
  if (!font || !text || !map) return;
  const int natural = text_width(font, map, text, 64);
  // Also keeps the division by natural below from dividing by zero.
  if (natural == 0) return;
  int span_left = x, span_right = x + natural;
  if (align == 1) {
    span_left = x - natural / 2;
    span_right = x + natural / 2;
  } else if (align == 2) {
    span_left = x - natural;
    span_right = x;
  }
  int scale = 64;
  bool left_out = span_left < left, right_out = span_right > right;
  if (left_out || right_out) {
    // Text 100 wide starting at x 600 with a right limit of 640 has 40 pixels available, so the
    // scale becomes 40 * 64 / 100 = 25. Only the width shrinks; the glyph height stays at full
    // scale.
    int available = left_out && right_out ? right - left : right_out ? right - span_left : span_right - left;
    // Squeezed, never cut; even limits that leave no room draw at the smallest scale.
    scale = std::max(available * 64 / natural, 1);
  }
  // Measured again because rounding each character makes the result differ from natural * scale /
  // 64, and the alignment needs the width really drawn.
  const int scaled = text_width(font, map, text, scale);
  draw_text_run(font, text, map, offsets, align == 1 ? x - scaled / 2 : align == 2 ? x - scaled : x, y, colour, scale);
}

// Draws one character and moves the caller's pen, so successive calls set a line. A character
// without a glyph draws nothing but still advances by the scaled space.
int blit_glyph_scaled(const uint8_t* font, uint8_t character, int* x, int y, const uint8_t* map, uint8_t colour,
                      int scale) {
  if (!font || !map || !x) return x ? *x : 0;
  tBlockHeader h;
  int advance = glyph_advance(font, map, character, &h);
  if (h.width > 0) blit_pixels(front_frame(), font + h.offset, h.width, h.height, *x, y, scale, 64, colour);
  *x += (std::max(scale, 1) * advance) >> 6;
  return *x;
}

int blit_glyph(const uint8_t* font, uint8_t character, int* x, int y, const uint8_t* map, uint8_t colour) {
  return blit_glyph_scaled(font, character, x, y, map, colour, 64);
}

// Align 1 centres the text on x, 2 ends it at x, and other values start it there. Returns the pen
// after the text so that more can be appended; null arguments give x back unchanged.
int fe_print_text(const uint8_t* font, const char* text, const uint8_t* map, const int32_t* offsets, int x, int y,
                  uint8_t colour, int align) {
  if (!font || !text || !map) return x;
  if (align == 1 || align == 2) {
    const int width = text_width(font, map, text, 64);
    x -= align == 1 ? width / 2 : width;
  }
  return draw_text_run(font, text, map, offsets, x, y, colour, 64);
}

// Pixels equal to key are left out; a key outside 0..255 copies the block solid, colour 0
// included. Returns the block's full height even when it is partly or wholly off the frame, and 0
// when there is no such block.
int blit_block_masked(uint8_t* frame, const uint8_t* picture, int block, int x, int y, int key) {
  tBlockHeader h;
  if (!frame || !picture_block(picture, block, &h)) return 0;
  const uint8_t* src = picture + h.offset;
  for (int r = 0; r < h.height; ++r) {
    int row = y + r;
    if (row < 0 || row >= FRONT_HEIGHT) continue;
    uint8_t* d = frame + static_cast<intptr_t>(row) * FRONT_WIDTH;
    const uint8_t* s = src + static_cast<intptr_t>(r) * h.width;
    for (int k = 0; k < h.width; ++k) {
      int col = x + k;
      if (col < 0 || col >= FRONT_WIDTH) continue;
      if (key >= 0 && key <= 255 && s[k] == key) continue;
      d[col] = s[k];
    }
  }
  return h.height;
}

// A box that hangs over the frame is shrunk to fit, so its cut side is drawn along the frame's
// border: x -5 with width 20 gives columns 0 to 14. A box left with a single row or column is not
// drawn.
void draw_box_outline(int x, int y, int width, int height, uint8_t colour) {
  const tFrameView f = game_frame();
  if (width < 2 || height < 2 || !f.base || f.width <= 0 || f.height <= 0) return;
  int right = x + width - 1, bottom = y + height - 1;
  if (y >= f.height || x >= f.width || right < 0 || bottom < 0) return;
  int left = std::max(x, 0);
  right = std::min(right, f.width - 1);
  if (left >= right) return;
  int top = std::max(y, 0);
  bottom = std::min(bottom, f.height - 1);
  if (top >= bottom) return;
  std::memset(f.base + static_cast<intptr_t>(top) * f.stride + left, colour, static_cast<size_t>(right - left + 1));
  std::memset(f.base + static_cast<intptr_t>(bottom) * f.stride + left, colour, static_cast<size_t>(right - left + 1));
  for (int r = top; r <= bottom; ++r) {
    f.base[static_cast<intptr_t>(r) * f.stride + left] = colour;
    f.base[static_cast<intptr_t>(r) * f.stride + right] = colour;
  }
}

void draw_box_outline_unclipped(int x, int y, int width, int height, uint8_t colour) {
  // Named for the layout it serves; its pixels are still kept inside the frame.
  const tFrameView f = game_frame();
  if (!f.base) return;
  // Tests each pixel separately, so sides outside the frame vanish here instead of moving to its
  // border.
  auto put = [&](int col, int row) {
    if (col >= 0 && col < f.width && row >= 0 && row < f.height) f.base[static_cast<intptr_t>(row) * f.stride + col] = colour;
  };
  // y counts upward from row 199: y 199 puts the top edge on row 0, and the box extends downward
  // from there.
  const int top = 199 - y;
  // The corners are left to the vertical loop below, which covers the full height.
  for (int col = x + 1; col <= x + width - 2; ++col) {
    put(col, top);
    put(col, top + height - 1);
  }
  for (int r = 0; r < height; ++r) {
    put(x, top + r);
    put(x + width - 1, top + r);
  }
}
