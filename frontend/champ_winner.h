// The champion's picture: when a local human has won the championship, the
// championship-over sequence first shows a full-screen animation of twelve
// frames ("champ.bm", 18 frames a second) with the champion's music, or the
// still "chump.bm" when the animation is missing or no memory block is free
// for it. Main thread only, except timer_ticks (an atomic exchange).
#pragma once
#include <cstdint>

constexpr int32_t CHAMP_WINNER_FRAMES = 12;
constexpr int32_t CHAMP_WINNER_FRAME_BYTES = 256000;
constexpr int32_t CHAMP_WINNER_TICKS_PER_FRAME = 2;
constexpr int32_t CHAMP_WINNER_TICKS_MUSIC = 720;   // the animation with music playing
constexpr int32_t CHAMP_WINNER_TICKS_SHORT = 180;   // without music, or the still

extern int32_t champ_winner_frame_count;  // 12 for the animation, 1 for the still
extern int32_t champ_winner_duration;     // ticks after the fade-in
extern int32_t champ_winner_frame;        // the frame shown next
extern int32_t champ_winner_clock;        // tick balance; a frame is due below 0
extern int32_t champ_winner_phase;
extern uint8_t champ_winner_active;

// Loads the picture, shows its first frame, starts the music and the fade-in.
void load_champ_winner();
// 0 while running; nonzero when done: a key or a click (the key stays
// queued), or the duration since the fade-in.
int champ_winner_update();
// Copies frame champ_winner_frame over the 8-bit frame and presents it.
void show_champ_winner_frame();
void champ_winner_leave();
// The unpacked picture in a tracked buffer, or null when the file is
// missing, damaged or no tracked block is free.
uint8_t* load_picture_soft(const char* name);
// The snapshot scene "winner-championship".
void snapshot_winner_championship();
