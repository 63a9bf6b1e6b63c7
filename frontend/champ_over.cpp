/*
 * Plays the end of a championship as a chain of states stepped by champ_over_update, which returns
 * 0 while it goes on and -1 at its end. A local champion first gets the champion scene (1) and the
 * closing race (2); everyone gets the closing screen (3 to 6), the eight round pictures (7) and
 * the credits (8). round_up_background picks the entry point and so runs twice for a champion,
 * with champ_winner_shown telling the calls apart. champ_over_leave may come in any state and
 * frees what that state holds.
 */
#include "frontend/champ_over.h"

#include <cstring>

#include "base/buffers.h"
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
#include "core/control_tick.h"
#include "core/race.h"
#include "core/system_hooks.h"
#include "frontend/champ_winner.h"
#include "frontend/championship.h"
#include "frontend/credits.h"
#include "frontend/frontend_globals.h"
#include "frontend/main_menu.h"
#include "frontend/race_results.h"
#include "frontend/result_step.h"
#include "net/net.h"
#include "platform/present.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/picture.h"

int32_t champ_over_state = 0;
// Bit 1 is set once the champion scene has been started, so that the second call of
// round_up_background goes on to the closing screen.
uint8_t champ_winner_shown = 0;
uint8_t champ_over_background_loaded = 0;
uint8_t round_picture_active = 0;
// The number of the picture waiting in the slot; 8 means none is left.
int32_t round_picture_count = 0;
int32_t round_picture_phase = RESULT_PHASE_IDLE;
const char round_picture_names[8][13] = {"round1.bm", "round2.bm", "round3.bm", "round4.bm",
                                         "round5.bm", "round6.bm", "round7.bm", "round8.bm"};
const char round_palette_names[8][13] = {"round1.pal", "round2.pal", "round3.pal", "round4.pal",
                                         "round5.pal", "round6.pal", "round7.pal", "round8.pal"};

namespace {

constexpr int TEXT_CHAMPION = 64, TEXT_RUNNER_UP = 65, TEXT_PLACED = 66, TEXT_RUNNER_UP_LINE = 67,
              TEXT_THE_CHAMPION_IS = 68, TEXT_NEW_TRACKS = 69, TEXT_LEVEL_RISES = 70, TEXT_NEW_OPTIONS = 71;
// champ_round reaches 8 when all eight races of a cup have been run; only then are cups unlocked.
constexpr int32_t FULL_CUP = 8;
constexpr int32_t FIRST_BONUS_TRACK = 17, LAST_BONUS_TRACK = 24;
constexpr int32_t UNLOCK_SECOND_CUP = 0x1000, UNLOCK_CAR_SET = 0x8000, UNLOCK_BONUS_CUP = 0x20000;
constexpr int32_t ROUND_PICTURE_TICKS = 144;  // 4 s after each fade-in
// One less because the test is "greater than": the screen ends when the count reaches
// RESULT_TIME_OUT_TICKS.
constexpr int32_t CLOSING_SCREEN_TIME_OUT = RESULT_TIME_OUT_TICKS - 1;
// Both use front picture 0, so the line font must be released before the first round picture is
// loaded. State 5 does so.
constexpr int SLOT_LINE_FONT = 0, SLOT_ROUND_PICTURE = 0;
// Worse than any of the 16 places, so an unplaced car loses the comparison in champ_local_placing.
constexpr int NOT_PLACED = 16;

uint8_t* resround_picture = nullptr;
uint8_t* font4_picture = nullptr;
int32_t background_saved_scr_size = 128;
int32_t closing_phase = RESULT_PHASE_IDLE;

void print_heading(const char* text, int y) {
  fe_print_text(font4_picture, text, font4_map[0], font4_offsets, 320, y, GLYPH_RECOLOUR, 1);
}

// The small font has its own offsets but shares the character map of the large one.
void print_line(const char* text, int y) {
  fe_print_text(front_pictures[SLOT_LINE_FONT], text, font4_map[0], font5_offsets, 320, y, GLYPH_RECOLOUR, 1);
}

void release_background() {
  // The flag makes a second call harmless, which state 5 relies on when it releases and then ends
  // through over().
  if (!champ_over_background_loaded) return;
  release_buffer(&resround_picture);
  release_buffer(&font4_picture);
  result_release_picture(SLOT_LINE_FONT);
  scr_size = background_saved_scr_size;
  champ_over_background_loaded = 0;
}

void release_champion_picture() { champ_winner_leave(); }

void release_round_picture_now() {
  // A running fade is brought to its end before the picture it shows is released.
  if (fade_palette_running()) finish_palette_fade();
  result_release_picture(SLOT_ROUND_PICTURE);
  menu_fade_started = 0;
  round_picture_active = 0;
  round_picture_count = 0;
  round_picture_phase = RESULT_PHASE_IDLE;
}

// Turns a car number into its place in the standings, counted from 0.
int car_place(int32_t car) {
  const int cars = result_car_count();
  for (int p = 0; p < cars; ++p)
    if (champ_order[p] == car) return p;
  return NOT_PLACED;
}

// The short way out when a snapshot is finished: the later states are skipped, and further updates
// return -1.
int over() {
  release_background();
  champ_over_state = 9;
  return -1;
}

// The closing race's spoken counts: the champion's wins and wrecks.
void set_closing_race_counts() {
  // An entry outside the car slots falls back to car 0, to keep the index in range.
  const int champion = champ_order[0] >= 0 && champ_order[0] < CHAMP_CAR_SLOTS ? champ_order[0] : 0;
  race_end_counts[0] = champ_wins[champion];
  race_end_counts[1] = champ_kills[champion];
}

}  // namespace

// With two players the better place counts: places 4 and 2 give 2. Place 0 is the champion.
int champ_local_placing() {
  int p = car_place(result_player1_car);
  if (player_mode == 2) {
    const int p2 = car_place(result_player2_car);
    if (p2 < p) p = p2;
  }
  return p;
}

// Changes the progress as well as choosing the text, so it belongs to one closing screen only. A
// full cup won on track 8 at difficulty 1 sets the second cup and car set bits, keeps track and
// difficulty, and returns TEXT_LEVEL_RISES. At difficulty 4 it moves to track 17 and difficulty 3
// and also opens the bonus cup.
int champion_rewards() {
  // A copy, because champ_round is reset further down, while difficulty and track are references
  // and change at once.
  const int32_t c = champ_round;
  int32_t& d = difficulty;
  int32_t& t = track_number;
  int line;
  if (c == FULL_CUP && d >= 4) {
    t = FIRST_BONUS_TRACK;
    d -= 1;
    line = TEXT_NEW_TRACKS;
    // The new tracks are the bonus cup; the second cup opens with it, as it
    // does for a champion at a lower level.
    detail_flags |= UNLOCK_SECOND_CUP | UNLOCK_BONUS_CUP;
  } else {
    if (c == FULL_CUP) {
      detail_flags |= UNLOCK_SECOND_CUP;
      if (d <= 1) detail_flags |= UNLOCK_CAR_SET;
    }
    // Below the bonus tracks and below difficulty 4, only the text differs; track and difficulty
    // stay.
    if (t < FIRST_BONUS_TRACK && d < 4) {
      line = d <= 0 ? TEXT_NEW_OPTIONS : TEXT_LEVEL_RISES;
    } else {
      t = FIRST_BONUS_TRACK;
      if (d <= 0) {
        line = TEXT_NEW_OPTIONS;
      } else {
        line = TEXT_NEW_TRACKS;
        if (c == FULL_CUP) d -= 1;
      }
      // A cup won on to the bonus tracks opens them.
      if (c == FULL_CUP) detail_flags |= UNLOCK_BONUS_CUP;
    }
  }
  // The next cup starts from its first round; an unfinished one keeps its count.
  if (c == FULL_CUP) champ_round = 0;
  return line;
}

// Bonus tracks are 17 to 24. Track 25 goes back to 1, as does track 20 without the bonus cup bit;
// track 8 is left alone.
void track_after_credits() {
  if (track_number < FIRST_BONUS_TRACK) return;
  if (track_number > LAST_BONUS_TRACK || !(detail_flags & UNLOCK_BONUS_CUP)) track_number = 1;
}

int round_up_background() {
  champ_over_state = 0;
  champ_over_background_loaded = 0;
  net_champ_id = 0;
  const int p = champ_local_placing();
  // A champion leaves here the first time, before the display is touched. The rest runs on the
  // second call, after the closing race.
  if (p == 0 && !(champ_winner_shown & 1)) {
    champ_winner_shown |= 1;
    load_champ_winner();
    champ_over_state = 1;
    return 1;
  }
  tick_io_on = 0;
  // Taken before the display mode is changed; release_background puts it back.
  background_saved_scr_size = scr_size;
  hires = -1;
  set_display_mode();
  load_palette("resround.pal");
  view_origin_x = view_origin_y = 0;
  // Must follow set_display_mode, as the sizes are read from the mode in use.
  screen_width = screen_mode_width;
  screen_height = screen_mode_height;
  startmusic(g_song_winner);
  fade_keep_music = -1;
  // Frees pictures left from an earlier call, whose pointers the loads below would overwrite.
  release_buffer(&resround_picture);
  release_buffer(&font4_picture);
  resround_picture = load_picture("resround.bm");
  font4_picture = load_picture("font4.bm");
  result_load_picture(SLOT_LINE_FONT, "font5.bm");
  result_screen_loaded();
  if (screen_buffer) copy_screen_picture(screen_buffer, resround_picture);
  const int champion = champ_order[0] >= 0 && champ_order[0] < CHAMP_CAR_SLOTS ? champ_order[0] : 0;
  // A player who is not in the standings has place 16 and gets the general heading, like places
  // from 2 on.
  if (p >= 1) {
    if (p == 1) {
      print_heading(front_texts[TEXT_RUNNER_UP], 64);
      print_line(front_texts[TEXT_RUNNER_UP_LINE], 100);
    } else {
      print_heading(front_texts[TEXT_PLACED], 64);
    }
    print_heading(front_texts[TEXT_THE_CHAMPION_IS], 140);
    print_heading(driver_names[champion], 180);
    if (champ_round == FULL_CUP) {
      // A lost cup on the bonus tracks falls back to the same place in the first cup: track 20
      // becomes 4, while tracks 1 to 8 stay.
      track_number = ((track_number - 1) & 7) + 1;
      champ_round = 0;
    }
  } else {
    print_heading(front_texts[TEXT_CHAMPION], 64);
    // The rewards are given while the text is being chosen, so this line also changes track,
    // difficulty and unlock bits.
    print_heading(front_texts[champion_rewards()], 100);
  }
  present_screen();
  fade_palette(PALETTE_FULL_LEVEL);
  // Set only now that all pictures are loaded; from here on release_background has something to
  // free.
  champ_over_background_loaded = 1;
  closing_phase = RESULT_PHASE_FADING_IN;
  champ_over_state = 3;
  return 3;
}

void champ_over_enter() {
  champ_winner_shown = 0;
  round_up_background();
}

int champ_over_update() {
  switch (champ_over_state) {
    case 1:
      if (champ_winner_update()) {
        release_champion_picture();
        // The counts have to be in place before the closing race is entered.
        set_closing_race_counts();
        closing_race_enter();
        champ_over_state = 2;
      }
      return 0;
    case 2:
      if (closing_race_update()) {
        closing_race_leave();
        // The winner bit is set by now, so this call builds the closing screen and moves to state
        // 3.
        round_up_background();
      }
      return 0;
    case 3:
      // State 4 is for snapshots only; a normal run goes straight to waiting for a key.
      if (result_screen_step(&closing_phase, "closing screen")) champ_over_state = g_snapshot_mode ? 4 : 5;
      return 0;
    case 4:
      if (snapshot_steps->snapshot_done()) return over();
      if (snapshot_steps->snapshot_scene_frame() < g_snapshot_frame_max) {
        present_frame();
        if (!snapshot_steps->snapshot_done()) snapshot_steps->snapshot_frame_step();
      } else {
        // The waiting time starts afresh, without the ticks of the snapshot frames.
        frame_ticks.store(0);
        champ_over_state = 5;
      }
      return 0;
    case 5: {
      if (snapshot_steps->snapshot_done()) return over();
      bool leave = false;
      // Keys still held from earlier have to be let go first, or they would close the screen at
      // once.
      if (!result_held_keys_pending()) leave = result_key_waiting();
      if (!leave && frame_ticks.load() > CLOSING_SCREEN_TIME_OUT) leave = true;
      if (!leave) {
        snapshot_steps->snapshot_frame_step();
        return 0;
      }
      // The picture is already on the display, and the fade works on the palette, so the buffers
      // can go before it starts.
      release_background();
      if (snapshot_steps->snapshot_done()) return over();
      fade_palette(0);
      champ_over_state = 6;
      return 0;
    }
    case 6:
      if (fade_palette_running()) {
        fade_palette_step();
        present_frame();
        // On the step that ends the fade, control runs on and loads the round pictures in the same
        // frame.
        if (fade_palette_running()) return 0;
      }
      if (snapshot_steps->snapshot_done()) return over();
      load_round_picture();
      champ_over_state = 7;
      return 0;
    case 7:
      if (round_picture_update()) {
        release_round_picture_now();
        credits_enter();
        champ_over_state = 8;
      }
      return 0;
    case 8:
      if (!credits_update()) return 0;
      credits_leave();
      // Done after the credits have closed, and only if they ran to their end; an early leave does
      // not move the track.
      track_after_credits();
      champ_over_state = 9;
      return -1;
    default:
      return -1;
  }
}

// Only the closing race is drawn from here.
void champ_over_render() {
  if (champ_over_state == 2) closing_race_draw();
}

void champ_over_leave() {
  switch (champ_over_state) {
    case 1: release_champion_picture(); break;
    case 2: closing_race_leave(); break;
    case 3:
    case 4:
    case 5:
    case 6:
      // States 3 to 6 can be left in the middle of a fade, which is finished first. In state 6 the
      // background is already gone and its release does nothing.
      if (fade_palette_running()) finish_palette_fade();
      release_background();
      break;
    case 7: release_round_picture_now(); break;
    case 8: credits_leave(); break;
    default: break;
  }
  champ_over_state = 0;
  champ_over_background_loaded = 0;
  // Lets the next championship show its champion scene again.
  champ_winner_shown = 0;
}

// ---- the round pictures -----------------------------------------------------

void load_round_picture() {
  frame_ticks.store(0);
  result_screen_loaded();
  round_picture_count = 0;
  round_picture_phase = RESULT_PHASE_IDLE;
  // draw_round_picture expects its picture in the slot already, so the first is loaded here and
  // each later one by the draw before it.
  result_load_picture(SLOT_ROUND_PICTURE, round_picture_names[0]);
  round_picture_active = 1;
  draw_round_picture();
}

void draw_round_picture() {
  // Picture and palette must carry the same number; the bound keeps the palette index within 0 to
  // 7.
  const int n = round_picture_count >= 0 && round_picture_count < 8 ? round_picture_count : 7;
  load_palette(round_palette_names[n]);
  if (screen_buffer) {
    // The position changes from picture to picture, so anything left of the last one has to be
    // cleared.
    std::memset(screen_buffer, 0, SCREEN_BUFFER_SIZE);
    // A random multiple of 75 pixels from the left edge.
    const int x = 75 * random_scale(5, rand_next());
    result_blit_opaque(front_pictures[SLOT_ROUND_PICTURE], 0, x, 0);
  }
  present_screen();
  fade_palette(PALETTE_FULL_LEVEL);
  // Each picture's four seconds start anew: the last picture's count would
  // end this one while it still fades in.
  frame_ticks.store(0);
  round_picture_phase = RESULT_PHASE_FADING_IN;
  ++round_picture_count;
  // Loads the next picture ahead, after this one has been shown; drawing the eighth brings the
  // count to 8 and loads nothing.
  if (round_picture_count <= 7) result_load_picture(SLOT_ROUND_PICTURE, round_picture_names[round_picture_count]);
}

// Returns 0 while pictures remain and -1 when they are over or none was begun. Each fades in,
// stands until 144 ticks have passed and fades out; the next is drawn once the fade-out has ended.
int round_picture_update() {
  if (!round_picture_active) return -1;
  if (result_screen_step(&round_picture_phase, "round picture")) return 0;
  if (round_picture_phase == RESULT_PHASE_FADING_OUT) {
    if (!result_fade_out(&round_picture_phase)) return 0;
    if (round_picture_count > 7) return -1;
    draw_round_picture();
    return 0;
  }
  if (!result_held_keys_pending() && result_key_waiting()) {
    round_picture_count = 8;  // the remaining pictures are skipped
    // An extended key comes as 0 and a code, so both are taken from the queue.
    if (get_key() == 0) get_key();
    // Makes the time test below true in this same frame, so the picture starts to fade at once.
    frame_ticks.store(ROUND_PICTURE_TICKS);
  }
  if (frame_ticks.load() >= ROUND_PICTURE_TICKS) {
    fade_palette(0);
    round_picture_phase = RESULT_PHASE_FADING_OUT;
  }
  return 0;
}

void round_picture_leave() {
  if (!round_picture_active) return;
  release_round_picture_now();
}

// ---- the snapshot scene -------------------------------------------------------

void snapshot_championship_over() {
  char ingame[32] = "ingame.eng";
  char config[32] = "config.eng";
  load_language_texts(ingame, 0);
  load_language_texts(config, 1);
  network_on = 0;
  net_champ_id = 0;
  human_players = 1;
  player_mode = 0;
  player1_car = 0;
  player2_car = 1;
  result_player1_car = 0;
  result_player2_car = 1;
  result_player1_position = 1;
  result_player2_position = 2;
  kept_car = 0;
  kept_name[0] = 0;
  kept_player_flags[0] = kept_player_flags[1] = 0;
  game_type = 1;
  racers = race_car_count = numcars = 16;
  champ_round = 8;
  track_number = 8;
  difficulty = 1;
  damage_mode = 0;
  track_unlocks = 0;
  menu_fade_started = 0;
  frontend_active = 0;
  tick_io_on = 0;
  fade_keep_music = 0;
  quit_requested = 0;
  local_start_ready = 0;
  std::memset(team_wins, 0, sizeof team_wins);
  std::memset(team_kills, 0, sizeof team_kills);
  std::memset(team_fastest_laps, 0, sizeof team_fastest_laps);
  std::memset(champ_wins, 0, sizeof champ_wins);
  std::memset(champ_kills, 0, sizeof champ_kills);
  std::memset(champ_fastest_laps, 0, sizeof champ_fastest_laps);
  static const char* const NAMES[16] = {"HUMAN", "PLAYER 2", "VIRTUE", "MAX", "JANE", "ZERO", "MACE", "DUKE",
                                        "NOVA",  "ROOK",     "JET",    "BOLT", "ACE", "VOID", "KANE", "RAY"};
  // Car numbers by place: car 2 has won, car 0 (player 1) is second and car 1 third.
  static const int32_t ORDER[16] = {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) champ_order[i] = race_order[i] = result_order[i] = ORDER[i];
  for (int i = 0; i < 16; ++i) {
    const int a = champ_order[i];
    team_points[i / 2] = 0;
    result_kills[a] = i & 3;
    // Player 1's car, second in the standings, is the human one.
    result_human[a] = human_flags[a] = i == 1 ? 1 : 0;
    lobby_ready_flags[a] = i == 1 ? -1 : 0;
    copy_name(driver_names[a], NAMES[a]);
    player_cars[a] = result_design[a] = a % 14;
    Car[a].design = static_cast<uint8_t>(a % 14);
    Car[a].car_index = a;
    // Points fall by 7 a place: 160 for the winner, 153 for player 1.
    champ_points[a] = 160 - 7 * i;
    result_race_time[a] = static_cast<float>(180 + 3 * i);
    result_best_lap[a] = static_cast<float>(22 + i);
    result_laps[a] = 8;
    result_lives[a] = 3;
    result_absent[a] = absent_cars[a] = player_no_damage[a] = 0;
  }
  // Added after the loop, when all cars have their points: cars 0 and 1 give 153 + 146 = 299, cars
  // 2 and 3 give 160 + 139 = 299.
  team_points[0] = champ_points[0] + champ_points[1];
  team_points[1] = champ_points[2] + champ_points[3];
  fastest_lap_car = 2;
  fastest_lap_time = result_best_lap[2];
  champ_winner_shown = 0;
  round_up_background();
  // The bound ends the run even if the chain never reports its end; champ_over_leave then frees
  // whatever state it stopped in.
  for (int n = 0; n <= 4 * (g_snapshot_frame_max + 8) && !champ_over_update(); ++n) {
  }
  champ_over_leave();
}
