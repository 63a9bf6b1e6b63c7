// The eyes: each VR frame the runtime's eye views are located (or, for
// automated runs, scripted), and during the game's pass the race drawing
// hands its view to vr_render_eyes, which draws the ordinary 3-D view once
// per eye and copies it into the eye's swapchain image. The head pose enters
// the game as an override of the car camera: the camera code places the
// camera for the car as usual and then composes the tracked pose onto it, so
// the world and the HUD logic keep their flat-screen camera while the eye
// sees from the head. Also the metres-to-world scale, the eye projection,
// the screenshot request and the eye PNG dumps. Main thread only.
//
// Matrices are the game's 3x3 view rotation (view_matrix) in storage order
// m0..m8: its third column is the viewing direction, world z is up. The flip
// D = diag(1, 1, -1) converts between OpenXR's eye axes (looking along -z)
// and the game's camera axes (looking along +z).
#pragma once
#include <cstdint>

#include "vr/vr_runtime.h"

struct tVrHeadPose {
  float orientation[4];  // x, y, z, w
  float position[3];     // metres
  float metres_to_world;
  bool active, applied;
  float base_position[3];
  int32_t base_yaw;
  bool base_matrix_valid;
  float base_matrix[9];
};
extern tVrHeadPose g_vr_head_pose;

bool vr_locate_views(XrTime display_time, tVrView* out_views);
// The eye views of the scripted head for presented frame `n`.
void vr_scripted_head_views(int n, bool pitch_sweep, bool yaw_only, tVrView* out_views);
// Draws both eyes of the race view into their swapchains (the caller began
// the renderer's frame); `car` and `camera_type` are the view's.
void vr_render_eyes(uint8_t* frame, int32_t car, int32_t camera_type);
float vr_resolve_meters_to_world();

void vr_quat_to_matrix(const float* q, float* out);
void vr_matrix_transpose(const float* a, float* out);
void vr_matrix_multiply(const float* a, const float* b, float* out);
void vr_matrix_flip_z(float* m);
void vr_compose_head_pose(const float* matrix, const float* position, const float* orientation,
                          const float* head_position, float scale, float* out_matrix, float* out_position);
void vr_view_rotation(const float* matrix, const float* eye_position, float* out_rotation, float* out_translation);
// The eye's view-projection (column-major), near plane 5 cm, far 100000
// world units; depth 0 at the near and 1 at the far plane.
void vr_eye_view_projection(float* out, const float* eye_position, const float* matrix, const XrFovf& fov,
                            float world_per_metre);
void vr_horizon_coefficients(const float* matrix, float tan_left, float tan_right, float tan_up, float tan_down,
                             float* a, float* b, float* c);
void vr_camera_angles(const float* matrix, int32_t* yaw, int32_t* pitch, int32_t* roll);
float vr_facing_angle_deg(float x, float y, float reference_x, float reference_y, float fallback);

void vr_head_set_pose(float qx, float qy, float qz, float qw, float px, float py, float pz, float metres_to_world);
void vr_head_clear_pose();
// Called by the camera code after it placed a view's camera: composes the
// active pose onto it; false (nothing changed) without a pose.
bool vr_head_apply_to_camera(float* matrix, float* position, int32_t* yaw, int32_t* pitch, int32_t* roll);
bool vr_head_base_camera(float* position, int32_t* yaw);
bool vr_head_base_camera_matrix(float* out);

// Screenshots: the request of the controllers' gesture, the path of the
// next one, and a GPU texture written as a PNG.
void vr_screenshot_request();
bool vr_screenshot_path();
bool vr_texture_write_png(SDL_GPUTexture* texture, int width, int height, const char* path);
struct tVrScreenshotState {
  bool pending;
  int frames_left;
  bool now;
  char base[400];
  int count;
};
extern tVrScreenshotState g_vr_screenshot;

// Releases what the eyes kept for the run (at shutdown).
void vr_eyes_release();

// Copies (or, for different sizes, scales) a GPU texture's image in
// shader-read-only layout into a swapchain image on the VR command buffer,
// waits for the queue and leaves the image in colour-attachment layout.
VkResult vr_copy_to_swapchain_image(VkImage source, uint32_t source_width, uint32_t source_height, VkImage image,
                                    uint32_t width, uint32_t height);
// The chunk depth figures of the last rendered eye 0 and the number of
// effects it saw (the test freeze waits for them).
struct tVrEyeFigures {
  int chunks_in_front, chunks_beyond_far;
  float max_chunk_depth;
  int effects;
  double cpu_ms;
};
extern tVrEyeFigures g_vr_eye_figures;
