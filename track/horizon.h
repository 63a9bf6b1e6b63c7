// The sky and the ground behind the track scene: the software path fills the
// view with sky above and ground below the camera's horizon line (following
// its pitch and roll), then draws 40 sky objects (far textured quads such as
// clouds) that race set-up places at random without overlaps. The sky
// objects' drawing is shared with the GPU horizon. Main thread only.
#pragma once
#include <cstdint>

constexpr int SKY_OBJECT_COUNT = 40;
constexpr int SKY_COLOUR = 145;

struct tSkyObject {
  float fCorners[4][3];
  float fCentre[3];
  int32_t iWord;  // polygon flag layout
  float fSize;
};
extern tSkyObject sky_objects[SKY_OBJECT_COUNT];

// Fills the view (screen_width x screen_height, row stride screen_width)
// with sky and ground, then draws the sky objects.
void draw_horizon_sw(uint8_t* frame);
// Draws the sky objects through the game renderer.
void draw_sky_objects();
// Places the 40 sky objects from the game random generator; the argument
// has no effect.
void init_sky_objects(float unused = 0.0f);
// The ground colour of the view: the horizon word of the chunk the view is
// anchored at.
int horizon_ground_colour();
