#include "sound/sound.h"

// Set by the music player's start (the music issue builds it); the overlay
// restarts this song when the music source changes.
int32_t g_current_song = 0;
