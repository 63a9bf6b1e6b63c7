// The logo and title screens on fixture pictures: the logo's 5 s hold on a
// clock of the test's own, which clicks count, the title's picture fallbacks
// and its sequence, and the accent folding of its leave handler.
#include <gtest/gtest.h>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/keyboard.h"
#include "base/screen.h"
#include "frontend/logo_title.h"
#include "platform/pointer.h"
#include "sound/sound.h"
#include "tests/track/render_support.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"
#include "track/picture.h"

namespace {

uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now; }

uint8_t ramp(int i, int c) { return static_cast<uint8_t>(c == 0 ? i / 4 : 63 - i / 4); }

// A full-screen picture whose pixels all hold `colour`.
void write_screen(const char* name, uint8_t colour) {
  write_file(name, pack_literals(std::vector<uint8_t>(SCREEN_BUFFER_SIZE, colour)));
}

void click() {
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  e.button.which = 1;
  e.button.button = SDL_BUTTON_LEFT;
  pointer_handle_event(&e);
}

class FullScreenPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_frame(640, 400);
    pointer_reset_state();
    fake_now = 1000;
    logo_clock_ms = fake_clock;
    write_file("haldrun.pal", palette_file(ramp));
    write_screen("haldrun.bm", 7);
  }
  void TearDown() override {
    logo_leave();
    title_leave();
    logo_clock_ms = saved_clock_;
    std::strcpy(g_language, "English");
    reset_font_maps();
  }
  // Runs `update` until it leaves `stage` (or returns nonzero); the fades
  // follow the 70 Hz timer when it runs, else one level a call.
  static int run_while(int (*update)(), const int32_t* stage, int value) {
    int result = 0;
    for (int i = 0; i < 4000 && *stage == value && result == 0; ++i) {
      result = update();
      if (*stage == value) SDL_Delay(1);
    }
    return result;
  }

  uint64_t (*saved_clock_)() = logo_clock_ms;
  tScratchFolder folder_;
};

TEST_F(FullScreenPictures, TheLogoHoldsFiveSecondsAfterItsFadeIn) {
  logo_enter();
  EXPECT_EQ(frame_pixel(320, 200), 7);  // the picture is in the frame
  EXPECT_NE(front_pictures[0], nullptr);
  EXPECT_EQ(palette_level, 0);
  run_while(logo_update, &logo_screen.iStage, 1);
  ASSERT_EQ(logo_screen.iStage, 2);
  EXPECT_EQ(palette_level, PALETTE_FULL_LEVEL);

  // Keys do not end it; the hold ends exactly 5000 ms after the fade-in.
  key_event(SCAN_ENTER);
  fake_now += LOGO_HOLD_MS - 1;
  EXPECT_EQ(logo_update(), 0);
  EXPECT_EQ(logo_screen.iStage, 2);
  fake_now += 1;
  EXPECT_EQ(logo_update(), 0);
  EXPECT_EQ(logo_screen.iStage, 3);
  EXPECT_EQ(run_while(logo_update, &logo_screen.iStage, 3), -1);
  EXPECT_EQ(palette_level, 0);
  EXPECT_EQ(logo_update(), -1);
  logo_leave();
  EXPECT_EQ(front_pictures[0], nullptr);
}

TEST_F(FullScreenPictures, OnlyAClickDuringTheHoldEndsTheLogo) {
  logo_enter();
  click();  // during the fade-in: dropped
  run_while(logo_update, &logo_screen.iStage, 1);
  ASSERT_EQ(logo_screen.iStage, 2);
  EXPECT_EQ(logo_update(), 0);
  EXPECT_EQ(logo_screen.iStage, 2);
  click();
  EXPECT_EQ(logo_update(), 0);
  EXPECT_EQ(logo_screen.iStage, 3);  // at once, long before the 5 s
}

TEST_F(FullScreenPictures, TheTitlePictureFallsBackByPairs) {
  struct tCase {
    std::vector<const char*> files;
    const char* picture;
  };
  const tCase cases[] = {
      {{"title.bm", "title.pal", "quinped.bm", "quinped.pal"}, "title.bm"},
      {{"TITLE.BM", "title.pal"}, "title.bm"},  // any spelling
      {{"title.bm", "quinped.bm", "quinped.pal"}, "quinped.bm"},
      {{"title.bm", "quinped.bm"}, "quintit.bm"},
      {{}, "quintit.bm"},
  };
  for (const tCase& c : cases) {
    for (const char* f : {"title.bm", "TITLE.BM", "title.pal", "quinped.bm", "quinped.pal"}) std::remove(f);
    for (const char* f : c.files) write_file(f, {0});
    const char *picture = nullptr, *palette = nullptr;
    title_picture_files(&picture, &palette);
    EXPECT_STREQ(picture, c.picture);
    const std::string pair = std::string(picture).substr(0, std::string(picture).find('.'));
    EXPECT_EQ(std::string(palette), pair + ".pal");
  }
}

TEST_F(FullScreenPictures, TheTitleFadesInAndOutAndIsDone) {
  write_file("quintit.pal", palette_file(ramp));
  write_screen("quintit.bm", 9);
  title_enter();
  EXPECT_EQ(frame_pixel(0, 399), 9);
  EXPECT_EQ(hires, -1);
  run_while(title_update, &title_screen.iStage, 1);
  // Without the speech the fade-out follows the fade-in at once.
  EXPECT_EQ(title_screen.iStage, 3);
  EXPECT_EQ(run_while(title_update, &title_screen.iStage, 3), -1);
  EXPECT_EQ(palette_level, 0);
  title_leave();
  EXPECT_EQ(front_pictures[0], nullptr);
  EXPECT_EQ(title_screen.bActive, 0);
}

TEST_F(FullScreenPictures, TheTitleLeaveFoldsAccentsForTwoLanguages) {
  struct tCase {
    const char* language;
    bool folded;
  };
  const tCase cases[] = {{"Brazilian", true}, {"Saspanish", true}, {"English", false}, {"brazilian", false}};
  for (const tCase& c : cases) {
    reset_font_maps();
    std::strcpy(g_language, c.language);
    title_screen.bActive = 1;
    title_leave();
    // Front-end maps take their accented variant; the HUD's maps are folded.
    EXPECT_EQ(font2_map[0][0xE9] == font2_map[0][static_cast<uint8_t>('e')], c.folded) << c.language;
    EXPECT_EQ(font3_map[0][0xC7] == font3_map[0][static_cast<uint8_t>('C')], c.folded) << c.language;
    EXPECT_EQ(font1_ascii[0xF1] == font1_ascii[static_cast<uint8_t>('n')], c.folded) << c.language;
    EXPECT_EQ(font2_ascii[0xDA] == font2_ascii[static_cast<uint8_t>('U')], c.folded) << c.language;
    // Codes outside the table keep their glyph (font3's 196 stays its own).
    EXPECT_EQ(font3_map[0][196], 70);
  }
  // Leaving a title that is not active changes nothing.
  reset_font_maps();
  std::strcpy(g_language, "Brazilian");
  title_leave();
  EXPECT_EQ(font2_map[0][0xE9], NO_GLYPH);
}

}  // namespace
