#include "tools/mkdata/tracks.h"

// Placeholder: no tracks are generated yet.
bool write_track_files(const std::string&, std::string*) { return true; }
