// The credits (game state 27, and the end of the championship-over
// sequence): the title picture with its speech, a pause, then thirteen
// full-screen pages from two sheets, each faded in, held two seconds and
// faded out. A key or a click fades the page out and ends the credits.
// Main thread only.
#pragma once
#include <cstdint>

constexpr int32_t CREDITS_PAUSE_TICKS = 108;  // after the title picture
constexpr int32_t CREDITS_PAGE_TICKS = 72;    // each page, after its fade-in
constexpr int32_t CREDITS_PAGE_COUNT = 13;

// Stages: 0 idle, 1 title, 2 pause, 3 fade before the first page, 4 page
// fading in, 5 page shown, 6 page fading out, 7 done.
extern int32_t credits_stage;
extern int32_t credits_sheet;       // 0 "credit1.bm", 1 "credit2.bm"
extern int32_t credits_position;    // index into credits_pages
extern int32_t credits_page_phase;
extern int32_t credits_pages_shown;  // pages drawn since the credits began
// The page list: block numbers of the current sheet, -1 the next sheet, -3
// the previous one, -2 the end.
extern const int32_t credits_pages[15];

void credits_enter();
int credits_update();  // 0 running, -1 done
void credits_show_page();
void credits_leave();
