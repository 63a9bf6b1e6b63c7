// Platform start-up and shut-down: the rules that need no window, the
// snapshot and VR paths in this process, and the error exits of the real
// program, which must end with status 1 and never wait for a box nobody
// can click.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <climits>
#include <dlfcn.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/run_modes.h"
#include "platform/platform.h"
#include "tests/support/run_program.h"

namespace {

TEST(PresentMode, FollowsTheVsyncSetting) {
  EXPECT_EQ(present_mode_for(true, true), SDL_GPU_PRESENTMODE_MAILBOX);
  EXPECT_EQ(present_mode_for(true, false), SDL_GPU_PRESENTMODE_VSYNC);
  EXPECT_EQ(present_mode_for(false, true), SDL_GPU_PRESENTMODE_IMMEDIATE);
  EXPECT_EQ(present_mode_for(false, false), SDL_GPU_PRESENTMODE_IMMEDIATE);
}

TEST(MidiConfigPath, JoinsTheRootAndTheConfigurationFile) {
  char path[256];
  midi_config_path(path, sizeof path, "/usr/share/zantor");
  EXPECT_STREQ(path, "/usr/share/zantor/midi/wildmidi.cfg");
  midi_config_path(path, sizeof path, "/usr/share/zantor/");
  EXPECT_STREQ(path, "/usr/share/zantor/midi/wildmidi.cfg");
  midi_config_path(path, sizeof path, "C:\\Games\\");
  EXPECT_STREQ(path, "C:\\Games\\midi/wildmidi.cfg");
  midi_config_path(path, sizeof path, nullptr);  // the program folder
  EXPECT_EQ(std::string(path), std::string(SDL_GetBasePath()) + "midi/wildmidi.cfg");
  std::string long_root(400, 'r');
  midi_config_path(path, sizeof path, long_root.c_str());
  EXPECT_EQ(std::string(path), long_root.substr(0, 255));
}

class RestoresWorkingDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous_ = here;
  }
  void TearDown() override {
    shutdown_platform();
    g_snapshot_mode = 0;
    g_vr_mode = g_vr_menu_mode = 0;
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << previous_;
  }
  std::string previous_;
};

TEST_F(RestoresWorkingDirectory, SnapshotModeStartsOnlySdlAndTheMutexes) {
  g_snapshot_mode = 1;
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");  // as main sets it for snapshots
  char data_root[PLATFORM_PATH_SIZE] = "";
  ASSERT_EQ(InitSDL(data_root, nullptr), 0);
  // Without a data root the program folder is used and remembered.
  EXPECT_STREQ(data_root, SDL_GetBasePath());
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd) + "/", data_root);
  EXPECT_EQ(ZANTORGetWindow(), nullptr);
  EXPECT_EQ(ZANTORGetGPUDevice(), nullptr);
  EXPECT_EQ(ZANTORGetFrontendRenderer(), nullptr);
  EXPECT_NE(g_timer_mutex, nullptr);
  EXPECT_NE(g_sample_mutex, nullptr);
  ensure_frontend_renderer();  // the snapshot scenes' windowless facade
  EXPECT_NE(ZANTORGetFrontendRenderer(), nullptr);
  shutdown_platform();
  EXPECT_EQ(g_timer_mutex, nullptr);
  EXPECT_EQ(g_sample_mutex, nullptr);
  EXPECT_NE(ZANTORGetFrontendRenderer(), nullptr);  // left to the process exit
}

TEST_F(RestoresWorkingDirectory, VrModeWithoutMenuHasADeviceButNoWindowFacadeOrInput) {
  g_vr_mode = 1;
  g_vr_menu_mode = 0;
  // The device is created with the Vulkan options of a real runtime.
  setenv("XR_RUNTIME_JSON", ZANTOR_OPENXR_MANIFEST, 1);
  setenv("XRT_COMPOSITOR_NULL", "1", 1);
  setenv("XRT_LOG", "warning", 1);
  // Held open here, the runtime stays mapped when the loader lets it go, so
  // that the sanitizer build can name what it keeps until the process ends.
  static void* runtime = dlopen(ZANTOR_OPENXR_RUNTIME_LIB, RTLD_NOW | RTLD_GLOBAL);
  (void)runtime;
  std::string root = make_temp_dir("vr");
  char data_root[PLATFORM_PATH_SIZE];
  std::snprintf(data_root, sizeof data_root, "%s", root.c_str());
  ASSERT_EQ(InitSDL(data_root, nullptr), 0);  // without a display on the offscreen driver
  EXPECT_NE(ZANTORGetGPUDevice(), nullptr);
  EXPECT_EQ(ZANTORGetWindow(), nullptr);
  EXPECT_EQ(g_vr_focus_window, nullptr);
  EXPECT_EQ(ZANTORGetFrontendRenderer(), nullptr);
}

TEST(ErrorExit, PrintsTheMessageCutAndEndsWithOne) {
  std::string message = std::string(2046, 'x') + "AB" + "lost";
  // 2047 characters are kept: the 2046 x and the A.
  EXPECT_EXIT(show_error_and_exit("%s", message.c_str()), ::testing::ExitedWithCode(1),
              ::testing::AllOf(::testing::HasSubstr(std::string(2046, 'x') + "A\n"),
                               ::testing::Not(::testing::HasSubstr("AB"))));
}

TEST(ErrorExit, MissingDataRootEndsTheProgramBeforeAnyWindow) {
  std::string root = make_temp_dir("noroot") + "/none";
  tProgramResult r = run_zantor({"--quindlet-root", root, "--no-crash-handler"}, "", {"SDL_VIDEO_DRIVER=dummy"}, 20);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Could not changed working directory to '" + root + "'"), std::string::npos) << r.err;
}

TEST(ErrorExit, NoGpuDeviceEndsTheProgram) {
  // The dummy video driver has a window but no Vulkan: a failing end that
  // must neither hang on a box nor look like success.
  std::string root = make_temp_dir("nogpu");
  tProgramResult r = run_zantor({"--quindlet-root", root, "--no-crash-handler"}, "", {"SDL_VIDEO_DRIVER=dummy"}, 20);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Couldn't create GPU device: "), std::string::npos) << r.err;
}

}  // namespace
