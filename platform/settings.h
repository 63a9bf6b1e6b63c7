// The system's own settings file ZANTOR.INI.
#pragma once

// Reads ZANTOR.INI; a missing file leaves the defaults. Shows the game
// window, which start-up created hidden.
void load_settings_file();
// The early pass: the input back end and the display keys, before the window
// and the input layer exist.
void load_input_backend_settings();
// Writes ZANTOR.INI whole.
void save_settings_file();

#include <cstdint>

// Gameplay settings of ZANTOR.INI read by the race.
extern uint8_t g_no_collision_limit;     // NoCollisionLimit, on by default
extern uint8_t g_airborne_collisions;    // AirborneCollisions
extern uint8_t g_ai_automatic_gears;     // AIAutomaticGears
extern uint8_t g_brazilian_veska;        // BrazilianVeska
extern uint8_t g_improved_jump_landing;  // ImprovedJumpLanding (or FixJumpLanding), default 1
extern uint8_t g_show_car_on_explosion;  // ShowCarOnExplosion, default 0
extern float g_infinite_draw_distance;   // InfiniteDrawDistance 0..1, default 1

// Window and presentation settings read by the platform layer.
extern uint8_t g_vsync;               // Vsync, default 1
extern uint8_t g_shift_freeze;        // ShiftFreeze, default 0
extern uint8_t g_keep_window_size;    // KeepWindowSize, default 0
extern int32_t g_window_width;        // WindowWidth, 0 = none
extern int32_t g_window_height;       // WindowHeight, 0 = none
extern int32_t g_fps_background_cap;  // FpsBackground: 0, 15, 30 or 60
extern int32_t g_crt_filter_setting;  // CRTFilter: 0 off, 1 VGA, 2 Hyllian
