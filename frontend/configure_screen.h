// The configure screen (game state 28): player and computer driver names,
// the sound volumes and switches, the keys and controllers of one or two
// players, the detail and display options, the game options and, in a
// network game, the four chat taunts. It edits the settings in memory;
// MORVA.INI keeps them when it is next written, and a finished controls
// redefinition writes ZANTOR.INI at once. The main menu enters it and it
// returns there. Main thread only.
#pragma once
#include <cstdint>

struct tFrontendRenderer;

// Main list items and sub-menu levels.
constexpr int CFG_ITEM_NAMES = 0, CFG_ITEM_SOUND = 1, CFG_ITEM_CONTROLS = 3, CFG_ITEM_GRAPHICS = 4,
              CFG_ITEM_OPTIONS = 5, CFG_ITEM_TAUNTS = 6, CFG_ITEM_EXIT = 7;
constexpr int CFG_LEVEL_MAIN = 0, CFG_LEVEL_NAMES = 1, CFG_LEVEL_SOUND = 2, CFG_LEVEL_CONTROLS = 4,
              CFG_LEVEL_GRAPHICS = 5, CFG_LEVEL_OPTIONS = 6, CFG_LEVEL_TAUNTS = 7;
constexpr int CFG_STATUS_SIZE = 128;
constexpr int CFG_VOLUME_X = 430;  // the sound sub-menu's volume sliders
constexpr int CFG_VOLUME_WIDTH = 160;

extern int32_t cfg_main_item, cfg_level;
extern int32_t cfg_names_row, cfg_sound_row, cfg_controls_row, cfg_graphics_row, cfg_options_row, cfg_taunts_row;
extern int32_t cfg_text_edit;  // a name or a taunt is being typed
extern char cfg_edit_buffer[9];
extern int32_t cfg_edit_len;
extern int32_t cfg_pending_name;  // 1 or 2: a name change waits for the network broadcast
extern int32_t cfg_exit_hovered;
extern uint8_t cfg_exit_requested, cfg_closing;
extern int32_t cfg_redefine_player;  // 1 or 2 while that player's controls are redefined
extern int32_t cfg_wheel_mode, cfg_axis_options, cfg_axis_row;
extern char cfg_status_text[CFG_STATUS_SIZE];

// The headless scene "menu-configure": the shared pictures, the enter
// handler's resets, then frames until every listed one is written.
int snapshot_menu_configure();

int configure_read_nav_key();
// Selects `row` of the open sub-menu when it is valid there.
void configure_select_item(int row);
// A click on volume bar 241..244: its row and its volume from the click's x.
int set_volume_from_pointer(int id);
// A slider at x 430 of the 640x400 frame: a 162 x 17 frame of colour 143
// and a bar of volume x 160 / 127 pixels inside it.
void draw_volume_slider(tFrontendRenderer* renderer, int y, int volume, int colour, const uint8_t* palette);
void configure_fade_out();
void configure_begin_name_edit();
void configure_name_changed(int code, int kind);
void configure_toggle_axis_option(int slot, int key);
// A redefinition waits, in the axis-options view, for its axis to be moved.
bool configure_waiting_for_axis();
