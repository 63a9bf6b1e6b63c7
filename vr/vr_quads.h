// Everything flat shown in the headset, as OpenXR quad layers beside the
// eyes' projection layer: the menu quad (the game's 8-bit menu screen as a
// panel standing in the room), the HUD quad (the race HUD texture in front
// of the eyes during a race and the pause menu) and the comfort vignette
// (darkens the edge of view while the car turns fast or the game is
// paused). The menu and HUD quads exist only in VR menu mode, the vignette
// in every VR mode. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "vr/vr_runtime.h"

struct tVrQuad {
  XrSwapchain swapchain;
  uint32_t width, height;
  const char* name;
};

struct tVrHudLayer {
  int32_t x, y, width, height;  // pixels of the HUD texture
  float offset_x, offset_y;     // centre offset, metres
  float size_width, size_height;
};

struct tVrVignette {
  float strength;  // 0..1
};

bool vr_quad(XrSession session, int64_t format, uint32_t width, uint32_t height, const char* name, tVrQuad* out);
bool vr_quad_submit(tVrQuad* quad, SDL_GPUTexture* source, uint32_t width, uint32_t height, XrSpace space,
                    const XrPosef& pose, XrExtent2Df size, bool alpha, XrCompositionLayerQuad* out);
void vr_quad_release_image(tVrQuad* quad);
void vr_quad_destroy(tVrQuad* quad);

float vr_yaw_from_quat(float x, float y, float z, float w);
void vr_anchor_in_front(const XrVector3f& position, float yaw, float distance, XrVector3f* out_position,
                        XrQuaternionf* out_orientation);
// The HUD layers of a layout (0 original, 1 spread, 2 wide) for a texture of
// w x h shown `width_m` metres wide; the number of layers (0 when the sizes
// do not allow one). `out` holds at least 6.
int vr_hud_layout_rects(int layout, int w, int h, float width_m, tVrHudLayer* out);

float vr_vignette_target_strength(int setting);
float vr_vignette_update(tVrVignette* vignette, int setting, float turn_rate_deg, float dt, bool paused);
float vr_turn_angle_deg(const float* a, const float* b);
float vr_vignette_half_angle_deg(float strength);
float vr_vignette_quad_scale(float strength);
// The 512 x 512 RGBA8 vignette picture.
void vr_vignette_fill(uint8_t* pixels);
// Whether a game state shows the menu quad.
bool vr_menu_state_shows_quad(uint32_t state);

// The frame loop's: after the game's pass the quads of this frame (menu,
// HUD, vignette), then their layers in the order vignette, menu, HUD.
void vr_quads_update();
void vr_quads_append_layers(std::vector<const XrCompositionLayerBaseHeader*>& layers);
void vr_quads_destroy();
