#include "track/game_renderer.h"

// The renderers behind the facade are not built yet; the facade keeps the
// modes and hand-overs that the platform layer sets.

struct tGameRenderer {
  int software;
  int split_view;
  tDebugOverlay* overlay;
  tCrtFilter* filter;
};

tGameRenderer* renderer = nullptr;

tGameRenderer* game_render_create(SDL_GPUDevice*, SDL_Window*) { return new tGameRenderer{1, 0, nullptr, nullptr}; }
void game_render_destroy(tGameRenderer* facade) { delete facade; }

void game_render_set_debug_overlay(tGameRenderer* facade, tDebugOverlay* overlay) {
  if (facade) facade->overlay = overlay;
}

void game_render_set_crt_filter(tGameRenderer* facade, tCrtFilter* filter) {
  if (facade) facade->filter = filter;
}

int game_render_is_software(const tGameRenderer* facade) { return facade->software; }

void game_render_set_software(tGameRenderer* facade, int software) {
  if (!facade) return;
  facade->software = software ? 1 : 0;
  if (software) facade->split_view = 0;
}

int game_render_is_split_view(const tGameRenderer* facade) { return facade ? facade->split_view : 0; }

void game_render_set_split_view(tGameRenderer* facade, int split_view) {
  if (facade) facade->split_view = split_view ? 1 : 0;
}
