// What the renderers call of their neighbours: the car designs and the car
// drawing of the game core, the camera placement's view angles, the track
// scene's view range with the software horizon and the sky objects, and the
// platform's menu pointer hooks.
#pragma once
#include <cstdint>

#include "base/views.h"        // camera_pitch, camera_roll, worlddirn
#include "core/car_designs.h"   // CAR_DESIGN_COUNT, car_texture_map, car_texture_slot, car_texture_count
#include "core/car_drawing.h"   // car_model_has_polygons, draw_car, draw_car_gpu
#include "frontend/hud_fonts.h"  // game_render_sw_print_block_impl
#include "platform/platform.h"  // the menu pointer hooks
#include "platform/settings.h"  // the mirror's field of view
#include "track/horizon.h"      // draw_horizon_sw, draw_sky_objects
#include "track/track_scene.h"  // camera_chunk
