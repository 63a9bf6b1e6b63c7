#include "platform/events.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "base/views.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/platform_hooks.h"
#include "platform/pointer.h"
#include "platform/present.h"
#include "platform/settings.h"
#include "platform/settings_owners.h"

SDL_Event g_held_shift_event{};
uint64_t g_shift_down_ticks = 0;
uint8_t g_shift_delivered = 0;
uint8_t g_mouse_drag = 0;
float g_mouse_drag_dx = 0, g_mouse_drag_dy = 0;
uint8_t g_pick_textures = 0;
float g_pick_x = 0, g_pick_y = 0;
uint8_t g_pick_request = 0;
int g_redraw_countdown = 0;
uint64_t g_cd_poll_next = 0;
uint8_t g_vsync_applied = 1;
int g_pace_renderer_mode = -1;
uint64_t g_pace_period_ns = 0;
uint64_t g_pace_deadline_ns = 0;
uint64_t g_background_deadline = 0;
int g_windowed_width = 0, g_windowed_height = 0;
int g_pointer_hold = 0;

static constexpr std::array<uint8_t, XT_SCANCODE_TABLE_SIZE> build_xt_table() {
  std::array<uint8_t, XT_SCANCODE_TABLE_SIZE> t{};
  // Letters A..Z (SDL 4..29) in the PC keyboard's row order.
  constexpr uint8_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                   49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = letters[i];
  for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_1 + i] = static_cast<uint8_t>(2 + i);  // 1..9, 0
  t[SDL_SCANCODE_RETURN] = 28;
  t[SDL_SCANCODE_ESCAPE] = 1;
  t[SDL_SCANCODE_BACKSPACE] = 14;
  t[SDL_SCANCODE_TAB] = 15;
  t[SDL_SCANCODE_SPACE] = 57;
  t[SDL_SCANCODE_MINUS] = 12;
  t[SDL_SCANCODE_EQUALS] = 13;
  t[SDL_SCANCODE_LEFTBRACKET] = 26;
  t[SDL_SCANCODE_RIGHTBRACKET] = 27;
  t[SDL_SCANCODE_BACKSLASH] = 43;
  t[SDL_SCANCODE_SEMICOLON] = 39;
  t[SDL_SCANCODE_APOSTROPHE] = 40;
  t[SDL_SCANCODE_GRAVE] = 41;
  t[SDL_SCANCODE_COMMA] = 51;
  t[SDL_SCANCODE_PERIOD] = 52;
  t[SDL_SCANCODE_SLASH] = 53;
  t[SDL_SCANCODE_CAPSLOCK] = 58;
  for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_F1 + i] = static_cast<uint8_t>(59 + i);
  t[SDL_SCANCODE_F11] = 87;
  t[SDL_SCANCODE_F12] = 88;
  // The keypad; the arrows share the codes of the keypad keys in their place.
  constexpr uint8_t keypad[10] = {79, 80, 81, 75, 76, 77, 71, 72, 73, 82};  // 1..9, 0
  for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_KP_1 + i] = keypad[i];
  t[SDL_SCANCODE_KP_PERIOD] = 83;
  t[SDL_SCANCODE_KP_MULTIPLY] = 55;
  t[SDL_SCANCODE_KP_MINUS] = 74;
  t[SDL_SCANCODE_KP_PLUS] = 78;
  t[SDL_SCANCODE_UP] = 72;
  t[SDL_SCANCODE_LEFT] = 75;
  t[SDL_SCANCODE_RIGHT] = 77;
  t[SDL_SCANCODE_DOWN] = 80;
  t[SDL_SCANCODE_LCTRL] = 29;
  t[SDL_SCANCODE_LSHIFT] = 42;
  t[SDL_SCANCODE_LALT] = 56;
  t[SDL_SCANCODE_RSHIFT] = 54;
  return t;
}

constinit const std::array<uint8_t, XT_SCANCODE_TABLE_SIZE> xt_scancode_table = build_xt_table();

uint8_t xt_code_for_scancode(SDL_Scancode scancode) {
  int s = static_cast<int>(scancode);
  return (s >= 0 && s < XT_SCANCODE_TABLE_SIZE) ? xt_scancode_table[s] : 0;
}

// What the early key handling leaves of an event.
enum tKeyRoute {
  KEY_ROUTE_ON,         // on to the overlay, devices, pointer and the key delivery
  KEY_ROUTE_HANDLED,    // taken here; nothing else sees it
  KEY_ROUTE_DELIVERED,  // its code reached the game already; the others still see it
};

static bool is_shift(SDL_Scancode s) { return s == SDL_SCANCODE_LSHIFT || s == SDL_SCANCODE_RSHIFT; }
static uint8_t shift_bit(SDL_Scancode s) { return s == SDL_SCANCODE_LSHIFT ? 1 : 2; }

// Shift is a key of the game (menus read it held, it can be bound) and a
// modifier of the platform's Shift+Tab. A press reaches the game at once and
// its release follows it; only with ShiftFreeze on is the press held back, as
// the key that freezes the race, and then nothing of it reaches the game.
static tKeyRoute route_key_early(const SDL_KeyboardEvent& key) {
  bool down = key.type == SDL_EVENT_KEY_DOWN;
  if (is_shift(key.scancode)) {
    uint8_t bit = shift_bit(key.scancode);
    if (!down) {
      g_shift_down_ticks = 0;
      g_held_shift_event.type = 0;
      if (!(g_shift_delivered & bit)) return KEY_ROUTE_HANDLED;
      g_shift_delivered &= static_cast<uint8_t>(~bit);
      key_event(xt_code_for_scancode(key.scancode) | 0x80);
      return KEY_ROUTE_DELIVERED;
    }
    if (g_shift_down_ticks == 0) g_shift_down_ticks = std::max<uint64_t>(1, SDL_GetTicks());
    if (g_shift_freeze) {
      g_held_shift_event.key = key;
      return KEY_ROUTE_HANDLED;
    }
    if (key.repeat && (g_shift_delivered & bit)) return KEY_ROUTE_HANDLED;
    return KEY_ROUTE_ON;
  }
  if (down && key.scancode == SDL_SCANCODE_TAB && (key.mod & SDL_KMOD_SHIFT)) {
    g_held_shift_event.type = 0;
    platform_hooks->toggle_split_view();
    return KEY_ROUTE_HANDLED;
  }
  if (down && key.scancode == SDL_SCANCODE_GRAVE) {
    platform_hooks->debug_overlay_toggle(g_debug_overlay);
    return KEY_ROUTE_HANDLED;
  }
  return KEY_ROUTE_ON;
}

static void handle_window_event(const SDL_Event& e) {
  if (e.type == SDL_EVENT_WINDOW_RESIZED && g_keep_window_size && g_window &&
      !(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN)) {
    int w = 0, h = 0;
    if (SDL_GetWindowSize(g_window, &w, &h) && w >= 320 && h >= 200) {
      g_window_width = w;
      g_window_height = h;
      save_settings_file();
    }
  }
  switch (e.type) {
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_RESTORED:
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
    case SDL_EVENT_WINDOW_SAFE_AREA_CHANGED:
    case SDL_EVENT_WINDOW_OCCLUDED:
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN:
      // The swapchain follows the window a few frames late. The window's
      // events of its making come before any frame: there is nothing shown
      // to follow yet (and the first frames of a fade are black).
      if (g_window_frame_shown && g_redraw_countdown < 2) g_redraw_countdown = 2;
      break;
    default:
      break;
  }
}

static void track_mouse(const SDL_Event& e) {
  if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN && e.button.button == SDL_BUTTON_RIGHT && g_pick_textures) {
    int pw = 0, ph = 0;
    if (g_window && SDL_GetWindowSizeInPixels(g_window, &pw, &ph) && pw > 0 && ph > 0) {
      SDL_GPUViewport picture;
      letterbox_rect_in_window(static_cast<unsigned>(pw), static_cast<unsigned>(ph), FRAME_ASPECT, 0, 0, &picture);
      if (picture.w > 0 && picture.h > 0) {
        g_pick_x = (e.button.x - picture.x) / picture.w;
        g_pick_y = (e.button.y - picture.y) / picture.h;
        g_pick_request = 1;
      }
    }
  }
  if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN && e.button.button == SDL_BUTTON_LEFT) g_mouse_drag = 1;
  if (e.type == SDL_EVENT_MOUSE_BUTTON_UP && e.button.button == SDL_BUTTON_LEFT) g_mouse_drag = 0;
  if (e.type == SDL_EVENT_MOUSE_MOTION && g_mouse_drag) {
    g_mouse_drag_dx += e.motion.xrel;
    g_mouse_drag_dy += e.motion.yrel;
  }
}


// The keys after the overlay and the devices had them; true when the pass
// must end here (after the Pause sequence).
static bool deliver_key(const SDL_KeyboardEvent& key) {
  bool down = key.type == SDL_EVENT_KEY_DOWN;
  // A held key's repeats are typing, nothing else: elsewhere a key held
  // down is one press (it stays in key_state), so that the accelerator
  // kept down over the finish cannot end the screens after the race.
  if (down && key.repeat && !platform_hooks->typing_text()) return false;
  if (down && key.scancode == SDL_SCANCODE_TAB) {
    platform_hooks->toggle_rendering_mode();  // the press stays with the platform; the release reaches the game
    return false;
  }
  if (down && key.key == SDLK_RETURN && (key.mod & SDL_KMOD_ALT)) {
    toggle_fullscreen();
    return false;
  }
  if (key.scancode == SDL_SCANCODE_PAUSE) {
    // The keyboard's own sequence; the rest of the events wait for the next pass.
    const uint8_t make[3] = {0xE1, 0x1D, 0x45}, brk[3] = {0xE1, 0x9D, 0xC5};
    for (uint8_t code : down ? make : brk) key_event(code);
    return true;
  }
  uint8_t code = xt_code_for_scancode(key.scancode);
  if (!code) return false;
  key_event(down ? code : code | 0x80);
  if (down && is_shift(key.scancode)) g_shift_delivered |= shift_bit(key.scancode);
  return false;
}

// One event of the pass; true when the pass must end after it.
static bool handle_event(const SDL_Event& e) {
  platform_hooks->DIGIHandleEvent(e);
  if (e.type == SDL_EVENT_QUIT) {
    quit_requested = 1;
    next_game_state = GAME_STATE_EXIT;
    return false;
  }
  bool is_key = e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP;
  tKeyRoute route = KEY_ROUTE_ON;
  if (e.type >= SDL_EVENT_WINDOW_FIRST && e.type <= SDL_EVENT_WINDOW_LAST) {
    handle_window_event(e);
  } else if (is_key) {
    if (g_vr_mode && g_vr_menu_mode && e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat)
      SDL_Log("VR menu mode: key down %s (scancode %d), frontend state=%d", SDL_GetScancodeName(e.key.scancode),
              static_cast<int>(e.key.scancode), static_cast<int>(game_state));
    route = route_key_early(e.key);
    if (route == KEY_ROUTE_HANDLED) return false;
  }
  if (!is_key || route == KEY_ROUTE_DELIVERED) track_mouse(e);
  if (platform_hooks->debug_overlay_handle_event(g_debug_overlay, &e)) return false;
  input_handle_event(&e);
  pointer_handle_event(&e);
  if (!is_key || route == KEY_ROUTE_DELIVERED) return false;
  return deliver_key(e.key);
}

static uint64_t display_period_ns() {
  float rate = 0;
  if (g_window) {
    SDL_DisplayID display = SDL_GetDisplayForWindow(g_window);
    const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
    if (mode && mode->refresh_rate > 0) rate = mode->refresh_rate;
  }
  if (rate <= 0) rate = 60;
  return static_cast<uint64_t>(1000000000.0 / rate);
}

uint64_t pace_next_deadline(uint64_t deadline, uint64_t period, uint64_t now) {
  if (deadline != 0 && now <= deadline + period) return deadline + period;
  return now + period;
}

// Software drawing shows one frame per game tick, GPU drawing one per display
// refresh.
static void pace_frame() {
  int mode = platform_hooks->game_render_pace_mode();
  if (mode != g_pace_renderer_mode) {
    g_pace_renderer_mode = mode;
    g_pace_period_ns = g_pace_deadline_ns = 0;
  }
  if (mode == 1) {
    uint64_t target = g_game_timer_period_ns ? g_game_timer_period_ns : 27777777;
    if (g_pace_period_ns != target) {
      g_pace_period_ns = target;
      g_pace_deadline_ns = 0;
    }
  } else if (g_pace_period_ns == 0) {
    g_pace_period_ns = display_period_ns();
  }
  uint64_t now = SDL_GetTicksNS();
  if (g_pace_deadline_ns != 0 && g_pace_deadline_ns > now) SDL_DelayNS(g_pace_deadline_ns - now);
  g_pace_deadline_ns = pace_next_deadline(g_pace_deadline_ns, g_pace_period_ns, SDL_GetTicksNS());
}

static void cap_background_frames() {
  int n = g_fps_background_cap;
  bool minimised = g_window && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_MINIMIZED);
  bool background = game_state == GAME_STATE_PAUSE_MENU || minimised || g_freeze_ticks.load() == 1 ||
                    platform_hooks->debug_overlay_is_visible(g_debug_overlay);
  if (n <= 0 || g_vr_mode || !background) {
    g_background_deadline = 0;
    return;
  }
  uint64_t ms = static_cast<uint64_t>(1000 / n);
  uint64_t now = SDL_GetTicks();
  if (g_background_deadline == 0)
    g_background_deadline = now;
  else if (g_background_deadline > now)
    SDL_Delay(static_cast<Uint32>(g_background_deadline - now));
  g_background_deadline = SDL_GetTicks() + ms;
}

// A termination request from outside (SIGTERM, SIGINT: a service stop, a
// test harness, Ctrl+C on the console) ends the game as closing its window
// does, so that the settings and records are written on the way out. SDL's
// own signal handlers are off; this flag is all the handler touches.
static volatile std::sig_atomic_t g_termination_requested = 0;
static void note_termination_request(int) { g_termination_requested = 1; }

void install_termination_handlers() {
  struct sigaction action {};
  action.sa_handler = note_termination_request;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool termination_requested() { return g_termination_requested != 0; }

void pump_events() {
  if (g_termination_requested) {
    g_termination_requested = 0;
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
  }
  platform_hooks->NetEndpointPumpAll();
  platform_hooks->net_session_update();
  platform_hooks->hand_over_to_renderer();

  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) == 1)
    if (handle_event(e)) return;

  input_poll_winmm();
  platform_hooks->noclip_update();
  input_sticks_to_keys();
  update_cursor();
  uint64_t now = SDL_GetTicks();
  if (now > g_cd_poll_next) {
    g_cd_poll_next = now + 150;
    platform_hooks->cdaudio_poll();
  }

  if (g_vsync != g_vsync_applied) {
    g_vsync_applied = g_vsync;
    g_pace_period_ns = g_pace_deadline_ns = 0;
    if (g_gpu_device && g_window && !apply_swapchain_parameters())
      SDL_Log("zantor: SDL_SetGPUSwapchainParameters failed: %s", SDL_GetError());
  }
  // Headless snapshot frames are written as fast as they are drawn.
  if (g_vsync && !g_vr_mode && !g_snapshot_mode) pace_frame();

  uint8_t freeze = (g_shift_freeze && g_shift_down_ticks != 0) ? 1 : g_vr_freeze_request;
  g_freeze_ticks.store(freeze);
  if (freeze == 1) pending_ticks.store(0);  // no held-up ticks run when the freeze ends

  cap_background_frames();
}

void pump_events_modal() {
  if (!g_window) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    platform_hooks->DIGIHandleEvent(e);
    if (e.type == SDL_EVENT_QUIT) {
      shutdown_platform();
      std::exit(0);  // the player chose to leave
    }
    if (e.type == SDL_EVENT_KEY_DOWN && e.key.scancode == SDL_SCANCODE_GRAVE && g_debug_overlay)
      platform_hooks->debug_overlay_toggle(g_debug_overlay);
    else if (g_debug_overlay)
      platform_hooks->debug_overlay_handle_event(g_debug_overlay, &e);
  }
  update_cursor();
  if (g_debug_overlay) present_overlay_only();
}

void update_cursor() {
  if (!g_window) return;
  if (frontend_active || pause_menu_open || replay_mode == 2) {
    if (!SDL_CursorVisible() && !SDL_ShowCursor()) SDL_Log("SDL_ShowCursor failed: %s", SDL_GetError());
    return;
  }
  bool fullscreen = (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) != 0;
  bool want = !fullscreen || platform_hooks->debug_overlay_is_visible(g_debug_overlay);
  if (SDL_CursorVisible() == want) return;
  if (want) {
    if (!SDL_ShowCursor()) SDL_Log("SDL_ShowCursor failed: %s", SDL_GetError());
  } else if (!SDL_HideCursor()) {
    SDL_Log("SDL_HideCursor failed: %s", SDL_GetError());
  }
}

void toggle_fullscreen() {
  if (!g_window) return;
  bool was_fullscreen = (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (!was_fullscreen) {
    SDL_GetWindowSize(g_window, &g_windowed_width, &g_windowed_height);
    if (g_windowed_width < 320 || g_windowed_height < 200) {
      g_windowed_width = 640;
      g_windowed_height = 400;
    }
  }
  if (g_redraw_countdown <= 2) g_redraw_countdown = 3;
  if (g_gpu_device) SDL_WaitForGPUIdle(g_gpu_device);
  if (!SDL_SetWindowFullscreen(g_window, !was_fullscreen)) {
    SDL_Log("SDL_SetWindowFullscreen failed: %s", SDL_GetError());
  } else {
    SDL_SyncWindow(g_window);
    if (was_fullscreen) {
      SDL_SetWindowSize(g_window, g_windowed_width < 320 ? 640 : g_windowed_width,
                        g_windowed_height < 200 ? 400 : g_windowed_height);
      SDL_SyncWindow(g_window);
    }
  }
  if (g_gpu_device) SDL_WaitForGPUIdle(g_gpu_device);
  if (g_redraw_countdown <= 2) g_redraw_countdown = 3;
  update_cursor();
}

void pointer_draw_hook(int, int) {}
void pointer_draw_hook2(tFrontendRenderer*, int, int) {}
void pointer_frame_hook(int, int) {}

// The pointer mode's three controls: holding -1003, a click on -1002 (back:
// an open replay menu closes, else a pause) or -1001 (the overlay). With the mode off, as always in this game, only the
// hold is cleared.
void pointer_update_hotspots() {
  if (!pointer_mode_is_on()) {
    g_pointer_hold = 0;
    return;
  }
  g_pointer_hold = hotspot_hovered() == -1003 && pointer_button_held() ? 1 : 0;
  const int clicked = hotspot_clicked();
  if (clicked < -1003 || clicked > -1001 || !pointer_clicked()) return;
  if (clicked == -1002) {
    if (replay_mode == 2 && replay_panel_state != 0)
      platform_hooks->replay_file_menu_close();
    else
      pause_requested = -1;
  }
  else if (clicked == -1001)
    platform_hooks->debug_overlay_toggle(ZANTORGetDebugOverlay());
}

int pointer_hold_active() { return pointer_mode_is_on() ? g_pointer_hold : 0; }

int pointer_query_hook() {
  (void)pointer_mode_is_on();
  return 0;
}
