// The track half of the demo data: the built-in tracks TRACK0.TRK ..
// TRACK24.TRK (some plain, most packed, each declaring its own number) in
// ROOT/DIDUDAR, a few community tracks in ROOT/TRACKS, and ROOT/DEMO.TRK, a
// track to load with --track-path. Every track is a closed loop of 64 or
// more chunks with walls, verges, banking, a roof section, buildings,
// towers, a moving section, lane and computer-driver values and the trailer.
// The tracks name the texture packs TEXTURE.DRH and BUILDING.DRH.
#pragma once
#include <string>

// Writes the track files below `root`. False with a message in `error` when
// a file cannot be written.
bool write_track_files(const std::string& root, std::string* error);

// The text of built-in track `number` (0..24) as written.
std::string track_text(int number);
