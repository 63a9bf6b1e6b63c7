// The result round-up (game state 20): on one picture the winner, the
// holder of the fastest lap, the driver who wrecked the most opponents and
// each local player's place, best lap and wrecks. It starts the results
// music, which plays on through the result screens after it. Main thread
// only.
#pragma once
#include <cstdint>

void round_up_enter();
int round_up_update();  // 0 running, -1 done
void round_up_leave();

// The round-up's lines as it prints them (the heading font for headings,
// the line font for the others), for tests: text and y of each.
struct tRoundUpLine {
  char szText[96];
  int32_t iY;
  uint8_t bHeading;
};
constexpr int ROUND_UP_MAX_LINES = 16;
extern tRoundUpLine round_up_lines[ROUND_UP_MAX_LINES];
extern int32_t round_up_line_count;
extern int32_t round_up_phase;
extern uint8_t round_up_active;

// "MM:SS:hh" of a lap time, at most 99:59:99, or the dashed "--:--:--".
void round_up_time_text(char* out, float seconds, bool timed);
