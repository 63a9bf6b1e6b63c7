// Replays: every race is recorded tick by tick into ../REPLAYS/REPLAY.TMP,
// and a replay can be played in place of a race: the race state runs as
// usual but the control tick reads each car's state back from the file.
// This module keeps the open file, the recording and playback step, the
// playback clock (moved by the game timer) and the transport operations
// that the replay panel and the race keys call; the editing state (dropped
// frames and cuts) lives here too, the panel and the file menus change it.
// Main thread only; the timer side is serviced on the main thread too.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/replay_file.h"

constexpr int REPLAY_DROP_FRAMES = 131072;  // frames from here on are never dropped
constexpr int REPLAY_CLICK_SAMPLE = 83;

extern FILE* replay_file;
// The replay to play; "../REPLAYS/REPLAY.TMP" while recording. The game's
// own names are short; a snapshot run's replay may be an absolute path.
constexpr int REPLAY_FILE_NAME_SIZE = 256;
extern char replay_file_name[REPLAY_FILE_NAME_SIZE];
extern char replay_saved_name[33];  // kept while the attract demo or a snapshot replaces it
extern int32_t replay_header_size, replay_frame_size;
extern int32_t replay_frames;    // frames in the replay
extern int32_t replay_position;  // frame shown now
extern int32_t replay_last_position;
extern int32_t replay_speed;       // 256 = normal, negative backwards, -8192..8192
extern int32_t replay_fraction;    // sub-frame remainder in 1/256 frame
extern int32_t replay_speed_step;  // 0..8 into replay_speed_table
extern const int32_t replay_speed_table[9];
extern const char* const replay_speed_labels[9];
extern int32_t replay_direction;  // 1 forward, -1 backward, 0 stopped
extern int32_t replay_ffwd_held, replay_rewind_held, replay_wind_release;
extern int32_t replay_frame_moved;  // -1 when the last playback step read a new frame
extern int32_t replay_write_error;  // -1 once a recording write failed
extern int32_t replay_last_cut, replay_camera_car;
extern int32_t replay_edit_mode;
extern uint8_t replay_dropped_frames[REPLAY_DROP_FRAMES / 8];
extern tReplayCut replay_cuts[REPLAY_MAX_CUTS];
extern int32_t replay_cut_count;
extern int32_t replay_saved_track, replay_saved_car_count, replay_saved_detail;
extern int32_t intro_replay_count, intro_replay_last;

// Per car slot: the last encoded sound value (the sound started this tick and
// its volume, replay_sound_event and replay_sound_volume, are the engine
// sounds' own: sound/car_sounds.h).
extern int8_t replay_sound_last[16];

// Counts the attract-mode replays INTRO1.GSS, INTRO2.GSS, ... of the data folder.
void count_intro_replays();
// Number of the intro replay to play after `last`.
int32_t pick_intro_replay(int32_t last);

// Playback only: chooses the replay and reads what the set-up needs; false
// when there is no replay to play or the file is refused (with a message).
bool replay_read_header();
// After the cars exist: opens the replay for playback or starts recording.
void replay_open();
// One recording or playback step of the control tick.
void replay_frame();
// Closes the file and restores what playback changed.
void replay_close();
// The clock at `position` at normal speed; the cars' engine-sound history cleared.
void reset_replay_sounds(int32_t position);

// Transport (each does nothing unless a replay plays).
void replay_play();
void replay_reverse_play();
void replay_frame_forward();
void replay_frame_back();
void replay_faster();
void replay_slower();
void replay_stop();
void replay_rewind_hold();
void replay_ffwd_hold();
// The chosen step speed again after a wind button was released.
void replay_apply_speed();
void replay_go_to_start();
void replay_go_to_end();
// Stops playback where it stands (speed, fraction, direction 0).
void replay_halt();
// Moves past a run of dropped frames; the new position.
int32_t replay_skip_forward();
int32_t replay_skip_backward();

// The dropped-frame bitmap: the read gives 0 outside edit mode and from
// frame 131072 on; the writers ignore frames from 131072 on.
int replay_frame_selected(int32_t frame);
void replay_set_frame_bit(int32_t frame);
void replay_clear_frame_bit(int32_t frame);
// Every particle of every car slot idle.
void clear_car_particles();
// The chunk that the camera takes for a watched car off the chunks at this
// world position (its last chunk after a respawn in playback); -1 without chunks.
int32_t replay_camera_chunk(const float world[3]);
// The panel click.
void replay_click();
