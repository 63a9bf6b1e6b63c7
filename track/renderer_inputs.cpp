/*
 * Defines the global view, horizon and texture arrays, zeroed except for two texture file names.
 */
#include "track/renderer_inputs.h"

float view_matrix[9];
float camera_pos[3];
int32_t chunk_horizon_words[RENDER_MAX_CHUNKS];
int32_t back_textures[BACK_TEXTURE_SETS * 256];
char track_texture_name[TEXTURE_NAME_SIZE] = "texture.drh";
char building_texture_name[TEXTURE_NAME_SIZE] = "building.drh";
