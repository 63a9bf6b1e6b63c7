#include "frontend/frontend_globals.h"

#include <cstring>

#include "base/buffers.h"
#include "base/game_state.h"
#include "platform/platform.h"
#include "track/frontend_renderer.h"
#include "track/track_catalogue.h"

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

int32_t menu_fade_started = 0;
int32_t menu_return = 0;
int32_t pending_game_type = 0;
int32_t pending_forced_car = 0;
int32_t car_preview_refresh = 0;
int32_t preview_car = -1;
int32_t track_unlocks = 0;
int32_t saved_game_type = 0;
int32_t race_ready = 0;
int32_t lobby_track_confirmed = 0;
int32_t net_rejoin_requested = 0;
int32_t net_champ_id = 0;
int32_t menu_half_textures = 0;
int32_t menu_music_continues = 0;
uint8_t* front_pictures[FRONT_PICTURE_SLOTS];

// Menu selections and the championship values that the save slots keep.
static int32_t frontend_selection[3];
static int32_t champ_racers_value = -1;
uint8_t champ_car_flags[16];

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

void release_frontend_buffers() {
  tFrontendRenderer* facade = ZANTORGetFrontendRenderer();
  for (int slot = 0; slot < FRONT_PICTURE_SLOTS; ++slot) {
    if (!front_pictures[slot]) continue;
    frontend_render_set_image(facade, slot, nullptr, nullptr);
    release_buffer(&front_pictures[slot]);
  }
}

void settle_game_type() {
  if (pending_game_type) {
    game_type = pending_game_type - 1;
    pending_game_type = 0;
  }
  if (game_type == 0 && racers == 1) racers = 16;
  if (game_type == 1) {
    if (track_number == COMMUNITY_TRACK_NUMBER) track_number = 1;
    champ_round = (track_number - 1) & 7;
  } else {
    net_champ_id = 0;
  }
}
