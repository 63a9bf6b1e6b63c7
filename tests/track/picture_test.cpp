// Pictures and frame primitives: the clipped text printer's squeeze (the
// worked example), glyph and block blitters that clip and check their block
// numbers, box outlines, and the picture loaders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/buffers.h"
#include "base/screen.h"
#include "base/settings.h"
#include "tests/track/render_support.h"
#include "track/hud_fonts.h"
#include "track/picture.h"

namespace {

// A font of one glyph 'A' (block 0): 29 x 2 pixels of the recolour colour,
// a second glyph 'b' (block 1): 3 x 1 with a transparent middle; ' ' has no glyph.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_frame(640, 400);
    font = make_block_sheet({{29, 2, std::vector<uint8_t>(58, GLYPH_RECOLOUR)}, {3, 1, {9, 0, 9}}});
    std::memset(map, NO_GLYPH, sizeof map);
    map['A'] = 0;
    map['b'] = 1;
    map['\n'] = 0;
    map['?'] = 7;  // a block the sheet does not hold
  }
  void TearDown() override { release_buffer(&font); }
  struct tRowSpan {
    int x0, x1;
    bool operator==(const tRowSpan&) const = default;
  };
  std::vector<tRowSpan> row_spans(int y) {
    std::vector<tRowSpan> out;
    for (int x = 0; x < 640; ++x) {
      if (!frame_pixel(x, y)) continue;
      int x1 = x;
      while (x1 + 1 < 640 && frame_pixel(x1 + 1, y)) ++x1;
      out.push_back({x, x1});
      x = x1;
    }
    return out;
  }
  uint8_t* font = nullptr;
  uint8_t map[256];
  int32_t offsets[2] = {0, 1};
};

TEST_F(FontTest, ClippedPrinterSqueezesTheWorkedExample) {
  // Natural width 10 x 30 = 300, centred at 320: 170..470. Only the left end
  // is outside 200..640, so the scale is (470 - 200) x 64 / 300 = 57 and each
  // glyph advances (30 x 57) >> 6 = 26 pixels: 260 pixels centred on 320.
  print_text_clipped(font, "AAAAAAAAAA", map, offsets, 320, 100, 5, 1, 200, 640);
  EXPECT_EQ(row_spans(100), (std::vector<tRowSpan>{{190, 449}}));
  EXPECT_EQ(row_spans(101), (std::vector<tRowSpan>{{190, 449}}));
  EXPECT_EQ(row_spans(102), (std::vector<tRowSpan>{}));
  EXPECT_EQ(frame_pixel(190, 100), 5);  // colour 143 takes the text colour
}

TEST_F(FontTest, SpacesAdvanceByEightScaledLikeGlyphs) {
  print_text_clipped(font, "A A", map, offsets, 0, 10, 5, 0, 0, 640);
  EXPECT_EQ(row_spans(10), (std::vector<tRowSpan>{{0, 28}, {38, 66}}));  // 30 + 8
  reset_frame(640, 400);
  // Natural width 68 squeezed into 60: scale 56, a space (8 x 56) >> 6 = 7.
  print_text_clipped(font, "A A", map, offsets, 0, 10, 5, 0, 0, 60);
  std::vector<tRowSpan> spans = row_spans(10);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].x0, ((30 * 56) >> 6) + 7);
}

TEST_F(FontTest, DegenerateLimitsAndFrameEdgesNeitherHangNorWritePastTheFrame) {
  const struct {
    int x, y, left, right;
  } cases[] = {{320, 100, 300, 300}, {320, 100, 400, 100}, {-1000, 399, 0, 640}, {630, 395, -5000, 5000}};
  for (const auto& c : cases) {
    reset_frame(640, 400);
    print_text_clipped(font, "AAAAbAAAA", map, offsets, c.x, c.y, 5, 1, c.left, c.right);
  }
  SUCCEED();  // ending at all, with the sanitizers quiet, is the check
}

TEST_F(FontTest, FrontEndPrinterAlignsClipsAndReturnsTheEnd) {
  for (int align : {0, 1, 2}) EXPECT_EQ(fe_print_text(font, "", map, offsets, 77, 5, 5, align), 77);
  // 'b' keeps its own colour, its transparent middle and its vertical offset.
  EXPECT_EQ(fe_print_text(font, "b b", map, offsets, 10, 20, 5, 0), 10 + 4 + 8 + 4);
  EXPECT_EQ(row_spans(21), (std::vector<tRowSpan>{{10, 10}, {12, 12}, {22, 22}, {24, 24}}));
  EXPECT_EQ(frame_pixel(10, 21), 9);
  reset_frame(640, 400);
  // A line feed draws nothing but counts in the centred width (as 'A', 30).
  EXPECT_EQ(fe_print_text(font, "b\nb", map, offsets, 100, 20, 5, 1), 100 - 19 + 8);
  // A block the sheet lacks prints as a space; a glyph past the edge is cut.
  reset_frame(640, 400);
  EXPECT_EQ(fe_print_text(font, "?A", map, offsets, 620, 398, 5, 0), 620 + 8 + 30);
  EXPECT_EQ(row_spans(398), (std::vector<tRowSpan>{{628, 639}}));
  EXPECT_EQ(row_spans(399), (std::vector<tRowSpan>{{628, 639}}));
}

TEST_F(FontTest, GlyphBlittersAdvanceByWidthOrSpace) {
  int x = 30;
  EXPECT_EQ(blit_glyph(font, 'A', &x, 50, map, 7), 60);
  EXPECT_EQ(blit_glyph(font, ' ', &x, 50, map, 7), 68);
  EXPECT_EQ(blit_glyph_scaled(font, 'A', &x, 50, map, 7, 128), 68 + 60);
  EXPECT_EQ(row_spans(50), (std::vector<tRowSpan>{{30, 58}, {68, 125}}));
  EXPECT_EQ(blit_glyph_scaled(font, 'A', &x, 50, map, 7, 0), 128);  // never stuck, never endless
}

TEST(BlockBlit, KeysClipsAndRefusesBlocksOutsideTheSheet) {
  reset_frame(640, 400, 1);
  uint8_t* sheet = make_block_sheet({{2, 2, {0, 4, 4, 0}}, {3, 12, std::vector<uint8_t>(36, 6)}});
  EXPECT_EQ(blit_block_masked(screen_buffer, sheet, 0, 10, 10, 0), 2);
  EXPECT_EQ(frame_pixel(10, 10), 1);  // key 0 left out
  EXPECT_EQ(frame_pixel(11, 10), 4);
  EXPECT_EQ(blit_block_masked(screen_buffer, sheet, 0, 20, 10, -1), 2);
  EXPECT_EQ(frame_pixel(20, 10), 0);  // a negative key copies every pixel
  // Rows and columns outside the frame are dropped.
  EXPECT_EQ(blit_block_masked(screen_buffer, sheet, 1, 638, 395, 0), 12);
  EXPECT_EQ(frame_pixel(639, 399), 6);
  EXPECT_EQ(blit_block_masked(screen_buffer, sheet, 1, -2, -10, 0), 12);
  EXPECT_EQ(frame_pixel(0, 1), 6);
  EXPECT_EQ(frame_pixel(1, 1), 1);
  for (int block : {-1, 2, 1000000000}) EXPECT_EQ(blit_block_masked(screen_buffer, sheet, block, 0, 0, 0), 0);
  release_buffer(&sheet);
}

TEST(BlockBlit, BlockHeadersMustLieInsideTheSheet) {
  struct tCase {
    const char* name;
    int32_t width, height, offset;
    bool valid;
  };
  const tCase cases[] = {{"fits", 4, 4, 12, true},        {"641 wide", 641, 1, 12, false},
                         {"401 high", 1, 401, 12, false}, {"runs past the end", 4, 5, 12, false},
                         {"no pixels", 0, 4, 12, false},  {"offset past the end", 1, 1, 29, false}};
  for (const tCase& c : cases) {
    uint8_t* sheet = static_cast<uint8_t*>(getbuffer(28));
    int32_t header[3] = {c.width, c.height, c.offset};
    std::memcpy(sheet, header, 12);
    EXPECT_EQ(picture_block(sheet, 0, nullptr), c.valid) << c.name;
    release_buffer(&sheet);
  }
  uint8_t untracked[28] = {};
  EXPECT_FALSE(picture_block(untracked, 0, nullptr));  // unknown size: not trusted
}

TEST(PrintBlock, ScalesByScreenSizeAndClipsToTheFrame) {
  reset_frame(640, 400);
  uint8_t* sheet = make_block_sheet({{6, 7, std::vector<uint8_t>(42, 3)}});
  scr_size = 128;
  game_render_sw_print_block_impl(screen_buffer + 10 * 640 + 10, sheet, 0);
  EXPECT_EQ(changed_pixels(0).size(), 12u * 14u);
  reset_frame(640, 400);
  game_render_sw_print_block_impl(screen_buffer + 395 * 640 + 635, sheet, 0);
  EXPECT_EQ(changed_pixels(0).size(), 5u * 5u);
  scr_size = 64;
  release_buffer(&sheet);
}

TEST(BoxOutline, ClippedToTheFrame) {
  reset_frame(640, 400);
  draw_box_outline(5, 5, 1, 10, 9);
  draw_box_outline(5, 5, 10, 1, 9);
  EXPECT_TRUE(changed_pixels(0).empty());
  draw_box_outline(-5, -5, 20, 20, 9);
  std::vector<std::pair<int, int>> expected;
  for (int y = 0; y <= 14; ++y)
    for (int x = 0; x <= 14; ++x)
      if (y == 0 || y == 14 || x == 0 || x == 14) expected.emplace_back(x, y);
  EXPECT_EQ(changed_pixels(0), expected);
  reset_frame(640, 400);
  draw_box_outline(630, 390, 20, 20, 9);
  EXPECT_EQ(frame_pixel(639, 395), 9);
  EXPECT_EQ(frame_pixel(635, 399), 9);
  reset_frame(320, 200);
  // Rows 189..208 from the bottom-up y 10, columns 310..329: what lies
  // outside the 320 x 200 frame is dropped.
  draw_box_outline_unclipped(310, 10, 20, 20, 9);
  EXPECT_EQ(frame_pixel(310, 199), 9);
  EXPECT_EQ(frame_pixel(319, 189), 9);
  EXPECT_EQ(changed_pixels(0).size(), 9u + 11u);
}

TEST(PictureFiles, LoadUnpacksAndCopiesNoMoreThanThePictureHolds) {
  tScratchFolder folder;
  std::vector<uint8_t> sheet_bytes(100);
  for (size_t i = 0; i < sheet_bytes.size(); ++i) sheet_bytes[i] = static_cast<uint8_t>(i + 1);
  write_file("SHEET.BM", pack_literals(sheet_bytes));
  uint8_t* picture = load_picture("sheet.bm");
  ASSERT_EQ(tracked_block_size(picture), 100u);
  EXPECT_EQ(std::memcmp(picture, sheet_bytes.data(), 100), 0);
  reset_frame(640, 400, 77);
  hires = -1;
  copy_screen_picture(screen_buffer, picture);
  EXPECT_EQ(screen_buffer[99], 100);
  EXPECT_EQ(screen_buffer[100], 77);
  release_buffer(&picture);
  EXPECT_EXIT(load_picture("missing.bm"), testing::ExitedWithCode(1), "Unable to open texture map data file missing.bm");
}

TEST(PictureFiles, HudPicturesFollowTheDetailBit) {
  tScratchFolder folder;
  const char* names[] = {"minitext.bm", "font6.bm", "panel2.bm", "font3.bm", "pancar1.bm", "pancar2.bm"};
  for (int i = 0; i < 6; ++i) write_file(names[i], pack_literals(std::vector<uint8_t>(16, static_cast<uint8_t>(i))));
  detail_flags = 0x10000;
  load_hud_pictures();
  EXPECT_EQ(hud_pictures[1][0], 1);
  EXPECT_EQ(hud_pictures[4][0], 5);  // pancar2.bm
  for (uint8_t*& p : hud_pictures) release_buffer(&p);
  detail_flags = 0;
  std::remove("font6.bm");
  EXPECT_EXIT(load_hud_pictures(), testing::ExitedWithCode(1), "Unable to open font6.bm");
}

}  // namespace
