// The GPU menu renderer on the software Vulkan device: picture sheets into
// textures (and what a sheet of unknown size is refused), the quads and draw
// entries that rectangles, boxes and text queue, the batch limits, the fade
// over its frames, and whole frames drawn into an offscreen target and read
// back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "base/screen.h"
#include "gpu/menu_renderer.h"
#include "gpu/scene_gpu_backend.h"
#include "platform/platform.h"
#include "tests/gpu/gpu_test_support.h"
#include "tests/gpu/screen_test_support.h"

namespace {

// The colour the test palette gives index i, as the textures hold it.
tRgba index_colour(int i, int alpha = 255) {
  const uint8_t* e = master_palette + 3 * i;
  return {e[0] * 255 / 63, e[2] * 255 / 63, e[1] * 255 / 63, alpha};
}

struct tBlock {
  int w, h;
  std::vector<uint8_t> pixels;
};

// A block sheet: the records, a zero record, then each block's pixels.
std::vector<uint8_t> sheet_bytes(const std::vector<tBlock>& blocks) {
  std::vector<uint8_t> bytes((blocks.size() + 1) * 12, 0);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const int32_t record[3] = {blocks[i].w, blocks[i].h, static_cast<int32_t>(bytes.size())};
    std::memcpy(bytes.data() + i * 12, record, 12);
    bytes.insert(bytes.end(), blocks[i].pixels.begin(), blocks[i].pixels.end());
  }
  return bytes;
}

// A tracked buffer of `size` bytes holding the start of `bytes`.
uint8_t* tracked(const std::vector<uint8_t>& bytes, uint32_t size) {
  uint8_t* p = static_cast<uint8_t*>(getbuffer(size));
  std::memset(p, 0, size);
  std::memcpy(p, bytes.data(), std::min<size_t>(bytes.size(), size));
  return p;
}

struct tRect {
  float x, y, w, h;
  bool operator==(const tRect&) const = default;
};

std::vector<tRect> queued_rects(const tMenuRenderer* r) {
  std::vector<tRect> rects;
  for (int v = 0; v < r->nVertexCount; v += 6) {
    const tMenuVertex* q = r->aVertices + v;
    rects.push_back({q[0].x, q[0].y, q[1].x - q[0].x, q[2].y - q[0].y});
  }
  return rects;
}

class MenuTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_test_palette();
    menu_ = menu_renderer_create(device_, nullptr);
    ASSERT_NE(menu_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    menu_renderer_destroy(menu_);
    for (SDL_GPUTexture* t : targets_) SDL_ReleaseGPUTexture(device_, t);
    for (uint8_t* p : buffers_) release_buffer(&p);
    GpuTest::TearDown();
  }
  // Opens a frame on a new offscreen target of w x h.
  SDL_GPUTexture* open_frame(int w, int h) {
    SDL_GPUTexture* target = make_rgba_target(device_, w, h);
    EXPECT_NE(target, nullptr);
    targets_.push_back(target);
    menu_renderer_begin_frame_into(menu_, SDL_AcquireGPUCommandBuffer(device_), target, w, h);
    return target;
  }
  // A font of two glyphs: 'A' (5x7, colour 143 with a transparent corner,
  // drawn 2 lower) and 'B' (3x7); ' ' is a space, '?' has no glyph.
  void load_font(int slot) {
    std::vector<uint8_t> a(35, 143), b(21, 143);
    a[0] = 0;
    const std::vector<uint8_t> bytes = sheet_bytes({{5, 7, a}, {3, 7, b}});
    ASSERT_EQ(menu_load_sheet(menu_, slot, bytes.data(), master_palette, static_cast<uint32_t>(bytes.size())), 2);
    std::memset(map_, 254, sizeof map_);
    map_['A'] = 0;
    map_['B'] = 1;
    map_[' '] = 255;
  }
  tMenuRenderer* menu_ = nullptr;
  std::vector<SDL_GPUTexture*> targets_;
  std::vector<uint8_t*> buffers_;
  uint8_t map_[256];
  const int32_t offsets_[2] = {2, 0};
};

TEST_F(MenuTest, SheetsBecomePicturesOrBlocksAndAreReadOnlyAsFarAsTheyReach) {
  // A first record that no block can have makes the buffer one picture.
  for (const int32_t bad : {641, 401}) {
    std::vector<uint8_t> bytes(256000, 3);
    const int32_t record[3] = {bad == 641 ? 641 : 10, bad == 401 ? 401 : 10, 24};
    std::memcpy(bytes.data(), record, 12);
    EXPECT_EQ(menu_load_sheet(menu_, 1, bytes.data(), master_palette, 256000), 1) << bad;
    EXPECT_NE(menu_->aSlots[1].pPicture, nullptr);
    EXPECT_EQ(menu_->aSlots[1].nBlockCount, 0);
  }

  // A picture buffer of 1,000 bytes: the rest of the picture is transparent.
  uint8_t* short_picture = tracked(std::vector<uint8_t>(1000, 5), 1000);
  buffers_.push_back(short_picture);
  ASSERT_EQ(menu_load_sheet(menu_, 0, short_picture, master_palette, 0), 1);
  std::vector<uint8_t> pixels = read_rgba(device_, menu_->aSlots[0].pPicture, 640, 400);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixel_at(pixels, 640, 999 % 640, 999 / 640), index_colour(5));
  EXPECT_EQ(pixel_at(pixels, 640, 1000 % 640, 1000 / 640), (tRgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel_at(pixels, 640, 639, 399), (tRgba{0, 0, 0, 0}));

  // Blocks in their own sizes; a block whose pixels run past the buffer
  // keeps the rest transparent, index 0 is transparent in its colour.
  std::vector<uint8_t> bytes = sheet_bytes({{3, 2, {7, 7, 7, 7, 7, 0}}, {4, 4, std::vector<uint8_t>(16, 9)}});
  const uint32_t cut = static_cast<uint32_t>(bytes.size() - 8);
  uint8_t* sheet = tracked(bytes, cut);
  buffers_.push_back(sheet);
  ASSERT_EQ(menu_load_sheet(menu_, 2, sheet, master_palette, 0), 2);
  const tMenuImageSlot& s = menu_->aSlots[2];
  EXPECT_EQ(s.pBlocks[0].nWidth, 3);
  EXPECT_EQ(s.pBlocks[0].nHeight, 2);
  pixels = read_rgba(device_, s.pBlocks[0].pTexture, 3, 2);
  EXPECT_EQ(pixel_at(pixels, 3, 0, 0), index_colour(7));
  EXPECT_EQ(pixel_at(pixels, 3, 2, 1), (tRgba{0, 0, 0, 0}));
  pixels = read_rgba(device_, s.pBlocks[1].pTexture, 4, 4);
  EXPECT_EQ(pixel_at(pixels, 4, 3, 1), index_colour(9));
  EXPECT_EQ(pixel_at(pixels, 4, 0, 2), (tRgba{0, 0, 0, 0}));

  // Records are counted only as far as the buffer holds them.
  uint8_t* one_record = tracked(bytes, 12);
  buffers_.push_back(one_record);
  EXPECT_EQ(menu_load_sheet(menu_, 3, one_record, master_palette, 0), 1);
  EXPECT_EQ(menu_->aSlots[3].nBlockCount, 1);

  // A buffer whose size nobody knows is not read at all.
  std::vector<uint8_t> untracked = bytes;
  EXPECT_EQ(menu_load_sheet(menu_, 4, untracked.data(), master_palette, 0), 0);
  EXPECT_EQ(menu_->aSlots[4].pBlocks, nullptr);
  EXPECT_EQ(menu_->aSlots[4].pPicture, nullptr);
  EXPECT_EQ(menu_load_sheet(menu_, 4, untracked.data(), master_palette, static_cast<uint32_t>(untracked.size())), 2);
  EXPECT_EQ(menu_load_sheet(menu_, 16, untracked.data(), master_palette, 100), 0);
  EXPECT_EQ(menu_load_sheet(menu_, 5, untracked.data(), nullptr, 100), 0);

  // Loading a slot again replaces what it held; freeing empties it.
  EXPECT_EQ(menu_load_sheet(menu_, 2, short_picture, master_palette, 0), 1);
  EXPECT_EQ(menu_->aSlots[2].pBlocks, nullptr);
  menu_renderer_free_slot(menu_, 2);
  EXPECT_EQ(menu_->aSlots[2].pPicture, nullptr);
}

TEST_F(MenuTest, RectanglesAndBoxesAreClippedToTheFrame) {
  struct Case {
    bool box;
    int x, y, w, h;
    std::vector<tRect> rects;
  };
  const Case cases[] = {
      {false, 10, 20, 30, 40, {{10, 20, 30, 40}}},
      {false, -5, -5, 10, 10, {{0, 0, 5, 5}}},
      {false, 630, 390, 20, 20, {{630, 390, 10, 10}}},
      {false, 0, 0, 0, 5, {}},
      {false, 640, 0, 5, 5, {}},
      {false, -20, 0, 10, 10, {}},
      {true, 0, 0, 1, 10, {}},  // a box one pixel wide is nothing
      {true, -10, 5, 30, 10, {{0, 5, 20, 1}, {0, 14, 20, 1}, {0, 6, 1, 8}, {19, 6, 1, 8}}},
      {true, 10, 10, 5, 2, {{10, 10, 5, 1}, {10, 11, 5, 1}}},
      {true, 635, 0, 20, 10, {{635, 0, 5, 1}, {635, 9, 5, 1}, {635, 1, 1, 8}, {639, 1, 1, 8}}},
      {true, 0, 400, 10, 10, {}},
  };
  for (const Case& c : cases) {
    menu_renderer_begin_frame(menu_);
    if (c.box)
      menu_draw_box(menu_, c.x, c.y, c.w, c.h, 40, master_palette);
    else
      menu_fill_rect(menu_, c.x, c.y, c.w, c.h, 40, master_palette);
    EXPECT_EQ(queued_rects(menu_), c.rects) << (c.box ? "box " : "fill ") << c.x << "," << c.y << " " << c.w << "x"
                                            << c.h;
  }
  // A rectangle is the white texture recoloured; without a palette, red.
  menu_renderer_begin_frame(menu_);
  menu_fill_rect(menu_, 0, 0, 4, 4, 40, master_palette);
  menu_fill_rect(menu_, 0, 0, 4, 4, 40, nullptr);
  ASSERT_EQ(menu_->nDrawCount, 2);
  const tMenuPixelUniforms& a = menu_->aDraws[0].uniforms;
  const tRgba c = index_colour(40);
  EXPECT_EQ(menu_->aDraws[0].pTexture, menu_->pWhiteTexture);
  EXPECT_FLOAT_EQ(a.replaceFromR, 1);
  EXPECT_FLOAT_EQ(a.replaceToR, c.r / 255.0f);
  EXPECT_FLOAT_EQ(a.replaceToG, c.g / 255.0f);
  EXPECT_FLOAT_EQ(a.replaceToB, c.b / 255.0f);
  EXPECT_LT(a.transparentColorR, 0);
  const tMenuPixelUniforms& b = menu_->aDraws[1].uniforms;
  EXPECT_EQ((std::vector<float>{b.replaceToR, b.replaceToG, b.replaceToB}), (std::vector<float>{1, 0, 0}));
}

TEST_F(MenuTest, TextIsMeasuredWithEightPixelSpacesAndSqueezedIntoItsLimits) {
  load_font(6);
  struct Case {
    const char* text;
    bool clipped;
    int x, align, left, right;
    std::vector<tRect> glyphs;
  };
  const float h = 5.0f / 9.0f;
  const Case cases[] = {
      // A space and one glyph, centred: 8 + 6 - 1 = 13 wide.
      {" A", false, 100, 1, 0, 0, {{102, 52, 5, 7}}},
      {" A", true, 100, 1, 0, 640, {{101.5f, 52, 5, 7}}},
      {"AB", false, 200, 2, 0, 0, {{191, 52, 5, 7}, {197, 50, 3, 7}}},
      // Newlines and characters without a glyph take no room.
      {"A\n?B", false, 10, 0, 0, 0, {{10, 52, 5, 7}, {16, 50, 3, 7}}},
      // 9 pixels squeezed into 5: every step scaled by 5/9.
      {"AB", true, 0, 0, 0, 5, {{0, 52, 5 * h, 7 * h}, {6 * h, 50, 3 * h, 7 * h}}},
      // Glyphs wholly outside the limits are skipped.
      {"AB", true, 300, 0, 0, 302, {{300, 52, 5, 7}}},
  };
  for (const Case& c : cases) {
    menu_renderer_begin_frame(menu_);
    if (c.clipped)
      menu_draw_text_clipped(menu_, 6, c.text, map_, offsets_, c.x, 50, 40, c.align, c.left, c.right, master_palette);
    else
      menu_draw_text(menu_, 6, c.text, map_, offsets_, c.x, 50, 40, c.align, master_palette);
    const std::vector<tRect> got = queued_rects(menu_);
    ASSERT_EQ(got.size(), c.glyphs.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].x, c.glyphs[i].x) << c.text << " glyph " << i;
      EXPECT_FLOAT_EQ(got[i].y, c.glyphs[i].y) << c.text << " glyph " << i;
      EXPECT_FLOAT_EQ(got[i].w, c.glyphs[i].w) << c.text << " glyph " << i;
      EXPECT_FLOAT_EQ(got[i].h, c.glyphs[i].h) << c.text << " glyph " << i;
    }
  }
  // Glyphs cut out their transparent texels and turn colour 143 into the text's.
  menu_renderer_begin_frame(menu_);
  menu_draw_text(menu_, 6, "A", map_, offsets_, 0, 0, 40, 0, master_palette);
  menu_draw_text(menu_, 6, "A", map_, offsets_, 0, 0, 40, 0, nullptr);
  ASSERT_EQ(menu_->nDrawCount, 2);
  const tMenuPixelUniforms& u = menu_->aDraws[0].uniforms;
  EXPECT_GE(u.transparentColorR, 0);
  EXPECT_FLOAT_EQ(u.replaceFromR, index_colour(143).r / 255.0f);
  EXPECT_FLOAT_EQ(u.replaceToG, index_colour(40).g / 255.0f);
  EXPECT_LT(menu_->aDraws[1].uniforms.replaceFromR, 0);
  // Nothing for a slot without blocks or out of range.
  menu_renderer_begin_frame(menu_);
  menu_draw_text(menu_, 7, "A", map_, offsets_, 0, 0, 40, 0, master_palette);
  menu_draw_text(menu_, 16, "A", map_, offsets_, 0, 0, 40, 0, master_palette);
  EXPECT_EQ(menu_->nVertexCount, 0);
}

TEST_F(MenuTest, FullBatchesDropEntriesThenQuadsAndTheFadeQuad) {
  open_frame(64, 40);
  for (int i = 0; i < 513; ++i) menu_fill_rect(menu_, i % 600, 0, 2, 2, 40, master_palette);
  EXPECT_EQ(menu_->nDrawCount, 512);         // the 513th entry is dropped...
  EXPECT_EQ(menu_->nVertexCount, 513 * 6);   // ...while its quad still went in
  menu_fade(menu_, 0, 4);
  menu_renderer_flush(menu_);
  EXPECT_EQ(menu_->nDrawCount, 512);  // no room for the fade quad this frame
  EXPECT_FLOAT_EQ(menu_->fFadeLevel, 0.25f);
  EXPECT_EQ(menu_->pCommandBuffer, nullptr);  // submitted and forgotten

  menu_renderer_begin_frame(menu_);
  for (int i = 0; i < 1100; ++i) menu_push_rect(menu_, 0, 0, 1, 1, 40, master_palette);
  EXPECT_EQ(menu_->nVertexCount, MENU_MAX_VERTICES);
  EXPECT_EQ(menu_->nDrawCount, 512);
}

TEST_F(MenuTest, AFadeInClearsOverItsFramesAndAFadeOutStaysBlack) {
  menu_fade(menu_, 1, 0);  // 0 frames means 32
  EXPECT_EQ(menu_fade_running(menu_), 1);
  int covered = 0;
  for (int frame = 1; frame <= 34; ++frame) {
    open_frame(8, 5);
    menu_renderer_flush(menu_);
    if (menu_->nDrawCount == 1) ++covered;
    if (frame == 16) {
      EXPECT_FLOAT_EQ(menu_->aDraws[0].uniforms.alphaMul, 0.5f);
    }
    if (frame >= 32) {
      EXPECT_EQ(menu_fade_running(menu_), 0) << frame;
    }
  }
  EXPECT_EQ(covered, 31);
  EXPECT_FLOAT_EQ(menu_->fFadeLevel, 0);

  menu_fade(menu_, 0, 2);
  for (int frame = 1; frame <= 4; ++frame) {
    open_frame(8, 5);
    menu_renderer_flush(menu_);
    ASSERT_EQ(menu_->nDrawCount, 1) << frame;
    EXPECT_EQ(menu_->aDraws[0].pTexture, menu_->pBlackTexture);
    EXPECT_FLOAT_EQ(menu_->aDraws[0].uniforms.alphaMul, frame == 1 ? 0.5f : 1.0f);
  }
  EXPECT_EQ(menu_fade_running(menu_), 0);
}

TEST_F(MenuTest, AFrameDrawsItsLayersLetterboxedIntoTheTarget) {
  // A picture of colour 10 with a square of colour 11, a block with a
  // transparent corner, a rectangle, text in colour 40, and a layer-1 quad
  // that is never drawn.
  std::vector<uint8_t> picture(256000, 10);
  for (int y = 300; y < 340; ++y) std::memset(picture.data() + y * 640 + 500, 11, 40);
  picture[0] = picture[1] = picture[2] = picture[3] = 0;
  ASSERT_EQ(menu_load_sheet(menu_, 0, picture.data(), master_palette, 256000), 1);
  std::vector<uint8_t> square(16 * 16, 20);
  square[0] = 0;
  const std::vector<uint8_t> blocks = sheet_bytes({{16, 16, square}});
  ASSERT_EQ(menu_load_sheet(menu_, 1, blocks.data(), master_palette, static_cast<uint32_t>(blocks.size())), 1);
  load_font(2);

  const int w = 800, h = 400;  // a 640 x 400 picture with bars of 80 on either side
  SDL_GPUTexture* target = open_frame(w, h);
  menu_draw_picture(menu_, 0);
  menu_draw_block(menu_, 1, 0, 100, 100, 0, master_palette);
  menu_draw_block(menu_, 1, 0, 200, 100, -1, master_palette);
  menu_fill_rect(menu_, 300, 50, 20, 10, 30, master_palette);
  menu_draw_text(menu_, 2, "A", map_, offsets_, 400, 200, 40, 0, master_palette);
  menu_renderer_set_draw_layer(menu_, 1);
  menu_fill_rect(menu_, 500, 300, 40, 40, 50, master_palette);
  menu_renderer_set_draw_layer(menu_, 2);
  menu_renderer_flush(menu_);
  const std::vector<uint8_t> pixels = read_rgba(device_, target, w, h);
  ASSERT_FALSE(pixels.empty());
  keep_picture("menu-frame", pixels, w, h);
  const auto at = [&](int x, int y) { return pixel_at(pixels, w, x + 80, y); };
  const tRgba black{0, 0, 0, 255};
  EXPECT_EQ(pixel_at(pixels, w, 0, 200), black);
  EXPECT_EQ(pixel_at(pixels, w, 79, 10), black);
  EXPECT_EQ(pixel_at(pixels, w, 720, 399), black);
  EXPECT_EQ(at(10, 10), index_colour(10));
  EXPECT_EQ(at(0, 0), black);  // the picture's own index 0, drawn opaque black over black
  EXPECT_EQ(at(105, 105), index_colour(20));
  EXPECT_EQ(at(100, 100), index_colour(10));  // the transparent corner shows the picture
  EXPECT_EQ(at(200, 100), index_colour(0));   // drawn opaque: colour 0
  EXPECT_EQ(at(310, 55), index_colour(30));
  EXPECT_EQ(at(402, 204), index_colour(40));  // colour 143 became the text's colour
  EXPECT_EQ(at(400, 202), index_colour(10));  // the glyph's transparent corner
  EXPECT_EQ(at(520, 320), index_colour(11));  // layer 1 is never drawn

  // A frame with nothing queued still clears the target to black.
  target = open_frame(64, 40);
  menu_renderer_flush(menu_);
  const std::vector<uint8_t> empty = read_rgba(device_, target, 64, 40);
  ASSERT_FALSE(empty.empty());
  EXPECT_EQ(pixel_at(empty, 64, 32, 20), black);

  // Half way through a fade out everything is at half its brightness.
  menu_fade(menu_, 0, 2);
  target = open_frame(w, h);
  menu_draw_picture(menu_, 0);
  menu_renderer_set_draw_layer(menu_, 2);
  menu_renderer_flush(menu_);
  const std::vector<uint8_t> faded = read_rgba(device_, target, w, h);
  ASSERT_FALSE(faded.empty());
  const tRgba full = index_colour(10), half = pixel_at(faded, w, 90, 10);
  EXPECT_NEAR(half.r, full.r / 2, 1);
  EXPECT_NEAR(half.g, full.g / 2, 1);
  EXPECT_NEAR(half.b, full.b / 2, 1);
}

// A screen that begins its frame twice before presenting it (the frame
// start of its own and that of a shared helper) still submits the swapchain
// texture it acquired, once.
TEST_F(GpuTest, AFrameBegunTwiceKeepsItsSwapchainTextureAndIsSubmittedOnce) {
  SDL_Window* window = SDL_CreateWindow("menu test", 320, 200, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  ASSERT_TRUE(SDL_ClaimWindowForGPUDevice(device_, window)) << SDL_GetError();
  g_window = window;  // what the frame start asks about the window
  tMenuRenderer* menu = menu_renderer_create(device_, window);
  ASSERT_NE(menu, nullptr);
  for (int attempt = 0; attempt < 100 && !menu->pCommandBuffer; ++attempt) {
    menu_renderer_begin_frame(menu);
    if (!menu->pCommandBuffer) SDL_Delay(10);
  }
  ASSERT_NE(menu->pCommandBuffer, nullptr);
  SDL_GPUCommandBuffer* first = menu->pCommandBuffer;
  SDL_GPUTexture* swapchain = menu->pSwapchainTexture;
  menu_fill_rect(menu, 0, 0, 10, 10, 40, master_palette);
  menu_renderer_begin_frame(menu);
  EXPECT_EQ(menu->pCommandBuffer, first);
  EXPECT_EQ(menu->pSwapchainTexture, swapchain);
  EXPECT_EQ(menu->nVertexCount, 0);  // the queues start again
  menu_renderer_flush(menu);
  EXPECT_EQ(menu->pCommandBuffer, nullptr);
  SDL_WaitForGPUIdle(device_);
  menu_renderer_destroy(menu);
  g_window = nullptr;
  SDL_ReleaseWindowFromGPUDevice(device_, window);
  SDL_DestroyWindow(window);
}

TEST_F(GpuTest, WithoutSpirvOrMslTheMenusStayInSoftware) {
  LogCapture log;
  scene_shader_formats_override = SDL_GPU_SHADERFORMAT_DXIL;
  tMenuRenderer* menu = menu_renderer_create(device_, nullptr);
  scene_shader_formats_override = 0;
  EXPECT_EQ(menu, nullptr);
  EXPECT_TRUE(log.contains("Failed to create menu shaders"));
  menu_renderer_destroy(menu);
}

}  // namespace
