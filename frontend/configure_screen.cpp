#include "frontend/configure_screen.h"

#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/cheat_names.h"
#include "core/race_grid.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "frontend/chat.h"
#include "frontend/controls_redefinition.h"
#include "frontend/frontend_globals.h"
#include "frontend/screen_framework.h"
#include "frontend/screens.h"
#include "frontend/settings_pages.h"
#include "net/net.h"
#include "net/net_race.h"
#include "platform/input.h"
#include "platform/input_capture.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/texture_packs.h"

int32_t cfg_main_item = CFG_ITEM_EXIT, cfg_level = CFG_LEVEL_MAIN;
int32_t cfg_names_row = 0, cfg_sound_row = 0, cfg_controls_row = 0, cfg_graphics_row = 0, cfg_options_row = 0,
        cfg_taunts_row = 0;
int32_t cfg_text_edit = 0;
char cfg_edit_buffer[9];
int32_t cfg_edit_len = 0;
int32_t cfg_pending_name = 0;
int32_t cfg_exit_hovered = 0;
uint8_t cfg_exit_requested = 0, cfg_closing = 0;
int32_t cfg_redefine_player = 0;
int32_t cfg_wheel_mode = 0, cfg_axis_options = 0, cfg_axis_row = 0;
char cfg_status_text[CFG_STATUS_SIZE];

namespace {

constexpr int CLICK_SAMPLE = 83;
constexpr int PLAYER_NAME_CHANGED = -669;  // the broadcast value of a changed player 1 name
constexpr int NAME_LENGTH = 8, TAUNT_LENGTH = 13;
constexpr int ROW_HOTSPOT = 200, VOLUME_HOTSPOT = 240, EXIT_HOTSPOT = 7;
constexpr int ROW_HOTSPOT_X = 200, ROW_HOTSPOT_WIDTH = 440, ROW_HOTSPOT_HEIGHT = 18;
constexpr int EXIT_X = 62, EXIT_Y = 336;
constexpr int COLOUR_GREY_LABEL = 139, COLOUR_GREY_NAME = 127;

// The computer drivers' seats from the top row down (row r shows seat
// (r - 3) XOR 1).
const char* const SEAT_LABELS[16] = {"REISE WAGON 2:", "REISE WAGON 1:", "ZIZIN 2:",     "ZIZIN 1:",
                                     "MISSION 2:",     "MISSION 1:",     "MILLION 2:",   "MILLION 1:",
                                     "GLOBAL 2:",      "GLOBAL 1:",      "PULSE 2:",     "PULSE 1:",
                                     "DESILVA 2:",     "DESILVA 1:",     "AUTO ARIEL 2:", "AUTO ARIEL 1:"};

bool broadcast_pending = false;

tFrontendRenderer* facade() { return ZANTORGetFrontendRenderer(); }
bool two_players() { return player_mode == 2; }
bool legacy_network() { return network_on && net_mode != NET_MODE_MODERN; }

const char* config_text(int n) { return n >= 0 && n < LANGUAGE_TEXT_SLOTS ? game_texts[n] : ""; }
const char* select_text(int n) { return n >= 0 && n < LANGUAGE_TEXT_SLOTS ? front_texts[n] : ""; }

int text_colour(bool selected, int selected_colour) { return selected ? selected_colour : COLOUR_TEXT; }

// The sub-menus' font (font1.bm).
void print(const char* text, int x, int y, int colour, int align) {
  frontend_render_print_text(facade(), FRONT_SLOT_TEXT_FONT, text, font1_map[0], font1_offsets, x, y, colour, align,
                             working_palette);
}

void print_clipped(const char* text, int x, int y, int colour, int align, int left, int right) {
  frontend_render_print_text_clipped(facade(), FRONT_SLOT_TEXT_FONT, text, font1_map[0], font1_offsets, x, y, colour,
                                     align, left, right, working_palette);
}

int font1_width(const char* text) {
  const uint8_t* saved_font = text_font;
  const uint8_t* saved_map = text_font_map;
  text_font = front_pictures[FRONT_SLOT_TEXT_FONT];
  text_font_map = font1_map[0];
  const int width = text_width(text);
  text_font = saved_font;
  text_font_map = saved_map;
  return width;
}

bool cursor_shown() { return (timer_ticks.load() & 8) == 0; }

void start_broadcast(int value) {
  network_broadcast_wait_start(value, 1);
  broadcast_pending = true;
}

// ---- the configure screen's controls redefinition ----

int cfg_in_wheel_mode() { return cfg_wheel_mode; }

void cfg_redefinition_ended(int) {
  cfg_redefine_player = 0;
  cfg_wheel_mode = 0;
  cfg_status_text[0] = '\0';
}

const tRedefineHost CONFIGURE_HOST = {&cfg_axis_options, &cfg_axis_row, cfg_status_text, sizeof cfg_status_text, 0,
                                      cfg_in_wheel_mode, cfg_redefinition_ended};

void start_redefinition(int player, bool wheel) {
  cfg_redefine_player = player + 1;
  cfg_wheel_mode = wheel ? 1 : 0;
  redefine_begin(&CONFIGURE_HOST, player);
}

// ---- row limits and hot-spot rows ----

int* open_row() {
  switch (cfg_level) {
    case CFG_LEVEL_NAMES: return &cfg_names_row;
    case CFG_LEVEL_SOUND: return &cfg_sound_row;
    case CFG_LEVEL_CONTROLS: return &cfg_controls_row;
    case CFG_LEVEL_GRAPHICS: return &cfg_graphics_row;
    case CFG_LEVEL_OPTIONS: return &cfg_options_row;
    case CFG_LEVEL_TAUNTS: return &cfg_taunts_row;
    default: return nullptr;
  }
}

bool row_valid(int level, int row) {
  switch (level) {
    case CFG_LEVEL_NAMES: return row >= 0 && row <= 18 && (row != 2 || two_players());
    case CFG_LEVEL_SOUND: return row >= 0 && row <= 7;
    case CFG_LEVEL_CONTROLS: return row >= 0 && row <= (two_players() ? 6 : 3);
    case CFG_LEVEL_GRAPHICS: return row >= 0 && row <= 16;
    case CFG_LEVEL_OPTIONS: return row >= 0 && row <= (two_players() ? 6 : 5);
    case CFG_LEVEL_TAUNTS: return row >= 0 && row <= 5;
    default: return false;
  }
}

// The top of a row's 18-pixel hot-spot, or -1 for a row the sub-menu lacks.
int row_hotspot_y(int level, int row) {
  if (!row_valid(level, row)) return -1;
  switch (level) {
    case CFG_LEVEL_NAMES: return row == 0 ? 369 : row == 1 ? 351 : row == 2 ? 333 : 315 - 18 * (row - 3);
    case CFG_LEVEL_SOUND: return row == 0 ? 243 : 75 + 24 * (row - 1);
    case CFG_LEVEL_CONTROLS: {
      static const int ONE[4] = {163, 127, 109, 91};
      static const int TWO[7] = {191, 155, 137, 119, 91, 73, 55};
      return two_players() ? TWO[row] : ONE[row];
    }
    case CFG_LEVEL_GRAPHICS: return 375 - 20 * row;
    case CFG_LEVEL_OPTIONS: return 181 - 18 * row;
    case CFG_LEVEL_TAUNTS: return row == 5 ? 45 : 135 - 18 * row;
    default: return -1;
  }
}

int row_count(int level) {
  switch (level) {
    case CFG_LEVEL_NAMES: return 19;
    case CFG_LEVEL_SOUND: return 8;
    case CFG_LEVEL_GRAPHICS: return 17;
    default: return 7;
  }
}

void register_row_hotspots() {
  for (int row = 0; row < row_count(cfg_level); ++row) {
    const int y = row_hotspot_y(cfg_level, row);
    if (y >= 0) hotspot_rect(ROW_HOTSPOT + row, ROW_HOTSPOT_X, y, ROW_HOTSPOT_WIDTH, ROW_HOTSPOT_HEIGHT);
  }
  if (cfg_level == CFG_LEVEL_SOUND)
    for (int i = 1; i <= 4; ++i) hotspot_rect(VOLUME_HOTSPOT + i, CFG_VOLUME_X, 80 + 24 * (i - 1), 162, 17);
}

// ---- settings the rows change ----

void next_start_view(int32_t* view) {
  int v = *view < 0 || *view > 8 ? 0 : *view;
  for (int i = 0; i < 9; ++i) {
    v = (v + 1) % 9;
    if (view_allowed[2][v]) break;
  }
  *view = v;
}

void change_view_size(int step_sign, bool wrap) {
  const int step = svga_setting ? 16 : 8, largest = svga_setting ? 128 : 64, smallest = largest / 2;
  int size = view_size + step_sign * step;
  if (wrap) {
    if (size > largest) size = smallest;
  } else {
    size = size < smallest ? smallest : size > largest ? largest : size;
  }
  view_size = size;
}

void graphics_enter(int row) {
  switch (row) {
    case 0: cfg_level = CFG_LEVEL_MAIN; break;
    case 1:
      if (svga_setting) {
        svga_setting = 0;
        view_size /= 2;
      } else if (hires_view_available && !low_memory) {
        svga_setting = -1;
        view_size *= 2;
      }
      break;
    case 2: change_view_size(1, true); break;
    default: graphics_row_enter(row); break;
  }
}

void options_enter(int row) {
  switch (row) {
    case 0: cfg_level = CFG_LEVEL_MAIN; break;
    case 1:
      driving_extra_option = driving_extra_option ? 0 : 1;
      if (legacy_network()) start_broadcast(-1);
      break;
    case 2: break;  // the texture size is shown, never changed here
    case 3: record_replays = record_replays ? 0 : 1; break;
    case 4: detail_flags ^= 0x400; break;
    case 5: next_start_view(&view_setting[0]); break;
    case 6: next_start_view(&view_setting[1]); break;
    default: break;
  }
}

void sound_enter(int row) {
  switch (row) {
    case 0: cfg_level = CFG_LEVEL_MAIN; break;
    case 5: allengines = allengines ? 0 : -1; break;
    case 6: toggle_sound_effects(loadlanguagesamples); break;
    case 7: toggle_music(); break;
    default: break;
  }
}

void controls_enter(int row) {
  switch (row) {
    case 0:
      cfg_level = CFG_LEVEL_MAIN;
      cfg_wheel_mode = 0;
      cfg_axis_options = 0;
      break;
    case 1: start_redefinition(0, true); break;
    case 2: start_redefinition(0, false); break;
    case 3:
      manual[player1_car] = manual[player1_car] == 2 ? 1 : 2;
      if (legacy_network()) start_broadcast(-1);
      break;
    case 4: start_redefinition(1, true); break;
    case 5: start_redefinition(1, false); break;
    case 6: manual[player2_car] = manual[player2_car] == 2 ? 1 : 2; break;
    default: break;
  }
}

// ---- names and taunts ----

int seat_of_row(int row) { return (row - 3) ^ 1; }

bool seat_taken(int seat) { return car_type_counts[seat / 2] > (seat & 1); }

char* taunt_of_row(int row) { return net_taunts[4 - row]; }

// What typing edits: the buffer for a name, the taunt itself for a taunt.
char* typed_text() { return cfg_level == CFG_LEVEL_TAUNTS ? taunt_of_row(cfg_taunts_row) : cfg_edit_buffer; }

void check_player1_name() {
  if (!network_on) cheat_name_result = check_cheat_name(player_names[player1_car], player1_car);
}

void name_follow_up(int kind) {
  if (kind == 1 || kind == 2) check_player1_name();
  if (kind == 2) count_car_types();
}

// Typing ends (Enter, Escape or a click): the name goes where it belongs.
void end_name_edit(bool by_enter) {
  cfg_text_edit = 0;
  const int row = cfg_names_row;
  if (row == 1) {
    copy_name(player_names[player1_car], cfg_edit_buffer);
    configure_name_changed(PLAYER_NAME_CHANGED, by_enter ? 2 : 1);
  } else if (row == 2) {
    copy_name(player_names[player2_car], cfg_edit_buffer);
    cheat_name_result = check_cheat_name(player_names[player2_car], player2_car);
    if (by_enter) count_car_types();
  } else if (row >= 3) {
    char* name = computer_names[seat_of_row(row)];
    copy_name(name, cfg_edit_buffer);
    if (!name[0]) {
      char fallback[16];
      std::snprintf(fallback, sizeof fallback, "comp %i", row - 2);
      copy_name(name, fallback);
    }
    if (legacy_network()) start_broadcast(-1);
  }
}

void end_typing(bool by_enter) {
  if (cfg_level == CFG_LEVEL_TAUNTS)
    cfg_text_edit = 0;  // the taunt is edited in place
  else
    end_name_edit(by_enter);
}

void typed_key(int key) {
  char* text = typed_text();
  const int limit = cfg_level == CFG_LEVEL_TAUNTS ? TAUNT_LENGTH : NAME_LENGTH;
  int len = static_cast<int>(strnlen(text, static_cast<size_t>(limit)));
  if (key == 8) {
    if (len > 0) text[--len] = '\0';
  } else {
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    const bool accepted = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == ' ' ||
                          (cfg_level == CFG_LEVEL_TAUNTS && (key == '\'' || key == '.'));
    if (accepted && len < limit) {
      text[len++] = static_cast<char>(key);
      text[len] = '\0';
    }
  }
  cfg_edit_len = len;
}

// ---- keys ----

void main_list_key(int nav) {
  switch (nav) {
    case 72:
      if (cfg_main_item == 3)
        cfg_main_item = 1;
      else if (cfg_main_item == 7 && !network_on)
        cfg_main_item = 5;
      else if (cfg_main_item > 0)
        --cfg_main_item;
      break;
    case 80:
      if (cfg_main_item == 1)
        cfg_main_item = 3;
      else if (cfg_main_item == 5 && !network_on)
        cfg_main_item = 7;
      else if (cfg_main_item < 7)
        ++cfg_main_item;
      break;
    case 28:
      if (cfg_main_item == CFG_ITEM_EXIT) {
        main_list_key(1);
        break;
      }
      cfg_level = cfg_main_item + 1;
      if (int* row = open_row()) *row = 0;
      if (cfg_level == CFG_LEVEL_TAUNTS) cfg_text_edit = 0;
      if (cfg_level == CFG_LEVEL_CONTROLS) {
        cfg_redefine_player = 0;
        cfg_wheel_mode = 0;
        cfg_axis_options = 0;
        key_release_wait = -1;
        binding_edit_slot = -1;
      }
      break;
    case 1:
      sfxsample(CLICK_SAMPLE, 32768);
      configure_fade_out();
      break;
    default: break;
  }
}

// Up = towards the top of the sub-menu, Down towards its back row.
void step_row(int nav, int highest) {
  int* row = open_row();
  if (!row) return;
  if (nav == 72 && *row < highest) ++*row;
  if (nav == 80 && *row > 0) --*row;
}

void sub_menu_key(int nav) {
  if (nav == 1) {
    cfg_level = CFG_LEVEL_MAIN;  // Escape leaves every sub-menu
    return;
  }
  switch (cfg_level) {
    case CFG_LEVEL_NAMES:
      if (nav == 72 || nav == 80) {
        step_row(nav, 18);
        if (cfg_names_row == 2 && !two_players()) cfg_names_row = nav == 72 ? 3 : 1;
      } else if (nav == 28) {
        configure_begin_name_edit();
      }
      break;
    case CFG_LEVEL_SOUND:
      if (nav == 72)
        cfg_sound_row = cfg_sound_row == 0 ? 7 : cfg_sound_row == 1 ? 1 : cfg_sound_row - 1;
      else if (nav == 80)
        cfg_sound_row = cfg_sound_row == 7 ? 0 : cfg_sound_row == 0 ? 0 : cfg_sound_row + 1;
      else if (nav == 75 || nav == 77)
        change_sound_row_volume(cfg_sound_row, nav == 75 ? -4 : 4);
      else if (nav == 28)
        sound_enter(cfg_sound_row);
      break;
    case CFG_LEVEL_CONTROLS:
      if (nav == 72 || nav == 80)
        step_row(nav, two_players() ? 6 : 3);
      else if (nav == 28)
        controls_enter(cfg_controls_row);
      break;
    case CFG_LEVEL_GRAPHICS:
      if (nav == 72 || nav == 80)
        step_row(nav, 16);
      else if ((nav == 75 || nav == 77) && cfg_graphics_row == 2)
        change_view_size(nav == 75 ? -1 : 1, false);
      else if (nav == 28)
        graphics_enter(cfg_graphics_row);
      break;
    case CFG_LEVEL_OPTIONS:
      if (nav == 72 || nav == 80)
        step_row(nav, two_players() ? 6 : 5);
      else if (nav == 28)
        options_enter(cfg_options_row);
      break;
    case CFG_LEVEL_TAUNTS:
      if (nav == 72 || nav == 80) {
        step_row(nav, 5);
      } else if (nav == 28) {
        if (cfg_taunts_row == 0) {
          cfg_level = CFG_LEVEL_MAIN;
        } else if (cfg_taunts_row == 5) {
          chat_compose();
        } else {
          cfg_text_edit = -1;
          cfg_edit_len = static_cast<int>(strnlen(typed_text(), TAUNT_LENGTH));
        }
      }
      break;
    default: break;
  }
}

void keyboard_input() {
  while (key_available() && !cfg_exit_requested && !cfg_closing) {
    if (cfg_text_edit) {
      const int key = get_key();
      if (key == 0) {
        get_key();  // the arrows are ignored while typing
      } else if (key == 13 || key == 27) {
        end_typing(key == 13);
      } else {
        typed_key(key);
      }
      continue;
    }
    const int nav = configure_read_nav_key();
    if (!nav) break;
    if (cfg_level == CFG_LEVEL_MAIN) {
      main_list_key(nav);
    } else {
      sub_menu_key(nav);
      if (cfg_redefine_player) break;  // the redefinition reads the keys from here on
    }
  }
}

// ---- pointer ----

bool main_item_selectable(int id) {
  return id == 0 || id == 1 || id == 3 || id == 4 || id == 5 || id == 7 || (id == 6 && network_on);
}

void main_list_pointer() {
  cfg_exit_hovered = 0;
  pointer_wheel_steps();
  const int moved = pointer_moved_hotspot();
  if (main_item_selectable(moved)) cfg_main_item = moved;
  if (pointer_clicked() && main_item_selectable(cfg_main_item)) click_as_enter();
}

void sub_menu_pointer() {
  register_row_hotspots();
  cfg_exit_hovered = hotspot_hovered() == EXIT_HOTSPOT ? -1 : 0;
  const bool clicked = pointer_clicked() != 0;
  const int clicked_id = clicked ? hotspot_clicked() : HOTSPOT_NONE;
  if (clicked && clicked_id == EXIT_HOTSPOT) {
    configure_fade_out();  // at once, without the sample Escape plays
    return;
  }
  if (cfg_text_edit) {
    pointer_wheel_steps();
    if (clicked) click_as_enter();
    return;
  }
  auto row_of = [](int id) {
    if (id >= ROW_HOTSPOT && id < ROW_HOTSPOT + 40) return id - ROW_HOTSPOT;
    if (cfg_level == CFG_LEVEL_SOUND && id > VOLUME_HOTSPOT && id <= VOLUME_HOTSPOT + 4) return id - VOLUME_HOTSPOT;
    return -1;
  };
  const int moved = row_of(pointer_moved_hotspot());
  if (moved >= 0) configure_select_item(moved);
  const int wheel = pointer_wheel_steps();
  if (wheel) {
    if (cfg_level == CFG_LEVEL_SOUND && cfg_sound_row >= 1 && cfg_sound_row <= 4) {
      change_sound_row_volume(cfg_sound_row, 4 * wheel);
      return;
    }
    const int hovered = row_of(hotspot_hovered());
    if (hovered >= 0) configure_select_item(hovered);
  }
  if (!clicked) return;
  if (cfg_level == CFG_LEVEL_SOUND && set_volume_from_pointer(clicked_id)) return;
  const int row = row_of(clicked_id);
  if (row >= 0) configure_select_item(row);
  click_as_enter();  // a click acts on the selected row, wherever it landed
}

// ---- drawing ----

void draw_backdrop() {
  tFrontendRenderer* fe = facade();
  menu_draw_backdrop(0);
  frontend_render_draw_block(fe, FRONT_SLOT_ICONS, player_mode, -4, 247, 0, working_palette);
  frontend_render_draw_block(fe, FRONT_SLOT_ICONS, game_type + 5, 135, 247, 0, working_palette);
  frontend_render_draw_block(fe, FRONT_SLOT_PANELS, 1, 76, 257, -1, working_palette);
  const bool lit = cfg_main_item == CFG_ITEM_EXIT || (cfg_level != CFG_LEVEL_MAIN && cfg_exit_hovered);
  frontend_render_draw_block(fe, FRONT_SLOT_BUTTONS, lit ? 4 : 2, EXIT_X, EXIT_Y, -1, working_palette);
}

void draw_main_list() {
  static const int ITEMS[6] = {CFG_ITEM_NAMES, CFG_ITEM_SOUND, CFG_ITEM_CONTROLS,
                               CFG_ITEM_GRAPHICS, CFG_ITEM_OPTIONS, CFG_ITEM_TAUNTS};
  static const int TEXTS[6] = {62, 4, 63, 64, 65, 87};
  const int cursor_entry = cfg_main_item >= 3 ? cfg_main_item - 1 : cfg_main_item;
  for (int entry = 0; entry < 6; ++entry) {
    if (entry == 5 && !network_on) continue;
    menu_draw_row(entry, ITEMS[entry], config_text(TEXTS[entry]), COLOUR_TEXT,
                  cfg_main_item != CFG_ITEM_EXIT && entry == cursor_entry);
  }
  tBlockHeader exit_block{};
  const int block = cfg_main_item == CFG_ITEM_EXIT ? 4 : 2;
  if (picture_block(front_pictures[FRONT_SLOT_BUTTONS], block, &exit_block))
    hotspot_rect(EXIT_HOTSPOT, EXIT_X, EXIT_Y, exit_block.width, exit_block.height);
}

void draw_names(bool open) {
  for (int row = 18; row >= 0; --row) {
    if (row == 2 && !two_players()) continue;
    const int y = 374 - 18 * row;
    const bool selected = open && cfg_names_row == row;
    if (row == 0) {
      print(config_text(13), 420, 374, text_colour(selected, COLOUR_SELECTED), ALIGN_RIGHT);
      continue;
    }
    const char* label;
    const char* name;
    bool greyed = false;
    if (row == 1) {
      label = config_text(66);
      name = player_names[player1_car];
    } else if (row == 2) {
      label = config_text(67);
      name = player_names[player2_car];
    } else {
      const int seat = seat_of_row(row);
      label = SEAT_LABELS[18 - row];
      greyed = seat_taken(seat);
      name = greyed ? player_names[car_node[seat] & 15] : computer_names[seat];
    }
    int label_colour = COLOUR_TEXT, name_colour = COLOUR_TEXT;
    if (greyed) {
      label_colour = selected ? COLOUR_SECOND_HIGHLIGHT - 4 : COLOUR_GREY_LABEL;
      name_colour = selected ? COLOUR_SELECTED - 2 : COLOUR_GREY_NAME;
    } else if (selected) {
      label_colour = cfg_text_edit ? COLOUR_SELECTED : COLOUR_SECOND_HIGHLIGHT;
      name_colour = cfg_text_edit ? COLOUR_SECOND_HIGHLIGHT : COLOUR_SELECTED;
    }
    if (selected && cfg_text_edit) name = cfg_edit_buffer;
    print(label, 425, y, label_colour, ALIGN_RIGHT);
    print(name, 430, y, name_colour, ALIGN_LEFT);
    if (selected && cfg_text_edit && cursor_shown()) print("_", 430 + font1_width(name), y, COLOUR_SELECTED, ALIGN_LEFT);
  }
}

const char* on_off(bool on) { return config_text(on ? 41 : 42); }

void draw_sound(bool open) {
  static const int LABELS[8] = {13, 36, 37, 38, 39, 40, 45, 46};
  static const int Y[8] = {248, 80, 104, 128, 152, 176, 200, 224};
  tFrontendRenderer* fe = facade();
  for (int row = 0; row <= 7; ++row) {
    const bool selected = open && cfg_sound_row == row;
    if (row == 0) {
      print(config_text(13), 420, 248, text_colour(selected, COLOUR_SELECTED), ALIGN_RIGHT);
      continue;
    }
    print(config_text(LABELS[row]), 425, Y[row], text_colour(selected, COLOUR_SELECTED), ALIGN_RIGHT);
    const int value_colour = text_colour(selected, COLOUR_SECOND_HIGHLIGHT);
    if (row <= 4) {
      draw_volume_slider(fe, Y[row], *sound_row_volume(row), selected ? COLOUR_SELECTED : COLOUR_SECOND_HIGHLIGHT,
                         working_palette);
    } else if (row == 5) {
      print(config_text(allengines ? 43 : 44), 430, Y[row], value_colour, ALIGN_LEFT);
    } else if (row == 6) {
      print(config_text(soundon ? 41 : SoundCard ? 42 : 107), 430, Y[row], value_colour, ALIGN_LEFT);
    } else {
      print(config_text(musicon ? 41 : musicenabled() ? 42 : 107), 430, Y[row], value_colour, ALIGN_LEFT);
    }
  }
}

void draw_binding_list(int player) {
  int slots[7];
  const int n = binding_list_slots(player, false, slots);
  for (int i = 0; i < n; ++i) {
    const int slot = slots[i];
    const int y = slot >= 12 ? 326 : 218 + 18 * i;
    const int colour = slot == binding_edit_slot ? COLOUR_SELECTED : COLOUR_TEXT;
    char text[128];
    binding_row_display_name(static_cast<unsigned>(slot), text, sizeof text);
    print(binding_slot_label(slot), 475, y, colour, ALIGN_RIGHT);
    print(text, 480, y, colour, ALIGN_LEFT);
  }
}

void draw_axis_options() {
  const int slot = binding_edit_slot;
  if (slot < 0 || slot >= INPUT_ACTION_COUNT) return;
  const tInputBinding& b = g_input_bindings[slot];
  char text[128];
  binding_row_display_name(static_cast<unsigned>(slot), text, sizeof text);
  print(binding_slot_label(slot), 475, 218, COLOUR_TEXT, ALIGN_RIGHT);
  print(text, 480, 218, COLOUR_TEXT, ALIGN_LEFT);
  char line[64];
  const int ys[AXIS_OPTION_ROWS] = {240, 258, 276, 294, 312};
  for (int row = 0; row < AXIS_OPTION_ROWS; ++row) {
    switch (row) {
      case 0: std::snprintf(line, sizeof line, "MODE %s", b.mode == AXIS_PEDAL ? "PEDAL" : "CENTERED"); break;
      case 1: std::snprintf(line, sizeof line, "INVERT %s", b.invert ? "ON" : "OFF"); break;
      case 2: std::snprintf(line, sizeof line, "DEADZONE %d", b.deadzone); break;
      case 3: std::snprintf(line, sizeof line, "THRESHOLD %d", b.threshold); break;
      default: std::snprintf(line, sizeof line, "%s", config_text(13)); break;
    }
    print(line, 420, ys[row], cfg_axis_row == row ? COLOUR_SELECTED : COLOUR_TEXT, ALIGN_CENTRE);
  }
  axis_live_text(slot, line, sizeof line);
  print(line, 420, 348, COLOUR_TEXT, ALIGN_CENTRE);
}

void draw_controls(bool open) {
  char line[160];
  auto gearbox = [&](int label, int car) {
    std::snprintf(line, sizeof line, "%s %s", config_text(label), config_text(manual[car & 15] == 2 ? 71 : 72));
    return line;
  };
  const bool two = two_players();
  const int one_y[4] = {168, 132, 114, 96};
  const int two_y[7] = {196, 160, 142, 124, 96, 78, 60};
  for (int row = 0; row <= (two ? 6 : 3); ++row) {
    const char* text = "";
    switch (row) {
      case 0: text = config_text(13); break;
      case 1: text = "PLAYER 1 WHEEL CONTROLS"; break;
      case 2: text = config_text(12); break;
      case 3: text = gearbox(69, player1_car); break;
      case 4: text = "PLAYER 2 WHEEL CONTROLS"; break;
      case 5: text = config_text(11); break;
      case 6: text = gearbox(70, player2_car); break;
      default: break;
    }
    print(text, 420, two ? two_y[row] : one_y[row], text_colour(open && cfg_controls_row == row, COLOUR_SELECTED),
          ALIGN_CENTRE);
  }
  if (cfg_redefine_player && cfg_axis_options)
    draw_axis_options();
  else if (cfg_controls_row >= 1 && cfg_controls_row <= 3)
    draw_binding_list(0);
  else if (cfg_controls_row >= 4 && cfg_controls_row <= 6)
    draw_binding_list(1);
  if (cfg_redefine_player && cfg_status_text[0])
    print_clipped(cfg_status_text, 630, 12, COLOUR_SELECTED, ALIGN_RIGHT, 300, 630);
}

void draw_graphics(bool open) {
  char label[80], value[80];
  for (int row = 16; row >= 0; --row) {
    const bool selected = open && cfg_graphics_row == row;
    const int label_colour = text_colour(selected, COLOUR_SELECTED);
    const int value_colour = text_colour(selected, COLOUR_SECOND_HIGHLIGHT);
    const int y = 60 + 20 * (16 - row);
    if (row == 0) {
      print(config_text(13), 430, 380, label_colour, ALIGN_RIGHT);
      continue;
    }
    if (row == 1) {
      print(config_text(svga_setting ? 8 : 7), 440, y, value_colour, ALIGN_CENTRE);
      continue;
    }
    std::snprintf(label, sizeof label, row == 15 ? "%s:" : "%s", config_text(GRAPHICS_ROW_LABELS[row]));
    if (row == 2)
      std::snprintf(value, sizeof value, "%i %%", view_size * 100 / (svga_setting ? 128 : 64));
    else
      std::snprintf(value, sizeof value, "%s", graphics_row_value(row));
    print(label, 435, y, label_colour, ALIGN_RIGHT);
    print(value, 440, y, value_colour, ALIGN_LEFT);
  }
}

void draw_options(bool open) {
  char label[160], value[80];
  const int top = two_players() ? 6 : 5;
  for (int row = top; row >= 0; --row) {
    const bool selected = open && cfg_options_row == row;
    const int label_colour = text_colour(selected, COLOUR_SELECTED);
    const int value_colour = text_colour(selected, COLOUR_SECOND_HIGHLIGHT);
    const int y = 186 - 18 * row;
    value[0] = '\0';
    switch (row) {
      case 0: print(config_text(13), 430, y, label_colour, ALIGN_RIGHT); continue;
      case 1:
        std::snprintf(label, sizeof label, "%s", config_text(92));
        std::snprintf(value, sizeof value, "%s", on_off(driving_extra_option != 0));
        break;
      case 2:
        std::snprintf(label, sizeof label, "%s", config_text(73));
        std::snprintf(value, sizeof value, "%s", config_text(menu_half_textures == 1 ? 74 : 75));
        break;
      case 3:
        std::snprintf(label, sizeof label, "%s", config_text(86));
        std::snprintf(value, sizeof value, "%s", on_off(record_replays != 0));
        break;
      case 4:
        std::snprintf(label, sizeof label, "%s", config_text(85));
        std::snprintf(value, sizeof value, "%s", (detail_flags & 0x400) ? "KMH" : "MPH");
        break;
      default: {
        const int view = view_setting[row == 5 ? 0 : 1];
        std::snprintf(label, sizeof label, "%s %s", config_text(row == 5 ? 69 : 70), config_text(76));
        std::snprintf(value, sizeof value, "%s", config_text(77 + (view < 0 || view > 8 ? 0 : view)));
        break;
      }
    }
    print(label, 435, y, label_colour, ALIGN_RIGHT);
    print(value, 440, y, value_colour, ALIGN_LEFT);
  }
}

void draw_taunts(bool open) {
  for (int row = 5; row >= 0; --row) {
    const bool selected = open && cfg_taunts_row == row;
    if (row == 5) {
      print(select_text(114), 390, 50, text_colour(selected, COLOUR_SELECTED), ALIGN_CENTRE);
      continue;
    }
    if (row == 0) {
      print(config_text(13), 390, 140, text_colour(selected, COLOUR_SELECTED), ALIGN_CENTRE);
      continue;
    }
    const int y = 140 - 18 * row;
    const bool typing = selected && cfg_text_edit;
    int label_colour = COLOUR_TEXT, text_colour_ = COLOUR_TEXT;
    if (selected) {
      label_colour = typing ? COLOUR_SECOND_HIGHLIGHT : COLOUR_SELECTED;
      text_colour_ = typing ? COLOUR_SELECTED : COLOUR_SECOND_HIGHLIGHT;
    }
    const char* taunt = taunt_of_row(row);
    print(config_text(92 - row), 385, y, label_colour, ALIGN_RIGHT);
    print_clipped(taunt, 390, y, text_colour_, ALIGN_LEFT, 200, 630);
    if (typing && cursor_shown()) {
      int x = 390 + font1_width(taunt);
      if (x > 620) x = 621;
      print("_", x, y, COLOUR_SELECTED, ALIGN_LEFT);
    }
  }
}

void draw_sub_menu() {
  // A sub-menu shown but not open highlights no row.
  if (cfg_level != CFG_LEVEL_SOUND) cfg_sound_row = -1;
  if (cfg_level != CFG_LEVEL_CONTROLS) cfg_controls_row = -1;
  if (cfg_level != CFG_LEVEL_GRAPHICS) cfg_graphics_row = -1;
  if (cfg_level != CFG_LEVEL_OPTIONS) cfg_options_row = -1;
  switch (cfg_main_item) {
    case CFG_ITEM_NAMES: draw_names(cfg_level == CFG_LEVEL_NAMES); break;
    case CFG_ITEM_SOUND: draw_sound(cfg_level == CFG_LEVEL_SOUND); break;
    case CFG_ITEM_CONTROLS:
      draw_controls(cfg_level == CFG_LEVEL_CONTROLS);
      if (cfg_redefine_player && cfg_level == CFG_LEVEL_CONTROLS) redefine_step(&CONFIGURE_HOST);
      break;
    case CFG_ITEM_GRAPHICS: draw_graphics(cfg_level == CFG_LEVEL_GRAPHICS); break;
    case CFG_ITEM_OPTIONS: draw_options(cfg_level == CFG_LEVEL_OPTIONS); break;
    case CFG_ITEM_TAUNTS: draw_taunts(cfg_level == CFG_LEVEL_TAUNTS); break;
    default: break;
  }
}

// A game type announced for the menus.
void apply_pending_game_type() {
  if (!pending_game_type) return;
  const int announced = pending_game_type;
  game_type = announced - 1;
  pending_game_type = 0;
  if (announced == 2) {
    if (track_number == 25) track_number = 1;
    champ_round = (track_number - 1) & 7;
  } else {
    net_champ_id = 0;
    if (announced == 1 && racers == 1) racers = 16;
  }
}

void apply_forced_car() {
  if (pending_forced_car > 0) {
    for (int i = 0; i < human_players && i < 16; ++i) player_cars[i] = pending_forced_car - 666;
    cheat_flags |= 0x4000;
  } else if (pending_forced_car < 0) {
    pending_forced_car = 0;
    for (int i = 0; i < human_players && i < 16; ++i) player_cars[i] = -1;
    cheat_flags &= ~0x4000;
  }
}

}  // namespace

// ---- the state's handlers ----

void configure_screen_enter() {
  sub_menu_enter_begin();
  cfg_exit_requested = cfg_closing = 0;
  cfg_main_item = CFG_ITEM_EXIT;
  cfg_text_edit = cfg_redefine_player = cfg_wheel_mode = cfg_axis_options = cfg_axis_row = 0;
  cfg_level = CFG_LEVEL_MAIN;
  cfg_pending_name = cfg_exit_hovered = 0;
  binding_edit_slot = -1;
  cfg_status_text[0] = '\0';
  broadcast_pending = false;
  sub_menu_enter_end();
}

void configure_screen_update() {
  if (chat_is_open()) {
    chat_compose();
    return;
  }
  apply_pending_game_type();

  menu_frame_begin();
  draw_backdrop();
  draw_main_list();
  draw_sub_menu();
  chat_show_incoming();
  menu_frame_end();

  if (g_snapshot_mode && snapshot_steps->snapshot_done()) return;
  if (cfg_closing) {
    if (!frontend_render_fade_running(facade())) {
      cfg_closing = 0;
      next_game_state = GAME_STATE_MAIN_MENU;
    }
    return;
  }
  apply_forced_car();
  if (legacy_network() && broadcast_pending) {
    if (network_broadcast_wait_update()) {
      broadcast_pending = false;
      const int kind = cfg_pending_name;
      cfg_pending_name = 0;
      name_follow_up(kind);
    }
    return;
  }
  if (cfg_redefine_player) {
    // The redefinition reads its own keys; the pointer is read and dropped.
    pointer_wheel_steps();
    pointer_moved_hotspot();
    pointer_clicked();
  } else {
    if (cfg_level == CFG_LEVEL_MAIN)
      main_list_pointer();
    else
      sub_menu_pointer();
    keyboard_input();
  }
  if (cfg_exit_requested && !cfg_closing) configure_fade_out();
}

void configure_screen_leave() {
  palette_level = 0;
  cfg_closing = 0;
  sub_menu_leave(nullptr, 0);
}

int snapshot_menu_configure() {
  load_frontend_graphics(0);
  configure_screen_enter();
  while (snapshot_steps->snapshot_scene_goes_on()) configure_screen_update();
  return snapshot_steps->snapshot_exit_status() || !snapshot_steps->snapshot_done() ? 1 : 0;
}

int configure_read_nav_key() { return read_nav_key(); }

void configure_select_item(int row) {
  if (cfg_level == CFG_LEVEL_MAIN || !row_valid(cfg_level, row)) return;
  if (int* selected = open_row()) *selected = row;
}

int set_volume_from_pointer(int id) {
  if (id <= VOLUME_HOTSPOT || id > VOLUME_HOTSPOT + 4) return 0;
  const int row = id - VOLUME_HOTSPOT;
  cfg_sound_row = row;
  int v = pointer_click_x() - (CFG_VOLUME_X + 1);
  v = v < 0 ? 0 : v > CFG_VOLUME_WIDTH ? CFG_VOLUME_WIDTH : v;
  *sound_row_volume(row) = (v * 127 + CFG_VOLUME_WIDTH / 2) / CFG_VOLUME_WIDTH;
  if (row == 4) setmusicvolume(musicvolume);
  return 1;
}

void draw_volume_slider(tFrontendRenderer* renderer, int y, int volume, int colour, const uint8_t* palette) {
  // The software path of the rectangle fill writes the 8-bit frame itself.
  frontend_render_fill_rect(renderer, CFG_VOLUME_X, y, 162, 1, COLOUR_TEXT, palette);
  frontend_render_fill_rect(renderer, CFG_VOLUME_X, y + 16, 162, 1, COLOUR_TEXT, palette);
  frontend_render_fill_rect(renderer, CFG_VOLUME_X, y + 1, 1, 15, COLOUR_TEXT, palette);
  frontend_render_fill_rect(renderer, CFG_VOLUME_X + 161, y + 1, 1, 15, COLOUR_TEXT, palette);
  const int v = volume < 0 ? 0 : volume > 127 ? 127 : volume;
  const int width = v * CFG_VOLUME_WIDTH / 127;
  if (width > 0) frontend_render_fill_rect(renderer, CFG_VOLUME_X + 1, y + 1, width, 15, colour, palette);
}

void configure_fade_out() {
  if (cfg_closing) return;
  cfg_exit_requested = 1;
  cfg_closing = 1;
  frontend_render_fade(facade(), 0, MENU_FADE_STEPS);
}

void configure_begin_name_edit() {
  const int row = cfg_names_row;
  const char* name = nullptr;
  if (row == 0) {
    cfg_level = CFG_LEVEL_MAIN;
    return;
  }
  if (row == 1)
    name = player_names[player1_car];
  else if (row == 2)
    name = player_names[player2_car];
  else if (!seat_taken(seat_of_row(row)))
    name = computer_names[seat_of_row(row)];
  if (!name) return;
  copy_name(cfg_edit_buffer, name);
  cfg_edit_len = static_cast<int>(std::strlen(cfg_edit_buffer));
  cfg_text_edit = -1;
}

void configure_name_changed(int code, int kind) {
  cfg_pending_name = kind;
  if (legacy_network()) {
    start_broadcast(code);  // the follow-up runs once the broadcast is done
    return;
  }
  cfg_pending_name = 0;
  name_follow_up(kind);
}

void configure_toggle_axis_option(int slot, int key) { toggle_axis_option(slot, key, cfg_axis_row); }

bool configure_waiting_for_axis() {
  return cfg_redefine_player && cfg_axis_options && binding_edit_slot >= 0 && cfg_level == CFG_LEVEL_CONTROLS;
}
