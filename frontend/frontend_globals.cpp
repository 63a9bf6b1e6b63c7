#include "frontend/frontend_globals.h"

#include <cstring>

char player_names[16][NAME_SIZE];
int32_t player_cars[16];
int32_t detail_flags = 0;
int32_t cheat_flags = 0;
int32_t difficulty = 0;
int32_t damage_mode = 0;
int32_t game_type = 0;
int32_t player_mode = 0;
int32_t racers = 16;
int32_t human_flags[16];
int32_t human_players = 1;
int32_t absent_cars[16];
int32_t absent_cars_saved[16];
int32_t manual[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
int32_t player_no_damage[16];
int32_t champ_started = 0;
int32_t champ_order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
int32_t result_order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
int32_t net_play_again = 0;
// The DOS game's keys: player 1 Z X T F R D, player 2 on the keypad block,
// then the two cheat keys Y and Home.
int32_t key_bindings[KEY_BINDING_COUNT] = {44, 45, 20, 33, 19, 32, 79, 80, 73, 77, 72, 76, 21, 71};
int32_t paused = 0;
int32_t pause_menu_open = 0;
int32_t track_number = 1;
int32_t driving_extra_option = 0;
int32_t frontend_option_flags = 0;
int32_t legacy_settings_found = 0;
int32_t draw_ahead = 32;
int32_t view_size = 64;
int32_t record_replays = -1;
int32_t names_mode = 0;
int32_t net_slot = 0;
uint8_t* front_pictures[FRONT_PICTURE_SLOTS];

// Menu selections and the championship values that the save slots keep.
static int32_t frontend_selection[3];
static int32_t champ_racers_value = -1;
static uint8_t champ_car_flags[16];

void copy_name(char dst[NAME_SIZE], const char* src) {
  size_t n = src ? strnlen(src, NAME_SIZE - 1) : 0;
  std::memcpy(dst, src ? src : "", n);
  dst[n] = '\0';
}

void reset_frontend_selections() {
  frontend_selection[0] = frontend_selection[1] = frontend_selection[2] = 0;
  champ_racers_value = -1;
  std::memset(champ_car_flags, 0, 8);
}

void release_frontend_buffers() {}
