// The winner screen (game state 18): when a human wins a race (or after
// every race with option bit 0x20 of cheat_flags) the winner picture with
// the winner's car turning on a turntable and the winner's name, while the
// winner music plays. A key or a click fades it out to the round-up; when
// the show time runs out it ends at once and the winner drives a lap alone
// (state 19). Main thread only.
#pragma once
#include <cstdint>

// The show time after the fade-in: 20 s with music playing, else 5 s.
constexpr int32_t WINNER_SHOW_TICKS_MUSIC = 720;
constexpr int32_t WINNER_SHOW_TICKS_SILENT = 180;
// The turntable: 32 angle units a tick, seen from 2200 at angle 512.
constexpr int32_t WINNER_TURN_PER_TICK = 32;

void winner_enter(int design, int variant);
int winner_update();  // 0 running, -1 done
// 0 when a key or a click ended the screen, -1 when its time ran out.
int winner_exit_code();
void winner_leave();
// The snapshot scene "winner-race".
void snapshot_winner_race();

// The screen's state, for tests.
extern int32_t winner_phase;
extern uint8_t winner_active;
extern int32_t winner_show_ticks;
