/*
 * Turns one world quad at a time into six vertices and a draw command in the back end's buffers.
 * scene_quads_build projects the corners for culling, then settles tile, texture, draw kind and
 * texture coordinates in that order, because later steps read earlier results. Labels and picks
 * use the original corners; only afterwards are near corners moved and the vertices written. The
 * texture coordinate step and the triangle split share the global scene_uv_diag, reset for each
 * quad that survives culling. Environment switches and log guards stay in file-level variables
 * until scene_quads_reset.
 */
#include "gpu/scene_quads.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gpu/debug_overlay.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/scene_diagnostics.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_frame.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_textures.h"
#include "gpu/scene_uv_rules.h"

namespace {

// The one-time log guards and the environment caches.
bool building_skip_logged = false;
uint32_t pair_miss_logged = 0;  // bit per tile index modulo 32
int debug_tint = -1;            // -1 not read yet
int debug_cards = -1;

// Reads the variable on the first call and keeps the answer; only a value starting with 1 turns
// the tint on.
bool debug_tint_on() {
  if (debug_tint < 0) {
    const char* value = SDL_getenv("ZANTOR_VR_DEBUG_TINT");
    debug_tint = value && value[0] == '1' ? 1 : 0;
  }
  return debug_tint == 1;
}

// The screen factors of the culling, label and pick projections.
struct tScreen {
  // p64 is the projection scale: nScreenScale / 64 times viewport height over reference height, or
  // times 1 without a reference.
  float W, H, p64;
};
tScreen screen_of(const tSceneGpuBackend* b) {
  tScreen s;
  s.W = static_cast<float>(b->nViewportWidth > 0 ? b->nViewportWidth : 640);
  s.H = static_cast<float>(b->nViewportHeight > 0 ? b->nViewportHeight : 400);
  const float k = b->nReferenceHeight > 0 ? s.H / static_cast<float>(b->nReferenceHeight) : 1.0f;
  s.p64 = static_cast<float>(b->projection.nScreenScale) / 64.0f * k;
  return s;
}
// The field of view is a parameter because callers differ: culling passes the back end's fFov,
// labels and picks pass g_fov_multiplier.
float focal(const tSceneGpuBackend* b, const tScreen& s, float fov) {
  return 2.0f * static_cast<float>(b->camera.nViewDistance) * fov * s.p64;
}

// Where the texture came from. The choice also decides how texture coordinates are made, so it
// must be set together with the texture.
enum tTextureChoice { CHOICE_NONE, CHOICE_TILE, CHOICE_PAIR, CHOICE_COLOUR, CHOICE_SHADE };

// The first match wins, so the choice outranks the mode. "wall" therefore means a quad that wanted
// a pair but fell back to its single tile.
const char* class_of(tTextureChoice choice, bool cloud, bool building, bool sign, bool pair_wanted) {
  if (choice == CHOICE_COLOUR || choice == CHOICE_SHADE) return "flat";
  if (choice == CHOICE_PAIR) return "pair";
  if (cloud) return "cloud";
  if (building) return "bldg";
  if (sign) return "sign";
  if (pair_wanted) return "wall";
  return "gen";
}

}  // namespace

bool scene_point_in_triangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
  // Each value tells which side of one edge the point is on. Mixed signs mean outside; a zero
  // counts as neither sign, which lets points on an edge pass.
  const float d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by);
  const float d2 = (px - cx) * (by - cy) - (bx - cx) * (py - cy);
  const float d3 = (px - ax) * (cy - ay) - (cx - ax) * (py - ay);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

int scene_debug_cards_mode() {
  if (debug_cards < 0) {
    const char* value = SDL_getenv("ZANTOR_VR_DEBUG_CARDS");
    debug_cards = 0;
    if (value && SDL_strcasecmp(value, "tree") == 0) debug_cards = 1;
    if (value && SDL_strcasecmp(value, "sign") == 0) debug_cards = 2;
  }
  return debug_cards;
}

void scene_quads_reset() {
  building_skip_logged = false;
  pair_miss_logged = 0;
  debug_tint = -1;
  debug_cards = -1;
}

void scene_quad_label_text(const char* quad_class, int tile, uint32_t flags, char* out, int size) {
  if (!out || size <= 0) return;
  // The limit includes the terminator, and longer text is cut. Tile 12 of class wall with
  // QUAD_VFLIP and QUAD_BUILDING reads "wall t:12 FV PT".
  const int limit = std::min(size, 128);
  std::snprintf(out, static_cast<size_t>(limit), "%s t:%d%s%s%s%s%s", quad_class, tile,
                (flags & QUAD_VFLIP) ? " FV" : "", (flags & QUAD_HFLIP) ? " FH" : "",
                (flags & QUAD_BACK_TEXTURE) ? " BK" : "", (flags & QUAD_BACK_FACE) ? " BF" : "",
                (flags & QUAD_BUILDING) ? " PT" : "");
}

void scene_quad_label_point(const tSceneGpuBackend* b, float h, float v, float e, float fov, float* x, float* y) {
  const tScreen s = screen_of(b);
  const float f = focal(b, s, fov);
  // The same vertical offset as fCentreY in the scene matrix, rearranged. It is subtracted at half
  // weight below because y runs down over 0..1 instead of up over -1..1.
  const float yoff = 1.0f - (199.0f - static_cast<float>(b->projection.nCentreY)) * s.p64 / (s.H * 0.5f);
  *x = (h * f / s.W / e + 1.0f) * 0.5f;
  *y = (1.0f - v * f / s.H / e) * 0.5f - 0.5f * yoff;
}

void scene_quads_build(tSceneGpuBackend* b, const tSurfaceRecord* quad, int set_number, uint32_t flags,
                       uint64_t mode64) {
  if (!b || !quad || (flags & QUAD_INVISIBLE) || !b->pCommandBuffer) return;
  // Room for six vertices and a new command is demanded before any work, even if the quad could
  // extend the last command. A quad that finds no room is dropped silently.
  if (b->nVertexCount + 6 > SCENE_MAX_VERTICES || b->nCommandCount >= SCENE_MAX_COMMANDS) return;
  const uint32_t mode = static_cast<uint32_t>(mode64 & 0xFFFFFFFFu);
  const tSurfaceCorner* P = quad->aCorners;
  float world[4][3];
  float h[4], v[4], e[4];
  for (int i = 0; i < 4; ++i) {
    world[i][0] = P[i].fX;
    world[i][1] = P[i].fY;
    world[i][2] = P[i].fZ;
    scene_view_point(b, world[i], &h[i], &v[i], &e[i]);
  }

  // Off a flat screen: behind the camera, or wholly beyond one edge of a
  // wide margin (a quad crossing the camera plane is kept).
  const tScreen screen = screen_of(b);
  // This cull uses the single flat projection, so it is skipped whenever g_vr_mode is set.
  if (g_vr_mode == 0) {
    int behind = 0, ahead = 0;
    for (float depth : e) {
      behind += depth <= 0 ? 1 : 0;
      ahead += depth > 0 ? 1 : 0;
    }
    if (behind == 4) return;
    // The edge test divides by depth, which is only meaningful with every corner in front; a mix
    // of signs skips it.
    if (ahead == 4) {
      const float f = focal(b, screen, b->fFov);
      int left = 0, right = 0, up = 0, down = 0;
      for (int i = 0; i < 4; ++i) {
        // The picture's edges are near -1 and 1, so 3 leaves room for the vertical offset left out
        // here. Corners at X = 3.2, 3.2, 3.2 and 2.9 keep the quad; it goes only when all four
        // pass the same limit.
        const float X = f / screen.W * h[i] / e[i], Y = f / screen.H * v[i] / e[i];
        left += X <= -3 ? 1 : 0;
        right += X >= 3 ? 1 : 0;
        down += Y <= -3 ? 1 : 0;
        up += Y >= 3 ? 1 : 0;
      }
      if (left == 4 || right == 4 || down == 4 || up == 4) return;
    }
  }

  // The diagnostics are global, so they are cleared before this quad writes its own values and
  // before the split choice reads them.
  scene_uv_diag_reset();
  tSceneUvDiag& diag = scene_uv_diag;
  const bool set_valid =
      set_number >= 1 && set_number < SCENE_TEXTURE_SETS && b->aSets[set_number].nInUse;
  const tSceneTextureSet* set = set_valid ? &b->aSets[set_number] : nullptr;
  int tile = static_cast<int>(flags & 0xFF);
  bool back_applied = false;

  // Seen from behind, a surface with a back texture shows its back tile.
  if (set && (flags & QUAD_BACK_TEXTURE)) {
    const float a[3] = {world[1][0] - world[0][0], world[1][1] - world[0][1], world[1][2] - world[0][2]};
    const float c[3] = {world[3][0] - world[0][0], world[3][1] - world[0][1], world[3][2] - world[0][2]};
    const float n[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
    bool behind;
    // A surface at 45 degrees or steeper is judged in world space, by the side of its plane the
    // camera is on. Flatter ones use the winding of their projected corners.
    if (std::fabs(n[2]) <= std::sqrt(n[0] * n[0] + n[1] * n[1])) {
      const float to_camera[3] = {b->camera.fX - world[0][0], b->camera.fY - world[0][1], b->camera.fZ - world[0][2]};
      diag.fBackDot = n[0] * to_camera[0] + n[1] * to_camera[1] + n[2] * to_camera[2];
      behind = diag.fBackDot < 0;
    } else {
      float X[4], Y[4];
      for (int i = 0; i < 4; ++i) {
        // The floor of 80 keeps corners at or behind the camera from dividing by zero or flipping
        // sign.
        const float d = std::max(e[i], 80.0f);
        X[i] = h[i] / d;
        Y[i] = -v[i] / d;
      }
      // When corners 1 and 2 project to the same point, corner 2 would give a triangle without
      // area, so corner 3 stands in.
      const int third = (X[2] == X[1] && Y[2] == Y[1]) ? 3 : 2;
      diag.fBackDot = (X[0] - X[1]) * (Y[0] - Y[third]) - (Y[0] - Y[1]) * (X[0] - X[third]);
      behind = diag.fBackDot < -1;
    }
    diag.nBackOrigIdx = tile;
    diag.nBackNewIdx = tile;
    if (behind) {
      const int back = scene_back_texture_tile(set->nSlot, tile, set->nTileCount);
      if (back >= 0) {
        tile = back;
        diag.nBackNewIdx = back;
        // The back tile is used for any surface that has one, but only sign-flagged quads are
        // remembered here, for the draw kind chosen later.
        back_applied = (flags & QUAD_SIGN) != 0;
        diag.bBackTexApplied = back_applied ? 1 : 0;
      }
    }
  }

  const bool building = mode == QUAD_MODE_BUILDING || (mode == QUAD_MODE_BUILDING_OR_SIGN && !(flags & QUAD_SIGN));
  const bool sign = mode == QUAD_MODE_BUILDING_OR_SIGN && (flags & QUAD_SIGN);
  const bool tree = (flags & QUAD_TREE) && (mode == QUAD_MODE_BUILDING || mode == QUAD_MODE_BUILDING_OR_SIGN);
  const bool cloud = mode == QUAD_MODE_CLOUD;

  tTextureChoice choice = CHOICE_NONE;
  SDL_GPUTexture* texture = nullptr;
  // Needs a texture set, the wall flag and a non-building mode. A missing pair is logged and the
  // quad goes on with its single tile.
  const bool pair_wanted = set && (flags & QUAD_WALL) && !building;
  if (pair_wanted) {
    if (tile < set->nTileCount && set->apPairs[tile]) {
      texture = set->apPairs[tile];
      choice = CHOICE_PAIR;
    } else {
      // Tiles 5 and 37 share bit 5, so a miss on one also silences the message for the other.
      const uint32_t bit = 1u << (tile & 31);
      if (!(pair_miss_logged & bit)) {
        pair_miss_logged |= bit;
        SDL_Log("PAIR-MISS: sf=0x%X surfIdx=%d tileSize=%d numTiles=%d v0=(%.0f,%.0f,%.0f)", flags, tile,
                set->nTileSize, set->nTileCount, world[0][0], world[0][1], world[0][2]);
      }
    }
  }
  if (!texture && set && tile < set->nTileCount && set->apTiles[tile]) {
    texture = set->apTiles[tile];
    choice = CHOICE_TILE;
  }
  if (!texture) {
    // Both bits are tested together: flags 0x100 drop the quad here, while 0x500 goes on to a
    // plain colour or shade.
    if ((flags & (QUAD_TEXTURED_ONLY | QUAD_BUILDING)) == QUAD_TEXTURED_ONLY) {
      if ((building || sign) && !building_skip_logged) {
        building_skip_logged = true;
        SDL_Log("GPU SKIP building tex: sf=0x%X surfIdx=%d numTiles=%d slot=%s", flags, tile,
                set ? set->nTileCount : -1, set ? "yes" : "no");
      }
      return;
    }
    if (flags & QUAD_SHADE) {
      // The index comes from the flags, not from tile, which the back-texture step may have
      // replaced. Values above 4 use the fifth shade.
      texture = b->apSolidTextures[SCENE_SOLID_GREY_CC + std::min(static_cast<int>(flags & 0xFF), 4)];
      choice = CHOICE_SHADE;
    } else {
      texture = scene_surface_colour_texture(b, static_cast<int>(flags & 0xFF));
      choice = CHOICE_COLOUR;
    }
    if (!texture) return;
  }

  // Only the texture is swapped. The choice stays as it was, so the class and the texture
  // coordinates are still those of the real surface.
  if (debug_tint_on() && (tree || sign)) {
    if (SDL_GPUTexture* tint = scene_surface_colour_texture(b, tree ? 231 : 255)) texture = tint;
  }

  // The order of these tests matters, as the first match wins: trees come before signs, and both
  // before the surface flags. The shadow and darken tests look at the texture already picked, so
  // this must follow the texture choice.
  int kind;
  const int cards = scene_debug_cards_mode();
  if (tree || (sign && cards == 1))
    kind = SCENE_KIND_TREE;
  else if (sign)
    kind = (g_signs_on_top && g_vr_mode == 0) || cards == 2 ? SCENE_KIND_SIGN : SCENE_KIND_BUILDING;
  else if (back_applied)
    kind = SCENE_KIND_SIGN_BK;
  else if (choice == CHOICE_SHADE || texture == b->apSolidTextures[SCENE_SOLID_HALF_BLACK])
    kind = texture == b->apSolidTextures[SCENE_SOLID_HALF_BLACK] ? SCENE_KIND_SHADOW : SCENE_KIND_DARKEN;
  else if (flags & QUAD_SHADE)
    kind = SCENE_KIND_BLEND;
  else if (flags & QUAD_BUILDING)
    kind = (flags & QUAD_BACK_FACE) ? SCENE_KIND_BF_BUILDING : SCENE_KIND_BUILDING;
  else if (flags & QUAD_BACK_FACE)
    kind = SCENE_KIND_BF_WALL;
  else if (flags & QUAD_WALL)
    kind = SCENE_KIND_WALL;
  else
    kind = building ? SCENE_KIND_BUILDING : SCENE_KIND_OPAQUE;
  scene_count_quad_kind(kind);

  float cu[4], cv[4];
  // With transparent borders a shade spans its whole texture, corner to corner; otherwise the next
  // branch samples one point.
  if (choice == CHOICE_SHADE && b->bTransparentBorders) {
    const float u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
    std::memcpy(cu, u, sizeof cu);
    std::memcpy(cv, w, sizeof cv);
  } else if (choice == CHOICE_SHADE || choice == CHOICE_COLOUR) {
    // All corners sample the centre, so the surface shows one even colour.
    for (int i = 0; i < 4; ++i) cu[i] = cv[i] = 0.5f;
  } else {
    // The set cannot be null here, because a tile or pair choice is made only from a valid set.
    const float s = static_cast<float>(set->nTileSize);
    const float width = choice == CHOICE_PAIR ? 2 * s : s;
    // The far edge is pulled in by a sixteenth of a texel. For a tile size of 64, umax is 63.9375
    // / 64 for one tile and 127.9375 / 128 for a pair.
    const float umax = (width - 0.0625f) / width, vmax = (s - 0.0625f) / s;
    const int hflip = (flags & QUAD_HFLIP) ? 1 : 0;
    if (choice == CHOICE_PAIR) {
      // The rule depends on which side leaving corner 0 climbs more: the one to corner 1 or the
      // one to corner 3. Equal heights take the second rule.
      if (std::fabs(world[0][2] - world[1][2]) > std::fabs(world[0][2] - world[3][2]))
        scene_pair_x_uv(b, quad, flags, set_number, tile, building, hflip, umax, vmax, cu, cv);
      else
        scene_pair_z_uv(b, quad, flags, set_number, tile, building, hflip, umax, vmax, cu, cv);
    } else if (cloud) {
      const float u0[4] = {umax, 0, 0, umax}, u1[4] = {0, umax, umax, 0};
      const float v0[4] = {0, 0, vmax, vmax}, v1[4] = {vmax, vmax, 0, 0};
      std::memcpy(cu, hflip ? u1 : u0, sizeof cu);
      std::memcpy(cv, (flags & QUAD_VFLIP) ? v1 : v0, sizeof cv);
    } else if (building) {
      scene_building_uv(quad, flags, set_number, tile, hflip, umax, vmax, cu, cv);
    } else if (sign) {
      scene_sign_uv(quad, flags, set_number, tile, hflip, umax, vmax, cu, cv);
    } else if (pair_wanted) {
      scene_wall_uv(quad, flags, set_number, tile, hflip, umax, vmax, cu, cv);
    } else {
      scene_generic_uv(quad, flags, set_number, tile, hflip, umax, vmax, cu, cv);
    }
  }

  const char* quad_class = class_of(choice, cloud, building, sign, pair_wanted);
  const bool shift_held = (SDL_GetModState() & SDL_KMOD_SHIFT) != 0;
  if ((g_surface_debug_labels || shift_held) && !cloud) {
    float ch = 0, cvv = 0, ce = 0;
    // The corners are averaged in view space, so the label needs a single projection and its depth
    // can be checked first.
    for (int i = 0; i < 4; ++i) {
      ch += h[i] / 4;
      cvv += v[i] / 4;
      ce += e[i] / 4;
    }
    if (ce > 0.5f && ce < 10000.0f) {
      float x, y;
      scene_quad_label_point(b, ch, cvv, ce, g_fov_multiplier, &x, &y);
      // A tenth of the picture beyond each edge is allowed, so a label whose centre is just
      // outside is still added.
      if (x >= -0.1f && x <= 1.1f && y >= -0.1f && y <= 1.1f) {
        char text[128];
        scene_quad_label_text(quad_class, tile, flags, text, sizeof text);
        debug_overlay_add_label(x, y, text);
      }
    }
  }

  // Projection uses depths of at least 80, but the pick also gets the true depths in e. This runs
  // before near corners are moved, so the pick sees the surface as it was passed in.
  if (g_pick_this_frame) {
    float px[4], py[4];
    for (int i = 0; i < 4; ++i)
      scene_quad_label_point(b, h[i], v[i], std::max(e[i], 80.0f), g_fov_multiplier, &px[i], &py[i]);
    scene_pick_test(world, px, py, e, tile, flags, quad_class);
  }

  // Corners nearer than depth 10 move back along the view direction.
  const float* m = b->projection.aRotation;
  // Depth 10 is where the scene matrix puts clip depth 0. A corner at depth 4 moves 6 units along
  // the view axis held in m[2], m[5] and m[8]. Corners at or behind the camera stay put, and h, v
  // and e keep their old values.
  for (int i = 0; i < 4; ++i) {
    if (!(e[i] > 0 && e[i] < 10)) continue;
    const float pull = 10.0f - e[i];
    world[i][0] += pull * m[2];
    world[i][1] += pull * m[5];
    world[i][2] += pull * m[8];
  }

  scene_quad_change_log(b, world, building || sign || tree ? 1 : 0, texture, kind, cu, cv);

  static constexpr int SPLIT_A[6] = {0, 1, 2, 0, 2, 3};
  static constexpr int SPLIT_B[6] = {1, 2, 3, 1, 3, 0};
  // Split A cuts the quad along corners 0 and 2, split B along 1 and 3; both keep the same
  // winding. The flag is read only now, after the texture coordinate rules have run.
  const int* order = diag.bSplitAValid ? SPLIT_A : SPLIT_B;
  tSceneVertex* out = b->pVertices + b->nVertexCount;
  for (int i = 0; i < 6; ++i) {
    const int c = order[i];
    out[i] = {world[c][0], world[c][1], world[c][2], cu[c], cv[c]};
  }
  const uint8_t no_mip = cloud ? 1 : 0;
  // A tile without a clear texel has nothing to cut out, in any mip level.
  const bool cut_out = kind == SCENE_KIND_OPAQUE || kind == SCENE_KIND_BUILDING || kind == SCENE_KIND_BF_BUILDING;
  // The choice is tested before the set is touched: a tile choice guarantees a valid set and a
  // tile inside it.
  const uint8_t whole = cut_out && choice == CHOICE_TILE && set->abWholeTiles[tile] ? 1 : 0;
  tSceneDrawCommand* last = b->nCommandCount > 0 ? &b->pCommands[b->nCommandCount - 1] : nullptr;
  // Only the last command can grow, which keeps quads in arrival order, and only if its vertices
  // end exactly where these begin. Five matching quads in a row become one command of 30 vertices.
  if (last && last->pTexture == texture && last->nKind == kind && last->bNoMip == no_mip &&
      last->uiFirstVertex + last->uiVertexCount == static_cast<uint32_t>(b->nVertexCount)) {
    last->uiVertexCount += 6;
  } else {
    b->pCommands[b->nCommandCount++] = {texture, static_cast<uint32_t>(b->nVertexCount), 6, kind, no_mip, whole};
  }
  b->nVertexCount += 6;
  b->nPeakCommands = std::max(b->nPeakCommands, b->nCommandCount);
  b->nPeakVertices = std::max(b->nPeakVertices, b->nVertexCount);
}
