// Car name tags on the GPU path: above each car a label with the driver's
// name and race position, rendered once into a small texture per car and
// queued with a small pointer triangle below it as textured 2-D quads at the
// car's projected place and depth, so that nearer scenery hides it. Screen
// positions are smoothed per view and car. Rendering thread only.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

#include "track/render_types.h"

struct tSceneGpuBackend;

// Queues the tag of car slot `car` at its draw pose for view 0 or 1 (2 or
// more count as 0), through the game view's GPU scene back end. A negative
// view is an inset (the mirror, the team-mate's view): its tags are placed
// where they are, without smoothing, and leave the views' smoothing alone.
void scene_draw_car_tags(int car, const tCarDrawPose* pose, int view);
// The same on a given back end.
void scene_draw_car_tags_on(tSceneGpuBackend* b, int car, const tCarDrawPose* pose, int view);
// Forgets the smoothed positions of both views (a renderer switch).
void scene_invalidate_state_cache();
// Releases the 16 tag textures and forgets their texts.
void scene_car_tags_release(SDL_GPUDevice* device);

// The rules behind a tag, for the tests.
// The label text: "<driver> (<position text>)", the position text being the
// front-end text of 6 + position, or 21 for the last of several cars.
void scene_car_tag_text(int car, char* out, int size);
// One smoothing step on an axis of `extent` pixels: a move of at most a
// quarter of it goes a quarter of the way from the stored value `last`
// (-1: none) towards `value`.
int scene_car_tag_smooth(int value, int last, int extent);
// A view-space point's screen pixel (the software view's rule, the depth at
// least 80); false for a point at or behind the camera.
bool scene_car_tag_screen(float view_x, float view_y, float depth, int* x, int* y);
// What a car's tag holds now: its text and texture size (0 without one).
const char* scene_car_tag_cached(int car, int* width, int* height);
// The smoothed screen position stored for a view and car.
void scene_car_tag_position(int view, int car, int* x, int* y);
