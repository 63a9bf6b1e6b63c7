// Stand-ins for the assets the tracks name (TEXTURE.DRH, BUILDING.DRH and
// PALETTE.PAL in the data folder), so that the tracks load with asset roots
// on their own. An asset that already exists is left alone: the generator of
// the real texture packs and palettes writes its own.
#pragma once
#include <string>

// `data` is the data folder with a trailing "/".
bool write_track_asset_standins(const std::string& data, std::string* error);
