/*
 * Draws the race once per headset eye and delivers each picture to that eye's OpenXR swapchain.
 * For each eye, vr_render_eyes sets the head pose, lets the camera code compose it onto the car
 * camera, derives the projection and horizon from the resulting matrix, and draws on the GPU or,
 * failing that, in software. The texture is then copied with raw Vulkan calls, optionally saved as
 * a PNG, and described for the compositor. Session objects and located views live in g_vr, and
 * g_vr_head_pose carries the pose between the steps, so views must be located before the eyes are
 * drawn.
 */
#include "vr/vr_eyes.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/cars.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/views.h"
#include "core/camera.h"
#include "core/car_designs.h"
#include "core/free_camera.h"
#include "core/race_frame.h"
#include "platform/png_writer.h"
#include "platform/present.h"
#include "track/buildings.h"
#include "track/game_renderer.h"
#include "track/track_data.h"
#include "track/view_transform.h"
#include "vr/vr.h"
#include "vr/vr_log.h"
#include "vr/vr_view.h"

// The pose counts only between vr_head_set_pose and vr_head_clear_pose, but the base matrix saved
// in it stays readable afterwards.
tVrHeadPose g_vr_head_pose{};
tVrScreenshotState g_vr_screenshot{};
tVrEyeFigures g_vr_eye_figures{};

namespace {

// The far plane is in world units while the near plane is in metres and must be multiplied by the
// world scale before use.
constexpr float FAR_WORLD = 100000.0f;
constexpr float NEAR_METRES = 0.05f;

// Quaternion product in x, y, z, w order; the result turns by b first and then by a. The four
// results are held in locals, so `out` may be one of the inputs.
void quat_multiply(const float* a, const float* b, float* out) {
  const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

// Angle of (x, y) in 16384 units per turn. The cast truncates towards zero and the mask wraps
// negatives: -100.5 units become -100 and then 16284.
int32_t angle_units(double y, double x) {
  if (y == 0 && x == 0) return 0;
  return static_cast<int32_t>(std::atan2(y, x) * 16384.0 / 6.28318530718) & 0x3FFF;
}

}  // namespace

// ---- maths ----

void vr_quat_to_matrix(const float* q, float* m) {
  // Gives a row-major matrix for column vectors. The quaternion must have unit length, since
  // nothing here normalises it; otherwise the matrix would scale as well as turn.
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y - z * w);
  m[2] = 2 * (x * z + y * w);
  m[3] = 2 * (x * y + z * w);
  m[4] = 1 - 2 * (x * x + z * z);
  m[5] = 2 * (y * z - x * w);
  m[6] = 2 * (x * z - y * w);
  m[7] = 2 * (y * z + x * w);
  m[8] = 1 - 2 * (x * x + y * y);
}

void vr_matrix_transpose(const float* a, float* out) {
  // The temporary lets `out` be the input itself.
  float t[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t[c * 3 + r] = a[r * 3 + c];
  std::memcpy(out, t, sizeof t);
}

void vr_matrix_multiply(const float* a, const float* b, float* out) {
  // Built aside because callers may pass one of the factors as `out`.
  float t[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
  std::memcpy(out, t, sizeof t);
}

void vr_matrix_flip_z(float* m) {
  m[6] = -m[6];
  m[7] = -m[7];
  m[8] = -m[8];
}

// Places the head in the camera's frame. The camera matrix has forward as its third column while
// the headset's axes look along -z, so both rotation and offset are converted. A head 0.1 m
// forward (z = -0.1) at a scale of 100 moves the camera 10 units along its forward axis.
void vr_compose_head_pose(const float* matrix, const float* position, const float* orientation,
                          const float* head_position, float scale, float* out_matrix, float* out_position) {
  // D r D: the head's rotation in the camera's axes (row and column 3 of r
  // negated, the corner twice and so kept).
  float r[9];
  vr_quat_to_matrix(orientation, r);
  r[2] = -r[2];
  r[5] = -r[5];
  r[6] = -r[6];
  r[7] = -r[7];
  const float offset[3] = {head_position[0], head_position[1], -head_position[2]};
  float moved[3];
  // Worked out before out_matrix is written, so the caller may pass the same arrays for input and
  // output.
  for (int i = 0; i < 3; ++i)
    moved[i] = position[i] +
               scale * (matrix[i * 3] * offset[0] + matrix[i * 3 + 1] * offset[1] + matrix[i * 3 + 2] * offset[2]);
  vr_matrix_multiply(matrix, r, out_matrix);
  for (int i = 0; i < 3; ++i) out_position[i] = moved[i];
}

// Inverts the camera: for a pure rotation the transpose is the inverse, and its rows are then the
// camera's axes. Negating the third row makes forward -z, as the projection expects. The
// translation is chosen so that the eye position itself lands on the origin.
void vr_view_rotation(const float* matrix, const float* eye_position, float* out_rotation, float* out_translation) {
  vr_matrix_transpose(matrix, out_rotation);
  vr_matrix_flip_z(out_rotation);
  for (int i = 0; i < 3; ++i)
    out_translation[i] = -(out_rotation[i * 3] * eye_position[0] + out_rotation[i * 3 + 1] * eye_position[1] +
                           out_rotation[i * 3 + 2] * eye_position[2]);
}

// Writes projection times view in column-major order, although both factors are laid out row-major
// here.
void vr_eye_view_projection(float* out, const float* eye_position, const float* matrix, const XrFovf& fov,
                            float world_per_metre) {
  float r[9], t[3];
  vr_view_rotation(matrix, eye_position, r, t);
  const float view[16] = {r[0], r[1], r[2], t[0], r[3], r[4], r[5], t[1],
                          r[6], r[7], r[8], t[2], 0,    0,    0,    1};  // row-major
  // The four angles are signed, left and down normally negative, and need not be symmetric; the
  // third column of the projection shifts the picture for an off-centre eye. With ±0.733 radians
  // the tangents are about ±0.9, giving a scale of about 1.11 and no shift.
  const float tl = std::tan(fov.angleLeft), tr = std::tan(fov.angleRight), tu = std::tan(fov.angleUp),
              td = std::tan(fov.angleDown);
  const float n = NEAR_METRES * world_per_metre, f = FAR_WORLD;
  // Depth runs from 0 at the near plane to 1 at the far plane: z = -n gives 0, and z = -f gives f
  // divided by w = f.
  const float proj[16] = {2 / (tr - tl), 0, (tr + tl) / (tr - tl), 0, 0, 2 / (tu - td), (tu + td) / (tu - td), 0,
                          0, 0, f / (n - f), n * f / (n - f), 0, 0, -1, 0};  // row-major
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += proj[row * 4 + k] * view[k * 4 + col];
      // Swapping row and column here makes the column-major result.
      out[col * 4 + row] = s;
    }
}

// Gives a, b and c so that a*x + b*y + c is the upward part of the view ray through screen point
// (x, y), each from -1 to 1. It is zero on the horizon and positive above it. For a level camera
// with symmetric angles a and c are 0, which puts the horizon across the middle. Any output may be
// null.
void vr_horizon_coefficients(const float* m, float tan_left, float tan_right, float tan_up, float tan_down, float* a,
                             float* b, float* c) {
  if (a) *a = (tan_right - tan_left) * m[6] / 2;
  if (b) *b = (tan_up - tan_down) * m[7] / 2;
  if (c) *c = (tan_left + tan_right) * m[6] / 2 + (tan_up + tan_down) * m[7] / 2 + m[8];
}

// Recovers yaw, pitch and roll from a camera matrix. Yaw comes from the forward column's
// horizontal part, pitch from its height against its horizontal length, and roll from the right
// column. Null outputs are skipped.
void vr_camera_angles(const float* m, int32_t* yaw, int32_t* pitch, int32_t* roll) {
  const double y = std::atan2(static_cast<double>(m[5]), static_cast<double>(m[2]));
  const int32_t yaw_units = angle_units(m[5], m[2]);
  // The later steps use the unrounded yaw and pitch, so the truncation to whole units does not
  // carry over into the roll.
  const double cy = std::cos(y), sy = std::sin(y);
  const double h = m[2] * cy + m[5] * sy;
  const double p = (m[8] == 0 && h == 0) ? 0.0 : std::atan2(static_cast<double>(m[8]), h);
  const int32_t pitch_units = angle_units(m[8], h);
  const double cp = std::cos(p), sp = std::sin(p);
  // The right axis is measured against the up and right axes that a camera of the same yaw and
  // pitch would have without roll; the angle between them is the roll.
  const double roll_y = -(m[0] * cy + m[3] * sy) * sp + m[6] * cp, roll_x = m[0] * sy - m[3] * cy;
  if (yaw) *yaw = yaw_units;
  if (pitch) *pitch = pitch_units;
  if (roll) *roll = angle_units(roll_y, roll_x);
}

// Direction from the reference to the point, in degrees from -180 to 180. Closer than 0.001 units
// the direction would be mostly noise, so the caller's fallback is kept.
float vr_facing_angle_deg(float x, float y, float reference_x, float reference_y, float fallback) {
  const float dx = x - reference_x, dy = y - reference_y;
  if (dx * dx + dy * dy < 1e-6f) return fallback;
  return std::atan2(dy, dx) * 57.295776f;
}

// ---- head pose override ----

void vr_head_set_pose(float qx, float qy, float qz, float qw, float px, float py, float pz, float metres_to_world) {
  // Stores the pose for the next camera placement; the position is in metres and is scaled by
  // metres_to_world when composed. `applied` starts false, so vr_head_base_camera reports nothing
  // until a camera has really taken the pose.
  tVrHeadPose& h = g_vr_head_pose;
  h.orientation[0] = qx;
  h.orientation[1] = qy;
  h.orientation[2] = qz;
  h.orientation[3] = qw;
  h.position[0] = px;
  h.position[1] = py;
  h.position[2] = pz;
  h.metres_to_world = metres_to_world;
  h.active = true;
  h.applied = false;
}

void vr_head_clear_pose() {
  g_vr_head_pose.active = false;
  g_vr_head_pose.applied = false;
}

// Replaces the camera in place by the head's view of it and returns the new angles. Call it once
// per placed camera: a second call on the same arrays would add the head pose again and save the
// already turned camera as the base.
bool vr_head_apply_to_camera(float* matrix, float* position, int32_t* yaw, int32_t* pitch, int32_t* roll) {
  tVrHeadPose& h = g_vr_head_pose;
  if (!h.active || !matrix || !position) return false;
  // The untouched camera is saved first, because the copies further down overwrite it.
  for (int i = 0; i < 3; ++i) h.base_position[i] = position[i];
  vr_camera_angles(matrix, &h.base_yaw, nullptr, nullptr);
  std::memcpy(h.base_matrix, matrix, sizeof h.base_matrix);
  h.base_matrix_valid = true;
  h.applied = true;
  float m[9], p[3];
  vr_compose_head_pose(matrix, position, h.orientation, h.position, h.metres_to_world, m, p);
  std::memcpy(matrix, m, sizeof m);
  std::memcpy(position, p, sizeof p);
  vr_camera_angles(matrix, yaw, pitch, roll);
  return true;
}

bool vr_head_base_camera(float* position, int32_t* yaw) {
  const tVrHeadPose& h = g_vr_head_pose;
  if (!h.active || !h.applied) return false;
  if (position)
    for (int i = 0; i < 3; ++i) position[i] = h.base_position[i];
  if (yaw) *yaw = h.base_yaw;
  return true;
}

// Unlike vr_head_base_camera this asks neither for an active nor for an applied pose, so it still
// answers after the pose has been cleared, with the last saved matrix.
bool vr_head_base_camera_matrix(float* out) {
  if (!g_vr_head_pose.base_matrix_valid) return false;
  if (out) std::memcpy(out, g_vr_head_pose.base_matrix, sizeof g_vr_head_pose.base_matrix);
  return true;
}

// ---- views ----

void vr_scripted_head_views(int n, bool pitch_sweep, bool yaw_only, tVrView* out) {
  // A made-up head motion that depends on the frame number alone, so runs can be repeated. Yaw
  // turns one degree per frame and starts again at 360, while pitch and roll swing by at most 0.15
  // and 0.1 radians. Both eyes get the same pose, with no distance between them.
  const float degree = 3.14159265f / 180.0f;
  const float yaw = pitch_sweep ? 0.0f : static_cast<float>(n % 360) * degree;
  const float pitch = yaw_only ? 0.0f : 0.15f * std::sin(0.02f * n);
  const float roll = yaw_only ? 0.0f : 0.1f * std::sin(0.013f * n);
  const float qy[4] = {0, std::sin(yaw / 2), 0, std::cos(yaw / 2)};
  const float qx[4] = {std::sin(pitch / 2), 0, 0, std::cos(pitch / 2)};
  const float qz[4] = {0, 0, std::sin(roll / 2), std::cos(roll / 2)};
  float t[4], q[4];
  // Yaw times pitch times roll: roll acts first and yaw last, so the head turns about the upright
  // axis however it is tilted.
  quat_multiply(qy, qx, t);
  quat_multiply(t, qz, q);
  for (int e = 0; e < 2; ++e) {
    out[e].orientation = {q[0], q[1], q[2], q[3]};
    out[e].position =
        yaw_only ? XrVector3f{0, 0, 0} : XrVector3f{0.05f * std::sin(0.05f * n), 0, 0.02f * std::cos(0.05f * n)};
    out[e].fov = {-0.733f, 0.733f, 0.733f, -0.733f};
  }
}

// Fills both views, from the script or from the runtime. When the runtime fails, the previous
// frame's views are repeated; false comes back only if there are none yet, and then `out` is not
// written.
bool vr_locate_views(XrTime display_time, tVrView* out) {
  if (g_vr_scripted_head) {
    // Static, so the environment is looked at only on the first scripted call.
    static const bool pitch_sweep = std::getenv("ZANTOR_VR_FAKE_HEAD_PITCH_SWEEP") != nullptr;
    static const bool yaw_only = std::getenv("ZANTOR_VR_FAKE_HEAD_YAW_ONLY") != nullptr;
    vr_scripted_head_views(g_vr.presented_frames, pitch_sweep, yaw_only, out);
    return true;
  }
  XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO};
  info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  info.displayTime = display_time;
  info.space = g_vr.local_space;
  XrViewState state{XR_TYPE_VIEW_STATE};
  XrView located[VR_MAX_VIEWS];
  // OpenXR requires the type field to be set in every output element before the call.
  for (XrView& v : located) v = XrView{XR_TYPE_VIEW};
  uint32_t count = 0;
  const XrResult result = xrLocateViews(g_vr.session, &info, &state, VR_MAX_VIEWS, &count, located);
  if (XR_FAILED(result) || count < 2) {
    vr_log("ERROR", "xrLocateViews failed or returned <2 views (XrResult=%d, count=%u)", static_cast<int>(result),
           count);
    if (!g_vr.has_last_views) return false;
    out[0] = g_vr.last_views[0];
    out[1] = g_vr.last_views[1];
    return true;
  }
  for (int e = 0; e < 2; ++e) {
    // Orientation and position are judged separately: if only positional tracking is lost, the
    // head still turns while its position stays where it was last.
    if (state.viewStateFlags & XR_VIEW_STATE_ORIENTATION_VALID_BIT)
      out[e].orientation = located[e].pose.orientation;
    else
      out[e].orientation = g_vr.has_last_views ? g_vr.last_views[e].orientation : XrQuaternionf{0, 0, 0, 1};
    if (state.viewStateFlags & XR_VIEW_STATE_POSITION_VALID_BIT)
      out[e].position = located[e].pose.position;
    else
      out[e].position = g_vr.has_last_views ? g_vr.last_views[e].position : XrVector3f{0, 0, 0};
    out[e].fov = located[e].fov;
  }
  // What was handed out is stored, fallback values included, so a longer loss of tracking keeps
  // repeating the last good pose.
  g_vr.last_views[0] = out[0];
  g_vr.last_views[1] = out[1];
  g_vr.has_last_views = true;
  return true;
}

// A positive setting wins; otherwise the scale is the hitbox length of car 0's design divided by
// 4.2 metres. A box 420 units long gives 100 units per metre. It is looked up on each call, so a
// change of design takes effect at once.
float vr_resolve_meters_to_world() {
  if (g_vr_meters_to_world > 0) return g_vr_meters_to_world;
  static float last_length = -1.0f, factor = 100.0f;
  static bool warned = false;
  const int design = car_design_valid(Car[0].design) ? Car[0].design : 0;
  const float(*box)[3] = car_model_boxes[design];
  const float x = box[1][0] - box[0][0], y = box[3][1] - box[0][1];
  const float length = x > y ? x : y;
  if (length > 0) {
    // Recalculates and logs only when the length changes, which keeps a per-frame caller from
    // flooding the log.
    if (length != last_length) {
      last_length = length;
      factor = length / 4.2f;
      vr_log("INFO",
             "vr_resolve_meters_to_world: car design %d hitbox length %.3f world units -> %.4f world units/meter "
             "(reference car length %.2fm)",
             design, length, factor, 4.2);
    }
    return factor;
  }
  if (!warned) {
    warned = true;
    vr_log("WARN",
           "vr_resolve_meters_to_world: car design %d hitbox spans are X=%.3f Y=%.3f (expected positive) -- falling "
           "back to 100 world units/meter",
           design, x, y);
  }
  return 100.0f;
}

// ---- copies ----

VkResult vr_copy_to_swapchain_image(VkImage source, uint32_t source_width, uint32_t source_height, VkImage image,
                                    uint32_t width, uint32_t height) {
  // Records, submits and waits in one go. The single command buffer can be reset here because a
  // successful run returns only once the queue is idle.
  VkCommandBuffer cb = g_vr.command_buffer;
  vkResetCommandBuffer(cb, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  VkResult result = vkBeginCommandBuffer(cb, &begin);
  if (result != VK_SUCCESS) return result;
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageMemoryBarrier to_copy[2] = {{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER}, {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER}};
  to_copy[0].srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  to_copy[0].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  // The source has to arrive in the shader-read layout and is put back into it below, so its owner
  // in SDL finds it as it left it.
  to_copy[0].oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  to_copy[0].newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  to_copy[0].image = source;
  to_copy[1].srcAccessMask = 0;
  to_copy[1].dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  // An undefined old layout lets the driver drop the previous contents, which is fine because the
  // whole image is overwritten.
  to_copy[1].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  to_copy[1].newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  to_copy[1].image = image;
  for (VkImageMemoryBarrier& b : to_copy) {
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.subresourceRange = range;
  }
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 2, to_copy);
  // Equal sizes take the plain copy, which moves the bytes unchanged. Otherwise a blit scales with
  // linear filtering, and a blit also converts between formats.
  if (source_width == width && source_height == height) {
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {width, height, 1};
    vkCmdCopyImage(cb, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                   &region);
  } else {
    VkImageBlit region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.srcOffsets[1] = {static_cast<int32_t>(source_width), static_cast<int32_t>(source_height), 1};
    region.dstOffsets[1] = {static_cast<int32_t>(width), static_cast<int32_t>(height), 1};
    vkCmdBlitImage(cb, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                   &region, VK_FILTER_LINEAR);
  }
  VkImageMemoryBarrier back[2] = {to_copy[0], to_copy[1]};
  back[0].srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  back[0].dstAccessMask = 0;
  back[0].oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  back[0].newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  back[1].srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  back[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  back[1].oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  // The colour-attachment layout is the one the OpenXR runtime expects of a colour image when it
  // is released.
  back[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0,
                       nullptr, 0, nullptr, 2, back);
  result = vkEndCommandBuffer(cb);
  if (result != VK_SUCCESS) return result;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cb;
  result = vkQueueSubmit(g_vr.vk_queue, 1, &submit, VK_NULL_HANDLE);
  if (result != VK_SUCCESS) return result;
  // Waiting here replaces a fence: when this succeeds, the copy is finished and the caller can
  // release the swapchain image.
  return vkQueueWaitIdle(g_vr.vk_queue);
}

namespace {

// ---- the eye drawn by the software renderer ----
//
// A build whose GPU scene back end renders no offscreen view (or a renderer
// in software mode) still shows the race: the eye's view is drawn into the
// 8-bit frame from the eye's camera, converted through the palette and
// uploaded into a texture, which the copy scales into the eye's image.

struct tSoftwareEye {
  // Texture and upload buffer are made together for one frame size; a width of 0 means there is no
  // usable pair.
  SDL_GPUTexture* texture;
  SDL_GPUTransferBuffer* upload;
  int width, height;
  std::vector<uint8_t> rgba;
};
tSoftwareEye software_eye{};

// The 8-bit frame as eye 0 left it. With GPU eyes the frame holds only the
// HUD, whose view part is drawn with eye 0 alone, and eye 1's frame start
// clears the frame: it is put back after the eyes, so that what the race
// frame draws next (the pause menu and the rest) lands on the whole HUD and
// the headset's HUD layer shows both.
std::vector<uint8_t> eye_zero_frame;
// Once set it stays set in this file, so a failing GPU back end is not tried again for each frame.
bool software_eyes = false;

// Turns the 8-bit frame into a texture through the palette and returns it, or null on failure. The
// texture remains owned by software_eye and is reused until the size changes, so callers must not
// release it.
SDL_GPUTexture* upload_software_eye(const uint8_t* frame, int width, int height) {
  tSoftwareEye& s = software_eye;
  SDL_GPUDevice* device = g_vr.gpu_device;
  if (!frame || !working_palette || width <= 0 || height <= 0) return nullptr;
  if (!s.texture || s.width != width || s.height != height) {
    if (s.texture) SDL_ReleaseGPUTexture(device, s.texture);
    if (s.upload) SDL_ReleaseGPUTransferBuffer(device, s.upload);
    // Cleared before the new objects are made, so that a failure below cannot leave handles that
    // were already released. As the width then stays 0, the next call releases whatever was half
    // made and tries again.
    s = tSoftwareEye{};
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    // The copy into the eye scales (a blit, which converts between formats):
    // into an sRGB swapchain the frame's bytes only stay as they are when
    // they are read as sRGB too.
    const bool srgb =
        g_vr.swapchain_format == VK_FORMAT_R8G8B8A8_SRGB || g_vr.swapchain_format == VK_FORMAT_B8G8R8A8_SRGB;
    info.format = srgb ? SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM_SRGB : SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
    info.width = static_cast<Uint32>(width);
    info.height = static_cast<Uint32>(height);
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    s.texture = SDL_CreateGPUTexture(device, &info);
    SDL_GPUTransferBufferCreateInfo transfer{};
    transfer.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    transfer.size = static_cast<Uint32>(width * height * 4);
    s.upload = SDL_CreateGPUTransferBuffer(device, &transfer);
    if (!s.texture || !s.upload) {
      vr_log("WARN", "eye: software eye texture creation failed: %s", SDL_GetError());
      return nullptr;
    }
    s.width = width;
    s.height = height;
  }
  // Cycling lets SDL hand out fresh memory if the buffer is still in use by an earlier upload.
  void* mapped = SDL_MapGPUTransferBuffer(device, s.upload, true);
  if (!mapped) return nullptr;
  convert_pixels(frame, static_cast<size_t>(width) * height, working_palette, static_cast<uint8_t*>(mapped));
  SDL_UnmapGPUTransferBuffer(device, s.upload);
  SDL_GPUCommandBuffer* cb = SDL_AcquireGPUCommandBuffer(device);
  if (!cb) return nullptr;
  SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cb);
  SDL_GPUTextureTransferInfo from{s.upload, 0, static_cast<Uint32>(width), static_cast<Uint32>(height)};
  SDL_GPUTextureRegion to{};
  to.texture = s.texture;
  to.w = static_cast<Uint32>(width);
  to.h = static_cast<Uint32>(height);
  to.d = 1;
  SDL_UploadToGPUTexture(pass, &from, &to, false);
  SDL_EndGPUCopyPass(pass);
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cb);
  if (!fence) return nullptr;
  // The copy into the eye goes through a Vulkan command buffer that SDL knows nothing about, so
  // the upload has to be finished before the texture is returned.
  SDL_WaitForGPUFences(device, true, &fence, 1);
  SDL_ReleaseGPUFence(device, fence);
  return s.texture;
}

void release_image(XrSwapchain swapchain) {
  XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
  xrReleaseSwapchainImage(swapchain, &release);
}

// Counts the chunks whose centre lies in front of the current camera and beyond the far plane. It
// reads view_matrix and camera_pos, so it must run while eye 0's camera is still in place.
void eye_zero_figures() {
  const int chunks = chunk_count < 500 ? chunk_count : 500;
  const float f[3] = {view_matrix[0][2], view_matrix[1][2], view_matrix[2][2]};
  int front = 0, beyond = 0;
  float deepest = 0;
  for (int i = 0; i < chunks; ++i) {
    float d = 0;
    // The stored centre is negated, so the minus sign restores it; the sum is the distance along
    // the forward axis.
    for (int k = 0; k < 3; ++k) d += (-track_chunks[i].fNegCentre[k] - camera_pos[k]) * f[k];
    if (d > 0) ++front;
    if (d > FAR_WORLD) ++beyond;
    if (d > deepest) deepest = d;
  }
  g_vr_eye_figures.chunks_in_front = front;
  g_vr_eye_figures.chunks_beyond_far = beyond;
  g_vr_eye_figures.max_chunk_depth = deepest;
}

// Eye 0's stability figures of this frame; the eye dumps log the last ones.
tVrSpriteSummary sprite_figures{0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0};
tVrBuildingSummary building_figures{};
int32_t quad_figures[10];

// Copies eye 0's figures into the variables above right after the drawing, so that
// log_eye_diagnostics can print them later if this frame is dumped.
void collect_eye_zero_diagnostics() {
  // The count is held between 0 and MAX_BUILDINGS before it is used as an index limit.
  const int32_t placed = building_count < 0 ? 0 : building_count > MAX_BUILDINGS ? MAX_BUILDINGS : building_count;
  for (int32_t b = 0; b < placed; ++b) vr_bld_diag_count_missing(b, building_boxes[b]);
  vr_sprite_diag_take(&sprite_figures);
  vr_bld_diag_take(&building_figures);
  game_render_take_eye_quad_stats(quad_figures);
}

float mean_of(float sum, int n) { return n > 0 ? sum / static_cast<float>(n) : 0.0f; }

// Only the effect figures are fetched here; the sprite, building and quad figures are the copies
// made by collect_eye_zero_diagnostics, which must therefore have run for the same eye.
void log_eye_diagnostics(int frame) {
  int in_view = 0, culled_near = 0, culled_size = 0;
  float mean = 0, largest = 0;
  tVrPlacementSample first{};
  const int effects =
      vr_view_take_placement_stats(&in_view, &mean, &largest, &first, &culled_near, &culled_size);
  g_vr_eye_figures.effects = effects;
  vr_log("INFO",
         "effect diag frame %d eye0: effects=%d inView=%d cutInView near=%d size=%d placementErrNdc mean=%.4f "
         "max=%.4f first placed=(%.4f,%.4f) true=(%.4f,%.4f) flat VIEWDIST=%d xbase=%d ybase=%d scr_size=%d win=%dx%d",
         frame, effects, in_view, culled_near, culled_size, mean, largest, first.flat_x, first.flat_y, first.true_x,
         first.true_y, VIEWDIST, xbase, ybase, scr_size, screen_width, screen_height);
  const tVrSpriteSummary& s = sprite_figures;
  vr_log("INFO",
         "sprite diag frame %d eye0: billboards=%d inView=%d adjDriftNdc n=%d mean=%.4f max=%.4f cumDriftNdc n=%d "
         "mean=%.4f max=%.4f maxWorldMove=%.1f first id=%d yaw=%.2f centerNdc=(%.4f,%.4f) worlddirn=%d",
         frame, s.billboards, s.in_view, s.adjacent_n, mean_of(s.adjacent_sum, s.adjacent_n), s.adjacent_max,
         s.cumulative_n, mean_of(s.cumulative_sum, s.cumulative_n), s.cumulative_max, s.max_world_move, s.first_id,
         s.first_yaw, s.first_x, s.first_y, worlddirn);
  const tVrBuildingSummary& b = building_figures;
  vr_log("INFO",
         "building diag frame %d eye0: buildings=%d inView=%d polys=%d inView=%d drawn=%d droppedInView backface=%d "
         "near=%d other=%d unvisited=%d adjPolys=%d flips backface=%d near=%d other=%d unvisited=%d buildingPops=%d "
         "firstPop=%d maxWorldMove=%.1f maxNdcDrift=%.4f selectedMissing=%d firstMissing=%d queue=%d overflow=%d "
         "selected=%d",
         frame, b.buildings, b.buildings_in_view, b.polygons, b.polygons_in_view, b.drawn, b.dropped_in_view[1],
         b.dropped_in_view[2], b.dropped_in_view[3], b.dropped_in_view[4], b.adjacent_polygons, b.flips[1], b.flips[2],
         b.flips[3], b.flips[4], b.building_pops, b.first_pop, b.max_world_move, b.max_ndc_drift, b.selected_missing,
         b.first_missing, b.queue, b.overflow, building_view_count);
  // The entries alternate: even ones belong to the track, odd ones to the buildings.
  const int32_t* q = quad_figures;
  vr_log("INFO",
         "quad diag frame %d eye0: track inView=%d matched=%d new=%d texChanged=%d uvChanged=%d building inView=%d "
         "matched=%d new=%d texChanged=%d uvChanged=%d",
         frame, q[0], q[2], q[4], q[6], q[8], q[1], q[3], q[5], q[7], q[9]);
}

}  // namespace

// Draws and delivers every eye of the frame. An early return leaves eyes_rendered at 0, even if
// eye 0 was already delivered, so the count never stands for half a pair.
void vr_render_eyes(uint8_t* frame, int32_t car, int32_t camera_type) {
  g_vr.eyes_rendered = 0;
  g_vr.eyes_on_gpu = false;
  if (!g_vr.views_valid) {
    game_render_cancel_frame(renderer);
    return;
  }
  const uint32_t eyes = g_vr.view_count > 1 ? 2 : 1;
  const float world_per_metre = vr_resolve_meters_to_world();
  for (uint32_t e = 0; e < eyes; ++e) {
    const tVrView& view = g_vr.views[e];
    // Eye 0 draws into the frame already begun by the caller; eye 1 needs a frame of its own.
    if (e == 1) game_render_begin_frame(renderer);
    // Decided anew for each eye and after the frame start, because that is where the renderer
    // switches between GPU and software.
    const bool software = software_eyes || game_render_is_software(renderer) || !game_render_gpu_backend(renderer);
    g_vr.eyes_on_gpu = !software;
    // Must come before the camera is placed, since the camera code picks the pose up through
    // vr_head_apply_to_camera.
    vr_head_set_pose(view.orientation.x, view.orientation.y, view.orientation.z, view.orientation.w,
                     view.position.x, view.position.y, view.position.z, world_per_metre);
    camera_place_view(camera_type, car, 0);
    noclip_apply_camera();
    noclip_mouse_look();
    // Read after the camera calls, so that view_matrix and camera_pos already hold the eye's final
    // view; the projection and the horizon both derive from it.
    const float* m = &view_matrix[0][0];
    float view_projection[16];
    vr_eye_view_projection(view_projection, camera_pos, m, view.fov, world_per_metre);
    game_render_set_view_projection(renderer, view_projection);
    const float tl = std::tan(view.fov.angleLeft), tr = std::tan(view.fov.angleRight),
                tu = std::tan(view.fov.angleUp), td = std::tan(view.fov.angleDown);
    float a, b, c;
    vr_horizon_coefficients(m, tl, tr, tu, td, &a, &b, &c);
    vr_view_set_horizon_plane(a, b, c);
    vr_view_set_eye_frustum(tl, tr, tu, td, NEAR_METRES * world_per_metre, FAR_WORLD);
    vr_view_take_placement_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    vr_bld_diag_enable(e == 0);
    game_render_quad_diag_set_eye(e == 0);
    draw_view(frame, car, camera_type, true, 0);
    // In software mode the frame holds the scene itself rather than just the HUD, so there is
    // nothing to keep.
    if (e == 0 && !software && frame)
      eye_zero_frame.assign(frame, frame + static_cast<size_t>(screen_width) * screen_height);
    game_render_quad_diag_set_eye(0);
    if (e == 0) {
      collect_eye_zero_diagnostics();
      eye_zero_figures();
    }
    vr_bld_diag_enable(false);
    // The pose, the horizon and the frustum are dropped as soon as the eye is drawn, so that later
    // drawing outside the eyes does not pick them up.
    vr_head_clear_pose();
    vr_view_clear_horizon_plane();
    vr_view_clear_eye_frustum();

    XrSwapchain swapchain = g_vr.eye_swapchains[e];
    const uint32_t width = g_vr.view_configs[e].recommendedImageRectWidth;
    const uint32_t height = g_vr.view_configs[e].recommendedImageRectHeight;
    uint32_t index = 0;
    XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
    // With no image acquired there is none to release, so this path only cancels the frame.
    if (XR_FAILED(xrAcquireSwapchainImage(swapchain, &acquire, &index))) {
      game_render_cancel_frame(renderer);
      return;
    }
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    wait.timeout = XR_INFINITE_DURATION;
    // OpenXR wants acquire, wait, release in that order. From here on each exit releases the
    // image, otherwise the swapchain would run out of images to acquire.
    if (XR_FAILED(xrWaitSwapchainImage(swapchain, &wait))) {
      game_render_cancel_frame(renderer);
      XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
      const XrResult r = xrReleaseSwapchainImage(swapchain, &release);
      if (XR_FAILED(r))
        vr_log("WARN", "xrReleaseSwapchainImage after a failed xrWaitSwapchainImage also failed as expected (XrResult=%d)",
               static_cast<int>(r));
      return;
    }
    uint32_t image_count = 0;
    xrEnumerateSwapchainImages(swapchain, 0, &image_count, nullptr);
    std::vector<XrSwapchainImageVulkanKHR> images(image_count, XrSwapchainImageVulkanKHR{XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR});
    // The usual two calls: the first asks for the count, the second fills the list. The acquired
    // index is checked against that list before it is used.
    if (image_count == 0 ||
        XR_FAILED(xrEnumerateSwapchainImages(swapchain, image_count, &image_count,
                                             reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()))) ||
        index >= image_count) {
      release_image(swapchain);
      game_render_cancel_frame(renderer);
      return;
    }
    const VkImage image = images[index].image;

    SDL_GPUTexture* texture = nullptr;
    uint32_t texture_width = width, texture_height = height;
    if (!software) {
      texture = game_render_render_offscreen(renderer, static_cast<int>(width), static_cast<int>(height));
      // The texture is next read by a Vulkan copy outside SDL, so the GPU has to finish drawing it
      // first. The fence taken here is ours to release.
      if (SDL_GPUFence* fence = game_render_take_frame_fence(renderer)) {
        SDL_WaitForGPUFences(g_vr.gpu_device, true, &fence, 1);
        SDL_ReleaseGPUFence(g_vr.gpu_device, fence);
      }
      if (!texture) {
        // The GPU scene gave no view: the eyes are drawn in software from
        // the next frame on (the renderer switches at its frame start).
        vr_log("WARN", "eye %u: the GPU scene back end rendered no offscreen view; drawing the eyes with the "
                       "software renderer from now on", e);
        software_eyes = true;
        game_render_set_software(renderer, 1);
        release_image(swapchain);
        return;
      }
    } else {
      // This texture has the size of the game screen, not of the eye, so the copy below usually
      // has to scale it.
      texture = upload_software_eye(frame, screen_width, screen_height);
      texture_width = static_cast<uint32_t>(screen_width);
      texture_height = static_cast<uint32_t>(screen_height);
      if (!texture) {
        release_image(swapchain);
        return;
      }
    }
    const VkImage source = vr_texture_vk_image(texture);
    if (!source) {
      vr_log("ERROR", "SDL_GetGPUTextureProperties did not expose a VkImage for the resolved eye texture (is this "
                      "the patched SDL fork?)");
      release_image(swapchain);
      return;
    }

    // A request is taken up at eye 0 only, so both pictures share one base name and one that
    // arrives between the eyes waits for the next frame.
    if (e == 0 && g_vr_screenshot.pending) {
      g_vr_screenshot.pending = false;
      g_vr_screenshot.now = vr_screenshot_path();
    }
    if (g_vr_screenshot.now) {
      char path[420];
      std::snprintf(path, sizeof path, "%s_eye%u.png", g_vr_screenshot.base, e);
      const bool saved = software ? vr_texture_write_png(texture, static_cast<int>(texture_width),
                                                         static_cast<int>(texture_height), path)
                                  : game_render_dump_texture(renderer, texture, static_cast<int>(width),
                                                             static_cast<int>(height), path) != 0;
      if (saved)
        vr_log("INFO", "screenshot: saved %s (%ux%u)", path, texture_width, texture_height);
      else
        vr_log("WARN", "screenshot: could not save %s", path);
    }
    const int presented = g_vr.presented_frames;
    // With a start of 0 and an interval of 90, frames 0, 90 and 180 are dumped. The interval must
    // not be 0, as it is the divisor.
    if (g_vr_eye_dump_dir[0] && presented >= g_vr_eye_dump_from &&
        (presented - g_vr_eye_dump_from) % g_vr_eye_dump_every == 0) {
      char path[320];
      std::snprintf(path, sizeof path, "%s/eye%u_frame%d.png", g_vr_eye_dump_dir, e, presented);
      const bool dumped = software ? vr_texture_write_png(texture, static_cast<int>(texture_width),
                                                          static_cast<int>(texture_height), path)
                                   : game_render_dump_texture(renderer, texture, static_cast<int>(width),
                                                              static_cast<int>(height), path) != 0;
      if (dumped) {
        vr_log("INFO", "eye PNG dump: %s (track chunks in front=%d beyond far plane %.0f=%d, max chunk depth %.0f)",
               path, g_vr_eye_figures.chunks_in_front, FAR_WORLD, g_vr_eye_figures.chunks_beyond_far,
               g_vr_eye_figures.max_chunk_depth);
        if (e == 0) log_eye_diagnostics(presented);
      } else {
        vr_log("WARN", "eye PNG dump failed for %s", path);
      }
    }

    const VkResult copied = vr_copy_to_swapchain_image(source, texture_width, texture_height, image, width, height);
    // A failed copy is only logged; the image is still released and submitted, which keeps the
    // swapchain going.
    if (copied != VK_SUCCESS) vr_log("WARN", "eye %u: the copy into the swapchain image failed (VkResult=%d)", e, copied);
    release_image(swapchain);

    // The compositor corrects for head movement since the drawing, so it must be given exactly the
    // pose and field of view this eye was drawn with.
    XrCompositionLayerProjectionView& pv = g_vr.projection_views[e];
    pv = XrCompositionLayerProjectionView{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW};
    pv.pose.orientation = view.orientation;
    pv.pose.position = view.position;
    pv.fov = view.fov;
    pv.subImage.swapchain = swapchain;
    pv.subImage.imageRect = {{0, 0}, {static_cast<int32_t>(width), static_cast<int32_t>(height)}};
    pv.subImage.imageArrayIndex = 0;
  }
  g_vr.eyes_rendered = g_vr.view_count;
  // The size test skips the restore when no frame was kept or when the screen size has changed
  // since, either of which would make the copy the wrong length.
  if (g_vr.eyes_on_gpu && eye_zero_frame.size() == static_cast<size_t>(screen_width) * screen_height)
    std::memcpy(frame, eye_zero_frame.data(), eye_zero_frame.size());
}

// ---- screenshots ----

void vr_screenshot_request() {
  // Only raises a flag; the files are written by vr_render_eyes when it next reaches eye 0.
  g_vr_screenshot.pending = true;
  g_vr_screenshot.frames_left = 120;
}

// Picks a folder and builds the base name shared by both eyes, from the local time and a running
// number. False means that no name could be made, and the running number then stays as it was.
bool vr_screenshot_path() {
  char folder[400];
  bool made = false;
  if (const char* base = SDL_GetBasePath()) {
    std::snprintf(folder, sizeof folder, "%sscreenshots", base);
    made = SDL_CreateDirectory(folder);
  }
  // The folder beside the program may be read-only, so the user's preference folder is tried next.
  // SDL_GetPrefPath returns memory that the caller frees, unlike SDL_GetBasePath.
  if (!made) {
    if (char* pref = SDL_GetPrefPath("ZANTOR", "zantor-vr")) {
      std::snprintf(folder, sizeof folder, "%sscreenshots", pref);
      SDL_free(pref);
      made = SDL_CreateDirectory(folder);
    }
  }
  if (!made) {
    vr_log("WARN", "screenshot: no writable screenshots folder: %s", SDL_GetError());
    return false;
  }
  std::tm local{};
  const std::time_t now = std::time(nullptr);
  const bool clock = now != static_cast<std::time_t>(-1) && localtime_r(&now, &local);
  // Without a clock the date and time print as zeros, and only the running number keeps the names
  // apart.
  if (!clock) local = std::tm{};
  const int n =
      std::snprintf(g_vr_screenshot.base, sizeof g_vr_screenshot.base, "%s/shot_%04d%02d%02d-%02d%02d%02d_%02d",
                    folder, clock ? local.tm_year + 1900 : 0, clock ? local.tm_mon + 1 : 0, local.tm_mday,
                    local.tm_hour, local.tm_min, local.tm_sec, g_vr_screenshot.count + 1);
  // snprintf returns the length it needed, so this catches a name that was cut short instead of
  // writing to a wrong path.
  if (n < 0 || static_cast<size_t>(n) >= sizeof g_vr_screenshot.base) {
    vr_log("WARN", "screenshot: no writable screenshots folder: %s", "the folder's path is too long");
    return false;
  }
  ++g_vr_screenshot.count;
  return true;
}

// Reads a texture back from the GPU and stores it as a PNG, blocking until the GPU is done. It
// takes four bytes per pixel; true means that the file was written.
bool vr_texture_write_png(SDL_GPUTexture* texture, int width, int height, const char* path) {
  SDL_GPUDevice* device = g_vr.gpu_device;
  if (!device || !texture || width <= 0 || height <= 0 || !path) return false;
  SDL_GPUTransferBufferCreateInfo info{};
  info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
  info.size = static_cast<Uint32>(width * height * 4);
  SDL_GPUTransferBuffer* download = SDL_CreateGPUTransferBuffer(device, &info);
  if (!download) return false;
  bool ok = false;
  if (SDL_GPUCommandBuffer* cb = SDL_AcquireGPUCommandBuffer(device)) {
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cb);
    SDL_GPUTextureRegion from{};
    from.texture = texture;
    from.w = static_cast<Uint32>(width);
    from.h = static_cast<Uint32>(height);
    from.d = 1;
    SDL_GPUTextureTransferInfo to{download, 0, static_cast<Uint32>(width), static_cast<Uint32>(height)};
    SDL_DownloadFromGPUTexture(pass, &from, &to);
    SDL_EndGPUCopyPass(pass);
    if (SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cb)) {
      // The mapped memory holds the picture only after the download has completed, so mapping
      // waits for the fence.
      if (SDL_WaitForGPUFences(device, true, &fence, 1)) {
        if (void* mapped = SDL_MapGPUTransferBuffer(device, download, false)) {
          ok = write_png_rgba(path, static_cast<const uint8_t*>(mapped), width, height) == 0;
          SDL_UnmapGPUTransferBuffer(device, download);
        }
      }
      SDL_ReleaseGPUFence(device, fence);
    }
  }
  SDL_ReleaseGPUTransferBuffer(device, download);
  return ok;
}

// Has to run while the GPU device still exists. The handles are reset, so a later software eye
// simply creates them anew.
void vr_eyes_release() {
  if (software_eye.texture) SDL_ReleaseGPUTexture(g_vr.gpu_device, software_eye.texture);
  if (software_eye.upload) SDL_ReleaseGPUTransferBuffer(g_vr.gpu_device, software_eye.upload);
  software_eye = tSoftwareEye{};
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<uint8_t>().swap(eye_zero_frame);
}
