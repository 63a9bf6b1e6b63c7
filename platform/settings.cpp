#include "platform/settings.h"

uint8_t g_no_collision_limit = 1;
uint8_t g_airborne_collisions = 0;
uint8_t g_ai_automatic_gears = 0;
uint8_t g_brazilian_veska = 0;
uint8_t g_improved_jump_landing = 1;
uint8_t g_show_car_on_explosion = 0;
float g_infinite_draw_distance = 1.0f;

// ZANTOR.INI is not read or written yet: the defaults stand.
void load_settings_file() {}
void save_settings_file() {}
