// Surface emission: every track, building or tower surface leaves the track
// data as a surface request (four world corners and the surface word with
// its context) and becomes one canonical emitted surface: corners with
// normals and texture coordinates, a deduplicated material and the chunk and
// surface numbers it came from. The track scene draws the record through the
// game renderer; the editor's geometry export and the GPU checks collect it.
// Texture pages say where a set's textures lie in its page, so that a
// material can carry a normalised texture rectangle. Main thread only.
#pragma once
#include <cstdint>

#include "track/render_types.h"

struct tGameRenderer;

constexpr int ATLAS_MAX_PAGES = 4;

// Where the textures of one texture set lie: set id (0 track, 17 buildings,
// 18 generic), page size in texels (multiples of the tile size), tile size
// (64, or 32 in half-texture mode) and number of textures.
struct tTexturePage {
  int32_t iSet;
  int32_t iWidth;
  int32_t iHeight;
  int32_t iTileSize;
  int32_t iTextureCount;
};

// Material kinds.
constexpr int32_t MATERIAL_TILE = 0;
constexpr int32_t MATERIAL_TILE_PAIR = 1;
constexpr int32_t MATERIAL_COLOUR = 2;
constexpr int32_t MATERIAL_SHADE = 3;
// Material flags.
constexpr int32_t MATERIAL_FLAG_SHADE_OR_DIRECT = 1;
constexpr int32_t MATERIAL_FLAG_DIRECT = 2;
constexpr int32_t MATERIAL_FLAG_PAIR_WRAPS = 4;  // the pair's second tile starts a new page row

// A material, compared and stored as raw bytes (40 bytes).
struct tSurfaceMaterial {
  int32_t iKind;
  int32_t iSet;
  int32_t iTexture;
  int32_t iColour;
  int32_t iShade;
  int32_t iFlags;
  float fRect[4];  // scale u, scale v, offset u, offset v: fractions of the page
};
static_assert(sizeof(tSurfaceMaterial) == 40);

struct tTextureAtlas {
  tSurfaceMaterial* pMaterials;
  int32_t iCapacity;
  int32_t iCount;
  int32_t iPageCount;
  tTexturePage aPages[ATLAS_MAX_PAGES];
  int32_t iTileSize;
};

// What a surface is, besides its corners.
struct tSurfaceRequest {
  int32_t iChunk;      // -1..499
  uint32_t uiWord;     // surface word (polygon flag layout)
  int32_t iBackWord;   // texture word of the back face, -1 none
  int32_t iSet;        // texture set id
  float fScale;        // chunk surfaces: scale byte x the view's factor
  uint8_t bPair;       // 1: textures n and n + 1 side by side
  uint8_t bExtraBit;   // 1: adds 0x10 to the surface bits
  uint16_t uSurface;   // 0..13
  uint16_t uSubNumber; // 0..3
  uint16_t uAddedBits; // ORed into the surface bits
  uint8_t bReserved;   // must be 0
  uint8_t bDoubling;   // 0 none, 1 double the u extent, 2 double the v extent
  int32_t iMode;       // draw mode word, passed on unchanged
};

struct tEmittedCorner {
  float fPos[3];
  float fNormal[3];
  int32_t iU, iV;  // 16.16 texels
  float fU, fV;    // 0..1 of the tile extent
};
static_assert(sizeof(tEmittedCorner) == 40);

// Surface bits of an emitted surface.
constexpr uint32_t SURFACE_BIT_SHADE_OR_DIRECT = 1;
constexpr uint32_t SURFACE_BIT_TWO_SIDED = 2;  // winding fix or bow-tie split
constexpr uint32_t SURFACE_BIT_TEXTURED = 4;
constexpr uint32_t SURFACE_BIT_PAIR = 8;
constexpr uint32_t SURFACE_BIT_EXTRA = 0x10;

// The canonical surface record (208 bytes) handed to every callback.
struct tEmittedSurface {
  tEmittedCorner aCorners[4];
  float fNormal[3];
  int32_t iCornerCount;
  int32_t iMaterial;
  int32_t iBackMaterial;  // -1 none
  int32_t iChunk;
  uint32_t uiWord;
  int32_t iMode;
  float fScale;
  uint16_t uSurface;
  uint16_t uSubNumber;
  uint32_t uiSurfaceBits;
};
static_assert(sizeof(tEmittedSurface) == 208);

using tEmitCallback = bool (*)(const tEmittedSurface* surface, void* user);

// The editor's chunk highlight, read by the highlight tests below.
struct tChunkHighlight {
  int32_t iFirst, iLast;
  int16_t iKind;  // surface number, -1 any
  uint8_t uColour;
  uint8_t bOn;
};
extern tChunkHighlight chunk_highlight;

bool init_texture_atlas(tTextureAtlas* atlas, tSurfaceMaterial* materials, int32_t capacity,
                        const tTexturePage* first_page);
bool add_atlas_page(tTextureAtlas* atlas, const tTexturePage* page);
// Pages for sets 0, 17 and 18 from the loaded packs' counts.
bool init_track_atlases(tTextureAtlas* atlas, tSurfaceMaterial* materials, int32_t capacity);
// The page of set 0, 17 or 18 by the band layout; any other set gets no textures.
bool texture_atlas_info(int32_t set, tTexturePage* page);

bool emit_surface(const tSurfaceRecord* corners, const tSurfaceRequest* request, tTextureAtlas* atlas,
                  tEmitCallback callback, void* user);
// Index of an identical material, else the material appended; false when full.
bool add_material(tTextureAtlas* atlas, const tSurfaceMaterial* material, int32_t* index);
const tSurfaceMaterial* atlas_tile(const tTextureAtlas* atlas, int32_t n);
// True when an argument is missing (out untouched), false after mapping.
bool atlas_tile_uv(const tSurfaceMaterial* material, const float* uv, float* out);
bool surface_texture_known(const tTextureAtlas* atlas, const tSurfaceRequest* request);
bool surface_in_highlight(const tChunkHighlight* highlight, const tEmittedSurface* surface);
uint32_t surface_highlight_flags(const tChunkHighlight* highlight, const tEmittedSurface* surface);
// Newell's face normal; corner normals from the neighbouring edges.
bool surface_normal(const tSurfaceRecord* corners, float* face_normal, float (*corner_normals)[3]);
bool iterate_indices(int32_t count, bool (*callback)(int32_t index, void* user), void* user);

// The back word of a request as the drawing path resolves it.
int32_t resolve_back_word(const tSurfaceRequest* request);
// The drawing path of the track scene, buildings and towers.
bool emit_track_surface(tGameRenderer* r, const tSurfaceRecord* quad, const tSurfaceRequest* request);
// What draw_emitted_surface needs beside the record.
struct tDrawSurfaceContext {
  tGameRenderer* pRenderer;
  const tTextureAtlas* pAtlas;
};
bool draw_emitted_surface(const tEmittedSurface* surface, void* context);

// Small checks of their own (the editor's side may use them).
bool material_index_in_range(const tTextureAtlas* atlas, int32_t index);
bool page_row_last_tile(const tTexturePage* page, int32_t n);
const tTexturePage* find_atlas_page(const tTextureAtlas* atlas, int32_t set);
bool surface_request_valid(const tSurfaceRequest* request);
