/*
 * Sets up a race and takes it down again, for normal races, replays and the two show races that
 * follow the results. race_enter settles the track number, lets race_init reset the shared race
 * state and load what the race needs, then restarts the clocks that ran on during the load.
 * race_teardown gives back what the set-up changed and stores the player's choices. The winner's
 * lap and the closing race wrap this pair: they save a few globals, lay out their own grid and put
 * the globals back after the teardown. Much of the order matters, as the steps share globals.
 */
#include "core/race.h"

#include <SDL3/SDL_log.h>

#include <cmath>
#include <cstring>

#include "base/buffers.h"
#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/camera.h"
#include "core/car_designs.h"
#include "core/collisions.h"
#include "core/control_tick.h"
#include "core/controls.h"
#include "core/core_hooks.h"
#include "core/direct_track.h"
#include "core/free_camera.h"
#include "core/lap_progress.h"
#include "core/messages.h"
#include "core/race_frame.h"
#include "core/race_grid.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/replay.h"
#include "core/replay_files.h"
#include "core/respawn.h"
#include "core/run_loop.h"
#include "core/tick_timer.h"
#include "core/track_consumers.h"
#include "platform/platform.h"
#include "platform/present.h"
#include "platform/settings.h"
#include "platform/settings_owners.h"
#include "sound/car_sounds.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "track/frontend_renderer.h"
#include "track/game_renderer.h"
#include "track/horizon.h"
#include "track/language.h"
#include "track/lap_records.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/settings_ini.h"
#include "track/texture_packs.h"
#include "track/track_data.h"
#include "track/track_loader.h"

// Copied from race_track when a race is entered, so choosing the next track does not disturb the
// race under way.
int32_t race_track_loaded = 1;
uint8_t* view_back_buffer = nullptr;
// While set, race_init turns high resolution off and allocates its own screen buffer, and the
// teardown goes back to one of 256000 bytes.
int32_t reduced_memory = 0;
int32_t saved_player_mode = 0;
int32_t saved_cheat_flags = 0;
// -1 means nothing is forced; a value of 0 or more is what the teardown stores as the view setting
// instead of the current view.
int32_t forced_views[2] = {-1, -1};
int32_t no_laps_flag = 0;
float track_length = 0;
float mean_chunk_length = 0;
int32_t track_width_sum = 0;
int32_t track_average_width = 0;
int32_t race_song = 0;

// What the race set-up changes for a race and the teardown gives back.
static int32_t saved_difficulty = 0, saved_damage_mode = 0;

// The show races' temporary set-up, given back by their leave handlers.
struct tShowRaceSave {
  // Set by the save and cleared by the restore, so a leave without a matching enter, or a second
  // leave, changes nothing.
  bool bHeld;
  int32_t iRaceCarCount, iPlayerMode, iNetworkOn, iTrackNumber, iScrSize, iReplayMode;
};
static tShowRaceSave winner_save, closing_save;

void set_next_track(int32_t track) { race_track = track; }

// The race values the state 11 set-up gives every race start.
static void race_start_values() {
  countdown_speech_stage = 3;
  carsound_play_frame = 0;
  // The write frame starts six ahead of the play frame.
  carsound_write_frame = 6;
  ring_write = ring_read = 0;
}

// Needs the loaded chunks. The control code's search for the nearest car ahead works with the
// length and the mean found here.
static void track_figures() {
  track_length = 0;
  track_width_sum = 0;
  for (int k = 0; k < chunk_count; ++k) {
    track_length += 2 * track_chunks[k].fHalfLength;
    // The sum is cut to a whole number after each chunk, not once at the end: two chunks with a
    // half width of 10.3 give 20, then 40, although the full sum is 41.2.
    track_width_sum = static_cast<int32_t>(std::floor(track_width_sum + 2.0 * track_chunks[k].fHalfWidth));
  }
  // A track without chunks gives 0 here instead of a division by zero.
  mean_chunk_length = chunk_count > 0 ? track_length / chunk_count : 0;
  track_average_width = chunk_count > 0 ? track_width_sum / chunk_count : 0;
}

// Height of a sheet 256 wide: four textures of 64 to a row, or eight of 32 at half size, rounded
// up to whole rows. Ten textures take 192 lines, or 64 at half size.
static int32_t texture_rows(int count) {
  return half_textures ? (count + 7) / 8 * 32 : (count + 3) / 4 * 64;
}

static void load_renderer_textures() {
  struct tPack {
    uint8_t* pack;
    int index;
  };
  // The car sets use the indices from 1 up, so the track keeps 0 and the other two packs sit at 17
  // and 18. Packs that are not loaded are skipped.
  const tPack packs[3] = {{track_texture_pack, 0}, {building_texture_pack, 17}, {generic_texture_pack, 18}};
  for (const tPack& p : packs)
    if (p.pack) game_render_load_texture(renderer, p.pack, 256, texture_rows(texture_index_count(p.index)), p.index, half_textures);
  for (int set = 1; set <= CAR_TEXTURE_SETS; ++set)
    if (car_texture_packs[set - 1])
      game_render_load_texture(renderer, car_texture_packs[set - 1], 256, texture_rows(texture_index_count(set)), set,
                               half_textures);
  for (int i = 0; i < HUD_PICTURE_COUNT; ++i)
    if (hud_pictures[i]) game_render_set_block_slot(renderer, i, hud_pictures[i]);
}

static void create_game_renderer() {
  renderer = game_render_create(ZANTORGetGPUDevice(), ZANTORGetWindow());
  // Without a renderer the settings below have nothing to go to; race_init makes the same test
  // before it loads textures.
  if (!renderer) return;
  // The race is drawn on the GPU when the menus are, or when the renderer
  // setting asks for it (also where the menus have no GPU path).
  if ((g_frontend_renderer && !frontend_render_is_software(g_frontend_renderer)) || settings_renderer_gpu_requested() ||
      g_vr_mode)
    game_render_set_software(renderer, 0);
  if (attract_demo) game_render_set_textures_always(renderer, 1);
  game_render_set_texture_filter(renderer, g_texture_filter);
  game_render_set_anisotropy(renderer, g_anisotropy_level);
  game_render_set_trilinear(renderer, g_trilinear);
  game_render_set_lod_bias(renderer, g_lod_bias);
  game_render_set_render_scale(renderer, g_render_scale);
  game_render_set_fog_density(renderer, g_fog_density);
  // Splits the packed colour into red, green and blue from 0 to 1: 0x8040FF becomes about 0.50,
  // 0.25 and 1.
  game_render_set_fog_color(renderer, ((g_fog_rgb >> 16) & 0xFF) / 255.0f, ((g_fog_rgb >> 8) & 0xFF) / 255.0f,
                            (g_fog_rgb & 0xFF) / 255.0f);
  game_render_set_gamma(renderer, g_gamma);
  game_render_set_fog_start(renderer, g_fog_start);
  game_render_set_saturation(renderer, g_saturation);
  game_render_set_contrast(renderer, g_contrast);
  game_render_set_vignette(renderer, g_vig_strength);
  game_render_set_brightness(renderer, g_brightness);
  game_render_set_fov(renderer, g_fov_multiplier);
  game_render_set_transparent_borders(renderer, g_emulate_software_track_borders);
  game_render_set_antialiasing(renderer, g_anti_aliasing);
  game_render_set_vsync(renderer, g_vsync);
}

static void present_cleared_screen() {
  // Nothing can be cleared or shown before there is a working palette.
  if (!working_palette) return;
  clear_palette();
  g_screen_ready = 1;
  present_frame();
}

static void load_race_track() {
  if (direct_track_path) {
    load_direct_track();
    return;
  }
  load_track_or_die(race_track_loaded, 0);
}

// The range tests come first, so a slot number such as -1 never reaches the table.
static bool car_present(int car) { return car >= 0 && car < CAR_SLOTS && car < numcars && !absent_cars[car]; }

static void setup_views() {
  // Two players may only use views 0, 1 and 3. A single player's view 7 needs the team mate, the
  // other car of the pair (6 and 7, for example), and falls back to 0 without one.
  if (player_mode == 2) {
    for (int row = 0; row < 2; ++row)
      if (view_mode[row] != 0 && view_mode[row] != 1 && view_mode[row] != 3) select_next_view(row);
  } else if (view_mode[0] == 7 && !car_present(player1_car ^ 1)) {
    view_mode[0] = 0;
  }
  // The views are applied only after the modes have been corrected above.
  apply_view_mode(0);
  if (view_inset == 1)
    camera_init_team_view();
  else
    camera_init_view(player1_car, 0);
  if (player_mode == 2) {
    apply_view_mode(1);
    camera_init_view(player2_car, 1);
  }
}

static void setup_player_steering() {
  const int cars[2] = {player1_car, player_mode == 2 ? player2_car : -1};
  for (int p = 0; p < 2; ++p) {
    // A player without a car keeps a null design, so the pointer also tells whether that player is
    // there.
    player_car_design[p] = nullptr;
    if (cars[p] < 0 || cars[p] >= CAR_SLOTS) continue;
    player_car_design[p] = &design_record(Car[cars[p]].design);
    set_steering_gains(p, player_car_design[p]);
    local_control_words[p] = 0;
  }
}

// The attract demo of a track named on the command line has no replay of
// that track to show (the attract replays were recorded on other tracks):
// the track is raced instead, by the local player against the computer.
static void race_direct_track_instead_of_demo() {
  attract_demo = 0;
  replay_mode = 0;
  game_type = 0;
  if (player_mode != 2) player_mode = 0;
  // An invalid choice becomes design 0 before the grid is built.
  if (!car_design_valid(player_cars[0])) player_cars[0] = 0;
  build_race_grid();
  countdown = 144;
  countdown_speech_stage = 3;
}

// Builds the race in a fixed order: reset the shared values, read the replay header, load the
// track, set up the cars, then the sounds, the screen, the views and the renderer. It can stop
// early with racing at 0 when there is no replay, or when quitting is asked for, so callers test
// quit_requested afterwards.
void race_init() {
  // Must come first: it clears replay_mode, and the code below would otherwise set up a replay.
  if (replay_mode == 2 && attract_demo && direct_track_path && !g_snapshot_mode && !g_vr_mode)
    race_direct_track_instead_of_demo();
  race_end_error = race_abandoned = 0;
  forced_views[0] = forced_views[1] = -1;
  quit_prompt_open = quit_prompt_delay = 0;
  view_key_delay[0] = view_key_delay[1] = 0;
  camera_reset_rows();  // nothing of the last race's cameras is drawn in this one
  capture_mode = 0;  // a binding capture of the last race's options page is over
  net_error_code = race_net_failed = 0;
  // Fills the table with -1 bytes, so signed entries read as -1 instead of as frame 0.
  std::memset(net_frame_table, 0xFF, sizeof net_frame_table);
  sync_read = sync_write = 0;
  core_hooks->net_legacy_race_reset();
  race_tick_count = -1;
  if (network_on) notice_pending = 0;
  race_stop_index = -1;
  cars_finished = cars_out = humans_finished = humans_out = 0;
  ai_tick_group = 0;
  race_quit_sent = 0;

  if (!reduced_memory) hires = svga_setting;
  if (reduced_memory) {
    svga_setting = 0;
    hires = 0;
    release_buffer(&screen_buffer);
    screen_buffer = static_cast<uint8_t*>(getbuffer(renderer && !game_render_is_software(renderer) ? 256000 : 64000));
  }
  // Both stay off while the race is rebuilt. tick_io_on returns once the replay header is read,
  // player_controls_on only after the cars, views and steering are set.
  tick_io_on = 0;
  player_controls_on = 0;

  if (replay_mode == 2) {
    // Saved before the replay changes them; the teardown puts them back.
    saved_player_mode = player_mode;
    saved_cheat_flags = cheat_flags;
    // For a replay the cheat bit is swapped for a detail flag, and the teardown swaps it back.
    if (cheat_flags & 0x40) {
      cheat_flags &= ~0x40;
      detail_flags |= 0x2000;
    }
    player_mode = 0;
    // The replay may change which slots are absent, so the table is kept for the teardown to copy
    // back. The show races use the same copy, which is one reason why they run with replay_mode 0.
    std::memcpy(absent_cars_saved, absent_cars, sizeof absent_cars);
  } else {
    if (game_type == 1 && player_mode == 1)
      // A networked championship is marked by the shared seed, so every node
      // holds the same value; 666 stands in when no seed was shared.
      champ_started = net_seed ? static_cast<int32_t>(net_seed) : 666;
    else if (!show_race)
      champ_started = 0;
    saved_player_mode = player_mode;
  }
  ring_write = ring_read = 0;

  std::memset(control_ring, 0, sizeof control_ring);
  // Taken after a replay has forced player_mode to 0, so a replay of a two player race gets one
  // view.
  race_player_mode = player_mode;
  view_count = player_mode == 2 ? 2 : 1;
  if (network_on) {
    // Cars are paired by slot, so the team mate of 6 is 7. If it is absent, the messages go to the
    // first other human car, or to nobody.
    message_team_mate = message_target = player1_car ^ 1;
    if (!car_present(message_team_mate)) {
      message_team_mate = -1;
      message_target = -1;
      if (human_players >= 2)
        for (int i = 0; i < numcars && i < CAR_SLOTS && message_target < 0; ++i)
          if (human_flags[i] && i != player1_car) message_target = i;
    }
  }
  if (player_mode != 2) {
    player2_car = -1;
    watched_car[1] = -1;
  }

  // The replay's header comes first: without a replay to play (and no
  // track named on the command line) there is nothing to set up, and the
  // race ends before it starts.
  if (replay_mode == 2 && !replay_read_header() && !direct_track_path) {
    SDL_Log("race: no replay to play");
    racing = 0;
    if (g_snapshot_mode) snapshot_steps->snapshot_replay_missing();
    return;
  }

  tick_io_on = -1;
  static char ingame_texts[32] = "ingame.eng", config_texts[32] = "config.eng";
  load_language_texts(ingame_texts, 0);
  load_language_texts(config_texts, 1);
  // The front end must have released its speech before the race loads its own sounds; if it has
  // not, the game quits.
  if (frontend_speech_loaded()) {
    SDL_Log("Front end speech memory still allocated!!!!!!!");
    quit_game(0);
    return;
  }
  // The teardown gives these back only if the same cheat bit is set then, so the bit has to stay
  // as it is during a race.
  if (cheat_flags & 0x2) {
    saved_difficulty = difficulty;
    saved_damage_mode = damage_mode;
    damage_mode = 3;
    difficulty = 0;
  }
  reset_message_slots();
  set_car_sound_slot_flags();
  pause_menu_open = 0;
  release_buffer(&view_back_buffer);
  view_back_buffer = static_cast<uint8_t*>(getbuffer(32000));

  first_frame_drawn = 0;
  racing = -1;
  // A show race has already chosen its views before it gets here.
  if (!show_race) {
    view_mode[0] = view_setting[0];
    view_mode[1] = view_setting[1];
  }
  race_started = 0;
  player_steer_rate[0] = 0;

  load_race_track();
  // Loading can end in a request to quit; the cars and the rest are then not set up.
  if (quit_requested) return;
  load_gentex();
  setup_race_cars();
  // Counts only the slots that are present. The control code compares cars_finished with this
  // number to find the last car on the track.
  race_car_count = 0;
  for (int i = 0; i < numcars && i < CAR_SLOTS; ++i)
    if (!absent_cars[i]) ++race_car_count;

  if (game_type == 0 || game_type == 1) {
    // Difficulty is held to 0..5 for the table, and the cheat above has already made it 0. With
    // two racers the laps are halved and rounded down, so 9 become 4.
    const int level = difficulty < 0 ? 0 : difficulty > 5 ? 5 : difficulty;
    race_laps = no_laps_flag ? 0 : racers == 2 ? track_laps[level] / 2 : track_laps[level];
  } else {
    race_laps = 5;
    countdown = network_on ? 144 : -72;
  }

  replay_open();
  load_hud_pictures();
  core_hooks->hud_race_start();
  init_sky_objects();
  if ((!race_music_on || MusicCD) && !show_race && !replay_reloading) {
    race_song = choose_race_song(track_number);
    startmusic(race_song);
  }
  fade_keep_music = -1;
  loadsamples();
  build_car_contact_table();
  initcarsounds();
  present_cleared_screen();

  set_display_mode();
  xbase = 159;
  ybase = 115;
  view_origin_x = view_origin_y = 0;
  // A replay takes the full size and other races the player's view size; the attract demo goes
  // back to full.
  scr_size = hires ? 128 : 64;
  if (replay_mode != 2) scr_size = view_size;
  if (attract_demo) scr_size = hires ? 128 : 64;
  view_extra = -1;

  load_palette((cheat_flags & 0x20000) ? "cheatpal.pal" : "palette.pal");
  screen_width = screen_mode_width;
  screen_height = screen_mode_height;
  build_shade_tables();
  compute_texture_colours();

  setup_views();
  group_ai_cars();
  // Reads the designs of the players' cars, so the cars have to be set up by now.
  setup_player_steering();
  player_controls_on = -1;
  set_palette_level(0);
  track_figures();

  // Show races and game type 2 do not wait for a start: the cars are put in gear 0 and the race
  // counts as started at once.
  if (show_race || game_type == 2) {
    for (int i = 0; i < numcars && i < CAR_SLOTS; ++i) {
      Car[i].gear = 0;
      Car[i].wheel_distance = 0;
    }
    race_started = -1;
  }

  // Comes last because it uploads the texture packs and HUD pictures loaded above.
  create_game_renderer();
  if (renderer) load_renderer_textures();
}

void race_enter() {
  // race_init loads the track by this number, so it is copied first.
  race_track_loaded = race_track;
  if (race_track_loaded == 25) load_crc_record();
  start_sounds_done = 0;
  race_quit_request = 0;
  net_error_shown = 0;
  race_end_phase = 0;
  race_under_way = 0;
  race_over_announced = 0;
  finish_announce_count = 0;
  race_init();
  if (quit_requested) return;
  if (network_on && net_mode == NET_MODE_LEGACY) core_hooks->reset_net_wait();
  race_mem_baseline = mem_used + mem_used_low;
  flush_keys();
  note_sound_view_car(watched_car[0]);
  net_stall_ticks = 4320;
  // Each node counts as heard from now, because the stamps from before the load would make it look
  // long silent.
  if (network_on && net_mode == NET_MODE_LEGACY)
    for (int32_t& heard : node_last_heard) heard = static_cast<int32_t>(timer_ticks.load());
  net_master_heard = static_cast<int32_t>(timer_ticks.load());
  // race_init has cleared these already; clearing them again drops what was set while the race
  // loaded.
  net_error_code = 0;
  race_quit_sent = 0;
  reset_tick_sync();
  // Ticks that piled up during the load are dropped, so the race does not begin by catching up.
  pending_ticks.store(0);
  frontend_active = 0;
}

// The players' cars of the race, for the menus: each local player's slot
// keeps the design its car raced with.
static void remember_player_cars() {
  // The car's node number picks the player's slot. Computer cars and nodes outside the table are
  // skipped.
  const int cars[2] = {player1_car, player_mode == 2 ? player2_car : -1};
  for (int car : cars) {
    if (car < 0 || car >= CAR_SLOTS || !human_flags[car]) continue;
    const int player = car_node[car];
    if (player >= 0 && player < CAR_SLOTS) player_cars[player] = Car[car].design;
  }
}

// Undoes race_init. Replays and show races take their own branches, so that they do not overwrite
// the player's settings, and show_race must still be set here, which is why the leave handlers
// restore it afterwards.
void race_teardown() {
  g_vr_freeze_request = 0;
  log_race_summary();
  noclip_on = 0;
  noclip_reset();
  noclip_set_enabled(0);
  if (renderer) {
    game_render_destroy(renderer);
    renderer = nullptr;
  }
  // Read once, before the replay is closed, so that the whole teardown takes the same branches.
  const bool playback = replay_mode == 2;
  // The result screens name the local players' cars.
  if (!show_race && !playback) {
    result_player1_car = player1_car;
    if (player_mode == 2) result_player2_car = player2_car;
  }
  if (network_on && !show_race && !playback) {
    // The network game numbered this machine's player as its node; back in
    // the menus it is player 1 (slot 0) again, with what this node's own
    // record says it chose.
    const int node = wConsoleNode >= 0 && wConsoleNode < CAR_SLOTS ? wConsoleNode : 0;
    const tNetNodeRecord& own = net_node_records[node];
    copy_name(player_names[0], own.szName);
    player_cars[0] = own.iCar;
    champ_car_flags[0] = static_cast<uint8_t>(own.iFlags);
    wConsoleNode = 0;
  }
  frontend_active = -1;
  // The replay's cheat flags go first, because the test below and the 0x40 swap work on the
  // player's own.
  if (playback) cheat_flags = saved_cheat_flags;
  if (cheat_flags & 0x2) {
    difficulty = saved_difficulty;
    damage_mode = saved_damage_mode;
  }
  if (playback) {
    if (detail_flags & 0x2000) {
      detail_flags &= ~0x2000;
      cheat_flags |= 0x40;
    }
    player_mode = saved_player_mode;
  } else if (!show_race) {
    // The size and views the race ended with become the settings. This has to come before
    // save_settings_ini further down.
    view_size = scr_size;
    svga_setting = hires;
    for (int row = 0; row < 2; ++row) view_setting[row] = forced_views[row] >= 0 ? forced_views[row] : view_mode[row];
    remember_player_cars();
  }
  replay_close();
  tick_io_on = 0;
  // A failed network race reports 456 unless the code is 666; otherwise the code itself is passed
  // on. Both inputs are cleared only after this.
  race_end_error = net_error_code != 666 && race_net_failed ? 456 : net_error_code;
  net_error_code = race_net_failed = 0;
  present_cleared_screen();
  if (!replay_reloading) stopmusic();  // another replay loaded from the panel keeps the music
  stopallsounds();
  freesamples();
  core_hooks->hud_race_end();
  free_hud_pictures();
  release_buffer(&view_back_buffer);
  if (playback) {
    // A replay never reports a network error.
    race_end_error = 0;
    std::memcpy(absent_cars, absent_cars_saved, sizeof absent_cars);
  } else {
    // Snapshot runs leave the lap records untouched.
    if (!g_snapshot_mode) save_lap_records();
    save_settings_ini();
  }
  if (reduced_memory) {
    release_buffer(&screen_buffer);
    screen_buffer = static_cast<uint8_t*>(getbuffer(256000));
  }
  tick_io_on = -1;
}

void race_leave() { race_teardown(); }

// Call it before changing the globals it stores; the enter handlers set show_race earlier, as that
// one is simply cleared afterwards.
static void save_show_race(tShowRaceSave* save) {
  save->bHeld = true;
  save->iRaceCarCount = race_car_count;
  save->iPlayerMode = player_mode;
  save->iNetworkOn = network_on;
  save->iTrackNumber = track_number;
  save->iScrSize = scr_size;
  save->iReplayMode = replay_mode;
}

// replay_mode is saved too but not put back here; closing_race_leave does that itself.
static void restore_show_race(tShowRaceSave* save) {
  if (!save->bHeld) return;
  save->bHeld = false;
  show_race = 0;
  race_car_count = save->iRaceCarCount;
  player_mode = save->iPlayerMode;
  network_on = save->iNetworkOn;
  track_number = save->iTrackNumber;
  scr_size = save->iScrSize;
  VIEWDIST = 270;
  std::memcpy(absent_cars, absent_cars_saved, sizeof absent_cars);
}

void winner_race_enter() {
  // The winner's slot must lie inside both the race and the tables; anything else falls back to
  // slot 0.
  const int n = numcars < CAR_SLOTS ? numcars : CAR_SLOTS;
  std::memcpy(absent_cars_saved, absent_cars, sizeof absent_cars);
  for (int i = 0; i < CAR_SLOTS; ++i) {
    absent_cars[i] = -1;
    // The grid starts as slot i on place i, which lets the swap below move the winner with two
    // writes.
    grid_order[i] = i;
  }
  const int winner = race_order[0] >= 0 && race_order[0] < n ? race_order[0] : 0;
  show_race = -1;
  finish_announced = 0;
  finish_announce_step = 0;
  watched_car[0] = winner;
  view_mode[0] = results_track <= 16 ? 4 : 1;
  // The winner stands on the first grid place (the car there takes its).
  grid_order[winner] = grid_order[0];
  grid_order[0] = winner;
  absent_cars[winner] = 0;
  // The winner's car is driven by the computer, even if a human raced it.
  human_flags[winner] = 0;
  player_controls_on = 0;
  countdown = -36;
  race_start_values();
  save_show_race(&winner_save);
  network_on = 0;
  player_mode = 0;
  replay_mode = 0;
  race_car_count = 1;
  race_track = results_track;
  race_enter();
}

void winner_race_leave() {
  // The teardown comes first because it tests show_race, which the restore clears.
  race_teardown();
  restore_show_race(&winner_save);
}

void closing_race_enter() {
  // After a championship its standing orders the grid; after a single race
  // (the sequence shown by option) the race's finishing order does.
  if (game_type != 1 && !champ_started) std::memcpy(champ_order, result_order, sizeof champ_order);
  // The cars of the championship race again; the leave gives the slots back
  // as they were.
  std::memcpy(absent_cars_saved, absent_cars, sizeof absent_cars);
  // The grid in reverse championship order (only the race's cars have a
  // standing); slots absent before stay absent.
  const int cars = race_car_count < 0 ? 0 : race_car_count > CAR_SLOTS ? CAR_SLOTS : race_car_count;
  // Cars are placed from the last in the standing to the first: an order of 4, 1, 6 gives the grid
  // 6, 1, 4. Invalid, absent and repeated entries are skipped, so no car is placed twice.
  int place = 0;
  bool placed[CAR_SLOTS] = {};
  for (int i = cars - 1; i >= 0; --i) {
    const int c = champ_order[i];
    if (c < 0 || c >= CAR_SLOTS || absent_cars_saved[c] || placed[c]) continue;
    grid_order[place++] = c;
    placed[c] = true;
    absent_cars[c] = 0;
    human_flags[c] = 0;
  }
  // The other slots fill the remaining places as absent cars, so grid_order still holds each slot
  // once.
  for (int c = 0; c < CAR_SLOTS && place < CAR_SLOTS; ++c)
    if (!placed[c]) {
      grid_order[place++] = c;
      absent_cars[c] = -1;
    }
  static const int32_t CHAMPION_TRACKS[8] = {1, 2, 3, 9, 5, 1, 7, 8};
  const int champion = champ_order[0] >= 0 && champ_order[0] < CAR_SLOTS ? champ_order[0] : 0;
  show_race = -1;
  // A winner's lap before it (the same round) left its announcements done.
  finish_announced = 0;
  finish_announce_step = 0;
  closing_race = -1;
  finish_stage = -1;
  view_mode[0] = 8;
  // The camera starts on the car at the front of the grid, the lowest in the standing.
  watched_car[0] = grid_order[0];
  countdown = -36;
  race_start_values();
  save_show_race(&closing_save);
  player_mode = 0;
  replay_mode = 0;
  // Two neighbouring car slots share a track: champion 9 gives entry 4, which is track 5. The mask
  // keeps the index within the eight entries.
  race_track = CHAMPION_TRACKS[(champion / 2) & 7];
  race_enter();
}

// Runs the race as usual, but where it would go on to the after-race state it goes to the end of
// the championship instead, and returns 1 on that tick.
int closing_race_update() {
  race_update();
  if (next_game_state != GAME_STATE_AFTER_RACE) return 0;
  next_game_state = GAME_STATE_CHAMP_OVER;
  return 1;
}

void closing_race_draw() { race_render(); }

void closing_race_leave() {
  race_teardown();
  closing_race = 0;
  // Without a held save there is nothing to give back, and replay_mode must not be overwritten
  // with old values.
  if (!closing_save.bHeld) return;
  finish_stage = 0;
  replay_mode = closing_save.iReplayMode;
  restore_show_race(&closing_save);
}

// Frees what outlives a single race as well: the teardown releases the view buffer and HUD
// pictures, but leaves the moving sections and texture packs in place.
void release_race_buffers() {
  release_buffer(&view_back_buffer);
  core_hooks->hud_race_end();
  free_hud_pictures();
  free_moving_sections();
  release_buffer(&track_texture_pack);
  release_buffer(&building_texture_pack);
  release_buffer(&generic_texture_pack);
  // The loop variable is a reference, so release_buffer gets the address of the table entry and
  // not of a copy.
  for (uint8_t*& pack : car_texture_packs) release_buffer(&pack);
}
