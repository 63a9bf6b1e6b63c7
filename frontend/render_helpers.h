// Front-end drawing that the render back ends call: the turntable car of the
// winner screen and the car preview, the software track preview, and the
// clipped line of the minimap.
#pragma once
#include <cstdint>

struct tRetainedScene;

// The turntable's camera: on the -x side `distance` from the origin, raised
// by the 14-bit view angle `angle` and looking down at it, neither turned
// nor rolled.
void place_turntable_camera(float distance, int angle);
// Draws car design 0..13 posed by the first car record through the scene,
// seen from `distance` at the raised 14-bit view angle `angle`; `variant`
// picks the colour variant of its variant polygons.
void draw_turntable_car(tRetainedScene* scene, int design, float distance, int angle, int variant);
// The software 3-D preview of the loaded track into the 8-bit frame, seen
// from `distance` at the raised view angle `angle` and turned by `rotation`
// (14-bit angles); the front-end facade's software track preview.
void draw_turntable_car_sw(float distance, int angle, int rotation);
