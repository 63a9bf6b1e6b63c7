/*
 * Each call of players_menu_update draws one frame of one screen, then reads its pointer and keys.
 * An open or requested chat goes first, then the modern browser while browser_state is set, and
 * otherwise legacy_net_step picks the mode or network page or the legacy slots. The screens hand
 * over to each other only by changing these shared globals, so a change shows at the next update.
 * players_menu_enter must run first, because it clears what an earlier visit left behind. The
 * choice lives in chosen_player_mode and reaches player_mode only in players_menu_leave.
 */
#include "frontend/players_menu.h"

#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "frontend/car_makers.h"
#include "frontend/chat.h"
#include "frontend/frontend_globals.h"
#include "frontend/screen_framework.h"
#include "net/net.h"
#include "net/net_race.h"
#include "net/net_session.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/hotspot_drawing.h"
#include "track/language.h"
#include "track/picture.h"
#include "track/track_catalogue.h"

int32_t chosen_player_mode = 0;
int32_t network_page = 0;
int32_t network_error_shown = 0;
int32_t players_menu_done = 0;
int32_t players_menu_closing = 0;
int32_t legacy_net_step = 0;
int32_t legacy_game_slot = 0;
int32_t legacy_wait_reason = 0;
int32_t legacy_quit_pending = 0;
int32_t legacy_quit_tick = 0;
int32_t browser_state = 0;
int32_t browser_selection = 0;
int32_t browser_scroll = 0;
int32_t browser_game_id = 0;

namespace {

bool chat_requested = false;  // opens the composer at the next frame

// These are second codes: get_key first returns 0 for such a key, and the next call returns one of
// these values.
constexpr int KEY_UP = 72, KEY_DOWN = 80, KEY_LEFT = 75, KEY_RIGHT = 77;
constexpr int KEY_PAGE_UP = 73, KEY_PAGE_DOWN = 81, KEY_HOME = 71, KEY_END = 79;
constexpr int BROWSER_ROWS = 10;
// One hot-spot query serves all the pages, so the ids must not overlap. The mode page uses the
// modes 0 to 2 as ids, the legacy slots use 100 to 103, and the browser rows take 200 to 209,
// which ends below ID_BACK.
constexpr int ID_CHAT = 110, ID_QUIT = 111, ID_RETURN = 112;
constexpr int ID_ROW = 200, ID_BACK = 220, ID_UP = 221, ID_DOWN = 222;

tFrontendRenderer* fe() { return ZANTORGetFrontendRenderer(); }
const char* line(int n) { return front_texts[n]; }

void text(const char* t, int x, int y, int colour, int align = ALIGN_CENTRE) {
  frontend_render_print_text_clipped(fe(), FRONT_SLOT_TEXT_FONT, t, font1_map[0], font1_offsets, x, y, colour, align,
                                     200, 640, working_palette);
}

// Takes the same font, offsets and 200 to 640 bounds as text(), so the hot-spot lies on the words
// drawn at the same position.
void fit_hotspot(int id, const char* t, int x, int y) {
  hotspot_text_fit(id, front_pictures[FRONT_SLOT_TEXT_FONT], t, font1_map[0], font1_offsets, x, y, ALIGN_CENTRE, 200,
                   640);
}

// ---- the modern server browser ----

int browser_rows() { return browser_state == 1 ? 2 : net_lobby_game_count(); }

// Returns 0 when the list has no entry i. run_browser also reads 0 as "no game remembered".
uint32_t entry_id(int i) {
  tNetGameInfo g;
  return net_lobby_game_entry(i, &g) ? g.uiGameId : 0;
}

// Goes back one level: from the list (2) to host or join (1), and from there to closed (0), where
// step_page takes over again. The session is reset at both levels, so joining has to open it anew.
void browser_go_back() {
  net_session_reset();
  browser_state = browser_state == 2 ? 1 : 0;
  browser_selection = browser_scroll = 0;
  network_error_shown = 0;
}

// Closing the browser is not yet success: the network page appears only if network_on is set,
// otherwise the mode page comes back with its error line.
void browser_success() {
  browser_state = 0;
  network_page = network_on != 0;
  network_error_shown = network_on == 0;
  legacy_net_step = 0;
}

// n is the row count taken at the start of the frame. On the first page row 0 hosts and row 1 goes
// on to the list of games.
void browser_confirm(int n) {
  if (browser_state == 1) {
    const bool host = browser_selection == 0;
    net_slot = host ? 0 : -1;
    // Joining needs only an open session, while hosting must also begin it. If either call fails,
    // the browser stays on this page and shows the network status text.
    if (!net_session_open() || (host && !net_session_begin())) {
      network_error_shown = -1;
      return;
    }
    if (host) {
      browser_success();
    } else {
      browser_state = 2;
      browser_selection = browser_scroll = browser_game_id = 0;
    }
    return;
  }
  if (n > 0 && browser_selection < n) {
    tNetGameInfo g;
    // The entry is read again and the game is picked by its id, not by its row. If the entry is
    // gone or the selection is refused, the list simply stays open.
    if (net_lobby_game_entry(browser_selection, &g) && net_lobby_select_game(g.uiGameId)) browser_success();
  }
}

// Draws the rows and registers their hot-spots in the same pass. The ids count visible rows, not
// games, so run_browser has to add browser_scroll to get back to a list index.
void draw_browser(int n) {
  tFrontendRenderer* r = fe();
  menu_frame_begin();
  menu_draw_backdrop(3);
  text(browser_state == 1 ? "NETWORK" : "JOIN GAME", 400, 60, COLOUR_TEXT);
  for (int row = 0; row < BROWSER_ROWS; row++) {
    const int i = browser_scroll + row;
    if (i >= n) break;
    char label[80] = "";
    if (browser_state == 1) {
      std::snprintf(label, sizeof label, "%s", i == 0 ? "HOST SERVER" : "JOIN GAME");
    } else {
      tNetGameInfo g;
      if (net_lobby_game_entry(i, &g)) {
        // The extra zero byte ends the string even when the title fills all 32 bytes.
        char title[33] = {};
        std::memcpy(title, g.szTitle, 32);
        // A running race hides the full mark: a game with 8 of 8 players that is racing shows only
        // RACING.
        const char* suffix = (g.ucFlags & NET_GAME_FLAG_RACING) ? "  RACING"
                             : g.ucPlayers >= g.ucMaxPlayers    ? "  FULL"
                                                                : "";
        std::snprintf(label, sizeof label, "%s  %u/%u%s", title, g.ucPlayers, g.ucMaxPlayers, suffix);
      }
    }
    text(label, 400, 100 + 22 * row, i == browser_selection ? COLOUR_SELECTED : COLOUR_TEXT);
    hotspot_rect(ID_ROW + row, 210, 98 + 22 * row, 420, 20);
  }
  if (browser_state == 2) {
    char count[64];
    if (n > 0)
      std::snprintf(count, sizeof count, "%d / %d  -  SELECT A SERVER", browser_selection + 1, n);
    else
      std::snprintf(count, sizeof count, "SEARCHING FOR GAMES");
    text(count, 400, 326, COLOUR_TEXT);
    text("UP", 240, 350, COLOUR_TEXT);
    text("DOWN", 560, 350, COLOUR_TEXT);
    hotspot_rect(ID_UP, 215, 345, 60, 20);
    hotspot_rect(ID_DOWN, 515, 345, 95, 20);
  }
  text("BACK", 400, 380, COLOUR_ACTION);
  hotspot_rect(ID_BACK, 350, 373, 100, 24);
  if (network_error_shown) text(net_status_get(), 400, 304, COLOUR_ACTION);
  hotspot_draw_highlight_fe(r, hotspot_hovered());
  menu_frame_end();  // with the incoming-message pop-up
}

void run_browser() {
  int n = browser_rows();
  // The list can change between frames, so the selection follows the remembered game id. If the
  // game chosen in row 3 is now in row 4, the selection moves to 4 with it.
  if (browser_state == 2 && browser_game_id)
    for (int i = 0; i < n; i++)
      if (entry_id(i) == static_cast<uint32_t>(browser_game_id)) browser_selection = i;
  // Pulls the selection back into a list that got shorter: with 5 games left, 7 becomes 4, and an
  // empty list gives 0.
  if (browser_selection >= n) browser_selection = n < 2 ? 0 : n - 1;
  // Scrolls just far enough to keep the selection among the ten visible rows. Selection 12 with
  // scroll 0 gives scroll 3, so rows 3 to 12 show.
  if (browser_selection < browser_scroll) browser_scroll = browser_selection;
  if (browser_selection > browser_scroll + BROWSER_ROWS - 1) browser_scroll = browser_selection - (BROWSER_ROWS - 1);
  draw_browser(n);
  // A finished snapshot ends here, after the frame is drawn and before input can change it.
  if (g_snapshot_mode && snapshot_steps->snapshot_done()) return;

  bool back = false, confirm = false;
  const int moved = pointer_moved_hotspot();
  if (moved >= ID_ROW && moved < ID_ROW + BROWSER_ROWS && browser_scroll + moved - ID_ROW < n)
    browser_selection = browser_scroll + moved - ID_ROW;
  // Positive wheel steps move up the list. The result may leave the list for now; the bounds are
  // applied once, after all the input.
  browser_selection -= pointer_wheel_steps();
  const int clicked = hotspot_click_once();
  if (clicked >= ID_ROW && clicked < ID_ROW + BROWSER_ROWS && browser_scroll + clicked - ID_ROW < n) {
    browser_selection = browser_scroll + clicked - ID_ROW;
    confirm = true;
  } else if (clicked == ID_UP) {
    browser_selection--;
  } else if (clicked == ID_DOWN) {
    browser_selection++;
  } else if (clicked == ID_BACK) {
    back = true;
  }
  while (key_available()) {
    const int c = get_key();
    if (c == 27) back = true;
    if (c == 13) confirm = true;
    // Only a 0 announces a second code. Reading that code in the switch also keeps it from being
    // taken for an ordinary key on the next pass.
    if (c != 0) continue;
    switch (get_key()) {
      case KEY_UP:
        browser_selection--;
        break;
      case KEY_DOWN:
        browser_selection++;
        break;
      case KEY_PAGE_UP:
        browser_selection -= 10;
        break;
      case KEY_PAGE_DOWN:
        browser_selection += 10;
        break;
      case KEY_HOME:
        browser_selection = 0;
        break;
      case KEY_END:
        browser_selection = n - 1;
        break;
      default:
        break;
    }
  }
  // The order matters for an empty list: n - 1 gives -1 first, and the next line then lifts it to
  // 0.
  if (browser_selection > n - 1) browser_selection = n - 1;
  if (browser_selection < 0) browser_selection = 0;
  // Remembers the game under the selection for the next frame. The id is 0 on the host or join
  // page and when the list is empty.
  browser_game_id = browser_state == 2 ? static_cast<int32_t>(entry_id(browser_selection)) : 0;
  if (back)
    browser_go_back();
  else if (confirm)
    browser_confirm(n);
}

// ---- the mode page, the network page and the legacy steps ----

void quit_network_game() {
  // The modern session ends at once. The legacy network must first send its message, so here only
  // the broadcast starts, and players_menu_wait_pump closes the network later because the reason
  // is 2.
  if (net_mode == NET_MODE_MODERN) {
    net_session_reset();
    network_page = 0;
    chosen_player_mode = 0;
    return;
  }
  legacy_wait_reason = 2;
  network_broadcast_wait_start(-666, 1);
}

// The frame (and its hot-spots) was begun by menu_frame_begin before the
// page registered its hot-spots.
void draw_menu_frame(bool arrow_hovered) {
  tFrontendRenderer* r = fe();
  menu_draw_backdrop(3);
  // The chosen mode is itself the block number of the first icon, and game_type is moved up by 5
  // to pick the second one from the same picture.
  frontend_render_draw_block(r, FRONT_SLOT_ICONS, chosen_player_mode, -4, 247, 0, working_palette);
  frontend_render_draw_block(r, FRONT_SLOT_ICONS, game_type + 5, 135, 247, 0, working_palette);
  frontend_render_draw_block(r, FRONT_SLOT_PANELS, 4, 76, 257, -1, working_palette);
  frontend_render_draw_block(r, FRONT_SLOT_BUTTONS, arrow_hovered ? 2 : 4, 62, 336, -1, working_palette);
}

void apply_forced_car() {
  // Zero means nothing is pending. A positive value carries the car number plus 666, so 674 gives
  // every player car 8. It stays pending and is applied again in each frame, while a negative
  // value takes the cars away once and is then cleared.
  if (pending_forced_car > 0) {
    for (int i = 0; i < human_players && i < 16; i++) player_cars[i] = pending_forced_car - 666;
    // The flag is tested before it is set below, so the announcement starts in the first frame
    // only, although the cars are set again each time.
    if (!(cheat_flags & 0x4000)) {
      legacy_wait_reason = 0;
      if (net_mode == NET_MODE_LEGACY) {
        network_broadcast_wait_start(-1, 1);
        legacy_wait_reason = 3;
      }
    }
    cheat_flags |= 0x4000;
  } else if (pending_forced_car < 0) {
    pending_forced_car = 0;
    for (int i = 0; i < human_players && i < 16; i++) player_cars[i] = -1;
    cheat_flags &= ~0x4000;
  }
}

void step_page() {
  tFrontendRenderer* r = fe();
  // 1. Hot-spots, in the frame begun with its fade-in.
  menu_frame_begin();
  bool text_hovered = false;
  if (network_page) {
    fit_hotspot(ID_QUIT, line(66), 400, 380);
    fit_hotspot(ID_CHAT, line(111), 400, 360);
    const int hovered = hotspot_hovered();
    text_hovered = hovered == ID_QUIT || hovered == ID_CHAT;
    // The arrow gets its hot-spot only while neither text line is hovered. Its size comes from
    // block 4 of the buttons picture, so without that picture it has none.
    if (!text_hovered) {
      tBlockHeader arrow;
      if (front_pictures[FRONT_SLOT_BUTTONS] && picture_block(front_pictures[FRONT_SLOT_BUTTONS], 4, &arrow))
        hotspot_rect(ID_RETURN, 62, 336, arrow.width, arrow.height);
    }
  }
  // 2. The frame.
  draw_menu_frame(text_hovered);
  if (network_error_shown && chosen_player_mode == 1) text(line(78), 400, 300, COLOUR_ACTION);
  // 3. The forced car.
  apply_forced_car();
  // 4./5. The page.
  if (network_page) {
    text(line(64), 400, 60, COLOUR_TEXT);
    // Names end at x 336 and cars start just right of that, which keeps the two columns apart
    // whatever the length of a name.
    for (int i = 0; i < network_on && i < 16; i++) {
      const int y = 80 + 16 * i;
      text(player_names[i], 336, y, COLOUR_TEXT, ALIGN_RIGHT);
      if (const char* maker = car_maker_name(player_cars[i]))
        text(maker, 342, y, COLOUR_TEXT, ALIGN_LEFT);
      else
        text(line(65), 340, y, COLOUR_DIMMED, ALIGN_LEFT);
    }
    if (net_mode == NET_MODE_MODERN) text(net_status_get(), 400, 340, COLOUR_TEXT);
    text(line(111), 400, 360, COLOUR_ACTION);
    text(line(66), 400, 380, COLOUR_ACTION);
    hotspot_draw_highlight_fe(r, hotspot_hovered());
  } else {
    text(line(46), 400, 75, COLOUR_TEXT);
    text(line(47), 400, 93, COLOUR_TEXT);
    // On screen the modes stand in the order 0, 2, 1. The mode number doubles as the hot-spot id,
    // and the arrow keys below follow the same order.
    const int order[3][2] = {{0, 135}, {2, 153}, {1, 171}};
    for (const auto& [mode, y] : order) {
      const char* t = line(mode == 0 ? 33 : mode == 2 ? 35 : 34);
      text(t, 400, y, chosen_player_mode == mode ? COLOUR_SELECTED : COLOUR_TEXT);
      fit_hotspot(mode, t, 400, y);
    }
  }
  // 6. The incoming message, then the frame is shown.
  chat_show_incoming();
  frontend_render_present(r);
  if (g_snapshot_mode && snapshot_steps->snapshot_done()) return;
  // 7. Closing.
  if (players_menu_closing) {
    // The state changes only after the fade has ended. Until then the page is still drawn, but
    // input is not read.
    if (!frontend_render_fade_running(r)) {
      players_menu_closing = 0;
      next_game_state = GAME_STATE_MAIN_MENU;
    }
    return;
  }
  // 8. A legacy broadcast in flight.
  if (players_menu_wait_pump()) return;
  // 9. The pointer.
  pointer_wheel_steps();
  // One query of the click per frame: the once-queries share its counter.
  const bool click = pointer_clicked() != 0;
  if (network_page) {
    if (click) {
      const int clicked = hotspot_clicked(), hovered = hotspot_hovered();
      // Chat is only noted here and opens at the next update. A click that is on neither text line
      // leaves the menu, whether or not it hits the arrow.
      if (clicked == ID_QUIT && network_on)
        quit_network_game();
      else if (clicked == ID_CHAT && network_on)
        chat_requested = true;
      else if (hovered != ID_QUIT && hovered != ID_CHAT)
        players_menu_request_leave();
    }
  } else {
    const int moved = pointer_moved_hotspot();
    if (moved >= 0 && moved <= 2) {
      chosen_player_mode = moved;
      network_error_shown = 0;
    }
    // Only the mode is tested, not the hot-spot, so a click anywhere on the page confirms the mode
    // that is selected.
    if (click && chosen_player_mode >= 0 && chosen_player_mode <= 2) {
      network_error_shown = 0;
      click_as_enter();
    }
  }
  // 10. Keys.
  while (!players_menu_done && !chat_requested && key_available()) {
    // The loop stops as soon as the menu is leaving or chat is requested, which leaves later keys
    // in the queue.
    const int c = get_key();
    if (c == 0) {
      const int code = get_key();
      // The arrows do nothing on the network page, but their second code has been read by now and
      // cannot pass for a key of its own.
      if (network_page) continue;
      if (code == KEY_UP) {
        // Moves up in screen order: 1 goes to 2, 2 goes to 0, and 0 stays, without wrapping round.
        chosen_player_mode = chosen_player_mode == 2 ? 0 : chosen_player_mode == 1 ? 2 : chosen_player_mode;
        network_error_shown = 0;
      } else if (code == KEY_DOWN) {
        chosen_player_mode = chosen_player_mode == 0 ? 2 : chosen_player_mode == 2 ? 1 : chosen_player_mode;
        network_error_shown = 0;
      }
      continue;
    }
    if (c == 13 || c == 27) {
      // Enter and Escape act alike here. One player and two players need no set-up, so the menu
      // just closes. For the network mode, the first press starts the network, and a press on the
      // network page leaves.
      if (chosen_player_mode != 1) {
        players_menu_request_leave();
        continue;
      }
      legacy_link_mode = 0;
      if (net_mode == NET_MODE_LEGACY) ZANTORCommsSetType(0);
      if (network_page) {
        players_menu_request_leave();
      } else if (!network_error_shown) {
        players_menu_start_network();
        // The start has changed the browser state or the legacy step, so the keys still queued
        // belong to the next screen.
        return;
      } else if (network_on) {
        // An error line is showing although a network is up, so the page opens instead of a second
        // start. With no network the key does nothing until an arrow key or a click clears the
        // error.
        legacy_net_step = 0;
        network_page = -1;
        network_error_shown = 0;
      }
    } else if ((c == 'M' || c == 'm') && network_on) {
      chat_requested = true;
    } else if ((c == 'Q' || c == 'q') && network_on) {
      quit_network_game();
    }
  }
}

// A count of 1 to 15 lists the names. Any other count prints one line instead: text 125 for -2,
// text 123 for 0 and other negative counts, and text 124 from 16 up, which also gets its own
// colours.
void draw_legacy_game_slot(int slot, int centre, int left, int right) {
  const int count = legacy_game_counts[slot];
  const bool selected = slot == legacy_game_slot;
  const int colour = count >= 16 ? (selected ? 168 : 127) : (selected ? COLOUR_SELECTED : COLOUR_DIMMED);
  char heading[80];
  std::snprintf(heading, sizeof heading, "%s%i", line(122), slot + 1);
  // Clips to the slot's own column, so a long name cannot run into its neighbour.
  auto print = [&](const char* t, int y) {
    frontend_render_print_text_clipped(fe(), FRONT_SLOT_TEXT_FONT, t, font1_map[0], font1_offsets, centre, y, colour,
                                       ALIGN_CENTRE, left, right, working_palette);
  };
  print(heading, 92);
  if (count >= 1 && count <= 15) {
    for (int i = 0; i < count; i++) print(legacy_game_names[slot][i], 110 + 18 * i);
  } else {
    print(line(count == -2 ? 125 : count <= 0 ? 123 : 124), 200);
  }
}

void draw_legacy_game_slots() {
  // Each row holds centre, left, right and width. Both edges belong to the column, so 200 to 320
  // makes a width of 121.
  static const int columns[4][4] = {
      {260, 200, 320, 121}, {370, 321, 419, 99}, {474, 421, 519, 99}, {580, 521, 639, 119}};
  menu_frame_begin();
  // Only step 2 takes a choice. In the other steps the slots are drawn without hot-spots, so
  // neither hovering nor clicking can change the slot.
  if (legacy_net_step == 2) {
    for (int s = 0; s < 4; s++) hotspot_rect(100 + s, columns[s][1], 88, columns[s][3], 300);
    const int hovered = hotspot_hovered() - 100;
    // Hovering selects only slots that legacy_join_slot would accept, with counts from 0 to 15.
    if (hovered >= 0 && hovered < 4 && legacy_game_counts[hovered] >= 0 && legacy_game_counts[hovered] <= 15)
      legacy_game_slot = hovered;
  }
  // draw_menu_frame takes its icon from chosen_player_mode, so the network mode is put in for the
  // drawing and the real value restored afterwards.
  const int saved = chosen_player_mode;
  chosen_player_mode = 1;
  draw_menu_frame(false);
  chosen_player_mode = saved;
  text(line(102), 400, 55, COLOUR_TEXT);
  text(line(103), 400, 73, COLOUR_TEXT);
  for (int s = 0; s < 4; s++) draw_legacy_game_slot(s, columns[s][0], columns[s][1], columns[s][2]);
  chat_show_incoming();
  frontend_render_present(fe());
}

// Adds the slot's known nodes before the broadcast starts, then leaves the waiting to step 3. An
// empty slot has no nodes to add and is still a valid choice. A negative count or one above 15
// changes nothing, so the player stays in step 2.
void legacy_join_slot() {
  const int s = legacy_game_slot;
  const int count = legacy_game_counts[s];
  if (count < 0 || count > 15) return;
  for (int i = 0; i < count; i++) ZANTORCommsAddNode(&legacy_game_nodes[s][i]);
  if (count > 0) ZANTORCommsSortNodes();
  // net_slot counts from 1: the third column, index 2, becomes slot 3.
  net_slot = s + 1;
  network_broadcast_wait_start(-1, 1);
  legacy_net_step = 3;
}

// Joining runs through steps 1, 2, 3, 5 and back to 0, and Escape in step 2 goes through 4 to 0.
// The click and the wheel are read in every step, though only step 2 uses the click.
void legacy_step() {
  draw_legacy_game_slots();
  const int clicked = pointer_clicked() ? hotspot_clicked() : HOTSPOT_NONE;
  pointer_wheel_steps();
  switch (legacy_net_step) {
    case 1:
      // Polled once per frame until the start-up has ended. Only then does network_on tell whether
      // the slots follow or the mode page with its error.
      if (network_initialise_update()) {
        legacy_net_step = network_on ? 2 : 0;
        network_error_shown = network_on ? 0 : -1;
        if (network_on) SDL_Log("menu: network slots");
      }
      break;
    case 2: {
      if (network_on) {
        // Keeps node discovery, news and sending going in each frame while the player is still
        // choosing.
        CheckNewNodes();
        BroadcastNews();
        ZANTORCommsPumpSendQueue();
      }
      if (clicked >= 100 && clicked <= 103) {
        legacy_game_slot = clicked - 100;
        legacy_join_slot();
        break;
      }
      // Ends when a key has moved to another step, so that a second Enter cannot join twice.
      while (legacy_net_step == 2 && key_available()) {
        const int c = get_key();
        if (c == 13) {
          legacy_join_slot();
        } else if (c == 27) {
          network_broadcast_wait_start(-666, 1);
          legacy_net_step = 4;
        } else if (c == 0) {
          const int code = get_key();
          const int step = code == KEY_LEFT ? -1 : code == KEY_RIGHT ? 1 : 0;
          // Looks in the pressed direction for the next slot below 16. From slot 0 with slot 1 at
          // 16, Right lands on slot 2; if none is found, the selection stays.
          for (int s = legacy_game_slot + step; step && s >= 0 && s < 4; s += step) {
            if (legacy_game_counts[s] < 16) {
              legacy_game_slot = s;
              break;
            }
          }
        }
      }
      break;
    }
    case 3:
      // Two broadcasts follow one another: the one started on joining must end before -667 begins,
      // and step 5 waits for that one.
      if (network_broadcast_wait_update()) {
        network_broadcast_wait_start(-667, 1);
        legacy_net_step = 5;
      }
      break;
    case 4:
      if (network_broadcast_wait_update()) {
        // The network closes only after the wait for -666 has ended, so the message can go out
        // first.
        if (net_mode == NET_MODE_MODERN)
          net_session_reset();
        else
          close_network();
        legacy_net_step = 0;
        network_page = 0;
        network_error_shown = 0;
      }
      break;
    case 5:
      if (network_broadcast_wait_update()) {
        legacy_net_step = 0;
        network_page = network_on != 0;
        network_error_shown = network_on == 0;
        if (network_on) SDL_Log("menu: network game of slot %d", net_slot);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// Quitting takes three stages over several frames: the broadcast, a pause of three ticks, and then
// the closing. Frames that work on any of them return true, including the last, so step_page reads
// no input in them.
bool players_menu_wait_pump() {
  if (legacy_quit_pending) {
    // Comparing only the low 16 bits keeps the pause right when they wrap: from 65534 to 65537
    // still counts as 3.
    if (static_cast<uint16_t>(timer_ticks.load() - legacy_quit_tick) < 3) return true;
    legacy_quit_pending = 0;
    close_network();
    network_page = 0;
    chosen_player_mode = 0;
    return true;
  }
  if (!legacy_wait_reason || net_mode != NET_MODE_LEGACY) return false;
  if (!network_broadcast_wait_update()) return true;
  // Only quitting goes on to the pause. After the forced-car announcement the wait is simply over.
  if (legacy_wait_reason == 2) {
    legacy_quit_pending = -1;
    legacy_quit_tick = static_cast<int32_t>(timer_ticks.load());
  }
  legacy_wait_reason = 0;
  return true;
}

void players_menu_request_leave() {
  // Set in any game state, because run_scene ends its loop on it. The fade and the closing flag
  // follow only when the menu is the running state.
  players_menu_done = -1;
  if (game_state != GAME_STATE_PLAYERS_MENU) return;
  frontend_render_fade(fe(), 0, MENU_FADE_STEPS);
  players_menu_closing = -1;
}

void players_menu_start_network() {
  if (net_mode == NET_MODE_MODERN) {
    browser_state = 1;
    browser_selection = browser_scroll = browser_game_id = 0;
    network_error_shown = 0;
    return;
  }
  // No slot is taken yet; legacy_join_slot sets the real number.
  net_slot = -1;
  legacy_game_slot = 0;
  network_error_shown = 0;
  network_initialise_begin(-1);
  // The start-up may go on over later frames (step 1), may already be finished (step 2), or may
  // have failed, which leaves the mode page with its error.
  if (network_initialise_active()) {
    legacy_net_step = 1;
  } else if (network_on) {
    legacy_net_step = 2;
    SDL_Log("menu: network slots");
  } else {
    legacy_net_step = 0;
    network_error_shown = -1;
  }
}

void players_menu_enter() {
  players_menu_done = players_menu_closing = 0;
  chat_requested = false;
  legacy_net_step = legacy_game_slot = legacy_wait_reason = 0;
  legacy_quit_pending = legacy_quit_tick = 0;
  sub_menu_enter_begin();
  sub_menu_enter_end();
  chosen_player_mode = player_mode;
  if (chosen_player_mode == 1) legacy_link_mode = 0;
  if (chosen_player_mode < 0 || chosen_player_mode > 2) chosen_player_mode = 1;
  // Coming back in network mode opens the network page at once, except in modern mode without an
  // open session, where the mode page must come first.
  network_page = chosen_player_mode == 1 && !(net_mode == NET_MODE_MODERN && !net_session_is_open()) ? -1 : 0;
  network_error_shown = 0;
  browser_state = 0;
  SDL_Log("menu: players");
}

void players_menu_update() {
  if (chat_requested) {
    // Cleared before composing, so one request opens the composer once. From then on chat_is_open
    // keeps the updates here, and no page reads the keys meanwhile.
    chat_requested = false;
    chat_compose();
    return;
  }
  if (chat_is_open()) {
    chat_compose();
    return;
  }
  if (chosen_player_mode < 0 || chosen_player_mode > 2) chosen_player_mode = 1;
  settle_game_type();
  if (net_mode == NET_MODE_MODERN && browser_state) {
    run_browser();
    return;
  }
  if (legacy_net_step == 0)
    step_page();
  else
    legacy_step();
}

void players_menu_leave() {
  if (chosen_player_mode == 1) legacy_link_mode = 0;
  player_mode = chosen_player_mode;
  players_menu_closing = 0;
  sub_menu_leave(nullptr, 0);
}

// ---- snapshot scenes ----

static int run_scene() {
  while (snapshot_steps->snapshot_scene_goes_on() && !players_menu_done) players_menu_update();
  // If the menu closed itself before the snapshot was done, the normal leave still has to run.
  if (!snapshot_steps->snapshot_done()) players_menu_leave();
  return snapshot_steps->snapshot_exit_status();
}

int snapshot_menu_select_players() {
  load_frontend_graphics(0);
  // Set before entering, because players_menu_enter copies player_mode into the choice.
  player_mode = 2;
  human_players = 2;
  players_menu_enter();
  return run_scene();
}

int snapshot_menu_network(bool players_page) {
  load_frontend_graphics(0);
  players_menu_enter();
  // Set after entering, which would otherwise overwrite it with player_mode.
  chosen_player_mode = 1;
  if (players_page) {
    human_players = network_on = 16;
    network_page = -1;
    for (int i = 0; i < 16; i++) {
      std::snprintf(player_names[i], sizeof player_names[i], "PLAYER%02d", i + 1);
      // The cars repeat after eight players: the ninth has car 0 again.
      player_cars[i] = i % 8;
    }
  } else {
    browser_state = 1;
    browser_selection = browser_scroll = browser_game_id = 0;
  }
  const int status = run_scene();
  // The players were made up for the picture, so no network may seem to be up afterwards.
  network_on = 0;
  return status;
}
