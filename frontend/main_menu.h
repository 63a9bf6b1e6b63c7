// The main menu (game state 3): nine items, the turning car preview (or, in
// a championship, the track preview with its laps and lap record), the
// player-mode and game-type icons and the selected item's description panel.
// From it the player enters the sub-menus, watches the last replay, shows
// the results, quits or starts the race; after 1081 idle ticks it starts the
// attract demo. It also serves the hand-over of a legacy network game.
//
// The start itself: the start item's checks and sound, main_menu_start that
// keeps the player's choices and fades out, the action run when that fade
// has ended, and prepare_race, which builds the starting grid before the
// race set-up (state 11) takes over. Main thread only.
#pragma once
#include <cstdint>

enum tMainMenuItem : int {
  MAIN_ITEM_CAR = 0,
  MAIN_ITEM_TRACK = 1,  // the disk menu in a championship
  MAIN_ITEM_CONFIGURE = 2,
  MAIN_ITEM_PLAYERS = 3,  // the standings in a running championship
  MAIN_ITEM_TYPE = 4,
  MAIN_ITEM_REPLAY = 5,
  MAIN_ITEM_RESULTS = 6,
  MAIN_ITEM_QUIT = 7,
  MAIN_ITEM_START = 8,
};
constexpr int32_t ATTRACT_IDLE_TICKS = 1081;
constexpr int32_t START_SOUND_TICKS = 108;
constexpr int SAMPLE_MENU_CLICK = 83;
constexpr int SAMPLE_START = 87;

// What runs once the main menu's fade-out has ended.
enum tFadeAction : int32_t {
  FADE_ACTION_NONE = 0,
  FADE_ACTION_SUB_MENU = 1,
  FADE_ACTION_START_SOUND = 2,
  FADE_ACTION_RACE = 3,
};

extern int32_t main_menu_item;
extern int32_t shown_game_type;  // -1, or the type shown while a fade-out runs
extern int32_t quit_prompt;
extern int32_t track_preview_angle;
extern int32_t main_menu_loaded;
extern int32_t fade_action;
extern int32_t fade_stops_music;
extern int32_t submenu_state;
extern int32_t fade_in_running;
extern int32_t start_delay_end;  // frame_ticks at which the start proceeds, 0 none
extern int32_t no_track_notice;
extern int32_t net_sync_state, net_sync_pending, net_close_wait;
extern int32_t saved_half_textures;
extern int32_t last_start_replay_mode;

void main_menu_enter();
void main_menu_update();
void main_menu_load();
void main_menu_draw();
void main_menu_apply_type();
void main_menu_apply_car_request();
void main_menu_mouse();
void main_menu_keys();
int main_menu_net_sync();
// Keeps the shown game type and starts the fade-out; `stop_music` is kept for
// its end.
void main_menu_fade_to(int stop_music);
int main_menu_quit_prompt();
// The start item's checks: without a car nothing, without a track file the
// notice and the click; else the fade to the start sound.
void main_menu_start_item();
void main_menu_start();
int main_menu_fade_done();
void prepare_race();
// The snapshot scene "menu-main".
void snapshot_menu_main();
