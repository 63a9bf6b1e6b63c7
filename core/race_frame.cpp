#include "core/race_frame.h"

#include <SDL3/SDL_log.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/buildings.h"
#include "core/camera.h"
#include "core/car_drawing.h"
#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/controls.h"
#include "core/free_camera.h"
#include "core/game_globals.h"
#include "core/game_state.h"
#include "core/keyboard.h"
#include "core/race.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/random.h"
#include "core/replay.h"
#include "core/tables.h"
#include "core/replay_files.h"
#include "core/replay_panel.h"
#include "core/tick_timer.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "core/view_transform.h"
#include "editor/snapshot.h"
#include "frontend/frontend_globals.h"
#include "frontend/hud.h"
#include "frontend/pointer.h"
#include "net/net.h"
#include "net/net_race.h"
#include "platform/present.h"
#include "platform/timers.h"
#include "sound/sound.h"
#include "track/chunk_surfaces.h"
#include "track/game_renderer.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/retained_scene.h"
#include "track/texture_packs.h"
#include "track/track_scene.h"

int32_t race_under_way = 0;
int32_t first_frame_drawn = 0;
int32_t race_end_phase = 0;
int32_t start_sounds_done = 0;
int32_t finish_announced = 0;
int32_t finish_announce_step = 0;
int32_t race_player_mode = 0;
int32_t finish_effect_time = -1;
int32_t hud_done = 0;
int32_t hud_suppressed = 0;
int32_t fps_value = 0;
int32_t race_frames_drawn = 0;
float race_distance_travelled = 0;

namespace {

constexpr int MAX_TICKS_PER_FRAME = 4;
constexpr int HOTSPOT_QUIT_PROMPT = 300;
constexpr int HOTSPOT_QUIT_QUESTION = 100;
constexpr int ANNOUNCE_CLOSING_WORDS = 114;

// Runs at most four pending ticks; a slow frame leaves the rest for later.
void run_pending_ticks() {
  for (int run = 0; run < MAX_TICKS_PER_FRAME && !g_freeze_ticks.load();) {
    int32_t v = pending_ticks.load();
    if (v == 0) break;
    // A tick that the timer adds meanwhile makes the swap fail; it is
    // retried and nothing is lost.
    if (pending_ticks.compare_exchange_weak(v, v > 0 ? v - 1 : v + 1)) {
      sample_controls();
      ++run;
    }
  }
}

bool car_out(int car) { return car < 0 || car >= CAR_SLOTS || Car[car].lives < 0 || Car[car].lives == 0; }

bool local_cars_out() {
  if (network_on) return false;
  if (player_mode != 2) return car_out(player1_car);
  return car_out(player1_car) && car_out(player2_car);
}

// The world position of player 1's car, followed frame by frame.
float followed_position[3];
bool following = false;
bool start_release_logged = false;

// The log says when the countdown lets the cars go (a watcher of the log,
// such as a test driving the window, knows the race is on).
void log_start_release() {
  if (!race_started || start_release_logged) return;
  start_release_logged = true;
  SDL_Log("race: the start is released");
}

void follow_player_car() {
  const int car = player1_car;
  if (car < 0 || car >= CAR_SLOTS || chunk_count < 1) return;
  const tCar& c = Car[car];
  float world[3];
  chunk_point_to_world(c.cur_chunk, c.pos, world);
  if (following) {
    const float dx = world[0] - followed_position[0], dy = world[1] - followed_position[1],
                dz = world[2] - followed_position[2];
    race_distance_travelled += std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  std::memcpy(followed_position, world, sizeof world);
  following = true;
}

bool announcements_over() { return announce_speech_ticks < -72 && !announcements_pending(); }

void start_race_once_drawn() {
  if (race_under_way && !start_sounds_done && (countdown < 140 || replay_mode == 2)) {
    reset_replay_sounds(0);
    snapshot_replay_clock_reset();
    start_sounds_done = -1;
  }
  if (!first_frame_drawn || race_under_way) return;
  race_distance_travelled = 0;
  following = false;
  start_release_logged = false;
  game_render_fade(renderer, 1);
  race_under_way = -1;
  SDL_Log("race: under way on track %d", race_track_loaded);
  fade_keep_music = 0;
  pending_ticks.store(0);
  if (race_music_on && !MusicCD && !show_race && !replay_reloading) {
    race_song = choose_race_song(race_track_loaded);
    startmusic(race_song);
  }
}

void show_race_rules() {
  if (finish_announced) {
    if (announcements_over()) racing = 0;
    return;
  }
  racing = -1;
  const int watched = watched_car[0] >= 0 && watched_car[0] < CAR_SLOTS ? watched_car[0] : 0;
  if (finish_stage == 0 && Car[watched].laps_done > 1) {
    queueannouncement(ANNOUNCE_CLOSING_WORDS, 0x8000, 18, watched);
    finish_announced = -1;
  } else if (finish_stage > 15 && finish_announce_step > 7 && finish_effect_time < 0) {
    queueannouncement(ANNOUNCE_CLOSING_WORDS, 0x8000, 18, watched);
    finish_announced = -1;
  } else if (finish_stage == 2) {
    queueannouncement(ANNOUNCE_CLOSING_WORDS, 0x8000, 18, watched);
    finish_stage = 3;
  } else if (finish_stage == 3 && announcements_over()) {
    fade_keep_music = -1;
    game_render_fade(renderer, 0);
    finish_stage = 4;
    draw_finish_effect();
    game_render_fade(renderer, 1);
    finish_effect_time = 720;
    finish_announce_step = 3;
    finish_stage = 16;
    scr_size = hires ? 128 : 64;
    screen_width = screen_mode_width;
    screen_height = screen_mode_height;
  }
}

void handle_pause_request() {
  if (!pause_requested || attract_demo) {
    pause_requested = 0;
    return;
  }
  if (!(paused && options_page != 0) && (player_mode == 0 || player_mode == 2)) push_game_state(GAME_STATE_PAUSE_MENU);
  pause_requested = 0;
}

void race_hotspots() {
  if (g_snapshot_mode) return;
  hotspots_begin(screen_width, screen_height);
  if ((attract_demo && !pause_menu_open && replay_mode == 2) || show_race) {
    if (pointer_clicked()) {
      flush_keys();
      racing = 0;
    }
    return;
  }
  if (quit_prompt_open) {
    hotspot_rect(HOTSPOT_QUIT_PROMPT, 0, screen_height / 2 - 18, screen_width, 44);
    if (pointer_clicked() && hotspot_clicked() == HOTSPOT_QUIT_PROMPT && quit_prompt_delay == 0) {
      race_quit_request = -1;
      stopallsounds();
    }
  }
}

}  // namespace

void race_update() {
  service_timer_ticks();
  if (race_end_phase == 1) {
    if (renderer && game_render_fade_running(renderer)) return;
    race_end_phase = 0;
    next_game_state = GAME_STATE_AFTER_RACE;
    return;
  }
  if (!racing && announce_speech_ticks <= 0) {
    if (renderer) {
      game_render_fade(renderer, 0);
      race_end_phase = 1;
    } else {
      next_game_state = GAME_STATE_AFTER_RACE;
    }
    return;
  }
  if (network_on && net_mode == NET_MODE_LEGACY && net_stall_ticks == 4320 && countdown < 140) {
    net_stall_ticks = 360;
    for (int32_t& heard : node_last_heard) heard = static_cast<int32_t>(timer_ticks.load());
    net_master_heard = static_cast<int32_t>(timer_ticks.load());
  }
  if (player_mode == 1 && (net_error_code || race_net_failed || notice_pending)) racing = 0;
  start_race_once_drawn();

  ticks_this_frame = 0;
  if (g_snapshot_mode) {
    snapshot_clear_frame();
    snapshot_frame_step();
  } else if (race_under_way || replay_mode == 2) {
    run_pending_ticks();
  } else {
    pending_ticks.store(0);
  }
  if (replay_mode == 2 && !g_freeze_ticks.load() && !frontend_active && frame_ticks.load() != replay_position)
    sample_controls();
  if (race_under_way) {
    follow_player_car();
    log_start_release();
  }

  if (attract_demo && replay_speed == 0 && !pause_menu_open) racing = 0;
  if (network_on && net_mode == NET_MODE_LEGACY && master_gone && !attract_demo) racing = 0;
  if (!show_race && local_cars_out() && announcements_over() && replay_mode != 2) racing = 0;
  if (show_race) show_race_rules();
  handle_pause_request();
  race_hotspots();
  if (replay_mode == 2) {
    // The panel's hot-spots and its wind buttons held by the pointer, Enter
    // or Shift+F7 / Shift+F8.
    replay_panel_hotspots();
    const bool shift = key_state[42] || key_state[54];
    replay_panel_wind(shift && key_state[65], shift && key_state[66], key_state[28] != 0);
  }
  if (racing && !replay_panel_state) race_keys();
  if (replay_mode == 2) scr_size = hires ? 128 : 64;
  if (show_race && !racing && !finish_announced) {
    queueannouncement(ANNOUNCE_CLOSING_WORDS, 0x8000, 18, watched_car[0]);
    finish_announced = -1;
    racing = -1;
  }
}

void log_race_summary() {
  // A headless race (the data generator, the tests) draws nothing to tell.
  if (race_frames_drawn > 0)
    SDL_Log("race: %d frames drawn; player 1's car came %.0f units", race_frames_drawn,
            static_cast<double>(race_distance_travelled));
  race_frames_drawn = 0;
  race_distance_travelled = 0;
  following = false;
}

void race_render() {
  if (finish_stage > 15)
    draw_finish_effect();
  else
    draw_race_frame();
}

// ---- one view ----

void draw_view(uint8_t* buffer, int32_t car, int32_t camera_type, bool with_hud, int32_t row) {
  if (!buffer || car < 0 || car >= CAR_SLOTS) return;
  const bool coarse = race_track_loaded == 13 || (detail_flags & 0x80000);
  subdivide_min_extent = coarse ? (half_textures ? 64 : 128) : (half_textures ? 4 : 8);
  if (coarse)
    subdivide_scale = static_cast<float>(scr_size) * (hires ? 1.1f : 1.2f);
  else
    subdivide_scale = static_cast<float>(scr_size * (hires ? 2 : 4));

  game_render_set_target_rect(renderer, 0, 0, screen_width, screen_height);
  game_render_set_frame_buffer(renderer, buffer, screen_width, screen_width, screen_height);
  hud_target = buffer;

  camera_place_view(camera_type, car, row);
  noclip_apply_camera();
  noclip_mouse_look();
  setup_view_camera(car, camera_type);

  const float yaw = static_cast<float>(worlddirn & ANGLE_MASK) * 6.2831855f / 16384.0f;
  tSceneCamera camera = {camera_pos[0], camera_pos[1],  camera_pos[2], std::cos(yaw), std::sin(yaw),
                         VIEWDIST,      Car[car].cur_chunk};
  tSceneProjection projection;
  std::memcpy(projection.aRotation, view_matrix, sizeof projection.aRotation);
  projection.nScreenScale = scr_size;
  projection.nCentreX = xbase;
  projection.nCentreY = ybase;
  projection.nHalfTextures = half_textures;
  game_render_set_camera(renderer, &camera);
  game_render_set_projection(renderer, &projection);
  game_render_draw_horizon(renderer, &camera, &projection);

  car_draw_list(car, camera_type);
  building_draw_list();
  draw_track_scene(buffer, row, car, &camera, &projection);
  if (with_hud && first_frame_drawn) draw_race_hud(buffer, car);
}

namespace {

// The drawing window of a view: its size and place in the mode's frame.
struct tWindow {
  int x, y, width, height;
};

tWindow centred_window(int s) {
  tWindow w;
  w.width = s * 320 / 64;
  w.height = (s * 200 + 32) / 64;
  if (w.width > screen_mode_width) w.width = screen_mode_width;
  if (w.height > screen_mode_height) w.height = screen_mode_height;
  w.x = (screen_mode_width - w.width) / 2;
  w.y = (screen_mode_height - w.height) / 2;
  return w;
}

void use_window(const tWindow& w) {
  screen_width = w.width;
  screen_height = w.height;
}

void full_mode() {
  screen_width = screen_mode_width;
  screen_height = screen_mode_height;
}

// A view drawn packed (row stride = its width) from the start of the screen
// buffer moves into its place in the frame; the frame around it is cleared.
void place_window(const tWindow& w) {
  if (!screen_buffer || (w.width == screen_mode_width && w.height == screen_mode_height)) return;
  const int stride = screen_mode_width;
  for (int row = w.height - 1; row >= 0; --row)
    std::memmove(screen_buffer + static_cast<size_t>(w.y + row) * stride + w.x,
                 screen_buffer + static_cast<size_t>(row) * w.width, static_cast<size_t>(w.width));
  std::memset(screen_buffer, 0, static_cast<size_t>(w.y) * stride);
  for (int row = 0; row < w.height; ++row) {
    uint8_t* line = screen_buffer + static_cast<size_t>(w.y + row) * stride;
    std::memset(line, 0, static_cast<size_t>(w.x));
    std::memset(line + w.x + w.width, 0, static_cast<size_t>(stride - w.x - w.width));
  }
  const int below = w.y + w.height;
  std::memset(screen_buffer + static_cast<size_t>(below) * stride, 0,
              static_cast<size_t>(screen_mode_height - below) * stride);
}

void draw_main_view(int32_t car, int32_t camera_type) {
  const tWindow w = centred_window(scr_size);
  use_window(w);
  xbase = 159;
  draw_view(screen_buffer, car, camera_type, false, 0);
  place_window(w);
  full_mode();
}

// An inset drawn into the back buffer is copied into the frame at (x, y),
// mirrored when asked, inside a one-pixel border.
void copy_inset(int x, int y, int width, int height, bool mirrored, uint8_t border) {
  if (!screen_buffer || !view_back_buffer) return;
  const int stride = screen_mode_width;
  auto put = [&](int px, int py, uint8_t colour) {
    if (px >= 0 && px < stride && py >= 0 && py < screen_mode_height) screen_buffer[py * stride + px] = colour;
  };
  for (int row = 0; row < height; ++row) {
    const uint8_t* source = view_back_buffer + row * width;
    for (int col = 0; col < width; ++col) put(x + col, y + row, source[mirrored ? width - 1 - col : col]);
    put(x - 1, y + row, border);
    put(x + width, y + row, border);
  }
  for (int col = -1; col <= width; ++col) {
    put(x + col, y - 1, border);
    put(x + col, y + height, border);
  }
}

void draw_inset_frame(bool team) {
  const int s = scr_size;
  const int32_t car = watched_car[0];
  int width, height;
  const tWindow main = centred_window(s);
  bool drawn = false;
  if (team) {
    const int quarter = s / 4;
    width = quarter * 320 / 32;
    height = quarter * 200 / 64;
    const int32_t mate = car ^ 1;
    if (mate >= 0 && mate < CAR_SLOTS && Car[mate].lives > 0 && width > 0 && height > 0) {
      game_render_begin_inset(renderer, 0.25f);
      screen_width = width;
      screen_height = height;
      draw_view(view_back_buffer, mate, 2, false, 0);
      game_render_end_inset(renderer, width * 4, height * 4);
      drawn = true;
    }
  } else {
    const int half = s / 2;
    width = half * 320 / 64;
    height = half * 200 / 128;
    if (width > 0 && height > 0) {
      game_render_begin_inset(renderer, 0.5f);
      screen_width = width;
      screen_height = height;
      draw_view(view_back_buffer, car, ~camera_type[0], false, 0);
      game_render_end_inset(renderer, width * 4, height * 4);
      drawn = true;
    }
  }
  draw_main_view(car, camera_type[0]);
  if (!drawn) return;
  const int x = main.x + (main.width - width - 1) / 2;
  const int y = main.y + (team ? 0 : s * 11 / 64);
  const uint8_t border = team ? 119 : 112;
  if (game_render_is_software(renderer) || !renderer)
    copy_inset(x, y, width, height, !team, border);
  else
    game_render_draw_inset(renderer, x, y, width, height, team ? 0 : 1, border);
}

void draw_split_screen() {
  const int saved = scr_size;
  scr_size = hires ? 64 : 32;
  const int height = screen_mode_height / 2 - 2;
  screen_width = screen_mode_width;
  screen_height = height;
  xbase = 319;
  draw_view(screen_buffer, watched_car[0], camera_type[0], false, 0);
  if (watched_car[1] >= 0)
    draw_view(screen_buffer + static_cast<size_t>(height + 4) * screen_mode_width, watched_car[1], camera_type[1],
              false, 1);
  if (screen_buffer)
    std::memset(screen_buffer + static_cast<size_t>(height) * screen_mode_width, 0,
                static_cast<size_t>(4) * screen_mode_width);
  scr_size = saved;
  xbase = 159;
  full_mode();
  draw_race_hud(screen_buffer, watched_car[0]);
  race_player_mode = 2;
}

void draw_single_view() {
  const bool wide = (cheat_flags & 0x40) && !paused;
  if (!wide) {
    draw_main_view(watched_car[0], camera_type[0]);
    return;
  }
  const int saved = scr_size;
  scr_size = hires ? 64 : 32;
  const int top = screen_mode_height / 4, height = screen_mode_height / 2;
  screen_width = screen_mode_width;
  screen_height = height;
  xbase = 319;
  if (screen_buffer) std::memset(screen_buffer, 0, static_cast<size_t>(top) * screen_mode_width);
  draw_view(screen_buffer + static_cast<size_t>(top) * screen_mode_width, watched_car[0], camera_type[0], false, 0);
  if (screen_buffer)
    std::memset(screen_buffer + static_cast<size_t>(top + height) * screen_mode_width, 0,
                static_cast<size_t>(screen_mode_height - top - height) * screen_mode_width);
  scr_size = saved;
  xbase = 159;
  full_mode();
}

// The frame counter: every 36 ticks the frames drawn since.
void count_frame() {
  static uint32_t counted_from = 0;
  static int32_t frames = 0;
  ++frames;
  const uint32_t now = timer_ticks.load();
  if (now - counted_from >= 36) {
    fps_value = frames;
    frames = 0;
    counted_from = now;
  }
}

void countdown_speech() {
  if (replay_mode == 2) return;
  if (game_type == 2) {
    const bool ready = !network_on || net_mode == NET_MODE_MODERN || nodes_reported == network_on;
    if (countdown_speech_stage == 3 && ready) {
      countdown_speech_stage = 0;
      queueannouncement(4, 0x8000, 18, 0);
    }
    return;
  }
  if (countdown < -71) return;
  if (countdown_speech_stage == 3 && countdown >= 72 && countdown <= 143 && race_under_way) {
    countdown_speech_stage = 2;
    queueannouncement(50, 0x8000, 18, 0);
  } else if (countdown_speech_stage == 2 && countdown >= 0 && countdown <= 71) {
    countdown_speech_stage = 1;
    queueannouncement(49, 0x8000, 18, 0);
  } else if (countdown_speech_stage == 1 && countdown < 0) {
    countdown_speech_stage = 0;
    queueannouncement(4, 0x8000, 18, 0);
  }
}

bool blink_on() { return (timer_ticks.load() & 8) == 0; }

}  // namespace

void draw_race_frame() {
  game_render_begin_frame(renderer);
  hud_done = hud_suppressed = 0;
  first_frame_drawn = -1;
  ++race_frames_drawn;
  if (view_inset == 2) {
    draw_inset_frame(false);
    view_extra = 0;
  } else if (view_inset == 1) {
    draw_inset_frame(true);
    view_extra = 0;
  } else if (player_mode == 2) {
    draw_split_screen();
  } else {
    draw_single_view();
    view_extra = 0;
  }
  if (first_frame_drawn && player_mode != 2) draw_race_hud(screen_buffer, watched_car[0]);
  game_render_end_frame(renderer);
}

void draw_race_hud(uint8_t* buffer, int32_t car) {
  hud_target = buffer;
  if (car < 0 || car >= CAR_SLOTS) car = 0;
  const int view = player_mode == 2 && car == watched_car[1] ? 1 : 0;
  if (Car[car].repairing && Car[car].health < 90 && message_slots[view].iState > 0) message_slots[view].iState = 72;
  if (!hud_done && !show_race) {
    countdown_speech();
    draw_view_particles(buffer, car);
    if (replay_mode != 2 && !(detail_flags & 0x20)) draw_hud(buffer, car);
    hud_done = -1;
  }
  // The message lines of the views: slot 0 for player 1 (and every car of a
  // show race or the attract demo), slot 1 for player 2.
  const uint8_t* small_font = screen_height <= 199 ? hud_pictures[0] : hud_pictures[1];
  for (int slot = 0; slot < 2; ++slot) {
    const bool shown = slot == 0 ? (car == player1_car || show_race || attract_demo) : car == player2_car;
    if (!shown || message_slots[slot].iState == -2) continue;
    const tMessageSlot& m = message_slots[slot];
    draw_zoom_message(m.szText, nullptr, m.iKind ? hud_pictures[3] : small_font, slot, nullptr);
    if (m.iSecondLine) draw_zoom_submessage(m.szSecond, nullptr, small_font, slot, nullptr);
  }
  if (pause_menu_open && player_mode != 2) {
    game_render_dim(renderer);
    race_options_menu();
    if (quit_confirm_open) {
      const int top = scr_size * 96 / 64, height = scr_size * 14 / 64 > 0 ? scr_size * 14 / 64 : 1;
      hotspot_rect(HOTSPOT_QUIT_QUESTION, 0, top, screen_width, height);
      hotspot_draw_highlight(HOTSPOT_QUIT_QUESTION, screen_width, screen_height);
    }
  }
  if (!show_race && replay_mode != 2 && network_on) {
    if (car_out(player1_car) && !quit_prompt_open && announce_speech_ticks < -180 && blink_on()) {
      hud_print_coloured_centred(hud_pictures[1], "PLEASE WAIT", 160, 100, 207);
      hud_print_coloured_centred(hud_pictures[1], "FOR RACE TO END", 160, 116, 207);
    }
  }
  if (quit_prompt_open && blink_on()) {
    hud_print_coloured_centred(hud_pictures[1], game_type == 1 ? "F10 TO QUIT CHAMPIONSHIP" : "F10 TO QUIT GAME", 160,
                               100, 207);
    hud_print_coloured_centred(hud_pictures[1], "ESC TO CANCEL", 160, 114, 207);
  }
  // The replay panel and its file menus lie over the watched view.
  if (player_mode != 2 && replay_mode == 2 && !attract_demo) replay_file_menu();
  if (player_mode != 2) {
    count_frame();
    if (!renderer) present_frame();
  }
}

void draw_finish_effect() {
  game_render_begin_frame(renderer);
  if (screen_buffer) std::memset(screen_buffer, 112, static_cast<size_t>(screen_width) * screen_height);
  draw_race_hud(screen_buffer, watched_car[0]);
  game_render_end_frame(renderer);
}
