// What the renderers call of modules that are not built yet: the car drawing
// and camera of the game core, the track scene's horizon, sky and view range,
// and the menu pointer hooks of the platform layer. render_neighbours.cpp
// holds placeholder bodies that draw nothing; each goes when its owner is built.
#pragma once
#include <cstdint>

#include "track/render_types.h"

struct tFrontendRenderer;

// Car designs (CAR_DESIGN_COUNT, car_texture_map, car_texture_slot,
// car_texture_count) and drawing (game core).
#include "core/car_designs.h"
// Nonzero when the model of car design 0..13 has polygons to draw.
int car_model_has_polygons(int design);
// Draws one car in software through the game renderer facade.
void draw_car(int car, uint8_t* target, float distance, tCarDrawPose pose, const tCarDrawOptions* options);
// Draws a car's effect particles through the facade's GPU calls.
void draw_car_gpu(int car, tCarDrawPose pose);
// Camera placement: the view's 14-bit pitch and roll.
extern int32_t camera_pitch, camera_roll;

// Track scene: the chunk the view is anchored at; the software horizon and
// the sky objects.
extern int32_t camera_chunk;
void draw_horizon_sw(uint8_t* origin);
void draw_sky_objects(int flags);

// Platform layer: the menu pointer hooks and the mirror's field of view.
#include "platform/platform.h"
#include "platform/settings.h"
