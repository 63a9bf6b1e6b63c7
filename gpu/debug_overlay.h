// The debug and settings overlay (`debug_overlay`) of the desktop window: an
// immediate-mode GUI (Nuklear) drawn in software into a 1280x800 RGBA
// canvas, uploaded to a GPU texture only when the GUI changed, and
// composited over the finished frame in the same letterbox (aspect 1.6) as
// the 640x400 picture. While it is shown (the grave key toggles it) it holds
// a hint bar and the "General" and "Graphics" settings windows; whether
// shown or not it draws the scene renderer's screen labels (while Shift is
// held or the labels switch is on) and the outline of a texture pick.
// Whatever presents a frame calls debug_overlay_render last, after its own
// passes. Every call takes a null overlay. Main thread only.
#pragma once
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gpu.h>

#include <cstdint>

struct tDebugOverlay;
struct nk_font_glyph;

// The overlay, hidden; null only when its record cannot be allocated (its
// GUI then never exists). Missing shaders or pipeline are logged
// ("debug_overlay: failed to load overlay shaders", "debug_overlay: failed
// to create pipeline: %s"): it then builds its GUI but never composites it.
tDebugOverlay* debug_overlay_create(SDL_GPUDevice* device, SDL_Window* window);
void debug_overlay_destroy(tDebugOverlay* overlay);
void debug_overlay_set_visible(tDebugOverlay* overlay, bool visible);
void debug_overlay_toggle(tDebugOverlay* overlay);
bool debug_overlay_is_visible(const tDebugOverlay* overlay);
// True when the overlay took the event: every keyboard, text, mouse and
// finger event while it is visible.
bool debug_overlay_handle_event(tDebugOverlay* overlay, const SDL_Event* event);
// Moves the GUI pointer to a canvas position (releasing the left button).
void debug_overlay_pointer_move(tDebugOverlay* overlay, float x, float y);
// Builds the frame's GUI, redraws the canvas when it changed and composites
// it into the target (width x height pixels) in one pass that keeps the
// target's contents.
void debug_overlay_render(tDebugOverlay* overlay, SDL_GPUCommandBuffer* command_buffer, SDL_GPUTexture* target,
                          uint32_t width, uint32_t height);
// One glyph of the overlay's font into the canvas at (x, y); the packed
// colour holds red, green, blue, alpha from the lowest byte up.
void debug_overlay_blit_glyph(tDebugOverlay* overlay, const nk_font_glyph* glyph, float x, float y, uint32_t colour);
// The "General" and "Graphics" windows (gpu/overlay_settings.cpp).
void debug_overlay_settings_windows(tDebugOverlay* overlay);

// Screen labels of the scene renderer (x, y 0..1 across the letterboxed
// frame): at most 512, one per 240x32 cell of the canvas.
void debug_overlay_clear_labels();
void debug_overlay_add_label(float x, float y, const char* text);
// The outline of a texture pick: four corners (0..1 across the frame), each
// edge drawn when both its corners are valid.
void debug_overlay_set_pick_outline(bool shown, const float x[4], const float y[4], const uint8_t valid[4]);

// Debug switches of the settings windows, not saved (0 at start).
extern uint8_t g_disable_mipmaps;
extern uint8_t g_wireframe;
extern int32_t g_culling_mode;        // 0 default, 1 none, 2 back, 3 front
extern uint8_t g_pick_textures_png;   // and writes it as a PNG
extern uint8_t g_render_stats_log;
extern uint8_t g_surface_debug_labels;
extern uint8_t g_surface_log;
extern int32_t g_surface_log_id;      // texture id filter of the surface log, -2 at start
extern uint8_t g_show_net_stats;      // "General" shows the network statistics

// Logs the texture UV map of the surfaces drawn so far / forgets them.
void texture_uv_map(int texture_id_filter, int mode);
void texture_uv_map_reset();
