// The debug and settings overlay as the platform layer reaches it, with the
// overlay's texture-picking and surface-log switches.
#pragma once
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gpu.h>

#include <cstdint>

struct tDebugOverlay;

// The overlay, or null when it cannot be made; every call takes a null overlay.
tDebugOverlay* debug_overlay_create(SDL_GPUDevice* device, SDL_Window* window);
void debug_overlay_destroy(tDebugOverlay* overlay);
// True when the overlay took the event (only while it is visible).
bool debug_overlay_handle_event(tDebugOverlay* overlay, const SDL_Event* event);
void debug_overlay_toggle(tDebugOverlay* overlay);
void debug_overlay_set_visible(tDebugOverlay* overlay, bool visible);
bool debug_overlay_is_visible(const tDebugOverlay* overlay);
// Draws the overlay over the whole target in one pass.
void debug_overlay_render(tDebugOverlay* overlay, SDL_GPUCommandBuffer* command_buffer, SDL_GPUTexture* target,
                          uint32_t width, uint32_t height);

extern uint8_t g_pick_textures;    // Pick Textures switch
extern uint8_t g_surface_log;      // Surface Log switch
extern int32_t g_surface_log_id;   // its texture id filter, initially -2
extern uint8_t g_pick_textures_png;     // Pick Textures as PNG
extern uint8_t g_render_stats_log;      // Render Stats Log
extern uint8_t g_surface_debug_labels;  // Surface debug labels
// Logs the texture UV map of the surfaces drawn so far / forgets them (the
// GPU scene's diagnostics, gpu/scene_diagnostics.cpp).
void texture_uv_map(int texture_id_filter, int mode);
void texture_uv_map_reset();

// The scene's screen labels and the outline of the picked surface, in
// fractions of the picture (0..1, y down); the GPU scene renderer feeds them
// every frame.
void debug_overlay_clear_labels();
void debug_overlay_add_label(float x, float y, const char* text);
void debug_overlay_set_pick_outline(bool shown, const float* x, const float* y, const uint8_t* valid);
