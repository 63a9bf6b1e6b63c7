/*
 * Collects what the GPU scene draws and explains it on request. The queue functions append meshes,
 * car bodies and shadow quads to fixed arrays in the backend. Each surface's texture mapping
 * passes through one shared record, which the surface log, the UV map and the texture picker read,
 * so it has to describe the current quad when that quad is tested for a pick. A separate part
 * counts quads by kind and compares those of one frame with the frame before through two
 * alternating hash tables. This state is global to the file and is cleared by a single reset.
 */
#include "gpu/scene_diagnostics.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/cars.h"
#include "base/views.h"
#include "gpu/debug_overlay.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_quads.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/settings_owners.h"
#include "track/frontend_renderer.h"
#include "track/game_renderer.h"

// ---- mesh queues ----

namespace {

void queue(tSceneMeshDraw* meshes, int32_t* count, SDL_GPUBuffer* vertices, SDL_GPUBuffer* indices,
           SDL_GPUTexture* texture, uint32_t first_index, uint32_t index_count, const float* matrix) {
  // A full queue drops the mesh without a word; the entries already in it stay as they are.
  if (*count >= SCENE_MESH_QUEUE) return;
  tSceneMeshDraw& m = meshes[(*count)++];
  // The empty braces zero the matrix, so a null `matrix` leaves sixteen zeros and not the values
  // of an earlier mesh.
  m = {vertices, indices, texture, first_index, index_count, {}};
  if (matrix) std::memcpy(m.aMatrix, matrix, sizeof m.aMatrix);
}

}  // namespace

void scene_queue_mesh(tSceneGpuBackend* b, SDL_GPUBuffer* vertices, SDL_GPUBuffer* indices, SDL_GPUTexture* texture,
                      uint32_t first_index, uint32_t index_count, const float* matrix) {
  if (b) queue(b->aMeshes, &b->nMeshCount, vertices, indices, texture, first_index, index_count, matrix);
}

// Reserves a run of vertices and returns where it starts; the caller then writes `vertex_count`
// vertices there. Runs lie end to end: after one of 100, the next starts at index 100. The memory
// stays the backend's. On null nothing was reserved and no count has changed.
tSceneMeshVertex* scene_queue_car_body(tSceneGpuBackend* b, SDL_GPUTexture* texture, int vertex_count,
                                       const float* view_projection) {
  if (!b || !texture || !view_projection || !b->pCarVertices || vertex_count <= 0) return nullptr;
  // Compares with the room that is left instead of adding to the count, so a huge `vertex_count`
  // cannot overflow the sum.
  if (b->nCarRunCount >= SCENE_MESH_QUEUE || vertex_count > SCENE_CAR_VERTICES - b->nCarVertexCount) return nullptr;
  tSceneCarRun& run = b->aCarRuns[b->nCarRunCount++];
  run.pTexture = texture;
  run.nFirstVertex = b->nCarVertexCount;
  run.nVertexCount = vertex_count;
  std::memcpy(run.aMatrix, view_projection, sizeof run.aMatrix);
  b->nCarVertexCount += vertex_count;
  return b->pCarVertices + run.nFirstVertex;
}

// Corners and matrix are copied, so the caller may reuse its arrays. With a null argument or a
// full queue the quad is dropped.
void scene_queue_shadow_quad(tSceneGpuBackend* b, const float corners[4][3], const float* view_projection) {
  if (!b || !corners || !view_projection || b->nShadowQuadCount >= SCENE_MESH_QUEUE) return;
  tSceneShadowQuad& q = b->aShadowQuads[b->nShadowQuadCount++];
  std::memcpy(q.aCorners, corners, sizeof q.aCorners);
  std::memcpy(q.aMatrix, view_projection, sizeof q.aMatrix);
}

// ---- UV diagnostics and the texture UV map ----

tSceneUvDiag scene_uv_diag;

// Returns the record to "nothing known". The class, set, flags and first coordinates keep their
// old contents; bValid at 0 marks them as stale until scene_uv_diag_log() writes them again.
void scene_uv_diag_reset() {
  tSceneUvDiag& d = scene_uv_diag;
  d.bValid = 0;
  d.fBackDot = 0;
  d.fBcross = 0;
  d.bIsFloorLike = d.bWzRowBot = d.bWzSpans = d.bUseRowDetect = 0;
  d.nBackwards = 0;
  d.fAdjSum01 = d.fAdjSum23 = 0;
  d.bSpansCC = 0;
  d.aCam[0] = d.aCam[1] = d.aCam[2] = 0;
  d.bBackTexApplied = 0;
  // -1 means no index, as 0 is a possible one.
  d.nBackOrigIdx = d.nBackNewIdx = -1;
  d.bUWindingFlip = 0;
  d.fUWindingArea = 0;
  d.bVSwap = 0;
  d.fVNrmY = 0;
  // The one switch that starts as true.
  d.bSplitAValid = 1;
  d.fSplitArea012 = d.fSplitArea023 = 0;
  d.fCv1 = d.fCv3 = 0;
}

namespace {

// These two limits bound the map. A record takes 84 bytes, so a set takes about 21 KB and 64 sets
// about 1.4 MB.
constexpr int UV_MAP_SETS = 64;
constexpr int UV_MAP_RECORDS = 256;

struct tUvMapRecord {
  char szClass[8];
  int32_t nSet, nTile;
  uint32_t uiFlags;
  uint8_t aFlags[5];
  float fCu0, fCv0, fCv2, fBcross;
  float aCorner0[3], aCorner2[3];
  float aScreenY[4];
};
// The records of one texture set, of which the first nCount are filled.
struct tUvMapEntry {
  int32_t nSet;
  int32_t nCount;
  tUvMapRecord aRecords[UV_MAP_RECORDS];
};
std::vector<tUvMapEntry> uv_map;  // at most UV_MAP_SETS entries, reserved on first use
// Counts surfaces only while the surface log is on; its low byte picks the samples in
// scene_uv_diag_log().
uint32_t uv_log_calls = 0;

// Files a surface under its texture set and makes the entry when the set is new. Once 64 sets or
// 256 surfaces of a set are held, further ones are left out, so the map shows the first that came
// by.
void record_uv_map(const tSceneUvReport& r) {
  tUvMapEntry* entry = nullptr;
  for (tUvMapEntry& e : uv_map)
    if (e.nSet == r.nSet) entry = &e;
  if (!entry) {
    if (uv_map.size() >= UV_MAP_SETS) return;
    // Room for all sets is taken at once; growing step by step would copy these large entries each
    // time.
    if (uv_map.capacity() < UV_MAP_SETS) uv_map.reserve(UV_MAP_SETS);
    uv_map.emplace_back();
    entry = &uv_map.back();
    entry->nSet = r.nSet;
    entry->nCount = 0;
  }
  if (entry->nCount >= UV_MAP_RECORDS) return;
  // Surfaces come by again on each frame, and the same first corner within a set is taken as the
  // same surface. The comparison is by bytes, so the slightest move of the corner makes a new
  // record. Two surfaces that share the corner are kept as one.
  for (int i = 0; i < entry->nCount; ++i)
    if (std::memcmp(entry->aRecords[i].aCorner0, r.aCorner0, sizeof r.aCorner0) == 0) return;
  tUvMapRecord& rec = entry->aRecords[entry->nCount++];
  std::snprintf(rec.szClass, sizeof rec.szClass, "%s", r.pRule ? r.pRule : "");
  rec.nSet = r.nSet;
  rec.nTile = r.nTile;
  rec.uiFlags = r.uiFlags;
  std::memcpy(rec.aFlags, r.aFlags, sizeof rec.aFlags);
  rec.fCu0 = r.fCu0;
  rec.fCv0 = r.fCv0;
  rec.fCv2 = r.fCv2;
  rec.fBcross = r.fBcross;
  std::memcpy(rec.aCorner0, r.aCorner0, sizeof rec.aCorner0);
  std::memcpy(rec.aCorner2, r.aCorner2, sizeof rec.aCorner2);
  std::memcpy(rec.aScreenY, r.aScreenY, sizeof rec.aScreenY);
}

}  // namespace

void scene_uv_diag_log(const tSceneUvReport& r) {
  tSceneUvDiag& d = scene_uv_diag;
  d.bValid = 1;
  // Every surface of every frame passes here: a plain copy, not a format.
  const char* rule = r.pRule ? r.pRule : "";
  // Stops at one less than the buffer, which leaves room for the terminator; a longer rule name is
  // cut.
  const size_t length = strnlen(rule, sizeof d.szClass - 1);
  std::memcpy(d.szClass, rule, length);
  d.szClass[length] = '\0';
  d.nSet = r.nSet;
  std::memcpy(d.aFlags, r.aFlags, sizeof d.aFlags);
  d.fCu0 = r.fCu0;
  d.fCv0 = r.fCv0;
  d.fCv2 = r.fCv2;
  d.fBcross = r.fBcross;
  // The shared record above is always filled, as picking needs it even with the log off.
  // Everything below is for the log only.
  if (!g_surface_log) return;

  const uint32_t call = uv_log_calls++;
  // A tile number of 0 or more logs each surface with that tile. -1 logs calls 0, 256, 512 and so
  // on. Other negative numbers, such as the -2 of an empty field in the overlay, log no line.
  const bool log = g_surface_log_id >= 0 ? r.nTile == g_surface_log_id : g_surface_log_id == -1 && (call & 0xFF) == 0;
  if (log) {
    char detail[192];
    std::snprintf(detail, sizeof detail,
                  " tex=%d p03L=%d row01Bot=%d cu0=%.3f cv0=%.3f cv2=%.3f bcross=%.3f | v0xyz=(%.1f,%.1f,%.1f) "
                  "v2xyz=(%.1f,%.1f,%.1f) sY01=(%.4f,%.4f) sY23=(%.4f,%.4f)",
                  r.nSet, r.aFlags[3], r.aFlags[4], r.fCu0, r.fCv0, r.fCv2, r.fBcross, r.aCorner0[0], r.aCorner0[1],
                  r.aCorner0[2], r.aCorner2[0], r.aCorner2[1], r.aCorner2[2], r.aScreenY[0], r.aScreenY[1],
                  r.aScreenY[2], r.aScreenY[3]);
    SDL_Log("%s idx=%d sf=0x%X flipV=%d efV=%d efH=%d%s", d.szClass, r.nTile, r.uiFlags, r.aFlags[0], r.aFlags[1],
            r.aFlags[2], detail);
  }
  // Done whether or not a line was logged, so the map does not depend on the chosen tile.
  record_uv_map(r);
}

// Lists the collected map in the log. A negative `filter` lists everything; otherwise only the set
// with that number is listed, though the heading still counts all sets.
void texture_uv_map(int filter, int split_view) {
  // The console is not cleared: that would run a shell command from the
  // render path.
  const char* mode = split_view ? "split-screen" : "hardware";
  if (filter < 0)
    SDL_Log("=== texture_uv_map: %d distinct texIds (filter=all) [%s] ===", static_cast<int>(uv_map.size()), mode);
  else
    SDL_Log("=== texture_uv_map: %d distinct texIds (filter tex=%d) [%s] ===", static_cast<int>(uv_map.size()), filter,
            mode);
  for (const tUvMapEntry& e : uv_map) {
    if (filter >= 0 && e.nSet != filter) continue;
    for (int i = 0; i < e.nCount; ++i) {
      const tUvMapRecord& r = e.aRecords[i];
      SDL_Log("%s tex=%d idx=%d sf=0x%X flipV=%d efV=%d efH=%d p03L=%d row01Bot=%d cu0=%.3f cv0=%.3f cv2=%.3f "
              "bcross=%.3f | v0=(%.1f,%.1f,%.1f) v2=(%.1f,%.1f,%.1f) sY=(%.4f,%.4f,%.4f,%.4f)",
              r.szClass, r.nSet, r.nTile, r.uiFlags, r.aFlags[0], r.aFlags[1], r.aFlags[2], r.aFlags[3], r.aFlags[4],
              r.fCu0, r.fCv0, r.fCv2, r.fBcross, r.aCorner0[0], r.aCorner0[1], r.aCorner0[2], r.aCorner2[0],
              r.aCorner2[1], r.aCorner2[2], r.aScreenY[0], r.aScreenY[1], r.aScreenY[2], r.aScreenY[3]);
    }
  }
  SDL_Log("=== end texture_uv_map ===");
}

// Empties the map but keeps its memory, so recording can go on without a new allocation.
void texture_uv_map_reset() { uv_map.clear(); }

// ---- texture picking ----

tScenePickResult g_pick_result;
// A copy of the request taken at the start of the frame, so that a request arriving halfway
// through a frame waits for a complete one.
uint8_t g_pick_this_frame = 0;

// Has to run before the first scene_pick_test() of a frame. Only bHit is cleared; the other fields
// count only while it is set.
void scene_pick_frame_begin() {
  g_pick_result.bHit = 0;
  g_pick_this_frame = g_pick_request;
}

// Tests the pick point against the quad on screen, as the triangles 0-1-2 and 0-2-3, and keeps the
// nearest hit of the frame.
void scene_pick_test(const float corners[4][3], const float x[4], const float y[4], const float depth[4], int tile,
                     uint32_t flags, const char* quad_class) {
  bool front[4];
  // A corner nearer than 0.5 counts as behind the viewer. Its screen position is not used, and a
  // triangle that needs it is skipped.
  for (int i = 0; i < 4; ++i) front[i] = depth[i] >= 0.5f;
  // Corner 0 belongs to both triangles, so without it neither can be hit.
  if (!front[0]) return;
  bool hit = false;
  if (front[1] && front[2]) hit = scene_point_in_triangle(g_pick_x, g_pick_y, x[0], y[0], x[1], y[1], x[2], y[2]);
  if (!hit && front[2] && front[3]) hit = scene_point_in_triangle(g_pick_x, g_pick_y, x[0], y[0], x[2], y[2], x[3], y[3]);
  if (!hit) return;
  float sum = depth[0];
  int n = 1;
  // Only corners in front count towards the mean. Depths of 10, 20, 30 and 0.2 give 60 / 3 = 20.
  for (int i = 1; i < 4; ++i)
    if (front[i]) {
      sum += depth[i];
      ++n;
    }
  const float mean = sum / static_cast<float>(n);
  tScenePickResult& r = g_pick_result;
  // Only a strictly nearer quad replaces the hit, so at equal depth the first one tested stays.
  // Written as a negation, it also turns away a mean that is not a number once there is a hit.
  if (r.bHit && !(mean < r.fDepth)) return;
  r.bHit = 1;
  r.nIndex = tile;
  r.uiFlags = flags;
  std::snprintf(r.szClass, sizeof r.szClass, "%s", quad_class ? quad_class : "");
  r.fDepth = mean;
  std::memcpy(r.aCorners, corners, sizeof r.aCorners);
  // Copies the shared record as it stands now, so scene_uv_diag_log() must already have run for
  // this quad and not yet for the next.
  r.uv = scene_uv_diag;
  for (int i = 0; i < 4; ++i) {
    r.aOutlineX[i] = x[i];
    r.aOutlineY[i] = y[i];
    r.aInFront[i] = front[i] ? 1 : 0;
  }
}

void scene_pick_report(tSceneGpuBackend* b) {
  const tScenePickResult& r = g_pick_result;
  if (r.bHit) {
    const float(*c)[3] = r.aCorners;
    SDL_Log("PICK: %s idx=%d sf=0x%X vZ=%.1f v0xyz=(%.1f,%.1f,%.1f) v1xyz=(%.1f,%.1f,%.1f) v2xyz=(%.1f,%.1f,%.1f) "
            "v3xyz=(%.1f,%.1f,%.1f)",
            r.szClass, r.nIndex, r.uiFlags, r.fDepth, c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0],
            c[2][1], c[2][2], c[3][0], c[3][1], c[3][2]);
    const tSceneUvDiag& u = r.uv;
    if (u.bValid)
      SDL_Log("PICK-UV: %s tex=%d flipV=%d efV=%d efH=%d p03L=%d row01Bot=%d cu0=%.3f cv0=%.3f cv1=%.3f cv2=%.3f "
              "cv3=%.3f bcross=%.3f isFloorLike=%d wzRowBot=%d wzSpans=%d useRowDetect=%d backwards=%d "
              "adjSum01=%.4f adjSum23=%.4f spansCC=%d cam=(%.1f,%.1f,%.1f) backTexApplied=%d backDot=%.2f "
              "backOrigIdx=%d backNewIdx=%d uWindingFlip=%d uWindingArea=%.2f vSwap=%d vNrmY=%.2f splitAValid=%d "
              "splitArea012=%.2f splitArea023=%.2f",
              u.szClass, u.nSet, u.aFlags[0], u.aFlags[1], u.aFlags[2], u.aFlags[3], u.aFlags[4], u.fCu0, u.fCv0,
              u.fCv1, u.fCv2, u.fCv3, u.fBcross, u.bIsFloorLike, u.bWzRowBot, u.bWzSpans, u.bUseRowDetect,
              u.nBackwards, u.fAdjSum01, u.fAdjSum23, u.bSpansCC, u.aCam[0], u.aCam[1], u.aCam[2], u.bBackTexApplied,
              u.fBackDot, u.nBackOrigIdx, u.nBackNewIdx, u.bUWindingFlip, u.fUWindingArea, u.bVSwap, u.fVNrmY,
              u.bSplitAValid, u.fSplitArea012, u.fSplitArea023);
    // Set 0 is left out, and the set must still be in use, since the picked number is used here as
    // an index into the backend.
    if (g_pick_textures_png && u.bValid && b && u.nSet >= 1 && u.nSet < SCENE_TEXTURE_SETS && b->aSets[u.nSet].nInUse) {
      const tSceneTextureSet& set = b->aSets[u.nSet];
      // The tile is dumped two tiles wide when the set has a pair texture for it. The range is
      // tested first, because a picked index need not be a tile of the set.
      const bool pair = r.nIndex >= 0 && r.nIndex < set.nTileCount && set.apPairs[r.nIndex];
      scene_pick_png_dump(b, u.nSet, r.nIndex, pair);
    }
  } else {
    SDL_Log("PICK: no surface hit");
  }
  // Called on a miss as well, with the hit flag at 0, so that the overlay hears of both outcomes.
  debug_overlay_set_pick_outline(r.bHit != 0, r.aOutlineX, r.aOutlineY, r.aInFront);
  // Ends the request, so one click gives one report.
  g_pick_request = 0;
}

// Writes one tile, or the double-width pair, as a PNG from the page in memory. Arguments that do
// not name a tile of a loaded page end it without a file.
void scene_pick_png_dump(tSceneGpuBackend* b, int set_number, int tile, bool with_pair) {
  if (!b || set_number < 1 || set_number >= SCENE_TEXTURE_SETS) return;
  const tSceneTextureSet& set = b->aSets[set_number];
  if (!set.pPage || tile < 0 || tile >= set.nTileCount || set.nTilesPerRow <= 0) return;
  const int t = set.nTileSize, width = with_pair ? 2 * t : t;
  // Tiles are numbered along the rows of the page: with 4 tiles per row, tile 6 is in column 2 of
  // row 1.
  const int column = tile % set.nTilesPerRow, row = tile / set.nTilesPerRow;
  const size_t page_pixels = static_cast<size_t>(set.nPageWidth) * set.nPageHeight;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * t * 4, 0);
  for (int y = 0; y < t; ++y) {
    // A read twice a tile wide from the tile's row runs on into the next
    // page row after the last column, as the pair texture does.
    const size_t start = static_cast<size_t>(row * t + y) * set.nPageWidth + static_cast<size_t>(column) * t;
    // With tiles of 64 on a page 256 wide, a tile in the last column starts at offset 192. For x =
    // 64 the offset is 256, the first texel of the next page row.
    for (int x = 0; x < width; ++x) {
      const size_t at = start + static_cast<size_t>(x);
      // On the bottom row such a read can pass the end of the page; those pixels become 0.
      const uint32_t texel = at < page_pixels ? set.pPage[at] : 0;
      std::memcpy(&pixels[(static_cast<size_t>(y) * width + x) * 4], &texel, 4);
    }
  }
  const char* base = SDL_GetBasePath();
  char folder[512];
  // SDL's base path already ends in a separator, so none is added. Without a base path the folder
  // is relative to the working directory.
  std::snprintf(folder, sizeof folder, "%sTEXTURES", base ? base : "");
  SDL_CreateDirectory(folder);
  char path[600];
  std::snprintf(path, sizeof path, "%s/debug_tile_%d%s.png", folder, tile, with_pair ? "_pair" : "");
  const int rc = write_png_rgba(path, pixels.data(), width, t);
  if (rc == 0)
    SDL_Log("PICK-PNG: wrote %s (%dx%d) col=%d row=%d tilesPerRow=%d lastCol=%d", path, width, t, column, row,
            set.nTilesPerRow, with_pair && column == set.nTilesPerRow - 1 ? 1 : 0);
  else
    SDL_Log("PICK-PNG: FAILED to write %s (rc=%d)", path, rc);
}

// ---- quad statistics and the VR quad diagnostics ----

namespace {

// A power of two, so that masking with the size minus 1 can stand in for a remainder.
constexpr int QUAD_TABLE_SIZE = 16384;

int32_t quad_kind_counts[11];

// One quad as it was last drawn. nFrame says whether the slot is live: an entry of an older frame
// counts as free, so the tables are never wiped between frames.
struct tQuadEntry {
  uint64_t ulKey;
  SDL_GPUTexture* pTexture;
  int32_t nKind;
  float aCu[4], aCv[4];
  int32_t nFrame;
};
// One table takes the quads of this frame and the other holds those of the frame before;
// scene_take_eye_stats() swaps their roles.
std::vector<tQuadEntry> quad_tables[2];  // made on first use
int current_table = 0;
int32_t diag_frame = 1;
uint8_t eye_zero = 0;
// Makes the environment variable count once, until scene_diagnostics_reset() clears it.
bool budget_read = false;
// Log lines still allowed; at 0 or below the changes are counted but not printed.
int32_t line_budget = -1;
int32_t eye_stats[2][5];  // per class: in view, matched, new, changed, uv-changed

void ensure_tables() {
  for (std::vector<tQuadEntry>& t : quad_tables)
    if (t.empty()) t.assign(QUAD_TABLE_SIZE, tQuadEntry{0, nullptr, 0, {}, {}, 0});
}

}  // namespace

// Kinds outside 0 to 10 are ignored, which keeps the index inside the array.
void scene_count_quad_kind(int kind) {
  if (kind >= 0 && kind < 11) ++quad_kind_counts[kind];
}

// Hands over the counts and starts again from zero. `out` needs room for 11 numbers; null only
// clears them.
void scene_take_quad_stats(int32_t* out) {
  if (out) std::memcpy(out, quad_kind_counts, sizeof quad_kind_counts);
  std::memset(quad_kind_counts, 0, sizeof quad_kind_counts);
}

// Switches the quad comparison on or off. The first call also reads the line budget, even if it
// switches off; with the variable absent the budget is -1 and nothing is printed.
void scene_quad_diag_set_eye(int on) {
  eye_zero = on ? 1 : 0;
  if (budget_read) return;
  budget_read = true;
  const char* value = SDL_getenv("ZANTOR_VR_QUAD_DIAG_LOG");
  line_budget = value ? SDL_atoi(value) : -1;
}

// Also ends the diagnostic frame, so it has to be called once per frame even if the numbers are
// not wanted; `out` may then be null. The two classes alternate in the output: matched quads are
// out[2] for class 0 and out[3] for class 1.
void scene_take_eye_stats(int32_t* out) {
  if (out)
    for (int stat = 0; stat < 5; ++stat) {
      out[2 * stat] = eye_stats[0][stat];
      out[2 * stat + 1] = eye_stats[1][stat];
    }
  std::memset(eye_stats, 0, sizeof eye_stats);
  // The table just filled becomes the one to compare with. The frame number must go up together
  // with it, as the lookups expect the other table to hold exactly the previous number.
  current_table ^= 1;
  ++diag_frame;
}

// Looks for the same quad in the previous frame and counts whether its texture, kind or
// coordinates differ. It works only while switched on and with a view-projection override in
// place.
void scene_quad_change_log(const tSceneGpuBackend* b, const float corners[4][3], int card, SDL_GPUTexture* texture,
                           int kind, const float* cu, const float* cv) {
  if (!eye_zero || !b || !b->bViewProjectionOverride || !corners || !cu || !cv) return;
  const float* m = b->aViewProjectionOverride;
  int fails[5] = {};  // w <= 0, x > w, x < -w, y > w, y < -w
  for (int i = 0; i < 4; ++i) {
    const float* p = corners[i];
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    // Each test adds 0 or 1, so a count of 4 means that all four corners lie outside that one
    // plane.
    fails[0] += w <= 0;
    fails[1] += x > w;
    fails[2] += x < -w;
    fails[3] += y > w;
    fails[4] += y < -w;
  }
  uint64_t key = 0x14650fb0739d0383ull;
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) {
      uint32_t bits;
      // Hashes the bits of the coordinates, not rounded values. A quad is thus found again only if
      // its corners are identical and come in the same order.
      std::memcpy(&bits, &corners[i][k], 4);
      key = (key ^ bits) * 0x100000001b3ull;
    }
  // Unused slots have key 0 and frame 0, and in frame 1 they pass for entries of the previous
  // frame. A real key of 0 would match one of them.
  if (key == 0) key = 1;

  ensure_tables();
  std::vector<tQuadEntry>& now = quad_tables[current_table];
  // Tries slot after slot from the key's place, wrapping at the end, and takes the first not
  // written this frame. If the table is full the quad is not stored but is still compared below.
  for (int probe = 0; probe < QUAD_TABLE_SIZE; ++probe) {
    tQuadEntry& e = now[(key + static_cast<uint64_t>(probe)) & (QUAD_TABLE_SIZE - 1)];
    if (e.nFrame == diag_frame) {
      if (e.ulKey == key) return;  // this quad was seen this frame already
      continue;
    }
    e.ulKey = key;
    e.pTexture = texture;
    e.nKind = kind;
    std::memcpy(e.aCu, cu, sizeof e.aCu);
    std::memcpy(e.aCv, cv, sizeof e.aCv);
    e.nFrame = diag_frame;
    break;
  }
  // Comes after the storing, so a quad just outside the view is already known when it enters and
  // does not count as new. A quad whose corners fail different planes is kept as possibly visible.
  for (int f : fails)
    if (f == 4) return;  // off screen

  const int cls = card ? 1 : 0;
  ++eye_stats[cls][0];
  const std::vector<tQuadEntry>& before = quad_tables[current_table ^ 1];
  const tQuadEntry* old = nullptr;
  for (int probe = 0; probe < QUAD_TABLE_SIZE; ++probe) {
    const tQuadEntry& e = before[(key + static_cast<uint64_t>(probe)) & (QUAD_TABLE_SIZE - 1)];
    // Storing would have used this free slot, so the quad cannot lie beyond it and the search may
    // stop.
    if (e.nFrame != diag_frame - 1) break;
    if (e.ulKey == key) {
      old = &e;
      break;
    }
  }
  if (!old) {
    ++eye_stats[cls][2];
    return;
  }
  ++eye_stats[cls][1];
  const bool changed = old->pTexture != texture || old->nKind != kind;
  bool uv_changed = false;
  // Differences up to 0.001 are ignored, so rounding does not count as a change.
  for (int i = 0; i < 4; ++i)
    uv_changed = uv_changed || std::fabs(old->aCu[i] - cu[i]) > 0.001f || std::fabs(old->aCv[i] - cv[i]) > 0.001f;
  if (changed) ++eye_stats[cls][3];
  if (uv_changed) ++eye_stats[cls][4];
  // Both kinds of change may be counted for one quad, but it costs only one line of the budget.
  if (line_budget > 0 && (changed || uv_changed)) {
    SDL_Log("vr quad pop frame=%d class=%d tex %p->%p kind %d->%d cu (%.2f,%.2f,%.2f,%.2f)->(%.2f,%.2f,%.2f,%.2f) "
            "cv (%.2f,%.2f,%.2f,%.2f)->(%.2f,%.2f,%.2f,%.2f) v0=(%.0f,%.0f,%.0f) v2=(%.0f,%.0f,%.0f)",
            diag_frame, cls, static_cast<void*>(old->pTexture), static_cast<void*>(texture), old->nKind, kind,
            old->aCu[0], old->aCu[1], old->aCu[2], old->aCu[3], cu[0], cu[1], cu[2], cu[3], old->aCv[0], old->aCv[1],
            old->aCv[2], old->aCv[3], cv[0], cv[1], cv[2], cv[3], corners[0][0], corners[0][1], corners[0][2],
            corners[2][0], corners[2][1], corners[2][2]);
    --line_budget;
  }
}

// Puts everything back to the state at program start. The emptied tables are made anew on the next
// use, and the environment variable is read again.
void scene_diagnostics_reset() {
  uv_map.clear();
  uv_log_calls = 0;
  std::memset(quad_kind_counts, 0, sizeof quad_kind_counts);
  for (std::vector<tQuadEntry>& t : quad_tables) t.clear();
  current_table = 0;
  diag_frame = 1;
  eye_zero = 0;
  budget_read = false;
  line_budget = -1;
  std::memset(eye_stats, 0, sizeof eye_stats);
  g_pick_result = {};
  g_pick_this_frame = 0;
  scene_uv_diag = {};
}

void toggle_split_view() {
  if (!renderer) return;
  // Read before anything changes; the rest of the function depends on the mode that is being left.
  int was_split = game_render_is_split_view(renderer);
  if (!was_split && game_render_is_software(renderer)) {
    // Split view shows the software and the GPU picture side by side: it
    // starts from the GPU renderers.
    if (g_frontend_renderer) frontend_render_set_software(g_frontend_renderer, 0);
    game_render_set_software(renderer, 0);
    // Requested before the save that follows, so the change of renderer made here is part of what
    // is saved.
    settings_request_renderer_gpu(true);
    save_settings_file();
  }
  game_render_set_split_view(renderer, !was_split);
  if (g_surface_log) {
    // Where the watched car stands, to go with the surfaces the map lists.
    const tCar& car = Car[std::clamp<int32_t>(watched_car[0], 0, CAR_SLOTS - 1)];
    SDL_Log("car pos: (%.1f, %.1f, %.1f)", static_cast<double>(car.pos[0]), static_cast<double>(car.pos[1]),
            static_cast<double>(car.pos[2]));
    // Passes the old mode, because the listed surfaces were recorded before this switch.
    texture_uv_map(g_surface_log_id, was_split);
    // The next listing then holds only surfaces seen since this switch.
    texture_uv_map_reset();
  }
}
