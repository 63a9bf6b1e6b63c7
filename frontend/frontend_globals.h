// Settings and race globals kept by the front end: written by the menus, the
// settings files and the network, read by the race.
#pragma once
#include <cstdint>

constexpr int NAME_SIZE = 9;  // 8 characters and a terminator
constexpr int KEY_BINDING_COUNT = 14;

extern char player_names[16][NAME_SIZE];
extern int32_t player_cars[16];
extern int32_t detail_flags;  // MORVA.INI key Detail
extern int32_t cheat_flags;   // option bits set by cheat names
extern int32_t difficulty;    // opponent level 0..5
extern int32_t damage_mode;
extern int32_t game_type;     // 0 single race, 1 championship, 2 time trial, 3, 4
extern int32_t player_mode;   // 0 one player, 1 network game, 2 split screen
extern int32_t racers;        // the Racers setting
extern int32_t human_flags[16];
extern int32_t human_players;
extern int32_t absent_cars[16];
extern int32_t absent_cars_saved[16];
extern int32_t manual[16];            // per player slot: gearbox, 1 automatic, 2 manual
extern int32_t player_no_damage[16];  // per player slot: the player's car takes no damage
extern int32_t champ_started;
extern int32_t champ_order[16];   // car slots by championship standing, leader first
extern int32_t result_order[16];  // car slots by the last race's finishing order
extern int32_t net_play_again;
extern int32_t key_bindings[KEY_BINDING_COUNT];
extern int32_t paused;
extern int32_t pause_menu_open;  // nonzero while the in-race options menu is shown
extern int32_t track_number;  // 1..24 built-in, 25 the selected community track
extern int32_t driving_extra_option;
extern int32_t frontend_option_flags;
extern int32_t legacy_settings_found;  // -1 once MORVA.INI was read
extern int32_t draw_ahead;             // MORVA.INI key Ahead
extern int32_t view_size;              // MORVA.INI key Size
extern int32_t record_replays;         // MORVA.INI key Record
extern int32_t names_mode;             // MORVA.INI key Names
extern int32_t net_slot;               // MORVA.INI key NetSlot

// The current screen's .bm pictures; the front-end renderer's software side
// draws image slot n from entry n.
constexpr int FRONT_PICTURE_SLOTS = 16;
extern uint8_t* front_pictures[FRONT_PICTURE_SLOTS];

// Copies at most 8 characters of `src` and a terminator into `dst`.
void copy_name(char dst[NAME_SIZE], const char* src);
// The menus' selection values and the championship values kept beside them.
void reset_frontend_selections();
// Releases the front-end picture slots and the screens' own pictures.
void release_frontend_buffers();
