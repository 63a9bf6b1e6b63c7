// Camera placement: before a view is drawn its camera is placed for the car
// the view watches, by the view row's camera type: in the car, mounted on it
// looking back, the rear-view mirrors, the chase camera that follows a trail
// of points the car left behind, the trackside television cameras at the
// towers, the overhead camera and the start camera. It sets VIEWDIST, builds
// the view matrix and leaves the camera's world heading, pitch and roll for
// the renderers. Main thread only.
#pragma once
#include <cstdint>

extern float camera_offset[3];      // eye offset of the car-mounted types (a, b, c)
extern float fixed_camera_pos[3];   // a camera standing in the world

struct tChasePreset {
  float fDistance;
  float fSpare;
  float fRoadHeight;
  float fControlOffHeight;
  float fAirborneHeight;
  float fLookHeight;
};
extern const tChasePreset chase_presets[2];
extern float chase_distance[2], chase_height[2], chase_look_height[2];

constexpr int CHASE_TRAIL_POINTS = 64;
struct tChaseTrailPoint {
  float fX, fY, fZ;
  float fLength;  // distance to the point before it
};
extern tChaseTrailPoint chase_trails[2][CHASE_TRAIL_POINTS];
extern int32_t chase_trail_head[2];
// Heading and pitch the chase camera (or the free camera) applied last.
extern int32_t noclip_view_yaw, noclip_view_pitch;

// Places the camera of view row `row` for `car` by camera type -2..6.
void camera_place_view(int32_t type, int32_t car, int32_t row);
// The chase camera (type 2).
void camera_chase(int32_t car, int32_t row);
// camera_init_view (track_consumers.h) resets a row's chase camera.
// Both rows' chase cameras as at start-up (an empty trail, the first
// preset's figures), so that a race draws nothing of the race before; the
// race set-up then places the cameras its views start in.
void camera_reset_rows();
