// Replays as the rest of the game sees them: the attract-mode replays, the
// playback clock that the game timer moves, the per-car sound bytes that the
// recorder keeps, and the steps of race set-up, the control tick and the
// teardown.
#pragma once
#include <cstdint>

// Counts the attract-mode replays INTRO1.GSS, INTRO2.GSS, ... of the data folder.
void count_intro_replays();
extern int intro_replay_count;

// Playback clock (moved by the game timer during playback).
extern int32_t replay_speed;        // 256 = normal, negative backwards, -8192..8192
extern int32_t replay_ffwd_held, replay_rewind_held, replay_wind_release;
extern int32_t replay_frames;       // frames in the replay
extern int32_t replay_fraction;     // sub-frame remainder in 1/256 frame
extern int32_t replay_position;     // frame shown now
extern int32_t replay_frame_moved;  // -1 when the last playback step read a new frame
// The chosen step speed again after a wind button was released.
void replay_apply_speed();

// Per car slot: the sound started this tick and its volume >> 8, and the
// last encoded value.
extern uint8_t replay_sound_event[16];
extern uint8_t replay_sound_volume[16];
extern int8_t replay_sound_last[16];

// Playback only: chooses the replay and reads what the set-up needs; false
// when there is no replay to play.
bool replay_read_header();
// After the cars exist: opens the replay for playback or starts recording.
void replay_open();
// One recording or playback step of the control tick.
void replay_frame();
// Closes the file and restores what playback changed.
void replay_close();
// The clock at `position` at normal speed; the cars' engine-sound history cleared.
void reset_replay_sounds(int32_t position);
