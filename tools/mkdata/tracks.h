// The track half of the demo data: built-in tracks TRACK0.TRK..TRACK24.TRK
// (plain and packed) in the data folder and community tracks in TRACKS.
#pragma once
#include <string>

// Writes the track files below `root` (root/DIDUDAR and root/TRACKS). False
// with a message in `error` when a file cannot be written.
bool write_track_files(const std::string& root, std::string* error);
