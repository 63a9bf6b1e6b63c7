/*
 * Draws a name label with a small coloured pointer above a car. scene_draw_car_tags_on turns the
 * top of the car's box into a screen pixel, smooths that pixel against the previous one, and
 * carries it back into view space to place two quads. Label textures are kept per car and shared
 * by the views, while the smoothed positions are kept separately for two views.
 * scene_invalidate_state_cache forgets the positions; scene_car_tags_release drops the textures
 * and needs the device that made them.
 */
#include "gpu/car_tags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gpu/car_meshes.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_frame.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_projection.h"
#include "gpu/scene_textures.h"
#include "track/game_renderer.h"

namespace {

constexpr int TAG_CARS = 16;
constexpr int TAG_TEXT = 32;  // 31 characters and the terminating zero
// Pixels a character without a glyph, such as an unmapped one, moves the pen.
constexpr int UNMAPPED_ADVANCE = 4;

// Last smoothed pixel for each view and car; -1 means there is none, so the next position is taken
// as it is.
int32_t smoothed_x[2][TAG_CARS] = {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                   {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
int32_t smoothed_y[2][TAG_CARS] = {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                   {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};

// A label's texture holds the label in its top nHeight rows and, under a
// clear row, a square of the pointer's colour: label and pointer are one
// texture, so one draw (each texture a draw binds costs the software
// driver a copy of its whole texture table).
constexpr int POINTER_CELL = 4;
// szText and nPointerColour are the key that decides whether the texture is still right. nWidth
// and nHeight measure the label alone; the texture sizes also take in the pointer's square.
struct tTag {
  char szText[TAG_TEXT];
  SDL_GPUTexture* pTexture;
  int32_t nWidth, nHeight;
  int32_t nTextureWidth, nTextureHeight;
  int32_t nPointerColour;
};
tTag tags[TAG_CARS];

// Not-a-number becomes 0 and the rest is clamped, because converting a double outside the int32
// range is undefined.
int32_t saturate(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Mode 1 shows all cars, 2 only human drivers, 3 only the others; other modes show none.
bool shown_for(int car) {
  const bool human = human_flags[car & 15] != 0;
  switch (names_mode) {
    case 1: return true;
    case 2: return human;
    case 3: return !human;
    default: return false;
  }
}

// The label's texture: the HUD font's glyphs side by side, palette index 0
// transparent, and the pointer's colour (a palette index) below. False when
// the label shows nothing or cannot be made.
bool render_label(SDL_GPUDevice* device, const char* text, int pointer_colour, tTag& tag) {
  // Works in two passes, one to measure and one to copy. Both must advance alike, or glyphs would
  // run outside the pixels allocated.
  const uint8_t* font = hud_pictures[0];
  int width = 0, height = 0;
  for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
    tBlockHeader h;
    if (font && font1_ascii[*c] != NO_GLYPH && picture_block(font, font1_ascii[*c], &h)) {
      width += h.width;
      height = std::max(height, h.height);
    } else {
      width += UNMAPPED_ADVANCE;
    }
  }
  // Text made up only of unmapped characters has a width but no height and stops here. So does a
  // missing font, which is why the second pass needs no test for it.
  if (!text[0] || width <= 0 || height <= 0) return false;
  // A label 50 wide and 8 high gives a texture of 50 by 13: 8 rows, a clear one and 4 for the
  // pointer.
  const int texture_width = std::max(width, POINTER_CELL), texture_height = height + 1 + POINTER_CELL;
  std::vector<uint8_t> pixels(static_cast<size_t>(texture_width) * texture_height * 4, 0);
  int pen = 0;
  for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
    tBlockHeader h;
    if (!(font1_ascii[*c] != NO_GLYPH && picture_block(font, font1_ascii[*c], &h))) {
      pen += UNMAPPED_ADVANCE;
      continue;
    }
    const uint8_t* glyph = font + h.offset;
    for (int y = 0; y < h.height; ++y)
      for (int x = 0; x < h.width; ++x) {
        const uint8_t index = glyph[y * h.width + x];
        if (index == 0) continue;
        const uint32_t rgba = scene_palette_rgba(master_palette, index);
        std::memcpy(&pixels[(static_cast<size_t>(y) * texture_width + pen + x) * 4], &rgba, 4);
      }
    pen += h.width;
  }
  // Alpha is forced to full, whatever the palette lookup returns for this index.
  const uint32_t pointer = scene_palette_rgba(master_palette, pointer_colour) | 0xFF000000u;
  for (int y = height + 1; y < texture_height; ++y)
    for (int x = 0; x < POINTER_CELL; ++x)
      std::memcpy(&pixels[(static_cast<size_t>(y) * texture_width + x) * 4], &pointer, 4);
  SDL_GPUTexture* texture = gpu_texture_create_rgba(device, pixels.data(), texture_width, texture_height, false);
  // The old texture is released only after this test, so a failure leaves the tag as it was.
  if (!texture) return false;
  if (tag.pTexture) SDL_ReleaseGPUTexture(device, tag.pTexture);
  tag.pTexture = texture;
  tag.nWidth = width;
  tag.nHeight = height;
  tag.nTextureWidth = texture_width;
  tag.nTextureHeight = texture_height;
  tag.nPointerColour = pointer_colour;
  const size_t length = std::min(std::strlen(text), sizeof tag.szText - 1);
  std::memcpy(tag.szText, text, length);
  tag.szText[length] = '\0';
  return true;
}

}  // namespace

// Without this the next tag could glide in from a position that belongs to an earlier scene.
void scene_invalidate_state_cache() {
  for (int view = 0; view < 2; ++view)
    for (int car = 0; car < TAG_CARS; ++car) smoothed_x[view][car] = smoothed_y[view][car] = -1;
}

// Clearing the whole tag also removes its text, so the next draw renders the label again. Without
// a device the pointers are only dropped.
void scene_car_tags_release(SDL_GPUDevice* device) {
  for (tTag& tag : tags) {
    if (tag.pTexture && device) SDL_ReleaseGPUTexture(device, tag.pTexture);
    tag = tTag{};
  }
}

void scene_car_tag_text(int car, char* out, int size) {
  const tCar& c = Car[car & 15];
  const int place = c.race_position;
  const int line = race_car_count > 1 && place >= race_car_count - 1 ? 21 : 6 + std::min(place, 15);
  std::snprintf(out, static_cast<size_t>(size), "%s (%s)", driver_names[car & 15], front_texts[line]);
}

int scene_car_tag_smooth(int value, int last, int extent) {
  // Moves a quarter of the way, rounded: from 60 towards 100 gives (100 + 180 + 2) / 4 = 70. A
  // jump of more than a quarter of the extent, over 160 on 640 pixels, is taken at once.
  if (last >= 0 && std::abs(value - last) <= extent / 4) return (value + 3 * last + 2) / 4;
  return value;
}

bool scene_car_tag_screen(float view_x, float view_y, float depth, int* x, int* y) {
  // Also turns away a depth that is not a number; x and y are then left untouched.
  if (!(depth > 0)) return false;
  // The lower limit keeps the division from blowing up close to the camera. The caller uses the
  // same 80 when it undoes the projection.
  const double d = std::max(depth, 80.0f);
  // Results are in a 200-line picture with rows counted downwards, then scaled by scr_size / 64:
  // column 160 at scr_size 128 becomes 320. The 64-bit product cannot overflow.
  const int64_t px = saturate(xbase + static_cast<double>(view_x) * VIEWDIST / d);
  const int64_t py = 199 - static_cast<int64_t>(saturate(ybase + static_cast<double>(view_y) * VIEWDIST / d));
  *x = saturate(static_cast<double>((px * scr_size) >> 6));
  *y = saturate(static_cast<double>((py * scr_size) >> 6));
  return true;
}

// The text returned is the tag's own storage and changes when the label is rendered again.
const char* scene_car_tag_cached(int car, int* width, int* height) {
  const tTag& tag = tags[car & 15];
  if (width) *width = tag.pTexture ? tag.nWidth : 0;
  if (height) *height = tag.pTexture ? tag.nHeight : 0;
  return tag.szText;
}

void scene_car_tag_position(int view, int car, int* x, int* y) {
  if (x) *x = smoothed_x[view & 1][car & 15];
  if (y) *y = smoothed_y[view & 1][car & 15];
}

void scene_draw_car_tags(int car, const tCarDrawPose* pose, int view) {
  scene_draw_car_tags_on(game_render_gpu_backend(renderer), car, pose, view);
}

void scene_draw_car_tags_on(tSceneGpuBackend* b, int car, const tCarDrawPose* pose, int view) {
  if (!b || !pose || car < 0 || car >= TAG_CARS) return;
  // A negative view draws without smoothing and leaves the stored positions alone; a view of 2 or
  // more shares those of view 0.
  const bool smoothed = view >= 0;
  if (view >= 2 || view < 0) view = 0;
  if (names_mode == 0 || car_name_count < -2 || car_name_count > 15 || replay_mode == 2 || show_race ||
      attract_demo)
    return;
  const tCar& c = Car[car];
  if (c.status_flags & CAR_REMOVED) {
    // Forgetting the position keeps the tag from sliding across the screen should the car come
    // back.
    if (smoothed) smoothed_x[view][car] = smoothed_y[view][car] = -1;
    return;
  }
  if (!shown_for(car)) return;

  // The anchor: the top of the car's box, turned with the body.
  const int design = c.design < CAR_DESIGN_COUNT ? c.design : 0;
  const float h = car_model_boxes[design][4][2];
  float A, B, C;
  car_mesh_body_angles(car, pose, &A, &B, &C);
  // This is the third column of the rotation in car_mesh_body_matrix times the box height, so a
  // change to the angles there must be made here too.
  float anchor[3] = {pose->fX + h * (-std::sin(C) * std::sin(A) - std::cos(C) * std::sin(B) * std::cos(A)),
                     pose->fY + h * (std::sin(C) * std::cos(A) - std::cos(C) * std::sin(B) * std::sin(A)),
                     pose->fZ + h * (std::cos(B) * std::cos(C))};
  float world[3];
  chunk_point_to_world(c.cur_chunk, anchor, world);

  const float d[3] = {world[0] - camera_pos[0], world[1] - camera_pos[1], world[2] - camera_pos[2]};
  const float vx = d[0] * view_matrix[0][0] + d[1] * view_matrix[1][0] + d[2] * view_matrix[2][0];
  const float vy = d[0] * view_matrix[0][1] + d[1] * view_matrix[1][1] + d[2] * view_matrix[2][1];
  const float depth = d[0] * view_matrix[0][2] + d[1] * view_matrix[1][2] + d[2] * view_matrix[2][2];
  int sx, sy;
  if (!scene_car_tag_screen(vx, vy, depth, &sx, &sy)) return;
  // Must match the limit in scene_car_tag_screen, or the way back below would not return to the
  // same point.
  const float D = std::max(depth, 80.0f);
  if (smoothed) {
    sx = scene_car_tag_smooth(sx, smoothed_x[view][car], screen_width);
    sy = scene_car_tag_smooth(sy, smoothed_y[view][car], screen_height);
    smoothed_x[view][car] = sx;
    smoothed_y[view][car] = sy;
  }

  char label[96];
  scene_car_tag_text(car, label, sizeof label);
  label[TAG_TEXT - 1] = '\0';  // compared as stored, so a long label is not rebuilt every frame
  tTag& tag = tags[car];
  const int pointer_colour = car_label_colours[design];
  // A text or colour change is what triggers new rendering; a moving car alone reuses its texture.
  if (!tag.pTexture || std::strcmp(tag.szText, label) != 0 || tag.nPointerColour != pointer_colour) {
    if (!render_label(b->pDevice, label, pointer_colour, tag)) return;
  }
  if (!tag.pTexture) return;

  // The smoothed pixel back in view space, and the size of a pixel there.
  const float k = D / static_cast<float>(VIEWDIST) * (64.0f / static_cast<float>(scr_size));
  const float ax = ((static_cast<float>(sx) * 64.0f / scr_size) - static_cast<float>(xbase)) * D / VIEWDIST;
  const float ay = (199.0f - static_cast<float>(sy) * 64.0f / scr_size - static_cast<float>(ybase)) * D / VIEWDIST;
  // Splitting this way keeps odd widths exact: 7 becomes 3 to the left and 4 to the right.
  const int width = tag.nWidth, half = width / 2, rest = width - half;
  float left = -static_cast<float>(half), right = static_cast<float>(rest);
  // Exchanging the ends counters the mirrored picture, so the text keeps its reading direction.
  if (mirror_view) std::swap(left, right);
  const float top = 16.0f, bottom = 16.0f - static_cast<float>(tag.nHeight);
  const float offsets[4][2] = {{right, top}, {left, top}, {left, bottom}, {right, bottom}};
  // The fourth corner repeats the first, which folds the quad into a triangle with its tip one
  // pixel above the anchor.
  const float pointer[4][2] = {{6, 7}, {-5, 7}, {0, 1}, {6, 7}};

  const bool eye = b->bViewProjectionOverride != 0;
  float quad_depth = 1.0000005f - 10.000005f / depth;
  if (!eye) {
    const int px_left = sx - half, px_right = sx + rest, px_top = sy - 16, px_bottom = sy - 16 + tag.nHeight;
    // Only the ordinary view is tested in pixels; with a projection override the corners are
    // tested in project.
    if (px_right <= 0 || px_left >= screen_width || px_bottom <= 0 || px_top >= screen_height) return;
  }
  // Turns four pixel offsets into device coordinates. With the override, one corner outside -1 to
  // 1 drops the whole quad, and the first corner supplies the depth; otherwise eye_depth stays as
  // it was.
  const auto project = [&](const float (*o)[2], float* qx, float* qy, float* eye_depth) {
    for (int i = 0; i < 4; ++i) {
      const double x = ax + o[i][0] * k, y = ay + o[i][1] * k;
      if (eye) {
        float nd = 0;
        if (!vr_view_project_point(static_cast<float>(x), static_cast<float>(y), D, &qx[i], &qy[i], &nd))
          return false;
        if (qx[i] < -1 || qx[i] > 1 || qy[i] < -1 || qy[i] > 1) return false;
        if (i == 0) *eye_depth = std::clamp(nd, 0.0f, 1.0f);
      } else if (!scene_project_to_ndc(b, x, y, D, &qx[i], &qy[i])) {
        return false;
      }
    }
    return true;
  };
  float qx[4], qy[4];
  if (!project(offsets, qx, qy, &quad_depth)) return;
  scene_set_quad_depth(b, quad_depth);
  const float tw = static_cast<float>(tag.nTextureWidth), th = static_cast<float>(tag.nTextureHeight);
  // Ends at the label's own size, so the pointer's square below does not show.
  const float label_uv[4] = {0, 0, static_cast<float>(tag.nWidth) / tw, static_cast<float>(tag.nHeight) / th};
  scene_push_textured_quad_uv(b, qx, qy, tag.pTexture, label_uv, 1, 1, 1, 1);
  // Receives the pointer's own depth but is not used for drawing: label and pointer share
  // quad_depth and so lie at the same depth.
  float pointer_depth = quad_depth;
  if (!project(pointer, qx, qy, &pointer_depth)) return;
  // Every corner at the middle of the colour square: one colour whatever
  // the filter.
  const float cu = POINTER_CELL / 2.0f / tw, cv = (static_cast<float>(tag.nHeight) + 1 + POINTER_CELL / 2.0f) / th;
  const float pointer_uv[4] = {cu, cv, cu, cv};
  scene_set_quad_depth(b, quad_depth);
  scene_push_textured_quad_uv(b, qx, qy, tag.pTexture, pointer_uv, 1, 1, 1, 1);
}
