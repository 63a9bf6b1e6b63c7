// The hand-over from the main menu to a race or to a display-only game type:
// the start item's checks and sound, the start that keeps the player's
// choices and fades out, the action when that fade has ended, and the
// starting grid.
#include <SDL3/SDL_log.h>

#include <cstring>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "core/race_grid.h"
#include "frontend/championship.h"
#include "frontend/frontend_globals.h"
#include "frontend/main_menu.h"
#include "frontend/screen_framework.h"
#include "net/net.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"
#include "track/texture_packs.h"
#include "track/track_catalogue.h"

namespace {

tFrontendRenderer* facade() { return ZANTORGetFrontendRenderer(); }

// The game's linear congruential rule on a private copy of the shared seed:
// every peer draws the same numbers and the seed itself stays as it is.
int32_t next_shared_position(uint32_t* x, int count) {
  *x = *x * 1103515245u + 12345u;
  const int32_t r = static_cast<int32_t>((*x >> 16) & 0x7fff);
  return r * count >> 15;
}

void shuffle_grid(int count) {
  uint32_t shared = static_cast<uint32_t>(net_seed);
  for (int n = 0; n < 6 * count; ++n) {
    int a, b;
    if (network_on) {
      a = next_shared_position(&shared, count);
      b = next_shared_position(&shared, count);
    } else {
      a = random_scale(count, rand_next());
      b = random_scale(count, rand_next());
    }
    if (a < 0 || a >= count || b < 0 || b >= count) continue;
    const int32_t t = grid_order[a];
    grid_order[a] = grid_order[b];
    grid_order[b] = t;
  }
}

bool human_at(int position) {
  const int32_t c = grid_order[position];
  return c >= 0 && c < 16 && human_flags[c];
}

// The stronger the opponents, the further back the humans start: none of
// them before place count - humans x level x 2.
void place_humans(int count) {
  const int32_t penalty = difficulty == 0 || (cheat_flags & 0x2) ? human_players : human_players * difficulty * 2;
  const int first_allowed = count - penalty > 0 ? count - penalty : 0;
  for (int h = 0; h < human_players && h < 16; ++h) {
    int s = -1;
    for (int p = 0; p < count && s < 0; ++p)
      if (human_at(p)) s = p;
    if (s < 0) return;
    if (s < first_allowed && penalty > 0) {
      int t = -1;
      for (int p = first_allowed; p < count && t < 0; ++p)
        if (!human_at(p)) t = p;
      if (t >= 0) {
        const int32_t c = grid_order[s];
        grid_order[s] = grid_order[t];
        grid_order[t] = c;
      }
    }
  }
}

}  // namespace

void main_menu_start_item() {
  if (preview_car < 0) return;
  if (!net_track_mismatch && !(track_number == COMMUNITY_TRACK_NUMBER && net_track_unavailable) &&
      current_track_present() && !menu_track_unusable) {
    no_track_notice = 0;
    main_menu_fade_to(0);
    fade_action = FADE_ACTION_START_SOUND;
  } else {
    no_track_notice = 1;
    sfxsample(SAMPLE_MENU_CLICK, 0x8000);
  }
}

void main_menu_start() {
  if (player1_car >= 0 && player1_car < 16) {
    kept_car = player_cars[player1_car];
    copy_name(kept_name, player_names[player1_car]);
    kept_player_flags[0] = manual[player1_car];
    kept_player_flags[1] = player_no_damage[player1_car];
  }
  last_start_replay_mode = replay_mode;
  if (quit_requested && network_on) {
    if (net_mode != NET_MODE_MODERN) {
      net_sync_state = 4;
      network_broadcast_wait_start(-666, 1);
      return;
    }
    net_session_reset();
  }
  if (game_type != 3 && game_type != 4) fade_keep_music = 0;
  main_menu_fade_to(-1);
  fade_action = FADE_ACTION_RACE;
}

int main_menu_fade_done() {
  if (fade_action == FADE_ACTION_NONE) return 0;
  if (frontend_render_fade_running(facade())) return 1;
  if (fade_stops_music) stop_music_after_fade(0);
  clear_palette();
  const int32_t action = fade_action;
  fade_action = FADE_ACTION_NONE;
  switch (action) {
    case FADE_ACTION_SUB_MENU:
      free_car_preview();
      for (int slot : {3, 13, 14}) release_front_picture(slot);
      menu_return = 1;
      next_game_state = static_cast<uint32_t>(submenu_state);
      submenu_state = 0;
      break;
    case FADE_ACTION_START_SOUND:
      sfxsample(SAMPLE_START, 0x8000);
      if (soundon) {
        // The menu draws nothing meanwhile; main_menu_update goes on from here.
        start_delay_end = frame_ticks + START_SOUND_TICKS;
      } else {
        replay_mode = record_replays;
        main_menu_start();
      }
      break;
    case FADE_ACTION_RACE: {
      freesamples();
      freetracksample();  // a race refuses to start while a name sample is loaded
      if (game_type != 3 && game_type != 4) stopmusic();
      menu_fade_started = 0;
      if (player1_car >= 0 && player1_car < 16) player_cars[player1_car] = preview_car;
      const int32_t design = preview_car;  // the grid turns player1_car into a car slot
      release_frontend_buffers();
      free_car_preview();
      half_textures = saved_half_textures;
      keep_net_cars = 0;
      const bool demo = attract_demo != 0, quit = quit_requested != 0;
      if (!demo && !quit) {
        count_car_types();
        if (main_menu_item == MAIN_ITEM_START && network_on > 0) {
          main_menu_loaded = 0;
          start_delay_end = 0;
          next_game_state = GAME_STATE_LOBBY;
          break;
        }
      }
      if (network_on == 0 || main_menu_item < MAIN_ITEM_START || demo) {
        race_ready = 45;
        prepare_race();
      } else if (race_ready) {
        prepare_race();
      }
      main_menu_loaded = 0;
      start_delay_end = 0;
      next_game_state = quit_requested ? GAME_STATE_END : GAME_STATE_RACE_SETUP;
      SDL_Log("main menu: the start hands over (game type %d, track %d, car %d, racers %d, level %d, replay mode %d)",
              game_type, track_number, design, racers, difficulty, replay_mode);
      break;
    }
    default: break;
  }
  shown_game_type = -1;
  return 1;
}

void prepare_race() {
  tick_io_on = -1;
  if (replay_mode != 2 && !quit_requested && game_type <= 2) build_race_grid();
  if (main_menu_item == MAIN_ITEM_START && race_ready && !attract_demo) {
    cd_tracks_present = -1;
    if (replay_mode != 2) cd_tracks_present = cdaudio_has_tracks();
    champ_round = champ_round_of(track_number);
    if (game_type == 1 && (track_number & 7) == 1) clear_championship_tables();

    int count = racers;
    if (racers == 1) count = human_players;
    if (racers == 2) count = human_players >= 3 ? human_players : 2;
    if (count > 16) count = 16;
    race_car_count = count;
    if (count > 0) {
      int position = 0;
      for (int s = 0; s < 16; ++s)
        if (!absent_cars[s] && position < count) grid_order[position++] = s;
      for (int s = 0; s < 16; ++s)
        if (absent_cars[s] && position < 16) grid_order[position++] = s;
      // build_race_grid leaves exactly `count` present slots; should it not,
      // the remaining slots fill the grid in order.
      for (int s = 0; s < 16 && position < 16; ++s) {
        bool placed = false;
        for (int p = 0; p < position && !placed; ++p) placed = grid_order[p] == s;
        if (!placed) grid_order[position++] = s;
      }
      if (game_type == 1 && champ_round > 0) {
        for (int p = 0; p < count; ++p)
          if (champ_order[p] >= 0 && champ_order[p] < 16) grid_order[p] = champ_order[p];
      } else {
        shuffle_grid(count);
        place_humans(count);
      }
    }
  }
  lobby_track_confirmed = 0;
  if (game_type != 3 && game_type != 4) stopmusic();
}
