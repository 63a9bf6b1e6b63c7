// Texture packs of the track: the track pack (texture set 0) and the
// building pack (set 17) named by the loaded track.
#pragma once

// Loads the pack named by track_texture_name as texture set 0.
void load_track_textures();
// Loads the pack named by building_texture_name as texture set 17.
void load_building_textures();
