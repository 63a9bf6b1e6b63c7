/*
 * Stands in for the GPU back end by filling a table of functions that make no GPU calls. The
 * facades reach these functions through gpu_backend_install, and each one notes what it was given
 * in the global fake_gpu, where the tests read it back. Installing also resets that record, so a
 * test should set its failure switches after the install and not before.
 */
#include "tests/track/fake_gpu.h"

#include <SDL3/SDL_error.h>

tFakeGpu fake_gpu;

namespace {

// Only the addresses matter: four distinct non-null pointers that serve as handles and are never
// read through.
uint8_t objects[4];

tMenuRenderer* menu_create(SDL_GPUDevice*, SDL_Window*) { return reinterpret_cast<tMenuRenderer*>(&objects[0]); }
int load_sheet(tMenuRenderer*, int, const uint8_t* picture, const uint8_t* palette, uint32_t) {
  // The picture is kept as a pointer but the palette is copied, so the picture must still exist
  // when a test reads it.
  fake_gpu.sheet_pictures.push_back(picture);
  fake_gpu.sheet_palettes.emplace_back(palette, palette + 768);
  return 1;
}
void menu_begin(tMenuRenderer*) { ++fake_gpu.menu_begin_frames; }
tSceneGpuBackend* scene_create(SDL_GPUDevice* device, SDL_Window*) {
  if (!device) {
    SDL_SetError("no device");
    return nullptr;
  }
  return reinterpret_cast<tSceneGpuBackend*>(&objects[1]);
}
void scene_destroy(tSceneGpuBackend*) { ++fake_gpu.scenes_destroyed; }
tGameGpuBackend* game_create(SDL_GPUDevice*) {
  return fake_gpu.game_backend_fails ? nullptr : reinterpret_cast<tGameGpuBackend*>(&objects[2]);
}
int upload(tSceneGpuBackend*, const uint8_t*, int, int, int index, int) {
  // The index is noted even when the upload is then refused.
  fake_gpu.uploaded_indices.push_back(index);
  if (!fake_gpu.uploads_accepted) SDL_SetError("out of video memory");
  return fake_gpu.uploads_accepted;
}
void cancel(tSceneGpuBackend*) { ++fake_gpu.scene_cancels; }
void horizon(tSceneGpuBackend*, int colour, int fill, const float* points, int count) {
  fake_gpu.horizon_colour = colour;
  fake_gpu.horizon_fill = fill;
  fake_gpu.horizon_count = count;
  // Each point is two floats. A call without a horizon passes null, which leaves the vector empty.
  fake_gpu.horizon_points.assign(points, points + (points ? 2 * count : 0));
}

}  // namespace

void install_fake_gpu() {
  fake_gpu = tFakeGpu{};
  // Value-initialised, so the functions not set below are null and not garbage.
  tGpuBackendInterface api{};
  api.menu_renderer_create = menu_create;
  api.menu_load_sheet = load_sheet;
  api.menu_renderer_begin_frame = menu_begin;
  api.scene_gpu_backend_create = scene_create;
  api.scene_gpu_backend_destroy = scene_destroy;
  api.game_gpu_backend_create = game_create;
  api.scene_textures_upload = upload;
  api.scene_cancel_frame = cancel;
  api.scene_set_horizon = horizon;
  gpu_backend_install(&api);
}

void uninstall_fake_gpu() { gpu_backend_install(nullptr); }

SDL_GPUDevice* fake_device(int n) { return reinterpret_cast<SDL_GPUDevice*>(&objects[0] + n); }
SDL_Window* fake_window() { return reinterpret_cast<SDL_Window*>(&objects[3]); }
