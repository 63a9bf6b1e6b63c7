/*
 * Turns flat pictures (the 8-bit menu frame, the race HUD and a generated comfort vignette) into
 * OpenXR quad layers floating in the headset. For each picture, palette pixels or generated ones
 * go through an upload buffer into an SDL GPU texture, and vr_quad_submit copies that texture into
 * a swapchain image and fills in a layer description. vr_quads_update does this once per frame and
 * keeps the results in the file's static records; vr_quads_append_layers then hands out pointers
 * into those records, so it has to run after the update. The maths helpers in between work on
 * plain numbers and touch none of that state. vr_quads_destroy releases the GPU and OpenXR objects
 * and resets the records, so that a later update starts from nothing.
 */
#include "vr/vr_quads.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/game_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "track/game_renderer.h"
#include "vr/vr_eyes.h"
#include "vr/vr_log.h"
#include "vr/vr_options.h"

// ---- quads ----

bool vr_quad(XrSession session, int64_t format, uint32_t width, uint32_t height, const char* name, tVrQuad* out) {
  if (!out) return false;
  *out = tVrQuad{XR_NULL_HANDLE, width, height, name};
  // The usage flags include transfer destination because vr_quad_submit fills the images by a
  // Vulkan copy, not by drawing into them.
  XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
  info.usageFlags =
      XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
  info.format = format;
  info.sampleCount = 1;
  info.width = width;
  info.height = height;
  info.faceCount = 1;
  info.arraySize = 1;
  info.mipCount = 1;
  const XrResult result = xrCreateSwapchain(session, &info, &out->swapchain);
  if (XR_FAILED(result)) {
    // A null handle is what the rest of the file tests for "no quad", so a failed creation must
    // leave exactly that.
    out->swapchain = XR_NULL_HANDLE;
    vr_log("WARN", "vr_quad(%s): xrCreateSwapchain failed (XrResult=%d)", name, static_cast<int>(result));
    return false;
  }
  vr_log("INFO", "vr_quad(%s): created %ux%u swapchain", name, width, height);
  return true;
}

// Gives back the image taken by xrAcquireSwapchainImage. Once the wait has succeeded, each way out
// of vr_quad_submit has to pass through here exactly once, or later acquires run out of images. A
// failure is only logged, as the caller can do nothing more with the image.
void vr_quad_release_image(tVrQuad* quad) {
  XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
  const XrResult result = xrReleaseSwapchainImage(quad->swapchain, &release);
  if (XR_FAILED(result))
    vr_log("WARN", "vr_quad_submit(%s): xrReleaseSwapchainImage failed (XrResult=%d)", quad->name,
           static_cast<int>(result));
}

// The handle is cleared after destruction, so a second call does nothing and the update functions
// see the quad as missing. Width, height and name stay as they were.
void vr_quad_destroy(tVrQuad* quad) {
  if (!quad) return;
  if (quad->swapchain) xrDestroySwapchain(quad->swapchain);
  quad->swapchain = XR_NULL_HANDLE;
}

// Copies the source texture into the quad's next swapchain image and describes it as a layer in
// `out`, which must not be null. Nothing is shown yet: the layer reaches the compositor only when
// its pointer is put on the frame's list. On failure `out` holds an empty layer and the result is
// false, so the caller must not list it.
bool vr_quad_submit(tVrQuad* quad, SDL_GPUTexture* source, uint32_t width, uint32_t height, XrSpace space,
                    const XrPosef& pose, XrExtent2Df size, bool alpha, XrCompositionLayerQuad* out) {
  *out = XrCompositionLayerQuad{XR_TYPE_COMPOSITION_LAYER_QUAD};
  // The size must equal the quad's own, because the copy below uses the same width and height on
  // both sides and does no scaling.
  if (!quad || !quad->swapchain || !source || width != quad->width || height != quad->height) {
    vr_log("WARN", "vr_quad_submit(%s): bad args (swapchain=%p src=%p %ux%u vs quad %ux%u)",
           quad ? quad->name : "?", quad ? static_cast<void*>(quad->swapchain) : nullptr,
           static_cast<void*>(source), width, height, quad ? quad->width : 0, quad ? quad->height : 0);
    return false;
  }
  const VkImage source_image = vr_texture_vk_image(source);
  if (!source_image) {
    vr_log("ERROR", "vr_quad_submit(%s): no VkImage on the source texture (patched SDL fork?)", quad->name);
    return false;
  }
  uint32_t index = 0;
  XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
  XrResult result = xrAcquireSwapchainImage(quad->swapchain, &acquire, &index);
  if (XR_FAILED(result)) {
    vr_log("WARN", "vr_quad_submit(%s): xrAcquireSwapchainImage failed (XrResult=%d)", quad->name,
           static_cast<int>(result));
    return false;
  }
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  // Blocks until the compositor has finished reading this image; writing into it earlier would
  // break the swapchain's rules.
  wait.timeout = XR_INFINITE_DURATION;
  result = xrWaitSwapchainImage(quad->swapchain, &wait);
  if (XR_FAILED(result)) {
    vr_log("WARN", "vr_quad_submit(%s): xrWaitSwapchainImage failed (XrResult=%d)", quad->name,
           static_cast<int>(result));
    return false;
  }
  // The usual two-call pattern: capacity 0 asks for the number of images, and the second call
  // fills that many entries.
  uint32_t count = 0;
  result = xrEnumerateSwapchainImages(quad->swapchain, 0, &count, nullptr);
  if (XR_SUCCEEDED(result) && count == 0) {
    vr_log("WARN", "vr_quad_submit(%s): no swapchain images (count=%u)", quad->name, count);
    vr_quad_release_image(quad);
    return false;
  }
  // Each entry needs its structure type set before the call, as OpenXR checks it on the array
  // passed in.
  std::vector<XrSwapchainImageVulkanKHR> images(count, XrSwapchainImageVulkanKHR{XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR});
  if (XR_SUCCEEDED(result))
    result = xrEnumerateSwapchainImages(quad->swapchain, count, &count,
                                        reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()));
  if (XR_FAILED(result) || index >= count || !images[index].image) {
    vr_log("WARN", "vr_quad_submit(%s): xrEnumerateSwapchainImages failed (XrResult=%d, index %u of %u)", quad->name,
           static_cast<int>(result), index, count);
    vr_quad_release_image(quad);
    return false;
  }
  const VkResult copied = vr_copy_to_swapchain_image(source_image, width, height, images[index].image, width, height);
  if (copied != VK_SUCCESS) {
    vr_quad_release_image(quad);
    vr_log("WARN", "vr_quad_submit(%s): vkQueueSubmit failed (VkResult=%d)", quad->name, static_cast<int>(copied));
    return false;
  }
  // The compositor reads the most recently released image of a swapchain, so the release has to
  // come before the frame that uses this layer ends.
  vr_quad_release_image(quad);
  // The textures here hold colours that were not multiplied by their alpha, so the compositor is
  // told to do it. Without `alpha` no flag is set and the quad is drawn opaque.
  out->layerFlags = alpha ? (XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
                             XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT)
                          : 0;
  out->space = space;
  out->eyeVisibility = XR_EYE_VISIBILITY_BOTH;
  out->subImage.swapchain = quad->swapchain;
  out->subImage.imageRect = {{0, 0}, {static_cast<int32_t>(width), static_cast<int32_t>(height)}};
  out->subImage.imageArrayIndex = 0;
  out->pose = pose;
  out->size = size;
  return true;
}

// ---- maths ----

float vr_yaw_from_quat(float x, float y, float z, float w) {
  // The two arguments are the x and z parts of the rotated +Z axis, so pitch and roll are dropped
  // and only the heading remains. For a quarter turn about Y, (0, 0.707, 0, 0.707), they are 1 and
  // 0, which gives 90 degrees.
  return std::atan2(2 * (z * x + w * y), 1 - 2 * (x * x + y * y));
}

// Finds the point `distance` ahead of `p` at the same height, with an orientation turned about the
// vertical axis alone, so a panel placed there stands upright and faces `p`. Forward is -Z at yaw
// 0: from (0, 1.6, 0) with distance 2 the point is (0, 1.6, -2), and at 90 degrees it is (-2, 1.6,
// 0). Either output may be null.
void vr_anchor_in_front(const XrVector3f& p, float yaw, float distance, XrVector3f* out_position,
                        XrQuaternionf* out_orientation) {
  if (out_position) *out_position = {p.x - std::sin(yaw) * distance, p.y, p.z - std::cos(yaw) * distance};
  if (out_orientation) *out_orientation = {0, std::sin(yaw / 2), 0, std::cos(yaw / 2)};
}

// Cuts a w by h HUD frame into pieces and places each relative to the middle of a sheet `width_m`
// metres wide. Returns how many entries of `out` were written: 0 for unusable input, 1 for the
// whole sheet, 6 for the split layouts, so `out` needs room for six. Writing the test as !(width_m
// > 0) turns away NaN as well.
int vr_hud_layout_rects(int layout, int w, int h, float width_m, tVrHudLayer* out) {
  if (!out || !(width_m > 0) || h < 40 || w < 64) return 0;
  const float height_m = width_m * static_cast<float>(h) / static_cast<float>(w);
  if (layout != 1 && layout != 2) {
    out[0] = {0, 0, w, h, 0, 0, width_m, height_m};
    return 1;
  }
  // Layout 1 moves the panels half of their full shift, layout 2 all of it.
  const float u = layout == 1 ? 0.5f : 1.0f;
  struct tPanel {
    int x0, y0, x1, y1, dx, dy;
    bool moves;
  };
  // Edges and shifts are in pixels of a 640x400 frame. The six rectangles cover that frame with no
  // gap or overlap, and a change to one edge must be matched in its neighbours, or part of the HUD
  // is lost or shown twice. The last one, the centre, stays in place.
  static const tPanel panels[6] = {{0, 0, 175, 240, -240, -79, true},      {175, 0, 464, 96, -8, -155, true},
                                   {464, 0, 640, 190, 245, -134, true},    {0, 240, 175, 400, -240, 140, true},
                                   {464, 190, 640, 400, 239, 126, true}, {175, 96, 464, 400, 0, 0, false}};
  const float sx = width_m / static_cast<float>(w), sy = height_m / static_cast<float>(h);
  for (int i = 0; i < 6; ++i) {
    const tPanel& p = panels[i];
    // Both edges are scaled first and the size is their difference, so neighbours still meet after
    // integer rounding. At w = 320 the edge 175 becomes 87 for the panel on its left and for the
    // one on its right.
    const int x = w * p.x0 / 640, y = h * p.y0 / 400;
    const int width = w * p.x1 / 640 - x, height = h * p.y1 / 400 - y;
    const float k = p.moves ? u : 0.0f;
    tVrHudLayer& l = out[i];
    l.x = x;
    l.y = y;
    l.width = width;
    l.height = height;
    // The distance from the sheet's middle to the panel's middle, plus the shift, in pixels and
    // then in metres. For the first panel at w = 640, width_m = 1.2 and layout 2 this is (87.5 -
    // 320 - 240) * 0.001875, about -0.89 m; layout 1 gives about -0.66 m.
    l.offset_x = (static_cast<float>(x) + width / 2.0f - w / 2.0f + p.dx * w / 640.0f * k) * sx;
    // Negated because pixel rows count downward while y in the pose points up.
    l.offset_y = -(static_cast<float>(y) + height / 2.0f - h / 2.0f + p.dy * h / 400.0f * k) * sy;
    l.size_width = static_cast<float>(width) * sx;
    l.size_height = static_cast<float>(height) * sy;
  }
  return 6;
}

float vr_vignette_target_strength(int setting) { return setting == 1 ? 0.75f : setting == 2 ? 1.0f : 0.0f; }

// Moves the stored strength toward a target set by the turn rate in degrees per second, and
// returns it. Turning the setting off clears it at once, without a fade. A zero or negative `dt`
// leaves the strength alone.
float vr_vignette_update(tVrVignette* v, int setting, float rate, float dt, bool paused) {
  if (!v) return 0;
  const float m = vr_vignette_target_strength(setting);
  if (m == 0) {
    v->strength = 0;
    return 0;
  }
  if (dt <= 0) return v->strength;
  // While paused the target is the setting's full strength, whatever the rate.
  float target = m;
  if (!paused) {
    // Mild begins at 30 deg/s and is full at 120; strong begins at 15 and is full at 70. Mild at
    // 75 deg/s gives t = 0.5 and a target of 0.375.
    const float r0 = setting == 1 ? 30.0f : 15.0f, span = setting == 1 ? 90.0f : 55.0f;
    float t = (rate - r0) / span;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    target = t * m;
  }
  // Closes in quickly and opens slowly, so the edge does not flicker between two bends. These are
  // time constants in seconds: rising from 0 toward 0.375, the strength is about 0.24 after 0.12
  // s. The exponential form gives the same curve at any frame rate.
  const float tau = target > v->strength ? 0.12f : 0.9f;
  v->strength += (1 - std::exp(-dt / tau)) * (target - v->strength);
  if (v->strength < 0) v->strength = 0;
  // Matters when the setting goes from strong to mild: a strength of 1 drops to 0.75 at this step
  // instead of fading down to it.
  if (v->strength > m) v->strength = m;
  return v->strength;
}

// The angle of the rotation between two 3x3 rotation matrices. The sum of the element products is
// 1 + 2 cos(angle), so equal matrices give 3 and 0 degrees, and a sum of 1 gives 90 degrees. Both
// must store their elements in the same order; which order does not matter.
float vr_turn_angle_deg(const float* a, const float* b) {
  float sum = 0;
  for (int i = 0; i < 9; ++i) sum += a[i] * b[i];
  float c = (sum - 1) / 2;
  // Rounding can push the cosine slightly past 1, where acos would return NaN and spoil the stored
  // vignette strength.
  c = c < -1 ? -1 : c > 1 ? 1 : c;
  return std::acos(c) * 57.295776f;
}

// The half angle of the clear opening: 75 degrees at strength 0, 26 at 1 and above, and 38.25 at
// 0.75.
float vr_vignette_half_angle_deg(float strength) {
  if (strength < 0) return 75;
  return 75 - 49 * (strength < 1 ? strength : 1);
}

// The divisor is tan(26 degrees), the radius of the clear hole that vr_vignette_fill draws, so the
// scale is 1 at full strength. A weaker vignette is the same picture made larger: at 0.75 the
// scale is about 1.62. The three functions share this constant and have to change together.
float vr_vignette_quad_scale(float strength) {
  return std::tan(vr_vignette_half_angle_deg(strength) * 0.017453292f) / 0.4877326f;
}

// Draws the vignette as black pixels with varying alpha. `pixels` must hold 512 * 512 * 4 bytes.
void vr_vignette_fill(uint8_t* pixels) {
  if (!pixels) return;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      // Measures each pixel's centre from the middle of the picture, which reaches 3.5 units to
      // each side. A unit is the tangent of the viewing angle when the quad has scale 1.
      const float u = (x + 0.5f - 256) / 256 * 3.5f, v = (y + 0.5f - 256) / 256 * 3.5f;
      const float r = std::sqrt(u * u + v * v);
      float t = (r - 0.4877326f) / 0.6f;
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      uint8_t* p = pixels + (static_cast<size_t>(y) * 512 + x) * 4;
      p[0] = p[1] = p[2] = 0;
      // A smooth step from clear at radius 0.488 to opaque at 1.088, with no visible ring at
      // either end. Everything out to the picture's edge is opaque.
      p[3] = static_cast<uint8_t>(std::lround(255 * t * t * (3 - 2 * t)));
    }
}

// Each bit of the mask stands for one state below 20: 1 to 12 and 15 to 18 show the quad, while 0,
// 13, 14 and 19 do not. States from 20 up always show it, and testing them first also keeps the
// shift below the word's 32 bits, beyond which it would be undefined.
bool vr_menu_state_shows_quad(uint32_t state) { return state >= 20 || ((0x79FFEu >> state) & 1u); }

// ---- the frame's quads ----

namespace {

// The orientation needs w = 1, because an all-zero quaternion is no rotation and the runtime may
// reject the pose.
XrPosef identity_at(float x, float y, float z) {
  XrPosef pose{};
  pose.orientation.w = 1;
  pose.position = {x, y, z};
  return pose;
}

// The 256 colours of a palette (6-bit components stored red, blue, green, as
// master_palette) as RGBA8 words, opaque.
void palette_colours(const uint8_t* palette, uint32_t* colours) {
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = palette + i * 3;
    // Stretches 0..63 to 0..255: 63 gives 255 and 32 gives 129. A component above 63 would spill
    // into the next colour's byte.
    const uint32_t red = c[0] * 255u / 63u, green = c[2] * 255u / 63u, blue = c[1] * 255u / 63u;
    colours[i] = red | (green << 8) | (blue << 16) | 0xFF000000u;
  }
}

// Creates a sampled RGBA8 texture and its upload buffer.
SDL_GPUTexture* make_texture(uint32_t width, uint32_t height, SDL_GPUTransferBuffer** upload) {
  SDL_GPUTextureCreateInfo info{};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
  info.width = width;
  info.height = height;
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  SDL_GPUTexture* texture = SDL_CreateGPUTexture(g_vr.gpu_device, &info);
  SDL_GPUTransferBufferCreateInfo transfer{};
  transfer.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  transfer.size = width * height * 4;
  *upload = texture ? SDL_CreateGPUTransferBuffer(g_vr.gpu_device, &transfer) : nullptr;
  // The texture can be valid while `*upload` is null, so callers check both and release whichever
  // exists.
  return texture;
}

// Copies the upload buffer into the texture and waits for the GPU to finish, so the pixels are in
// place before vr_quad_submit or a PNG dump reads the texture. The price is a stall of the calling
// thread.
bool upload_texture(SDL_GPUTexture* texture, SDL_GPUTransferBuffer* upload, uint32_t width, uint32_t height) {
  SDL_GPUCommandBuffer* cb = SDL_AcquireGPUCommandBuffer(g_vr.gpu_device);
  if (!cb) return false;
  SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(cb);
  SDL_GPUTextureTransferInfo from{upload, 0, width, height};
  SDL_GPUTextureRegion to{};
  to.texture = texture;
  to.w = width;
  to.h = height;
  to.d = 1;
  SDL_UploadToGPUTexture(pass, &from, &to, false);
  SDL_EndGPUCopyPass(pass);
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cb);
  if (!fence) return false;
  SDL_WaitForGPUFences(g_vr.gpu_device, true, &fence, 1);
  SDL_ReleaseGPUFence(g_vr.gpu_device, fence);
  return true;
}

// Menu quad.
struct tMenuQuad {
  tVrQuad quad;
  SDL_GPUTexture* texture;
  SDL_GPUTransferBuffer* upload;
  uint32_t width, height;
  // The last frame shown, one byte per pixel. Together with palette_copy it lets update_menu_quad
  // skip the upload when nothing changed.
  std::vector<uint8_t> frame_copy;
  uint8_t palette_copy[768];
  bool uploaded, present;
  XrCompositionLayerQuad layer;
  // The size whose creation failed last, or zeros. It stops a failing creation from being tried
  // and logged again each frame; a different size is tried afresh.
  int failed_width, failed_height;
  XrPosef anchor;
  // valid: an anchor has been found at some time. pending: the current state still wants a new
  // one. warned: the missing head pose was already logged for this state.
  bool anchor_valid, anchor_pending, anchor_warned;
  uint32_t state;
  int state_frames;
  int dumps;
};
tMenuQuad menu{};

// HUD quad.
struct tHudQuad {
  tVrQuad quad;
  SDL_GPUTexture* texture;
  SDL_GPUTransferBuffer* upload;
  int failed_width, failed_height;
  bool shown;
  int shown_frames, frames_total, dumps;
  // -1 matches no real layout or count, so the first HUD frame is logged.
  int logged_layout = -1, logged_layers = -1;
  bool logged_paused = false;
  XrCompositionLayerQuad layers[6];
  int layer_count;
};
tHudQuad hud{};

// Vignette.
struct tVignetteQuad {
  tVrQuad quad;
  SDL_GPUTexture* texture;
  // create_tried is set before the only attempt and cleared only by vr_quads_destroy, so a failed
  // vignette stays off until then.
  bool create_tried, shown;
  int shown_frames;
  tVrVignette state;
  bool has_last_camera;
  float last_camera[9];
  float max_rate;
  int window_frames;
  uint64_t last_tick;
  // Kept here and not on the stack, because vr_quads_append_layers gives out its address.
  XrCompositionLayerQuad layer;
};
tVignetteQuad vignette{};

// Also used before a rebuild at a new size, so it leaves the anchor, the state and the failed size
// alone. Clearing `uploaded` forces the next frame through the full upload.
void destroy_menu() {
  vr_quad_destroy(&menu.quad);
  if (menu.texture) SDL_ReleaseGPUTexture(g_vr.gpu_device, menu.texture);
  if (menu.upload) SDL_ReleaseGPUTransferBuffer(g_vr.gpu_device, menu.upload);
  menu.texture = nullptr;
  menu.upload = nullptr;
  menu.frame_copy.clear();
  menu.uploaded = false;
}

void update_menu_quad() {
  // Cleared first, so each early return below leaves the menu off this frame's layer list.
  menu.present = false;
  if (game_state != menu.state) {
    menu.state = game_state;
    menu.state_frames = 0;
    // Each change of state asks for a new anchor, so the panel appears where the player is looking
    // at that moment and then stays put in the room.
    menu.anchor_pending = vr_menu_state_shows_quad(game_state);
    menu.anchor_warned = false;
  }
  if (!vr_menu_state_shows_quad(game_state) || !g_vr.frame_state.shouldRender) return;

  if (menu.anchor_pending) {
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    const XrResult r =
        xrLocateSpace(g_vr.view_space, g_vr.local_space, g_vr.frame_state.predictedDisplayTime, &location);
    // Both flags are required: without a valid orientation or position the pose fields have no
    // meaning.
    const XrSpaceLocationFlags both = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
    if (XR_SUCCEEDED(r) && (location.locationFlags & both) == both) {
      const XrQuaternionf& q = location.pose.orientation;
      const float yaw = vr_yaw_from_quat(q.x, q.y, q.z, q.w);
      vr_anchor_in_front(location.pose.position, yaw, 2.0f, &menu.anchor.position, &menu.anchor.orientation);
      menu.anchor_valid = true;
      menu.anchor_pending = false;
      vr_log("INFO", "menu quad: anchored for frontend state %d at (%.2f,%.2f,%.2f) yaw=%.1f deg",
             static_cast<int>(game_state), menu.anchor.position.x, menu.anchor.position.y, menu.anchor.position.z,
             yaw * 57.295776f);
    } else if (!menu.anchor_warned) {
      menu.anchor_warned = true;
      vr_log("WARN", "menu quad: no valid head pose (XrResult=%d flags=0x%llx); %s until one arrives",
             static_cast<int>(r), static_cast<unsigned long long>(location.locationFlags),
             menu.anchor_valid ? "keeping the previous anchor" : "using the default anchor");
    }
  }
  const XrPosef pose = menu.anchor_valid ? menu.anchor : identity_at(0, 0, -2);

  const int w = screen_width, h = screen_height;
  if (!screen_buffer || !working_palette || w <= 0 || h <= 0) return;
  const bool missing = !menu.quad.swapchain || !menu.texture || !menu.upload || menu.width != static_cast<uint32_t>(w) ||
                       menu.height != static_cast<uint32_t>(h);
  if (missing && !(w == menu.failed_width && h == menu.failed_height)) {
    destroy_menu();
    // The size is noted as failed before the attempt and cleared only when all three objects
    // exist.
    menu.failed_width = w;
    menu.failed_height = h;
    vr_quad(g_vr.session, g_vr.swapchain_format, static_cast<uint32_t>(w), static_cast<uint32_t>(h), "menu",
            &menu.quad);
    menu.texture = make_texture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), &menu.upload);
    menu.width = static_cast<uint32_t>(w);
    menu.height = static_cast<uint32_t>(h);
    if (menu.quad.swapchain && menu.texture && menu.upload) {
      menu.failed_width = menu.failed_height = 0;
      menu.frame_copy.assign(static_cast<size_t>(w) * h, 0);
    } else {
      vr_log("WARN", "menu quad: texture/transfer buffer creation failed: %s", SDL_GetError());
      destroy_menu();
    }
  }
  if (!menu.quad.swapchain || !menu.texture || !menu.upload) return;

  const size_t pixels = static_cast<size_t>(w) * h;
  // Same pixels and same palette: the image released last is still in the swapchain, so only the
  // pose is refreshed. The palette is compared too, because a fade changes colours while the
  // indices stay the same.
  if (menu.uploaded && std::memcmp(menu.frame_copy.data(), screen_buffer, pixels) == 0 &&
      std::memcmp(menu.palette_copy, working_palette, 768) == 0) {
    menu.layer.pose = pose;
    menu.present = true;
  } else {
    // The `true` lets SDL hand out other memory if the GPU still uses the old contents, instead of
    // overwriting them.
    if (void* mapped = SDL_MapGPUTransferBuffer(g_vr.gpu_device, menu.upload, true)) {
      uint32_t colours[256];
      palette_colours(working_palette, colours);
      uint8_t* out = static_cast<uint8_t*>(mapped);
      for (size_t i = 0; i < pixels; ++i) std::memcpy(out + i * 4, &colours[screen_buffer[i]], 4);
      SDL_UnmapGPUTransferBuffer(g_vr.gpu_device, menu.upload);
      if (!upload_texture(menu.texture, menu.upload, menu.width, menu.height))
        vr_log("WARN", "menu quad: upload submit failed: %s", SDL_GetError());
    }
    // 2.3 m wide with the frame's own proportions; 640x400 gives a height of about 1.44 m.
    const XrExtent2Df size{2.3f, 2.3f * static_cast<float>(h) / static_cast<float>(w)};
    menu.uploaded =
        vr_quad_submit(&menu.quad, menu.texture, menu.width, menu.height, g_vr.local_space, pose, size, false,
                       &menu.layer);
    if (menu.uploaded) {
      // Remembered only after a successful submit, so a failed frame is tried again even if the
      // picture does not change.
      std::memcpy(menu.frame_copy.data(), screen_buffer, pixels);
      std::memcpy(menu.palette_copy, working_palette, 768);
    }
    menu.present = menu.uploaded;
  }
  if (!menu.present) return;

  // Extras: menu screenshots and the dump of a state's 45th menu frame.
  if (g_vr_screenshot.pending) {
    // Cleared before writing, so one request makes one attempt even if the file cannot be saved.
    g_vr_screenshot.pending = false;
    if (vr_screenshot_path()) {
      char path[420];
      std::snprintf(path, sizeof path, "%s_%s.png", g_vr_screenshot.base, "menu");
      if (vr_texture_write_png(menu.texture, w, h, path))
        vr_log("INFO", "screenshot: saved %s (%dx%d)", path, w, h);
      else
        vr_log("WARN", "screenshot: could not save %s: %s", path, SDL_GetError());
    }
  }
  if (menu.state_frames++ == 44 && g_vr_eye_dump_dir[0]) {
    char path[320];
    std::snprintf(path, sizeof path, "%s/menu%02d_state%d_%dx%d.png", g_vr_eye_dump_dir, menu.dumps++,
                  static_cast<int>(game_state), w, h);
    if (vr_texture_write_png(menu.texture, w, h, path))
      vr_log("INFO", "menu quad PNG dump: %s", path);
    else
      vr_log("WARN", "menu quad PNG dump failed for %s: %s", path, SDL_GetError());
  }
}

void destroy_hud() {
  vr_quad_destroy(&hud.quad);
  if (hud.texture) SDL_ReleaseGPUTexture(g_vr.gpu_device, hud.texture);
  if (hud.upload) SDL_ReleaseGPUTransferBuffer(g_vr.gpu_device, hud.upload);
  hud.texture = nullptr;
  hud.upload = nullptr;
}

// The HUD layer of this frame: the whole 8-bit frame as the race drew it
// after the eyes, so that what the frame adds to the view's HUD (the pause
// menu with its dimming, the quit question, "PAUSED BY", the replay file
// menu, the network texts) is in it. Colour 0 is clear, or the dimming's
// black where the frame dimmed the view. False when it cannot be made.
bool upload_hud_frame(int w, int h) {
  if (!hud.quad.swapchain || hud.quad.width != static_cast<uint32_t>(w) ||
      hud.quad.height != static_cast<uint32_t>(h) || !hud.texture || !hud.upload) {
    // This size has already failed, so the HUD stays off until the frame size changes or the quads
    // are destroyed.
    if (w == hud.failed_width && h == hud.failed_height) return false;
    destroy_hud();
    hud.texture = make_texture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), &hud.upload);
    if (!hud.texture || !hud.upload ||
        !vr_quad(g_vr.session, g_vr.swapchain_format, static_cast<uint32_t>(w), static_cast<uint32_t>(h), "hud",
                 &hud.quad)) {
      if (!hud.texture || !hud.upload)
        vr_log("WARN", "hud quad: texture/transfer buffer creation failed: %s", SDL_GetError());
      destroy_hud();
      hud.failed_width = w;
      hud.failed_height = h;
      return false;
    }
    hud.failed_width = hud.failed_height = 0;
    vr_log("INFO", "hud quad: swapchain %dx%d (palette[0] rgb6=%d,%d,%d)", w, h, master_palette[0], master_palette[2],
           master_palette[1]);
  }
  void* mapped = SDL_MapGPUTransferBuffer(g_vr.gpu_device, hud.upload, true);
  if (!mapped) return false;
  uint32_t colours[256];
  palette_colours(master_palette, colours);
  const float dim = game_render_frame_dim(renderer);
  // Entry 0 becomes black with the dimming as its alpha: 0 is fully clear and 0.5 gives an alpha
  // of 128. The other 255 colours stay opaque.
  colours[0] = static_cast<uint32_t>(std::lround(255 * (dim < 0 ? 0 : dim > 1 ? 1 : dim))) << 24;
  uint8_t* out = static_cast<uint8_t*>(mapped);
  const size_t pixels = static_cast<size_t>(w) * h;
  for (size_t i = 0; i < pixels; ++i) std::memcpy(out + i * 4, &colours[screen_buffer[i]], 4);
  SDL_UnmapGPUTransferBuffer(g_vr.gpu_device, hud.upload);
  if (upload_texture(hud.texture, hud.upload, static_cast<uint32_t>(w), static_cast<uint32_t>(h))) return true;
  vr_log("WARN", "hud quad: upload submit failed: %s", SDL_GetError());
  return false;
}

// Uploads the race or pause frame once, then shows it as one sheet or as six pieces fixed to the
// head. The layer count starts at zero, so a frame that fails on the way shows no HUD.
void update_hud_quad() {
  const bool race = game_state == GAME_STATE_RACE, paused = game_state == GAME_STATE_PAUSE_MENU;
  bool shown = false;
  hud.layer_count = 0;
  // Software eyes draw the view into the frame itself (and the HUD with it).
  const int w = screen_width, h = screen_height;
  if ((race || paused) && g_vr.eyes_rendered && g_vr.eyes_on_gpu && screen_buffer && w > 0 && h > 0 &&
      upload_hud_frame(w, h)) {
    // The pause sheet is larger and centred to be read; the race HUD is smaller and sits 0.15 m
    // lower.
    const float width_m = paused ? 1.6f : 1.2f;
    const XrExtent2Df size{width_m, width_m * static_cast<float>(h) / static_cast<float>(w)};
    const float lift = paused ? 0.0f : -0.15f;
    XrCompositionLayerQuad submitted;
    shown = vr_quad_submit(&hud.quad, hud.texture, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                           g_vr.view_space, identity_at(0, lift, -1.5f), size, true, &submitted);
    if (shown) {
      tVrHudLayer rects[6];
      const int layout = vr_options_get().hud;
      const int n = paused ? 1 : vr_hud_layout_rects(layout, w, h, 1.2f, rects);
      if (n < 2) {
        hud.layers[0] = submitted;
        hud.layer_count = 1;
      } else {
        for (int i = 0; i < n; ++i) {
          // The pieces differ only in image rectangle, position and size. They share the one
          // swapchain image submitted above, so splitting the HUD needs no further copies.
          XrCompositionLayerQuad& l = hud.layers[i];
          l = submitted;
          l.subImage.imageRect = {{rects[i].x, rects[i].y}, {rects[i].width, rects[i].height}};
          l.pose.position = {rects[i].offset_x, rects[i].offset_y + lift, -1.5f};
          l.size = {rects[i].size_width, rects[i].size_height};
        }
        hud.layer_count = n;
      }
      // A layout chosen on the pause menu's VR page is logged at once, though
      // the paused sheet stays one layer.
      if (layout != hud.logged_layout || hud.layer_count != hud.logged_layers || paused != hud.logged_paused) {
        hud.logged_layout = layout;
        hud.logged_layers = hud.layer_count;
        hud.logged_paused = paused;
        vr_log("INFO", "hud quad: layout %s, %d layer(s)%s", vr_hud_layout_name(layout), hud.layer_count,
               paused ? " (paused: the pause menu is always one sheet)" : "");
      }
      // Dumps HUD frames 44, 104, 164 and so on, counted from 0, and stops after eight files.
      if (g_vr_eye_dump_dir[0] && hud.dumps < 8 && hud.frames_total >= 44 && (hud.frames_total - 44) % 60 == 0) {
        char path[320];
        std::snprintf(path, sizeof path, "%s/hud%02d_frame%d_%dx%d.png", g_vr_eye_dump_dir, hud.dumps++,
                      g_vr.presented_frames, w, h);
        if (vr_texture_write_png(hud.texture, w, h, path))
          vr_log("INFO", "hud quad PNG dump: %s (frontend state %d)", path, static_cast<int>(game_state));
        else
          vr_log("WARN", "hud quad PNG dump failed for %s: %s", path, SDL_GetError());
      }
      ++hud.frames_total;
      if (g_vr_screenshot.now) {
        char path[420];
        std::snprintf(path, sizeof path, "%s_%s.png", g_vr_screenshot.base, "hud");
        if (vr_texture_write_png(hud.texture, w, h, path))
          vr_log("INFO", "screenshot: saved %s (%dx%d)", path, w, h);
        else
          vr_log("WARN", "screenshot: could not save %s: %s", path, SDL_GetError());
      }
    }
  }
  if (shown && !hud.shown) {
    vr_log("INFO", "hud quad: shown (frontend state %d, presented frame %d)", static_cast<int>(game_state),
           g_vr.presented_frames);
    hud.shown_frames = 0;
  } else if (!shown && hud.shown) {
    vr_log("INFO", "hud quad: hidden after %d frames (frontend state %d, presented frame %d)", hud.shown_frames,
           static_cast<int>(game_state), g_vr.presented_frames);
  }
  if (shown) ++hud.shown_frames;
  hud.shown = shown;
}

void destroy_vignette() {
  vr_quad_destroy(&vignette.quad);
  if (vignette.texture) SDL_ReleaseGPUTexture(g_vr.gpu_device, vignette.texture);
  vignette.texture = nullptr;
}

// Measures how fast the cockpit turns, eases the vignette strength from that, and submits the quad
// while it is strong enough to see.
void update_vignette() {
  const uint64_t now = SDL_GetTicks();
  // The first call has no earlier tick, so its time step is 0 and no strength builds up.
  const float dt = vignette.last_tick ? static_cast<float>(now - vignette.last_tick) / 1000.0f : 0.0f;
  vignette.last_tick = now;
  const int setting = vr_options_get().vignette;
  const bool race = game_state == GAME_STATE_RACE, paused = game_state == GAME_STATE_PAUSE_MENU;
  float strength = 0;
  if (setting != 0 && g_vr.eyes_rendered && (race || paused)) {
    // A long stall counts as at most 0.1 s, so the vignette does not jump in one step afterwards.
    const float dtc = dt < 0.1f ? dt : 0.1f;
    if (race) {
      float rate = 0;
      float camera[9];
      if (vr_head_base_camera_matrix(camera)) {
        // A rate needs a previous matrix and a time step above zero, as the angle is divided by
        // it. Two updates within the same millisecond give a rate of 0.
        if (dtc > 0 && vignette.has_last_camera) {
          rate = vr_turn_angle_deg(vignette.last_camera, camera) / dtc;
          if (rate > 720) rate = 0;  // a camera cut
        }
        // Stored even after a camera cut, so the next frame is measured from the new view.
        std::memcpy(vignette.last_camera, camera, sizeof camera);
        vignette.has_last_camera = true;
      }
      strength = vr_vignette_update(&vignette.state, setting, rate, dtc, false);
      if (rate > vignette.max_rate) vignette.max_rate = rate;
      if (++vignette.window_frames >= 180) {
        vr_log("INFO", "vignette: %s strength %.2f, cockpit turn rate now %.0f, max %.0f deg/s over %d frames",
               vr_vignette_name(setting), strength, rate, vignette.max_rate, vignette.window_frames);
        vignette.window_frames = 0;
        vignette.max_rate = 0;
      }
    } else {
      strength = vr_vignette_update(&vignette.state, setting, 0, dtc, true);
    }
  } else {
    vignette.state.strength = 0;
    // Outside the race the old camera is forgotten, so a new race does not begin with a false
    // turn. A pause keeps it.
    if (!paused) vignette.has_last_camera = false;
  }

  bool shown = false;
  // The quad is made only when the vignette first becomes visible, so a player who leaves it off
  // never pays for it.
  if (strength >= 0.02f && !vignette.create_tried) {
    vignette.create_tried = true;
    if (vr_quad(g_vr.session, g_vr.swapchain_format, 512, 512, "vignette", &vignette.quad)) {
      SDL_GPUTransferBuffer* upload = nullptr;
      vignette.texture = make_texture(512, 512, &upload);
      bool ok = vignette.texture && upload;
      if (!ok) {
        vr_log("WARN", "comfort vignette: texture creation failed: %s", SDL_GetError());
      } else {
        void* mapped = SDL_MapGPUTransferBuffer(g_vr.gpu_device, upload, false);
        if (mapped) {
          vr_vignette_fill(static_cast<uint8_t*>(mapped));
          SDL_UnmapGPUTransferBuffer(g_vr.gpu_device, upload);
        }
        ok = mapped && upload_texture(vignette.texture, upload, 512, 512);
        if (!ok) vr_log("WARN", "comfort vignette: texture upload failed: %s", SDL_GetError());
      }
      // The picture never changes after this, and upload_texture has already waited for the GPU,
      // so the buffer can go whether or not the upload worked.
      if (upload) SDL_ReleaseGPUTransferBuffer(g_vr.gpu_device, upload);
      if (!ok) {
        destroy_vignette();
        vignette.state.strength = strength = 0;
        vignette.has_last_camera = false;
      }
    }
  }
  if (strength >= 0.02f && vignette.quad.swapchain && vignette.texture) {
    // The picture is 7 units wide and hangs 5 m away, where a unit is 5 m: 35 m across at full
    // strength and about 57 m at 0.75. Changing the distance here means changing it in the pose
    // below too.
    const float s = vr_vignette_quad_scale(strength) * 7 * 5;
    shown = vr_quad_submit(&vignette.quad, vignette.texture, 512, 512, g_vr.view_space, identity_at(0, 0, -5),
                           XrExtent2Df{s, s}, true, &vignette.layer);
  }
  if (shown && !vignette.shown) {
    vr_log("INFO", "vignette: shown (%s, strength %.2f, frontend state %d, presented frame %d)",
           vr_vignette_name(setting), strength, static_cast<int>(game_state), g_vr.presented_frames);
    vignette.shown_frames = 0;
  } else if (!shown && vignette.shown) {
    vr_log("INFO", "vignette: hidden after %d frames (frontend state %d, presented frame %d)", vignette.shown_frames,
           static_cast<int>(game_state), g_vr.presented_frames);
  }
  if (shown) ++vignette.shown_frames;
  vignette.shown = shown;
}

}  // namespace

// The menu and HUD are updated only in menu mode, and vr_quads_append_layers tests the same flag,
// so results left from before the mode was turned off are not shown.
void vr_quads_update() {
  if (g_vr_menu_mode) {
    update_menu_quad();
    update_hud_quad();
  }
  update_vignette();
}

// Later layers are drawn over earlier ones, so the vignette comes first and cannot darken the menu
// or the HUD. The pointers lead into the static records and hold this frame's values only until
// the next update or destroy.
void vr_quads_append_layers(std::vector<const XrCompositionLayerBaseHeader*>& layers) {
  if (vignette.shown) layers.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&vignette.layer));
  if (g_vr_menu_mode && menu.present)
    layers.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&menu.layer));
  if (g_vr_menu_mode && hud.shown)
    for (int i = 0; i < hud.layer_count; ++i)
      layers.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&hud.layers[i]));
}

// Must run while the GPU device still exists, as the textures and buffers are released through it.
// Resetting the records also clears the failed sizes, the anchor and create_tried, which the
// destroy functions leave alone, so everything may be tried again.
void vr_quads_destroy() {
  destroy_menu();
  destroy_vignette();
  destroy_hud();
  menu = tMenuQuad{};
  hud = tHudQuad{};
  vignette = tVignetteQuad{};
}
