#include "track/texture_packs.h"

// The texture packs are not loaded in this build yet; the track loader calls
// these at the end of every successful load.
void load_track_textures() {}
void load_building_textures() {}
