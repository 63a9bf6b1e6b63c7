#include "sound/sound.h"

// Placeholders until the music layer exists: the volume and the switch are
// kept in musicvolume and musicon, which it reads when it starts a song.
void setmusicvolume(int) {}
void startracemusic() {}
