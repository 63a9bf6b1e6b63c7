// The system's CD audio device: what the CD-audio player asks of a drive
// that plays the disc's audio tracks itself (open, track count, play from
// one track to the next, stop, volume, status). This platform has no such
// device: opening it fails, and the player then plays the tracks from the
// WAV files the disc-image extractor writes.
#pragma once
#include <cstdint>

constexpr uint32_t CD_DEVICE_MODE_STOPPED = 525;
constexpr uint32_t CD_DEVICE_MODE_PLAYING = 526;

// Opens the device and sets its time format to tracks, minutes, seconds and
// frames; false where there is none.
bool cd_device_open(uint32_t* id);
void cd_device_close(uint32_t id);
bool cd_device_track_count(uint32_t id, uint32_t* count);
// Plays from the start of track `from` to the start of track `to`.
bool cd_device_play(uint32_t id, int from, int to);
bool cd_device_stop(uint32_t id);
// Volume 0..1000; false when the device has no volume control.
bool cd_device_set_volume(uint32_t id, uint32_t volume);
// Its mode (stopped, playing or another), the current track, and the
// position (its low byte the track).
bool cd_device_mode(uint32_t id, uint32_t* mode);
bool cd_device_current_track(uint32_t id, uint32_t* track);
bool cd_device_position(uint32_t id, uint32_t* position);
