// Two debugging cameras switched on in the debug overlay: "Noclip", a
// camera that leaves the game camera and flies through the track with the
// keyboard and the mouse in relative mode, and "Free Camera", a look-around
// that turns the game camera while the left mouse button drags. Both only
// replace the camera of the views being drawn; the race is not affected.
// Main thread only.
#pragma once
#include <cstdint>

extern uint8_t noclip_on;             // the overlay's "Noclip" switch
extern uint8_t free_look_on;          // the overlay's "Free Camera" switch
extern uint8_t noclip_mouse_enabled;  // the free camera may capture the mouse
extern uint8_t noclip_active;         // bit 0: the free camera has taken over
extern float noclip_speed;
extern uint8_t noclip_z_latch, noclip_x_latch;
extern uint64_t noclip_last_ns;       // SDL time of the last movement step, 0 none yet
extern int32_t noclip_yaw, noclip_pitch;
extern float noclip_pos[3];
extern int32_t noclip_saved_viewdist;
extern int32_t free_look_yaw, free_look_pitch;

constexpr int32_t NOCLIP_PITCH_LIMIT = 4032;

void noclip_reset();
void noclip_set_enabled(int on);
void noclip_apply_mouse_mode();
// Once per pass of the event pump: the free camera's movement.
void noclip_update();
// Per view, right after the game camera is placed.
void noclip_apply_camera();
// Per view after noclip_apply_camera: the drag look-around.
void noclip_mouse_look();

// The movement step of noclip_update from given inputs (for its callers and
// tests): relative mouse motion, the keys held and the time now.
struct tNoclipKeys {
  bool w, a, s, d, e, r, q, f, z, x;
};
void noclip_step(float mouse_dx, float mouse_dy, const tNoclipKeys& keys, uint64_t now_ns);
