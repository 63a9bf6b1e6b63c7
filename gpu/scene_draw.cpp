/*
 * Gathers a frame's triangles and draw commands in CPU arrays, orders them so that equal state
 * lies together, and records them as GPU draws. Triangles are queued first, then an index array is
 * sorted by kind, texture and sampler flag. The repack moves vertices and commands into that order
 * and joins neighbours, and the batch drawing walks the result one kind at a time. 2-D quads go to
 * arrays of their own, grouped by texture, and the sky polygon is uploaded straight to its own
 * buffer. The counters live in the back end, but the sort's tables are module-level, so one sort
 * runs at a time.
 */
#include "gpu/scene_draw.h"

#include <algorithm>
#include <cstring>

// Hands the back end to scene_draw_compare, which std::sort calls with two indices and nothing
// else. It stays set after the sort, so a comparison is meaningful only for the back end sorted
// last.
const tSceneGpuBackend* scene_draw_sort_backend = nullptr;

namespace {

// Kinds whose commands keep their submission order and are never joined.
bool ordered_kind(int kind) { return kind == SCENE_KIND_BLEND || kind == SCENE_KIND_SHADOW; }

// Fixed UVs of a textured quad's corners (top-right, top-left, bottom-left,
// bottom-right).
constexpr float QUAD_U[4] = {1, 0, 0, 1};
constexpr float QUAD_V[4] = {0, 0, 1, 1};
// Corners 0 and 2 lie on the shared diagonal, so four corners become six vertices.
constexpr int QUAD_TRIANGLES[6] = {0, 1, 2, 0, 2, 3};

float corner_depth(const tSceneGpuBackend* b, int corner) {
  return b->bCornerDepths ? b->aCornerDepths[corner] : b->fQuadDepth;
}

SDL_GPUSampler* sampler_for(const tSceneGpuBackend* b, uint8_t no_mip) {
  // Without a scene sampler (a failed rebuild) the no-mip one stands in.
  SDL_GPUSampler* sampler = no_mip ? b->pNoMipSampler : b->pSceneSampler;
  // Either sampler stands in for the other; the result is null only when both are missing.
  return sampler ? sampler : b->pNoMipSampler ? b->pNoMipSampler : b->pSceneSampler;
}

// An empty run is ignored, so callers can flush without testing, and uiDrawCalls counts only calls
// really recorded.
void draw_run(tSceneGpuBackend* b, SDL_GPURenderPass* pass, uint32_t first, uint32_t count) {
  if (count == 0) return;
  SDL_DrawGPUPrimitives(pass, count, 1, first, 0);
  ++b->uiDrawCalls;
}

}  // namespace

// Only counts and depth state go back to zero: old array contents stay behind the counts, and the
// peak counters live on across frames.
void scene_draw_reset(tSceneGpuBackend* b) {
  if (!b) return;
  b->nVertexCount = 0;
  b->nCommandCount = 0;
  b->nColourQuadVertices = 0;
  b->nTexturedQuadVertices = 0;
  b->nQuadGroups = 0;
  b->fQuadDepth = 0.0f;
  b->bCornerDepths = 0;
  b->uiDrawCalls = 0;
  b->uiTextureBinds = 0;
}

bool scene_queue_draw(tSceneGpuBackend* b, SDL_GPUTexture* texture, const tSceneVertex* vertices, uint32_t count,
                      int kind, int no_mip) {
  // Whole triangles only. A null texture is accepted here and takes up room, but the drawing skips
  // such a command.
  if (!b || !b->pVertices || !b->pCommands || !vertices || count == 0 || count % 3) return false;
  // The room left is compared, not a sum, so a huge count cannot wrap round and pass. Nothing has
  // been written yet when the call is refused.
  if (b->nCommandCount >= SCENE_MAX_COMMANDS || count > static_cast<uint32_t>(SCENE_MAX_VERTICES - b->nVertexCount))
    return false;
  std::memcpy(b->pVertices + b->nVertexCount, vertices, sizeof(tSceneVertex) * count);
  b->pCommands[b->nCommandCount++] = {texture, static_cast<uint32_t>(b->nVertexCount), count, kind,
                                      static_cast<uint8_t>(no_mip ? 1 : 0), 0};
  b->nVertexCount += static_cast<int32_t>(count);
  if (b->nCommandCount > b->nPeakCommands) b->nPeakCommands = b->nCommandCount;
  if (b->nVertexCount > b->nPeakVertices) b->nPeakVertices = b->nVertexCount;
  return true;
}

// ---- 2-D quads ----

void scene_push_colour_quad(tSceneGpuBackend* b, const float* x, const float* y, float red, float green, float blue,
                            float alpha) {
  if (!b || !b->pColourQuads || !x || !y) return;
  if (b->nColourQuadVertices + 6 > SCENE_QUAD_VERTICES) return;
  tSceneColourQuadVertex* v = b->pColourQuads + b->nColourQuadVertices;
  for (int i = 0; i < 6; ++i) {
    const int c = QUAD_TRIANGLES[i];
    v[i] = {x[c], y[c], corner_depth(b, c), red, green, blue, alpha};
  }
  b->nColourQuadVertices += 6;
  // Corner depths serve one stored quad; the next one falls back to fQuadDepth unless they are set
  // again.
  b->bCornerDepths = 0;
}

bool scene_push_textured_quad(tSceneGpuBackend* b, const float* x, const float* y, SDL_GPUTexture* texture,
                              float red, float green, float blue, float alpha) {
  static constexpr float WHOLE[4] = {0, 0, 1, 1};
  return scene_push_textured_quad_uv(b, x, y, texture, WHOLE, red, green, blue, alpha);
}

bool scene_push_textured_quad_uv(tSceneGpuBackend* b, const float* x, const float* y, SDL_GPUTexture* texture,
                                 const float* uv, float red, float green, float blue, float alpha) {
  if (!b || !b->pTexturedQuads || !texture || !x || !y || !uv) return false;
  if (b->nTexturedQuadVertices + 6 > SCENE_QUAD_VERTICES) return false;
  // Only the newest group can grow, which keeps submission order: textures A, A, B, A give three
  // groups of 12, 6 and 6 vertices.
  tSceneQuadGroup* group = b->nQuadGroups > 0 ? &b->aQuadGroups[b->nQuadGroups - 1] : nullptr;
  if (!group || group->pTexture != texture) {
    if (b->nQuadGroups >= SCENE_QUAD_GROUPS) return false;
    group = &b->aQuadGroups[b->nQuadGroups++];
    *group = {texture, b->nTexturedQuadVertices, 0};
  }
  tSceneTexturedQuadVertex* v = b->pTexturedQuads + b->nTexturedQuadVertices;
  for (int i = 0; i < 6; ++i) {
    const int c = QUAD_TRIANGLES[i];
    // uv holds left, top, right, bottom. With {0.25, 0, 0.5, 1}, corner 0 (top-right) gets 0.25 +
    // 1 * 0.25 = 0.5 and 0, and corner 2 (bottom-left) gets 0.25 and 1.
    const float u = uv[0] + QUAD_U[c] * (uv[2] - uv[0]), t = uv[1] + QUAD_V[c] * (uv[3] - uv[1]);
    v[i] = {x[c], y[c], corner_depth(b, c), u, t, red, green, blue, alpha};
  }
  b->nTexturedQuadVertices += 6;
  group->nVertexCount += 6;
  b->bCornerDepths = 0;
  return true;
}

bool scene_push_dim_quad(tSceneGpuBackend* b, float alpha) {
  if (!b || !b->apSolidTextures[SCENE_SOLID_BLACK]) return false;
  const float x[4] = {1, -1, -1, 1}, y[4] = {1, 1, -1, -1};
  return scene_push_textured_quad(b, x, y, b->apSolidTextures[SCENE_SOLID_BLACK], 1.0f, 1.0f, 1.0f, alpha);
}

// Unlike corner depths, this value holds for all later quads until it is set again or
// scene_draw_reset clears it.
void scene_set_quad_depth(tSceneGpuBackend* b, float depth) {
  if (b) b->fQuadDepth = depth;
}

void scene_set_quad_corner_depths(tSceneGpuBackend* b, const float* depths) {
  if (!b || !depths) return;
  std::memcpy(b->aCornerDepths, depths, sizeof b->aCornerDepths);
  b->bCornerDepths = 1;
}

// ---- sort and repack ----

namespace {

// Each command's texture by the order in which the textures first come in
// the submission. A texture's handle is where the heap put it, which differs
// from run to run: ordered by the handles, two runs of one scene drew the
// groups in different orders and differed wherever two groups meet at one
// depth.
uint32_t texture_rank[SCENE_MAX_COMMANDS];

// An open-addressed table of the frame's textures (twice the commands, so
// that it never fills); a generation stamp empties it in one step.
constexpr uint32_t RANK_SLOTS = 2 * SCENE_MAX_COMMANDS;
SDL_GPUTexture* rank_texture[RANK_SLOTS];
uint32_t rank_of_slot[RANK_SLOTS];
// A slot counts as occupied only while its stamp equals the current generation, so a null texture
// can be a key like any other.
uint32_t rank_generation[RANK_SLOTS];
uint32_t generation = 0;

void rank_textures(const tSceneGpuBackend* b) {
  // When the counter wraps to 0, stamps from long ago could match again, so they are wiped.
  // Counting restarts at 1 because 0 marks a slot never used.
  if (++generation == 0) {
    std::memset(rank_generation, 0, sizeof rank_generation);
    generation = 1;
  }
  uint32_t next_rank = 0;
  for (int i = 0; i < b->nCommandCount && i < SCENE_MAX_COMMANDS; ++i) {
    SDL_GPUTexture* t = b->pCommands[i].pTexture;
    // The shift by 50 keeps the product's top 14 bits, which the remainder brings into the table.
    // Collisions step to the next slot; the search ends because at least half the slots are free.
    uint32_t slot = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(t) >> 4) * 0x9E3779B97F4A7C15ull >> 50) % RANK_SLOTS;
    while (rank_generation[slot] == generation && rank_texture[slot] != t) slot = (slot + 1) % RANK_SLOTS;
    if (rank_generation[slot] != generation) {
      rank_generation[slot] = generation;
      rank_texture[slot] = t;
      rank_of_slot[slot] = next_rank++;
    }
    // Textures submitted as A, B, A, C get the ranks 0, 1, 0, 2.
    texture_rank[i] = rank_of_slot[slot];
  }
}

}  // namespace

bool scene_draw_compare(uint32_t a, uint32_t b) {
  const tSceneDrawCommand& ca = scene_draw_sort_backend->pCommands[a];
  const tSceneDrawCommand& cb = scene_draw_sort_backend->pCommands[b];
  if (ca.nKind != cb.nKind) return ca.nKind - cb.nKind < 0;
  if (!ordered_kind(ca.nKind)) {
    if (texture_rank[a] != texture_rank[b]) return texture_rank[a] < texture_rank[b];
    if (ca.bNoMip != cb.bNoMip) return ca.bNoMip < cb.bNoMip;
  }
  // The submission index settles every tie. That keeps ordered kinds in sequence and makes the
  // result unique, although std::sort is not stable.
  return a < b;
}

// Fills index, which needs room for nCommandCount entries, with command numbers in draw order; the
// commands themselves do not move. The back end pointer and the ranks must be in place before the
// comparison runs.
void scene_sort_draws(tSceneGpuBackend* b, uint32_t* index) {
  if (!b || !index) return;
  const int n = b->nCommandCount;
  for (int i = 0; i < n; ++i) index[i] = static_cast<uint32_t>(i);
  scene_draw_sort_backend = b;
  rank_textures(b);
  std::sort(index, index + n, scene_draw_compare);
}

// Expects the index from scene_sort_draws with nothing queued since. Everything is built in the
// repack arrays first, as writing in place would overwrite vertices still to be read.
void scene_repack_draws(tSceneGpuBackend* b, uint32_t* index) {
  if (!b || !index || b->nCommandCount <= 0) return;
  uint32_t at = 0;
  int m = 0;
  for (int i = 0; i < b->nCommandCount; ++i) {
    const tSceneDrawCommand& c = b->pCommands[index[i]];
    std::memcpy(b->pRepackVertices + at, b->pVertices + c.uiFirstVertex, sizeof(tSceneVertex) * c.uiVertexCount);
    tSceneDrawCommand* previous = m > 0 ? &b->pRepackCommands[m - 1] : nullptr;
    if (!ordered_kind(c.nKind) && previous && previous->nKind == c.nKind && previous->pTexture == c.pTexture &&
        previous->bNoMip == c.bNoMip) {
      // Growing the count is enough, since these vertices were just copied directly behind the
      // previous command's. Sorted commands of 6 and 12 vertices with texture A and 6 with B
      // become A at 0 with 18 and B at 18 with 6.
      previous->uiVertexCount += c.uiVertexCount;
    } else {
      b->pRepackCommands[m++] = {c.pTexture, at, c.uiVertexCount, c.nKind, c.bNoMip, c.bWhole};
    }
    at += c.uiVertexCount;
  }
  std::memcpy(b->pVertices, b->pRepackVertices, sizeof(tSceneVertex) * at);
  std::memcpy(b->pCommands, b->pRepackCommands, sizeof(tSceneDrawCommand) * static_cast<size_t>(m));
  b->nVertexCount = static_cast<int32_t>(at);
  b->nCommandCount = m;
  // The commands now stand in draw order themselves, so the index becomes the identity; entries
  // from m on are stale.
  for (int i = 0; i < m; ++i) index[i] = static_cast<uint32_t>(i);
}

// ---- sky ----

bool scene_upload_sky(tSceneGpuBackend* b, int* vertex_count) {
  // Cleared first, so that every failure below leaves a count of zero.
  if (vertex_count) *vertex_count = 0;
  if (!b || b->nHorizonColour < 0 || b->nHorizonColour > 255 || b->nHorizonCount < 3 ||
      !b->apPipelines[SCENE_PIPELINE_SKY] || !b->pSkyBuffer || !b->pSkyTransfer || !b->pCommandBuffer)
    return false;
  const int n = b->nHorizonCount > SCENE_HORIZON_POINTS ? SCENE_HORIZON_POINTS : b->nHorizonCount;
  tSceneVertex fan[SCENE_SKY_VERTICES];
  int count = 0;
  const auto point = [b](int i) {
    // On the far plane: the fan's test passes only where nothing was drawn.
    return tSceneVertex{b->aHorizonPoints[2 * i], b->aHorizonPoints[2 * i + 1], 1.0f, 0.5f, 0.5f};
  };
  // A fan round point 0 turns n points into n - 2 triangles: five points give 0 1 2, 0 2 3 and 0 3
  // 4, nine vertices. It fills the outline correctly if the polygon is convex.
  for (int i = 1; i + 1 < n; ++i) {
    fan[count++] = point(0);
    fan[count++] = point(i);
    fan[count++] = point(i + 1);
  }
  // Cycling lets SDL supply other memory when an earlier frame's copy still uses this buffer, so
  // that data is not overwritten. The upload below cycles its target for the same reason.
  void* mapped = SDL_MapGPUTransferBuffer(b->pDevice, b->pSkyTransfer, true);
  if (!mapped) return false;
  std::memcpy(mapped, fan, sizeof(tSceneVertex) * static_cast<size_t>(count));
  SDL_UnmapGPUTransferBuffer(b->pDevice, b->pSkyTransfer);
  // SDL allows no copy pass inside another pass, so this must run before the render pass that
  // draws the sky begins.
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(b->pCommandBuffer);
  if (!copy) return false;
  SDL_GPUTransferBufferLocation source{};
  source.transfer_buffer = b->pSkyTransfer;
  SDL_GPUBufferRegion region{};
  region.buffer = b->pSkyBuffer;
  region.size = static_cast<Uint32>(sizeof(tSceneVertex) * static_cast<size_t>(count));
  SDL_UploadToGPUBuffer(copy, &source, &region, true);
  SDL_EndGPUCopyPass(copy);
  if (vertex_count) *vertex_count = count;
  return true;
}

// ---- drawing ----

namespace {

// The kind's own pipeline (tScenePipeline; SCENE_PIPELINE_COUNT for none).
int kind_pipeline(int kind, bool with_depth_copy) {
  switch (kind) {
    case SCENE_KIND_OPAQUE: return SCENE_PIPELINE_OPAQUE;
    case SCENE_KIND_BLEND: return SCENE_PIPELINE_BLEND;
    case SCENE_KIND_BUILDING: return SCENE_PIPELINE_BUILDING;
    case SCENE_KIND_BF_BUILDING: return SCENE_PIPELINE_BF_BUILDING;
    case SCENE_KIND_SIGN: return with_depth_copy ? SCENE_PIPELINE_SIGN_DEPTH : SCENE_PIPELINE_SIGN;
    case SCENE_KIND_SIGN_BK: return with_depth_copy ? SCENE_PIPELINE_SIGN_BK_DEPTH : SCENE_PIPELINE_SIGN_BK;
    case SCENE_KIND_TREE: return SCENE_PIPELINE_TREE;
    case SCENE_KIND_WALL: return SCENE_PIPELINE_WALL;
    case SCENE_KIND_BF_WALL: return SCENE_PIPELINE_BF_WALL;
    case SCENE_KIND_SHADOW: return SCENE_PIPELINE_SHADOW;
    case SCENE_KIND_DARKEN: return SCENE_PIPELINE_DARKEN;
    // The count serves as "no pipeline" and is no valid index into apPipelines; callers test for
    // it first.
    default: return SCENE_PIPELINE_COUNT;
  }
}

}  // namespace

SDL_GPUGraphicsPipeline* scene_kind_pipeline(const tSceneGpuBackend* b, int kind, bool with_depth_copy) {
  if (!b) return nullptr;
  const int pipeline = kind_pipeline(kind, with_depth_copy);
  if (pipeline == SCENE_PIPELINE_COUNT) return nullptr;
  // The border variant is used only if it exists; otherwise darkening falls back to its plain
  // pipeline.
  if (pipeline == SCENE_PIPELINE_DARKEN && b->bTransparentBorders && b->apPipelines[SCENE_PIPELINE_DARKEN_BORDER])
    return b->apPipelines[SCENE_PIPELINE_DARKEN_BORDER];
  return b->apPipelines[pipeline];
}

bool scene_kind_writes_depth(int kind) { return scene_pipeline_writes_depth(kind_pipeline(kind, false)); }

SDL_GPUGraphicsPipeline* scene_kind_whole_pipeline(const tSceneGpuBackend* b, int kind) {
  if (!b) return nullptr;
  switch (kind) {
    case SCENE_KIND_OPAQUE: return b->apPipelines[SCENE_PIPELINE_OPAQUE_WHOLE];
    case SCENE_KIND_BUILDING: return b->apPipelines[SCENE_PIPELINE_BUILDING_WHOLE];
    case SCENE_KIND_BF_BUILDING: return b->apPipelines[SCENE_PIPELINE_BF_BUILDING_WHOLE];
    default: return nullptr;
  }
}

// A negative whole accepts both values of bWhole. The filter matches the one in
// scene_draw_batches, so true means that function would find something to draw; b must not be
// null.
bool scene_kind_has_draws(const tSceneGpuBackend* b, int kind, int whole) {
  for (int i = 0; i < b->nCommandCount; ++i) {
    const tSceneDrawCommand& c = b->pCommands[i];
    if (c.nKind == kind && c.pTexture && (whole < 0 || c.bWhole == whole)) return true;
  }
  return false;
}

// Binds samplers only, so the pipeline and vertex buffer must already be bound. scratch needs two
// entries when depth_copy is given, otherwise one.
void scene_draw_batches(tSceneGpuBackend* b, SDL_GPURenderPass* pass, SDL_GPUTextureSamplerBinding* scratch,
                        const SDL_GPUTextureSamplerBinding* depth_copy, const uint32_t* index, int kind, int whole) {
  if (!b || !pass || !scratch || !index) return;
  bool bound = false;
  SDL_GPUTexture* bound_texture = nullptr;
  uint8_t bound_flag = 0;
  uint32_t run_first = 0, run_count = 0;
  for (int i = 0; i < b->nCommandCount; ++i) {
    const tSceneDrawCommand& c = b->pCommands[index[i]];
    if (c.nKind != kind || !c.pTexture || (whole >= 0 && c.bWhole != whole)) continue;
    if (!bound || c.pTexture != bound_texture || c.bNoMip != bound_flag) {
      // The pending run belongs to the old texture and has to be recorded before the new binding
      // replaces it.
      draw_run(b, pass, run_first, run_count);
      run_count = 0;
      scratch[0].texture = c.pTexture;
      scratch[0].sampler = sampler_for(b, c.bNoMip);
      if (depth_copy) scratch[1] = *depth_copy;
      SDL_BindGPUFragmentSamplers(pass, 0, scratch, depth_copy ? 2 : 1);
      ++b->uiTextureBinds;
      bound = true;
      bound_texture = c.pTexture;
      bound_flag = c.bNoMip;
    }
    // Blended commands get one draw call each, even when their vertices adjoin. run_count stays 0
    // for them, so the flushes do nothing.
    if (kind == SCENE_KIND_BLEND) {
      draw_run(b, pass, c.uiFirstVertex, c.uiVertexCount);
    } else if (run_count > 0 && c.uiFirstVertex == run_first + run_count) {
      // Adjoining commands grow into one call: 0 with 6 and 6 with 12 make a run of 18 from 0,
      // while a command starting at 30 flushes it and opens a new run.
      run_count += c.uiVertexCount;
    } else {
      draw_run(b, pass, run_first, run_count);
      run_first = c.uiFirstVertex;
      run_count = c.uiVertexCount;
    }
  }
  // The last run has no successor to flush it.
  draw_run(b, pass, run_first, run_count);
}
