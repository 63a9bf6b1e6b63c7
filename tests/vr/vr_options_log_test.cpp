// The VR options file's text and the VR log's line format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vr/vr_log.h"
#include "vr/vr_options.h"

// Checks the options and log functions directly on strings and buffers, with no headset and no
// files. The options tests go from text to a tVrOptions, back to text, and through the stepping of
// the menu page's rows. The log test formats into a local buffer first, then captures the error
// stream to see whole lines.
TEST(VrOptions, ParseLines) {
  struct tCase {
    const char* text;
    // Settings read, not lines: two valid hud lines and one vignette line give 2.
    int read;
    // Indexes into the names: vignette 0 off, 1 mild, 2 strong; hud 0 original, 1 spread, 2 wide.
    int vignette, hud;
  };
  const tCase cases[] = {
      {"  VIGNETTE  =  Strong\r\n", 1, 2, 0},
      {"hud = wide ; later\n", 0, 0, 0},  // not one word
      {"hud=spread\nhud=wide\nvignette=mild\n", 2, 1, 2},  // a later valid line wins
      {"; vignette=strong\n# hud=wide\n", 0, 0, 0},
      {"vignette=loud\nhud=\n", 0, 0, 0},
      {"colour=blue\nvignette = off\n", 1, 0, 0},
      {"hud=original_is_a_value_longer_than_31_chars\n", 0, 0, 0},
  };
  for (const tCase& c : cases) {
    // Fresh defaults for every case, so a rejected line must leave 0 behind.
    tVrOptions o = vr_options_default();
    EXPECT_EQ(vr_options_parse(c.text, &o), c.read) << c.text;
    EXPECT_EQ(o.vignette, c.vignette) << c.text;
    EXPECT_EQ(o.hud, c.hud) << c.text;
  }
  tVrOptions o{};
  EXPECT_EQ(vr_options_parse(nullptr, &o), 0);
}

TEST(VrOptions, RewriteKeepsTheUsersLines) {
  const tVrOptions o{2, 1};
  char out[2048];
  ASSERT_GT(vr_options_format(nullptr, &o, out, sizeof out), 0u);
  EXPECT_EQ(std::string(out),
            "; zantor-vr settings. vignette: off, mild or strong. hud: original, spread or wide.\n"
            "vignette=strong\nhud=spread\n");
  // The first hud line takes the new value in place, the second is dropped, and the missing
  // vignette is added at the end.
  ASSERT_GT(vr_options_format("# mine\nhud=wide\nother=1\nhud=original\n", &o, out, sizeof out), 0u);
  EXPECT_EQ(std::string(out), "# mine\nhud=spread\nother=1\nvignette=strong\n");
  // That line is 84 characters with its newline, so it needs 85 bytes with the terminator.
  EXPECT_EQ(vr_options_format(nullptr, &o, out, 84), 0u);  // the comment line alone does not fit
  EXPECT_STREQ(out, "");
  EXPECT_EQ(vr_options_format("vignette=off\n", &o, out, 10), 0u);
  EXPECT_STREQ(out, "");
}

TEST(VrOptions, PageRowsAndSteps) {
  tVrOptions o{0, 0};
  EXPECT_TRUE(vr_options_step(&o, 1, -1));
  EXPECT_EQ(o.vignette, 2);  // backward from off: strong
  EXPECT_TRUE(vr_options_step(&o, 1, 1));
  EXPECT_EQ(o.vignette, 0);
  EXPECT_TRUE(vr_options_step(&o, 2, -1));
  EXPECT_EQ(o.hud, 2);
  // Row 0 holds no value to step, and a direction of 0 changes nothing; both return false.
  EXPECT_FALSE(vr_options_step(&o, 0, 1));
  EXPECT_FALSE(vr_options_step(&o, 1, 0));
  EXPECT_STREQ(vr_options_value_label(&o, 2), "WIDE");
  EXPECT_STREQ(vr_options_row_label(1), "VIGNETTE");
  EXPECT_EQ(vr_options_row_label(3), nullptr);
  // Rows 0 to 2 wrap round at both ends.
  EXPECT_EQ(vr_options_row_up(0), 2);
  EXPECT_EQ(vr_options_row_down(1), 2);
  EXPECT_EQ(vr_options_row_down(2), 0);
  // An index out of range gets the name of value 0.
  EXPECT_STREQ(vr_vignette_name(7), "off");
  EXPECT_STREQ(vr_hud_layout_name(-1), "original");
}

TEST(VrLog, LineFormat) {
  char line[1200];
  EXPECT_EQ(vr_log_format_line(line, sizeof line, 12345, "WARN", "hello"), 21);
  EXPECT_STREQ(line, "[12.345s] WARN hello\n");
  // A negative time is shown as 0 and a null level as INFO.
  vr_log_format_line(line, sizeof line, -5, nullptr, "x");
  EXPECT_STREQ(line, "[0.000s] INFO x\n");
  const std::string big(2000, 'm');
  const int n = vr_log_format_line(line, sizeof line, 0, "INFO", big.c_str());
  // 1200 bytes less the terminator; the cut message still ends in its newline, at index 1198.
  EXPECT_EQ(n, 1199);
  EXPECT_EQ(line[1198], '\n');
  // One byte has room for just the terminator.
  EXPECT_EQ(vr_log_format_line(line, 1, 0, "INFO", "x"), 0);

  // Without a log file lines go to the error stream at time 0; a message is
  // cut at 1023 characters; SDL's TRACE priority reads "LOG".
  ASSERT_FALSE(vr_log_is_open());
  testing::internal::CaptureStderr();
  vr_log("INFO", "%s", big.c_str());
  vr_log_sdl_output(nullptr, 3, SDL_LOG_PRIORITY_TRACE, "traced");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, 14), "[0.000s] INFO ");
  // The prefix takes 14 characters, so the newline comes straight after the cut message, at index
  // 1037.
  EXPECT_EQ(err.find('\n'), 14u + 1023u);
  EXPECT_NE(err.find("[0.000s] LOG [sdl:3] traced\n"), std::string::npos);
}
