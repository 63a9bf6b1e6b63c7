// The GPU parity checks (`--gpu-parity BACKEND`): on a window and a device
// of the named SDL GPU driver, a fixed series of scenes is drawn by the GPU
// scene back end and checked: a windowed and a windowless back end give the
// same pictures at caller-sized readbacks whatever their render scales, with
// and without MSAA; the surface emitter's texture coordinates and materials,
// and its path giving the same bytes as a direct quad; the editor's
// selection highlight; the reference mesh composed with the scene; a
// windowed frame presented late to the swapchain. One log line per check;
// the exit status is 0 only when every check passed.
#pragma once
#include <cstdint>

struct tEmittedSurface;
struct tSceneGpuBackend;

// Runs every scenario on the named back end ("vulkan", "direct3d12",
// "metal"); the process exit status.
int run_fs1_gpu_parity(const char* backend);

// The later checks, each on its own: true when it passed.
bool gpu_parity_f_s5_emitter();
bool gpu_parity_f_s5_identity(tSceneGpuBackend* windowless, int set);
bool gpu_parity_f_s4b(tSceneGpuBackend* windowless, int set);
bool gpu_parity_f_s4a(tSceneGpuBackend* windowless, int set);
bool gpu_parity_e1_s2(tSceneGpuBackend* windowed);

// One F-S5 picture at 320 x 200: path 0 queues the quad directly, path 1
// through the surface emitter; the readback result.
int gpu_parity_render_fixture(tSceneGpuBackend* b, int set, int path, uint8_t* rgba);

// The emitter's callbacks: the quad path (queues the record with
// scene_quads_build, `context` is a tGpuParitySurfaceContext) and the
// capture (copies the record into a tGpuParityCapture).
struct tGpuParitySurfaceContext {
  tSceneGpuBackend* pBackend;
  int32_t nSet;
  bool bEmitted;
  int32_t nSelected;
  uint32_t uiSelectedMask;
};
bool gpu_parity_surface_quad(const tEmittedSurface* surface, void* context);
bool gpu_parity_capture_surface(const tEmittedSurface* surface, void* capture);

// A test seam: the windowed/windowless comparison of this number (0..15, in
// the order they run) renders a spoilt windowless picture, 16..19 the
// scale-1 picture of the render-scale checks (windowed and windowless at
// 320 x 200, then at 853 x 480); -1 (the default) spoils none.
extern int gpu_parity_spoilt_comparison;
