// Headless snapshot mode: chosen frames of a replay, or of a named screen,
// rendered without a window into PNG files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/run_modes.h"  // SNAPSHOT_PATH_SIZE, the snapshot values

// Option setters (a null text is ignored).
void snapshot_set_replay(const char* name);
void snapshot_set_scene(const char* name);
void snapshot_set_out_dir(const char* dir);
// 0 on success, 1 for a malformed list.
int parse_frame_list(const char* text);

void snapshot_fixed_settings();
void snapshot_fixed_lap_records();
int snapshot_select_scene();
void snapshot_clear_frame();
void snapshot_frame_step();
// The race put the replay's clock back to its start: the next frame step
// shows frame 0 rather than moving past it.
void snapshot_replay_clock_reset();
// A screen feeds itself a key: the code goes into the keyboard queue.
void snapshot_queue_key(int code);
// Takes the 8-bit frame at present time and writes it when its frame is listed.
void snapshot_write_frame();
bool snapshot_done();
// How far past its largest listed frame a scene may run, in frames; a scene
// presents a frame at least every fourth pass of its loop.
constexpr int32_t SNAPSHOT_SCENE_MARGIN = 64;
constexpr int32_t SNAPSHOT_SCENE_PASSES_PER_FRAME = 4;
// A scene's loop asks before each pass: true while listed frames are still to
// be written. False once they are, once the scene has run past the largest
// listed frame by the margin (the frames it never presented then fail the
// run), or once the program is asked to end (SIGTERM, SIGINT).
bool snapshot_scene_goes_on();
// In scene mode the number of the last presented frame (0 before the first).
int32_t snapshot_scene_frame();
// Waits for every queued PNG and reports it; the shutdown calls it before it
// leaves the data folder, in which a relative name would have been opened.
void snapshot_finish_writes();
// 1 when a listed frame could not be written (a failed write, or a frame
// beyond the end of the replay), else 0.
int snapshot_exit_status();
// The replay could not be played: the run ends and fails.
void snapshot_replay_missing();
// The image file of `frame`: the output folder, the source's base name
// without folder and extension in lower case, and the number.
void snapshot_output_name(const char* source, int32_t frame, char* out, size_t size);
