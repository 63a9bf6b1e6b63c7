// The in-race keys and the view modes of the two view rows.
#pragma once
#include <cstdint>

extern int32_t view_mode[2];       // view mode 0..8 of each row
extern int32_t view_key_delay[2];  // ticks before the next view key of a row is taken
extern int32_t quit_prompt_open;
extern int32_t quit_prompt_delay;  // ticks before the quit prompt may be answered
extern int32_t message_target;     // car that chat messages and taunts go to; -1 everybody
extern int32_t message_team_mate;  // the recipient that is always offered, or -1

// One key of the keyboard queue a frame, while the race runs.
void race_keys();
// Steps a view row to the next view mode allowed now.
void select_next_view(int row);
