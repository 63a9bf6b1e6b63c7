/*
 * Keeps two overriding views, both ending in build_view_matrix and in the shared worlddirn and
 * camera_pitch. Mouse and keys are integrated into noclip_yaw, noclip_pitch and noclip_pos by
 * noclip_update, while noclip_apply_camera takes the start pose from the game camera and then
 * draws from those values. The drag look adds its own offsets to whatever angles are current, so
 * it must run after noclip_apply_camera. Bit 0 of noclip_active links the two halves: no movement
 * happens until a view has captured the pose.
 */
#include "core/free_camera.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_timer.h>

#include <cmath>

#include "base/angle_tables.h"
#include "base/screen.h"
#include "base/views.h"
#include "core/camera.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "track/view_transform.h"

uint8_t noclip_on = 0;
uint8_t free_look_on = 0;
uint8_t noclip_mouse_enabled = 1;
uint8_t noclip_active = 0;
float noclip_speed = 1.0f;
uint8_t noclip_z_latch = 0, noclip_x_latch = 0;
uint64_t noclip_last_ns = 0;
int32_t noclip_yaw = 0, noclip_pitch = 0;
float noclip_pos[3] = {0, 0, 0};
int32_t noclip_saved_viewdist = 200;
int32_t free_look_yaw = 0, free_look_pitch = 0;

namespace {

// A quarter turn is 4096 units, so the limit of 4032 stays just short of straight up or down and
// cos(pitch) stays above zero.
int32_t clamp_pitch(int32_t p) { return p < -NOCLIP_PITCH_LIMIT ? -NOCLIP_PITCH_LIMIT : p > NOCLIP_PITCH_LIMIT ? NOCLIP_PITCH_LIMIT : p; }
// A 14-bit angle read as signed.
int32_t signed_angle(int32_t a) {
  a &= ANGLE_MASK;
  // Clamping needs the sign: a pitch of 16284 means -100, and unsigned it would be clamped to the
  // upper limit.
  return a >= 8192 ? a - 16384 : a;
}

void deactivate() {
  noclip_active = 0;
  noclip_speed = 1.0f;
  noclip_z_latch = noclip_x_latch = 0;
  noclip_last_ns = 0;
  noclip_apply_mouse_mode();
}

}  // namespace

void noclip_apply_mouse_mode() {
  SDL_Window* window = ZANTORGetWindow();
  if (!window) return;
  // Depends on noclip_active, so callers must change that flag before they call this.
  const bool wanted = noclip_on == 1 && (noclip_active & 1) && noclip_mouse_enabled;
  if (SDL_GetWindowRelativeMouseMode(window) != wanted) {
    if (!SDL_SetWindowRelativeMouseMode(window, wanted))
      SDL_Log("noclip: failed to set relative mouse mode: %s", SDL_GetError());
    // Reads and drops the motion gathered up to the switch, or the next step would turn the camera
    // by it.
    float dx, dy;
    SDL_GetRelativeMouseState(&dx, &dy);
  }
}

void noclip_reset() {
  noclip_active = 0;
  noclip_speed = 1.0f;
  noclip_z_latch = noclip_x_latch = 0;
  noclip_last_ns = 0;
  noclip_apply_mouse_mode();
}

void noclip_set_enabled(int on) {
  noclip_mouse_enabled = on ? 1 : 0;
  noclip_last_ns = 0;
  noclip_apply_mouse_mode();
}

void noclip_step(float mouse_dx, float mouse_dy, const tNoclipKeys& keys, uint64_t now_ns) {
  // Eight units per count of mouse motion, so 2048 counts make a full turn; the mask wraps a yaw
  // below zero.
  noclip_yaw = (noclip_yaw - static_cast<int32_t>(std::trunc(mouse_dx * 8))) & ANGLE_MASK;
  noclip_pitch = clamp_pitch(noclip_pitch - static_cast<int32_t>(std::trunc(mouse_dy * 8)));
  // The latches hold the keys of the previous step, so a held key doubles or halves the speed once
  // per press.
  if (keys.z && !noclip_z_latch) noclip_speed *= 2.0f;
  if (keys.x && !noclip_x_latch) noclip_speed *= 0.5f;
  noclip_z_latch = keys.z;
  noclip_x_latch = keys.x;
  // With no earlier time there is no interval to move over; this step turns the view and starts
  // the clock.
  if (noclip_last_ns == 0) {
    noclip_last_ns = now_ns;
    return;
  }
  const double dt = static_cast<double>(static_cast<int64_t>(now_ns - noclip_last_ns)) / 1e9;
  noclip_last_ns = now_ns;
  if (dt <= 0) return;
  const int forward = (keys.w ? 1 : 0) - (keys.s ? 1 : 0);
  const int right = (keys.d ? 1 : 0) - (keys.a ? 1 : 0);
  const int up = ((keys.e || keys.r) ? 1 : 0) - ((keys.q || keys.f) ? 1 : 0);
  if (!forward && !right && !up) return;
  const float yaw = static_cast<float>(noclip_yaw) * 6.2831855f / 16384.0f;
  const float pitch = static_cast<float>(noclip_pitch) * 6.2831855f / 16384.0f;
  // Forward follows the pitch, sideways stays level, and up is the world's z axis whatever the
  // view.
  const float move[3] = {std::cos(yaw) * std::cos(pitch) * forward + std::sin(yaw) * right,
                         std::sin(yaw) * std::cos(pitch) * forward - std::cos(yaw) * right,
                         std::sin(pitch) * forward + static_cast<float>(up)};
  const float length = std::sqrt(move[0] * move[0] + move[1] * move[1] + move[2] * move[2]);
  if (length <= 1.1920929e-7f) return;
  // Dividing by the length keeps diagonals no faster than straight flight. The interval is capped
  // at 0.1 s, so after a stall the camera moves at most 900 units at speed 1.
  const float distance = static_cast<float>(noclip_speed * 9000.0 * (dt < 0.1 ? dt : 0.1) / length);
  for (int k = 0; k < 3; ++k) noclip_pos[k] += move[k] * distance;
}

void noclip_update() {
  if (!noclip_on) {
    if (noclip_active) deactivate();
    return;
  }
  if (!(noclip_active & 1)) return;
  noclip_apply_mouse_mode();
  SDL_Window* window = ZANTORGetWindow();
  // Without the captured mouse the keys do nothing either; the cleared clock keeps this time out
  // of the next movement step.
  if (!window || noclip_mouse_enabled != 1 || !SDL_GetWindowRelativeMouseMode(window)) {
    noclip_last_ns = 0;
    return;
  }
  float dx = 0, dy = 0;
  SDL_GetRelativeMouseState(&dx, &dy);
  const bool* k = SDL_GetKeyboardState(nullptr);
  const tNoclipKeys keys = {k[SDL_SCANCODE_W], k[SDL_SCANCODE_A], k[SDL_SCANCODE_S], k[SDL_SCANCODE_D],
                            k[SDL_SCANCODE_E], k[SDL_SCANCODE_R], k[SDL_SCANCODE_Q], k[SDL_SCANCODE_F],
                            k[SDL_SCANCODE_Z], k[SDL_SCANCODE_X]};
  noclip_step(dx, dy, keys, SDL_GetTicksNS());
}

void noclip_apply_camera() {
  // First view after the switch goes on: start from the game camera's pose, so the picture does
  // not jump.
  if (noclip_on && !(noclip_active & 1)) {
    for (int k = 0; k < 3; ++k) noclip_pos[k] = camera_pos[k];
    noclip_yaw = worlddirn & ANGLE_MASK;
    noclip_pitch = clamp_pitch(signed_angle(camera_pitch));
    noclip_saved_viewdist = VIEWDIST;
    noclip_last_ns = 0;
    noclip_active = 1;
    noclip_apply_mouse_mode();
  }
  if (noclip_on) {
    VIEWDIST = noclip_saved_viewdist;
    const int32_t pitch = noclip_pitch & ANGLE_MASK;
    build_view_matrix(-1, noclip_yaw, pitch, 0, noclip_pos[0], noclip_pos[1], noclip_pos[2], 0, 0, 0);
    worlddirn = noclip_yaw;
    camera_pitch = pitch;
    camera_roll = 0;
    noclip_view_yaw = worlddirn;
    noclip_view_pitch = camera_pitch;
  } else if (noclip_active) {
    deactivate();
  }
}

void noclip_mouse_look() {
  if (!(free_look_on == 1 && g_mouse_drag)) {
    free_look_yaw = free_look_pitch = 0;
    g_mouse_drag_dx = g_mouse_drag_dy = 0;
    return;
  }
  // The motion is consumed here, so a second view in the same pass adds none and turns by the same
  // offset.
  const float dx = g_mouse_drag_dx, dy = g_mouse_drag_dy;
  g_mouse_drag_dx = g_mouse_drag_dy = 0;
  free_look_yaw = (free_look_yaw - static_cast<int32_t>(std::trunc(dx * 8))) & ANGLE_MASK;
  free_look_pitch = clamp_pitch(free_look_pitch - static_cast<int32_t>(std::trunc(dy * 8)));
  const int32_t yaw = (worlddirn + free_look_yaw) & ANGLE_MASK;
  // The sum is clamped as well as the offset: camera pitch 500 with offset 4000 gives 4032, not
  // 4500.
  const int32_t pitch = clamp_pitch(free_look_pitch + signed_angle(camera_pitch)) & ANGLE_MASK;
  build_view_matrix(-1, yaw, pitch, camera_roll, camera_pos[0], camera_pos[1], camera_pos[2], 0, 0, 0);
  worlddirn = yaw;
  camera_pitch = pitch;
}
