#include "frontend/chat.h"

#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "frontend/frontend_globals.h"
#include "frontend/screen_framework.h"
#include "net/net_session.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/language.h"
#include "track/picture.h"

int32_t chat_open = 0;
int32_t chat_close_request = 0;
int32_t chat_page = 0;
int32_t chat_row = 0;
int32_t chat_recipient = 0;
int32_t chat_text_length = 0;
int32_t chat_send_pending = 0;
char chat_text[CHAT_TEXT_SIZE] = "HELLO. WHAT A LOVELY DAY";


int32_t chat_popup_shown = 0;
char chat_popup_text[33];
char chat_popup_sender[13];
uint64_t chat_popup_until = 0;

namespace {

constexpr int MAIN_ROW_Y[4] = {60, 104, 148, 336};
constexpr int LABEL_Y[3] = {67, 111, 155};
constexpr int LIST_ID = 100;

tFrontendRenderer* fe() { return ZANTORGetFrontendRenderer(); }

const char* select_text(int line) { return front_texts[line]; }

// Width of a text in the font of a picture slot, as the printers advance.
int slot_text_width(int slot, const char* text, const uint8_t* map) {
  const uint8_t* font = front_pictures[slot];
  int width = 0;
  for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
    tBlockHeader glyph;
    width += font && map[*c] != NO_GLYPH && picture_block(font, map[*c], &glyph) ? glyph.width + 1 : 8;
  }
  return width;
}

void print(int slot, const char* text, int x, int y, int colour, int align) {
  const uint8_t* map = slot == FRONT_SLOT_TEXT_FONT ? font1_map[0] : font2_map[0];
  const int32_t* offsets = slot == FRONT_SLOT_TEXT_FONT ? font1_offsets : font2_offsets;
  frontend_render_print_text(fe(), slot, text, map, offsets, x, y, colour, align, working_palette);
}

void print_clipped(const char* text, int x, int y, int colour, int left, int right) {
  frontend_render_print_text_clipped(fe(), FRONT_SLOT_TEXT_FONT, text, font1_map[0], font1_offsets, x, y, colour,
                                     ALIGN_LEFT, left, right, working_palette);
}

// The player slot that recipient row r (1 or more) names: in modern play
// the rows leave out local player 1.
int recipient_slot(int row) {
  int slot = row;
  if (net_mode == NET_MODE_MODERN) slot = row - 1 < player1_car ? row - 1 : row;
  return slot >= 16 ? 0 : slot;
}

// Shift with a character key gives the character printed above it.
int shifted(int c) {
  static const int table[][2] = {{35, 126}, {39, 64}, {44, 60}, {45, 95},  {46, 62}, {47, 63},
                                 {48, 41},  {49, 33}, {50, 34}, {51, 156}, {52, 36}, {53, 37},
                                 {54, 94},  {55, 38}, {56, 42}, {57, 40},  {59, 58}, {61, 43}};
  for (const auto& pair : table)
    if (pair[0] == c) return pair[1];
  return c;
}

void open_list() {
  chat_page = 1;
  chat_row = chat_recipient;
}
void start_editing() {
  chat_page = 2;
  chat_text_length = static_cast<int32_t>(std::strlen(chat_text));
}
void end_editing() {
  chat_page = 0;
  chat_row = 2;
}
void send_message() {
  chat_out_recipient = chat_recipient;
  std::memcpy(chat_out_text, chat_text, CHAT_TEXT_SIZE);
  chat_page = 0;
  chat_send_pending = -1;
}
void choose_recipient(int r) {
  chat_recipient = r;
  chat_page = 0;
  chat_row = 0;
}
void main_row_action(int row) {
  switch (row) {
    case 0:
      open_list();
      break;
    case 1:
      start_editing();
      break;
    case 2:
      send_message();
      break;
    case 3:
      chat_close_request = -1;
      break;
    default:
      break;
  }
}

void register_hotspots() {
  if (chat_page == 0)
    for (int i = 0; i < 4; i++) hotspot_list_row(i, MAIN_ROW_Y[i]);
  if (chat_page == 1) {
    hotspot_rect(LIST_ID, 200, 94, 440, 18);
    for (int r = 1; r < network_on && r < 16; r++) hotspot_rect(LIST_ID + r, 200, 112 + 18 * (r - 1), 440, 18);
  }
  const int moved = pointer_moved_hotspot();
  if (chat_page == 0 && moved >= 0 && moved <= 3) chat_row = moved;
  if (chat_page == 1 && moved >= LIST_ID && moved - LIST_ID < network_on) chat_row = moved - LIST_ID;
}

void draw() {
  tFrontendRenderer* r = fe();
  menu_draw_backdrop(3);
  frontend_render_draw_block(r, FRONT_SLOT_ICONS, 1, -4, 247, 0, working_palette);
  frontend_render_draw_block(r, FRONT_SLOT_ICONS, game_type + 5, 135, 247, 0, working_palette);
  frontend_render_draw_block(r, FRONT_SLOT_PANELS, 4, 76, 257, 0, working_palette);
  frontend_render_draw_block(r, FRONT_SLOT_BUTTONS, chat_page == 0 && chat_row == 3 ? 4 : 2, 62, 336, 0,
                             working_palette);
  const int cursor_row = chat_page == 0 ? chat_row : chat_page - 1;
  if (cursor_row >= 0 && cursor_row <= 3)
    print(FRONT_SLOT_MENU_FONT, "~", MENU_ROW_X, MAIN_ROW_Y[cursor_row], COLOUR_TEXT, ALIGN_LEFT);
  for (int i = 0; i < 3; i++)
    print(FRONT_SLOT_MENU_FONT, select_text(112 + i), 165, LABEL_Y[i], COLOUR_TEXT, ALIGN_RIGHT);

  if (chat_page == 0) {
    const char* to = chat_recipient == 0 ? select_text(115) : player_names[recipient_slot(chat_recipient)];
    print_clipped(to, 190, 66, COLOUR_TEXT, 180, 640);
    print_clipped(chat_text, 190, 110, COLOUR_TEXT, 180, 640);
    if (chat_send_result != 0) {
      print(FRONT_SLOT_MENU_FONT, select_text(chat_send_result > 0 ? 119 : 120), 400, 180, COLOUR_ACTION, ALIGN_CENTRE);
      chat_send_result--;
    } else if (chat_send_pending) {
      chat_send_pending = 0;
      chat_row = 2;
    }
  } else if (chat_page == 1) {
    print(FRONT_SLOT_MENU_FONT, select_text(116), 400, 60, COLOUR_TEXT, ALIGN_CENTRE);
    print(FRONT_SLOT_MENU_FONT, select_text(115), 400, 98, chat_row == 0 ? COLOUR_SELECTED : COLOUR_TEXT, ALIGN_CENTRE);
    for (int row = 1; row < network_on && row < 16; row++)
      print(FRONT_SLOT_MENU_FONT, player_names[recipient_slot(row)], 400, 116 + 18 * (row - 1),
            chat_row == row ? COLOUR_SELECTED : COLOUR_TEXT, ALIGN_CENTRE);
  } else {
    print(FRONT_SLOT_MENU_FONT, select_text(117), 400, 60, COLOUR_TEXT, ALIGN_CENTRE);
    print_clipped(chat_text, 190, 110, COLOUR_TEXT, 180, 630);
    if (!(timer_ticks.load() & 8)) {
      int x = 190 + slot_text_width(FRONT_SLOT_TEXT_FONT, chat_text, font1_map[0]);
      print(FRONT_SLOT_TEXT_FONT, "_", x > 621 ? 621 : x, 110, COLOUR_SELECTED, ALIGN_LEFT);
    }
  }
}

void take_pointer() {
  pointer_wheel_steps();
  // One query of the click: the once-queries share its counter.
  if (!pointer_clicked()) return;
  const int clicked = hotspot_clicked();
  if (clicked < 0) {
    // A click beside the rows acts on the page.
    if (chat_page == 0)
      main_row_action(chat_row);
    else if (chat_page == 1 && chat_row < network_on)
      choose_recipient(chat_row);
    else if (chat_page == 2)
      end_editing();
    return;
  }
  if (chat_page == 0 && clicked <= 3) {
    main_row_action(clicked);
  } else if (chat_page == 1 && clicked >= LIST_ID && clicked - LIST_ID < network_on) {
    choose_recipient(clicked - LIST_ID);
  }
}

void take_keys() {
  while (key_available()) {
    const int c = get_key();
    if (c == 0) {
      const int code = get_key();
      if (code == 72 && chat_page != 2 && chat_row > 0) chat_row--;
      if (code == 80 && chat_page == 0 && chat_row < 3) chat_row++;
      if (code == 80 && chat_page == 1 && chat_row < network_on - 1) chat_row++;
      continue;
    }
    if (c == 27) {
      if (chat_page == 0)
        chat_close_request = -1;
      else
        chat_page = 0;
      continue;
    }
    if (c == 13) {
      if (chat_page == 0)
        main_row_action(chat_row);
      else if (chat_page == 1)
        choose_recipient(chat_row < network_on ? chat_row : 0);
      else
        end_editing();
      continue;
    }
    if (chat_page != 2) continue;
    if (c == 8) {
      if (chat_text_length > 0) chat_text[--chat_text_length] = 0;
      continue;
    }
    if (chat_text_length >= CHAT_MAX_TYPED || c == 127) continue;
    int ch = c;
    if (key_state[42] || key_state[54]) ch = shifted(ch);
    if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    chat_text[chat_text_length++] = static_cast<char>(ch);
    chat_text[chat_text_length] = 0;
  }
}

}  // namespace

int chat_is_open() { return chat_open; }

void chat_reset() {
  chat_open = chat_close_request = chat_page = chat_row = chat_recipient = chat_send_pending = 0;
  std::snprintf(chat_text, sizeof chat_text, "%s", "HELLO. WHAT A LOVELY DAY");
  chat_text_length = static_cast<int32_t>(std::strlen(chat_text));
  chat_out_recipient = -1;
  chat_send_result = 0;
  chat_in_pending = 0;
  chat_popup_shown = 0;
}

void chat_compose() {
  if (!chat_open) {
    chat_page = chat_row = chat_recipient = chat_close_request = chat_send_pending = 0;
    chat_send_result = 0;
    chat_open = -1;
    chat_out_recipient = -1;
    chat_text_length = static_cast<int32_t>(std::strlen(chat_text));
  } else if (chat_close_request) {
    chat_open = 0;
    return;
  }
  if (chat_recipient < 0 || chat_recipient >= network_on) chat_recipient = 0;
  menu_frame_begin();
  register_hotspots();
  draw();
  menu_frame_end();  // with the incoming-message pop-up
  take_pointer();
  take_keys();
  if (chat_close_request) chat_open = 0;
}

void chat_show_incoming() {
  if (menu_fade_started == 0) {
    chat_popup_shown = 0;
    return;
  }
  if (!chat_popup_shown) {
    if (chat_in_pending <= 0) return;
    std::snprintf(chat_popup_text, sizeof chat_popup_text, "%.32s", chat_in_text);
    std::snprintf(chat_popup_sender, sizeof chat_popup_sender, "%.12s", chat_in_sender);
    chat_in_pending = 0;
    chat_popup_until = SDL_GetTicks() + 2000;
    chat_popup_shown = -1;
  }
  char header[96];
  std::snprintf(header, sizeof header, "%s %s", select_text(121), chat_popup_sender);
  const int wide = slot_text_width(FRONT_SLOT_TEXT_FONT, header, font1_map[0]);
  const int message = slot_text_width(FRONT_SLOT_TEXT_FONT, chat_popup_text, font1_map[0]);
  const int w = (wide > message ? wide : message) / 2;
  // The box is given in the half-resolution layout of the in-race menus.
  const int left = ((400 - w > 180 ? 400 - w : 180) - 8) / 2;
  const int right = ((w < 231 ? w : 231) + 408) / 2;
  tFrontendRenderer* r = fe();
  frontend_render_fill_rect(r, 2 * left, 2 * 86, 2 * (right - left), 2 * (118 - 86), 0, working_palette);
  frontend_render_draw_box(r, 2 * left, 2 * 86, 2 * (right - left), 2 * (118 - 86), COLOUR_TEXT, working_palette);
  frontend_render_print_text_clipped(r, FRONT_SLOT_TEXT_FONT, header, font1_map[0], font1_offsets, 400, 180,
                                     COLOUR_TEXT, ALIGN_CENTRE, 180, 640, working_palette);
  frontend_render_print_text_clipped(r, FRONT_SLOT_TEXT_FONT, chat_popup_text, font1_map[0], font1_offsets, 400, 210,
                                     COLOUR_TEXT, ALIGN_CENTRE, 180, 640, working_palette);
  if (race_ready) {
    chat_popup_shown = 0;
    return;
  }
  if (SDL_GetTicks() < chat_popup_until) {
    flush_keys();
    return;
  }
  if (key_available()) {
    flush_keys();
    chat_popup_shown = 0;
  }
}
