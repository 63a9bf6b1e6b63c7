// What every menu screen shares: the picture slots and their loader, the
// language texts, the 640x400 layout and colours, the frame (hot-spots,
// fade-in, present), the fade-out before a state change, the sub-menus'
// enter and leave steps and their hand-back to the main menu, the input
// flush and the car-preview texture cache.
//
// A menu state has enter, update and leave handlers and no draw handler: its
// update draws and presents the whole frame and writes next_game_state
// itself, once its fade-out has ended. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// Picture slots of front_pictures by role.
enum tFrontSlot : int {
  FRONT_SLOT_BACKGROUND = 0,    // frontend.bm
  FRONT_SLOT_HEADINGS = 1,      // selhead.bm
  FRONT_SLOT_MENU_FONT = 2,     // font2.bm
  FRONT_SLOT_NAMES = 3,         // carnames.bm, or trkname.bm in a championship
  FRONT_SLOT_PANELS = 4,        // opticon2.bm
  FRONT_SLOT_ICONS = 5,         // selicons.bm
  FRONT_SLOT_BUTTONS = 6,       // selexit.bm: corner badge (block 0), start and exit
  FRONT_SLOT_CAR_ART = 7,       // selcar2.bm
  FRONT_SLOT_SMALL_FONT = 10,   // font3.bm
  FRONT_SLOT_TRACK_CONTROLS = 12,  // replaysc.bm
  FRONT_SLOT_BONUS_TRACKS = 13,    // bonustrk.bm
  FRONT_SLOT_CUP_ICONS = 14,       // cupicons.bm
  FRONT_SLOT_TEXT_FONT = 15,       // font1.bm
};

// Palette colours of the menus. The fonts draw in COLOUR_TEXT, which the
// printers replace by the colour asked for.
constexpr int COLOUR_TEXT = 143;
constexpr int COLOUR_SELECTED = 171;
constexpr int COLOUR_SECOND_HIGHLIGHT = 165;
constexpr int COLOUR_ACTION = 231;  // actions, warnings and questions
constexpr int COLOUR_DIMMED = 131;
constexpr int ALIGN_LEFT = 0, ALIGN_CENTRE = 1, ALIGN_RIGHT = 2;

constexpr int MENU_FADE_STEPS = 32;
constexpr int MENU_ROW_X = 33;
constexpr int MENU_ROW_COUNT = 12;
constexpr int MENU_ROW_TEXT_END = 132;  // a row's text ends this far right of its anchor
constexpr int CORNER_BADGE_X = 36, CORNER_BADGE_Y = 2;
constexpr int HEADING_X = 186, HEADING_Y = 8;

// Loads a picture into a slot (releasing what the slot held) and hands it
// with the master palette to the front-end renderer.
void load_front_picture(int slot, const char* name);
// Empties a slot (also for the renderer).
void release_front_picture(int slot);
// Hands every loaded slot to the renderer again (after a palette change).
void hand_front_pictures_to_renderer();
// select.eng into front_texts, config.eng into game_texts.
void load_frontend_texts();

// The shared set-up of the menus' headless entries and of the screens that
// load everything at once: texts, race values, the 640x400 mode, the menu
// palette and the shared pictures (slots 0, 1, 2, 4, 5, 6, 15).
void load_frontend_graphics(int game_type);
// The pictures that depend on the game type (slots 3, 13, 14) and, outside a
// championship, the car preview's textures.
void load_menu_track_pictures();
// Loads track `track` for the menus' 3-D preview. A file that is missing or
// does not load (a community track is anyone's file) leaves no preview and
// marks the track unusable instead of ending the program; false then.
bool load_menu_preview_track(int32_t track);
// -1 while the chosen track's file did not load for the preview.
extern int32_t menu_track_unusable;
// Loads the texture pack of car design `design` for the preview, unless its
// texture set is already there.
void prepare_car_preview(int design);
// Releases the preview of `design` (models, its texture set, the car
// texture packs and tables); nothing for a negative design.
void free_car_preview_of(int design);
void free_car_preview();  // of preview_car
// The first car record is the previews' turntable: at the origin, unturned.
void clear_turntable_pose();

// The row anchors: y = 60 + 22 row for rows 0..10, 336 for row 11.
int menu_row_y(int row);

// Frame: hot-spots at 640x400, the renderer's frame, and the fade-in on the
// screen's first frame.
void menu_frame_begin();
// Background, corner badge and heading block `heading` (none when negative).
void menu_draw_backdrop(int heading);
// A text row: right-aligned to end at the anchor x + 132, with the cursor "~"
// at the anchor when `cursor`; registers hot-spot `id` over the row and its
// text.
void menu_draw_row(int row, int id, const char* text, int colour, bool cursor);
void menu_frame_end();
// The chat's incoming message over the screen, before every menu present.
void chat_show_incoming();

// Leaving with a fade-out: the request marks the screen done and, when no
// other state has been asked for meanwhile, starts the fade; the step writes
// `next` once the fade has ended. A screen reads no input once done.
struct tMenuExit {
  int32_t iDone;
  int32_t iLeaving;
};
void menu_exit_request(tMenuExit* exit, uint32_t own_state);
// True on the frame that writes next_game_state.
bool menu_exit_step(tMenuExit* exit, uint32_t next);

// A sub-menu's enter handler: palette black and the fade armed, then (after
// the pictures are loaded) the working palette set to the master palette, so
// that the renderer's fade-in runs from black at the first present.
void sub_menu_enter_begin();
void sub_menu_enter_end();
// A sub-menu's leave handler: palette black (unless a snapshot is complete),
// the screen's own slots released, and menu_return set when the screen
// hands back to the main menu.
void sub_menu_leave(const int* own_slots, int count);
void mark_menu_return();

// Drains the key queue, forgets the pending click and the wheel steps.
void main_menu_flush_input();

// ---- what several menus draw and serve alike ----

// A car design 0..13, or -1: a design outside the 14 means no car.
inline int32_t menu_car_design(int32_t design) { return design >= 0 && design < 14 ? design : -1; }
// The design of player slot `slot` (-1 for none or a slot outside 0..15).
int32_t player_slot_design(int32_t slot);
// A game type asked for by another screen or the network (stored + 1):
// applied as the car, track, disk and race-type menus do. With `demo_track`
// a championship in the demo data set stands on track 5 (round 4).
void serve_pending_game_type(bool demo_track);
// The car that the network forces on every local player (stored + 666), or
// its withdrawal (negative), as the track, race-type and disk menus serve it.
void serve_forced_car_request();
// An information text with font1.bm.
void menu_print_info(const char* text, int x, int y, int colour, int align);
void menu_print_info_clipped(const char* text, int x, int y, int colour, int align, int left, int right);
// The player-mode and game-type icons and the opaque description panel.
void menu_draw_mode_icons(int type);
void menu_draw_panel(int block);
// Hot-spot `id` over block `block` of picture slot `slot` drawn at (x, y).
void hotspot_block(int id, int slot, int block, int x, int y);
// The exit button (selexit.bm block 4 when selected, else block 2 and the
// cursor at the anchor of `cursor_row`) at (62, 336).
void menu_draw_exit_button(bool selected, int cursor_row);
// The name of track `track` under the preview: "TRACK ZERO", "EDITOR", or
// the track-name block of a built-in track.
void menu_draw_track_name(int track);
// The track's laps for the opponent level (halved with two racers), and
// the three centred lines at x 420 above the preview: laps, the heading of
// the lap record and the record of `slot`.
int32_t menu_race_laps();
void menu_draw_lap_lines(int slot, int laps);
// The maker's name of a car design (its low four bits), empty for 14 and 15.
const char* menu_maker_name(int32_t design);
// "name - maker - MM:SS:hh" of a lap record, or only the name when no car
// set it.
void format_lap_record_line(char* out, size_t size, const char* name, int32_t car, float seconds);
