#include "track/render_neighbours.h"

int32_t car_texture_map[16] = {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t car_texture_slot[16];
int32_t next_texture_slot = 0;
int car_model_has_polygons(int) { return 0; }
void draw_car(int, uint8_t*, float, tCarDrawPose, const tCarDrawOptions*) {}
void draw_car_gpu(int, tCarDrawPose) {}
int32_t camera_pitch = 0, camera_roll = 0;

int32_t camera_chunk = 0;
void draw_horizon_sw(uint8_t*) {}
void draw_sky_objects(int) {}
