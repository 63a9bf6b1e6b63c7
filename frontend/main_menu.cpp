/*
 * Draws the main menu and turns mouse, keys and idle time into a sub-menu, a race, a replay or the
 * quit question. main_menu_update() drives each frame: pending network waits come first, then
 * loading and a change of game type, then drawing, and input is read only when no fade runs. A
 * chosen row usually starts a fade-out and records in fade_action what follows it, so the menu
 * goes on being drawn until the fade ends. The state lives in globals shared with the sub-menus,
 * which is why main_menu_enter() can come back from one without loading everything again.
 */
#include "frontend/main_menu.h"

#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>

#include "base/angle_tables.h"
#include "base/buffers.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/race_grid.h"
#include "frontend/frontend_globals.h"
#include "frontend/screen_framework.h"
#include "net/net.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/hotspot_drawing.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/rasteriser.h"
#include "track/texture_packs.h"
#include "track/track_catalogue.h"
#include "track/track_data.h"
#include "track/track_loader.h"

int32_t main_menu_item = MAIN_ITEM_START;
// -1 means nothing is latched and game_type itself is shown.
int32_t shown_game_type = -1;
int32_t quit_prompt = 0;
int32_t track_preview_angle = 0;
int32_t main_menu_loaded = 0;
int32_t fade_action = FADE_ACTION_NONE;
int32_t fade_stops_music = 0;
int32_t submenu_state = 0;
int32_t fade_in_running = 0;
// A frame_ticks value to wait for; 0 means no delayed start is pending.
int32_t start_delay_end = 0;
int32_t no_track_notice = 0;
// net_sync_state is 0 when idle and otherwise the step main_menu_net_sync() is in.
// net_sync_pending asks for an exchange once the fade-in is over.
int32_t net_sync_state = 0, net_sync_pending = 0, net_close_wait = 0;
int32_t saved_half_textures = 0;
int32_t last_start_replay_mode = 0;

namespace {

constexpr int HOTSPOT_START = MAIN_ITEM_START;
// Lies above the item numbers 0..MAIN_ITEM_START, so a click on the question can't be taken for a
// row.
constexpr int HOTSPOT_QUIT_QUESTION = 100;
constexpr int START_X = 52, START_Y = 334;
// The pictures that must still be loaded for a quick return. Slot 3 is left out because its
// picture depends on the game type and is released on every return.
constexpr int PICTURE_SLOTS_KEPT[] = {0, 1, 2, 4, 5, 6, 15};

tFrontendRenderer* facade() { return ZANTORGetFrontendRenderer(); }

bool legacy_network_game() { return network_on > 0 && net_mode == NET_MODE_LEGACY; }

// The game type the menu shows: the latched one while a fade-out runs.
int32_t shown_type() { return shown_game_type >= 0 ? shown_game_type : game_type; }

// A championship changes two rows: the track row gets another text, and the players row has one
// text before the first round is done (champ_round 0) and another after it.
const char* item_text(int item, bool championship) {
  switch (item) {
    case MAIN_ITEM_CAR: return front_texts[3];
    case MAIN_ITEM_TRACK: return championship ? front_texts[0] : front_texts[4];
    case MAIN_ITEM_CONFIGURE: return game_texts[0];
    case MAIN_ITEM_PLAYERS: return championship ? front_texts[champ_round > 0 ? 2 : 1] : front_texts[5];
    case MAIN_ITEM_TYPE: return front_texts[6];
    case MAIN_ITEM_REPLAY: return front_texts[7];
    case MAIN_ITEM_RESULTS: return front_texts[8];
    default: return game_texts[10];
  }
}

int item_panel(int item, bool championship) {
  // Indexed by menu item, with the last entry also serving items out of range: item 6 shows block
  // 9, item 7 block 6. The championship cases above all use blocks of their own choice before the
  // table is read.
  static const int PANELS[9] = {0, 1, 2, 3, 4, 5, 9, 6, 7};
  if (championship && item == MAIN_ITEM_TRACK) return 8;
  if (championship && item == MAIN_ITEM_PLAYERS && champ_round > 0) return 9;
  return PANELS[item >= 0 && item <= 8 ? item : 8];
}

void fade_to_sub_menu(uint32_t state) {
  main_menu_fade_to(0);
  submenu_state = static_cast<int32_t>(state);
  fade_action = FADE_ACTION_SUB_MENU;
}

void click() { sfxsample(SAMPLE_MENU_CLICK, 0x8000); }

// Loads the preview's textures of `design` through the preview cache.
void load_preview_textures(int32_t design) {
  if (design >= 0) prepare_car_preview(design);
}

// Differs from the replay row only by attract_demo, which main_menu_load() clears again when the
// menu is next set up.
void start_attract_demo() {
  attract_demo = -1;
  replay_mode = 2;
  main_menu_start();
}

void enter_item() {
  const bool championship = game_type == 1;
  switch (main_menu_item) {
    case MAIN_ITEM_CAR:
      click();
      fade_to_sub_menu(GAME_STATE_CAR_MENU);
      break;
    case MAIN_ITEM_TRACK:
      click();
      fade_to_sub_menu(championship ? GAME_STATE_DISK_MENU : GAME_STATE_TRACK_MENU);
      break;
    case MAIN_ITEM_CONFIGURE:
      click();
      fade_to_sub_menu(GAME_STATE_CONFIGURE);
      break;
    case MAIN_ITEM_PLAYERS:
      click();
      if (championship && champ_round > 0) {
        // Type 3 is only borrowed to show the standings. The real type is saved for
        // main_menu_load() to restore, and shown_game_type is latched before game_type changes so
        // that the menu keeps its championship look during the fade-out.
        saved_game_type = 1;
        shown_game_type = 1;
        game_type = 3;  // show the standings
        main_menu_start();
      } else {
        fade_to_sub_menu(GAME_STATE_PLAYERS_MENU);
      }
      break;
    case MAIN_ITEM_TYPE:
      click();
      fade_to_sub_menu(GAME_STATE_TYPE_MENU);
      break;
    case MAIN_ITEM_REPLAY:
      click();
      replay_mode = 2;
      main_menu_start();
      break;
    case MAIN_ITEM_RESULTS:
      // The same borrowing as for the standings, here with type 4: save and latch first, then
      // change game_type.
      saved_game_type = shown_game_type = game_type;
      game_type = 4;  // show the results and records
      main_menu_start();
      break;
    case MAIN_ITEM_QUIT:
      click();
      quit_prompt = 1;
      break;
    default: main_menu_start_item(); break;
  }
}

// True once a transition has been chosen; main_menu_keys() then stops reading, so a second key in
// the queue can't start another one.
bool leaving() { return fade_action != FADE_ACTION_NONE || start_delay_end != 0 || next_game_state != game_state; }

void draw_right_panel(int32_t type) {
  tFrontendRenderer* fe = facade();
  if (type != 1) {
    if (preview_car >= 0) {
      frontend_render_set_car_model(fe, preview_car, working_palette);
      // Car[0].rel_yaw serves as the turntable angle, which main_menu_update() advances.
      frontend_render_draw_car_model(fe, 1280.0f, preview_car == 12 ? 6000.0f : 2200.0f, Car[0].rel_yaw, 248, 57, 300,
                                     330);
      // Only designs 0..7 have a name block drawn here.
      if (preview_car <= 7) frontend_render_draw_block(fe, FRONT_SLOT_NAMES, preview_car, 190, 356, 0, working_palette);
    }
    return;
  }
  const int track = track_number;
  // Eight tracks share a cup icon: tracks 1..8 give block 0, 9..16 block 1, and track 17 block 2.
  if (track >= 1) frontend_render_draw_block(fe, FRONT_SLOT_CUP_ICONS, (track - 1) / 8, 500, 300, 0, working_palette);
  menu_draw_track_name(track);
  frontend_render_prepare_track_preview(fe, working_palette);
  frontend_render_draw_track_preview(fe, track_preview_distance, 1280, track_preview_angle, 248, 5, 300, 330);
  frontend_render_set_draw_layer(fe, 2);
  // Drawing also sets race_laps, so in a championship the lap count follows the menu's choice
  // every frame.
  race_laps = menu_race_laps();
  menu_draw_lap_lines(track >= 1 && track <= 25 ? track : 26, race_laps);
}

// Shows at most one message, the CRC mismatch before the others. The missing-track notice clears
// itself as soon as a usable track is present, but only when neither network message takes
// precedence.
void draw_track_status() {
  const char* status = nullptr;
  if (net_track_mismatch) {
    status = "TRACK FILE CRC MISMATCH";
  } else if (track_number == COMMUNITY_TRACK_NUMBER && net_track_unavailable) {
    status = "TRACK NOT AVAILABLE";
  } else if (no_track_notice) {
    if (current_track_present() && !menu_track_unusable)
      no_track_notice = 0;
    else
      status = "NO TRACK SELECTED";
  }
  if (status) menu_print_info(status, 398, 170, COLOUR_ACTION, ALIGN_CENTRE);
}

// One step of the legacy network exchange's waits; true once done.
bool broadcast_done() { return network_broadcast_wait_update() != 0; }

}  // namespace

void main_menu_fade_to(int stop_music) {
  // An existing latch is kept, because enter_item() may already have put a borrowed type into
  // game_type.
  if (shown_game_type < 0) shown_game_type = game_type;
  frontend_render_fade(facade(), 0, MENU_FADE_STEPS);
  fade_stops_music = stop_music;
}

int main_menu_quit_prompt() { return quit_prompt; }

void main_menu_enter() {
  player_controls_on = 0;
  race_ready = 0;
  // The rejoin needs a network exchange first, so nothing is loaded here; main_menu_update() sees
  // the request and starts the exchange.
  if (net_rejoin_requested) {
    main_menu_loaded = 0;
    return;
  }
  // The quick return needs both the flag from the sub-menu and every kept picture; a single
  // missing one leads to the full load.
  bool kept = menu_return != 0;
  for (int slot : PICTURE_SLOTS_KEPT) kept = kept && front_pictures[slot] != nullptr;
  if (!kept) {
    main_menu_load();
    return;
  }
  // These slots hold pictures that depend on the game type, which the sub-menu may have changed.
  for (int slot : {3, 13, 14}) release_front_picture(slot);
  load_menu_track_pictures();
  frame_ticks = 0;
  timer_ticks = 0;
  // Ends the latch of the fade-out that led to the sub-menu, so the menu shows the current type
  // again.
  shown_game_type = -1;
  menu_return = 0;
  net_sync_pending = 0;
  fade_in_running = 0;
  main_menu_loaded = -1;
  SDL_Log("main menu: back from a sub-menu");
}

void main_menu_load() {
  race_ready = 0;
  lobby_track_confirmed = 0;
  load_frontend_texts();
  net_rejoin_requested = 0;
  // Two detail bits become bits 0 and 1: with both 0x1000 and 0x20000 set the result is 3.
  track_unlocks = ((detail_flags & 0x1000) ? 1 : 0) | ((detail_flags & 0x20000) ? 2 : 0);

  loadlanguagesamples();
  track_preview_angle = 0;
  net_sync_state = net_close_wait = net_sync_pending = 0;
  fade_in_running = 0;
  menu_return = 0;
  shown_game_type = -1;
  player1_car = 0;
  player2_car = 1;
  if (!network_on) {
    human_players = 1;
    tick_io_on = 0;
  }
  // Makes the next main_menu_update() start the fade-in.
  menu_fade_started = 0;
  frontend_active = -1;
  // Must be saved before the memory probe below overwrites half_textures.
  saved_half_textures = half_textures;

  static const char* const PICTURES[8] = {"frontend.bm", "selhead.bm",  "font2.bm",   "carnames.bm",
                                          "opticon2.bm", "selicons.bm", "selexit.bm", "font1.bm"};
  static const int SLOTS[8] = {0, 1, 2, 3, 4, 5, 6, 15};
  for (int i = 0; i < 8; ++i) {
    release_front_picture(SLOTS[i]);
    front_pictures[SLOTS[i]] = load_picture(PICTURES[i]);
  }
  clear_palette();
  quit_prompt = 0;
  hires = -1;
  set_display_mode();
  load_palette("frontend.pal");
  hand_front_pictures_to_renderer();

  if (network_on > 0) {
    // The local player's car, name and two settings come back from their kept copies, since the
    // race's tables may hold other values.
    player_cars[0] = kept_car;
    if (player1_car >= 0 && player1_car < 16) {
      copy_name(player_names[player1_car], kept_name);
      manual[player1_car] = kept_player_flags[0];
      player_no_damage[player1_car] = kept_player_flags[1];
    }
    player_mode = 1;
    // The other cars are reset to -1 (no choice) for a new network race, except after a replay
    // start or when keep_net_cars asks for them to stay.
    if ((game_type == 0 || game_type == 2) && last_start_replay_mode != 2) {
      if (!keep_net_cars)
        for (int i = 0; i < network_on && i < 16; ++i) player_cars[i] = -1;
    } else if (game_type > 2) {
      game_type = saved_game_type;
    }
  } else if (game_type > 2) {
    // Types above 2 are the borrowed ones for standings and results; the type saved by
    // enter_item() returns here.
    game_type = saved_game_type;
  }

  replay_mode = 0;
  if (legacy_network_game()) {
    remove_messages(-1);
    reset_network(0);
  }
  tick_io_on = -1;

  build_shade_tables();
  count_car_types();
  clear_turntable_pose();
  attract_demo = 0;

  // Too little memory for full-size textures: the race loads them at half size.
  release_front_picture(FRONT_SLOT_CAR_ART);
  // The buffer is only a probe: it is released at once, and whether the allocation worked decides
  // half_textures together with low_memory.
  front_pictures[FRONT_SLOT_CAR_ART] = static_cast<uint8_t*>(trybuffer(300000));
  half_textures = low_memory || !front_pictures[FRONT_SLOT_CAR_ART] ? 1 : 0;
  release_buffer(&front_pictures[FRONT_SLOT_CAR_ART]);
  main_menu_item = MAIN_ITEM_START;

  // Depends on half_textures, so it has to follow the probe.
  texture_corner_uvs(0, half_textures);
  car_texture_map[0] = 0;
  for (int i = 1; i < 16; ++i) car_texture_map[i] = -1;
  car_texture_count = 0;
  if (game_type == 1) {
    // The list above has just put the car names into this slot, and a championship needs its own
    // pictures instead.
    release_front_picture(FRONT_SLOT_NAMES);
    load_menu_track_pictures();
  } else {
    preview_car = player_slot_design(player1_car);
    load_preview_textures(preview_car);
  }
  track_texture_count = 255;
  scr_size = hires ? 128 : 64;

  // menu_music_continues works once: it spares the restart of the song for this load and is then
  // cleared.
  if (!menu_music_continues) startmusic(g_song_menu);
  menu_music_continues = 0;
  fade_keep_music = -1;

  frame_ticks = 0;
  timer_ticks = 0;
  if (legacy_network_game()) {
    // The exchange is only started here; main_menu_net_sync() waits for it, and the menu is not
    // drawn until it is done.
    net_sync_state = 1;
    network_broadcast_wait_start(-667, 1);
  }
  start_delay_end = 0;
  main_menu_loaded = -1;
  SDL_Log("main menu: set up (game type %d, track %d)", game_type, track_number);
}

void main_menu_apply_type() {
  // The request is stored one higher than the type so that 0 can mean none: a request of 2 selects
  // type 1.
  if (!pending_game_type) return;
  game_type = pending_game_type - 1;
  pending_game_type = 0;
  // A single racer is not kept for type 0; the field goes back to 16.
  if (game_type == 0 && racers == 1) racers = 16;
  free_car_preview();
  for (int slot : {3, 13, 14}) release_front_picture(slot);
  if (game_type == 1) {
    // A championship runs on the built-in tracks, so the community track is replaced by track 1.
    // The check for track 5 comes after it and therefore wins.
    if (track_number == COMMUNITY_TRACK_NUMBER) track_number = 1;
    if (only_track5_present()) track_number = 5;
    load_menu_preview_track(track_number);
    load_front_picture(FRONT_SLOT_NAMES, "trkname.bm");
    load_front_picture(FRONT_SLOT_BONUS_TRACKS, "bonustrk.bm");
    load_front_picture(FRONT_SLOT_CUP_ICONS, "cupicons.bm");
    // The round is the track's place in its group of eight: track 8 gives 7, track 9 gives 0 and
    // track 11 gives 2.
    champ_round = (track_number - 1) & 7;
  } else {
    load_front_picture(FRONT_SLOT_NAMES, "carnames.bm");
    load_preview_textures(preview_car);
    net_champ_id = 0;
  }
  // The slots above were released and filled anew, so the renderer has to be given the new
  // pictures before the next draw.
  hand_front_pictures_to_renderer();
}

void main_menu_apply_car_request() {
  // Clamped to 0..16 because it bounds the writes to player_cars below.
  const int32_t humans = human_players < 0 ? 0 : human_players > 16 ? 16 : human_players;
  // A positive request stays set and is applied again on each frame that reaches input. Comparing
  // the design with preview_car keeps its textures from being loaded each time.
  if (pending_forced_car > 0) {
    const int32_t design = menu_car_design(pending_forced_car - 666);
    if (game_type != 1 && design != preview_car) {
      free_car_preview();
      load_preview_textures(design);
    }
    for (int i = 0; i < humans; ++i) player_cars[i] = design;
    cheat_flags |= 0x4000;
    preview_car = design;
  } else if (pending_forced_car < 0) {
    // A negative request is a single withdrawal: it clears itself, the cars' choices and the cheat
    // flag.
    pending_forced_car = 0;
    for (int i = 0; i < humans; ++i) player_cars[i] = -1;
    cheat_flags &= ~0x4000;
  }
  if (car_preview_refresh) {
    if (game_type != 1 && preview_car >= 0) {
      free_car_preview();
      load_preview_textures(preview_car);
    }
    car_preview_refresh = 0;
  }
}

void main_menu_draw() {
  tFrontendRenderer* fe = facade();
  // Starts a new set of hot-spots, which the drawing below fills and main_menu_mouse() tests later
  // in the same frame. Input must therefore come after the drawing.
  hotspots_begin(640, 400);
  frontend_render_begin_frame(fe);
  const int32_t type = shown_type();
  const bool championship = type == 1;

  menu_draw_backdrop(0);
  // A selected row gets the cursor glyph beside it and start button block 1; with the start button
  // selected there is no cursor, and block 3 is drawn instead.
  if (main_menu_item < MAIN_ITEM_START) {
    frontend_render_draw_block(fe, FRONT_SLOT_BUTTONS, 1, START_X, START_Y, 0, working_palette);
    frontend_render_print_text(fe, FRONT_SLOT_MENU_FONT, "~", font2_map[0], font2_offsets, MENU_ROW_X,
                               menu_row_y(main_menu_item), COLOUR_TEXT, ALIGN_LEFT, working_palette);
  } else {
    frontend_render_draw_block(fe, FRONT_SLOT_BUTTONS, 3, START_X, START_Y, 0, working_palette);
  }
  for (int item = 0; item < MAIN_ITEM_START; ++item)
    menu_draw_row(item, item, item_text(item, championship), COLOUR_TEXT, false);
  // Block 3 gives the hot-spot its shape whichever block is drawn, so the clickable area does not
  // change with the selection.
  hotspot_block(HOTSPOT_START, FRONT_SLOT_BUTTONS, 3, START_X, START_Y);

  draw_right_panel(type);

  frontend_render_set_draw_layer(fe, 2);
  menu_draw_mode_icons(type);
  menu_draw_panel(item_panel(main_menu_item, championship));
  if (preview_car < 0) menu_print_info(front_texts[65], 400, 200, COLOUR_ACTION, ALIGN_CENTRE);
  if (quit_prompt) {
    menu_print_info(front_texts[54], 400, 250, COLOUR_ACTION, ALIGN_CENTRE);
    hotspot_text(HOTSPOT_QUIT_QUESTION, front_pictures[FRONT_SLOT_TEXT_FONT], front_texts[54], font1_map[0],
                 font1_offsets, 400, 250, ALIGN_CENTRE);
    hotspot_draw_highlight_fe(fe, HOTSPOT_QUIT_QUESTION);
  }
  draw_track_status();
  chat_show_incoming();
  menu_frame_end();
}

void main_menu_mouse() {
  pointer_wheel_steps();
  // While the question stands the rows do not react: a click on the question confirms, and a click
  // anywhere else cancels.
  if (quit_prompt) {
    if (!pointer_clicked()) return;
    frame_ticks = 0;
    if (hotspot_clicked() == HOTSPOT_QUIT_QUESTION) {
      quit_requested = -1;
      main_menu_start();
    } else {
      quit_prompt = 0;
    }
    return;
  }
  // Moving onto a row selects it, as the arrow keys would, and restarts the idle time.
  const int moved = pointer_moved_hotspot();
  if (moved >= 0 && moved <= MAIN_ITEM_START) {
    main_menu_item = moved;
    frame_ticks = 0;
  }
  if (pointer_clicked()) {
    frame_ticks = 0;
    const int clicked = hotspot_clicked();
    // A click outside the rows leaves the selection as it is, and click_as_enter() is still called
    // for the selected row.
    if (clicked >= 0 && clicked <= MAIN_ITEM_START) main_menu_item = clicked;
    click_as_enter();
  }
}

void main_menu_keys() {
  while (key_available()) {
    frame_ticks = 0;
    const int key = get_key();
    // A 0 announces an extended key whose code is the next entry. Both are taken before the prompt
    // is tested, so the code can't be read as a key of its own in the next pass.
    const int extended = key == 0 ? get_key() : -1;
    if (quit_prompt) {
      if (key == 'Y' || key == 'y') {
        quit_requested = -1;
        main_menu_start();
      } else {
        // Any key but Y cancels, extended keys included.
        quit_prompt = 0;
      }
    } else if (extended == 72) {
      // The selection stops at both ends and does not wrap round.
      if (main_menu_item > 0) --main_menu_item;
    } else if (extended == 80) {
      if (main_menu_item < MAIN_ITEM_START) ++main_menu_item;
    } else if (extended == 87) {
      start_attract_demo();
      return;
    } else if (key == 13) {
      enter_item();
    }
    if (leaving()) return;
  }
}

// Advances the network exchange by at most one step and returns 1 if the caller must skip the rest
// of its frame. Steps 2 and 3 follow each other, as do 4 and 5, which close the network and fade
// out to the race; 1 and 6 stand alone.
int main_menu_net_sync() {
  switch (net_sync_state) {
    case 1:
      if (!broadcast_done()) return 1;
      // Puts the local player's name back once the exchange is over.
      if (player1_car >= 0 && player1_car < 16) copy_name(player_names[player1_car], kept_name);
      net_sync_state = 0;
      return 1;
    case 2:
      if (!broadcast_done()) return 1;
      network_broadcast_wait_start(-1, 1);
      net_sync_state = 3;
      return 1;
    case 3:
      if (!broadcast_done()) return 1;
      net_sync_state = 0;
      return 1;
    case 4:
      if (!broadcast_done()) return 1;
      tick_io_on = 0;
      frame_ticks = 0;
      net_close_wait = 1;
      net_sync_state = 5;
      return 1;
    case 5:
      // net_close_wait was set to 1 in step 4, where frame_ticks was also zeroed, so the network
      // closes after 3 ticks.
      if (frame_ticks < 3 * net_close_wait) return 1;
      close_network();
      net_sync_state = 0;
      if (game_type != 3 && game_type != 4) fade_keep_music = 0;
      main_menu_fade_to(-1);
      fade_action = FADE_ACTION_RACE;
      return 1;
    case 6:
      if (!broadcast_done()) return 1;
      net_sync_state = 0;
      net_rejoin_requested = 0;
      keep_net_cars = 0;
      // Quitting comes before the demo, and the lobby is entered only when neither was asked for.
      if (quit_requested) {
        next_game_state = GAME_STATE_END;
      } else if (attract_demo) {
        next_game_state = GAME_STATE_RACE_SETUP;
      } else {
        count_car_types();
        next_game_state = GAME_STATE_LOBBY;
      }
      return 1;
    default: return 0;
  }
}

void main_menu_update() {
  // While an exchange runs, nothing below happens: no drawing, no input and no loading.
  if (main_menu_net_sync()) return;
  if (net_rejoin_requested) {
    // main_menu_enter() skipped the load for a rejoin, so the display mode, the texts and the
    // flags are set here.
    hires = -1;
    set_display_mode();
    frontend_active = -1;
    race_ready = 0;
    lobby_track_confirmed = 0;
    tick_io_on = -1;
    load_frontend_texts();
    remove_messages(-1);
    reset_network(0);
    net_sync_state = 6;
    network_broadcast_wait_start(-667, 1);
    return;
  }
  if (!main_menu_loaded) {
    main_menu_load();
    // The load may have started an exchange of its own in a legacy network game, and that has to
    // finish before the first frame.
    if (main_menu_net_sync()) return;
  }
  if (start_delay_end) {
    // frame_ticks counts towards the delay, and the menu is not redrawn meanwhile. Keys pressed
    // during the wait are thrown away afterwards, so they can't act on the menu.
    if (frame_ticks < start_delay_end) return;
    start_delay_end = 0;
    while (key_available()) get_key();
    replay_mode = record_replays;
    main_menu_start();
  }
  // Comes before the drawing so that the pictures already match the new game type.
  main_menu_apply_type();
  // Reads and zeroes the counter in one atomic step, so a tick arriving in between is not lost.
  const uint32_t elapsed = timer_ticks.exchange(0);

  // Mouse and key handling zero frame_ticks, so this measures the time since the last input. A
  // network game, an open quit question or a running transition holds the demo back.
  if (frame_ticks >= ATTRACT_IDLE_TICKS && !g_vr_menu_mode && !quit_prompt && network_on == 0 &&
      fade_action == FADE_ACTION_NONE) {
    start_attract_demo();
    return;
  }
  count_car_types();
  if (menu_fade_started == 0) {
    menu_fade_started = -1;
    fade_in_running = 1;
    frontend_render_fade(facade(), 1, MENU_FADE_STEPS);
    timer_ticks = 0;
    if (legacy_network_game()) net_sync_pending = 1;
  }
  main_menu_draw();
  if (g_snapshot_mode && snapshot_steps->snapshot_done()) return;
  if (fade_in_running) {
    // Input made during the fade-in is dropped rather than saved up for the first ready frame.
    main_menu_flush_input();
    if (!frontend_render_fade_running(facade())) {
      fade_in_running = 0;
      SDL_Log("main menu: ready");
    }
    return;
  }
  // Stands after the drawing, so the menu is still shown during a fade-out, and before the input,
  // so nothing more can be chosen.
  if (main_menu_fade_done()) return;
  if (frontend_render_fade_running(facade())) return;
  if (net_sync_pending) {
    net_sync_pending = 0;
    palette_level = PALETTE_FULL_LEVEL;
    // If no wait is active the closing exchange starts right away (step 3); otherwise step 2 lets
    // the active one finish and starts it then.
    if (!network_broadcast_wait_active()) {
      net_sync_state = 3;
      network_broadcast_wait_start(-1, 1);
    } else {
      net_sync_state = 2;
    }
    return;
  }
  palette_level = PALETTE_FULL_LEVEL;
  main_menu_apply_car_request();
  main_menu_mouse();
  main_menu_keys();
  if (next_game_state == game_state) {
    // Both previews turn by 32 angle units per elapsed tick, so 5 ticks give 160 whatever the
    // frame rate; the mask wraps a full turn. They stop once another game state has been chosen.
    Car[0].rel_yaw = static_cast<int16_t>((Car[0].rel_yaw + 32 * static_cast<int32_t>(elapsed)) & ANGLE_MASK);
    track_preview_angle = (track_preview_angle + 32 * static_cast<int32_t>(elapsed)) & ANGLE_MASK;
  }
}

void snapshot_menu_main() {
  load_frontend_graphics(0);
  main_menu_item = MAIN_ITEM_START;
  quit_prompt = 0;
  // A fixed angle, selection and prompt state keep the picture from depending on what the menu did
  // before.
  track_preview_angle = 0;
  load_menu_track_pictures();
  main_menu_draw();
}
