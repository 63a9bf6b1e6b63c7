#include "sound/sound.h"

// Waiting for the sound layer: the menus' name samples and the CD-audio
// question answer as a machine without sound.

void loadtracksample(const char*) {}
void playtracksample(int) {}
void freetracksample() {}
int samplestopped(int) { return 0; }
int cdaudio_has_tracks() { return 0; }

// The special songs follow the 8 songs of the sound list; the menu's is -(8 + 1).
int32_t g_song_menu = -9;
