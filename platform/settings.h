// ZANTOR.INI, the system's own settings file beside the DOS game's MORVA.INI:
// the options the DOS game did not have (renderer, window, music source,
// network server, gameplay fixes), the selected community track and the
// bindings of the 14 input actions. Each option is one global; start-up
// reads the file twice (an early pass before the window and the input layer
// exist, then the main pass), and the writer saves the whole file whenever
// a setting changes. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ini_text.h"  // str_equal_nocase

constexpr const char* SETTINGS_FILE_NAME = "ZANTOR.INI";

// Early pass: the input back end, Vsync and the other plain keys, before
// InputInit and the swap chain.
void load_input_backend_settings();
// Main pass: every key, the community track and the bindings; shows the
// game window (created hidden). 1 when the file was read, 0 when it is
// missing (defaults, and the first two gamepads bound by default).
int load_settings_file();
// Writes the whole file (through a temporary that replaces it); a file that
// already holds exactly this text is left alone, and a failure is silent.
void save_settings_file();
// The spelling the file has on disk (as named, upper or lower case), or the
// name as given when there is none yet.
std::string settings_file_on_disk();
// The text save_settings_file writes.
std::string settings_file_text();

// Applies one key of the [Settings] table: 1 when the key is known and its
// value was taken (also when it fell back to a default), 0 otherwise.
int parse_settings_key(const char* key, const char* value);
int is_input_backend_key(const char* key);
// 1 SDL, 0 WinMM, -1 not understood.
int parse_input_backend_value(const char* value);
// 1 with the result stored, 0 when the text is none of the boolean forms.
int parse_bool_value(const char* text, uint8_t* out);
// HardwareRendering: 1 for every understood value (the request is made).
int parse_renderer_value(const char* text);

// Every setting of this layer back to its initial value.
void settings_reset_defaults();

// Gameplay settings read by the race.
extern uint8_t g_no_collision_limit;     // NoCollisionLimit, default 1
extern uint8_t g_airborne_collisions;    // AirborneCollisions
extern uint8_t g_ai_automatic_gears;     // AIAutomaticGears (or AINoCheatStart)
extern uint8_t g_fix_car_menu_bug;       // FixCarMenuBug (or FixCarSelectBug), default 1
extern uint8_t g_improved_jump_landing;  // ImprovedJumpLanding (or FixJumpLanding), default 1
extern uint8_t g_show_car_on_explosion;  // ShowCarOnExplosion
extern uint8_t g_brazilian_veska;        // BrazilianVeska
extern float g_infinite_draw_distance;   // InfiniteDrawDistance (or ForceMaxDraw) 0..1, default 1

// GPU race renderer settings, applied at race start.
extern int32_t g_texture_filter;                  // TextureFilter: 0 Nearest, 1 Bilinear, 2 Anisotropic
extern int32_t g_anisotropy_level;                // AnisotropyLevel: 0 2x, 1 4x, 2 8x, 3 16x
extern uint8_t g_trilinear;                       // Trilinear
extern float g_lod_bias;                          // LodBias
extern float g_render_scale;                      // RenderScale, 0.25 or more
extern uint8_t g_render_native;                   // RenderNative
extern int32_t g_anti_aliasing;                   // AntiAliasing (or MSAA): 0 off, 1 2x, 2 4x, 3 8x
extern uint8_t g_emulate_software_track_borders;  // EmulateSoftwareTrackBorders, default 1
extern uint8_t g_signs_on_top;                    // SignsOnTop
extern float g_fog_density;                       // FogDensity, 0 or more
extern uint32_t g_fog_rgb;                        // FogColor, 0xRRGGBB
extern float g_gamma;                             // Gamma, above 0
extern float g_fog_start;                         // FogStart, 0 or more
extern float g_saturation;                        // Saturation, 0 or more
extern float g_contrast;                          // Contrast, 0 or more
extern float g_vig_strength;                      // VigStrength, 0 or more
extern float g_brightness;                        // Brightness
extern float g_fov_multiplier;                    // FovMultiplier, above 0.1
extern float g_mirror_fov;                        // MirrorFov, above 0.1
extern int32_t g_fps_display;                     // FpsDisplay: 0 off, 1..4 the corners

// Window and presentation settings read by the platform layer.
extern uint8_t g_vsync;               // Vsync, default 1
extern uint8_t g_shift_freeze;        // ShiftFreeze
extern uint8_t g_keep_window_size;    // KeepWindowSize
extern int32_t g_window_width;        // WindowWidth, 0 = none
extern int32_t g_window_height;       // WindowHeight, 0 = none
extern int32_t g_fps_background_cap;  // FpsBackground: 0, 15, 30 or 60
extern int32_t g_crt_filter_setting;  // CRTFilter: 0 off, 1 VGA, 2 Hyllian
