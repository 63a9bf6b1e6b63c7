// The end of a championship (game state 26): for a local champion the
// champion's picture and a closing race of computer cars on the home track
// of the champion's maker; then the closing screen (the champion's words
// and what the title earns, or the player's placing and the champion's
// name), the eight round pictures and the credits. Main thread only.
#pragma once
#include <cstdint>

// Sub-states: 0 none yet, 1 champion's picture, 2 closing race, 3 closing
// screen fading in, 4 snapshot frames, 5 waiting, 6 fade to black, 7 round
// pictures, 8 credits, 9 over.
extern int32_t champ_over_state;
extern uint8_t champ_winner_shown;          // bit 0: the champion's picture was started
extern uint8_t champ_over_background_loaded;
extern uint8_t round_picture_active;
extern int32_t round_picture_count;         // pictures drawn, 8 = done or skipped
extern int32_t round_picture_phase;
extern const char round_picture_names[8][13];
extern const char round_palette_names[8][13];

void champ_over_enter();
int champ_over_update();  // 0 running, -1 over
void champ_over_render();
void champ_over_leave();
// Chooses between the champion's picture and the closing screen, draws the
// latter; the new sub-state (1 or 3).
int round_up_background();
void load_round_picture();
void draw_round_picture();
int round_picture_update();  // 0 running, -1 all shown
void round_picture_leave();
// The snapshot scene "championship-over".
void snapshot_championship_over();

// The best place of the local players in the championship (0 = champion);
// a car outside the race's standings counts as 16.
int champ_local_placing();
// What a local champion earns, by the cup's round count champ_round (8
// after a full cup), the level and the track after the cup: the next
// track, the level, the unlock bits of detail_flags and champ_round; the
// text line of the champion's message (69 new tracks, 70 the level rises,
// 71 new options).
int champion_rewards();
// After the credits: a bonus track the bonus cup is not open for, or a
// track beyond the last, becomes track 1.
void track_after_credits();
