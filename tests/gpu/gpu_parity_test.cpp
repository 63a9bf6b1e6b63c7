// The GPU parity checks through the real program: `--gpu-parity vulkan`
// passes every scenario on the software Vulkan driver with its PASS lines;
// the back ends this machine has not fail at device creation; a spoilt
// windowless picture fails exactly its comparison, with the summary's FAIL
// line and status 1.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/gpu_parity.h"
#include "tests/gpu/gpu_test_support.h"
#include "tests/support/run_program.h"

namespace {

bool has_line(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(GpuParity, VulkanPassesEveryScenario) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  // Run from the source tree, where the reference mesh's OBJ lies.
  tProgramResult r = run_zantor({"--gpu-parity", "vulkan"}, ZANTOR_SOURCE_DIR);
  if (r.exit_code != 0 && r.err.find("SDL video initialization failed") != std::string::npos)
    r = run_zantor({"--gpu-parity", "vulkan"}, ZANTOR_SOURCE_DIR);  // the virtual display dropped us
  const std::string log = r.out + r.err;
  EXPECT_EQ(r.exit_code, 0) << log;
  EXPECT_NE(log.find("F-S1: running on backend vulkan swapchain-format="), std::string::npos);
  EXPECT_NE(log.find("F-S1: metric max-channel-delta<=1 differing-pixels<=0.100% min-coverage>=2.0%"),
            std::string::npos);
  for (const char* msaa : {"off", "4x"})
    for (const char* size : {"320x200", "853x480"})
      for (const char* fixture : {"opaque-track", "transparent-darkening", "buildings-signs", "textured-walls"})
        EXPECT_EQ(count_of(log, std::string("F-S1 PASS: fixture=") + fixture + " size=" + size + " msaa=" + msaa +
                                    " max-delta="),
                  1)
            << fixture << " " << size << " " << msaa;
  EXPECT_NE(log.find("F-S5 PASS: exact-render-uvs reverse-material paired-directions atlas-transforms\n"),
            std::string::npos);
  EXPECT_NE(log.find("F-S5 PASS: renderer output byte-identical differing-pixels=0 coverage="), std::string::npos);
  EXPECT_NE(log.find("F-S4b PASS: selected-mask=0xC00 highlight-pixels=["), std::string::npos);
  EXPECT_NE(log.find("F-S4a PASS: imported-vertices=12 copied-texture=2x1 reference-front-pixels="), std::string::npos);
  EXPECT_TRUE(has_line(log, "E1-S2 PASS: windowed offscreen scene submitted through late swapchain presentation"));
  EXPECT_TRUE(has_line(log, "F-S1 PASS: all 16 windowed/windowless comparisons passed"));
  EXPECT_TRUE(has_line(log, "E1-S3 PASS: caller-sized offscreen resize matrix completed at 320x200 and 853x480 "
                            "independent of renderScale=2.0/0.5"));
  EXPECT_EQ(count_of(log, "FAIL"), 0);
}

TEST(GpuParity, BackEndsThisMachineLacksFailAtDeviceCreation) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  for (const char* backend : {"metal", "direct3d12"}) {
    const tProgramResult r = run_zantor({"--gpu-parity", backend}, ZANTOR_SOURCE_DIR);
    EXPECT_EQ(r.exit_code, 1) << backend;
    EXPECT_NE((r.out + r.err).find(std::string("F-S1: ") + backend + " device creation failed: "), std::string::npos)
        << r.err;
  }
}

// In the program's own process: one spoilt comparison of the sixteen fails
// the run and that comparison only; a spoilt render-scale check fails the
// run with its own line while the sixteen still pass.
TEST(GpuParity, ASpoiltComparisonFailsTheRun) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  for (const char* library : {"libvulkan_lvp.so", "libX11.so.6"}) dlopen(library, RTLD_NOW | RTLD_NODELETE);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(ZANTOR_SOURCE_DIR), 0);
  struct tCase {
    int spoilt;
    std::vector<std::string> present, absent;
  };
  const tCase cases[] = {
      // Without MSAA, 853x480, the second fixture.
      {5,
       {"F-S1 FAIL: fixture=transparent-darkening size=853x480 msaa=off max-delta=",
        "F-S1 FAIL: 1 comparison(s) failed", "E1-S3 PASS"},
      {"F-S1 PASS: all 16"}},
      // The windowless back end's picture at 320x200.
      {17,
       {"E1-S3 FAIL: windowless size=320x200 renderScale=0.5", "E1-S3 FAIL: a caller-sized readback",
        "F-S1 PASS: all 16"},
      {"E1-S3 PASS", "E1-S3 FAIL: windowed"}},
  };
  for (const tCase& c : cases) {
    gpu_parity_spoilt_comparison = c.spoilt;
    LogCapture log;
    const int status = run_fs1_gpu_parity("vulkan");
    gpu_parity_spoilt_comparison = -1;
    EXPECT_EQ(status, 1) << c.spoilt;
    for (const std::string& line : c.present) EXPECT_TRUE(log.contains(line)) << c.spoilt << ": " << line;
    for (const std::string& line : c.absent) EXPECT_FALSE(log.contains(line)) << c.spoilt << ": " << line;
    EXPECT_TRUE(log.contains("E1-S2 PASS")) << "the later checks still run";
  }
  ASSERT_EQ(chdir(here), 0);
}

TEST(GpuParity, NoBackEndNamed) {
  EXPECT_EQ(run_fs1_gpu_parity(""), 1);
  EXPECT_EQ(run_fs1_gpu_parity(nullptr), 1);
}

}  // namespace
