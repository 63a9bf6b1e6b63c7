// Replays as start-up sees them.
#pragma once

// Counts the attract-mode replays INTRO1.GSS, INTRO2.GSS, ... of the data folder.
void count_intro_replays();
extern int intro_replay_count;
