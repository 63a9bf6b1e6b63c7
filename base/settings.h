// The settings and run-mode values the race, the sound and the screens
// share: written by the menus, the settings files (MORVA.INI, the
// installer's file) and the network, read by the race. Main thread only.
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
extern uint8_t champ_car_flags[16];  // per-car championship flag bytes
extern int32_t champ_order[16];   // car slots by championship standing, leader first
extern int32_t result_order[16];  // car slots by the last race's finishing order
extern int32_t result_design[16];  // the last race's design of each car slot
extern int32_t result_human[16];   // the last race's human flag of each car slot
extern int32_t net_play_again;
extern int32_t key_bindings[KEY_BINDING_COUNT];
extern int32_t paused;
extern int32_t pause_menu_open;  // nonzero while the in-race options menu is shown
extern int32_t track_number;  // 1..24 built-in, 25 the selected community track
extern int32_t driving_extra_option;
extern int32_t frontend_option_flags;

// The settings that MORVA.INI keeps beside the ones above (and the sound
// switches and volumes below).
extern int32_t legacy_settings_found;  // -1 once MORVA.INI was read
extern int32_t svga_setting;           // SVGA: race view at 640x400 (-1) or 320x200 (0)
extern int32_t view_size;              // Size: 64..128 with svga_setting, 32..64 without
extern int32_t view_setting[2];        // View: the camera view 0..8 each view row starts with
extern int32_t names_mode;             // Names: driver labels 0 none, 1 all, 2 humans, 3 computers
extern int32_t draw_ahead;             // Ahead: chunks drawn ahead, 0 = no limit
extern int32_t record_replays;         // Record: 1 records every race as a replay
constexpr int COMPUTER_NAME_COUNT = 16;
extern char computer_names[COMPUTER_NAME_COUNT][NAME_SIZE];  // two per team, in team order
constexpr int NET_TAUNT_COUNT = 4, NET_TAUNT_SIZE = 14;          // 13 characters and a terminator
extern char net_taunts[NET_TAUNT_COUNT][NET_TAUNT_SIZE];
// The legacy serial and modem settings, only kept.
constexpr int MODEM_INIT_SIZE = 51, MODEM_PHONE_SIZE = 51;
extern int32_t com_port, modem_port;     // 1..4
extern int32_t modem_tone, modem_call;   // -10..10
extern char modem_init[MODEM_INIT_SIZE];
extern char modem_phone[MODEM_PHONE_SIZE];
extern int32_t modem_type;               // -800..800
extern int32_t modem_baud;               // 9600..28800
extern int32_t net_slot;                 // NetSlot 0..99999999

// Set by the menus and the network, read by the race set-up.
extern int32_t pending_game_type;   // a requested game type + 1, 0 = none
extern int32_t pending_forced_car;  // a car design all local players must use + 666, 0 = none
extern int32_t saved_game_type;     // what the display-only game types 3 and 4 return to
extern int32_t net_champ_id;        // the network championship in progress (its seed, or 666), 0 none

// The legacy settings' sound values: sound effects and music wanted, engine
// sounds of every car (not only the viewed one), and the four volumes
// 0..127.
extern int32_t soundon, musicon, allengines;
extern int32_t enginevolume, sfxvolume, speechvolume, musicvolume;

// The devices: SoundCard the digital sound device (0 none; the installer
// file's 0 or absence becomes -1, samples are always on), MusicCard the
// software synthesizer's DOS MIDI device number (-1 from the settings),
// MusicCD, MusicOS and MusicOPL -1 for CD audio, the system's MIDI output
// and the OPL3 emulation.
extern int32_t SoundCard, MusicCard, MusicCD, MusicOS, MusicOPL;

// The languages: LANGUAGE.INI's table (sound/sound_tables.h) replaces "eng"
// in text file names by the chosen language's extension.
constexpr int LANGUAGE_MAX = 16;
extern char g_language_text_ext[LANGUAGE_MAX][4];    // replaces "eng" in text file names
// The installer's language's entry in the table (0 when none matches).
extern int32_t language_index;

// Copies at most 8 characters of `src` and a terminator into `dst`.
void copy_name(char dst[NAME_SIZE], const char* src);
