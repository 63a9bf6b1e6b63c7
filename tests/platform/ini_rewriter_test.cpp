// The text-preserving rewrite of ZANTOR.INI's key lines: golden before and
// after files (comments, unknown keys, sections and ordering kept), line
// ends, a file without [Input], the one-time backup, and the failures that
// must leave the file exactly as it was (a folder that cannot be written, a
// file that is no text).
#include "platform/ini_rewriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

const char* const KEYS[6] = {"P1left", "P1right", "P1up", "P1down", "P1upgear", "P1downgear"};
const char* const LINES[6] = {"P1left=axis;index=0;dir=-1", "P1right=axis;index=0;dir=1", "P1up=axis;index=5;dir=1",
                              "P1down=axis;index=4;dir=1",  "P1upgear=button;index=10",   "P1downgear=button;index=9"};

std::string golden(const std::string& name) { return read_file(std::string(ZANTOR_SOURCE_DIR) + "/tests/platform/golden/" + name); }

void write(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

int rewrite(const std::string& path, int count = 6) {
  return ini_replace_input_keys(path.c_str(), (path + ".bak").c_str(), KEYS, LINES, count);
}

TEST(IniRewriter, ReplacesAndAddsLinesAndKeepsEverythingElse) {
  const std::string before = golden("rewrite_before.ini"), after = golden("rewrite_after.ini");
  ASSERT_FALSE(before.empty());
  // The same file with either line end: the file's own end is kept, also on
  // the lines that are added.
  for (bool windows : {false, true}) {
    const std::string dir = make_temp_dir("ini-rewrite");
    const std::string path = dir + "/ZANTOR.INI";
    write(path, windows ? crlf(before) : before);
    EXPECT_EQ(rewrite(path), INI_REPLACE_CHANGED);
    EXPECT_EQ(read_file(path), windows ? crlf(after) : after) << (windows ? "CR LF" : "LF");
    EXPECT_EQ(read_file(path + ".bak"), windows ? crlf(before) : before);
    EXPECT_FALSE(exists(path + ".tmp"));

    // Again: nothing to change, nothing written, and the backup still holds
    // the original.
    write(path + ".bak", "the first backup");
    EXPECT_EQ(rewrite(path), INI_REPLACE_UNCHANGED);
    EXPECT_EQ(read_file(path), windows ? crlf(after) : after);
    EXPECT_EQ(read_file(path + ".bak"), "the first backup");
  }
}

TEST(IniRewriter, SectionRulesAndFilesWithoutTheSection) {
  struct tCase {
    const char* name;
    std::string before, after;
    int keys;
  };
  const std::vector<tCase> cases = {
      // No [Input], and no line end after the last line.
      {"no section", "[Settings]\nVsync=On", "[Settings]\nVsync=On\n[Input]\nP1left=axis;index=0;dir=-1\n", 1},
      {"empty file", "", "[Input]\nP1left=axis;index=0;dir=-1\n", 1},
      // A header in capitals counts; one with a sixth letter does not.
      {"capitals", "[INPUT]\nX=1\n[Other]\n", "[INPUT]\nX=1\nP1left=axis;index=0;dir=-1\n[Other]\n", 1},
      {"sixth letter", "[Inputs]\nX=1\n", "[Inputs]\nX=1\n[Input]\nP1left=axis;index=0;dir=-1\n", 1},
      // The section's last line has no line end: one goes in before the block.
      {"open last line", "[Input]\nX=1", "[Input]\nX=1\nP1left=axis;index=0;dir=-1\n", 1},
      // A key that occurs twice is replaced in both places; a key in a
      // comment is not; a longer key with the same start is another key.
      {"twice", "[Input]\nP1left=a\n;P1left=b\nP1leftx=c\nP1LEFT = d\n",
       "[Input]\nP1left=axis;index=0;dir=-1\n;P1left=b\nP1leftx=c\nP1left=axis;index=0;dir=-1\n", 1},
  };
  for (const tCase& c : cases) {
    const std::string path = make_temp_dir("ini-rewrite") + "/ZANTOR.INI";
    write(path, c.before);
    EXPECT_EQ(rewrite(path, c.keys), INI_REPLACE_CHANGED) << c.name;
    EXPECT_EQ(read_file(path), c.after) << c.name;
  }
}

TEST(IniRewriter, FailuresLeaveTheFileAlone) {
  const std::string dir = make_temp_dir("ini-rewrite");
  const std::string path = dir + "/ZANTOR.INI";
  // No file: nothing is made.
  EXPECT_EQ(rewrite(path), INI_REPLACE_NO_FILE);
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(path + ".bak"));

  // A file that is no text of ours is never rewritten.
  const std::string binary = std::string("[Input]\nP1left=x\n\0\xff\xfe", 21);
  write(path, binary);
  EXPECT_EQ(rewrite(path), INI_REPLACE_NOT_TEXT);
  EXPECT_EQ(read_file(path), binary);
  EXPECT_FALSE(exists(path + ".bak"));

  // More keys than a rewrite takes.
  write(path, "[Input]\n");
  std::vector<const char*> keys(INI_REPLACE_MAX_KEYS + 1, "P1left"), lines(INI_REPLACE_MAX_KEYS + 1, "P1left=x");
  EXPECT_EQ(ini_replace_input_keys(path.c_str(), (path + ".bak").c_str(), keys.data(), lines.data(),
                                   INI_REPLACE_MAX_KEYS + 1),
            INI_REPLACE_FAILED);
  EXPECT_EQ(read_file(path), "[Input]\n");
}

TEST(IniRewriter, APipeInTheFilesPlaceIsNeitherWaitedOnNorReplaced) {
  const std::string path = make_temp_dir("rewrite-pipe") + "/ZANTOR.INI";
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  int result = -1;
  EXPECT_TRUE(returns_without_waiting_on_fifo(path, [&] { result = rewrite(path); }));
  EXPECT_EQ(result, INI_REPLACE_NOT_TEXT);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(exists(path + ".bak"));
}

// The backup's name taken by something that is no file: the original is
// still kept, and the caller learns where.
TEST(IniRewriter, TheBackupIsTakenWhateverHoldsItsName) {
  const std::string text = "[Input]\nP1left=keyboard;scancode=44\n";
  struct tCase {
    const char* name;
    std::function<int(const std::string&)> make;  // what holds "<file>.bak"
    const char* kept;                             // the backup that holds the original
    std::string holds;                            // what it holds afterwards
  };
  const std::vector<tCase> cases = {
      {"pipe", [](const std::string& bak) { return mkfifo(bak.c_str(), 0666); }, ".bak", text},
      {"folder", [](const std::string& bak) { return mkdir(bak.c_str(), 0777); }, ".bak.1", text},
      // A backup taken earlier beside the folder is kept as it is.
      {"folder and a backup beside it",
       [](const std::string& bak) {
         write(bak + ".1", "the first backup");
         return mkdir(bak.c_str(), 0777);
       },
       ".bak.1", "the first backup"},
  };
  for (const tCase& c : cases) {
    const std::string path = make_temp_dir("rewrite-backup") + "/ZANTOR.INI";
    write(path, text);
    ASSERT_EQ(c.make(path + ".bak"), 0) << c.name;
    char kept[300] = "unset";
    EXPECT_EQ(ini_replace_input_keys(path.c_str(), (path + ".bak").c_str(), KEYS, LINES, 6, kept, sizeof kept),
              INI_REPLACE_CHANGED)
        << c.name;
    EXPECT_EQ(std::string(kept), path + c.kept) << c.name;
    EXPECT_EQ(read_file(path + c.kept), c.holds) << c.name;
    EXPECT_NE(read_file(path), text) << c.name;
  }
  // Where no backup can be made, nothing is changed and none is claimed.
  const std::string path = make_temp_dir("rewrite-backup") + "/ZANTOR.INI";
  write(path, text);
  ASSERT_EQ(mkdir((path + ".bak").c_str(), 0777), 0);
  for (int n = 1; n <= 9; ++n) ASSERT_EQ(mkdir((path + ".bak." + std::to_string(n)).c_str(), 0777), 0);
  char kept[300] = "unset";
  EXPECT_EQ(ini_replace_input_keys(path.c_str(), (path + ".bak").c_str(), KEYS, LINES, 6, kept, sizeof kept),
            INI_REPLACE_FAILED);
  EXPECT_STREQ(kept, "");
  EXPECT_EQ(read_file(path), text);
}

// The folder cannot be written: no temporary, no backup, the file as it was.
// Root writes anywhere, so the rewrite then runs in a child that has given
// its privileges up.
TEST(IniRewriter, AReadOnlyFolderFailsAndKeepsTheFile) {
  const std::string dir = make_temp_dir("ini-readonly");
  const std::string path = dir + "/ZANTOR.INI";
  const std::string text = "[Input]\nP1left=keyboard;scancode=44\n";
  write(path, text);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  int result = -1;
  if (geteuid() != 0) {
    result = rewrite(path);
  } else {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      _exit(rewrite(path));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    result = WEXITSTATUS(status);
  }
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(result, INI_REPLACE_FAILED);
  EXPECT_EQ(read_file(path), text);
  EXPECT_FALSE(exists(path + ".tmp"));
  EXPECT_FALSE(exists(path + ".bak"));
}

TEST(IniRewriter, AtomicReplaceAndTheGrowingText) {
  const std::string dir = make_temp_dir("ini-atomic");
  const std::string path = dir + "/f.txt";
  ASSERT_TRUE(file_replace_atomic(path.c_str(), "one", 3));
  ASSERT_TRUE(file_replace_atomic(path.c_str(), "two!", 4));
  EXPECT_EQ(read_file(path), "two!");
  EXPECT_FALSE(exists(path + ".tmp"));
  // A path whose folder is missing fails and makes nothing.
  EXPECT_FALSE(file_replace_atomic((dir + "/missing/f.txt").c_str(), "x", 1));

  tIniText t{};
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(ini_text_append(&t, "abc", 3));
    expected += "abc";
  }
  EXPECT_EQ(std::string(t.pData, t.uiSize), expected);
  EXPECT_EQ(t.uiCapacity, 16384u);  // 4096 doubled until 9000 bytes fit
  ini_text_free(&t);
}

}  // namespace
