// The track selection (game state 5): the 24 built-in tracks in three cups
// of eight (rows named after the car makers), and a fourth page of the
// community tracks in the TRACKS folder, eight rows at a time with scroll
// arrows. The chosen track turns as a 3-D preview; a change zooms it out to
// a great distance, exchanges the track there and zooms back in. Tracks
// 9-16 and the bonus tracks 17-24 are offered once unlocked; the demo data
// set (only TRACK5.TRK) fixes the choice to track 5. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int TRACK_MENU_EXIT_ROW = 8;
constexpr float TRACK_ZOOM_FAR = 10000000.0f;  // the track is exchanged at this distance
constexpr int SAMPLE_TRACK_CHANGE = 86;

extern int32_t track_menu_row;
extern int32_t target_track;
extern int32_t track_settled;
extern float track_zoom, track_rest_zoom, track_zoom_speed;
extern int32_t track_just_switched;
extern int32_t track_name_pending;
extern int32_t track_menu_finished, track_menu_leaving;
extern int32_t track_preview_spin;

// A community file name as the menu shows it: at most 243 characters, a
// trailing ".TRK" dropped (whatever its case) from a name of 5 or more, and
// with `shorten` a name still longer than 13 characters cut to its first 11
// and "...".
void track_display_name(char* destination, size_t size, const char* name, bool shorten);
// The first of the tracks n .. n + 7 whose file is present (n when none
// is) becomes the target, and its row the menu's.
void next_available_track(int32_t n);
// The community page for the selected community track: its first visible
// row, the menu row, its file's CRC-32 and lap record.
void place_community_page();
// The next and the previous set of tracks (Space and Shift+Space).
void track_menu_cycle_forward();
void track_menu_cycle_backward();
// Up (-1) or Down (+1) on the current page.
void track_menu_move(int direction);
// Wheel steps (positive up) scroll the community page.
void track_menu_wheel(int steps);
// Whether row 0..7 can be chosen on the page shown now.
bool track_row_selectable(int row);
// The page shown: the community tracks (true) or a built-in set.
bool track_menu_on_community_page();
// "TRACK%02d.RAW" of track t (track 1 below 2).
void load_track_name_sample(int32_t t);

void track_menu_enter();
void track_menu_update();
void track_menu_leave();
void snapshot_menu_select_track();
