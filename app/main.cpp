// The program's entry: the wiring of the layers, hand-over to the network
// test harness, the command line, then the start-up of every subsystem in a
// fixed order, and the run loop in the first state.
#include <SDL3/SDL_log.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/hooks.h"
#include "app/options.h"
#include "app/state_table.h"
#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/cheat_names.h"
#include "core/controls.h"
#include "core/detail_defaults.h"
#include "core/replay.h"
#include "core/run_loop.h"
#include "core/system_hooks.h"
#include "core/tables.h"
#include "core/tick_timer.h"
#include "editor/snapshot.h"
#include "frontend/pad_menu_context.h"
#include "gpu/gpu.h"
#include "net/net.h"
#include "net/net_session.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "sound/sound.h"
#include "track/palette.h"
#include "track/settings_ini.h"
#include "vr/vr.h"
#include "vr/vr_log.h"

// `settings_found`: ZANTOR.INI was read at start-up.
static void bind_vr_pad(bool settings_found) {
  SDL_Log("VR menu mode: P1 keys left=0x%02X right=0x%02X accelerate=0x%02X brake=0x%02X gear up=0x%02X "
          "gear down=0x%02X",
          key_bindings[0], key_bindings[1], key_bindings[2], key_bindings[3], key_bindings[4], key_bindings[5]);
  int result = input_bind_vr_pad(vr_input_pad_id());
  // Without ZANTOR.INI the first-run layout has just put player 1 on the
  // pad (the only gamepad): a new binding, stored at once like any other.
  if (result == 2 && !settings_found) result = 1;
  const char* what;
  if (result == 1) {
    what = "bound to the VR controller pad (left stick steers, right trigger accelerates, left trigger brakes, "
           "bumpers or grips shift); keyboard keys unchanged";
  } else if (result == 2) {
    what = "already bound to the VR controller pad (ZANTOR.INI)";
  } else if (result != 0) {
    what = "not bound to VR controllers (no VR controller pad)";
  } else {
    what = "keeps its existing controller bindings; the VR controller pad drives menus only (rebind it in the "
           "controls screen)";
  }
  SDL_Log("VR input: P1 driving %s", what);
  if (result == 1) save_vr_pad_bindings();
}

int main(int argc, char** argv) {
  install_engine_hooks();
  int harness = net_harness_run(argc, argv);
  if (harness >= 0) return harness;

  int end = parse_command_line(argc, argv);
  if (end >= 0) return end;
  end = cross_check_options();
  if (end >= 0) return end;

  // The render facades reach the GPU renderers through their table.
  gpu_renderers_install();
  if (InitSDL(data_root, midi_root) != 0) return 1;
  if (g_vr_mode && !vr_init())
    vr_abort("Couldn't initialize the VR runtime; see zantor-vr.log next to the executable.");
  if (!g_snapshot_mode) {
    ensure_game_data(data_root);
    make_replays_dir(data_root);
    make_tracks_dir(data_root);
    cdaudio_init();
  }
  if (net_mode == NET_MODE_LEGACY) ZANTORCommsSetCommandBase(0x805D5036u);
  system_init_hook();

  clear_palette();
  hires = 0;
  set_display_mode();
  clear_palette();
  hires = -1;
  set_display_mode();
  clear_palette();

  race_music_on = 0;
  player1_car = 0;
  player2_car = 1;
  copy_name(player_names[0], "HUMAN");
  copy_name(player_names[player2_car], "PLAYER 2");

  detail_flags = 0;
  frontend_active = -1;
  system_start_hook();
  race_mem_baseline = 0;

  enter_data_folder(data_root);
  clear_tracked_blocks();
  cheat_flags = 0;

  load_language_table();
  if (g_snapshot_mode)
    snapshot_fixed_settings();
  else
    load_settings_ini();

  if (net_slot_given) net_slot = net_slot_arg;
  if (player1_name_arg[0]) copy_name(player_names[player1_car], player1_name_arg);

  if (detail_flags & 0x2000) {
    detail_flags &= ~0x2000;
    cheat_flags |= 0x40;
  }

  count_intro_replays();
  load_sound_table();
  tick_io_on = 0;
  remove_nocase("../REPLAYS/REPLAY.TMP");
  read_install_config();

  if (std::strcmp(g_language, "Brazilian") == 0) g_brazilian_veska = 1;

  const bool settings_found = load_settings_file() == 1;
  input_set_menu_key_context_hook(frontend_menu_key_context);

  if (g_vr_mode) {
    g_infinite_draw_distance = 1.0f;
    SDL_Log("VR audio: soundon=%d musicon=%d SoundCard=%d MusicCard=%d MusicCD=%d MusicOS=%d MusicOPL=%d", soundon,
            musicon, SoundCard, MusicCard, MusicCD, MusicOS, MusicOPL);
  }
  if (g_vr_mode && g_vr_menu_mode) bind_vr_pad(settings_found);

  load_cheat_names();
  init_volume_tables();
  find_cd_drives();
  cdaudio_prepare();
  cdaudio_stop();
  cdaudio_stop();

  sound_start();

  const char* fixed_speed = std::getenv("ZANTOR_MACHINE_SPEED");
  if (g_snapshot_mode) {
    machine_speed = 9000;
    apply_detail_defaults();
  } else if (fixed_speed && *fixed_speed) {
    // Tests that compare the pictures of two runs give the speed: counted on
    // a loaded machine it can come out slow in one run only, and the detail
    // defaults would then differ between them.
    machine_speed = std::atoi(fixed_speed);
    apply_detail_defaults();
    SDL_Log("machine speed %d: detail defaults settled", machine_speed);
  } else {
    // Counted while the first frames show; the logo's end settles it.
    machine_speed_measure_begin();
  }

  scale_car_models();
  init_tables();
  snapshot_fixed_lap_records();

  if (g_snapshot_mode && g_snapshot_kind == 2) {
    ensure_frontend_renderer();
    quit_game(snapshot_select_scene());
  }

  set_up_attract_demo_race();  // the first race is the attract demo

  uint32_t first_state;
  if (g_vr_mode && g_vr_menu_mode) {
    attract_demo = 0;
    load_palette("frontend.pal");
    SDL_Log("VR menu mode: booting to the main menu (the --vr default; --vr-demo runs the attract-mode demo)");
    first_state = GAME_STATE_MAIN_MENU;
  } else if (g_snapshot_mode || g_vr_mode) {
    first_state = GAME_STATE_RACE;
    if (g_vr_demo)
      SDL_Log("VR demo mode (--vr-demo, or --vr with --track-path): attract-mode demo race, no menu and no input");
  } else {
    first_state = GAME_STATE_LOGO;
  }

  if (first_state != GAME_STATE_LOGO) settle_detail_defaults();
  run_state_loop(first_state);
  if (!exit_state_done()) quit_game(0);
  if (g_snapshot_mode && snapshot_exit_status()) return 1;
  return g_vr_mode ? vr_exit_status() : quit_exit_code();
}
