/*
 * Supplies the renderers' neighbours as no-ops: cars report no polygons, drawing does nothing,
 * view values start at zero.
 */
#include "track/render_neighbours.h"

int car_model_has_polygons(int) { return 0; }
void draw_car(int, uint8_t*, float, tCarDrawPose, const tCarDrawOptions*) {}
void draw_car_gpu(int, tCarDrawPose) {}
int32_t camera_pitch = 0, camera_roll = 0;

int32_t camera_chunk = 0;
void draw_horizon_sw(uint8_t*) {}
void draw_sky_objects(int) {}
