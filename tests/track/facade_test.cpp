// The two render facades and the software game renderer: mode switches at
// frame start, what the GPU side is handed, the software drawing operations,
// fades, the validated sprite-block print and the RGBA copy geometry.
#include <gtest/gtest.h>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_log.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/angle_tables.h"
#include "base/buffers.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/car_drawing.h"
#include "frontend/frontend_globals.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "tests/track/fake_gpu.h"
#include "tests/track/render_support.h"
#include "track/frontend_renderer.h"
#include "track/game_renderer.h"
#include "track/game_renderer_sw.h"
#include "track/horizon.h"
#include "track/hud_fonts.h"
#include "track/palette.h"
#include "track/renderer_inputs.h"
#include "track/texture_packs.h"
#include "track/track_scene.h"

namespace {

// Channel c of palette colour i, kept within 0 to 63. Colour 63 gives 63, 15 and 0, and the fade
// tests watch its first channel because it starts at the full value.
uint8_t ramp(int i, int c) { return static_cast<uint8_t>(c == 0 ? i % 64 : c == 1 ? i / 4 : 63 - i % 64); }

// The renderers share global state such as the palette, the fade, the snapshot settings and the
// installed GPU functions. SetUp brings the settings and palette to a known start, and TearDown
// ends fades and removes the fake back end, even after a failed assertion.
class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fade outlives the test that started it, so any leftover one is ended before the new
    // palette is loaded.
    finish_palette_fade();
    g_snapshot_mode = g_snapshot_kind = 0;
    display_mode_current = 0;
    detail_flags = 0;
    reset_frame(640, 400);
    write_file("ramp.pal", palette_file(ramp));
    ASSERT_EQ(load_palette("ramp.pal"), 1);
  }
  void TearDown() override {
    finish_palette_fade();
    uninstall_fake_gpu();
    g_snapshot_mode = g_snapshot_kind = 0;
  }
  tScratchFolder folder;
};

// ---- front end ----

TEST_F(FacadeTest, FrontEndAsksForGpuInVainWithoutAMenuRenderer) {
  tFrontendRenderer* r = frontend_render_create(nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->pMenu, nullptr);
  frontend_render_set_software(r, 0);
  // The request for GPU mode is turned down at once, since there is no menu renderer: even the
  // wanted mode stays software.
  EXPECT_EQ(frontend_render_wants_software(r), 1);
  frontend_render_begin_frame(r);
  EXPECT_EQ(frontend_render_is_software(r), 1);
  frontend_render_destroy(r);
  // Without a facade the queries answer as software.
  EXPECT_EQ(frontend_render_is_software(nullptr), 1);
  EXPECT_EQ(frontend_render_set_image(nullptr, 0, nullptr, nullptr), 1);
  EXPECT_EQ(frontend_render_fade_running(nullptr), 0);
}

TEST_F(FacadeTest, FrontEndSwitchesAtFrameStartAndReuploadsItsOwnCopies) {
  install_fake_gpu();
  tFrontendRenderer* r = frontend_render_create(fake_device(0), fake_window());
  ASSERT_NE(r->pMenu, nullptr);
  // Taken from getbuffer because release_buffer gives it back at the end of the test.
  uint8_t* picture = static_cast<uint8_t*>(getbuffer(64));
  std::memset(picture, 5, 64);
  uint8_t palette[PALETTE_BYTES];
  std::memset(palette, 7, sizeof palette);
  EXPECT_EQ(frontend_render_set_image(r, 2, picture, palette), 0);  // both modes software: no upload
  // This slot gets the same answer as slot 2, yet only one sheet is uploaded when the mode
  // switches below.
  EXPECT_EQ(frontend_render_set_image(r, 16, picture, palette), 0);
  EXPECT_TRUE(fake_gpu.sheet_palettes.empty());

  frontend_render_set_software(r, 0);
  EXPECT_EQ(frontend_render_wants_software(r), 0);
  EXPECT_EQ(frontend_render_is_software(r), 1);  // not before the frame starts
  // Changing 7 to 9 after the hand-over shows whether the facade kept its own palette: an upload
  // made from the caller's array would carry 9.
  std::memset(palette, 9, sizeof palette);       // the caller's palette moved on meanwhile
  frontend_render_begin_frame(r);
  EXPECT_EQ(frontend_render_is_software(r), 0);
  EXPECT_EQ(fake_gpu.menu_begin_frames, 1);
  ASSERT_EQ(fake_gpu.sheet_palettes.size(), 1u);
  EXPECT_EQ(fake_gpu.sheet_palettes[0][0], 7);      // uploaded with the palette it was given
  EXPECT_NE(fake_gpu.sheet_pictures[0], picture);  // from the facade's own copy
  // The fake keeps only the picture's pointer, so this read has to come before the facade and its
  // copies are destroyed.
  EXPECT_EQ(fake_gpu.sheet_pictures[0][0], 5);

  // Back to software: full brightness from the master palette, no fade.
  palette_level = 0;
  // Level 0 darkens the working palette first. The comparison with the master palette below can
  // then succeed only if the switch restored full brightness.
  apply_palette_level();
  frontend_render_set_software(r, 1);
  frontend_render_begin_frame(r);
  EXPECT_EQ(frontend_render_is_software(r), 1);
  EXPECT_EQ(std::memcmp(working_palette, master_palette, PALETTE_BYTES), 0);
  frontend_render_destroy(r);
  release_buffer(&picture);
}

TEST_F(FacadeTest, FrontEndFillIsClippedToTheFrame) {
  tFrontendRenderer* r = frontend_render_create(nullptr, nullptr);
  // Empty or outside rectangles change nothing: zero width, starts at x 640 or y 400, and one from
  // -40 to -20. Of the 20 x 20 at (-10, -10), 10 x 10 = 100 pixels remain; at (630, 395), 10 x 5 =
  // 50 remain.
  const struct {
    int x, y, w, h;
    size_t pixels;
  } cases[] = {{5, 5, 0, 10, 0}, {640, 5, 10, 10, 0}, {5, 400, 10, 10, 0}, {-40, -10, 20, 20, 0}, {-10, -10, 20, 20, 100},
               {630, 395, 100, 100, 50}};
  for (const auto& c : cases) {
    // Each case starts from a fresh frame, or the pixels of the previous fill would be counted
    // again.
    reset_frame(640, 400);
    frontend_render_fill_rect(r, c.x, c.y, c.w, c.h, 3, nullptr);
    std::vector<std::pair<int, int>> changed = changed_pixels(0);
    EXPECT_EQ(changed.size(), c.pixels) << c.x << "," << c.y;
    for (auto [x, y] : changed) {
      ASSERT_GE(x, std::max(c.x, 0));
      ASSERT_LT(x, c.x + c.w);
      ASSERT_GE(y, std::max(c.y, 0));
    }
  }
  frontend_render_destroy(r);
}

TEST_F(FacadeTest, FrontEndSoftwareDrawsFromTheScreensPictures) {
  tFrontendRenderer* r = frontend_render_create(nullptr, nullptr);
  front_pictures[3] = make_block_sheet({{2, 1, {8, 8}}});
  frontend_render_draw_block(r, 3, 0, 100, 100, 0, nullptr);
  frontend_render_draw_block(r, 4, 0, 200, 100, 0, nullptr);  // an empty slot draws nothing
  frontend_render_draw_block(r, 3, 1, 300, 100, 0, nullptr);  // no such block
  // The sheet's only block is 2 wide and 1 high, so exactly two pixels change, and the two calls
  // that name a missing sheet or block add none.
  EXPECT_EQ(changed_pixels(0), (std::vector<std::pair<int, int>>{{100, 100}, {101, 100}}));
  // Shrinks the game's screen size to show that the box ignores it. Its far corner is at 600 + 20
  // - 1 = 619 and 300 + 20 - 1 = 319, and the smaller size is still set afterwards.
  screen_width = 320;
  screen_height = 200;
  frontend_render_draw_box(r, 600, 300, 20, 20, 4, nullptr);  // always in 640 x 400
  EXPECT_EQ(screen_buffer[300 * 640 + 600], 4);
  EXPECT_EQ(screen_buffer[319 * 640 + 619], 4);
  EXPECT_EQ(screen_width, 320);
  release_buffer(&front_pictures[3]);
  frontend_render_destroy(r);
}

TEST_F(FacadeTest, FrontEndSoftwareFadeInStartsFromBlackAtThePresent) {
  tFrontendRenderer* r = frontend_render_create(nullptr, nullptr);
  palette_level = 32;
  apply_palette_level();
  frontend_render_fade(r, 1, 0);
  // The fade counts as running from the request on, although the palette is left alone until a
  // present.
  EXPECT_EQ(frontend_render_fade_running(r), 1);
  EXPECT_NE(working_palette[3 * 63], 0);  // nothing changes before the present
  frontend_render_present(r);
  EXPECT_EQ(working_palette[3 * 63], 0);  // level 0 shown first
  EXPECT_EQ(fade_palette_running(), -1);
  frontend_render_present(r);
  // Each present raises the level by one out of 32. The channel's full value is 63, so level 1
  // gives 63 >> 5 = 1 and level 2 gives 126 >> 5 = 3.
  EXPECT_EQ(working_palette[3 * 63], (63 * 1) >> 5);
  frontend_render_present(r);
  EXPECT_EQ(working_palette[3 * 63], (63 * 2) >> 5);
  // Jumps to the end of the fade instead of presenting the remaining levels one by one.
  finish_palette_fade();
  EXPECT_EQ(frontend_render_fade_running(r), 0);

  // A named snapshot screen shows its frame at once.
  g_snapshot_mode = 1;
  g_snapshot_kind = 2;
  // Cleared first, so that the 1 expected below can only come from this present.
  g_screen_ready = 0;
  frontend_render_fade(r, 1, 0);
  frontend_render_present(r);
  EXPECT_EQ(fade_palette_running(), 0);
  EXPECT_EQ(g_screen_ready, 1);
  frontend_render_destroy(r);
}

// ---- game view ----

TEST_F(FacadeTest, GameModeSwitchWaitsForFrameStart) {
  install_fake_gpu();
  tGameRenderer* r = game_render_create(fake_device(1), fake_window());
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->pGpu, nullptr);
  game_render_set_software(r, 0);
  // The call only records the wanted mode. The mode in use changes in begin_frame, so one frame is
  // never drawn half by each renderer.
  EXPECT_EQ(game_render_is_software(r), 1);
  game_render_begin_frame(r);
  EXPECT_EQ(game_render_is_software(r), 0);
  // The scene keeps its own flag for the active side, and it has to follow the facade's switch.
  EXPECT_EQ(r->pScene->bGpuActive, 1);
  // A dimmed level left from GPU mode would darken the software picture. The switch back sets it
  // to 32, full brightness.
  palette_level = 3;
  game_render_set_software(r, 1);
  EXPECT_EQ(game_render_is_software(r), 0);
  game_render_begin_frame(r);
  EXPECT_EQ(game_render_is_software(r), 1);
  EXPECT_EQ(fake_gpu.scene_cancels, 1);  // the GPU frame being recorded is dropped
  EXPECT_EQ(palette_level, 32);
  game_render_destroy(r);
  // The scene back end belongs to the facade: destroying the facade destroys it, exactly once.
  EXPECT_EQ(fake_gpu.scenes_destroyed, 1);
}

TEST_F(FacadeTest, GameTexturesByIndexAndTheirHandles) {
  tGameRenderer* r = game_render_create(nullptr, nullptr);
  std::vector<uint8_t> pack(BAND_BYTES, 1);
  EXPECT_EQ(game_render_load_texture(r, pack.data(), 256, 64, 40, 0), 0);
  EXPECT_EQ(game_render_has_texture(r, 40), 0);
  // A handle is the index plus one, so index 5 gives 6 and 0 is free to mean no texture.
  EXPECT_EQ(game_render_load_texture(r, pack.data(), 256, 64, 5, 0), 6);
  EXPECT_EQ(game_render_has_texture(r, 5), 6);
  EXPECT_EQ(game_render_has_texture(r, 4), 0);
  tGameRenderTextureStats stats;
  game_render_get_texture_stats(r, &stats);
  EXPECT_EQ(stats.nRetainedSlots, 2);  // index 40 took a slot but no handle
  // Freeing takes the handle, 6, while the query after it takes the index, 5.
  game_render_free_texture(r, 6);
  EXPECT_EQ(game_render_has_texture(r, 5), 0);
  game_render_destroy(r);
}

TEST_F(FacadeTest, SoftwareTextureTableHoldsThirtyOnePacks) {
  tGameRenderSw* sw = game_render_sw_create(nullptr, nullptr);
  std::vector<uint8_t> pack(BAND_BYTES, 1);
  // Fills the table with indices 0 to 30, which give handles 1 to 31. Index 31 is then refused
  // with 0, but index 7 can still be reloaded in the full table.
  for (int index = 0; index < 31; ++index)
    ASSERT_EQ(game_render_sw_load_texture(sw, pack.data(), 256, 64, index, 0), index + 1);
  EXPECT_EQ(game_render_sw_load_texture(sw, pack.data(), 256, 64, 31, 0), 0);
  EXPECT_EQ(game_render_sw_texture_slot(sw, 31), 0);
  EXPECT_EQ(game_render_sw_load_texture(sw, pack.data(), 256, 64, 7, 0), 8);  // reloading frees its slot first
  game_render_sw_destroy(sw);
}

TEST_F(FacadeTest, PolygonsWithoutAUsableTextureAreDrawnInTheirColour) {
  tGameRenderer* r = game_render_create(nullptr, nullptr);
  // Every texel is 77, a value none of the cases use as a flat colour. A band is 256 x 64 and
  // holds four tiles, so 38 bands hold 152, enough for the 150 tiles declared.
  std::vector<uint8_t> pack(BAND_BYTES * 38, 77);
  clear_texture_tables();
  set_texture_tile_pointers(pack.data(), 0, 0, 150);
  track_texture_count = 150;
  ASSERT_EQ(game_render_load_texture(r, pack.data(), 256, 38 * 64, 0, 0), 1);
  game_render_set_target_rect(r, 0, 0, 640, 400);
  texture_corner_uvs(0, 0);
  // The low byte of the flags is both tile number and fallback colour. Handle 0 means no texture,
  // 33 is beyond the table and tile 200 is past the 150 loaded, so these are filled with 7, 7 and
  // 200. Tile 9 exists and shows the texel 77.
  const struct {
    int handle;
    uint32_t flags;
    uint8_t colour;
  } cases[] = {{0, POLY_TEXTURED | 7, 7}, {33, POLY_TEXTURED | 7, 7}, {1, POLY_TEXTURED | 200, 200}, {1, POLY_TEXTURED | 9, 77}};
  for (const auto& c : cases) {
    reset_frame(640, 400);
    tPolygonRecord rec = {c.flags, 4, {{20, 10}, {10, 10}, {10, 20}, {20, 20}}};
    game_render_draw_polygon(r, &rec, c.handle, nullptr);
    // The polygon spans 10 to 20 both ways, so (15, 15) lies well inside and does not depend on
    // how edges are rounded.
    EXPECT_EQ(frame_pixel(15, 15), c.colour) << c.handle << " " << (c.flags & 0xFF);
  }
  game_render_destroy(r);
}

TEST_F(FacadeTest, GpuHorizonPolygonAndTheNoHorizonBit) {
  install_fake_gpu();
  tGameRenderer* r = game_render_create(fake_device(1), fake_window());
  game_render_set_software(r, 0);
  game_render_begin_frame(r);
  camera_pitch = camera_roll = 0;
  camera_chunk = 3;
  // Only the low byte of the word is the ground colour: 0x1234 must reach the back end as 0x34.
  chunk_horizon_words[3] = 0x1234;
  // The chunk count is a global that SetUp does not reset, so it is saved here and put back at the
  // end.
  const int32_t saved_chunk_count = chunk_count;
  chunk_count = 4;  // the ground colour is read only from a chunk of the track
  build_angle_tables();
  tSceneCamera camera = {0, 0, 0, 1, 0, 270, 3};
  tSceneProjection projection = {{0, 0, 1, -1, 0, 0, 0, 1, 0}, 128, 159, 115, 0};
  // Level view at 640 x 400: the horizon lies on row 168, normalised y 0.16.
  game_render_draw_horizon(r, &camera, &projection);
  EXPECT_EQ(fake_gpu.horizon_colour, 0x34);
  EXPECT_EQ(fake_gpu.horizon_fill, 1);
  ASSERT_EQ(fake_gpu.horizon_count, 4);
  // Four x, y pairs with y pointing up: row 168 of 400 becomes 1 - 2 x 168 / 400 = 0.16. The
  // polygon spans the full width from the horizon to the top edge.
  const float expected[8] = {1, 0.16f, 1, 1, -1, 1, -1, 0.16f};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(fake_gpu.horizon_points[i], expected[i], 1e-5) << i;
  detail_flags = 0x10;
  game_render_draw_horizon(r, &camera, &projection);
  // With the bit set the back end is still called, with colour -1 and no points, so the horizon of
  // the previous frame is replaced and not kept.
  EXPECT_EQ(fake_gpu.horizon_colour, -1);
  EXPECT_EQ(fake_gpu.horizon_fill, 0);
  EXPECT_EQ(fake_gpu.horizon_count, 0);
  chunk_count = saved_chunk_count;
  game_render_destroy(r);
}

TEST_F(FacadeTest, GpuOnlyCallsWithoutABackEndChangeNothing) {
  tGameRenderer* r = game_render_create(nullptr, nullptr);
  EXPECT_EQ(game_render_gpu_backend(r), nullptr);
  // These calls need a back end to have an effect. Without one they have to return quietly,
  // because callers make them in either mode.
  game_render_set_fog_color(r, 0.5f, 0.5f, 0.5f);
  game_render_set_wireframe(r, 1);
  game_render_set_gamma(r, 2.0f);
  game_render_set_crt_filter(r, nullptr);
  game_render_begin_inset(r, 0.5f);
  game_render_end_inset(r, 100, 100);
  game_render_dim(r);
  // Started at -1 so that the zeros below prove both counts were written.
  int commands = -1, vertices = -1;
  game_render_get_draw_stats(r, &commands, &vertices);
  EXPECT_EQ(commands, 0);
  EXPECT_EQ(vertices, 0);
  EXPECT_FALSE(game_render_claim_gpu(r, nullptr));
  EXPECT_FALSE(game_render_claim_gpu(r, fake_device(1)));  // the placeholders make no back end
  EXPECT_EQ(game_render_is_software(r), 1);
  // GPU mode is refused without a back end: the next frame still draws in
  // software (the Tab key would otherwise leave the race view frozen).
  game_render_set_software(r, 0);
  game_render_begin_frame(r);
  EXPECT_EQ(game_render_is_software(r), 1);
  // Split view must not open a way round the refusal, so the same request is repeated with it on.
  game_render_set_split_view(r, 1);
  game_render_set_software(r, 0);
  game_render_begin_frame(r);
  EXPECT_EQ(game_render_is_software(r), 1);
  game_render_destroy(r);
}

TEST_F(FacadeTest, ClaimingAGpuReportsWhyItFailed) {
  install_fake_gpu();
  tGameRenderer* r = game_render_create(nullptr, nullptr);
  // The fake's game back end sets no SDL error when it fails, so the text checked below has to
  // come from the facade.
  fake_gpu.game_backend_fails = 1;
  EXPECT_FALSE(game_render_claim_gpu(r, fake_device(1)));
  EXPECT_STREQ(SDL_GetError(), "game GPU backend allocation failed");
  fake_gpu.game_backend_fails = 0;
  // A failed claim can be tried again. Once a device is held, claiming the same one succeeds
  // without change and a different one is refused.
  EXPECT_TRUE(game_render_claim_gpu(r, fake_device(1)));
  EXPECT_TRUE(game_render_claim_gpu(r, fake_device(1)));
  EXPECT_FALSE(game_render_claim_gpu(r, fake_device(2)));
  game_render_destroy(r);
}

// ---- software game renderer ----

struct tLogCapture {
  // Static because SDL takes a plain function pointer. The vector to append to arrives through the
  // user pointer.
  static void output(void* user, int, SDL_LogPriority, const char* message) {
    static_cast<std::vector<std::string>*>(user)->push_back(message);
  }
  // Diverts SDL's log into lines while the object lives. The previous function and its user
  // pointer are saved first, as the destructor needs both.
  tLogCapture() {
    SDL_GetLogOutputFunction(&previous, &previous_user);
    SDL_SetLogOutputFunction(output, &lines);
  }
  // SDL holds a pointer to lines, a member of this object, so the old output must be back before
  // the object goes away.
  ~tLogCapture() { SDL_SetLogOutputFunction(previous, previous_user); }
  std::vector<std::string> lines;
  SDL_LogOutputFunction previous = nullptr;
  void* previous_user = nullptr;
};

TEST_F(FacadeTest, PrintBlockDrawsOnlyBlocksInsideTheirPicture) {
  tGameRenderer* r = game_render_create(nullptr, nullptr);
  // Three headers of 12 bytes each (width, height, offset) are followed by 16 pixels from byte 36,
  // 52 bytes in all.
  uint8_t* sheet = static_cast<uint8_t*>(getbuffer(12 * 3 + 16));
  // Block 0 needs 4 x 4 = 16 bytes and ends exactly at 52. Block 2 needs 4 x 5 = 20 and would end
  // at 56.
  const int32_t headers[9] = {4, 4, 36, 641, 1, 36, 4, 5, 36};  // fits, 641 wide, runs past the end
  std::memcpy(sheet, headers, sizeof headers);
  std::memset(sheet + 36, 6, 16);
  // A block slot's handle is the slot plus one, as with textures. Slot 32 is out of range and
  // gives 0.
  EXPECT_EQ(game_render_set_block_slot(r, 2, sheet), 3);
  EXPECT_EQ(game_render_set_block_slot(r, 32, sheet), 0);
  scr_size = 64;
  tLogCapture log;
  game_render_print_block(r, 2, 0, screen_buffer + 10 * 640 + 10);
  // The 4 x 4 block is drawn at its own size with scr_size at 64, hence 16 pixels.
  EXPECT_EQ(changed_pixels(0).size(), 16u);
  reset_frame(640, 400);
  // Block 3 has no header, since pixels already start where it would be, and -1 lies before the
  // sheet. Each of the four calls draws nothing and logs one line.
  for (int block : {1, 2, 3, -1}) game_render_print_block(r, 2, block, screen_buffer);
  EXPECT_TRUE(changed_pixels(0).empty());
  ASSERT_EQ(log.lines.size(), 4u);
  char expected[160];
  std::snprintf(expected, sizeof expected, "game_render_sw_print_block: skipped invalid block slot=2 idx=1 ptr=%p bytes=52",
                static_cast<void*>(sheet));
  EXPECT_EQ(log.lines[0], expected);
  game_render_destroy(r);
  release_buffer(&sheet);
}

TEST_F(FacadeTest, SoftwareEndFrameRunsAPendingFadeIn) {
  tGameRenderer* r = game_render_create(nullptr, nullptr);
  palette_level = 32;
  game_render_fade(r, 1);
  EXPECT_EQ(game_render_fade_running(r), 1);
  game_render_end_frame(r);
  // The first end_frame shows level 0, so the new scene starts from black although the level was
  // 32 just before.
  EXPECT_EQ(working_palette[3 * 63], 0);
  EXPECT_EQ(fade_palette_running(), -1);
  finish_palette_fade();
  game_render_end_frame(r);  // no fade: the frame shows at the current level
  EXPECT_EQ(working_palette[3 * 63], master_palette[3 * 63]);
  EXPECT_EQ(g_screen_ready, 1);
  game_render_destroy(r);
}

// The source size, the output size, and the rectangle of the output that the picture should fill.
// The rest of the output is border.
struct tRgbaCase {
  int source_width, source_height, width, height;
  int image_left, image_top, image_width, image_height;
};

TEST_F(FacadeTest, RgbaCopyFitsCentresAndConverts) {
  tGameRenderer* r = game_render_create(nullptr, nullptr);
  palette_level = 32;
  // The picture keeps its proportions, with division rounding down. 640 x 400 in 1280 x 1024
  // becomes 1280 x 800, with (1024 - 800) / 2 = 112 rows above. 320 x 200 in 100 x 100 becomes 100
  // x 62, 19 rows down. 100 x 400 in 300 x 300 is limited by height: 75 x 300, 112 columns in.
  const tRgbaCase cases[] = {{640, 400, 1280, 1024, 0, 112, 1280, 800}, {320, 200, 100, 100, 0, 19, 100, 62},
                             {320, 200, 100, 300, 0, 119, 100, 62},     {100, 400, 300, 300, 112, 0, 75, 300}};
  for (const tRgbaCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Rows stay 640 bytes apart whatever the source width. The values run from 1 to 200 and change
    // with x and y, so a shifted sample usually gives another colour.
    for (int y = 0; y < c.source_height; ++y)
      for (int x = 0; x < c.source_width; ++x) screen_buffer[y * 640 + x] = static_cast<uint8_t>(1 + (x + y) % 200);
    // Prefilled with 0x55 so that an output byte the copy skips shows up, in the borders too: they
    // must be opaque black.
    std::vector<uint8_t> rgba(static_cast<size_t>(c.width) * c.height * 4, 0x55);
    ASSERT_EQ(game_render_copy_rgba(r, screen_buffer, 640, c.source_width, c.source_height, rgba.data(), rgba.size(),
                                    c.width * 4, c.width, c.height),
              1);
    auto pixel = [&](int x, int y) { return rgba.data() + (static_cast<size_t>(y) * c.width + x) * 4; };
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const bool inside = x >= c.image_left && x < c.image_left + c.image_width && y >= c.image_top &&
                            y < c.image_top + c.image_height;
        const uint8_t* p = pixel(x, y);
        ASSERT_EQ(p[3], 255);
        if (!inside) {
          ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << x << "," << y;
        }
      }
    // Output pixel (k, j) samples source (k x width / output width, j x height
    // / output height), as red, green, blue.
    const uint8_t* first = pixel(c.image_left, c.image_top);
    const uint8_t* colour = master_palette + 3 * screen_buffer[0];
    EXPECT_EQ(first[0], colour[0] * 255 / 63);
    // The palette holds its channels as red, blue, green, so green comes from byte 2. Values from
    // 0 to 63 are scaled by 255 / 63, which takes 63 to 255.
    EXPECT_EQ(first[1], colour[2] * 255 / 63);
    EXPECT_EQ(first[2], colour[1] * 255 / 63);
    const uint8_t* last = pixel(c.image_left + c.image_width - 1, c.image_top + c.image_height - 1);
    // The last output pixel samples just short of the source's edge: for 320 x 200 shown at 100 x
    // 62, column 99 x 320 / 100 = 316 and row 61 x 200 / 62 = 196.
    const int sx = (c.image_width - 1) * c.source_width / c.image_width;
    const int sy = (c.image_height - 1) * c.source_height / c.image_height;
    const uint8_t* last_colour = master_palette + 3 * screen_buffer[sy * 640 + sx];
    EXPECT_EQ(last[0], last_colour[0] * 255 / 63);
  }
  game_render_destroy(r);
}

TEST_F(FacadeTest, RgbaCopyRefusesInconsistentSizesAndLeavesTheDestination) {
  tGameRenderer* r = game_render_create(nullptr, nullptr);
  std::vector<uint8_t> rgba(64 * 64 * 4, 0x55);
  // One fault per case: no source width, no output width, a source stride of 100 under the width
  // of 320, an output stride of 255 under 64 x 4 = 256, and a buffer one byte short.
  const struct {
    int source_stride, source_width, source_height, stride, width, height;
    size_t size;
  } cases[] = {{640, 0, 200, 256, 64, 64, rgba.size()},   {640, 320, 200, 256, 0, 64, rgba.size()},
               {100, 320, 200, 256, 64, 64, rgba.size()}, {640, 320, 200, 255, 64, 64, rgba.size()},
               {640, 320, 200, 256, 64, 64, rgba.size() - 1}};
  for (const auto& c : cases)
    EXPECT_EQ(game_render_copy_rgba(r, screen_buffer, c.source_stride, c.source_width, c.source_height, rgba.data(),
                                    c.size, c.stride, c.width, c.height),
              0);
  // The sizes are checked before anything is written, so a refused copy leaves each byte at 0x55.
  EXPECT_EQ(std::count(rgba.begin(), rgba.end(), 0x55), static_cast<long>(rgba.size()));
  game_render_destroy(r);
}

}  // namespace
