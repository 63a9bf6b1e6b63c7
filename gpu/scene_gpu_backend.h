// The GPU scene back end (`scene_render_gpu`): the GPU half of the game-view
// facade. It owns the device handle it was given, the window it presents to
// (none when windowless), the scene pipelines and the mesh, shadow
// mesh, HUD and 2-D quad pipelines with their shaders, two samplers, the
// frame's vertex, transfer and CPU arrays, the texture sets, the small colour
// textures, the render targets and the render settings.
//
// This header holds the record and its life: creation, destruction, the
// pipeline table and shader selection. Its other modules fill and draw it:
// gpu/scene_draw.h (draw commands and 2-D quads), gpu/scene_projection.h,
// gpu/scene_settings.h and gpu/scene_textures.h. Main (rendering) thread only.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

#include "track/render_types.h"

struct tCrtFilter;
struct tDebugOverlay;

// Fixed capacities: nothing is allocated per draw.
constexpr uint32_t SCENE_VERTEX_BYTES = 6000000;
constexpr int SCENE_MAX_VERTICES = 300000;  // SCENE_VERTEX_BYTES / sizeof(tSceneVertex)
constexpr int SCENE_MAX_COMMANDS = 8192;
constexpr int SCENE_QUAD_VERTICES = 3456;   // per 2-D quad batch: 576 quads
constexpr int SCENE_QUAD_GROUPS = 576;
constexpr int SCENE_SKY_VERTICES = 9;
constexpr int SCENE_HORIZON_POINTS = 5;
constexpr int SCENE_TEXTURE_SETS = 64;      // set 0 is never used
constexpr int SCENE_TEXTURE_SLOTS = 32;
constexpr int SCENE_SET_TILES = 256;
constexpr int SCENE_PALETTE_COLOURS = 256;
constexpr int SCENE_VIEW_TARGETS = 2;
constexpr int SCENE_MESH_QUEUE = 32;        // meshes, and shadow meshes, per frame
constexpr int SCENE_CAR_VERTICES = 16 * 3072;  // world-space car body vertices per view

// The scene pipelines; the draw kinds of gpu/scene_draw.h map onto them.
enum tScenePipeline {
  SCENE_PIPELINE_OPAQUE,
  SCENE_PIPELINE_BLEND,
  SCENE_PIPELINE_BUILDING,
  SCENE_PIPELINE_BF_BUILDING,
  SCENE_PIPELINE_SIGN,
  SCENE_PIPELINE_SIGN_BK,
  SCENE_PIPELINE_SIGN_DEPTH,
  SCENE_PIPELINE_SIGN_BK_DEPTH,
  SCENE_PIPELINE_TREE,
  SCENE_PIPELINE_WALL,
  SCENE_PIPELINE_BF_WALL,
  SCENE_PIPELINE_SHADOW,
  SCENE_PIPELINE_DARKEN,
  SCENE_PIPELINE_DARKEN_BORDER,
  SCENE_PIPELINE_SKY,
  SCENE_PIPELINE_OPAQUE_WHOLE,
  SCENE_PIPELINE_BUILDING_WHOLE,
  SCENE_PIPELINE_BF_BUILDING_WHOLE,
  SCENE_PIPELINE_COUNT
};

// The seven 4x4 solid textures: the dim quad's black, the five shade greys of
// the polygon shade modes 0..4, and the quad builder's half-black shadow.
enum tSceneSolidTexture {
  SCENE_SOLID_HALF_BLACK,
  SCENE_SOLID_BLACK,
  SCENE_SOLID_GREY_CC,
  SCENE_SOLID_GREY_99,
  SCENE_SOLID_GREY_66,
  SCENE_SOLID_GREY_33,
  SCENE_SOLID_GREY_4C,
  SCENE_SOLID_COUNT
};

// Vertex layouts (32-bit floats, one buffer slot each).
struct tSceneVertex {  // 20 bytes: world position, UV
  float x, y, z, u, v;
};
struct tSceneMeshVertex {  // 36 bytes: world position, UV, colour
  float x, y, z, u, v, r, g, b, a;
};
struct tSceneHudVertex {  // 16 bytes: normalised position, UV
  float x, y, u, v;
};
struct tSceneColourQuadVertex {  // 28 bytes: normalised x, y (y up), depth 0..1, colour
  float x, y, z, r, g, b, a;
};
struct tSceneTexturedQuadVertex {  // 36 bytes: as the colour quad with UV
  float x, y, z, u, v, r, g, b, a;
};

// One draw of the frame's shared vertex array (see gpu/scene_draw.h).
struct tSceneDrawCommand {
  SDL_GPUTexture* pTexture;
  uint32_t uiFirstVertex;
  uint32_t uiVertexCount;  // a multiple of 3: triangle list
  int32_t nKind;           // draw kind 0..10
  uint8_t bNoMip;          // 1 draws with the no-mip sampler
  uint8_t bWhole;          // 1: the texture has no clear texel to cut out
};

// A run of textured 2-D quads that share a texture.
struct tSceneQuadGroup {
  SDL_GPUTexture* pTexture;
  int32_t nFirstVertex;
  int32_t nVertexCount;
};

// A queued indexed mesh draw: a car body, the parity checks' reference mesh
// (see gpu/scene_diagnostics.h).
struct tSceneMeshDraw {
  SDL_GPUBuffer* pVertexBuffer;
  SDL_GPUBuffer* pIndexBuffer;  // 32-bit indices
  SDL_GPUTexture* pTexture;     // none: skipped when drawn
  uint32_t uiFirstIndex;
  uint32_t uiIndexCount;
  float aMatrix[16];            // MeshVertexUniforms.mvpMatrix
};

// A run of car body triangles already in world space: the atlas they
// sample and the view-projection matrix (column-major) they were queued under.
struct tSceneCarRun {
  SDL_GPUTexture* pTexture;
  int32_t nFirstVertex;
  int32_t nVertexCount;
  float aMatrix[16];
};

// A car's shadow: its corners in world space and the view-projection matrix
// (column-major) it was queued under.
struct tSceneShadowQuad {
  float aCorners[4][3];
  float aMatrix[16];
};

// The stages of a frame that the render statistics time (nanoseconds).
enum tSceneFrameSpan {
  SCENE_SPAN_QUEUE,
  SCENE_SPAN_SORT,
  SCENE_SPAN_UPLOAD,
  SCENE_SPAN_VERTICES,
  SCENE_SPAN_VERTEX_MAP,
  SCENE_SPAN_HUD,
  SCENE_SPAN_HUD_MAP,
  SCENE_SPAN_HUD_COPY,
  SCENE_SPAN_SKY,
  SCENE_SPAN_COLOUR_QUADS,
  SCENE_SPAN_TEXTURED_QUADS,
  SCENE_SPAN_DRAW,
  SCENE_SPAN_HUD_POST,
  SCENE_SPAN_SUBMIT,
  SCENE_FRAME_SPANS
};

// One 8-bit texture page as GPU textures (see gpu/scene_textures.h).
struct tSceneTextureSet {
  SDL_GPUTexture* apTiles[SCENE_SET_TILES];
  SDL_GPUTexture* apPairs[SCENE_SET_TILES];       // tile i beside what follows it in the page
  SDL_GPUTexture* apAlternates[SCENE_SET_TILES];  // texture slot 18 only
  uint8_t abWholeTiles[SCENE_SET_TILES];          // 1 where apTiles[i] has no clear texel
  int32_t nTileCount;                             // 1..256
  int32_t nTileSize;                              // 64, or 32 in half mode
  int32_t nTilesPerRow;
  int32_t nSlot;                                  // texture slot the set was uploaded for
  int32_t nHalf;
  int32_t nInUse;
  uint32_t* pPage;                                // the converted page, red in the low byte
  int32_t nPageWidth, nPageHeight;
};

// An offscreen view target (mirror and split views) with its MSAA pair.
struct tSceneViewTarget {
  SDL_GPUTexture* pColour;
  SDL_GPUTexture* pDepth;
  int32_t nWidth, nHeight;
  SDL_GPUTexture* pMsaaColour;
  SDL_GPUTexture* pMsaaDepth;
  int32_t nMsaaWidth, nMsaaHeight;
};

// Uniform blocks as the shaders declare them.
struct tSceneVertexUniforms {  // SceneVertexUniforms and MeshVertexUniforms
  float mvpMatrix[16];
};
struct tScenePixelUniforms {  // ScenePixelUniforms, 48 bytes
  float fogDensity, gamma, fogStart, saturation;
  float fogColor[4];
  float contrast, brightness;
  float _pad[2];
};
struct tSceneHudPixelUniforms {  // HUDPixelUniforms, 16 bytes
  float vigStrength;
  float _pad[3];
};

struct tSceneGpuBackend {
  // Device, window (none when windowless), colour target format.
  SDL_GPUDevice* pDevice;
  SDL_Window* pWindow;
  SDL_GPUTextureFormat eColourFormat;

  // The sixteen scene pipelines (tScenePipeline).
  SDL_GPUGraphicsPipeline* apPipelines[SCENE_PIPELINE_COUNT];

  SDL_GPUSampler* pSceneSampler;
  SDL_GPUSampler* pNoMipSampler;

  // Depth target (32-bit float) and its copy for the depth-tested signs.
  SDL_GPUTexture* pDepthTarget;
  SDL_GPUTexture* pDepthCopy;
  int32_t nDepthWidth, nDepthHeight;
  // The 1 x 1 target of the pass that sets the sample count (scene_frame.cpp).
  SDL_GPUTexture* pPrimeTarget;

  // The scene vertex batch and draw commands, with the arrays repacking uses.
  SDL_GPUBuffer* pVertexBuffer;
  SDL_GPUTransferBuffer* pVertexTransfer;
  tSceneVertex* pVertices;
  int32_t nVertexCount;
  tSceneDrawCommand* pCommands;
  int32_t nCommandCount;
  tSceneVertex* pRepackVertices;
  tSceneDrawCommand* pRepackCommands;

  // Statistics, cleared at frame begin.
  int32_t nPeakCommands, nPeakVertices;
  uint32_t uiDrawCalls, uiTextureBinds;
  uint64_t ulFrameStartNs;
  // The frame's world went to the GPU ahead of its end (scene_submit_world,
  // in the scene colour target at its size then), at this time, with the
  // draws in this order.
  uint8_t bWorldSubmitted;
  uint64_t ulWorldSubmittedNs;
  uint32_t auDrawOrder[SCENE_MAX_COMMANDS];

  // Car meshes and their ground shadows.
  SDL_GPUGraphicsPipeline* pMeshPipeline;
  // The same, written rather than blended: a car's texel is clear or opaque
  // while it is sampled whole (nearest), and its vertices are opaque, so a
  // blend would only cost the software rasteriser a read of the target.
  SDL_GPUGraphicsPipeline* pCarBodyPipeline;
  SDL_GPUGraphicsPipeline* pShadowMeshPipeline;

  // HUD layer: the 8-bit frame over the GPU view.
  SDL_GPUGraphicsPipeline* pHudPipeline;
  SDL_GPUGraphicsPipeline* pHudScenePassPipeline;  // the same, drawn at the end of the scene pass
  // The same again, written rather than blended: without the vignette a
  // HUD pixel is clear (discarded) or opaque, so blending it would only
  // cost the software rasteriser a read of the target.
  SDL_GPUGraphicsPipeline* pHudScenePassOpaquePipeline;
  SDL_GPUBuffer* pHudQuadBuffer;  // the six full-screen HUD vertices
  // The HUD frame goes up as its palette indices (a quarter of the bytes
  // of colours, and nothing to convert); the layer's program looks each one
  // up in the palette texture, which goes up only when the palette changed.
  SDL_GPUTexture* pHudTexture;
  SDL_GPUTransferBuffer* pHudTransfer;
  SDL_GPUTexture* pHudPalette;
  SDL_GPUTransferBuffer* pHudPaletteTransfer;
  uint32_t aHudPalette[256];
  uint8_t bHudPaletteUploaded;
  // The quads over the HUD tiles that hold pixels (scene_hud_tile_quads),
  // made with the HUD texture for its size, and this frame's vertex count.
  // While the layer goes by tiles, the HUD texture holds this frame's HUD
  // only in the rows the quads reach.
  SDL_GPUBuffer* pHudTileBuffer;
  SDL_GPUTransferBuffer* pHudTileTransfer;
  tSceneHudVertex* pHudTiles;
  int32_t nHudTileVertices;
  int32_t nHudWidth, nHudHeight;
  const uint8_t* pHudSource;
  int32_t nHudSourceWidth, nHudSourceHeight;
  uint8_t bSplitView;

  // The frame being recorded.
  SDL_GPUCommandBuffer* pCommandBuffer;
  // The next frame's command buffer, taken as soon as a frame is submitted:
  // the driver frees a reused buffer's old recording when it is handed out,
  // and done then, that work runs while the driver draws the frame before.
  SDL_GPUCommandBuffer* pNextCommandBuffer;
  SDL_GPUTexture* pSwapchainTexture;
  SDL_GPUTransferBuffer* pReadbackTransfer;
  uint32_t uiReadbackSize;
  SDL_GPUFence* pFrameFence;

  // Texture sets and the facade's 32 texture slots (set number, 0 = unbound).
  tSceneTextureSet aSets[SCENE_TEXTURE_SETS];
  int32_t aSlotSets[SCENE_TEXTURE_SLOTS];

  // View state.
  tSceneCamera camera;
  tSceneProjection projection;
  int32_t nViewportX, nViewportY, nViewportWidth, nViewportHeight;
  int32_t nReferenceHeight;
  uint8_t bViewProjectionOverride;
  float aViewProjectionOverride[16];

  // Sky: colour and the horizon fan (points in normalised coordinates).
  float aSkyColour[3];
  int32_t nHorizonColour;  // palette index, -1 = no sky
  uint8_t bHorizonFill;
  int32_t nHorizonCount;
  float aHorizonPoints[2 * SCENE_HORIZON_POINTS];
  SDL_GPUBuffer* pSkyBuffer;
  SDL_GPUTransferBuffer* pSkyTransfer;

  // One small texture per palette colour, made on demand, and the hash of
  // the palette they were made from.
  SDL_GPUTexture* apPaletteTextures[SCENE_PALETTE_COLOURS];
  uint32_t uiPaletteHash;

  SDL_GPUTexture* apSolidTextures[SCENE_SOLID_COUNT];

  // Render targets.
  SDL_GPUTexture* pSceneColour;
  int32_t nSceneWidth, nSceneHeight;
  tSceneViewTarget aViewTargets[SCENE_VIEW_TARGETS];
  int32_t nViewStartTexturedVertices, nViewStartGroups;
  SDL_GPUTexture* pMsaaColour;
  SDL_GPUTexture* pMsaaDepth;
  int32_t nMsaaWidth, nMsaaHeight;
  int32_t nMsaaLevel;  // 0..3 = 1, 2, 4, 8 samples: what the pipelines are built for

  // Render settings (their setters are in gpu/scene_settings.h).
  int32_t nTextureFilter;  // 0 nearest, 1 bilinear, 2 anisotropic
  uint8_t bTrilinear;
  uint8_t bMipmapsOff;
  int32_t nAnisotropy;     // 0..3 = 2x, 4x, 8x, 16x
  float fLodBias;
  float fRenderScale;
  float fFogDensity;
  float fGamma;
  float aFogColour[4];
  float fFogStart;
  float fSaturation;
  float fContrast;
  float fVignette;
  float fBrightness;
  float fFov;
  uint8_t bWireframe;
  int32_t nCullMode;       // 0 default, 1 none, 2 back, 3 front
  uint8_t bGradedPipelines;  // the scene and mesh pipelines grade their colour (scene_grading_wanted)
  uint8_t bTransparentBorders;
  uint8_t bVsync;
  uint8_t bPresentModePending;

  tDebugOverlay* pOverlay;
  tCrtFilter* pCrtFilter;

  // Colour-quad batch.
  SDL_GPUGraphicsPipeline* pColourQuadPipeline;
  SDL_GPUBuffer* pColourQuadBuffer;
  SDL_GPUTransferBuffer* pColourQuadTransfer;
  tSceneColourQuadVertex* pColourQuads;
  int32_t nColourQuadVertices;
  float fQuadDepth;
  float aCornerDepths[4];
  uint8_t bCornerDepths;

  // Textured-quad batch.
  SDL_GPUGraphicsPipeline* pTexturedQuadPipeline;
  SDL_GPUBuffer* pTexturedQuadBuffer;
  SDL_GPUTransferBuffer* pTexturedQuadTransfer;
  tSceneTexturedQuadVertex* pTexturedQuads;
  int32_t nTexturedQuadVertices;
  tSceneQuadGroup aQuadGroups[SCENE_QUAD_GROUPS];
  int32_t nQuadGroups;

  // Car meshes and other indexed meshes queued for the frame.
  tSceneMeshDraw aMeshes[SCENE_MESH_QUEUE];
  int32_t nMeshCount;
  // The car bodies moved into world space on the processor as they are
  // queued, uploaded together and drawn with one call for each atlas and
  // view-projection (a call, a bind and a matrix for each car cost the
  // software rasteriser's command thread more than the triangles).
  tSceneMeshVertex* pCarVertices;  // SCENE_CAR_VERTICES
  int32_t nCarVertexCount;
  tSceneCarRun aCarRuns[SCENE_MESH_QUEUE];
  int32_t nCarRunCount;
  tSceneCarRun aCarDraws[SCENE_MESH_QUEUE];  // the runs as uploaded, grouped
  int32_t nCarDrawCount;
  SDL_GPUBuffer* pCarBuffer;
  SDL_GPUTransferBuffer* pCarTransfer;
  // The cars' shadows, drawn together in one call while they share a
  // view-projection (a call for each cost the software rasteriser about
  // as much as a car body), from the shadow vertex buffer.
  tSceneShadowQuad aShadowQuads[SCENE_MESH_QUEUE];
  int32_t nShadowQuadCount;
  SDL_GPUBuffer* pShadowBuffer;
  SDL_GPUTransferBuffer* pShadowTransfer;

  // Frame timing for the render statistics, and the frames counted since
  // the last statistics lines.
  uint64_t aFrameSpans[SCENE_FRAME_SPANS];
  int32_t nHudPixels;
  int32_t nStatsFrames;
};

// A new back end, or none (no device, or any failure: nothing half made
// remains). Windowed back ends draw in the window's swapchain format,
// windowless ones in R8G8B8A8.
tSceneGpuBackend* scene_gpu_backend_create(SDL_GPUDevice* device, SDL_Window* window);
tSceneGpuBackend* scene_gpu_backend_create_windowless(SDL_GPUDevice* device);
// Releases every GPU object and the record; none is ignored.
void scene_gpu_backend_destroy(tSceneGpuBackend* b);

// Shader formats: the device's accepted formats are tried SPIR-V (entry
// "main"), MSL ("main0"), DXIL ("main"); a format the program lacks is passed
// over. SDL_GPU_SHADERFORMAT_INVALID when nothing fits.
SDL_GPUShaderFormat scene_shader_pick_format(SDL_GPUShaderFormat accepted, bool has_spirv, bool has_msl,
                                             bool has_dxil);
// The shader formats taken as the device's: 0 (the default) asks the device;
// tests set others to see how a device of another platform fares.
extern SDL_GPUShaderFormat scene_shader_formats_override;

// A shader (stage SDL_GPU_SHADERSTAGE_VERTEX or _FRAGMENT) from the forms of
// one program (the DXIL form is the one that belongs to this SPIR-V code), or
// none.
SDL_GPUShader* scene_shader_create(SDL_GPUDevice* device, SDL_GPUShaderStage stage, const uint8_t* spirv,
                                   size_t spirv_size, const char* msl, size_t msl_length, uint32_t samplers,
                                   uint32_t uniform_buffers);

// Builds the sixteen scene pipelines for an MSAA level 0..3 and a fill mode
// (0 solid, 1 lines) into empty slots; each whose shaders exist is made, the
// others stay empty. Reports nothing.
void scene_pipelines_build(tSceneGpuBackend* b, int sample_level, int fill_mode);
// Releases the sixteen scene pipelines.
void scene_pipelines_release(tSceneGpuBackend* b);
// True when all sixteen scene pipelines exist.
bool scene_pipelines_complete(const tSceneGpuBackend* b);
// Whether scene pipeline `pipeline` (tScenePipeline) writes depth.
bool scene_pipeline_writes_depth(int pipeline);

SDL_GPUGraphicsPipeline* scene_mesh_pipeline_create(tSceneGpuBackend* b, SDL_GPUShader* vertex,
                                                    SDL_GPUShader* fragment, int sample_level, int fill_mode,
                                                    bool blended);
SDL_GPUGraphicsPipeline* scene_shadow_pipeline_create(tSceneGpuBackend* b, SDL_GPUShader* vertex,
                                                      SDL_GPUShader* fragment, int sample_level, int fill_mode);
// The HUD pipeline: for a pass of its own (no depth target), or for the end
// of the frame's last single-sampled scene pass (its depth target attached,
// never tested); blended, or with `opaque` written as it comes.
SDL_GPUGraphicsPipeline* scene_hud_pipeline_create(tSceneGpuBackend* b, SDL_GPUShader* vertex,
                                                   SDL_GPUShader* fragment, bool in_scene_pass,
                                                   bool opaque);
// The colour-quad and textured-quad batch pipelines.
SDL_GPUGraphicsPipeline* scene_particle_pipeline_create(tSceneGpuBackend* b, SDL_GPUShader* vertex,
                                                        SDL_GPUShader* fragment, int sample_level);
SDL_GPUGraphicsPipeline* scene_tex_particle_pipeline_create(tSceneGpuBackend* b, SDL_GPUShader* vertex,
                                                            SDL_GPUShader* fragment, int sample_level);

// The mesh and shadow-mesh pipelines, and with `quads` the two quad-batch
// pipelines, released and made again for the back end's MSAA level and fill
// mode; false when one is missing afterwards.
bool scene_rebuild_mesh_pipelines(tSceneGpuBackend* b);
bool scene_rebuild_quad_pipelines(tSceneGpuBackend* b);
