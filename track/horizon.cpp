/*
 * Fills an 8-bit frame with two flat colours split along the projected horizon, and places and
 * draws the far textured quads of the sky. init_sky_objects writes world-space corners into
 * sky_objects and draw_sky_objects reads them back, so placement has to come before drawing.
 * draw_horizon_sw chooses a plain, tilted or flat fill from the camera's pitch and roll, then has
 * the quads drawn over the new background. Camera, scale and detail flags are shared globals read
 * during the call.
 */
#include "track/horizon.h"

#include <cmath>
#include <cstring>

#include "base/angle_tables.h"
#include "base/random.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "track/game_renderer.h"
#include "track/rasteriser.h"
#include "track/texture_packs.h"
#include "track/track_data.h"
#include "track/track_scene.h"
#include "track/view_transform.h"

tSkyObject sky_objects[SKY_OBJECT_COUNT];

// A camera_chunk outside the loaded chunks falls back to chunk 0; the colour is the low byte of
// that chunk's word.
int horizon_ground_colour() {
  const int chunk = camera_chunk >= 0 && camera_chunk < chunk_count && camera_chunk < MAX_TRACK_CHUNKS ? camera_chunk : 0;
  return chunk_horizon_words[chunk] & 0xFF;
}

static void fill_rows(uint8_t* frame, int first, int count, int width, uint8_t colour) {
  if (count > 0) std::memset(frame + static_cast<intptr_t>(first) * width, colour, static_cast<size_t>(count) * width);
}

void draw_horizon_sw(uint8_t* frame) {
  const int width = screen_width, height = screen_height;
  if (frame && width > 0 && height > 0) {
    const int pitch = camera_pitch & ANGLE_MASK, roll = camera_roll & ANGLE_MASK;
    const float s = sin_table[pitch];
    const uint8_t ground = static_cast<uint8_t>(horizon_ground_colour());
    // Beyond about 44 degrees of pitch the view gets one colour, which also keeps the tangent used
    // further down away from its poles.
    if (std::fabs(s) > 0.7f) {
      fill_rows(frame, 0, height, width, (s > 0.7f || (detail_flags & 0x10)) ? SKY_COLOUR : ground);
    } else if (detail_flags & 0x10) {
      fill_rows(frame, 0, height, width, SKY_COLOUR);
    } else {
      const float sr = sin_table[roll], cr = cos_table[roll], cp = cos_table[pitch];
      // Pitching over the top and rolling over each turn the view upside down; together they
      // cancel, hence the comparison of the two signs.
      const bool upside_down = (cp < 0) != (cr < 0);
      const bool ground_left = cp < 0 ? sr <= 0 : sr > 0;
      const float t = tan_table[pitch] * static_cast<float>(VIEWDIST);
      const float yc = cr * t + static_cast<float>(199 - ybase);
      // The horizon passes through column -sr * t + xbase at row yc and moves by slope columns per
      // row. Going back yc rows from there gives x at row 0, and the loop subtracts slope for each
      // row down.
      const float slope = cr / -sr;
      // Near-level rolls make the slope huge or infinite; past 40 columns a row the horizon is
      // drawn flat instead.
      if (std::fabs(-sr) > 1.1920929e-7f && std::fabs(slope) <= 40.0f) {
        // A tilted horizon: one split column per row, stepped down the frame.
        float x = static_cast<float>(scr_size) / 64.0f *
                  (static_cast<float>(static_cast<int>(-sr * t + static_cast<float>(xbase))) +
                   static_cast<float>(static_cast<int>(yc)) * slope);
        for (int y = 0; y < height; ++y, x -= slope) {
          // 2147483520 is the largest float below 2^31. Converting a larger value to int is
          // undefined, so x is limited before the cast and then clamped to the row.
          int split = x >= 2147483520.0f ? width : x <= -2147483520.0f ? 0 : static_cast<int>(x);
          if (split < 0) split = 0;
          if (split > width) split = width;
          uint8_t* row = frame + static_cast<intptr_t>(y) * width;
          const uint8_t left = ground_left ? ground : SKY_COLOUR, right = ground_left ? SKY_COLOUR : ground;
          std::memset(row, left, static_cast<size_t>(split));
          std::memset(row + split, right, static_cast<size_t>(width - split));
        }
      } else {
        // Rows are scaled in 64 bits, and the upside-down case rounds where the upright one
        // truncates: yc 99 at scr_size 96 gives 9504 / 64 = 148.5, so 148 rows upright and 149
        // upside down.
        const int64_t y = static_cast<int64_t>(static_cast<int>(yc)) * scr_size;
        int64_t upper = upside_down ? (y + 32) / 64 : y / 64;
        if (upper < 0) upper = 0;
        if (upper > height) upper = height;
        const int rows = static_cast<int>(upper);
        fill_rows(frame, 0, rows, width, upside_down ? ground : SKY_COLOUR);
        fill_rows(frame, rows, height - rows, width, upside_down ? SKY_COLOUR : ground);
      }
    }
  }
  if (!(detail_flags & 0x8)) draw_sky_objects();
}

void draw_sky_objects() {
  texture_corner_uvs(0, half_textures);
  if (detail_flags & 0x8) return;
  const float(*m)[3] = view_matrix;
  const int handle = game_render_has_texture(renderer, 18);
  for (const tSkyObject& o : sky_objects) {
    bool visible = true;
    tSurfaceRecord quad;
    for (int k = 0; k < 4 && visible; ++k) {
      // Heights are halved here and not in sky_objects, so the spacing test in init_sky_objects
      // works on the full sphere.
      const float x = o.fCorners[k][0], y = o.fCorners[k][1], z = o.fCorners[k][2] * 0.5f;
      const float px = x - camera_pos[0], py = y - camera_pos[1], pz = z - camera_pos[2];
      const float d = px * m[0][2] + py * m[1][2] + pz * m[2][2];
      // One corner nearer than 80 along the view axis drops the whole quad; this also keeps the
      // divisions by d away from zero.
      if (d < 80) {
        visible = false;
        break;
      }
      const double sx = std::trunc((px * m[0][0] + py * m[1][0] + pz * m[2][0]) * VIEWDIST / d + xbase);
      const double sy = std::trunc((px * m[0][1] + py * m[1][1] + pz * m[2][1]) * VIEWDIST / d + ybase);
      const double wx = sx * scr_size, wy = (199 - sy) * scr_size;
      // The limits are in 1/64 pixels, about 5000 pixels either way. The negated test also rejects
      // NaN. The projection serves this check alone: the renderer receives the world-space
      // corners.
      if (!(wx >= -320000 && wx <= 320063 && wy >= -320000 && wy <= 320063)) visible = false;
      quad.aCorners[k] = {x, y, z, {0, 0}};
    }
    if (!visible) continue;
    game_render_draw_object_mode(renderer, &quad, handle, static_cast<uint32_t>(o.iWord), OBJECT_MODE_UNROUNDED, 1.0f);
  }
}

void init_sky_objects(float) {
  for (int i = 0; i < SKY_OBJECT_COUNT; ++i) {
    tSkyObject& o = sky_objects[i];
    float s = 1800000.0f;
    // Each failed attempt shrinks the object a little; a crowded sky still
    // ends (the last attempt is taken).
    for (int attempt = 0;; ++attempt) {
      // Rejected attempts use up random numbers too, so changing the number or order of these
      // calls changes the sky and whatever is drawn from the generator afterwards.
      const int r1 = rand_next();
      const int e = 520 + random_scale(3400, random_scale(r1, r1));
      const int r2 = rand_next();
      const int a = random_scale(16384, r2) & ANGLE_MASK;
      const float ce = cos_table[e], se = sin_table[e], ca = cos_table[a], sa = sin_table[a];
      const float c[3] = {10000000.0f * ce * ca, 10000000.0f * ce * sa, 10000000.0f * se};
      // h and v are at right angles to the direction of c and to each other, so the quad faces the
      // origin with sides of 2 * s.
      const float h[3] = {s * sa, -s * ca, 0.0f};
      const float v[3] = {-s * se * ca, -s * se * sa, s * ce};
      for (int k = 0; k < 3; ++k) {
        o.fCentre[k] = c[k];
        o.fCorners[0][k] = c[k] + h[k] + v[k];
        o.fCorners[1][k] = c[k] - h[k] + v[k];
        o.fCorners[2][k] = c[k] - h[k] - v[k];
        o.fCorners[3][k] = c[k] + h[k] - v[k];
      }
      int32_t word = 0x508 + random_scale(5, rand_next());
      if (next_random_scaled() <= 16383) word |= POLY_MIRROR;
      if (next_random_scaled() <= 16383) word |= POLY_FLIP;
      o.iWord = word;
      o.fSize = s;
      bool overlaps = false;
      for (int j = 0; j < i && !overlaps; ++j) {
        // Just the objects already placed in this run are compared, with the new object's size
        // setting the distance: 4,680,000 at the starting size.
        const double dx = c[0] - sky_objects[j].fCentre[0], dy = c[1] - sky_objects[j].fCentre[1],
                     dz = c[2] - sky_objects[j].fCentre[2];
        overlaps = std::sqrt(dx * dx + dy * dy + dz * dz) < 2.6 * s;
      }
      if (!overlaps || attempt >= 100000) break;
      // The size reaches its floor after 400 failures: 1,800,000 - 400 * 2000 = 1,000,000.
      s = s - 2000.0f < 1000000.0f ? 1000000.0f : s - 2000.0f;
    }
  }
}
