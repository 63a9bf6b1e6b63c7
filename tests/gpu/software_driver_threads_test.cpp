// The software Vulkan driver's raster threads: the GPU device gets the
// platform's few unless the user has set LP_NUM_THREADS, whose value stands.
// Each case makes its device in a process of its own (the driver reads the
// variable once, when it loads) and ends with the number of raster threads
// the driver started as its exit status.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

int raster_threads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("llvmpipe-", 0) == 0) ++count;
  }
  return count;
}

[[noreturn]] void make_device_and_exit(const char* user_value) {
  if (user_value)
    setenv("LP_NUM_THREADS", user_value, 1);
  else
    unsetenv("LP_NUM_THREADS");
  platform_software_gpu_thread_default();
  SDL_GPUDevice* device = SDL_Init(SDL_INIT_VIDEO) ? SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr)
                                                   : nullptr;
  std::_Exit(device ? raster_threads() : 99);
}

TEST(SoftwareGpuThreads, TheDeviceGetsTheDefaultUnlessTheUserChoseANumber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int fallback = std::min(PLATFORM_SOFTWARE_GPU_THREADS, SDL_GetNumLogicalCPUCores());
  EXPECT_EXIT(make_device_and_exit(nullptr), ::testing::ExitedWithCode(fallback), "");
  // The user's own numbers, below and above the default, and the driver's
  // "no raster threads" (it draws on the submitting thread).
  for (const char* own : {"2", "7", "0"})
    EXPECT_EXIT(make_device_and_exit(own), ::testing::ExitedWithCode(std::atoi(own)), "") << "LP_NUM_THREADS=" << own;
}

}  // namespace
