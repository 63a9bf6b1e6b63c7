// The system's own settings file ZANTOR.INI.
#pragma once

// Reads ZANTOR.INI; a missing file leaves the defaults.
void load_settings_file();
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
