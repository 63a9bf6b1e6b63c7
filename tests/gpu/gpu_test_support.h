// Shared helpers of the GPU tests: a real SDL GPU device (Mesa's software
// Vulkan driver under the virtual X display of the test run), a windowless
// scene back end on it, SDL log lines captured for inspection, and a small
// offscreen frame that draws what a back end queued in the frame's pass
// order and reads the picture back.
#pragma once
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/scene_gpu_backend.h"

// Collects SDL's log lines while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  bool contains(const std::string& text) const;
  std::vector<std::string> lines;

 private:
  SDL_LogOutputFunction previous_ = nullptr;
  void* previous_data_ = nullptr;
};

// SDL video and a GPU device for each test; the test is skipped without an
// X display (the suite runs under xvfb-run).
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  SDL_GPUDevice* device_ = nullptr;
};

// GpuTest with a windowless scene back end made in SetUp.
class SceneTest : public GpuTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  tSceneGpuBackend* scene_ = nullptr;
};

// An 8-bit page of 64x64 tiles (or 32x32) as the game's texture pages are:
// 256 pixels wide, each pixel filled by `pixel(x, y)`.
std::vector<uint8_t> make_page(int width, int height, uint8_t (*pixel)(int x, int y));
// Sets `master_palette` so that index i is stored as the 6-bit components
// (red, blue, green) of a colour unique to i (index 0 black).
void set_test_palette();

// One offscreen frame of `width` x `height` (R8G8B8A8) cleared to `clear`:
// sort, repack, upload, then the sky, kinds 0, 7, 8, 2, 3, 6, 10, 1, kind 9
// command by command, colour quads, textured quads, kinds 4 and 5 (no depth
// copy), at the back end's MSAA level; the picture is read back into
// `pixels` (rows packed). False when any GPU step failed.
bool render_test_frame(tSceneGpuBackend* b, int width, int height, const float clear[4],
                       std::vector<uint8_t>* pixels);

// A world-space quad at view depth `depth` covering normalised x0..x1 and
// y0..y1 for a back end whose camera sits at the origin looking along +z
// with an identity rotation (see aim_camera_forward), wound counter-clockwise
// as seen from the camera.
void quad_vertices(const tSceneGpuBackend* b, float x0, float y0, float x1, float y1, float depth,
                   tSceneVertex out[6]);
// Camera at the origin, identity rotation, view distance 160, scale 64,
// centre line 99.5 of a 320x200 viewport (so normalised y 0 is the middle).
void aim_camera_forward(tSceneGpuBackend* b, int width, int height);

// The view of the parity checks on a w x h viewport: camera at the origin
// with view distance w / 2, identity rotation, scale 64, centre line
// 199 - h / 2, so that a view point (x, y, z) lands on normalised
// (x / z, (w / h) y / z).
void flat_view(tSceneGpuBackend* b, int width, int height);
// A world quad of that view: corners (x0, y0), (x1, y0), (x1, y1), (x0, y1)
// at depth z (left top, right top, right bottom, left bottom for y0 > y1).
tSurfaceRecord view_quad(float x0, float x1, float y0, float y1, float z);
// Reads a frame begun and queued on `b` back as RGBA (rows packed); false
// when the frame failed.
bool read_frame(tSceneGpuBackend* b, int width, int height, std::vector<uint8_t>* pixels);
// The RGBA pixel at (x, y) of a packed picture `width` pixels wide.
const uint8_t* texel_of(const std::vector<uint8_t>& pixels, int width, int x, int y);
