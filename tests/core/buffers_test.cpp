// The tracked buffer table: slot reuse, release, and the exhaustion dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "base/buffers.h"
#include "tests/support/run_program.h"

namespace {

// Checks the tracked buffer table through its public calls: blocks taken and released, the
// counters that follow them, and what happens once all the slots are taken. The table and its
// counters are globals, so each test starts from a cleared table and zeroed counts. The exhaustion
// dump goes to a fixed name in the working folder and is appended to, which is why each test also
// runs in a temporary folder of its own.
class TrackedBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) old_dir = cwd;
    dir = make_temp_dir("buffers");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    clear_tracked_blocks();
    mem_used = hibuffers = 0;
  }
  void TearDown() override {
    for (tTrackedBlock& b : tracked_blocks) release_buffer(&b.pBuf);
    // The log has to go first, as rmdir() only removes an empty folder. In a test that wrote none
    // this call just fails.
    std::remove((dir + "/zantor-mem-blocks.log").c_str());
    // Back out of the folder before it goes: later tests start programs
    // that must find their working folder.
    if (!old_dir.empty() && chdir(old_dir.c_str()) != 0) std::perror("chdir");
    rmdir(dir.c_str());
  }
  std::string dir, old_dir;
};

TEST_F(TrackedBuffers, ReleaseFreesTheSlotForTheLowestIndex) {
  void* a = getbuffer(100);
  void* b = getbuffer(200);
  EXPECT_EQ(mem_used, 300);
  EXPECT_EQ(hibuffers, 2);
  EXPECT_EQ(tracked_block_size(b), 200u);
  EXPECT_EQ(tracked_block_size(static_cast<char*>(b) + 1), 0u);  // only start pointers
  EXPECT_EQ(tracked_block_size(nullptr), 0u);
  release_buffer(&a);
  EXPECT_EQ(a, nullptr);
  release_buffer(&a);  // a second release does nothing
  EXPECT_EQ(mem_used, 200);
  // Slot 0 is free again while slot 1 still holds b, so the new block must land in slot 0 and not
  // after b.
  void* c = getbuffer(50);
  EXPECT_EQ(tracked_blocks[0].pBuf, c);
  release_buffer(&b);
  release_buffer(&c);
  EXPECT_EQ(mem_used, 0);
  EXPECT_EQ(hibuffers, 0);
}

TEST_F(TrackedBuffers, ExhaustedTableDumpsAndTryBufferReturnsNull) {
  // The odd first size shows up in the totals: 7 + 127 * 1 = 134 bytes.
  for (int i = 0; i < TRACKED_BLOCK_COUNT; ++i) ASSERT_NE(trybuffer(i == 0 ? 7 : 1), nullptr);
  EXPECT_EQ(trybuffer(4096), nullptr);

  std::string expected =
      "ZANTOR memory block tracker exhaustion\n"
      "Reason: trybuffer\n"
      "Requested size: 4096\n"
      "Active slots: 128/128\n"
      "Tracked bytes: 134\n"
      "mem_used: 134\n"
      "mem_used_low: 0\n"
      "hibuffers: 128\n"
      "\n"
      "slot,pBuf,uiSize,pAlsoBuf,iRegsDi\n";
  for (int i = 0; i < TRACKED_BLOCK_COUNT; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%d,%p,%u,%p,%d\n", i, tracked_blocks[i].pBuf, tracked_blocks[i].uiSize,
                  static_cast<void*>(nullptr), 0);
    expected += line;
  }
  expected += "\n";
  EXPECT_EQ(read_file(dir + "/zantor-mem-blocks.log"), expected);

  EXPECT_EQ(trybuffer(1), nullptr);  // each exhaustion appends one more block
  // The second block differs only in its requested size, "1" for "4096", so it is three characters
  // shorter.
  EXPECT_EQ(read_file(dir + "/zantor-mem-blocks.log").size(),
            2 * expected.size() - std::string("4096").size() + 1);
}

TEST_F(TrackedBuffers, ExhaustedGetBufferEndsTheProgramWithTheMessage) {
  // The statement runs in a child process, so its exit does not end the test run.
  EXPECT_EXIT(
      {
        for (int i = 0; i < TRACKED_BLOCK_COUNT; ++i) getbuffer(1);
        getbuffer(321);
      },
      ::testing::ExitedWithCode(1), "Out of tracked memory blocks while allocating 321 bytes");
}

}  // namespace
