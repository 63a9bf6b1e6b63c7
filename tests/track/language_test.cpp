// Language text files: the extension rewrite and its fallback, the line
// rules, and texts or lines that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/settings.h"
#include "tests/track/render_support.h"
#include "track/language.h"

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(g_language_text_ext[2], "fra");
    language_index = 2;
    std::memset(front_texts, 0, sizeof front_texts);
    std::memset(game_texts, 0, sizeof game_texts);
  }
  void TearDown() override { language_index = 0; }
  tScratchFolder folder;
};

TEST_F(LanguageTest, TheLanguageExtensionReplacesEngInTheCallersName) {
  write_text("select.fra", "\"Bonjour\"\n\"Au revoir\"\n");
  char name[] = "select.eng";
  load_language_texts(name, 1);
  EXPECT_STREQ(name, "select.fra");
  EXPECT_STREQ(game_texts[0], "Bonjour");
  EXPECT_STREQ(game_texts[1], "Au revoir");
  EXPECT_STREQ(front_texts[0], "");
}

TEST_F(LanguageTest, AMissingLanguageFallsBackToUSA) {
  write_text("SELECT.USA", "\"Hello\"\n");
  char name[] = "select.eng";
  load_language_texts(name, 0);
  EXPECT_STREQ(name, "select.USA");
  EXPECT_STREQ(front_texts[0], "Hello");
  std::strcpy(g_language_text_ext[2], "");  // an empty extension ends the name in "."
  char again[] = "select.eng";
  load_language_texts(again, 0);
  EXPECT_STREQ(again, "select.USA");
  char missing[] = "nothing.eng";
  EXPECT_EXIT(load_language_texts(missing, 0), testing::ExitedWithCode(1), "Unable to open file: nothing.USA");
}

TEST_F(LanguageTest, LineRules) {
  std::string long_text(200, 'x');
  write_text("rules.fra",
             "\"closed\" and a comment\n"
             "\"no closing quote\n"
             "\"" + long_text + "\"\n"
             "\"after the long line\"\n"
             "ENDING here\n"
             "\"never read\"\n");
  std::strcpy(front_texts[4], "kept");
  char name[] = "rules.eng";
  load_language_texts(name, 0);
  EXPECT_STREQ(front_texts[0], "closed");
  EXPECT_STREQ(front_texts[1], "no closing quote\n");
  EXPECT_EQ(std::string(front_texts[2]), std::string(63, 'x'));  // cut, and not split into two slots
  EXPECT_STREQ(front_texts[3], "after the long line");
  EXPECT_STREQ(front_texts[4], "kept");  // a slot the file does not reach keeps its text
}

TEST_F(LanguageTest, TextsBeyondTheTableAreIgnored) {
  std::string file;
  for (int i = 0; i < 200; ++i) file += "\"t" + std::to_string(i) + "\"\n";
  write_text("many.fra", file);
  char name[] = "many.eng";
  load_language_texts(name, 0);
  EXPECT_STREQ(front_texts[LANGUAGE_TEXT_SLOTS - 1], "t128");
  EXPECT_STREQ(game_texts[0], "");  // the next table is untouched
}

}  // namespace
