// A GPU back end for the facade tests: it creates dummy objects, accepts
// uploads and records the calls the tests look at.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "track/gpu_backend.h"

struct tFakeGpu {
  int menu_begin_frames = 0;
  int scene_cancels = 0;
  int uploads_accepted = 1;     // scene_textures_upload's answer
  int game_backend_fails = 0;   // game_gpu_backend_create answers none
  std::vector<int> uploaded_indices;
  std::vector<std::vector<uint8_t>> sheet_palettes;  // palette of each menu_load_sheet
  std::vector<const uint8_t*> sheet_pictures;
  int horizon_colour = -2, horizon_fill = -2, horizon_count = -2;
  std::vector<float> horizon_points;
  int scenes_destroyed = 0;
};

extern tFakeGpu fake_gpu;
// Installs the fake (with a fresh record); uninstall_fake_gpu restores the placeholders.
void install_fake_gpu();
void uninstall_fake_gpu();
// Stand-ins for device and window handles.
SDL_GPUDevice* fake_device(int n);
SDL_Window* fake_window();
