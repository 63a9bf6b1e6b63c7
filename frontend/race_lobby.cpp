/*
 * Shows the race-start lobby and takes it either to race setup or back to the main menu.
 * lobby_enter prepares the screen, lobby_update runs once per frame, and lobby_leave undoes the
 * set-up. When lobby_open drops to 0 the waiting is over, and race_ready then tells which of the
 * two ways to go. A modern session decides this directly, while the legacy network first waits out
 * a broadcast (lobby_message_wait) and then goes through a numbered handshake (start_step). Both
 * end in a fade, and the state changes only when that is done.
 */
#include "frontend/race_lobby.h"

#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/race_grid.h"
#include "frontend/car_makers.h"
#include "frontend/chat.h"
#include "frontend/frontend_globals.h"
#include "frontend/screen_framework.h"
#include "frontend/screens.h"
#include "net/net.h"
#include "net/net_race.h"
#include "net/net_session.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/hotspot_drawing.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/track_catalogue.h"

int32_t lobby_open = 0;
// What the running broadcast is for: 0 none, 1 the opening message, 2 starting the race, 3
// cancelling with Escape, 4 leaving without a car.
int32_t lobby_message_wait = 0;
// 0 is the open lobby, 1 a short delay and 2 a broadcast. The master then goes through 3 and 4,
// the other players through 5.
int32_t start_step = 0;
int32_t start_deadline = 0;
// Far enough back that the first check passes at once: at tick 0 the difference is 1000, well over
// 36.
int32_t master_log_tick = -1000, master_init_tick = -1000, slave_resend_tick = -1000;
int32_t lobby_race_prepared = 0;
int32_t lobby_closing = 0, lobby_next_state = 0;
int32_t lobby_saved_scr_size = 128;

namespace {

constexpr int SLOT_RESULT = 0, SLOT_FONT2 = 1, SLOT_SMALLCAR = 2, SLOT_TABTEXT = 3, SLOT_FONT1 = 15;
// The two arrays pair up by index, so an entry added to one needs its partner in the other.
constexpr int LOBBY_SLOTS[] = {SLOT_RESULT, SLOT_FONT2, SLOT_SMALLCAR, SLOT_TABTEXT, SLOT_FONT1};
constexpr const char* LOBBY_PICTURES[] = {"result.bm", "font2.bm", "smallcar.bm", "tabtext.bm", "font1.bm"};
constexpr int ID_START = 1;

tFrontendRenderer* fe() { return ZANTORGetFrontendRenderer(); }
const char* line(int n) { return front_texts[n]; }
bool modern() { return net_mode == NET_MODE_MODERN; }

void print2(const char* t, int x, int y, int colour, int align) {
  frontend_render_print_text(fe(), SLOT_FONT2, t, font2_map[0], font2_offsets, x, y, colour, align, working_palette);
}
void print1(const char* t, int x, int y, int colour) {
  frontend_render_print_text(fe(), SLOT_FONT1, t, font1_map[0], font1_offsets, x, y, colour, ALIGN_CENTRE,
                             working_palette);
}

// Tests bit 3 of the timer: shown for ticks 0 to 7, hidden for 8 to 15, and so on.
bool timer_blink() { return !(timer_ticks.load() & 8); }

bool all_ready() { return lobby_ready_count == network_on && (!modern() || net_host_all_ready()); }

// An unavailable track counts only when the community track is the chosen one; a mismatch counts
// for any track.
bool track_fine() {
  if (net_track_mismatch) return false;
  if (track_number == COMMUNITY_TRACK_NUMBER && net_track_unavailable) return false;
  return current_track_present() != 0;
}

// Only starts the message. The lobby stays open until lobby_update has waited for it and handled
// reason 4.
void leave_without_car() {
  local_start_ready = 0;
  race_ready = 0;
  lobby_message_wait = 4;
  network_broadcast_wait_start(-670, 1);
}

void start_race_once() {
  // Both network modes come through here, and the flag keeps prepare_race to one call per visit
  // until lobby_enter clears it.
  if (!lobby_race_prepared) {
    prepare_race();
    lobby_race_prepared = -1;
  }
}

void finish_handshake() {
  count_car_types();
  start_step = 0;
  // A fade that is already running keeps its target state.
  if (lobby_closing) return;
  lobby_closing = -1;
  lobby_next_state = quit_requested ? GAME_STATE_END : GAME_STATE_RACE_SETUP;
  frontend_render_fade(fe(), 0, MENU_FADE_STEPS);
}

bool ticks_since(int32_t stamp, int32_t ticks) { return static_cast<int32_t>(timer_ticks.load()) - stamp >= ticks; }

void legacy_steps() {
  switch (start_step) {
    case 1:
      if (frame_ticks.load() >= start_deadline) {
        network_broadcast_wait_start(-314, 1);
        start_step = 2;
      }
      break;
    case 2:
      if (network_broadcast_wait_update()) start_step = master_node == wConsoleNode ? 3 : 5;
      break;
    case 3:
      // The master needs one record per player, so a game of four waits for four. The community
      // track sends no records and goes straight on.
      if (track_number == COMMUNITY_TRACK_NUMBER || net_records_received >= network_on) {
        network_broadcast_wait_start(-2718, 1);
        start_step = 4;
        break;
      }
      if (ticks_since(master_log_tick, 36)) {
        SDL_Log("[NET-START] master waiting for records received=%d expected=%d", net_records_received, network_on);
        master_log_tick = static_cast<int32_t>(timer_ticks.load());
      }
      // Repeats the init message every 36 ticks for as long as records are missing.
      if (ticks_since(master_init_tick, 36)) {
        TransmitInit();
        master_init_tick = static_cast<int32_t>(timer_ticks.load());
      }
      CheckNewNodes();
      ZANTORCommsPumpSendQueue();
      break;
    case 4:
      if (network_broadcast_wait_update()) finish_handshake();
      break;
    case 5:
      // The seed is what releases the other players. Until it comes they send their record again
      // every 36 ticks, as the master cannot leave step 3 without it.
      if (net_seed_received) {
        finish_handshake();
        break;
      }
      if (ticks_since(slave_resend_tick, 36)) {
        slave_resend_tick = static_cast<int32_t>(timer_ticks.load());
        if (track_number != COMMUNITY_TRACK_NUMBER) {
          SDL_Log("[NET-START] slave waiting for seed; resending record to master=%d", master_node);
          send_record_to_master(track_number);
        }
      }
      CheckNewNodes();
      ZANTORCommsPumpSendQueue();
      break;
    default:
      break;
  }
}

void legacy_lobby_step() {
  settle_game_type();
  if (pending_forced_car > 0) {
    for (int i = 0; i < human_players && i < 16; i++) player_cars[i] = pending_forced_car - 666;
    cheat_flags |= 0x4000;
    // A player who has no valid car even after the forced one was given out cannot race and
    // leaves.
    if (player1_car < 0 || player_cars[player1_car] < 0) {
      leave_without_car();
      return;
    }
  } else if (pending_forced_car < 0) {
    for (int i = 0; i < human_players && i < 16; i++) player_cars[i] = -1;
    cheat_flags &= ~0x4000;
    pending_forced_car = 0;
    leave_without_car();
    return;
  }
  count_car_types();
  lobby_draw();
  // Nonzero means the click was taken as a start request, so the keys wait for a later frame.
  if (lobby_mouse()) return;
  lobby_keys();
  // Still waiting for players. Past this point the lobby is closed, and race_ready separates the
  // start from a cancel.
  if (lobby_open) return;
  if (!race_ready) {
    lobby_fade_out(GAME_STATE_MAIN_MENU);
    return;
  }
  start_race_once();
  // Step 1 waits 18 frame ticks, and the old stamps are put back so that the first messages of the
  // handshake go out without delay.
  start_deadline = frame_ticks.load() + 18;
  master_log_tick = master_init_tick = slave_resend_tick = -1000;
  start_step = 1;
}

}  // namespace

// Returns 0 when a start is not possible yet or already under way, and -1 when the request was
// dealt with, even if it was refused with a sound.
int lobby_request_ready() {
  if (lobby_ready_count != network_on || race_ready) return 0;
  if (modern()) {
    if (!net_host_all_ready()) return 0;
    if (!net_host_start_loading(static_cast<uint32_t>(frame_ticks.load() + 36))) sfxsample(83, 0x8000);
    return -1;
  }
  if (!track_fine()) {
    sfxsample(83, 0x8000);
  } else {
    // race_ready is not set here: lobby_update does that after the broadcast, once it has checked
    // the track again.
    lobby_message_wait = 2;
    network_broadcast_wait_start(-671, 3);
  }
  return -1;
}

int lobby_mouse() {
  pointer_wheel_steps();
  pointer_moved_hotspot();
  // One query of the click: the once-queries share its counter.
  const bool click = pointer_clicked() != 0;
  const int clicked = click ? hotspot_clicked() : HOTSPOT_NONE;
  // When everyone is ready, a click anywhere starts the race, not only one on the start text.
  if (clicked == ID_START || (click && lobby_ready_count == network_on && !race_ready)) return lobby_request_ready();
  return 0;
}

void lobby_keys() {
  while (key_available()) {
    const int c = get_key();
    if (c == 0) {
      // Reads and drops the second code, which would otherwise look like a key of its own.
      get_key();
      continue;
    }
    // After an accepted request the remaining keys stay queued. Escape has no effect once the race
    // is ready or a rejoin is requested.
    if (c == 13) {
      if (lobby_request_ready()) return;
    } else if (c == 27 && !race_ready && !net_rejoin_requested) {
      local_start_ready = 0;
      race_ready = 0;
      if (modern()) {
        net_session_reset();
        lobby_open = 0;
      } else {
        lobby_message_wait = 3;
        network_broadcast_wait_start(-670, 1);
      }
    }
  }
}

void lobby_fade_out(int next_state) {
  // The first call wins: a later one cannot change where the fade leads.
  if (lobby_closing) return;
  lobby_closing = -1;
  lobby_next_state = next_state;
  frontend_render_fade(fe(), 0, MENU_FADE_STEPS);
}

// Besides drawing, this closes the lobby once race_ready is set, and its first frame starts the
// fade-in and the opening message.
void lobby_draw() {
  tFrontendRenderer* r = fe();
  frontend_render_begin_frame(r);
  hotspots_begin(640, 400);
  frontend_render_draw_picture(r, SLOT_RESULT);
  char t[128];
  std::snprintf(t, sizeof t, "%s: %i", line(1), human_players);
  print2(t, 16, 4, COLOUR_TEXT, ALIGN_LEFT);
  std::snprintf(t, sizeof t, "%s: %i", line(4), track_number);
  print2(t, 16, 24, COLOUR_TEXT, ALIGN_LEFT);
  print2(line(game_type == 1 ? 55 : game_type == 2 ? 58 : 57), 200, 4, COLOUR_TEXT, ALIGN_CENTRE);
  if (all_ready()) {
    // The hot-spot is there whenever all are ready, also while the blinking text is hidden.
    hotspot_text(ID_START, front_pictures[SLOT_FONT2], line(75), font2_map[0], font2_offsets, 200, 22, ALIGN_CENTRE);
    if (timer_blink()) print2(line(75), 200, 22, COLOUR_TEXT, ALIGN_CENTRE);
    hotspot_draw_highlight_fe(r, hotspot_hovered());
  }
  if (modern() && net_status_get()[0]) print1(net_status_get(), 200, 382, COLOUR_TEXT);
  if (net_track_mismatch)
    print1("TRACK FILE CRC MISMATCH", 200, 32, COLOUR_ACTION);
  else if (track_number == COMMUNITY_TRACK_NUMBER && net_track_unavailable)
    print1("TRACK NOT AVAILABLE", 200, 32, COLOUR_ACTION);
  else if (!current_track_present())
    print1("NO TRACK SELECTED", 200, 32, COLOUR_ACTION);
  const int row = (detail_flags & 0x10000) ? 1 : 0;
  for (int i = 0; i < human_players && i < 16; i++) {
    const int y = 49 + 22 * i;
    // Only the first row's marker blinks; the others stay lit.
    if (lobby_ready_flags[i] && (i != 0 || timer_blink()))
      frontend_render_draw_block(r, SLOT_SMALLCAR, 0, 13, y - 5, 0, working_palette);
    std::snprintf(t, sizeof t, "%d", i + 1);
    print2(t, 33, y, COLOUR_TEXT, ALIGN_LEFT);
    print2(player_names[i], 85, y, COLOUR_TEXT, ALIGN_LEFT);
    const int design = player_cars[i];
    const char* maker = car_maker_name(design);
    print2(maker ? maker : line(65), 218, y, COLOUR_TEXT, ALIGN_LEFT);
    if (design >= 0 && design <= 7)
      frontend_render_draw_block(r, SLOT_SMALLCAR, smallcar_blocks[row][design], 165, y - 3, 0, working_palette);
    else if (design > 7)
      print2("CHEAT", 165, y, COLOUR_TEXT, ALIGN_LEFT);
  }
  if (race_ready) lobby_open = 0;
  chat_show_incoming();
  // Runs once per visit. The modern lobby restarts the timer here, the legacy one only after its
  // opening message has gone out.
  if (lobby_open && menu_fade_started == 0) {
    menu_fade_started = -1;
    frontend_render_fade(r, 1, MENU_FADE_STEPS);
    if (modern()) {
      timer_ticks.store(0);
    } else {
      lobby_message_wait = 1;
      network_broadcast_wait_start(-668, 2);
    }
  }
  frontend_render_present(r);
}

void lobby_enter() {
  lobby_saved_scr_size = scr_size;
  menu_fade_started = 0;
  tick_io_on = -1;
  frontend_active = -1;
  if (!modern()) clear_network_game();
  notice_pending = 0;
  hires = -1;
  set_display_mode();
  load_palette("result.pal");
  for (size_t i = 0; i < sizeof LOBBY_SLOTS / sizeof LOBBY_SLOTS[0]; i++)
    load_front_picture(LOBBY_SLOTS[i], LOBBY_PICTURES[i]);
  if (working_palette) std::memcpy(working_palette, master_palette, PALETTE_BYTES);
  palette_level = PALETTE_FULL_LEVEL;
  hand_front_pictures_to_renderer();
  lobby_open = -1;
  lobby_message_wait = start_step = start_deadline = lobby_race_prepared = 0;
  lobby_closing = lobby_next_state = 0;
  master_log_tick = master_init_tick = slave_resend_tick = -1000;
  // A failure is only logged, since lobby_update calls net_session_begin again in each frame.
  if (modern() && !net_session_begin()) SDL_Log("[NET-LOBBY] %s", net_status_get());
  SDL_Log("menu: race-start lobby");
}

void lobby_update() {
  // Comes before everything else, so no input or network step can interfere with the fade.
  if (lobby_closing) {
    lobby_draw();
    if (!frontend_render_fade_running(fe())) {
      lobby_closing = 0;
      next_game_state = static_cast<uint32_t>(lobby_next_state);
    }
    return;
  }
  if (modern()) {
    net_session_begin();
    lobby_draw();
    if (lobby_mouse()) return;
    lobby_keys();
    uint32_t start_value = 0;
    if (net_client_arm_race(&start_value)) {
      race_ready = -1;
      lobby_open = 0;
    } else if (lobby_open) {
      return;
    }
    // lobby_open is 0 by now. Without race_ready that means the player cancelled.
    if (!race_ready) {
      lobby_fade_out(GAME_STATE_MAIN_MENU);
      return;
    }
    start_race_once();
    lobby_fade_out(GAME_STATE_RACE_SETUP);
    return;
  }
  if (lobby_message_wait) {
    lobby_draw();
    // These results are dropped on purpose, so a click made during the wait does not start
    // anything afterwards.
    pointer_wheel_steps();
    pointer_moved_hotspot();
    pointer_clicked();
    if (!network_broadcast_wait_update()) return;
    switch (lobby_message_wait) {
      case 1:
        timer_ticks.store(0);
        break;
      case 2:
        // The track may have changed during the wait. If it no longer passes, the lobby stays open
        // and the start can be requested again.
        if (track_fine()) {
          lobby_open = 0;
          race_ready = -1;
        }
        break;
      case 3:
        // Cancelling and leaving without a car both take this player off the ready count, but only
        // cancelling sets keep_net_cars.
        lobby_ready_count--;
        lobby_open = 0;
        keep_net_cars = -1;
        break;
      case 4:
        lobby_open = 0;
        lobby_ready_count--;
        break;
      default:
        break;
    }
    lobby_message_wait = 0;
    return;
  }
  if (start_step == 0)
    legacy_lobby_step();
  else
    legacy_steps();
}

void lobby_leave() {
  count_car_types();
  clear_palette();
  lobby_closing = lobby_next_state = 0;
  menu_fade_started = 0;
  for (int slot : LOBBY_SLOTS) release_front_picture(slot);
  // Puts back the size that lobby_enter saved, so the two must run as a pair.
  scr_size = lobby_saved_scr_size;
}
