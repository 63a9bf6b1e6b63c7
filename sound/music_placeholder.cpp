#include <SDL3/SDL_log.h>

#include "sound/sound.h"

// The music sources, CD audio and the disc-image extractor are not built
// yet: no song plays and no image is read. Their start-up steps succeed, so
// the sound layer's start-up calls them as it will call the real ones.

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
