#include <cstdint>

#include "core/game_globals.h"
#include "core/replay.h"

// Replay files are not built yet: no replay is played and nothing is
// recorded; the clock stands still.

int32_t replay_speed = 0;
int32_t replay_ffwd_held = 0, replay_rewind_held = 0, replay_wind_release = 0;
int32_t replay_frames = 0;
int32_t replay_fraction = 0;
int32_t replay_position = 0;
int32_t replay_frame_moved = 0;
uint8_t replay_sound_event[16];
uint8_t replay_sound_volume[16];
int8_t replay_sound_last[16];

void replay_apply_speed() { replay_speed = 256; }
bool replay_read_header() { return false; }
void replay_open() {}
void replay_frame() {}
void replay_close() { replay_mode = 0; }
void reset_replay_sounds(int32_t position) {
  replay_position = position;
  replay_speed = 256;
}
