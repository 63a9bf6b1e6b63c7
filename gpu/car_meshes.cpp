/*
 * Turns car designs into GPU meshes, keeps one per car slot, and queues a car's body and shadow
 * for a view. scene_draw_car drives it: an entry that is missing, or was built for another design
 * or colour setting, goes through build_entry, which runs car_mesh_geometry for each animation
 * variant and stores buffers, body triangles and boxes. The same call then combines the pose with
 * the view, tests the box, and hands over world-space triangles or, failing that, the indexed
 * mesh. The shadow takes its own path from the ground corners. Entries live in the back end, and
 * slots with the same sheet hold the same atlas pointer.
 */
#include "gpu/car_meshes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/car_atlas.h"
#include "gpu/car_tags.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_diagnostics.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_projection.h"
#include "gpu/scene_textures.h"

namespace {

// Bits of a polygon's surface word. The low byte below them is a tile number, a palette index or
// an animation number, depending on which bits are set.
constexpr uint32_t POLY_TEXTURED = 0x100;
constexpr uint32_t POLY_ANIMATED = 0x200;
constexpr uint32_t POLY_ALTERNATE = 0x800;
constexpr uint32_t POLY_HFLIP = 0x1000;
constexpr uint32_t POLY_TWO_SIDED = 0x2000;
constexpr uint32_t POLY_HIDDEN = 0x20000;
constexpr uint32_t POLY_VFLIP = 0x40000;
constexpr uint32_t DETAIL_COLOUR_SWAP = 0x10000;
constexpr uint32_t DETAIL_NO_SHADOWS = 0x100;
constexpr float ANGLE_TO_RADIANS = 0.0003834952f;  // 2 pi / 16384
constexpr float CAR_DECAL_LIFT = 1.0f;             // model units per link

// Releases an entry's buffers, and its atlas unless another entry shares it.
void release_entry(tGameGpuBackend* game, tCarMeshEntry& e) {
  // Pointers are tested one by one, so a partly built entry can be released too.
  for (SDL_GPUBuffer*& buffer : e.apVertexBuffers) {
    if (buffer) SDL_ReleaseGPUBuffer(game->pDevice, buffer);
    buffer = nullptr;
  }
  for (tSceneMeshVertex*& triangles : e.apBodyTriangles) std::free(triangles);
  if (e.pIndexBuffer) SDL_ReleaseGPUBuffer(game->pDevice, e.pIndexBuffer);
  // There is no reference count: the atlas stays as long as another slot holds the same pointer.
  // The scan has to come before the entry is zeroed, because it reads e.pAtlas.
  bool shared = false;
  for (const tCarMeshEntry& other : game->aEntries)
    if (&other != &e && other.pAtlas == e.pAtlas) shared = true;
  if (e.pAtlas && !shared) SDL_ReleaseGPUTexture(game->pDevice, e.pAtlas);
  // Zeroing also clears bBuilt, which makes the next draw of this slot build afresh.
  e = tCarMeshEntry{};
}

// The car slot's texture sheet: the pack and its tile count.
struct tSheet {
  const uint8_t* pPack;
  int nTiles;
};
// Slots count from 1, so slot 3 reads pack 2. A slot out of range, a missing pack or a pack
// without tiles all give the same result: a null pack and 0 tiles.
tSheet car_sheet(int car) {
  tSheet s{nullptr, 0};
  const int slot = car_texture_slot[car];
  if (slot < 1 || slot > CAR_TEXTURE_SETS) return s;
  s.pPack = car_texture_packs[slot - 1];
  // 256 is as many tiles as the low byte of a surface word can name.
  s.nTiles = s.pPack ? std::clamp(texture_index_count(slot), 0, 256) : 0;
  if (s.nTiles == 0) s.pPack = nullptr;
  return s;
}

// The atlas of the sheet (shared with the menus' turning car), or one white
// texel without a sheet or when the atlas cannot be made.
SDL_GPUTexture* build_atlas(SDL_GPUDevice* device, const tSheet& sheet, int* height) {
  // The height of 1 reported with this texel tells build_entry that there are no tiles to address.
  static const uint8_t white[4] = {255, 255, 255, 255};
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  if (sheet.pPack && car_atlas_pixels(sheet.pPack, sheet.nTiles, half_textures, master_palette, &pixels, &w, &h))
    if (SDL_GPUTexture* texture = gpu_texture_create_rgba(device, pixels.data(), w, h, false)) {
      *height = h;
      return texture;
    }
  *height = 1;
  return gpu_texture_create_rgba(device, white, 1, 1, false);
}

// The low byte of the flags picks the animation; a model without a table gives null and the caller
// keeps the polygon's own flags.
const tCarAnimation* animation_of(const tCarModel& model, uint32_t flags) {
  if (!model.animations) return nullptr;
  return &model.animations[flags & 0xFF];
}

// The flags an animated polygon shows in a variant.
uint32_t animated_flags(const tCarModel& model, uint32_t flags, int car, int variant) {
  // Animations 0 to 3 follow the variant, later ones only whether the car number is odd. Flags
  // 0x302 in variant 3 show frame 3 of animation 2; flags 0x305 on car 7 show frame 1 of animation
  // 5.
  if (!(flags & POLY_ANIMATED)) return flags;
  const tCarAnimation* a = animation_of(model, flags);
  if (!a) return flags;
  int frame = (flags & 0xFC) == 0 ? variant : (car & 1);
  // A frame past the count falls back to 0: with 2 frames, variant 4 shows frame 0. A count of 0
  // skips this test, and the clamp below then keeps the index within the 16 words.
  if (!(a->iCount == 0 || frame < a->iCount)) frame = 0;
  return a->aWords[std::clamp(frame, 0, 15)];
}

// Output cursor over arrays the caller owns. A null pIndices means that only vertices are wanted.
// bOverflow stays set once raised, and the geometry function turns it into its false result.
struct tMeshBuild {
  float* pVertices;
  int nCapacity;
  int nCount;
  uint32_t* pIndices;
  int nIndexCapacity;
  int nIndexCount;
  bool bOverflow;
};

void put_vertex(tMeshBuild& m, const float* p, float u, float v, const float* rgba) {
  // A full array drops the vertex and goes on, so nothing is written past the capacity.
  if (m.nCount >= m.nCapacity) {
    m.bOverflow = true;
    return;
  }
  // Nine floats a vertex: position, texture coordinate, colour. build_entry copies these bytes
  // straight into tSceneMeshVertex, so the two layouts must change together.
  float* out = m.pVertices + 9 * m.nCount++;
  out[0] = p[0];
  out[1] = p[1];
  out[2] = p[2];
  out[3] = u;
  out[4] = v;
  std::memcpy(out + 5, rgba, 4 * sizeof(float));
}

// The shadow quad under the body in model space, inset from the sides on
// the road cars.
void shadow_model_corners(int design, float out[4][3]) {
  // All four corners take their z from box corner 0, which keeps the quad flat in model space.
  // Design 7 is still narrowed by 50 on either side, design 8 is not.
  const float(*box)[3] = car_model_boxes[design];
  const float e = design <= 7 ? 50.0f : 0.0f;
  const float corners[4][3] = {{box[0][0], box[0][1] + e, box[0][2]},
                               {box[1][0], box[0][1] + e, box[0][2]},
                               {box[2][0], box[3][1] - e, box[0][2]},
                               {box[3][0], box[3][1] - e, box[0][2]}};
  std::memcpy(out, corners, sizeof corners);
}

void put_quad_indices(tMeshBuild& m, int k) {
  // Without an index array the index count stays 0, and so does the body count reported for that
  // call.
  if (!m.pIndices) return;
  if (m.nIndexCount + 6 > m.nIndexCapacity) {
    m.bOverflow = true;
    return;
  }
  const uint32_t base = static_cast<uint32_t>(k);
  // Two triangles share the diagonal from the first to the third vertex: k = 8 gives 8, 9, 10 and
  // 8, 10, 11.
  const uint32_t order[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
  std::memcpy(m.pIndices + m.nIndexCount, order, sizeof order);
  m.nIndexCount += 6;
}

}  // namespace

// Negative values fall back to 0 as well, so the result can index the design tables directly.
int car_mesh_design(int design) { return design >= 0 && design < CAR_DESIGN_COUNT ? design : 0; }

int car_mesh_colour(int design, int colour, bool swap) {
  return swap ? car_colour_substitute(car_mesh_design(design), colour) : colour;
}

bool car_mesh_geometry(int car, int design_value, int variant, int atlas_tiles, int atlas_height, bool swap, float* vertices, int vertex_capacity, int* vertex_count, uint32_t* indices,
                       int index_capacity, int* index_count, int* body) {
  // The design is checked here before it picks the model.
  const int design = car_mesh_design(design_value);
  return car_mesh_model_geometry(car_models[design], car, design, variant, atlas_tiles, atlas_height, swap,
                                 vertices, vertex_capacity, vertex_count, indices, index_capacity, index_count, body);
}

// Writes the fronts, then the backs of two-sided polygons, then the shadow quad. Whether a polygon
// gets a quad depends on its own flags and the model, not on the variant, so the vertex count is
// equal for all variants and one index array serves them.
bool car_mesh_model_geometry(const tCarModel& model, int car, int design_value, int variant, int atlas_tiles,
                             int atlas_height, bool swap, float* vertices, int vertex_capacity,
                             int* vertex_count, uint32_t* indices, int index_capacity, int* index_count, int* body) {
  const int design = car_mesh_design(design_value);
  // The counts are left unwritten on this early return.
  if (model.polygon_count == 0 || !vertices) return false;
  const bool white_only = atlas_tiles <= 0 || atlas_height <= 1;
  constexpr int per_row = CAR_ATLAS_WIDTH / CAR_ATLAS_TILE;
  const float height = static_cast<float>(white_only ? 1 : atlas_height);
  // Untextured faces and the shadow use one fixed texture point and carry their colour in the
  // vertices. With a sheet it lies in the middle of the last texel row: a height of 65 gives v =
  // 64.5 / 65.
  const float white_u = white_only ? 0.5f : 1.0f / 512.0f;
  const float white_v = white_only ? 0.5f : (height - 0.5f) / height;
  tMeshBuild m{vertices, vertex_capacity, 0, indices, index_capacity, 0, false};

  const auto point = [&](int corner) {
    // A corner number past the model's points falls back to point 0.
    const int i = corner < model.point_count ? corner : 0;
    // Callers read three floats from this address, so x, y and z must lie side by side in the
    // point type.
    return &model.points[i].fX;
  };
  // A polygon linked in front of another (a light on the tail, say) lies in
  // its plane: the software draws it after that one, the depth test would
  // hide it; it is lifted off the plane by a unit per link.
  int levels[256] = {};
  // Repeated passes carry levels down chains that run towards lower indices. With 5 linked to 3
  // and 3 to 1, the first pass gives both 3 and 1 level 1, the second raises 1 to level 2. The
  // fixed number of passes also ends a ring of links.
  for (int pass = 0; pass < 4; ++pass)
    for (int i = 0; i < model.polygon_count; ++i) {
      const int next = model.polygons[i].nLink;
      if (next >= 0 && next < model.polygon_count && levels[next] < levels[i] + 1) levels[next] = levels[i] + 1;
    }
  // Moves a corner along the face normal, the cross product of the edges from corner 0 to corners
  // 1 and 3. For corners (0,0,0), (1,0,0) and (0,1,0) the normal is (0,0,1), so level 2 adds 2 to
  // z.
  const auto lifted = [&](const uint8_t* corners, int level, int c, float* out) {
    const float* p = point(corners[c]);
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    if (level <= 0) return;
    const float *p0 = point(corners[0]), *p1 = point(corners[1]), *p3 = point(corners[3]);
    const float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float b[3] = {p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]};
    const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A face without area has no normal; its corners stay where they are instead of being divided
    // by zero.
    if (!(length > 0)) return;
    for (int k = 0; k < 3; ++k) out[k] += CAR_DECAL_LIFT * static_cast<float>(level) * n[k] / length;
  };
  // emit reads this variable through its capture, so it has to be set before each call.
  int level = 0;
  // Appends four vertices and their six indices for one face, whatever the flags say; the shared
  // indices depend on that.
  const auto emit = [&](uint32_t flags, const uint8_t* corners, bool reversed, bool hidden) {
    const int k = m.nCount;
    // The back runs through the corners as 3, 2, 1, 0, which turns the winding round. Positions
    // and texture coordinates use the same order, so the picture stays on its corners.
    const int order[4] = {reversed ? 3 : 0, reversed ? 2 : 1, reversed ? 1 : 2, reversed ? 0 : 3};
    if (hidden) {
      // A face this frame hides keeps its place as a quad of no area.
      const float rgba[4] = {0, 0, 0, 0};
      for (int c = 0; c < 4; ++c) put_vertex(m, point(corners[0]), white_u, white_v, rgba);
      put_quad_indices(m, k);
      return;
    }
    float positions[4][3];
    // A back is not lifted: the normal is that of the front, so the lift would move it away from
    // its own viewer.
    for (int c = 0; c < 4; ++c) lifted(corners, reversed ? 0 : level, c, positions[c]);
    const int tile = static_cast<int>(flags & 0xFF);
    // A tile number beyond the sheet falls through to the plain colour branch, where the same byte
    // is read as a palette index.
    if ((flags & POLY_TEXTURED) && !white_only && tile < atlas_tiles) {
      constexpr float ts = CAR_ATLAS_TILE;
      // Tiles fill the atlas row by row: with 4 to a row, tile 6 would lie in column 2 of row 1.
      float left = static_cast<float>(tile % per_row) * ts / CAR_ATLAS_WIDTH, right = left + ts / CAR_ATLAS_WIDTH;
      float top = static_cast<float>(tile / per_row) * ts / height, bottom = top + ts / height;
      if (flags & POLY_HFLIP) std::swap(left, right);
      if (flags & POLY_VFLIP) std::swap(top, bottom);
      // Corner 0 is the top right of the tile, then top left, bottom left and bottom right; the
      // flips above exchange the edges before they are handed out.
      const float us[4] = {right, left, left, right}, vs[4] = {top, top, bottom, bottom};
      const float rgba[4] = {1, 1, 1, 1};
      for (int c = 0; c < 4; ++c) put_vertex(m, positions[order[c]], us[order[c]], vs[order[c]], rgba);
    } else {
      const int colour = car_mesh_colour(design, tile, swap);
      const uint8_t* e = master_palette + 3 * colour;
      // Palette components run from 0 to 63, so 63 becomes 1.0 and 21 about 0.33.
      const float rgba[4] = {e[0] / 63.0f, e[2] / 63.0f, e[1] / 63.0f, 1.0f};
      for (int c = 0; c < 4; ++c) put_vertex(m, positions[order[c]], white_u, white_v, rgba);
    }
    put_quad_indices(m, k);
  };

  for (int i = 0; i < model.polygon_count; ++i) {
    const tCarPolygon& poly = model.polygons[i];
    // The test uses the polygon's own word, not the animated one, so a polygon is left out of all
    // variants or of none.
    if (poly.uiSurface & POLY_HIDDEN) continue;
    level = levels[i];
    emit(animated_flags(model, poly.uiSurface, car, variant), poly.aCorners, false, false);
  }
  level = 0;
  for (int i = 0; i < model.polygon_count; ++i) {
    const tCarPolygon& poly = model.polygons[i];
    const uint32_t own = poly.uiSurface;
    if (!(own & POLY_TWO_SIDED) || (own & POLY_HIDDEN)) continue;
    uint32_t flags;
    // The back has a surface word of its own, found under the polygon's index and used without the
    // animation step. Otherwise the back shows what the front shows.
    if (own & POLY_ALTERNATE) {
      if (!model.back_surface_words) continue;
      flags = model.back_surface_words[i];
    } else {
      flags = animated_flags(model, own, car, variant);
    }
    // Here the resolved word decides about hiding, so a back can vanish in one variant and still
    // keep its four vertices.
    emit(flags, poly.aCorners, true, (flags & POLY_HIDDEN) != 0);
  }
  // Taken before the shadow is added, so the shadow's six indices directly follow the body's.
  if (body) *body = m.nIndexCount;

  float shadow[4][3];
  shadow_model_corners(design, shadow);
  const float black[4] = {0, 0, 0, 0.5f};
  const int k = m.nCount;
  for (const float* p : shadow) put_vertex(m, p, white_u, white_v, black);
  put_quad_indices(m, k);

  // The counts are written even after an overflow; only the return value tells that the mesh is
  // incomplete.
  if (vertex_count) *vertex_count = m.nCount;
  if (index_count) *index_count = m.nIndexCount;
  return !m.bOverflow;
}

// ---- the cache ----

tGameGpuBackend* game_gpu_backend_create(SDL_GPUDevice* device) {
  // Zeroed memory matters: it means null pointers and bBuilt = 0 in all slots, which is the state
  // build_entry starts from.
  tGameGpuBackend* game = static_cast<tGameGpuBackend*>(std::calloc(1, sizeof(tGameGpuBackend)));
  if (game) game->pDevice = device;
  return game;
}

void game_gpu_backend_destroy(tGameGpuBackend* game) {
  if (!game) return;
  // Only built entries need releasing, because build_entry cleans up after its own failures.
  for (tCarMeshEntry& e : game->aEntries)
    if (e.bBuilt) release_entry(game, e);
  scene_car_tags_release(game->pDevice);
  std::free(game);
}

namespace {

// Room for 256 polygons with front and back plus the shadow: 2052 vertices and 3078 indices.
constexpr int MAX_MESH_VERTICES = 4 * 2 * 256 + 4;
constexpr int MAX_MESH_INDICES = 6 * 2 * 256 + 6;

// The eight corners of the box around `count` body vertices; a body with
// none gets a box of one point at the origin.
void body_box(const tSceneMeshVertex* vertices, int count, float corners[8][3]) {
  float low[3] = {0, 0, 0};
  // Starting from the first vertex keeps the origin out of the box of a body that does not reach
  // it.
  if (count > 0) {
    low[0] = vertices[0].x;
    low[1] = vertices[0].y;
    low[2] = vertices[0].z;
  }
  float high[3] = {low[0], low[1], low[2]};
  for (int i = 1; i < count; ++i) {
    const float p[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], p[k]);
      high[k] = std::max(high[k], p[k]);
    }
  }
  // Bits 0, 1 and 2 of the corner number choose the high side in x, y and z: corner 5 is high x,
  // low y, high z.
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 3; ++k) corners[c][k] = (c >> k) & 1 ? high[k] : low[k];
}

// Expects a zeroed entry. A failure returns it to that state, so the next draw of the slot tries
// again.
bool build_entry(tGameGpuBackend* game, int car, int design, bool swap) {
  tCarMeshEntry& entry = game->aEntries[car];
  const tSheet sheet = car_sheet(car);
  // These four values are the key for sharing an atlas and must be filled in before the search
  // below.
  entry.pAtlasPack = sheet.pPack;
  entry.nAtlasTiles = sheet.nTiles;
  entry.nAtlasHalf = half_textures;
  entry.nTextureNumber = static_cast<int32_t>(car_models[design].texture_number);
  for (const tCarMeshEntry& other : game->aEntries)
    if (&other != &entry && other.bBuilt && other.pAtlasPack == entry.pAtlasPack &&
        other.nAtlasTiles == entry.nAtlasTiles && other.nAtlasHalf == entry.nAtlasHalf &&
        other.nTextureNumber == entry.nTextureNumber) {
      entry.pAtlas = other.pAtlas;
      entry.nAtlasWidth = other.nAtlasWidth;
      entry.nAtlasHeight = other.nAtlasHeight;
      break;
    }
  if (!entry.pAtlas) {
    int atlas_height = 1;
    entry.pAtlas = build_atlas(game->pDevice, sheet, &atlas_height);
    // A width of 1 records that the white texel stands in, even where the sheet itself has tiles.
    entry.nAtlasWidth = sheet.pPack && atlas_height > 1 ? CAR_ATLAS_WIDTH : 1;
    entry.nAtlasHeight = atlas_height;
  }
  const int atlas_height = entry.nAtlasHeight;
  // With the white texel the geometry is told of 0 tiles and uses plain colours and the texel's
  // centre.
  const int tiles = entry.nAtlasWidth == CAR_ATLAS_WIDTH ? sheet.nTiles : 0;

  float* vertices = static_cast<float*>(std::malloc(sizeof(float) * 9 * MAX_MESH_VERTICES));
  uint32_t* indices = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * MAX_MESH_INDICES));
  bool ok = vertices && indices;
  // Variant 0 has to come first: it alone fills the index array and sets the counts that the later
  // variants are checked and unrolled with.
  for (int v = 0; ok && v < CAR_MESH_VARIANTS; ++v) {
    int count = 0, index_count = 0, body = 0;
    ok = car_mesh_geometry(car, design, v, tiles, atlas_height, swap, vertices, MAX_MESH_VERTICES,
                           &count, v == 0 ? indices : nullptr, MAX_MESH_INDICES, &index_count, &body);
    if (!ok) break;
    entry.apVertexBuffers[v] = gpu_buffer_create_with_data(game->pDevice, GPU_BUFFER_VERTEX, vertices,
                                                          static_cast<uint32_t>(sizeof(float) * 9 * count));
    if (v == 0) {
      entry.nVertices = count;
      entry.nBodyIndices = body;
      entry.nTotalIndices = body + 6;
      entry.pIndexBuffer = gpu_buffer_create_with_data(game->pDevice, GPU_BUFFER_INDEX, indices,
                                                       static_cast<uint32_t>(sizeof(uint32_t) * index_count));
    } else if (count != entry.nVertices) {
      ok = false;  // every variant must fit the shared indices
      break;
    }
    // Every variant's body follows variant 0's indices.
    const int corners = entry.nBodyIndices;
    // At least one element is requested, so that null means a failed allocation and not an empty
    // body.
    auto* triangles = static_cast<tSceneMeshVertex*>(std::malloc(sizeof(tSceneMeshVertex) * (corners > 0 ? corners : 1)));
    entry.apBodyTriangles[v] = triangles;
    ok = triangles != nullptr;
    for (int i = 0; ok && i < corners; ++i) {
      // Unrolls the shared indices into plain triangles, since the batch in scene_draw_car takes
      // vertices without indices.
      const uint32_t k = indices[i];
      if (k >= static_cast<uint32_t>(count)) {
        ok = false;
        break;
      }
      std::memcpy(&triangles[i], vertices + 9 * k, sizeof(tSceneMeshVertex));
    }
    if (ok) body_box(triangles, corners, entry.aBodyBoxes[v]);
  }
  std::free(vertices);
  std::free(indices);
  if (!ok || !entry.apVertexBuffers[0] || !entry.pIndexBuffer) {
    release_entry(game, entry);
    return false;
  }
  // Set last, as the atlas search of other slots accepts only entries marked built.
  entry.bBuilt = 1;
  entry.bColourSwap = swap ? 1 : 0;
  entry.uiDesign = static_cast<uint32_t>(design);
  return true;
}

// Column-major product a x b: a point goes through b first, then a. The local result lets out be
// one of the inputs, which car_mesh_body_matrix relies on.
void multiply(const float* a, const float* b, float* out) {
  float r[16];
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  std::memcpy(out, r, sizeof r);
}

// The chunk's frame as a column-major 4x4: world = rotation x local - centre.
void chunk_matrix(int chunk, float* out) {
  const tTrackChunk& t = track_chunks[chunk];
  for (int c = 0; c < 3; ++c) {
    // The source is indexed by row and column, the output by column first, so row r of column c
    // lands at c * 4 + r.
    for (int r = 0; r < 3; ++r) out[c * 4 + r] = t.fRotation[r][c];
    out[c * 4 + 3] = 0;
  }
  for (int r = 0; r < 3; ++r) out[12 + r] = -t.fNegCentre[r];
  out[15] = 1;
}

// The shadow's matrix from the four ground corners of the software shadow
// rule (a rectangle of half length hl and half width hw around the car):
// model x and y span its sides, model z lifts off the ground.
bool shadow_matrix(const tCar& c, const tCarDrawPose& pose, int design, float* out) {
  float corners[4][3];
  if (!car_shadow_corners(c, pose, corners)) return false;
  // The half width shrinks by the same 50 as in shadow_model_corners; the two must agree for the
  // quad to meet the ground corners.
  const float hl = car_half_length, hw = car_half_width - (design <= 7 ? 50.0f : 0.0f);
  if (!(hl > 0) || !(hw > 0)) return false;
  float x[3], y[3], o[3], z[3];
  for (int k = 0; k < 3; ++k) {
    // Adds the two opposite sides, each 2 hl long, and divides by 4 hl, giving an axis of length 1
    // for an exact rectangle. With hl = 100 and corners at 100 and -100: (200 + 200) / 400 = 1.
    x[k] = ((corners[0][k] + corners[3][k]) - (corners[1][k] + corners[2][k])) / (4 * hl);
    y[k] = ((corners[0][k] + corners[1][k]) - (corners[2][k] + corners[3][k])) / (4 * hw);
    o[k] = (corners[0][k] + corners[1][k] + corners[2][k] + corners[3][k]) / 4;
  }
  // The normal is the cross product of the two axes. Only it is scaled to length 1; x and y keep
  // any stretch the ground corners give them.
  z[0] = x[1] * y[2] - x[2] * y[1];
  z[1] = x[2] * y[0] - x[0] * y[2];
  z[2] = x[0] * y[1] - x[1] * y[0];
  const float length = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  if (!(length > 0)) return false;
  for (float& v : z) v /= length;
  const float ground = car_model_boxes[design][0][2];
  for (int k = 0; k < 3; ++k) {
    out[0 + k] = x[k];
    out[4 + k] = y[k];
    out[8 + k] = z[k];
    // Takes the model's ground height out along the normal, so points at that height land exactly
    // on the plane of the corners.
    out[12 + k] = o[k] - ground * z[k];
  }
  out[3] = out[7] = out[11] = 0;
  out[15] = 1;
  return true;
}

}  // namespace

void car_mesh_body_angles(int car, const tCarDrawPose* pose, float* yaw_radians, float* pitch_radians,
                          float* roll_radians) {
  const tCar& c = Car[car];
  // Angles are whole numbers with 16384 to a turn, so 4096 becomes pi / 2. Masking after all the
  // sums brings a negative total back into range before the conversion.
  int yaw = pose->nYaw, pitch = pose->nPitch + c.pitch_wobble + c.pitch_offset,
      roll = pose->nRoll + c.roll_wobble + c.roll_offset;
  // The shake follows the software car: only on the chunks and while running.
  if (c.cur_chunk != -1 && !paused) {
    yaw += static_cast<int16_t>(c.shake_z);
    pitch += static_cast<int16_t>(c.shake_y);
    roll += c.shake_x;
  }
  *yaw_radians = static_cast<float>(yaw & ANGLE_MASK) * ANGLE_TO_RADIANS;
  *pitch_radians = static_cast<float>(pitch & ANGLE_MASK) * ANGLE_TO_RADIANS;
  *roll_radians = static_cast<float>(roll & ANGLE_MASK) * ANGLE_TO_RADIANS;
}

void car_mesh_body_matrix(int car, const tCarDrawPose* pose, float* matrix) {
  const tCar& c = Car[car];
  const int design = car_mesh_design(c.design);
  float A, B, C;
  car_mesh_body_angles(car, pose, &A, &B, &C);
  const float ca = std::cos(A), sa = std::sin(A), cb = std::cos(B), sb = std::sin(B), cc = std::cos(C),
              sc = std::sin(C);
  // The first three columns are the directions of the model's x, y and z axes; with all angles 0
  // they form the identity. Subtracting the box's lower z sets the bottom at the pose's height: a
  // bottom at -30 raises the car by 30.
  float m[16] = {ca * cb,
                 sa * cb,
                 sb,
                 0,
                 ca * sb * sc - sa * cc,
                 sa * sb * sc + ca * cc,
                 -cb * sc,
                 0,
                 -sa * sc - ca * sb * cc,
                 ca * sc - sa * sb * cc,
                 cb * cc,
                 0,
                 pose->fX,
                 pose->fY,
                 pose->fZ - car_model_boxes[design][0][2],
                 1};
  // Off the chunks the pose is used as world coordinates without a further step.
  if (chunk_valid(c.cur_chunk)) {
    float chunk[16];
    chunk_matrix(c.cur_chunk, chunk);
    multiply(chunk, m, m);
  }
  std::memcpy(matrix, m, sizeof m);
}

void scene_draw_car(tGameGpuBackend* game, tSceneGpuBackend* scene, int car, const tCarDrawPose* pose,
                    const uint32_t* variant) {
  if (!game || !scene || !pose || car < 0 || car >= CAR_MESH_SLOTS) return;
  const tCar& c = Car[car];
  const int design = car_mesh_design(c.design);
  const bool swap = (detail_flags & DETAIL_COLOUR_SWAP) != 0;
  tCarMeshEntry& entry = game->aEntries[car];
  // The colours are baked into the vertices and the design fixes the polygons, so a change in
  // either makes the mesh stale.
  if (entry.bBuilt && (entry.bColourSwap != (swap ? 1 : 0) || entry.uiDesign != static_cast<uint32_t>(design)))
    release_entry(game, entry);
  if (!entry.bBuilt && !build_entry(game, car, design, swap)) return;
  if (entry.nTotalIndices < 1) return;
  // A car taken out of the race is hidden as in the software view.
  const bool removed = (c.status_flags & CAR_REMOVED) != 0;
  if (removed && !g_show_car_on_explosion) return;

  // An out-of-range variant counts as 0, as it indexes both the boxes and the buffers.
  const uint32_t v = variant && *variant < CAR_MESH_VARIANTS ? *variant : 0;
  float view_projection[16], model[16], mvp[16];
  scene_view_projection(scene, view_projection);
  car_mesh_body_matrix(car, pose, model);
  multiply(view_projection, model, mvp);
  // The game hands over every car within the view's range of the track,
  // most of them off the sides or behind; the driver would transform and
  // clip each of their triangles for nothing.
  if (scene_points_outside_view(mvp, &entry.aBodyBoxes[v][0][0], 8, 3)) {
    // The body is hidden; its shadow is tried on its own below.
  } else if (tSceneMeshVertex* out = scene_queue_car_body(scene, entry.pAtlas, entry.nBodyIndices, view_projection)) {
    const tSceneMeshVertex* in = entry.apBodyTriangles[v];
    for (int i = 0; i < entry.nBodyIndices; ++i) {
      const float x = in[i].x, y = in[i].y, z = in[i].z;
      // The whole vertex is copied for its colour and texture coordinate, then its position is
      // replaced. Batched cars share one view projection, so each must already be in world space
      // here.
      out[i] = in[i];
      out[i].x = model[0] * x + model[4] * y + model[8] * z + model[12];
      out[i].y = model[1] * x + model[5] * y + model[9] * z + model[13];
      out[i].z = model[2] * x + model[6] * y + model[10] * z + model[14];
    }
  } else {
    // A view with more cars than the batch holds draws the rest one by one.
    scene_queue_mesh(scene, entry.apVertexBuffers[v], entry.pIndexBuffer, entry.pAtlas, 0,
                     static_cast<uint32_t>(entry.nBodyIndices), mvp);
  }

  // Reached whether or not the body was in view. A removed car that is still shown during its
  // explosion casts no shadow.
  if (removed || (detail_flags & DETAIL_NO_SHADOWS)) return;
  float shadow[16], corners[4][3];
  if (!shadow_matrix(c, *pose, design, shadow)) return;
  shadow_model_corners(design, corners);
  for (float* p : corners) {
    // The three inputs are saved first because the loop overwrites the corner in place.
    const float x = p[0], y = p[1], z = p[2];
    for (int k = 0; k < 3; ++k) p[k] = shadow[k] * x + shadow[4 + k] * y + shadow[8 + k] * z + shadow[12 + k];
  }
  scene_queue_shadow_quad(scene, corners, view_projection);
}
