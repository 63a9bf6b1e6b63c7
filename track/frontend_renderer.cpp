#include "track/frontend_renderer.h"

// The facade's drawing calls come with the software renderer; it keeps its
// mode request already, which the platform layer switches.

struct tFrontendRenderer {
  bool has_gpu;
  int wants_software;
};

tFrontendRenderer* frontend_render_create(SDL_GPUDevice* device, SDL_Window* window) {
  return new tFrontendRenderer{device != nullptr && window != nullptr, 1};
}

void frontend_render_destroy(tFrontendRenderer* facade) { delete facade; }
int frontend_render_wants_software(const tFrontendRenderer* facade) { return facade ? facade->wants_software : 1; }

void frontend_render_set_software(tFrontendRenderer* facade, int software) {
  if (!facade) return;
  if (software)
    facade->wants_software = 1;
  else if (facade->has_gpu)
    facade->wants_software = 0;
}

int frontend_render_is_software(const tFrontendRenderer* facade) { return frontend_render_wants_software(facade); }
