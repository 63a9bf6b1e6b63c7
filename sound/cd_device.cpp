#include "sound/cd_device.h"

// No CD audio device on this platform: every request fails, so nothing is
// ever played through one.

bool cd_device_open(uint32_t*) { return false; }
void cd_device_close(uint32_t) {}
bool cd_device_track_count(uint32_t, uint32_t*) { return false; }
bool cd_device_play(uint32_t, int, int) { return false; }
bool cd_device_stop(uint32_t) { return false; }
bool cd_device_set_volume(uint32_t, uint32_t) { return false; }
bool cd_device_mode(uint32_t, uint32_t*) { return false; }
bool cd_device_current_track(uint32_t, uint32_t*) { return false; }
bool cd_device_position(uint32_t, uint32_t*) { return false; }
