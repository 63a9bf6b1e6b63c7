// The few values of the view transform and of the track arrays that the
// renderers read. They belong to those modules (the view transform in core,
// the track arrays in track); renderer_inputs.cpp defines them only until
// those modules take them over.
#pragma once
#include <cstdint>

// View transform: 3 x 3 row-major rotation whose columns are the view's
// right, up and forward axes, and the camera's world position.
extern float view_matrix[9];
extern float camera_pos[3];

// Track arrays.
constexpr int RENDER_MAX_CHUNKS = 500;
constexpr int BACK_TEXTURE_SETS = 19;  // texture sets 0..18
// Horizon word per chunk; its low byte is the ground colour.
extern int32_t chunk_horizon_words[RENDER_MAX_CHUNKS];
// Back-side texture word per (texture set x 256 + texture byte); row 0 comes
// from the track file's back-texture list.
extern int32_t back_textures[BACK_TEXTURE_SETS * 256];

// Names of the track's texture pack and building pack, set by the track
// loader (upper case, as the track file names them).
constexpr int TEXTURE_NAME_SIZE = 260;
extern char track_texture_name[TEXTURE_NAME_SIZE];
extern char building_texture_name[TEXTURE_NAME_SIZE];
