#include <SDL3/SDL_log.h>

#include "sound/sound.h"

// Waiting for the music layer: the music sources and CD audio are not built
// yet, so no song plays and CD audio has no tracks. Their start-up steps
// succeed, so the sound layer's start-up calls them as it will call the
// real ones.

int32_t cd_playing = 0;
void* g_wildmidi_song = nullptr;

void cdaudio_init() {}
void cdaudio_prepare() {}
void cdaudio_close() {}
void cdaudio_stop() { cd_playing = 0; }
void find_cd_drives() {}
void init_volume_tables() {}
void cdaudio_poll() {}
void cdaudio_volume(int) {}
int cdaudio_has_tracks() { return 0; }

bool MIDI_Init(const char*) { return true; }
bool MIDI_OS_Init() { return true; }
bool MIDI_OPL_Init() { return true; }
void MIDI_Shutdown() {}
void MIDI_OS_Shutdown() {}
void MIDI_OPL_Shutdown() {}
void MIDISetVolume(int) {}
void MIDI_OS_SetVolume(int) {}
void MIDI_OPL_SetVolume(int) {}
void MIDIStopSong() {}
void MIDI_OS_StopSong() {}
void MIDI_OPL_StopSong() {}

void startmusic(int) {}
void stopmusic() {}
bool musicenabled() { return false; }
