#include "platform/settings.h"

#include <SDL3/SDL_video.h>

#include "platform/platform.h"

uint8_t g_no_collision_limit = 1;
uint8_t g_airborne_collisions = 0;
uint8_t g_ai_automatic_gears = 0;
uint8_t g_brazilian_veska = 0;
uint8_t g_improved_jump_landing = 1;
uint8_t g_show_car_on_explosion = 0;
float g_infinite_draw_distance = 1.0f;

uint8_t g_vsync = 1;
uint8_t g_shift_freeze = 0;
uint8_t g_keep_window_size = 0;
int32_t g_window_width = 0;
int32_t g_window_height = 0;
int32_t g_fps_background_cap = 0;
int32_t g_crt_filter_setting = 0;

// ZANTOR.INI is not read or written yet: the defaults stand, and the window
// is shown at the size it was made with.
void load_settings_file() {
  if (SDL_Window* window = ZANTORGetWindow()) SDL_ShowWindow(window);
}
void load_input_backend_settings() {}
void save_settings_file() {}
