// A menu-like frame put together from data files through the real loaders
// and the front-end facade: a full-screen picture, a font, a box, a filled
// bar and a textured polygon, shown as a picture of the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "base/screen.h"
#include "tests/track/render_support.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/rasteriser.h"
#include "track/renderer_inputs.h"
#include "track/texture_packs.h"

namespace {

// Colour i: a blue-to-orange ramp.
uint8_t warm(int i, int c) { return static_cast<uint8_t>(c == 0 ? i / 4 : c == 1 ? (i / 8) + 10 : 63 - i / 4); }

// Bands of eight rows, from colour 16 at the top to 65 at the bottom. Row 10 is in the second
// band, hence the 17 checked at (10, 10).
std::vector<uint8_t> background() {
  std::vector<uint8_t> p(SCREEN_BUFFER_SIZE);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) p[y * 640 + x] = static_cast<uint8_t>(16 + y / 8);
  return p;
}

// Two glyphs: 'H' and 'I', 7 x 9, drawn in the recolour colour.
std::vector<uint8_t> font_sheet() {
  auto glyph = [](bool h) {
    std::vector<uint8_t> g(63, 0);
    for (int r = 0; r < 9; ++r)
      for (int c = 0; c < 7; ++c)
        if ((h && (c == 0 || c == 6 || r == 4)) || (!h && (c == 3 || r == 0 || r == 8))) g[r * 7 + c] = GLYPH_RECOLOUR;
    return g;
  };
  std::vector<uint8_t> sheet(24);
  const int32_t headers[6] = {7, 9, 24, 7, 9, 24 + 63};
  std::memcpy(sheet.data(), headers, sizeof headers);
  for (bool h : {true, false}) {
    std::vector<uint8_t> g = glyph(h);
    sheet.insert(sheet.end(), g.begin(), g.end());
  }
  return sheet;
}

TEST(FrameComposition, MenuFrameFromDataFiles) {
  tScratchFolder folder;
  write_file("menu.pal", palette_file(warm));
  write_file("menu.bm", pack_literals(background()));
  write_file("font.bm", pack_literals(font_sheet()));
  // A checkerboard of 16-pixel squares in colours 200 and 250, so that a shifted or mirrored
  // texture is visible.
  std::vector<uint8_t> tiles(TILE_BYTES);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) tiles[r * 64 + c] = ((r / 16 + c / 16) % 2) ? 250 : 200;
  write_file("texture.drh", pack_literals(tiles));

  reset_frame(640, 400);
  hires = -1;
  ASSERT_EQ(load_palette("menu.pal"), 1);
  palette_level = 32;
  apply_palette_level();
  front_pictures[0] = load_picture("menu.bm");
  front_pictures[1] = load_picture("font.bm");
  // The loader takes the file from this global, so the name, the cleared tables and the texture
  // size setting must be in place before it runs.
  std::strcpy(track_texture_name, "texture.drh");
  clear_texture_tables();
  half_textures = 0;
  load_track_textures();

  tFrontendRenderer* fe = frontend_render_create(nullptr, nullptr);
  frontend_render_begin_frame(fe);
  frontend_render_draw_picture(fe, 0);
  frontend_render_fill_rect(fe, 200, 150, 240, 100, 4, nullptr);
  // The box starts 4 pixels outside the bar and is 8 larger each way, leaving an even gap.
  frontend_render_draw_box(fe, 196, 146, 248, 108, 255, nullptr);
  uint8_t map[256];
  // Characters without an entry must read as NO_GLYPH, since 0 is a real glyph, the H.
  std::memset(map, NO_GLYPH, sizeof map);
  map['H'] = 0;
  map['I'] = 1;
  const int32_t offsets[2] = {0, 0};
  frontend_render_print_text(fe, 1, "HI HI", map, offsets, 320, 170, 255, 1, nullptr);
  frontend_render_print_text_clipped(fe, 1, "HIHIHIHIHIHIHIHIHIHIHIHI", map, offsets, 320, 200, 150, 1, 220, 420, nullptr);
  texture_corner_uvs(0, 0);
  // The corners start at the top right and run anticlockwise on screen. The square is 64 x 64, the
  // size of the tile, so one texel covers one pixel.
  tPolygonRecord tile = {0, 4, {{400, 20}, {336, 20}, {336, 84}, {400, 84}}};
  draw_polygon_textured(track_texture_pack, screen_buffer, &tile, 0, 0);
  // Saved before the pixel checks, so the picture is there to look at when one of them fails.
  ASSERT_TRUE(save_frame_png("frame_composition", 640, 400));

  EXPECT_EQ(frame_pixel(10, 10), 17);      // the picture
  EXPECT_EQ(frame_pixel(210, 240), 4);     // the bar
  EXPECT_EQ(frame_pixel(196, 200), 255);   // its box
  EXPECT_EQ(frame_pixel(338, 22), 200);    // the textured tile
  // 22 pixels into the tile is the second square, colour 250; the check before it, 2 pixels in, is
  // the first, colour 200.
  EXPECT_EQ(frame_pixel(338 + 20, 22), 250);
  // The hash covers the whole buffer, so a change to any drawing step above alters it. Look at the
  // saved picture before entering a new value.
  EXPECT_EQ(fnv1a(screen_buffer, SCREEN_BUFFER_SIZE), 0xe29d61bfee9d613full);  // checked by eye

  frontend_render_destroy(fe);
  // The pictures and the texture pack are held by globals, not by the facade, so they are released
  // separately once the facade is gone.
  release_buffer(&front_pictures[0]);
  release_buffer(&front_pictures[1]);
  release_buffer(&track_texture_pack);
}

}  // namespace
