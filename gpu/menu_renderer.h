// The GPU menu renderer, the GPU back end of the front-end facade
// (track/frontend_renderer.h): while the facade is in GPU mode every menu
// screen's picture, sprite block, text, rectangle and fade becomes a textured
// quad of the 640x400 menu frame. Once per frame the quads are uploaded and
// drawn into the window's swapchain texture, letterboxed at aspect 1.6, in
// one render pass: the quads of draw layer 0, the 3-D previews
// (gpu/menu_previews.h), the quads of layer 2 (the facade sets layer 2 before
// the flush, so the fade covers the previews), then the debug overlay.
// Quads and draws go into fixed arrays; nothing is allocated per frame.
// Main thread only.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <vector>

constexpr int MENU_IMAGE_SLOTS = 16;
constexpr int MENU_MAX_BLOCKS = 256;       // block records a sheet may hold
constexpr int MENU_MAX_VERTICES = 6144;    // 1024 quads
constexpr int MENU_MAX_DRAWS = 512;        // run out before the quads do
constexpr int MENU_MAX_PREVIEWS = 4;
constexpr uint32_t MENU_VERTEX_BYTES = MENU_MAX_VERTICES * 16;
constexpr int MENU_FRAME_WIDTH = 640, MENU_FRAME_HEIGHT = 400;
constexpr uint32_t MENU_PICTURE_PIXELS = MENU_FRAME_WIDTH * MENU_FRAME_HEIGHT;

// A menu vertex: frame pixels from the top left, texture coordinates.
struct tMenuVertex {
  float x, y, u, v;
};
static_assert(sizeof(tMenuVertex) == 16);

// PixelUniforms of the menu fragment shader. A negative transparentColorR
// switches the cut-out of transparent texels off, a negative replaceFromR the
// colour replacement.
struct tMenuPixelUniforms {
  float alphaMul;
  float transparentColorR, transparentColorG, transparentColorB;
  float replaceFromR, replaceFromG, replaceFromB;
  float replaceToR, replaceToG, replaceToB;
  float _pad0, _pad1;
};
static_assert(sizeof(tMenuPixelUniforms) == 48);

struct tMenuBlockTexture {
  SDL_GPUTexture* pTexture;
  int32_t nWidth, nHeight;
};

// An image slot holds either the blocks of a sheet or one picture.
struct tMenuImageSlot {
  tMenuBlockTexture* pBlocks;
  int32_t nBlockCount;
  SDL_GPUTexture* pPicture;
};

struct tMenuDrawEntry {
  SDL_GPUTexture* pTexture;
  uint32_t uiFirstVertex;
  int32_t nVertexCount;  // always 6
  uint32_t uiLayer;
  tMenuPixelUniforms uniforms;
};

// Preview pipeline kinds.
enum tMenuPreviewKind { MENU_PREVIEW_MESH, MENU_PREVIEW_TRACK_SHADOW, MENU_PREVIEW_TRACK_MESH };

// One queued 3-D preview draw: a mesh's buffers, its matrix and the screen
// rectangle (frame pixels) whose viewport it is drawn in.
struct tMenuPreviewDraw {
  SDL_GPUBuffer* pVertexBuffer;
  SDL_GPUBuffer* pIndexBuffer;  // 32-bit indices
  SDL_GPUTexture* pTexture;
  uint32_t uiIndexCount;
  uint32_t uiFirstIndex;
  float aMvp[16];  // MeshVertexUniforms, column-major
  float fX, fY, fWidth, fHeight;
  int32_t nKind;  // tMenuPreviewKind
};

struct tMenuCarMesh {
  SDL_GPUBuffer* pVertexBuffer;
  SDL_GPUBuffer* pIndexBuffer;
  SDL_GPUTexture* pTexture;  // the atlas, or the renderer's white texture
  uint32_t uiIndexCount;
  uint8_t bBuilt;
  int32_t nDesign;        // -1 none
  int32_t nSubstitution;  // bit 16 of detail_flags at build time
};

struct tMenuTrackMesh {
  int32_t nKey;  // track_load_counter at build time, -1 none
  SDL_GPUBuffer* pVertexBuffer;
  SDL_GPUBuffer* pIndexBuffer;
  SDL_GPUTexture* pTexture;
  uint32_t uiIndexCount;
  uint8_t bBuilt;
};

struct tMenuRenderer {
  SDL_GPUDevice* pDevice;  // borrowed, as is the window
  SDL_Window* pWindow;
  SDL_GPUGraphicsPipeline* pPipeline;
  SDL_GPUSampler* pSampler;  // nearest, clamped
  SDL_GPUBuffer* pVertexBuffer;
  SDL_GPUTransferBuffer* pTransfer;
  tMenuImageSlot aSlots[MENU_IMAGE_SLOTS];

  // The frame being drawn.
  SDL_GPUCommandBuffer* pCommandBuffer;
  SDL_GPUTexture* pSwapchainTexture;
  uint32_t uiSwapchainWidth, uiSwapchainHeight;

  tMenuVertex aVertices[MENU_MAX_VERTICES];
  int32_t nVertexCount;  // a multiple of 6
  tMenuDrawEntry aDraws[MENU_MAX_DRAWS];
  int32_t nDrawCount;

  SDL_GPUTexture* pBlackTexture;  // 1x1, the fade
  float fFadeLevel;               // 0 clear .. 1 black
  float fFadeStep;                // per flushed frame
  int32_t nFadeRunning;

  SDL_GPUGraphicsPipeline* pMeshPipeline;
  SDL_GPUGraphicsPipeline* pTrackShadowPipeline;
  SDL_GPUGraphicsPipeline* pTrackMeshPipeline;

  SDL_GPUTexture* pDepthTexture;  // D32 float, the size of the swapchain
  uint32_t uiDepthWidth, uiDepthHeight;

  SDL_GPUTexture* pWhiteTexture;  // 1x1; rectangles and previews without an atlas

  tMenuCarMesh car;
  tMenuTrackMesh track;
  tMenuPreviewDraw aPreviews[MENU_MAX_PREVIEWS];
  int32_t nPreviewCount;

  uint32_t uiLayer;  // stamped on every new draw entry

  // Not part of the drawing: the colour format the pipelines target (the
  // window's swapchain format; R8G8B8A8 for a renderer made without window).
  SDL_GPUTextureFormat eColourFormat;
};

// A renderer for the window's swapchain, or null (no device, missing shaders
// or menu pipeline, with the log lines "Failed to create menu shaders" and
// "Failed to create menu pipeline: %s"). Missing preview pipelines are logged
// and leave the previews undrawn. Without a window it draws only into the
// targets given to menu_renderer_begin_frame_into.
tMenuRenderer* menu_renderer_create(SDL_GPUDevice* device, SDL_Window* window);
void menu_renderer_destroy(tMenuRenderer* r);
void menu_renderer_free_slot(tMenuRenderer* r, int slot);

// Opens the frame on the window's swapchain when anything may be drawn; the
// queues are emptied either way (draws without a frame are discarded at the
// next frame start).
void menu_renderer_begin_frame(tMenuRenderer* r);
// Opens the frame on a given target of the renderer's colour format, with a
// command buffer of the caller's that the flush submits (offscreen menus).
void menu_renderer_begin_frame_into(tMenuRenderer* r, SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target,
                                    uint32_t width, uint32_t height);
void menu_renderer_set_draw_layer(tMenuRenderer* r, int layer);

// A sheet of sprite blocks or one 640x400 picture (told apart by the first
// block record) into slot 0..15, converted with the 768-byte palette: the
// number of blocks, 1 for a picture, 0 on failure. `size` is the buffer's
// byte size; 0 asks the tracked allocator, and a buffer whose size stays
// unknown is refused, so that nothing is read past its end.
int menu_load_sheet(tMenuRenderer* r, int slot, const uint8_t* sheet, const uint8_t* palette, uint32_t size);

// How a sheet of `size` bytes is read: its block records (as many as lie
// wholly inside it, at most 256, up to the first that ends the run), each
// with the number of its pixels the buffer holds. 0 blocks: one picture.
struct tMenuSheetBlock {
  int32_t nWidth, nHeight;
  uint32_t uiOffset;
  uint32_t uiReadable;  // pixels from the offset inside the buffer (the rest are transparent)
};
int menu_sheet_layout(const uint8_t* sheet, uint32_t size, tMenuSheetBlock* blocks);
// The RGBA pixels of a block of that layout, or of the 640x400 picture
// (block null): index 0 transparent, pixels beyond the buffer transparent
// black.
void menu_sheet_convert(const uint8_t* sheet, uint32_t size, const tMenuSheetBlock* block, const uint8_t* palette,
                        std::vector<uint8_t>* rgba);

void menu_draw_picture(tMenuRenderer* r, int slot);
// A block at (x, y) in its own size; a transparent index 0..255 with a
// palette makes palette index 0 transparent, anything else draws it opaque.
void menu_draw_block(tMenuRenderer* r, int slot, int block, int x, int y, int transparent, const uint8_t* palette);
void menu_fill_rect(tMenuRenderer* r, int x, int y, int width, int height, int colour, const uint8_t* palette);
void menu_draw_box(tMenuRenderer* r, int x, int y, int width, int height, int colour, const uint8_t* palette);
// The unclipped rectangle under both.
void menu_push_rect(tMenuRenderer* r, int x, int y, int width, int height, int colour, const uint8_t* palette);
// Text in the blocks of a font slot: `map` turns a character into a block
// index (255 a space of 8 pixels), `offsets` (optional) adds a y offset per
// block; alignment 0 left, 1 centre, 2 right.
void menu_draw_text(tMenuRenderer* r, int slot, const char* text, const uint8_t* map, const int32_t* offsets, int x,
                    int y, int colour, int align, const uint8_t* palette);
// The same squeezed into left..right when it is wider.
void menu_draw_text_clipped(tMenuRenderer* r, int slot, const char* text, const uint8_t* map, const int32_t* offsets,
                            int x, int y, int colour, int align, int left, int right, const uint8_t* palette);
// Appends the draw entry of the quad queued last (a text glyph).
void menu_push_draw(tMenuRenderer* r, SDL_GPUTexture* texture, int colour, const uint8_t* palette);

// Fade in (from black) or out over `frames` presented frames (0 or below: 32).
void menu_fade(tMenuRenderer* r, int fade_in, int frames);
int menu_fade_running(tMenuRenderer* r);

// Uploads, draws and submits the frame (nothing when none is open).
void menu_renderer_flush(tMenuRenderer* r);
// The queued entries whose layer lies in lowest..highest, into an open pass.
void menu_renderer_draw_layers(tMenuRenderer* r, SDL_GPURenderPass* pass, uint32_t lowest, uint32_t highest);

// Helpers the previews share.
// The colour of palette entry n as floats 0..1 (bytes 3n, 3n+2, 3n+1 as
// red, green, blue, each floor(c x 255 / 63) / 255).
void menu_palette_colour(const uint8_t* palette, int index, float out[3]);
// The projection of frame pixels into clip space (column-major).
void menu_projection_matrix(float out[16]);
