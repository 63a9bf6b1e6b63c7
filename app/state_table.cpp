// The table that names every screen of the game, and the routing between
// the screens after a race.
#include "app/state_table.h"

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/detail_defaults.h"
#include "core/race.h"
#include "core/run_loop.h"
#include "core/tick_timer.h"
#include "frontend/frontend_globals.h"
#include "frontend/screens.h"
#include "net/net.h"
#include "sound/sound.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"

static void state_race_setup_enter();

// ---- routing helpers -----------------------------------------------------

static void menu_or_quit() { next_game_state = quit_requested ? GAME_STATE_END : GAME_STATE_MAIN_MENU; }

// The standings and records shown from the menu hand back with their music
// still playing; the main menu then keeps it.
static void menu_or_quit_keeping_music() {
  if (fade_keep_music) menu_music_continues = -1;
  menu_or_quit();
}

// The old values are tested before they are cleared: results_after_race decides whether
// player_mode 1 goes back to 0, and results_kind whether the attract demo ends. Clearing
// results_kind first would end the demo for kinds 4 and 5 too.
static void results_reset() {
  if (player_mode == 1 && results_after_race == 1) player_mode = 0;
  if (results_kind != 4 && results_kind != 5) attract_demo = 0;
  results_kind = 0;
  results_after_race = 0;
  time_trial_next = 0;
  time_trial_page_open = 0;
}

// ---- wrappers of the front-end screens ------------------------------------

static void state_logo_update() {
  if (logo_update()) next_game_state = GAME_STATE_TITLE;
}

// The detail defaults of the machine speed counted while the logo showed
// are in force before any other screen (or the exit state) uses them.
static void state_logo_leave() {
  logo_leave();
  settle_detail_defaults();
}

static void state_title_update() {
  if (!title_update()) return;
  // With 0, state_after_race_update skips the winner and the results, so a demo or a replay in
  // mode 2 scores nothing; -1 lets the race count.
  race_counts = (attract_demo || replay_mode == 2) ? 0 : -1;
  master_gone = 0;
  results_track = race_track = track_number;
  next_game_state = GAME_STATE_RACE;
}

static void state_net_error_update() {
  if (net_error_update()) next_game_state = GAME_STATE_AFTER_RACE;
}

static void state_notice_update() {
  if (!notice_update()) return;
  quit_requested = -1;
  next_game_state = GAME_STATE_EXIT;
}

static void state_winner_enter() {
  int winner = race_order[0];
  winner_enter(car_design(winner), winner & 1);
}

static void state_winner_update() {
  if (!winner_update()) return;
  next_game_state = winner_exit_code() == 0 ? GAME_STATE_ROUND_UP : GAME_STATE_WINNER_RACE;
}

// The normal race update runs the lap, but its request for the after-race state is replaced. Let
// through, it would repeat the after-race routing and could call champ_after_race twice for one
// race.
static void state_winner_race_update() {
  race_update();
  // The race update asks for the after-race state when the winner's lap ends.
  if (next_game_state == GAME_STATE_AFTER_RACE) next_game_state = GAME_STATE_ROUND_UP;
}

static void state_round_up_update() {
  if (round_up_update()) next_game_state = GAME_STATE_RACE_RESULT;
}

static void state_race_result_update() {
  if (!race_result_update()) return;
  if (results_kind == 2) {
    next_game_state = GAME_STATE_STANDINGS;
  } else if (results_kind == 1) {
    next_game_state = GAME_STATE_LAP_RECORDS;
  } else {
    results_reset();
    menu_or_quit();
  }
}

static void state_standings_update() {
  if (!standings_update()) return;
  // Eight racers skip the team page; nine see it unless cheat bit 0x4000 is set.
  // state_team_standings_update then makes the kind 2 test in place of this method.
  if (racers >= 9 && !(cheat_flags & 0x4000)) {
    next_game_state = GAME_STATE_TEAM_STANDINGS;
  } else if (results_kind == 2) {
    next_game_state = GAME_STATE_LAP_RECORDS;
  } else {
    results_reset();
    menu_or_quit_keeping_music();
  }
}

static void state_team_standings_update() {
  if (!team_standings_update()) return;
  if (results_kind == 2) {
    next_game_state = GAME_STATE_LAP_RECORDS;
  } else {
    results_reset();
    menu_or_quit_keeping_music();
  }
}

// Ends the records page for kinds 1 and 2. Bit 0x10 wins when 0x80 is set as well. Both cheat
// routes leave results_kind as it is, because state_champ_over_update still reads it; the menu
// route resets it.
static void after_single_race_records() {
  if (cheat_flags & 0x10) {
    next_game_state = GAME_STATE_CHAMP_OVER;
  } else if (cheat_flags & 0x80) {
    next_game_state = GAME_STATE_CREDITS;
  } else {
    attract_demo = 0;
    results_reset();
    menu_or_quit();
  }
}

void state_lap_records_update() {
  if (!lap_records_update()) return;
  switch (results_kind) {
    case 2:
      // The round is counted as the records page closes: champ_round 7 becomes 8 and the
      // championship ends. The next track follows the one raced, so results_track 5 gives
      // track_number 6.
      ++champ_round;
      track_number = results_track + 1;
      if (champ_round >= 8) {
        next_game_state = GAME_STATE_CHAMP_OVER;
        return;
      }
      after_single_race_records();
      return;
    case 1:
      after_single_race_records();
      return;
    default:
      // results_reset keeps the attract demo for kind 4 itself.
      results_reset();
      menu_or_quit_keeping_music();
      return;
  }
}

static void state_champ_over_update() {
  if (!champ_over_update()) return;
  // With bits 0x10 and 0x80 both set, kind 1 shows this screen and then the credits, while kind 2
  // goes to the menu.
  if (results_kind == 1 && (cheat_flags & 0x80)) {
    next_game_state = GAME_STATE_CREDITS;
  } else {
    results_reset();
    menu_or_quit();
  }
}

static void state_credits_update() {
  if (!credits_update()) return;
  results_reset();
  menu_or_quit();
}

// ---- the game core's own states --------------------------------------------

static void state_race_setup_enter() {
  countdown = 144;
  countdown_speech_stage = 3;
  carsound_play_frame = 0;
  carsound_write_frame = 6;
  ring_write = ring_read = 0;
}

// A quit overrides the game type. Types 0 to 2 go on to a race, type 3 opens the standings as kind
// 5, and a higher type normally reaches the lap records through the after-race state, which makes
// it kind 4.
static void state_race_setup_update() {
  if (quit_requested) {
    next_game_state = GAME_STATE_END;
  } else if (game_type <= 2) {
    next_game_state = GAME_STATE_TITLE;  // the title picture serves as the loading picture
  } else if (game_type == 3) {
    results_kind = 5;
    results_after_race = 0;
    next_game_state = GAME_STATE_STANDINGS;
  } else {
    next_game_state = GAME_STATE_AFTER_RACE;
  }
}

// Calls the setup state's enter handler as a plain function, so no state change happens here and
// the caller picks the next state. race_track is copied because the headset's demo goes straight
// to the race, past state_title_update.
void set_up_attract_demo_race() {
  tick_io_on = 0;
  local_start_ready = 0;  // no start request from an earlier lobby
  replay_mode = 2;
  player_controls_on = 0;
  state_race_setup_enter();
  show_race = 0;
  attract_demo = -1;
  race_track = track_number;
}

// Works down a list of cases, the results last. It can run twice for one race: the network error
// screen hands back to this state, and the second pass goes on to the clean-up.
void state_after_race_update() {
  // The headset's demo mode has no menus (none would show in the headset):
  // each demo race is followed by the next at once.
  if (g_vr_demo && !quit_requested) {
    set_up_attract_demo_race();
    race_counts = 0;
    next_game_state = GAME_STATE_RACE;
    return;
  }
  results_kind = 0;
  results_after_race = 0;
  time_trial_next = 0;

  if (game_type >= 3) {
    results_kind = 4;
    next_game_state = GAME_STATE_LAP_RECORDS;
    return;
  }
  // net_error_shown links the two passes. The first pass with an error sets it and shows the
  // screen, the second finds it set and goes on, and a pass without an error clears it.
  if (race_end_error == 0) {
    net_error_shown = 0;
  } else if (!net_error_shown) {
    race_counts = 0;
    net_error_shown = 1;
    next_game_state = GAME_STATE_NET_ERROR;
    return;
  }
  if (race_end_error || master_gone) {
    race_counts = 0;
    // After an error or the loss of the master, a started championship falls back to game type 0,
    // except for error 666 with net_play_again set.
    if (champ_started && !(race_end_error == 666 && net_play_again)) {
      game_type = 0;
      champ_started = 0;
    }
    if (master_gone && net_mode == NET_MODE_LEGACY) close_network();
  }
  if (notice_pending) {
    race_counts = 0;
    next_game_state = GAME_STATE_NOTICE;
    return;
  }
  VIEWDIST = 270;
  if (!quit_requested && race_counts) {
    results_after_race = 1;
    switch (game_type) {
      case 0:
        results_kind = 1;
        // An abandoned race skips champ_after_race, the captured results and the winner, and takes
        // the same cheat routes as after_single_race_records.
        if (race_abandoned) {
          if (cheat_flags & 0x10) {
            next_game_state = GAME_STATE_CHAMP_OVER;
          } else if (cheat_flags & 0x80) {
            next_game_state = GAME_STATE_CREDITS;
          } else {
            results_reset();
            menu_or_quit();
          }
          return;
        }
        break;
      case 1:
        results_kind = 2;
        break;
      case 2:
        capture_race_results();
        results_kind = 3;
        next_game_state = GAME_STATE_TIME_TRIAL;
        return;
      default:
        results_reset();
        menu_or_quit();
        return;
    }
    champ_after_race();
    capture_race_results();
    // The range check comes before race_order[0] indexes human_flags; an entry out of range counts
    // as no human winner.
    bool human_won = race_order[0] >= 0 && race_order[0] < MAX_CARS && human_flags[race_order[0]];
    next_game_state = ((cheat_flags & 0x20) || human_won) ? GAME_STATE_WINNER : GAME_STATE_ROUND_UP;
    return;
  }
  results_reset();
  menu_or_quit();
}

static void state_time_trial_enter() { time_trial_page_open = 0; }

// Shows one page per human car with a lap count above 1. An open page is closed first, then the
// search resumes at time_trial_next. With 4 cars, and humans 0 and 2 on three laps each, it opens
// car 0, then car 2 (time_trial_next 1, then 3), and then moves on to the lap records.
static void state_time_trial_update() {
  if (time_trial_page_open) {
    if (!time_trial_update()) return;
    time_trial_leave();
    time_trial_page_open = 0;
  }
  for (int car = time_trial_next; car < numcars; ++car) {
    if (human_flags[car] && car_laps_done(car) > 1) {
      time_trial_enter(car);
      time_trial_next = car + 1;
      time_trial_page_open = 1;
      return;
    }
  }
  time_trial_next = numcars;
  next_game_state = GAME_STATE_LAP_RECORDS;
}

// Closes a page still open when the state is left. Finished pages were closed by the update, and
// the flag keeps time_trial_leave from running twice for one page.
static void state_time_trial_leave() {
  if (time_trial_page_open) {
    time_trial_leave();
    time_trial_page_open = 0;
  }
}

// ---- the table ---------------------------------------------------------

const tGameStateHandlers game_state_table[GAME_STATE_COUNT] = {
    /* 0 */ {nullptr, nullptr, nullptr, nullptr},
    /* 1 */ {logo_enter, state_logo_update, nullptr, state_logo_leave},
    /* 2 */ {title_enter, state_title_update, nullptr, title_leave},
    /* 3 */ {main_menu_enter, main_menu_update, nullptr, nullptr},
    /* 4 */ {car_menu_enter, car_menu_update, nullptr, car_menu_leave},
    /* 5 */ {track_menu_enter, track_menu_update, nullptr, track_menu_leave},
    /* 6 */ {disk_menu_enter, disk_menu_update, nullptr, disk_menu_leave},
    /* 7 */ {players_menu_enter, players_menu_update, nullptr, players_menu_leave},
    /* 8 */ {type_menu_enter, type_menu_update, nullptr, type_menu_leave},
    /* 9 */ {nullptr, nullptr, nullptr, nullptr},
    /* 10 */ {lobby_enter, lobby_update, nullptr, lobby_leave},
    /* 11 */ {state_race_setup_enter, state_race_setup_update, nullptr, nullptr},
    /* 12 */ {nullptr, nullptr, nullptr, nullptr},
    /* 13 */ {race_enter, race_update, race_render, race_leave},
    /* 14 */ {pause_menu_enter, pause_menu_update, pause_menu_render, pause_menu_leave},
    /* 15 */ {nullptr, state_after_race_update, nullptr, nullptr},
    /* 16 */ {net_error_enter, state_net_error_update, nullptr, net_error_leave},
    /* 17 */ {notice_enter, state_notice_update, nullptr, notice_leave},
    /* 18 */ {state_winner_enter, state_winner_update, nullptr, winner_leave},
    /* 19 */ {winner_race_enter, state_winner_race_update, race_render, winner_race_leave},
    /* 20 */ {round_up_enter, state_round_up_update, nullptr, round_up_leave},
    /* 21 */ {race_result_enter, state_race_result_update, nullptr, race_result_leave},
    /* 22 */ {standings_enter, state_standings_update, nullptr, standings_leave},
    /* 23 */ {team_standings_enter, state_team_standings_update, nullptr, team_standings_leave},
    /* 24 */ {lap_records_enter, state_lap_records_update, nullptr, lap_records_leave},
    /* 25 */ {state_time_trial_enter, state_time_trial_update, nullptr, state_time_trial_leave},
    /* 26 */ {champ_over_enter, state_champ_over_update, champ_over_render, champ_over_leave},
    /* 27 */ {credits_enter, state_credits_update, nullptr, credits_leave},
    /* 28 */ {configure_screen_enter, configure_screen_update, nullptr, configure_screen_leave},
    /* 29 */ {exit_state_enter, exit_state_update, nullptr, nullptr},
    /* 30 */ {nullptr, nullptr, nullptr, nullptr},
};
