/*
 * Starts the two view rows on cars 0 and 1, unmirrored, in mode 0.
 */
#include "base/views.h"

int32_t watched_car[2] = {0, 1};
int32_t view_inset = 0;
int32_t view_mode[2] = {0, 0};
int32_t camera_type[2];

int32_t worlddirn = 0, camera_pitch = 0, camera_roll = 0;
int32_t mirror_view = 0;
float tv_camera_pos[3] = {0, 0, 0};
