// The generated data folder through the real loaders: a palette, a
// full-screen picture, a font and a texture pack draw into the 8-bit frame,
// and the frame goes out through the platform's PNG writer.
#include <gtest/gtest.h>

#include <SDL3_image/SDL_image.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "base/buffers.h"
#include "base/screen.h"
#include "platform/png_writer.h"
#include "tests/support/run_program.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/texture_packs.h"

namespace {

TEST(GeneratedAssets, PictureFontAndTexturesDrawAndWriteAPng) {
  const std::string zantor = ZANTOR_BINARY;
  const std::string root = make_temp_dir("assets");
  tProgramResult made = run_program(zantor.substr(0, zantor.rfind('/')) + "/tools/zantor-mkdata", {root});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  char old_dir[4096];
  ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  ASSERT_EQ(chdir((root + "/DIDUDAR").c_str()), 0);

  std::vector<uint8_t> frame(SCREEN_BUFFER_SIZE);
  uint8_t* saved_frame = screen_buffer;
  screen_buffer = frame.data();

  hires = -1;  // the menus' 640 x 400 frame
  set_display_mode();
  ASSERT_EQ(load_palette("frontend.pal"), 1);
  uint8_t* picture = load_picture("frontend.bm");
  copy_screen_picture(frame.data(), picture);

  // The generated fonts map the printable characters to blocks in order.
  uint8_t map[256];
  std::memset(map, 255, sizeof map);
  for (int c = 33; c < 127; ++c) map[c] = static_cast<uint8_t>(c - 33);
  int32_t offsets[256] = {};
  uint8_t* font = load_picture("font1.bm");
  const int end = fe_print_text(font, "ZANTOR DEMO DATA", map, offsets, 40, 40, 143, 0);
  EXPECT_GT(end, 40 + 16 * 4) << "every glyph of the text was drawn";

  // Four tiles of the track's texture pack from its band layout, side by side.
  int32_t tiles = 0;
  char error[256];
  uint8_t* pack = load_texture_pack("texture.drh", 0, 0, &tiles, error, sizeof error);
  ASSERT_NE(pack, nullptr) << error;
  EXPECT_GE(tiles, 4);
  for (int row = 0; row < 64; ++row) std::memcpy(&frame[(300 + row) * 640 + 40], pack + row * 256, 256);

  std::set<uint8_t> colours(frame.begin(), frame.end());
  EXPECT_GT(colours.size(), 8u) << "picture, text and tiles give many colours";

  const std::string png = root + "/assets.png";
  ASSERT_EQ(write_png_indexed(png.c_str(), frame.data(), master_palette, 640, 400), 0);
  SDL_Surface* read = IMG_Load(png.c_str());
  ASSERT_NE(read, nullptr) << SDL_GetError();
  EXPECT_EQ(read->w, 640);
  EXPECT_EQ(read->h, 400);
  SDL_DestroySurface(read);
  if (const char* keep = std::getenv("ZANTOR_TEST_PNG_DIR"))
    std::filesystem::copy_file(png, std::string(keep) + "/generated_assets.png",
                               std::filesystem::copy_options::overwrite_existing);

  release_buffer(&pack);
  release_buffer(&font);
  release_buffer(&picture);
  screen_buffer = saved_frame;
  ASSERT_EQ(chdir(old_dir), 0);
  std::filesystem::remove_all(root);
}

}  // namespace
