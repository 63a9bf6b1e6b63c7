/*
 * Gives the shared settings the values they hold until something writes them, and provides
 * copy_name for the fixed-size name fields. Arrays without an initialiser start as zeros, so the
 * player names begin empty.
 */
#include "base/settings.h"

#include <cstring>

char player_names[16][NAME_SIZE];
int32_t player_cars[16];
int32_t detail_flags = 0;
int32_t cheat_flags = 0;
int32_t difficulty = 3;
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
// Two cars share a design: slots 0 and 1 have design 0, slots 14 and 15 have design 7.
int32_t result_design[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
int32_t result_human[16];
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
int32_t svga_setting = -1;
// The largest size for the 640x400 view that svga_setting selects above; at 320x200 the range ends
// at 64, so the two defaults belong together.
int32_t view_size = 128;
int32_t view_setting[2] = {0, 0};
int32_t names_mode = 1;
int32_t draw_ahead = 0;
int32_t record_replays = 1;
// The computer drivers, two per team: Ariel, DeSilva, Pulse, Global, Million,
// Mission, Zizin, Reise.
char computer_names[COMPUTER_NAME_COUNT][NAME_SIZE] = {"SAL",    "HAL",     "SLAVE",  "ZEN",    "ASH",   "BISHOP",
                                                        "VOYAGER", "NOMAD",  "BOB",    "VINCENT", "EDDIE", "MARVIN",
                                                        "KRYTEN",  "HOLLY",  "ROBBY",  "GORT"};
char net_taunts[NET_TAUNT_COUNT][NET_TAUNT_SIZE] = {"SLOWCOACH", "OUT OF MY WAY", "YOU DIE", "SUCKER"};
int32_t com_port = 2, modem_port = 2;
int32_t modem_tone = -1, modem_call = -1;
char modem_init[MODEM_INIT_SIZE] = "ATX";
char modem_phone[MODEM_PHONE_SIZE] = "";
int32_t modem_type = 0;
int32_t modem_baud = 19200;
int32_t net_slot = 0;
int32_t pending_game_type = 0;
int32_t pending_forced_car = 0;
int32_t saved_game_type = 0;
int32_t net_champ_id = 0;
uint8_t champ_car_flags[16];

int32_t soundon = -1, musicon = -1, allengines = -1;
int32_t enginevolume = 32, sfxvolume = 56, speechvolume = 127, musicvolume = 108;

int32_t SoundCard = 0, MusicCard = 0, MusicCD = 0, MusicOS = 0, MusicOPL = 0;
char g_language_text_ext[LANGUAGE_MAX][4] = {"eng"};
int32_t language_index = 0;

// A null src gives an empty name. A longer name is cut: ten characters leave the first eight and a
// terminator in dst[8].
void copy_name(char dst[NAME_SIZE], const char* src) {
  // strnlen reads at most eight bytes, so a src of eight or more characters needs no terminator.
  size_t n = src ? strnlen(src, NAME_SIZE - 1) : 0;
  // memcpy must not get a null pointer even for zero bytes, hence the empty string.
  std::memcpy(dst, src ? src : "", n);
  dst[n] = '\0';
}
