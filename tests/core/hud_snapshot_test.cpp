// What a replay shows of the HUD, through the real program: a snapshot of
// the generated attract replay draws its message lines (the demonstration
// texts) over the view, and no dashboard (a replay has none).
#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/checksums.h"
#include "tests/support/run_program.h"

namespace {

// FNV-1a 64 of the palette indices of an indexed PNG; 0 when it is none.
uint64_t indexed_png_hash(const std::string& path, int* width, int* height) {
  SDL_Surface* s = IMG_Load(path.c_str());
  if (!s) return 0;
  uint64_t hash = 0;
  if (s->format == SDL_PIXELFORMAT_INDEX8) {
    hash = FNV1A64_BASIS;
    for (int y = 0; y < s->h; ++y)
      hash = fnv1a64(static_cast<const uint8_t*>(s->pixels) + y * s->pitch, static_cast<size_t>(s->w), hash);
  }
  *width = s->w;
  *height = s->h;
  SDL_DestroySurface(s);
  return hash;
}

TEST(HudSnapshot, TheAttractReplayShowsItsMessageLines) {
  const std::string root = make_demo_data_root("hud-snapshot");
  ASSERT_FALSE(root.empty());
  const std::string out = make_temp_dir("hud-snapshot-out");
  tProgramResult r =
      run_zantor({"--quindlet-root", root + "/DIDUDAR", "--snapshot", "INTRO1.GSS", "--frames", "150", "--out", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int w = 0, h = 0;
  const uint64_t hash = indexed_png_hash(out + "/intro1_150.png", &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  // "DEMONSTRATION" and "PRESS ANY KEY" in the panel font at the message
  // lines' places; a changed hash is a changed picture.
  EXPECT_EQ(hash, 0x844f7c14720fea87ull) << "look at " << out << "/intro1_150.png";
  if (!HasFailure()) {
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(out);
  }
}

}  // namespace
