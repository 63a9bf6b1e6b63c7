/*
 * Runs the track selection screen, with pages of eight built-in tracks and a scrolling page of
 * community tracks. Input changes target_track, the track wanted, while track_number stays the
 * track shown until the preview has zoomed out; exchange_track then loads the new one and the
 * preview zooms back in. The update draws first, which also sets up the hotspots, then handles
 * leaving or a network wait, and after those the animation and the input. Track state lives in
 * globals that other code can change, so the update compares track_number before and after its
 * work.
 */
#include "frontend/track_menu.h"

#include <SDL3/SDL_log.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base/angle_tables.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "frontend/frontend_globals.h"
#include "frontend/screen_framework.h"
#include "net/net.h"
#include "net/net_session.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/hotspot_drawing.h"
#include "track/language.h"
#include "track/lap_records.h"
#include "track/track_catalogue.h"
#include "track/track_data.h"
#include "track/track_loader.h"

int32_t track_menu_row = 0;
int32_t target_track = 1;
// Zero means the preview is zooming; any other value means it is at rest and animate does nothing.
int32_t track_settled = 36;
// A positive track_zoom_speed moves the preview away and a negative one brings it back. At rest
// the speed is kept positive, ready for the next change.
float track_zoom = 0, track_rest_zoom = 0, track_zoom_speed = 0;
int32_t track_just_switched = 0;
int32_t track_name_pending = 0;
int32_t track_menu_finished = 0, track_menu_leaving = 0;
int32_t track_preview_spin = 0;

namespace {

constexpr int HOTSPOT_SET = 100;
constexpr int SAMPLE_CLICK = 83;
constexpr int OWN_SLOTS[] = {FRONT_SLOT_NAMES, FRONT_SLOT_BONUS_TRACKS, FRONT_SLOT_CUP_ICONS, FRONT_SLOT_SMALL_FONT,
                             FRONT_SLOT_TRACK_CONTROLS};
const char* const SET_ROW_NAMES[8] = {"AUTO ARIEL",   "DESILVA", "PULSE", "GLOBAL",
                                      "MILLION PLUS", "MISSION", "ZIZIN", "REISE WAGON"};

tMenuExit track_exit;
bool track_first_frame = false;

tFrontendRenderer* facade() { return ZANTORGetFrontendRenderer(); }

bool championship() { return game_type == 1; }
bool demo_data_set() { return only_track5_present() != 0; }
bool built_in(int32_t t) { return t >= 1 && t <= 24; }
int32_t& list_top() { return community_tracks.iFirstRow; }
int32_t community_count() { return community_tracks.iCount; }
int32_t max_top() { return community_count() - 8 > 0 ? community_count() - 8 : 0; }

void load_preview_track(int32_t t) {
  load_menu_preview_track(t);
}

// Starts the zoom out, or turns a preview that is on its way back in around. If it is already
// moving out nothing needs doing, because exchange_track reads target_track only at the far point,
// so the latest choice wins.
void start_change() {
  if (track_settled) {
    track_settled = 0;
  } else if (track_zoom_speed < 0) {
    track_zoom_speed = -track_zoom_speed;
  }
}

// The community page, or the first available built-in track when the
// folder holds none.
void go_to_community_page(int32_t fallback) {
  // The folder is scanned again on each visit, so the count tested next is current.
  scan_community_tracks();
  if (community_count() <= 0) {
    next_available_track(fallback);
    return;
  }
  target_track = COMMUNITY_TRACK_NUMBER;
  place_community_page();
}

// Repairs the row after the list has moved or shrunk. With 3 names, the top at 0 and row 5, the
// row becomes 2, the last name. If the top lies past the end the result is negative, and the exit
// row is taken instead.
void keep_row_in_list() {
  if (community_count() <= 0) {
    list_top() = 0;
    track_menu_row = TRACK_MENU_EXIT_ROW;
    return;
  }
  if (track_menu_row < TRACK_MENU_EXIT_ROW && list_top() + track_menu_row >= community_count())
    track_menu_row = community_count() - list_top() - 1 > 7 ? 7 : community_count() - list_top() - 1;
  if (track_menu_row < 0) track_menu_row = TRACK_MENU_EXIT_ROW;
}

// Sets track_menu_finished, which stops further input in the update; the exit itself is then
// carried on there through menu_exit_step, frame by frame.
void leave_screen() {
  freetracksample();
  track_name_pending = 0;
  sfxsample(SAMPLE_CLICK, 0x8000);
  track_menu_finished = 1;
  menu_exit_request(&track_exit, GAME_STATE_TRACK_MENU);
  track_menu_leaving = track_exit.iLeaving ? 1 : 0;
}

// Swaps the tracks at the far point of the zoom. The preview distance is read after the load, so
// the way back is measured for the new track. A twentieth of that distance per tick brings it to
// rest in about 20 ticks.
void exchange_track() {
  track_zoom = TRACK_ZOOM_FAR;
  const int32_t before = track_number;
  track_number = target_track;
  freetracksample();
  track_name_pending = 0;
  load_preview_track(track_number);
  if (track_number != COMMUNITY_TRACK_NUMBER) {
    load_track_name_sample(track_number);
    track_name_pending = 1;
  }
  track_rest_zoom = track_preview_distance;
  track_just_switched = 1;
  track_zoom_speed = (track_preview_distance - TRACK_ZOOM_FAR) * 0.05f;
  // Choosing another community track keeps the same track_number, so it starts no broadcast wait
  // here.
  if (network_on && net_mode == NET_MODE_LEGACY && track_number != before) network_broadcast_wait_start(-1, 1);
  // Drops the ticks that passed during the load; otherwise the next frame would count them as
  // animation time and the preview would jump.
  timer_ticks = 0;
  SDL_Log("menu: track %d shown", track_number);
}

void animate(uint32_t elapsed) {
  if (track_settled) return;
  track_zoom += track_zoom_speed * static_cast<float>(elapsed);
  if (track_zoom > TRACK_ZOOM_FAR) {
    exchange_track();
  } else if (track_zoom_speed < 0 && track_zoom < track_rest_zoom) {
    // The last step usually overshoots, so the zoom is set to the exact rest distance. The speed
    // turns positive again for the next zoom out.
    track_zoom = track_rest_zoom;
    track_settled = 72;
    track_zoom_speed = -track_zoom_speed;
  }
}

void enter_row() {
  if (track_menu_on_community_page()) {
    if (track_menu_row == TRACK_MENU_EXIT_ROW) {
      leave_screen();
      return;
    }
    if (championship() || !track_row_selectable(track_menu_row)) return;
    freetracksample();
    track_name_pending = 0;
    sfxsample(SAMPLE_TRACK_CHANGE, 0x8000);
    // The selection is set before its CRC is taken, and the CRC before the record is loaded. The
    // target number may not change at all here, but start_change still leads to exchange_track,
    // which loads the newly chosen file.
    community_tracks.iSelected = list_top() + track_menu_row;
    community_tracks.uiSelectedCrc = file_crc32(community_track_path());
    load_crc_record();
    target_track = COMMUNITY_TRACK_NUMBER;
    start_change();
    return;
  }
  // Turns the row into a track on the page of target_track: with target 13 and row 2 this is 8 * 1
  // + 2 + 1 = 11.
  const int32_t row_track = 8 * ((target_track - 1) / 8) + track_menu_row + 1;
  if (track_menu_row == TRACK_MENU_EXIT_ROW || row_track != target_track) {
    freetracksample();
    track_name_pending = 0;
    sfxsample(SAMPLE_CLICK, 0x8000);
  } else if (!tracksamplestopped()) {
    playtracksample(0x8000);  // the chosen track's name once more, once it has finished
  }
  if (track_menu_row == TRACK_MENU_EXIT_ROW) {
    leave_screen();
    return;
  }
  // A championship fixes the track, and confirming the track already chosen starts no zoom.
  if (championship() || row_track == target_track) return;
  sfxsample(SAMPLE_TRACK_CHANGE, 0x8000);
  target_track = row_track;
  start_change();
}

void draw_rows() {
  tFrontendRenderer* fe = facade();
  if (track_menu_on_community_page()) {
    // The name is shortened to fit the list, while the line under the preview uses the full name
    // without its extension.
    char name[COMMUNITY_NAME_SIZE];
    for (int i = 0; i < 8 && list_top() + i < community_count(); ++i) {
      const int y = menu_row_y(i);
      track_display_name(name, sizeof name, community_tracks.szNames[list_top() + i], true);
      frontend_render_print_text_clipped(fe, FRONT_SLOT_MENU_FONT, name, font2_map[0], font2_offsets, 168, y + 7,
                                         COLOUR_TEXT, ALIGN_RIGHT, 58, 168, working_palette);
      hotspot_text_fit(i, front_pictures[FRONT_SLOT_MENU_FONT], name, font2_map[0], font2_offsets, 168, y + 7,
                       ALIGN_RIGHT, 58, 168);
      hotspot_list_row(i, y);
    }
    frontend_render_draw_block(fe, FRONT_SLOT_TRACK_CONTROLS, list_top() > 0 ? 79 : 78, 188, 60, 255, working_palette);
    frontend_render_draw_block(fe, FRONT_SLOT_TRACK_CONTROLS, list_top() + 8 < community_count() ? 81 : 80, 188, 214,
                               255, working_palette);
  } else {
    // Without a choice of track the names are still drawn, but they get no hotspots.
    const bool selectable = !championship() && !demo_data_set();
    for (int row = 0; row < 8; ++row) {
      const int y = menu_row_y(row);
      frontend_render_print_text(fe, FRONT_SLOT_MENU_FONT, SET_ROW_NAMES[row], font2_map[0], font2_offsets,
                                 MENU_ROW_X + MENU_ROW_TEXT_END, y + 7, COLOUR_TEXT, ALIGN_RIGHT, working_palette);
      if (!selectable) continue;
      hotspot_list_row(row, y);
      hotspot_text(row, front_pictures[FRONT_SLOT_MENU_FONT], SET_ROW_NAMES[row], font2_map[0], font2_offsets,
                   MENU_ROW_X + MENU_ROW_TEXT_END, y + 7, ALIGN_RIGHT);
    }
  }
  hotspot_block(TRACK_MENU_EXIT_ROW, FRONT_SLOT_BUTTONS, 4, 62, 336);
}

void draw_frame() {
  tFrontendRenderer* fe = facade();
  menu_frame_begin();
  menu_draw_backdrop(2);
  if (track_unlocks) {
    frontend_render_draw_block(fe, FRONT_SLOT_HEADINGS, 8, 480, 388, 0, working_palette);
    hotspot_block(HOTSPOT_SET, FRONT_SLOT_HEADINGS, 8, 480, 388);
  }
  menu_draw_mode_icons(game_type);
  menu_draw_panel(1);
  menu_draw_exit_button(track_menu_row == TRACK_MENU_EXIT_ROW, track_menu_row);
  draw_rows();

  // The preview and the name line follow track_number, while the list and the page picture follow
  // target_track, so during the zoom out they can belong to different pages.
  const bool community = track_number == COMMUNITY_TRACK_NUMBER;
  if ((community && !current_track_present()) || menu_track_unusable) {
    menu_print_info("NO TRACK SELECTED", 398, 170, COLOUR_ACTION, ALIGN_CENTRE);
  } else if (track_number >= 0) {
    frontend_render_prepare_track_preview(fe, working_palette);
    frontend_render_draw_track_preview(fe, track_settled ? track_rest_zoom : track_zoom, 1280, track_preview_spin, 248,
                                       5, 300, 330);
    frontend_render_set_draw_layer(fe, 2);
    // Drawing also sets the race length: race_laps is written on every frame that shows a preview.
    race_laps = game_type > 1 ? 5 : menu_race_laps();
    menu_draw_lap_lines(track_number >= 1 && track_number <= 25 ? track_number : 26, race_laps);
  }
  if (demo_data_set()) menu_print_info("DEMO TRACK IS MILLION PLUS", 420, 268, COLOUR_ACTION, ALIGN_CENTRE);

  if (track_menu_on_community_page()) {
    frontend_render_print_text_clipped(fe, FRONT_SLOT_SMALL_FONT, "COMMUNITY", font3_map[0], font3_offsets, 540, 326,
                                       COLOUR_TEXT, ALIGN_CENTRE, 450, 635, working_palette);
    frontend_render_print_text_clipped(fe, FRONT_SLOT_SMALL_FONT, "TRACKS", font3_map[0], font3_offsets, 540, 360,
                                       COLOUR_TEXT, ALIGN_CENTRE, 450, 635, working_palette);
    hotspot_rect(HOTSPOT_SET, 450, 316, 190, 84);
  } else {
    const int32_t set = built_in(target_track) ? (target_track - 1) / 8 : 0;
    frontend_render_draw_block(fe, FRONT_SLOT_CUP_ICONS, set, 500, 300, 0, working_palette);
    hotspot_rect(HOTSPOT_SET, 470, 280, 170, 120);
  }
  hotspot_draw_highlight_fe(fe, HOTSPOT_SET);

  if (community) {
    const char* name = community_tracks.iSelected >= 0 && community_tracks.iSelected < community_count()
                           ? community_tracks.szNames[community_tracks.iSelected]
                           : "";
    char shown[COMMUNITY_NAME_SIZE];
    track_display_name(shown, sizeof shown, name, false);
    frontend_render_print_text_clipped(fe, FRONT_SLOT_MENU_FONT, shown, font2_map[0], font2_offsets, 190, 356,
                                       COLOUR_TEXT, ALIGN_LEFT, 190, 470, working_palette);
  } else {
    menu_draw_track_name(track_number);
  }
  chat_show_incoming();
  menu_frame_end();
}

void read_pointer() {
  if (track_menu_on_community_page()) {
    const int steps = pointer_wheel_steps();
    if (steps) track_menu_wheel(steps);
  } else {
    // The steps are taken and dropped here, since a built-in page has no list to scroll.
    pointer_wheel_steps();
  }
  // The row follows the pointer only when it has moved to a hotspot, so a resting pointer does not
  // undo a choice made with the keys.
  const int moved = pointer_moved_hotspot();
  if (moved == TRACK_MENU_EXIT_ROW || (moved >= 0 && moved < 8 && track_row_selectable(moved))) track_menu_row = moved;
  if (!pointer_clicked()) return;
  const int clicked = hotspot_clicked();
  if (clicked == HOTSPOT_SET) {
    track_menu_cycle_forward();
  } else if (clicked == TRACK_MENU_EXIT_ROW || (clicked >= 0 && clicked < 8 && track_row_selectable(clicked))) {
    track_menu_row = clicked;
    click_as_enter();
  }
}

void read_keys() {
  int movement = 0;
  while (key_available() && !track_menu_finished) {
    const int key = get_key();
    // A zero key announces an extended key, whose code has to be fetched by a second get_key.
    const int extended = key == 0 ? get_key() : -1;
    if (extended == 72) {
      movement = -1;
    } else if (extended == 80) {
      movement = 1;
    } else if (key == 13) {
      enter_row();
    } else if (key == 27) {
      leave_screen();
    } else if (key == ' ') {
      if (key_state[42] || key_state[54])
        track_menu_cycle_backward();
      else
        track_menu_cycle_forward();
    }
  }
  // Several arrow presses read in one call count as one step in the direction of the last.
  if (movement) track_menu_move(movement);
}

}  // namespace

// Works on a local copy, cuts a .TRK ending in either case and, if asked, shortens names over 13
// characters to 11 and three dots: MOUNTAINROAD99.TRK becomes MOUNTAINROA... here. A name that is
// just .TRK keeps it, so it never turns empty, and a null name gives an empty text.
void track_display_name(char* destination, size_t size, const char* name, bool shorten) {
  if (!destination || size == 0) return;
  char text[COMMUNITY_NAME_SIZE];
  std::snprintf(text, sizeof text, "%s", name ? name : "");
  size_t n = std::strlen(text);
  if (n >= 5 && strcasecmp(text + n - 4, ".TRK") == 0) text[n -= 4] = '\0';
  // Copies four bytes, the last being the terminator. It lands at index 14, which lies inside the
  // buffer because the text had at least 14 characters.
  if (shorten && n > 13) std::memcpy(text + 11, "...", 4);
  std::snprintf(destination, size, "%s", text);
}

// Takes the first of the eight tracks from n whose file is present, or n itself if none is. The
// row follows from the number: track 19 gives (19 - 1) & 7 = 2.
void next_available_track(int32_t n) {
  int32_t chosen = n;
  for (int32_t t = n; t < n + 8; ++t)
    if (t >= 0 && t < 25 && track_file_present(t)) {
      chosen = t;
      break;
    }
  target_track = chosen;
  track_menu_row = (chosen - 1) & 7;
}

// Scrolls just far enough to show the selected name. With the top at 0 and selection 10 the top
// becomes 3 and the row 7; with the top at 5 and selection 2 they become 2 and 0. The top is then
// limited to the list. With no selection the exit row is taken and the CRC cleared.
void place_community_page() {
  const int32_t s = community_tracks.iSelected, c = community_count();
  if (s < 0) {
    list_top() = 0;
    track_menu_row = TRACK_MENU_EXIT_ROW;
    community_tracks.uiSelectedCrc = 0;
    return;
  }
  int32_t top = list_top();
  const int32_t p = s < top ? s : top;
  if (s < top || s >= p + 8) top = s < p + 8 ? p : s - 7;
  const int32_t highest = c - 8 > 0 ? c - 8 : 0;
  if (top > highest) top = highest;
  if (top < 0) top = 0;
  list_top() = top;
  track_menu_row = s - top < 0 ? 0 : s - top > 7 ? 7 : s - top;
  community_tracks.uiSelectedCrc = file_crc32(community_track_path());
  load_crc_record();
}

bool track_menu_on_community_page() { return target_track == COMMUNITY_TRACK_NUMBER; }

bool track_row_selectable(int row) {
  if (row < 0 || row >= 8 || championship() || demo_data_set()) return false;
  if (track_menu_on_community_page()) return list_top() + row < community_count();
  return true;
}

void track_menu_cycle_forward() {
  if (championship() || track_number <= 0) return;
  sfxsample(SAMPLE_TRACK_CHANGE, 0x8000);
  track_name_pending = 0;
  if (demo_data_set() && built_in(target_track)) {
    go_to_community_page(1);
  } else if (target_track == COMMUNITY_TRACK_NUMBER || track_number == COMMUNITY_TRACK_NUMBER) {
    next_available_track(1);
  } else {
    // Moves one page on and keeps the row. Bit 1 of track_unlocks opens tracks 9 to 16 and bit 2
    // tracks 17 to 24. From track 3 with bit 2 alone, e is 19 and is accepted; with neither bit, e
    // is also 19 but is refused, and the community page comes next.
    int32_t e = target_track + 8;
    if (target_track >= 1 && target_track <= 8 && !(track_unlocks & 1)) e = target_track + 16;
    if (e >= 9 && e <= 16) {
      track_menu_row = (e - 1) & 7;
      target_track = e;
    } else if (e >= 17 && e <= 24 && (track_unlocks & 2)) {
      track_menu_row = (e - 1) & 7;
      target_track = e;
    } else {
      go_to_community_page(1);
    }
  }
  start_change();
}

void track_menu_cycle_backward() {
  if (championship() || track_number < 1) return;
  sfxsample(SAMPLE_TRACK_CHANGE, 0x8000);
  track_name_pending = 0;
  // The first track of the last open page, which is where going back from the community page
  // leads.
  const int32_t last_set = (track_unlocks & 2) ? 17 : (track_unlocks & 1) ? 9 : 1;
  if (demo_data_set() && built_in(target_track)) {
    go_to_community_page(1);
  } else if (target_track == COMMUNITY_TRACK_NUMBER || track_number == COMMUNITY_TRACK_NUMBER) {
    next_available_track(last_set);
  } else {
    int32_t e = target_track - 8;
    // Skips the closed middle page: from track 20 without bit 1, e becomes 4 instead of 12. A
    // result below 1 means there is no earlier page, so the community page follows.
    if (target_track >= 17 && !(track_unlocks & 1)) e = target_track - 16;
    if (e < 1) {
      go_to_community_page(last_set);
    } else {
      target_track = e;
      track_menu_row = (e - 1) & 7;
    }
  }
  start_change();
}

// Moves the row by one. On the community page the list scrolls at its edges before the row goes
// on: with 10 names, the top at 0 and row 7, going down twice brings the top to 2 and a third time
// reaches the exit row. Built-in pages stop at the first row and the exit row.
void track_menu_move(int direction) {
  if (demo_data_set() && built_in(target_track)) {
    track_menu_row = TRACK_MENU_EXIT_ROW;
    return;
  }
  if (track_menu_on_community_page()) {
    const int32_t count = community_count();
    if (count <= 0) {
      list_top() = 0;
      track_menu_row = TRACK_MENU_EXIT_ROW;
      return;
    }
    if (direction > 0) {
      if (track_menu_row == 7) {
        if (list_top() + 8 < count)
          ++list_top();
        else
          track_menu_row = TRACK_MENU_EXIT_ROW;
      } else if (track_menu_row < 7) {
        track_menu_row = list_top() + track_menu_row + 1 < count ? track_menu_row + 1 : TRACK_MENU_EXIT_ROW;
      }
    } else {
      if (track_menu_row == TRACK_MENU_EXIT_ROW)
        track_menu_row = count - list_top() - 1 > 7 ? 7 : count - list_top() - 1;
      else if (track_menu_row == 0 && list_top() > 0)
        --list_top();
      else if (track_menu_row > 0)
        --track_menu_row;
    }
    keep_row_in_list();
    return;
  }
  if (championship()) return;
  track_menu_row += direction;
  if (track_menu_row < 0) track_menu_row = 0;
  if (track_menu_row > TRACK_MENU_EXIT_ROW) track_menu_row = TRACK_MENU_EXIT_ROW;
}

// Positive steps scroll towards the start. The row keeps its place on the screen, so it then
// stands for another name.
void track_menu_wheel(int steps) {
  int32_t top = list_top() - steps;
  if (top > max_top()) top = max_top();
  if (top < 0) top = 0;
  list_top() = top;
  keep_row_in_list();
}

void load_track_name_sample(int32_t t) {
  char name[24];
  std::snprintf(name, sizeof name, "TRACK%02d.RAW", t < 2 ? 1 : t > 99 ? 99 : t);
  loadtracksample(name);
}

void track_menu_enter() {
  SDL_Log("menu: track selection");
  track_exit = tMenuExit{};
  track_settled = 36;
  sub_menu_enter_begin();
  track_just_switched = track_menu_finished = track_menu_leaving = track_name_pending = 0;
  // A championship cannot run on a community track, so the choice falls back to track 1 before
  // anything is loaded.
  if (championship() && track_number == COMMUNITY_TRACK_NUMBER) track_number = 1;
  if (demo_data_set() && track_number != COMMUNITY_TRACK_NUMBER) {
    track_number = 5;
    track_menu_row = championship() ? TRACK_MENU_EXIT_ROW : 4;
  } else if (track_number == COMMUNITY_TRACK_NUMBER) {
    scan_community_tracks();
    place_community_page();
  } else {
    track_menu_row = track_number < 1 ? 0 : championship() ? TRACK_MENU_EXIT_ROW : (track_number - 1) & 7;
  }
  // Set last, so that the page agrees with the track whatever the branches above did.
  target_track = track_number;
  release_front_picture(FRONT_SLOT_NAMES);
  load_preview_track(track_number);
  load_front_picture(FRONT_SLOT_NAMES, "trkname.bm");
  load_front_picture(FRONT_SLOT_BONUS_TRACKS, "bonustrk.bm");
  load_front_picture(FRONT_SLOT_CUP_ICONS, "cupicons.bm");
  load_front_picture(FRONT_SLOT_SMALL_FONT, "font3.bm");
  load_front_picture(FRONT_SLOT_TRACK_CONTROLS, "replaysc.bm");
  track_preview_spin = 0;
  sub_menu_enter_end();
  timer_ticks = 0;
  track_rest_zoom = track_zoom = track_preview_distance;
  // Positive, but without effect until start_change clears track_settled.
  track_zoom_speed = (TRACK_ZOOM_FAR - track_preview_distance) * 0.05f;
  track_first_frame = true;
}

void track_menu_update() {
  if (championship()) track_menu_row = TRACK_MENU_EXIT_ROW;
  // Takes and clears the tick count in one step, so ticks arriving meanwhile go to the next frame.
  const uint32_t elapsed = timer_ticks.exchange(0);
  const int32_t noted = track_number;
  // The name loaded by exchange_track waits for the change sound; clearing the flag makes it play
  // once per switch.
  if (SoundCard && !track_first_frame && track_name_pending && !samplestopped(SAMPLE_TRACK_CHANGE)) {
    playtracksample(0x8000);
    track_name_pending = 0;
  }
  if (pending_game_type) {
    serve_pending_game_type(true);
    if (game_type == 1 && demo_data_set()) champ_round = 4;
  }
  if (demo_data_set() && track_number >= 1 && track_number <= 8) track_menu_row = TRACK_MENU_EXIT_ROW;
  draw_frame();
  if (g_snapshot_mode && snapshot_steps->snapshot_done()) return;
  if (track_exit.iLeaving) {
    if (menu_exit_step(&track_exit, GAME_STATE_MAIN_MENU)) track_menu_leaving = 0;
    return;
  }
  serve_forced_car_request();
  // During a broadcast wait the screen is still drawn, but neither the animation nor the input
  // goes on.
  if (net_mode != NET_MODE_MODERN && network_broadcast_wait_active()) {
    network_broadcast_wait_update();
    return;
  }
  animate(elapsed);
  if (track_first_frame) {
    track_first_frame = false;
    if (built_in(track_number)) {
      load_track_name_sample(track_number);
      playtracksample(0x8000);
    }
  }
  if (track_number != noted) {
    // exchange_track has already dealt with its own switch, so the flag keeps the change sound
    // from playing again and the pending name from being dropped. For other changes of
    // track_number the target is brought into line and the preview zooms.
    if (!track_just_switched) {
      sfxsample(SAMPLE_TRACK_CHANGE, 0x8000);
      track_name_pending = 0;
    }
    track_just_switched = 0;
    target_track = track_number;
    track_settled = 0;
  }
  if (!track_menu_finished) {
    read_pointer();
    read_keys();
  }
  // Turns by 32 angle units per tick, so the speed does not depend on the frame rate; the mask
  // wraps it to a full circle.
  track_preview_spin = (track_preview_spin + 32 * static_cast<int32_t>(elapsed)) & ANGLE_MASK;
}

void track_menu_leave() {
  if (net_mode == NET_MODE_MODERN) net_check_settings_conflict();
  track_menu_leaving = 0;
  track_exit = tMenuExit{};
  sub_menu_leave(OWN_SLOTS, 5);
  // The names slot is borrowed: enter put trkname.bm there, so the car names go back once
  // sub_menu_leave has dealt with the slots.
  load_front_picture(FRONT_SLOT_NAMES, "carnames.bm");
  freetracksample();
}

void snapshot_menu_select_track() {
  load_frontend_graphics(0);
  track_menu_enter();
  while (snapshot_steps->snapshot_scene_goes_on()) {
    track_menu_update();
    if (track_menu_finished) break;
  }
  // The normal leave runs when the scene ended without the snapshot being done.
  if (!snapshot_steps->snapshot_done()) track_menu_leave();
}
