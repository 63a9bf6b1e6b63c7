#include "core/race_frame.h"

#include <SDL3/SDL_log.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/angle_tables.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/random.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/camera.h"
#include "core/car_drawing.h"
#include "core/control_tick.h"
#include "core/controls.h"
#include "core/core_hooks.h"
#include "core/free_camera.h"
#include "core/messages.h"
#include "core/race.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/replay.h"
#include "core/replay_files.h"
#include "core/replay_panel.h"
#include "core/tick_timer.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "platform/pointer.h"
#include "platform/present.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "track/buildings.h"
#include "track/chunk_surfaces.h"
#include "track/font_maps.h"
#include "track/game_renderer.h"
#include "track/hotspot_drawing.h"
#include "track/hud_fonts.h"
#include "track/language.h"
#include "track/lap_records.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/race_messages.h"
#include "track/rasteriser.h"
#include "track/retained_scene.h"
#include "track/texture_packs.h"
#include "track/track_scene.h"
#include "track/view_transform.h"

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
float race_distance_untouched = 0;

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

// The modern network race hands out this frame's ticks: the host runs the
// timer's, a client as many as its clock has due; none while paused.
void modern_race_ticks() {
  if (!core_hooks->net_race_start()) {
    pending_ticks.store(0);
    return;
  }
  const int32_t was_paused = paused;
  paused = core_hooks->net_race_paused() ? -1 : 0;
  if (paused && !was_paused) {
    stopallsounds();
    net_pausing_player = core_hooks->net_host_player_slot();
  }
  if (paused)
    pending_ticks.store(0);
  else if (!net_modern_host)
    pending_ticks.store(core_hooks->net_client_frames_due());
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
bool followed_car_touched = false;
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
    const float step = std::sqrt(dx * dx + dy * dy + dz * dz);
    race_distance_travelled += step;
    // A hit stays marked for 216 ticks, far longer than any frame.
    followed_car_touched = followed_car_touched || (c.last_hit_timer != 0 && c.last_hit_by != car);
    if (!followed_car_touched) race_distance_untouched += step;
  }
  std::memcpy(followed_position, world, sizeof world);
  following = true;
}

bool announcements_over() { return announce_speech_ticks < -72 && !announcements_pending(); }

void start_race_once_drawn() {
  if (race_under_way && !start_sounds_done && (countdown < 140 || replay_mode == 2)) {
    reset_replay_sounds(0);
    snapshot_steps->snapshot_replay_clock_reset();
    start_sounds_done = -1;
  }
  if (!first_frame_drawn || race_under_way) return;
  race_distance_travelled = race_distance_untouched = 0;
  following = followed_car_touched = false;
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
    clear_finish_effect();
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
  if (network_on && net_mode == NET_MODE_MODERN) {
    // The host pauses the whole race; a client cannot.
    if (net_modern_host && !car_out(player1_car) && core_hooks->net_race_phase() < 2)
      core_hooks->net_host_pause(!core_hooks->net_race_paused());
  } else if (!(paused && options_page != 0) && (player_mode == 0 || player_mode == 2)) {
    push_game_state(GAME_STATE_PAUSE_MENU);
  }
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

bool legacy_network_race() { return network_on && net_mode == NET_MODE_LEGACY && player_mode == 1; }

// The ready exchange and the countdown of a legacy network race: once 250
// ticks of the stream went by the countdown is held below the start
// objects' range; at the start of the countdown this machine tells the
// master it is ready (every frame until the master's first tick arrives);
// the silence allowed before a node counts as gone shrinks to 10 seconds
// once the countdown runs.
void legacy_race_start_steps() {
  if (!network_on || net_mode != NET_MODE_LEGACY) return;
  if (net_frame_count >= 250) countdown = -75;
  if (countdown == 144 && replay_mode != 2 && race_under_way) core_hooks->send_ready();
  if (net_stall_ticks == 4320 && countdown < 140) {
    net_stall_ticks = 360;
    for (int32_t& heard : node_last_heard) heard = static_cast<int32_t>(timer_ticks.load());
    net_master_heard = static_cast<int32_t>(timer_ticks.load());
  }
}

// A pause asked for in a legacy network race, here or by a slave: the master
// switches it for every machine, a slave asks the master (unless its car is
// out).
void legacy_network_pause() {
  if (!legacy_network_race() || attract_demo) {
    net_pause_request = 0;
    return;
  }
  const bool asked_here = pause_requested && !(paused && options_page != 0);
  if (master_node == wConsoleNode) {
    if (asked_here || net_pause_request) {
      if (asked_here) net_pause_node = wConsoleNode;
      paused = paused ? 0 : -1;
      if (paused) stopallsounds();
      net_pausing_player = paused ? net_pause_node : -1;
      core_hooks->transmitpausetoslaves();
    }
  } else if (asked_here && !(player1_car >= 0 && player1_car < CAR_SLOTS && out_flags[player1_car])) {
    core_hooks->send_pause();
  }
  net_pause_request = 0;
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
  if (net_sound_stop_request) {
    stopallsounds();
    net_sound_stop_request = 0;
  }
  legacy_race_start_steps();
  if (player_mode == 1 && (net_error_code || race_net_failed || notice_pending)) racing = 0;
  start_race_once_drawn();
  if (network_on && net_mode == NET_MODE_MODERN && race_under_way) modern_race_ticks();

  ticks_this_frame = 0;
  if (g_snapshot_mode) {
    snapshot_steps->snapshot_clear_frame();
    snapshot_steps->snapshot_frame_step();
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
  if (network_on && net_mode == NET_MODE_MODERN && core_hooks->net_race_ended()) racing = 0;
  if (!show_race && local_cars_out() && announcements_over() && replay_mode != 2) racing = 0;
  if (show_race) show_race_rules();
  legacy_network_pause();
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
  if (race_frames_drawn > 0) {
    SDL_Log("race: before another car hit it, player 1's car had come %.0f units",
            static_cast<double>(race_distance_untouched));
    SDL_Log("race: %d frames drawn; player 1's car came %.0f units", race_frames_drawn,
            static_cast<double>(race_distance_travelled));
  }
  race_frames_drawn = 0;
  race_distance_travelled = race_distance_untouched = 0;
  following = followed_car_touched = false;
}

void race_render() {
  if (finish_stage > 15)
    draw_finish_effect();
  else
    draw_race_frame();
}

// ---- one view ----

namespace {

// The HUD composition runs in passes: once per player view (its dashboard,
// particles and message lines, in the view's own size and scale) and once
// over the whole frame (the menus, prompts and network texts); a single
// view does both in one pass.
enum class tHudPass { VIEW_AND_FRAME, VIEW, FRAME };
tHudPass hud_pass = tHudPass::VIEW_AND_FRAME;
int32_t hud_view_row = 0;   // the view row of a view pass
int32_t hud_rows_done = 0;  // bit per view row: its dashboard was drawn this frame

}  // namespace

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
  game_render_set_view_player(renderer, row);  // whose view: the GPU's name tags are smoothed per view
  hud_target = buffer;

  camera_place_view(camera_type, car, row);
  noclip_apply_camera();
  noclip_mouse_look();
  core_hooks->editor_camera_apply();  // an embedding editor's own camera, when it set one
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
  // The sky objects' fills already go to the band threads (the horizon's
  // rows are cleared before the first of them is handed over); the scene
  // below ends the run.
  rasteriser_bands_begin();
  game_render_draw_horizon(renderer, &camera, &projection);

  car_draw_list(car, camera_type);
  building_draw_list();
  draw_track_scene(buffer, row, car, &camera, &projection);
  if (with_hud && first_frame_drawn) {
    const tHudPass saved = hud_pass;
    hud_pass = tHudPass::VIEW;
    hud_view_row = row;
    draw_race_hud(buffer, car);
    hud_pass = saved;
  }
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

// A window is drawn packed (row stride = its width) from the start of the
// screen buffer, its HUD included; then it moves into its place in the
// frame and the frame around it is cleared.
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

// The main view, drawn packed into its window; the window stays in use for
// the inset and the HUD until the frame places it.
tWindow draw_main_view(int32_t car, int32_t camera_type) {
  const tWindow w = centred_window(scr_size);
  use_window(w);
  xbase = 159;
  draw_view(screen_buffer, car, camera_type, false, 0);
  return w;
}

// An inset drawn into the back buffer is copied into the packed window at
// (x, y), mirrored when asked, inside a one-pixel border.
void copy_inset(const tWindow& window, int x, int y, int width, int height, bool mirrored, uint8_t border) {
  if (!screen_buffer || !view_back_buffer) return;
  const int stride = window.width;
  auto put = [&](int px, int py, uint8_t colour) {
    if (px >= 0 && px < window.width && py >= 0 && py < window.height) screen_buffer[py * stride + px] = colour;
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

tWindow draw_inset_frame(bool team) {
  const int s = scr_size;
  const int32_t car = watched_car[0];
  int width, height;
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
  const tWindow main = draw_main_view(car, camera_type[0]);
  if (!drawn) return main;
  const int x = (main.width - width - 1) / 2;
  const int y = team ? 0 : s * 11 / 64;
  const uint8_t border = team ? 119 : 112;
  if (game_render_is_software(renderer) || !renderer)
    copy_inset(main, x, y, width, height, !team, border);
  else
    game_render_draw_inset(renderer, main.x + x, main.y + y, width, height, team ? 0 : 1, border);
  return main;
}

void draw_split_screen() {
  const int saved = scr_size;
  scr_size = hires ? 64 : 32;
  const int height = screen_mode_height / 2 - 2;
  screen_width = screen_mode_width;
  screen_height = height;
  xbase = 319;
  // On the GPU each view is rendered offscreen and laid into its half.
  const bool gpu = renderer && !game_render_is_software(renderer);
  if (gpu) game_render_begin_view(renderer);
  draw_view(screen_buffer, watched_car[0], camera_type[0], true, 0);
  if (gpu)
    game_render_compose_player_view(renderer, 0, screen_mode_width, height, screen_mode_width, screen_mode_height, 0,
                                    0, screen_mode_width, height);
  if (watched_car[1] >= 0) {
    if (gpu) game_render_begin_view(renderer);
    draw_view(screen_buffer + static_cast<size_t>(height + 4) * screen_mode_width, watched_car[1], camera_type[1],
              true, 1);
    if (gpu)
      game_render_compose_player_view(renderer, 1, screen_mode_width, height, screen_mode_width, screen_mode_height, 0,
                                      height + 4, screen_mode_width, height);
  }
  if (gpu) {
    game_render_fill_bar(renderer, screen_mode_width, screen_mode_height, height, 4);
    game_render_set_viewport_size(renderer, screen_mode_width, screen_mode_height);
  }
  if (screen_buffer)
    std::memset(screen_buffer + static_cast<size_t>(height) * screen_mode_width, 0,
                static_cast<size_t>(4) * screen_mode_width);
  scr_size = saved;
  xbase = 159;
  full_mode();
  hud_pass = tHudPass::FRAME;
  draw_race_hud(screen_buffer, watched_car[0]);
  hud_pass = tHudPass::VIEW_AND_FRAME;
  race_player_mode = 2;
}

// One view; returns its window, still packed, for the HUD and the placing.
tWindow draw_single_view() {
  const bool wide = (cheat_flags & 0x40) && !paused;
  if (!wide) return draw_main_view(watched_car[0], camera_type[0]);
  // The wide view: a band of half the frame's height at half scale, its
  // dashboard and messages laid out in the band.
  const int saved = scr_size;
  scr_size = hires ? 64 : 32;
  const int top = screen_mode_height / 4, height = screen_mode_height / 2;
  screen_width = screen_mode_width;
  screen_height = height;
  xbase = 319;
  if (screen_buffer) std::memset(screen_buffer, 0, static_cast<size_t>(top) * screen_mode_width);
  draw_view(screen_buffer + static_cast<size_t>(top) * screen_mode_width, watched_car[0], camera_type[0], true, 0);
  if (screen_buffer)
    std::memset(screen_buffer + static_cast<size_t>(top + height) * screen_mode_width, 0,
                static_cast<size_t>(screen_mode_height - top - height) * screen_mode_width);
  scr_size = saved;
  xbase = 159;
  full_mode();
  hud_pass = tHudPass::FRAME;
  return {0, 0, screen_mode_width, screen_mode_height};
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

// The end of every race frame's HUD: the frame counter and, without a game
// renderer to present it, the frame itself.
void finish_hud_frame() {
  if (player_mode == 2) return;
  count_frame();
  if (!renderer) present_frame();
}

bool blink_on() { return (timer_ticks.load() & 8) == 0; }

// ---- the texts of the race ----

// In-race texts (ingame.eng, loaded into the front-end table for the race)
// that the race frame shows; an empty slot shows the built-in wording.
constexpr int TEXT_FIRST_PLACE = 6;
constexpr int TEXT_GO = 36;
constexpr int TEXT_PIT_STOP = 42;
constexpr int TEXT_TEAM_ORDER = 77;
constexpr int TEXT_DEMO = 80, TEXT_PRESS_A_KEY = 81;
constexpr int TEXT_PAUSED_BY = 82;
constexpr int TEXT_MESSAGE = 83;
constexpr int TEXT_WINNER_IS = 84, TEXT_WELL_DRIVEN = 85;
constexpr int TEXT_CHAMPION = 86, TEXT_SEASON_OVER = 87, TEXT_THANK_YOU = 88, TEXT_SEE_YOU = 89;
constexpr int TEXT_MESSAGE_FROM = 100;
// The in-race quit question: the front-end table's slot 103, which the
// race's shorter text file leaves as the menus loaded it.
constexpr int TEXT_QUIT_QUESTION = 103;

const char* race_text(int slot, const char* fallback) {
  return slot >= 0 && slot < LANGUAGE_TEXT_SLOTS && front_texts[slot][0] ? front_texts[slot] : fallback;
}

constexpr int ANNOUNCE_WINNER = 114, ANNOUNCE_WINNER_SCORED = 115, ANNOUNCE_RECORD_LAP = 116,
              ANNOUNCE_FASTEST_LAP = 117, ANNOUNCE_CHAMPION = 118, ANNOUNCE_WINS = 88, ANNOUNCE_NUMBER = 96,
              ANNOUNCE_MANY = 113;

void announce(int type, int car) { queueannouncement(type, 0x8000, 18, car); }

// The spoken count n: 96 + n for 1..16, 113 above, nothing for none.
void announce_count(int n, int car) {
  if (n <= 0) return;
  announce(n <= 16 ? ANNOUNCE_NUMBER + n : ANNOUNCE_MANY, car);
}

void countdown_speech() {
  if (replay_mode == 2) return;
  if (game_type == 2) {
    const bool ready = !network_on || net_mode == NET_MODE_MODERN || nodes_reported == network_on;
    if (countdown_speech_stage == 3 && ready) {
      countdown_speech_stage = 0;
      announce(4, 0);
    }
    return;
  }
  if (countdown < -71) return;
  if (countdown_speech_stage == 3 && countdown >= 72 && countdown <= 143 && race_under_way) {
    countdown_speech_stage = 2;
    announce(50, 0);
  } else if (countdown_speech_stage == 2 && countdown >= 0 && countdown <= 71) {
    countdown_speech_stage = 1;
    announce(49, 0);
  } else if (countdown_speech_stage == 1 && countdown < 0) {
    countdown_speech_stage = 0;
    announce(4, 0);
  }
  // The last moments of the countdown show the start text.
  if (countdown >= 0 && countdown <= 17) {
    set_player_message(race_text(TEXT_GO, "GO"), 0);
    if (player_mode == 2) set_player_message(race_text(TEXT_GO, "GO"), 1);
  }
}

// Chat lines and taunts from the network, each taken once.
void take_network_messages() {
  if (!network_on) return;
  if (net_chat_from >= 0 && net_chat_from < 16) {
    char line[2 * LANGUAGE_TEXT_SIZE];
    std::snprintf(line, sizeof line, "%s %s", race_text(TEXT_MESSAGE_FROM, "MESSAGE FROM"), player_names[net_chat_from]);
    set_big_message(line);
    set_sub_message(net_chat_text);
  }
  net_chat_from = -1;
  if (net_taunt_received >= 0 && net_taunt_received < NET_TAUNT_COUNT) {
    set_big_message(race_text(TEXT_MESSAGE, "MESSAGE"));
    set_sub_message(net_taunts[net_taunt_received]);
  } else if (net_taunt_received == NET_TAUNT_COUNT) {
    set_big_message(race_text(TEXT_TEAM_ORDER, "TEAM ORDER"));
  }
  net_taunt_received = -1;
  // A preset message of the legacy game carries its own text.
  if (net_mode == NET_MODE_LEGACY && net_message_from >= 0) {
    set_big_message(race_text(TEXT_MESSAGE, "MESSAGE"));
    set_sub_message(net_message_in);
    net_message_from = -1;
  }
}

// A car standing in a repair area shows the repair text in its view's slot
// while its health is below 90.
void repair_text(int32_t car, int row) {
  const tCar& c = Car[car];
  if (!c.repairing) return;
  tMessageSlot& m = message_slots[row];
  if (m.iState == -2) set_player_message(race_text(TEXT_PIT_STOP, "PIT STOP"), row);
  if (c.health < 90 && m.iState > 0) m.iState = MESSAGE_HOLD_TICKS;
}

// The show races' spoken and written result sequence: one element each
// time the first message slot is free.
void show_race_texts() {
  if (message_slots[0].iState != -2 || finish_announced) return;
  char line[2 * LANGUAGE_TEXT_SIZE];
  if (finish_stage) {
    // The closing race: the camera's car, then the champion's words.
    const int watched = watched_car[0] >= 0 && watched_car[0] < CAR_SLOTS ? watched_car[0] : 0;
    const int champion = champ_order[0] >= 0 && champ_order[0] < CAR_SLOTS ? champ_order[0] : 0;
    switch (finish_announce_step) {
      case 0:
        if (Car[watched].race_position == 0)
          set_big_message(race_text(TEXT_CHAMPION, "THE CHAMPION"));
        else
          set_big_message(race_text(TEXT_FIRST_PLACE + (Car[watched].race_position & 15), ""));
        break;
      case 1: set_big_message(driver_names[watched]); break;
      case 3:
        announce(ANNOUNCE_CHAMPION, champion);
        set_big_message(race_text(TEXT_SEASON_OVER, "THE SEASON IS OVER"));
        break;
      case 4: set_big_message(race_text(TEXT_THANK_YOU, "THANK YOU")); break;
      case 5: set_big_message(race_text(TEXT_SEE_YOU, "SEE YOU NEXT SEASON")); break;
      case 6:
        if (champ_wins[champion] >= 1) announce(ANNOUNCE_WINS + champ_wins[champion], champion);
        break;
      case 7:
        if (champ_kills[champion] <= 0) {
          finish_announce_step = 8;
          return;
        }
        announce_count(champ_kills[champion], champion);
        break;
      default: return;
    }
    ++finish_announce_step;
    return;
  }
  if (game_state != GAME_STATE_WINNER_RACE) return;
  const int winner = result_order[0] >= 0 && result_order[0] < CAR_SLOTS ? result_order[0] : 0;
  const bool fastest = fastest_lap_car == winner;
  switch (finish_announce_step) {
    case 0:
      announce(ANNOUNCE_WINNER, winner);
      std::snprintf(line, sizeof line, "%s %s", race_text(TEXT_WINNER_IS, "THE WINNER"), driver_names[winner]);
      set_big_message(line);
      break;
    case 1: set_big_message(race_text(TEXT_WELL_DRIVEN, "WELL DRIVEN")); break;
    case 2:
      if (result_kills[winner] > 0 || fastest) announce(ANNOUNCE_WINNER_SCORED, winner);
      break;
    case 3:
      if (fastest)
        announce(fastest_lap_time == lap_record_time(race_track_loaded) ? ANNOUNCE_RECORD_LAP : ANNOUNCE_FASTEST_LAP,
                 winner);
      break;
    case 4: announce_count(result_kills[winner], winner); break;
    default: return;
  }
  ++finish_announce_step;
}

// The line fonts of the current view size: a player message in the message
// font, big messages and second lines in the HUD or the panel font.
void draw_message_lines(int slot) {
  const tMessageSlot& m = message_slots[slot];
  if (m.iState == -2) return;
  const bool small = screen_height <= 199;
  const uint8_t* line_font = small ? hud_pictures[0] : hud_pictures[1];
  const uint8_t* line_map = small ? font1_ascii : font2_ascii;
  if (m.iKind)
    draw_zoom_message(m.szText, font3_map[0], hud_pictures[3], slot, font3_offsets);
  else
    draw_zoom_message(m.szText, line_map, line_font, slot, font2_ascii_offsets);
  if (m.iSecondLine) draw_zoom_submessage(m.szSecond, line_map, line_font, slot, font2_ascii_offsets);
}

// Centred text in the panel font at pixel row `y`.
void centred_at_row(const char* text, int y, int colour) {
  const int s = scr_size > 0 ? scr_size : 64;
  hud_print_coloured_centred(hud_pictures[1], text, 160, y * 64 / s, colour);
}

void network_texts() {
  if (show_race || replay_mode == 2 || !network_on) return;
  const bool legacy_missing = net_mode == NET_MODE_LEGACY && nodes_reported < network_on;
  const bool armed = net_mode == NET_MODE_MODERN && core_hooks->NetRaceRunGetState() == 1;
  if ((legacy_missing || armed) && blink_on()) {
    if (hires) {
      hud_print_coloured_centred(hud_pictures[1], "WAITING FOR PLAYERS", 160, 100, 207);
    } else {
      const int saved = scr_size;
      scr_size = 64;
      hud_print_centred(hud_pictures[0], "WAITING FOR PLAYERS", 160, 100);
      scr_size = saved;
    }
  }
  if (car_out(player1_car) && !quit_prompt_open && announce_speech_ticks < -180 && blink_on()) {
    centred_at_row("PLEASE WAIT", screen_height / 2, 207);
    centred_at_row("FOR RACE TO END", screen_height / 2 + 16, 207);
  }
}

void modern_network_lines() {
  if (!network_on || net_mode != NET_MODE_MODERN || player_mode == 2) return;
  hud_print_centred(hud_pictures[0], core_hooks->net_race_status_text(), 160, 4);
  if (!net_modern_host) return;
  int y = 4;
  for (int player = 0; player < 16; ++player) {
    char line[96];
    if (!core_hooks->net_ping_text(player, line, sizeof line)) continue;
    hud_print(hud_pictures[0], line, 4, y);
    y += 8;
  }
}

}  // namespace

void draw_race_frame() {
  game_render_begin_frame(renderer);
  hud_done = hud_suppressed = 0;
  hud_rows_done = 0;
  first_frame_drawn = -1;
  ++race_frames_drawn;
  tWindow window = {0, 0, screen_mode_width, screen_mode_height};
  bool single = true;
  if (view_inset == 2) {
    window = draw_inset_frame(false);
    view_extra = 0;
  } else if (view_inset == 1) {
    window = draw_inset_frame(true);
    view_extra = 0;
  } else if (player_mode == 2) {
    draw_split_screen();
    single = false;
  } else if (g_vr_mode) {
    // The headset's eyes instead of the flat view, each the whole frame.
    full_mode();
    xbase = 159;
    core_hooks->vr_render_eyes(screen_buffer, watched_car[0], camera_type[0]);
    view_extra = 0;
  } else {
    window = draw_single_view();
    view_extra = 0;
  }
  game_render_views_drawn(renderer);
  if (single) {
    if (first_frame_drawn) draw_race_hud(screen_buffer, watched_car[0]);
    hud_pass = tHudPass::VIEW_AND_FRAME;
    place_window(window);
    full_mode();
  }
  finish_hud_frame();
  game_render_end_frame(renderer);
}

void draw_race_hud(uint8_t* buffer, int32_t car) {
  hud_target = buffer;
  if (car < 0 || car >= CAR_SLOTS) car = 0;
  const bool view_part = hud_pass != tHudPass::FRAME;
  const bool frame_part = hud_pass != tHudPass::VIEW;
  const int row = hud_pass == tHudPass::VIEW ? (hud_view_row & 1) : 0;
  if (frame_part) take_network_messages();
  if (view_part) {
    repair_text(car, player_mode == 2 ? row : 0);
    if (!(hud_rows_done & (1 << row)) && !show_race) {
      if (!hud_done) countdown_speech();
      core_hooks->draw_view_particles(buffer, car);
      if (replay_mode != 2 && !(detail_flags & 0x20)) core_hooks->draw_hud(buffer, car);
      hud_target = buffer;
      hud_rows_done |= 1 << row;
      hud_done = -1;
    }
  }
  if (frame_part) {
    if (show_race) show_race_texts();
    if (attract_demo && message_slots[0].iState == -2) {
      set_big_message(race_text(TEXT_DEMO, "DEMONSTRATION"));
      set_sub_message(race_text(TEXT_PRESS_A_KEY, "PRESS ANY KEY"));
    }
    if (network_on && paused && player_mode == 1) {
      set_big_message(race_text(TEXT_PAUSED_BY, "PAUSED BY"));
      set_sub_message(net_pausing_player >= 0 && net_pausing_player < 16 ? player_names[net_pausing_player] : "");
      set_message_scale(0, MESSAGE_SCALE_FULL);
      message_slots[0].iState = 2;
    }
  }
  if (view_part) {
    // Slot 0 for player 1 (and every car of a show race or the attract
    // demo), slot 1 for player 2.
    if (car == player1_car || show_race || attract_demo) draw_message_lines(0);
    if (car == player2_car && player_mode == 2) draw_message_lines(1);
  }
  if (!frame_part) return;
  // The replay panel and its file menus lie over the watched view.
  if (player_mode != 2 && replay_mode == 2 && !attract_demo) replay_file_menu();
  // In split screen too: this is the pass over the whole frame, after both
  // views, and the menu takes the keys while it is open.
  if (pause_menu_open) {
    game_render_dim(renderer);
    core_hooks->race_options_menu();
    if (quit_confirm_open) {
      const int top = scr_size * 96 / 64, height = scr_size * 14 / 64 > 0 ? scr_size * 14 / 64 : 1;
      hotspot_rect(HOTSPOT_QUIT_QUESTION, 0, top, screen_width, height);
      if (blink_on())
        hud_print_coloured_centred(hud_pictures[1], race_text(TEXT_QUIT_QUESTION, "QUIT THE RACE? Y/N"), 160, 100,
                                   171);
      hotspot_draw_highlight(HOTSPOT_QUIT_QUESTION, screen_width, screen_height);
    }
  }
  network_texts();
  if (quit_prompt_open && blink_on()) {
    const int y = (100 * scr_size) >> 6;
    centred_at_row(game_type == 1 ? "F10 TO QUIT CHAMPIONSHIP" : "F10 TO QUIT GAME", y, 207);
    centred_at_row("ESC TO CANCEL", y + 14, 207);
  }
  modern_network_lines();
}

void draw_finish_effect() {
  game_render_begin_frame(renderer);
  hud_rows_done = 0;
  if (screen_buffer) std::memset(screen_buffer, 112, static_cast<size_t>(screen_width) * screen_height);
  draw_finish_emitters(screen_buffer, screen_width, screen_height);
  draw_race_hud(screen_buffer, watched_car[0]);
  finish_hud_frame();
  game_render_end_frame(renderer);
}
