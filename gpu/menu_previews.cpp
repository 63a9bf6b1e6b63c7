/*
 * Turns a car design or the loaded track into vertex and index lists, uploads them into buffers
 * kept in the menu renderer, and queues draws of those buffers. The two mesh data functions work
 * on the CPU alone; the build functions free the old mesh, fill a tMenuMeshData and upload it. The
 * draw functions place an eye, get the combined matrix from menu_preview_matrix and add entries to
 * aPreviews, and they do nothing until a build has set bBuilt. The shared white texture belongs to
 * the renderer and must exist before a build borrows it.
 */
#include "gpu/menu_previews.h"

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_log.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/car_models.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "gpu/car_atlas.h"
#include "gpu/gpu_resources.h"
#include "gpu/menu_renderer.h"
#include "gpu/pipelines.h"
#include "gpu/screen_shaders.h"
#include "track/texture_packs.h"
#include "track/track_data.h"

namespace {

// A full turn is 16384 units, so 4096 is a quarter turn: 4096 * 0.0003834952 = 1.5708.
constexpr float ANGLE_UNIT = 0.0003834952f;  // radians per 14-bit angle unit
constexpr uint32_t POLY_HIDDEN = 0x20000;
constexpr uint32_t POLY_MIRROR_U = 0x1000;
constexpr uint32_t POLY_MIRROR_V = 0x40000;
constexpr uint32_t SURFACE_LEFT_OUT = 0x20000;  // a track surface the preview leaves out
// The bit of detail_flags that turns the car's colour substitution on.
constexpr uint32_t SUBSTITUTION_BIT = 0x10000;

// ---- pipelines ----

SDL_GPUGraphicsPipeline* make_mesh_pipeline(tMenuRenderer* r, SDL_GPUShader* vertex, SDL_GPUShader* fragment,
                                            SDL_GPUCullMode cull, bool depth_write) {
  // The byte offsets follow tMenuMeshVertex: three floats of position, two of UV from byte 12,
  // four of colour from byte 20. A change to the struct must be made here too.
  const SDL_GPUVertexAttribute attributes[] = {{0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 0},
                                               {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 12},
                                               {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 20}};
  tGpuPipelineDesc desc;
  desc.pVertexShader = vertex;
  desc.pFragmentShader = fragment;
  desc.eColourFormat = r->eColourFormat;
  // The car's shadow and the track's ground quad have alpha 0.5, so they need blending.
  desc.bAlphaBlend = true;
  desc.uiVertexPitch = sizeof(tMenuMeshVertex);
  desc.pAttributes = attributes;
  desc.uiAttributeCount = 3;
  desc.eCull = cull;
  desc.bDepthTarget = true;
  desc.bDepthTest = true;
  desc.bDepthWrite = depth_write;
  desc.eDepthCompare = SDL_GPU_COMPAREOP_LESS;
  return gpu_pipeline_create(r->pDevice, desc);
}

// The white texture is shared by both meshes and the rectangles of the menu, so it is compared and
// left alone here. Nulling the pointers lets the mesh be freed again without a second release.
void release_mesh(SDL_GPUDevice* device, SDL_GPUBuffer** vertices, SDL_GPUBuffer** indices, SDL_GPUTexture** texture,
                  SDL_GPUTexture* white) {
  if (*vertices) SDL_ReleaseGPUBuffer(device, *vertices);
  if (*indices) SDL_ReleaseGPUBuffer(device, *indices);
  if (*texture && *texture != white) SDL_ReleaseGPUTexture(device, *texture);
  *vertices = *indices = nullptr;
  *texture = nullptr;
}

// ---- the car ----

struct tCarMeshContext {
  const tCarModel* model;
  int design;
  const uint8_t* palette;
  int substitution;
  // 0 means no atlas, which sends every polygon down the palette colour path of append_corners.
  int atlas_tiles;
  float atlas_height;
  tMenuMeshData* out;
};

// A corner index beyond the model's points falls back to point 0, so the caller must have ruled
// out a model without points.
tMenuMeshVertex model_point(const tCarModel& m, uint8_t index) {
  const tCarModelPoint& p = m.points[index < m.point_count ? index : 0];
  tMenuMeshVertex v{};
  v.x = p.fY;
  v.y = p.fZ;
  v.z = p.fX;
  return v;
}

// The low byte of an animated polygon's flags picks an animation record instead of a tile. Its
// first word replaces the flags, so the preview shows a still picture.
uint32_t animated_flags(const tCarModel& m, uint32_t flags) {
  if ((flags & CAR_POLY_ANIMATED) && m.animations) return m.animations[flags & 0xFF].aWords[0];
  return flags;
}

// Appends the polygon's corners (in the given order) with the texture or
// colour its flags give.
void append_corners(const tCarMeshContext& c, const tCarPolygon& polygon, uint32_t flags, const int order[4]) {
  tMenuMeshVertex corners[4];
  for (int i = 0; i < 4; ++i) corners[i] = model_point(*c.model, polygon.aCorners[order[i]]);
  const int tile = static_cast<int>(flags & 0xFF);
  // A tile number beyond the atlas falls through to the colour path, where the same low byte is
  // read as a palette index.
  if ((flags & CAR_POLY_TEXTURED) && c.atlas_tiles > 0 && tile < c.atlas_tiles) {
    // The atlas has four tiles to a row: tile 6 lies in column 6 % 4 = 2 and row 6 / 4 = 1.
    float left = static_cast<float>((tile % 4) * CAR_ATLAS_TILE) / CAR_ATLAS_WIDTH;
    float right = left + static_cast<float>(CAR_ATLAS_TILE) / CAR_ATLAS_WIDTH;
    float top = static_cast<float>((tile / 4) * CAR_ATLAS_TILE) / c.atlas_height;
    float bottom = top + static_cast<float>(CAR_ATLAS_TILE) / c.atlas_height;
    // Swapping the edges mirrors the tile while the corners keep their order, so the winding, and
    // with it the culling, is unaffected.
    if (flags & POLY_MIRROR_U) std::swap(left, right);
    if (flags & POLY_MIRROR_V) std::swap(top, bottom);
    const float uv[4][2] = {{right, top}, {left, top}, {left, bottom}, {right, bottom}};
    for (int i = 0; i < 4; ++i) {
      // The UV goes with the corner's place in the polygon, not its point.
      corners[i].u = uv[order[i]][0];
      corners[i].v = uv[order[i]][1];
      corners[i].r = corners[i].g = corners[i].b = corners[i].a = 1;
    }
  } else {
    int index = tile;
    // Only polygons without the texture flag are substituted; a textured one that has landed here
    // keeps its index.
    if (c.substitution && !(flags & CAR_POLY_TEXTURED)) index = car_colour_substitute(c.design, index);
    const uint8_t* entry = c.palette + 3 * index;
    // A whole mesh is drawn with one texture, so plain polygons need a UV even when an atlas is
    // bound. They all sample one point near the left edge, in the middle of the bottom texel row.
    const float u = c.atlas_tiles > 0 ? 1.0f / 512.0f : 0.0f;
    const float v = c.atlas_tiles > 0 ? (c.atlas_height - 0.5f) / c.atlas_height : 0.0f;
    for (tMenuMeshVertex& corner : corners) {
      corner.u = u;
      corner.v = v;
      // Palette entries hold components of 0..63 in the order red, blue, green, hence entry[2] for
      // green and entry[1] for blue.
      corner.r = entry[0] / 63.0f;
      corner.g = entry[2] / 63.0f;
      corner.b = entry[1] / 63.0f;
      corner.a = 1;
    }
  }
  c.out->vertices.insert(c.out->vertices.end(), corners, corners + 4);
}

// Splits the quad at k..k+3 along the diagonal k, k+2. The reversed list swaps two corners of each
// triangle, which turns the winding round without touching the vertices.
void append_quad_indices(tMenuMeshData* out, uint32_t k, bool reverse) {
  const uint32_t front[6] = {k, k + 1, k + 2, k, k + 2, k + 3};
  const uint32_t back[6] = {k, k + 2, k + 1, k, k + 3, k + 2};
  const uint32_t* which = reverse ? back : front;
  out->indices.insert(out->indices.end(), which, which + 6);
}

// Must be called before the corners are appended, since the quad's indices count from the value it
// returns.
uint32_t first_new_vertex(const tMenuMeshData* out) { return static_cast<uint32_t>(out->vertices.size()); }

// ---- matrices ----

struct tVec3 {
  float x, y, z;
};
float dot(tVec3 a, tVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
tVec3 cross(tVec3 a, tVec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
tVec3 normalised(tVec3 a) {
  float length = std::sqrt(dot(a, a));
  // A vector of almost no length is returned nearly as it is instead of being divided by zero.
  if (length < 1e-6f) length = 1;
  return {a.x / length, a.y / length, a.z / length};
}

// out = a x b for row-major 4x4 matrices.
void multiply(const float a[16], const float b[16], float out[16]) {
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      // The inputs are still being read while out is filled, so out must not be either of them.
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[row * 4 + k] * b[k * 4 + col];
      out[row * 4 + col] = sum;
    }
}

void queue_preview(tMenuRenderer* r, SDL_GPUBuffer* vertices, SDL_GPUBuffer* indices, SDL_GPUTexture* texture,
                   uint32_t first, uint32_t count, const float mvp[16], int y, int kind) {
  // There is no bounds check here: the draw functions test for free entries before they call.
  tMenuPreviewDraw& d = r->aPreviews[r->nPreviewCount++];
  d.pVertexBuffer = vertices;
  d.pIndexBuffer = indices;
  d.pTexture = texture;
  d.uiFirstIndex = first;
  d.uiIndexCount = count;
  std::memcpy(d.aMvp, mvp, sizeof d.aMvp);
  // The picture may overflow the screen rectangle within this viewport.
  d.fX = 0;
  // The viewport spans the frame's full width and runs from y to its bottom edge.
  // menu_preview_matrix assumes just this area when it places the picture, so the two must change
  // together.
  d.fY = static_cast<float>(y);
  d.fWidth = MENU_FRAME_WIDTH;
  d.fHeight = static_cast<float>(MENU_FRAME_HEIGHT - y);
  d.nKind = kind;
}

bool upload_mesh(SDL_GPUDevice* device, const tMenuMeshData& data, SDL_GPUBuffer** vertices, SDL_GPUBuffer** indices) {
  *vertices = gpu_buffer_create_with_data(device, GPU_BUFFER_VERTEX, data.vertices.data(),
                                          static_cast<uint32_t>(data.vertices.size() * sizeof(tMenuMeshVertex)));
  *indices = gpu_buffer_create_with_data(device, GPU_BUFFER_INDEX, data.indices.data(),
                                         static_cast<uint32_t>(data.indices.size() * sizeof(uint32_t)));
  // When only one buffer could be made it stays in its pointer, and the caller's free function
  // releases it.
  return *vertices && *indices;
}

}  // namespace

void menu_preview_pipelines_create(tMenuRenderer* r) {
  if (!r) return;
  SDL_GPUShader* vertex =
      screen_shader_create(r->pDevice, SCREEN_SHADER_MENU_MESH_VERTEX, SDL_GPU_SHADERSTAGE_VERTEX, 0, 1);
  SDL_GPUShader* fragment =
      screen_shader_create(r->pDevice, SCREEN_SHADER_MENU_MESH_FRAGMENT, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0);
  // A pipeline that fails stays null on its own; the others are still tried.
  if (vertex && fragment) {
    // Car polygons are culled by winding, which is why the mesh data holds separate quads for the
    // back sides.
    r->pMeshPipeline = make_mesh_pipeline(r, vertex, fragment, SDL_GPU_CULLMODE_BACK, true);
    if (!r->pMeshPipeline) SDL_Log("Failed to create mesh pipeline: %s", SDL_GetError());
    // The track ribbon is a single sheet without back quads, so it is drawn from both sides.
    r->pTrackMeshPipeline = make_mesh_pipeline(r, vertex, fragment, SDL_GPU_CULLMODE_NONE, true);
    if (!r->pTrackMeshPipeline) SDL_Log("Failed to create track mesh pipeline: %s", SDL_GetError());
    // The ground is tested against depth but does not write it, so it cannot hide the ribbon drawn
    // after it.
    r->pTrackShadowPipeline = make_mesh_pipeline(r, vertex, fragment, SDL_GPU_CULLMODE_NONE, false);
    if (!r->pTrackShadowPipeline) SDL_Log("Failed to create track shadow pipeline: %s", SDL_GetError());
  } else {
    SDL_Log("Failed to create mesh shaders");
  }
  // The pipelines no longer need the shaders once they are made, so both are released on success
  // and on failure alike.
  if (vertex) SDL_ReleaseGPUShader(r->pDevice, vertex);
  if (fragment) SDL_ReleaseGPUShader(r->pDevice, fragment);
}

void menu_car_mesh_data(int design, const uint8_t* palette, int substitution, int atlas_tiles, int atlas_height,
                        tMenuMeshData* out) {
  out->vertices.clear();
  out->indices.clear();
  if (design < 0 || design >= CAR_DESIGN_COUNT || !palette) return;
  const tCarModel& m = car_models[design];
  if (!m.polygons || !m.points || m.point_count == 0) return;
  // A polygon yields at most two quads, 8 vertices and 12 indices, so this leaves room to spare;
  // the extra 4 and 6 are for the shadow.
  out->vertices.reserve(static_cast<size_t>(m.polygon_count) * 12 + 4);
  out->indices.reserve(static_cast<size_t>(m.polygon_count) * 18 + 6);
  // Without a height the tile count is forced to 0, which keeps the divisions by atlas_height from
  // being reached.
  const tCarMeshContext c{&m, design, palette, substitution, atlas_height > 0 ? atlas_tiles : 0,
                          static_cast<float>(atlas_height), out};
  static constexpr int FORWARD[4] = {0, 1, 2, 3}, REVERSED[4] = {3, 2, 1, 0};

  for (int i = 0; i < m.polygon_count; ++i) {
    const tCarPolygon& polygon = m.polygons[i];
    // The hidden bit is read from the polygon's own word, before an animation record can replace
    // it.
    if (polygon.uiSurface & POLY_HIDDEN) continue;
    const uint32_t flags = animated_flags(m, polygon.uiSurface);
    uint32_t k = first_new_vertex(out);
    append_corners(c, polygon, flags, FORWARD);
    append_quad_indices(out, k, false);
    // The back of a single polygon: the same corners with the look from the back table, wound the
    // other way. Polygons marked for both sides are left to the second loop so that their back is
    // not added twice.
    if ((flags & CAR_POLY_BACK_SURFACE) && !(polygon.uiSurface & CAR_POLY_BOTH_SIDES) && m.back_surface_words) {
      k = first_new_vertex(out);
      append_corners(c, polygon, m.back_surface_words[i], FORWARD);
      append_quad_indices(out, k, true);
    }
  }
  // Second pass, for the backs of polygons seen from both sides. Taking the corners in the order
  // 3, 2, 1, 0 already turns the winding, so the indices are not reversed as well.
  for (int i = 0; i < m.polygon_count; ++i) {
    const tCarPolygon& polygon = m.polygons[i];
    if (!(polygon.uiSurface & CAR_POLY_BOTH_SIDES) || (polygon.uiSurface & POLY_HIDDEN)) continue;
    uint32_t flags;
    if (polygon.uiSurface & CAR_POLY_BACK_SURFACE) {
      // The polygon asks for its own back look, but the model has no table to take it from, so it
      // gets no back.
      if (!m.back_surface_words) continue;
      flags = m.back_surface_words[i];
    } else {
      flags = animated_flags(m, polygon.uiSurface);
    }
    // The word from the back table or the animation may carry the hidden bit even though the
    // polygon's own does not.
    if (flags & POLY_HIDDEN) continue;
    const uint32_t k = first_new_vertex(out);
    append_corners(c, polygon, flags, REVERSED);
    append_quad_indices(out, k, false);
  }

  // The shadow: a half-black quad over the points' extent at the lowest point.
  float min_x = m.points[0].fX, max_x = min_x, min_y = m.points[0].fY, max_y = min_y, min_z = m.points[0].fZ;
  // Point 0 has seeded the extents, so the scan starts at 1; a model with a single point gives a
  // shadow without area.
  for (int i = 1; i < m.point_count; ++i) {
    const tCarModelPoint& p = m.points[i];
    min_x = std::min(min_x, p.fX);
    max_x = std::max(max_x, p.fX);
    min_y = std::min(min_y, p.fY);
    max_y = std::max(max_y, p.fY);
    min_z = std::min(min_z, p.fZ);
  }
  const float u = c.atlas_tiles > 0 ? 1.0f / 512.0f : 0.0f;
  const float v = c.atlas_tiles > 0 ? (c.atlas_height - 0.5f) / c.atlas_height : 0.0f;
  const uint32_t k = first_new_vertex(out);
  // Pairs of game y and x, which become model x and z; all four share min_z as their height.
  const float shadow[4][2] = {{min_y, min_x}, {min_y, max_x}, {max_y, max_x}, {max_y, min_x}};
  for (const auto& corner : shadow)
    out->vertices.push_back(tMenuMeshVertex{corner[0], min_z, corner[1], u, v, 0, 0, 0, 0.5f});
  // The shadow comes last in the index list, so it blends over what is already drawn and fails the
  // depth test where the car is nearer.
  append_quad_indices(out, k, false);
}

void menu_car_model_free(tMenuRenderer* r) {
  if (!r) return;
  release_mesh(r->pDevice, &r->car.pVertexBuffer, &r->car.pIndexBuffer, &r->car.pTexture, r->pWhiteTexture);
  r->car.uiIndexCount = 0;
  r->car.bBuilt = 0;
  r->car.nDesign = -1;
}

void menu_car_model_build(tMenuRenderer* r, int design, const uint8_t* palette) {
  if (!r) return;
  const int substitution = (detail_flags & SUBSTITUTION_BIT) ? 1 : 0;
  // The palette is not part of this check: a different palette shows only after
  // menu_car_model_free or a change of design or substitution.
  if (r->car.bBuilt && r->car.nDesign == design && r->car.nSubstitution == substitution) return;
  menu_car_model_free(r);
  // Tested after the free, so an invalid design leaves no car to draw.
  if (design < 0 || design >= CAR_DESIGN_COUNT) return;
  if (!palette) palette = master_palette;

  // The design's texture pack as an atlas, or the white texture.
  const int slot = car_texture_slot[design];
  // Slots count from 1, so slot 1 is pack 0; a slot outside 1..CAR_TEXTURE_SETS means the design
  // has no pack.
  const uint8_t* pack = slot >= 1 && slot <= CAR_TEXTURE_SETS ? car_texture_packs[slot - 1] : nullptr;
  const int tiles = pack ? texture_counts[slot - 1] : 0;
  std::vector<uint8_t> atlas;
  int atlas_width = 0, atlas_height = 0;
  SDL_GPUTexture* texture = nullptr;
  if (car_atlas_pixels(pack, tiles, half_textures, palette, &atlas, &atlas_width, &atlas_height))
    texture = gpu_texture_create_rgba(r->pDevice, atlas.data(), atlas_width, atlas_height, false);
  // The mesh must match the texture that is really bound: without an atlas it gets height 0 and no
  // tiles, and so plain colours.
  if (!texture) atlas_height = 0;

  tMenuMeshData data;
  menu_car_mesh_data(design, palette, substitution, texture ? tiles : 0, atlas_height, &data);
  // Set before the upload, so that the free on the failure path also releases the atlas.
  r->car.pTexture = texture ? texture : r->pWhiteTexture;
  if (data.indices.empty() || !upload_mesh(r->pDevice, data, &r->car.pVertexBuffer, &r->car.pIndexBuffer)) {
    menu_car_model_free(r);
    return;
  }
  r->car.uiIndexCount = static_cast<uint32_t>(data.indices.size());
  r->car.bBuilt = 1;
  r->car.nDesign = design;
  r->car.nSubstitution = substitution;
}

void menu_preview_matrix(const float eye[3], float near_plane, float far_plane, int spin, int x, int y, int width,
                         int height, float out[16]) {
  const tVec3 e{eye[0], eye[1], eye[2]};
  const tVec3 f = normalised({-e.x, -e.y, -e.z});
  // A horizontal vector at right angles to the view. The eye must not be straight above or below
  // the origin, where this becomes zero and the view collapses.
  const tVec3 right = normalised({-f.z, 0, f.x});
  const tVec3 up = cross(right, f);
  const float view[16] = {right.x, right.y, right.z, -dot(right, e), up.x, up.y, up.z, -dot(up, e),
                          f.x,     f.y,     f.z,     -dot(f, e),     0,    0,    0,    1};

  const float fy = static_cast<float>(VIEWDIST) / 81.0f;
  const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
  // Dividing by the aspect keeps one unit equally long in both directions on the frame.
  const float fx = aspect > 0 ? fy / aspect : fy;
  const float below = static_cast<float>(MENU_FRAME_HEIGHT - y);
  const float sx = static_cast<float>(width) / MENU_FRAME_WIDTH;
  // Centre of the rectangle in the -1..1 range of the frame's width: a rectangle over the right
  // half gives sx 0.5 and ox 0.5.
  const float ox = static_cast<float>(2 * x + width - MENU_FRAME_WIDTH) / MENU_FRAME_WIDTH;
  // The rectangle touches the top of the viewport. With 300 rows below y and a height of 200, sy
  // is 2/3 and oy 1/3, the centre 100 rows down.
  const float sy = below != 0 ? static_cast<float>(height) / below : 1.0f;
  const float oy = below != 0 ? (below - static_cast<float>(height)) / below : 0.0f;
  // Maps the near plane to depth 0 and the far plane to 1 after the divide by w, so the two planes
  // must differ.
  const float depth = far_plane / (far_plane - near_plane);
  // The last row copies view depth into w. ox and oy are multiplied by that same depth, so after
  // the divide they are constant shifts.
  const float projection[16] = {sx * fx, 0, ox, 0, 0, sy * fy, oy, 0, 0, 0, depth, -depth * near_plane, 0, 0, 1, 0};

  const float phi = static_cast<float>(spin) * ANGLE_UNIT;
  const float c = std::cos(phi), s = std::sin(phi);
  const float turn[16] = {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};

  float view_turn[16], mvp[16];
  // The turn is the rightmost factor, so it acts on the model before the view does.
  multiply(view, turn, view_turn);
  multiply(projection, view_turn, mvp);
  // The products are row-major; this transposes them for the shader.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) out[col * 4 + row] = mvp[row * 4 + col];
}

void menu_car_model_draw(tMenuRenderer* r, float elevation, float distance, int spin, int x, int y, int width,
                         int height) {
  if (!r || !r->car.bBuilt || r->nPreviewCount > MENU_MAX_PREVIEWS - 1) return;
  const float e = elevation * ANGLE_UNIT;
  // At elevation 0 the eye sits at (0, 0, -distance), level with the model's origin.
  const float eye[3] = {0, distance * std::sin(e), -distance * std::cos(e)};
  float mvp[16];
  // The far plane is four times the distance, so the distance must be above 0.25 to keep it beyond
  // the near plane at 1.
  menu_preview_matrix(eye, 1.0f, 4.0f * distance, spin, x, y, width, height, mvp);
  queue_preview(r, r->car.pVertexBuffer, r->car.pIndexBuffer, r->car.pTexture, 0, r->car.uiIndexCount, mvp, y,
                MENU_PREVIEW_MESH);
}

bool menu_track_mesh_data(const uint8_t* palette, tMenuMeshData* out) {
  out->vertices.clear();
  out->indices.clear();
  const int count = std::min(chunk_count, static_cast<int32_t>(MAX_TRACK_CHUNKS));
  if (count < 1 || !palette) return false;
  float lo[3], hi[3], sum[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = chunk_points[0].fPoint[0][a];
  float p2_lo = chunk_points[0].fPoint[2][2], p2_hi = p2_lo;
  for (int c = 0; c < count; ++c) {
    // Points 0 and 4 are the two edges of the ribbon; they alone set the extents and the centre.
    for (int point : {0, 4})
      for (int a = 0; a < 3; ++a) {
        const float value = chunk_points[c].fPoint[point][a];
        lo[a] = std::min(lo[a], value);
        hi[a] = std::max(hi[a], value);
        sum[a] += value;
      }
    p2_lo = std::min(p2_lo, chunk_points[c].fPoint[2][2]);
    p2_hi = std::max(p2_hi, chunk_points[c].fPoint[2][2]);
  }
  float centre[3];
  // The negated mean of the 2 * count edge points, so that adding it moves the track's middle to
  // the origin.
  for (int a = 0; a < 3; ++a) centre[a] = -sum[a] / (2.0f * static_cast<float>(count));
  const float margin_x = 0.1f * (hi[0] - lo[0]), margin_y = 0.1f * (hi[1] - lo[1]);
  // The ground lies below the lowest edge point by 0.4 of the height range, and by at least 40: a
  // range of 500 gives 200.
  const float ground = 0.4f * std::max(100.0f, hi[2] - lo[2]);
  // Model space of a game point (x, y, z) is (y, z, x), moved to the centre.
  const auto model = [&](float x, float y, float z, float red, float green, float blue, float alpha) {
    return tMenuMeshVertex{y + centre[1], z + centre[2], x + centre[0], 0, 0, red, green, blue, alpha};
  };
  const float ground_z = lo[2] - ground;
  out->vertices.push_back(model(lo[0] - margin_x, lo[1] - margin_y, ground_z, 0, 0, 0, 0.5f));
  out->vertices.push_back(model(lo[0] - margin_x, hi[1] + margin_y, ground_z, 0, 0, 0, 0.5f));
  out->vertices.push_back(model(hi[0] + margin_x, hi[1] + margin_y, ground_z, 0, 0, 0, 0.5f));
  out->vertices.push_back(model(hi[0] + margin_x, lo[1] - margin_y, ground_z, 0, 0, 0, 0.5f));
  out->indices.insert(out->indices.end(), {0, 2, 1, 0, 3, 2});

  // Kept at 1 or more so that a level track does not divide by zero below.
  const float range = std::max(1.0f, p2_hi - p2_lo);
  for (int c = 0; c < count; c += 2) {
    // The last quad joins up with chunk 0 and closes the loop: with 5 chunks, c runs 0, 2, 4 and
    // the n of 4 is 0.
    const int n = c + 2 >= count ? 0 : c + 2;
    const int32_t* words = chunk_surface_words[c];
    // A quad is dropped only when all three surface words carry the bit.
    if ((words[0] & SURFACE_LEFT_OUT) && (words[1] & SURFACE_LEFT_OUT) && (words[2] & SURFACE_LEFT_OUT)) continue;
    // Chunk 0 alone gets entry 143. The rest are shaded by height: with a range of 300, a chunk
    // 150 below the top gives 143 - 7 = 136, the lowest gives 128, and the highest ones are held
    // at 139.
    int index = 143;
    if (c != 0)
      index = std::clamp(143 - static_cast<int>((p2_hi - chunk_points[c].fPoint[2][2]) * 15 / range), 128, 139);
    const uint8_t* entry = palette + 3 * index;
    const float red = entry[0] / 63.0f, green = entry[2] / 63.0f, blue = entry[1] / 63.0f;
    const uint32_t k = static_cast<uint32_t>(out->vertices.size());
    const int corners[4][2] = {{n, 4}, {n, 0}, {c, 0}, {c, 4}};
    for (const auto& corner : corners) {
      const float* p = chunk_points[corner[0]].fPoint[corner[1]];
      out->vertices.push_back(model(p[0], p[1], p[2], red, green, blue, 1));
    }
    out->indices.insert(out->indices.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
  }
  return true;
}

void menu_track_preview_free(tMenuRenderer* r) {
  if (!r) return;
  release_mesh(r->pDevice, &r->track.pVertexBuffer, &r->track.pIndexBuffer, &r->track.pTexture, r->pWhiteTexture);
  r->track.uiIndexCount = 0;
  r->track.bBuilt = 0;
  r->track.nKey = -1;
}

void menu_track_preview_build(tMenuRenderer* r, const uint8_t* palette) {
  if (!r) return;
  // The counter identifies the load, so loading a track again rebuilds the mesh.
  if (r->track.bBuilt && r->track.nKey == track_load_counter) return;
  menu_track_preview_free(r);
  tMenuMeshData data;
  if (!menu_track_mesh_data(palette ? palette : master_palette, &data)) return;
  r->track.pTexture = r->pWhiteTexture;
  if (!upload_mesh(r->pDevice, data, &r->track.pVertexBuffer, &r->track.pIndexBuffer)) {
    menu_track_preview_free(r);
    return;
  }
  r->track.uiIndexCount = static_cast<uint32_t>(data.indices.size());
  r->track.bBuilt = 1;
  r->track.nKey = track_load_counter;
}

void menu_track_preview_draw(tMenuRenderer* r, float distance, int elevation, int spin, int x, int y, int width,
                             int height) {
  // Two entries are needed, so the draw is given up unless both fit.
  if (!r || !r->track.bBuilt || r->nPreviewCount > MENU_MAX_PREVIEWS - 2) return;
  const float e = static_cast<float>(elevation) * ANGLE_UNIT, s = static_cast<float>(spin) * ANGLE_UNIT;
  // Here spin carries the eye round the track, so the matrix below gets a spin of 0.
  const float eye[3] = {distance * std::cos(e) * std::sin(s), distance * std::sin(e),
                        -distance * std::cos(e) * std::cos(s)};
  float mvp[16];
  // The near plane is at least 80 and the far plane 8 * distance, so the distance must be above
  // 10.
  menu_preview_matrix(eye, std::max(80.0f, distance / 100.0f), 8.0f * distance, 0, x, y, width, height, mvp);
  // Indices 0..5 are the ground quad. It is queued first because the ribbon has to be drawn over
  // it.
  queue_preview(r, r->track.pVertexBuffer, r->track.pIndexBuffer, r->track.pTexture, 0, 6, mvp, y,
                MENU_PREVIEW_TRACK_SHADOW);
  queue_preview(r, r->track.pVertexBuffer, r->track.pIndexBuffer, r->track.pTexture, 6, r->track.uiIndexCount - 6,
                mvp, y, MENU_PREVIEW_TRACK_MESH);
}
