#include "gpu/debug_overlay.h"

// The overlay's window, widgets and drawing are not built yet. It keeps its
// visibility, so that the keys that show and hide it work, and draws nothing.

struct tDebugOverlay {
  bool visible;
};

uint8_t g_pick_textures = 0;
uint8_t g_surface_log = 0;
int32_t g_surface_log_id = -2;
uint8_t g_pick_textures_png = 0;
uint8_t g_render_stats_log = 0;
uint8_t g_surface_debug_labels = 0;

tDebugOverlay* debug_overlay_create(SDL_GPUDevice*, SDL_Window*) { return new tDebugOverlay{false}; }
void debug_overlay_destroy(tDebugOverlay* overlay) { delete overlay; }
bool debug_overlay_handle_event(tDebugOverlay*, const SDL_Event*) { return false; }

void debug_overlay_toggle(tDebugOverlay* overlay) {
  if (overlay) overlay->visible = !overlay->visible;
}

void debug_overlay_set_visible(tDebugOverlay* overlay, bool visible) {
  if (overlay) overlay->visible = visible;
}

bool debug_overlay_is_visible(const tDebugOverlay* overlay) { return overlay && overlay->visible; }
void debug_overlay_render(tDebugOverlay*, SDL_GPUCommandBuffer*, SDL_GPUTexture*, uint32_t, uint32_t) {}
// Labels and the pick outline wait for the overlay's drawing (the GPU
// renderer's third part); until then they are dropped.
void debug_overlay_clear_labels() {}
void debug_overlay_add_label(float, float, const char*) {}
void debug_overlay_set_pick_outline(bool, const float*, const float*, const uint8_t*) {}
