/*
 * Collects the menu's pictures, blocks, rectangles and text as textured quads during a frame and
 * draws them in one render pass. Sheets of palette indices are turned into textures per slot
 * beforehand. A frame runs from a begin function, which empties the queues and sets the command
 * buffer and target, through the draw calls, which append six vertices and one draw entry per
 * quad, to menu_renderer_flush, which uploads, draws and submits. The draw calls touch only CPU
 * arrays, so they may run without a target; the flush then returns at once.
 */
#include "gpu/menu_renderer.h"

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "gpu/debug_overlay.h"
#include "gpu/gpu_resources.h"
#include "gpu/menu_previews.h"
#include "gpu/pipelines.h"
#include "gpu/screen_shaders.h"
#include "platform/platform.h"
#include "platform/present.h"

namespace {

// Width to height of the area the flush fits into the window.
constexpr float MENU_ASPECT = 1.6f;
// Advance, in frame pixels, of a character whose map entry is 255.
constexpr int SPACE_WIDTH = 8;
constexpr int TEXT_COLOUR_INDEX = 143;  // the colour text glyphs are drawn in

// ---- pipelines ----

SDL_GPUGraphicsPipeline* make_menu_pipeline(tMenuRenderer* r, SDL_GPUShader* vertex, SDL_GPUShader* fragment) {
  // Two floats of position, then two of UV from byte 8, as push_quad fills tMenuVertex.
  const SDL_GPUVertexAttribute attributes[] = {{0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 0},
                                               {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 8}};
  tGpuPipelineDesc desc;
  desc.pVertexShader = vertex;
  desc.pFragmentShader = fragment;
  desc.eColourFormat = r->eColourFormat;
  desc.bAlphaBlend = true;
  desc.uiVertexPitch = sizeof(tMenuVertex);
  desc.pAttributes = attributes;
  desc.uiAttributeCount = 2;
  // The previews share the pass and its depth target; the menu itself
  // neither tests nor writes depth.
  desc.bDepthTarget = true;
  return gpu_pipeline_create(r->pDevice, desc);
}

// ---- colours and textures ----

uint8_t component_byte(uint8_t c) { return static_cast<uint8_t>(std::min<int>(c, 63) * 255 / 63); }

// One palette index as RGBA; index 0 is transparent (its colour kept).
void convert_index(const uint8_t* palette, uint8_t index, uint8_t* out) {
  const uint8_t* entry = palette + 3 * index;
  // Entries are stored red, blue, green, so the last two are swapped. Components of 0..63 become
  // 0..255: 63 gives 255 and 32 gives 129.
  out[0] = component_byte(entry[0]);
  out[1] = component_byte(entry[2]);
  out[2] = component_byte(entry[1]);
  out[3] = index ? 255 : 0;
}

// `count` indices of the source, the rest of `total` transparent black.
void convert_indices(const uint8_t* source, uint32_t count, uint32_t total, const uint8_t* palette,
                     std::vector<uint8_t>& out) {
  // Besides setting the size this wipes what an earlier block left, since menu_load_sheet uses one
  // vector for all blocks.
  out.assign(static_cast<size_t>(total) * 4, 0);
  for (uint32_t i = 0; i < count && i < total; ++i) convert_index(palette, source[i], &out[static_cast<size_t>(i) * 4]);
}

// Copies the bytes because a record may start at any address; they are read in the machine's own
// byte order.
int32_t read_i32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// ---- quads and draw entries ----

tMenuPixelUniforms plain_uniforms() {
  tMenuPixelUniforms u{};
  u.alphaMul = 1;
  // Real colours lie in 0..1, so -1 as a key cannot equal one: nothing is made transparent and
  // nothing replaced unless a caller sets these.
  u.transparentColorR = u.transparentColorG = u.transparentColorB = -1;
  u.replaceFromR = u.replaceFromG = u.replaceFromB = -1;
  return u;
}

// Appends a quad; the index of its first vertex, or -1 when the batch is full.
int push_quad(tMenuRenderer* r, float x, float y, float w, float h) {
  // A quad goes in whole or not at all, so the batch never ends in part of a triangle.
  if (r->nVertexCount + 6 > MENU_MAX_VERTICES) return -1;
  tMenuVertex* v = r->aVertices + r->nVertexCount;
  // Two triangles that share the diagonal from top right to bottom left; the UVs cover the whole
  // texture.
  v[0] = {x, y, 0, 0};
  v[1] = {x + w, y, 1, 0};
  v[2] = {x, y + h, 0, 1};
  v[3] = {x + w, y, 1, 0};
  v[4] = {x + w, y + h, 1, 1};
  v[5] = {x, y + h, 0, 1};
  const int first = r->nVertexCount;
  r->nVertexCount += 6;
  return first;
}

void push_entry(tMenuRenderer* r, SDL_GPUTexture* texture, int first_vertex, const tMenuPixelUniforms& uniforms) {
  // Takes the -1 of a full batch straight from push_quad and drops the draw, so callers can nest
  // the two calls without a check.
  if (first_vertex < 0 || r->nDrawCount >= MENU_MAX_DRAWS) return;
  tMenuDrawEntry& e = r->aDraws[r->nDrawCount++];
  e.pTexture = texture;
  e.uiFirstVertex = static_cast<uint32_t>(first_vertex);
  e.nVertexCount = 6;
  // The layer is the one set at the time of the call; a later change does not move entries already
  // queued.
  e.uiLayer = r->uiLayer;
  e.uniforms = uniforms;
}

// Clamps the rectangle x..x+w-1, y..y+h-1 to the frame; false when it lies
// beyond the frame's right or bottom edge or wholly above or left of it.
bool clamp_rect(int x, int y, int width, int height, int* x0, int* y0, int* x1, int* y1) {
  if (y > MENU_FRAME_HEIGHT - 1 || x > MENU_FRAME_WIDTH - 1) return false;
  // Computed in 64 bits so that a large position plus size cannot overflow. With x = -5 and width
  // 20 the right edge is 14, and the clamped span is 0..14.
  const int64_t right = static_cast<int64_t>(x) + width - 1, bottom = static_cast<int64_t>(y) + height - 1;
  if (right < 0 || bottom < 0) return false;
  *x1 = static_cast<int>(std::min<int64_t>(right, MENU_FRAME_WIDTH - 1));
  *y1 = static_cast<int>(std::min<int64_t>(bottom, MENU_FRAME_HEIGHT - 1));
  *x0 = std::max(x, 0);
  *y0 = std::max(y, 0);
  return true;
}

// A slot that holds a full picture has no blocks and gives null too, so block and text draws on it
// do nothing.
const tMenuImageSlot* slot_with_blocks(const tMenuRenderer* r, int slot) {
  if (!r || slot < 0 || slot >= MENU_IMAGE_SLOTS) return nullptr;
  const tMenuImageSlot& s = r->aSlots[slot];
  return s.pBlocks && s.nBlockCount > 0 ? &s : nullptr;
}

// Width of the text before any scaling. The map needs an entry for every byte value, as the
// character is used as an unsigned index; blocks beyond the slot's count add nothing.
int text_width(const tMenuImageSlot& s, const char* text, const uint8_t* map, bool count_newlines) {
  int total = 0;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n' && !count_newlines) continue;
    const uint8_t block = map[static_cast<uint8_t>(*c)];
    if (block == 255)
      total += SPACE_WIDTH;
    else if (block < s.nBlockCount)
      total += s.pBlocks[block].nWidth + 1;
  }
  // Each glyph adds a gap of one pixel, and the last is taken off again: widths 6 and 4 give 7 + 5
  // - 1 = 11.
  return total > 0 ? total - 1 : total;
}

// ---- the frame ----

void depth_texture_ensure(tMenuRenderer* r) {
  // The depth target has to match the size of the colour target, so it is remade whenever the
  // swapchain size changes.
  if (r->pDepthTexture && r->uiDepthWidth == r->uiSwapchainWidth && r->uiDepthHeight == r->uiSwapchainHeight) return;
  gpu_texture_release(r->pDevice, &r->pDepthTexture);
  // Cleared first, so that after a failed creation the sizes do not claim a texture that is not
  // there, and the next frame tries again.
  r->uiDepthWidth = r->uiDepthHeight = 0;
  r->pDepthTexture = gpu_target_texture_create(r->pDevice, SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
                                               SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET,
                                               static_cast<int>(r->uiSwapchainWidth),
                                               static_cast<int>(r->uiSwapchainHeight), SDL_GPU_SAMPLECOUNT_1);
  if (r->pDepthTexture) {
    r->uiDepthWidth = r->uiSwapchainWidth;
    r->uiDepthHeight = r->uiSwapchainHeight;
  }
}

void upload_vertices(tMenuRenderer* r) {
  if (r->nVertexCount <= 0) return;
  const uint32_t bytes = static_cast<uint32_t>(r->nVertexCount) * sizeof(tMenuVertex);
  // Cycling hands out fresh memory when an earlier frame still uses the transfer buffer, so its
  // data is not overwritten. The upload below cycles the vertex buffer for the same reason.
  void* mapped = SDL_MapGPUTransferBuffer(r->pDevice, r->pTransfer, true);
  if (!mapped) return;
  std::memcpy(mapped, r->aVertices, bytes);
  SDL_UnmapGPUTransferBuffer(r->pDevice, r->pTransfer);
  // A copy pass cannot be opened inside a render pass, so this must run before the flush begins
  // its own.
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(r->pCommandBuffer);
  if (!copy) return;
  SDL_GPUTransferBufferLocation source{};
  source.transfer_buffer = r->pTransfer;
  SDL_GPUBufferRegion region{};
  region.buffer = r->pVertexBuffer;
  region.size = bytes;
  SDL_UploadToGPUBuffer(copy, &source, &region, true);
  SDL_EndGPUCopyPass(copy);
}

SDL_GPUGraphicsPipeline* preview_pipeline(const tMenuRenderer* r, int kind) {
  switch (kind) {
    case MENU_PREVIEW_MESH: return r->pMeshPipeline;
    case MENU_PREVIEW_TRACK_SHADOW: return r->pTrackShadowPipeline;
    case MENU_PREVIEW_TRACK_MESH: return r->pTrackMeshPipeline;
    default: return nullptr;
  }
}

void draw_previews(tMenuRenderer* r, SDL_GPURenderPass* pass, const SDL_GPUViewport& letterbox) {
  // The car's pipeline decides for all previews: without it the track is not drawn either.
  if (!r->pMeshPipeline || r->nPreviewCount <= 0) return;
  SDL_GPUGraphicsPipeline* bound = nullptr;
  for (int i = 0; i < r->nPreviewCount; ++i) {
    const tMenuPreviewDraw& d = r->aPreviews[i];
    SDL_GPUGraphicsPipeline* pipeline = preview_pipeline(r, d.nKind);
    if (!pipeline) continue;
    // Neighbouring draws of one kind share the binding, so only a change of pipeline is sent.
    if (pipeline != bound) {
      SDL_BindGPUGraphicsPipeline(pass, pipeline);
      bound = pipeline;
    }
    SDL_GPUViewport viewport{};
    // Scales from frame units into the letterbox: a draw that starts at half the frame height, in
    // a letterbox at y 50 and 800 high, starts at 50 + 400 = 450.
    viewport.x = letterbox.x + d.fX * letterbox.w / MENU_FRAME_WIDTH;
    viewport.y = letterbox.y + d.fY * letterbox.h / MENU_FRAME_HEIGHT;
    viewport.w = d.fWidth * letterbox.w / MENU_FRAME_WIDTH;
    viewport.h = d.fHeight * letterbox.h / MENU_FRAME_HEIGHT;
    viewport.min_depth = 0;
    viewport.max_depth = 1;
    SDL_SetGPUViewport(pass, &viewport);
    // Overwrites the uniform slot that also carries the menu's projection;
    // menu_renderer_draw_layers pushes the projection again each time it runs.
    SDL_PushGPUVertexUniformData(r->pCommandBuffer, 0, d.aMvp, sizeof d.aMvp);
    SDL_GPUTextureSamplerBinding texture{d.pTexture ? d.pTexture : r->pWhiteTexture, r->pSampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &texture, 1);
    SDL_GPUBufferBinding vertices{d.pVertexBuffer, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
    SDL_GPUBufferBinding indices{d.pIndexBuffer, 0};
    SDL_BindGPUIndexBuffer(pass, &indices, SDL_GPU_INDEXELEMENTSIZE_32BIT);
    // The first index selects a part of the mesh, which is how the track's ground and ribbon share
    // one pair of buffers.
    SDL_DrawGPUIndexedPrimitives(pass, d.uiIndexCount, 1, d.uiFirstIndex, 0, 0);
  }
}

// Drops the pointers without submitting or cancelling, so a command buffer of the renderer's own
// must have been dealt with before.
void forget_frame(tMenuRenderer* r) {
  r->pCommandBuffer = nullptr;
  r->pSwapchainTexture = nullptr;
  r->uiSwapchainWidth = r->uiSwapchainHeight = 0;
}

void reset_queues(tMenuRenderer* r) {
  r->nVertexCount = 0;
  r->nDrawCount = 0;
  r->nPreviewCount = 0;
  r->uiLayer = 0;
}

}  // namespace

void menu_palette_colour(const uint8_t* palette, int index, float out[3]) {
  const uint8_t* entry = palette + 3 * (index & 0xFF);
  // Goes through the same rounding to bytes as the texture pixels, so that a key colour equals the
  // texel it is meant for: component 32 gives 129 / 255, not 32 / 63.
  out[0] = component_byte(entry[0]) / 255.0f;
  out[1] = component_byte(entry[2]) / 255.0f;
  out[2] = component_byte(entry[1]) / 255.0f;
}

void menu_projection_matrix(float out[16]) {
  std::fill(out, out + 16, 0.0f);
  // Column-major. Frame point (0, 0) goes to (-1, 1) and the far corner to (1, -1), so y counts
  // downwards as in the frame.
  out[0] = 2.0f / MENU_FRAME_WIDTH;
  out[5] = -2.0f / MENU_FRAME_HEIGHT;
  out[10] = -1;
  out[12] = -1;
  out[13] = 1;
  out[15] = 1;
}

tMenuRenderer* menu_renderer_create(SDL_GPUDevice* device, SDL_Window* window) {
  if (!device) return nullptr;
  // The zeroed memory gives null pointers, empty queues and no fade, which the draw and free
  // functions rely on.
  tMenuRenderer* r = static_cast<tMenuRenderer*>(std::calloc(1, sizeof(tMenuRenderer)));
  if (!r) return nullptr;
  r->pDevice = device;
  r->pWindow = window;
  // The pipelines are tied to this format. Without a window it is RGBA8, and a target given to
  // menu_renderer_begin_frame_into must have the same format.
  r->eColourFormat = window ? SDL_GetGPUSwapchainTextureFormat(device, window) : SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  // 0 is a valid design, so the zeroed memory has to be replaced by -1 here.
  r->car.nDesign = -1;
  r->track.nKey = -1;

  SDL_GPUShader* vertex = screen_shader_create(device, SCREEN_SHADER_MENU_VERTEX, SDL_GPU_SHADERSTAGE_VERTEX, 0, 1);
  SDL_GPUShader* fragment =
      screen_shader_create(device, SCREEN_SHADER_MENU_FRAGMENT, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 1);
  // Either shader may be the one that failed, so the other is released before giving up.
  if (!vertex || !fragment) {
    SDL_Log("Failed to create menu shaders");
    if (vertex) SDL_ReleaseGPUShader(device, vertex);
    if (fragment) SDL_ReleaseGPUShader(device, fragment);
    std::free(r);
    return nullptr;
  }
  r->pPipeline = make_menu_pipeline(r, vertex, fragment);
  SDL_ReleaseGPUShader(device, vertex);
  SDL_ReleaseGPUShader(device, fragment);
  if (!r->pPipeline) {
    SDL_Log("Failed to create menu pipeline: %s", SDL_GetError());
    // Nothing but the struct itself exists at this point, so freeing it is enough.
    std::free(r);
    return nullptr;
  }

  // Failures in here do not stop the creation: the menu works without its previews.
  menu_preview_pipelines_create(r);

  SDL_GPUSamplerCreateInfo sampler{};
  // Nearest filtering does not mix neighbouring texels, so palette colours stay exact for the key
  // and replacement colours and the edges stay hard.
  sampler.min_filter = sampler.mag_filter = SDL_GPU_FILTER_NEAREST;
  sampler.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
  sampler.address_mode_u = sampler.address_mode_v = sampler.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  r->pSampler = SDL_CreateGPUSampler(device, &sampler);

  SDL_GPUBufferCreateInfo buffer{};
  buffer.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
  // The transfer buffer below has the same size, since one upload copies the whole batch across.
  buffer.size = MENU_VERTEX_BYTES;
  r->pVertexBuffer = SDL_CreateGPUBuffer(device, &buffer);
  SDL_GPUTransferBufferCreateInfo transfer{};
  transfer.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  transfer.size = MENU_VERTEX_BYTES;
  r->pTransfer = SDL_CreateGPUTransferBuffer(device, &transfer);

  const uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
  // One pixel each: black is stretched over the frame for fades, white lies under rectangles and
  // meshes without a texture.
  r->pBlackTexture = gpu_texture_create_rgba(device, black, 1, 1, false);
  r->pWhiteTexture = gpu_texture_create_rgba(device, white, 1, 1, false);
  return r;
}

// Releases what menu_renderer_create and the loads made; the device and the window stay with the
// caller.
void menu_renderer_destroy(tMenuRenderer* r) {
  if (!r) return;
  SDL_GPUDevice* device = r->pDevice;
  for (int slot = 0; slot < MENU_IMAGE_SLOTS; ++slot) menu_renderer_free_slot(r, slot);
  // The meshes go before the white texture: their release compares with pWhiteTexture to tell a
  // borrowed texture from one of their own.
  menu_car_model_free(r);
  menu_track_preview_free(r);
  gpu_texture_release(device, &r->pBlackTexture);
  gpu_texture_release(device, &r->pWhiteTexture);
  gpu_texture_release(device, &r->pDepthTexture);
  for (SDL_GPUGraphicsPipeline* p : {r->pMeshPipeline, r->pTrackShadowPipeline, r->pTrackMeshPipeline})
    if (p) SDL_ReleaseGPUGraphicsPipeline(device, p);
  if (r->pVertexBuffer) SDL_ReleaseGPUBuffer(device, r->pVertexBuffer);
  if (r->pTransfer) SDL_ReleaseGPUTransferBuffer(device, r->pTransfer);
  if (r->pSampler) SDL_ReleaseGPUSampler(device, r->pSampler);
  if (r->pPipeline) SDL_ReleaseGPUGraphicsPipeline(device, r->pPipeline);
  std::free(r);
}

// Draw entries keep plain texture pointers, so a slot must not be freed between queuing a draw
// from it and the flush.
void menu_renderer_free_slot(tMenuRenderer* r, int slot) {
  if (!r || slot < 0 || slot >= MENU_IMAGE_SLOTS) return;
  tMenuImageSlot& s = r->aSlots[slot];
  if (s.pBlocks) {
    for (int i = 0; i < s.nBlockCount; ++i) gpu_texture_release(r->pDevice, &s.pBlocks[i].pTexture);
    std::free(s.pBlocks);
  }
  // Leaves the slot empty, ready to be loaded or freed again.
  s.pBlocks = nullptr;
  s.nBlockCount = 0;
  gpu_texture_release(r->pDevice, &s.pPicture);
}

// Reads the directory at the head of a sheet, 12 bytes a record: width, height, offset. The result
// 0 marks a sheet without records, which menu_load_sheet takes as a full picture. The caller's
// array needs room for MENU_MAX_BLOCKS entries.
int menu_sheet_layout(const uint8_t* sheet, uint32_t size, tMenuSheetBlock* blocks) {
  if (!sheet) return 0;
  int count = 0;
  while (count < MENU_MAX_BLOCKS) {
    // A record that does not lie wholly inside the buffer ends the run.
    if (static_cast<uint64_t>(count + 1) * 12 > size) break;
    const uint8_t* record = sheet + static_cast<size_t>(count) * 12;
    const int32_t w = read_i32(record), h = read_i32(record + 4), offset = read_i32(record + 8);
    // There is no stored count: the first record with an impossible size or offset ends the
    // directory.
    if (w < 1 || h < 1 || offset < 1 || w > MENU_FRAME_WIDTH || h > MENU_FRAME_HEIGHT) break;
    tMenuSheetBlock& b = blocks[count++];
    b.nWidth = w;
    b.nHeight = h;
    b.uiOffset = static_cast<uint32_t>(offset);
    // Both sides are limited to the frame size just above, which bounds the product.
    const uint32_t total = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    // Pixels that really lie in the buffer: a 20 x 10 block at offset 900 of a 1000 byte sheet has
    // 100 of its 200, and one that starts past the end has 0.
    b.uiReadable = b.uiOffset < size ? std::min(total, size - b.uiOffset) : 0;
  }
  return count;
}

void menu_sheet_convert(const uint8_t* sheet, uint32_t size, const tMenuSheetBlock* block, const uint8_t* palette,
                        std::vector<uint8_t>* rgba) {
  if (!block) {
    // No block means a picture: the sheet is read as bare indices from its first byte, and a short
    // one is padded.
    convert_indices(sheet, std::min(size, MENU_PICTURE_PIXELS), MENU_PICTURE_PIXELS, palette, *rgba);
    return;
  }
  const uint32_t total = static_cast<uint32_t>(block->nWidth) * static_cast<uint32_t>(block->nHeight);
  // With nothing to read the offset may lie outside the buffer, so the pointer stays at the
  // sheet's start and the block comes out transparent.
  convert_indices(sheet + (block->uiReadable ? block->uiOffset : 0), block->uiReadable, total, palette, *rgba);
}

// Returns the number of blocks, 1 for a picture, and 0 on failure, which leaves the slot empty.
int menu_load_sheet(tMenuRenderer* r, int slot, const uint8_t* sheet, const uint8_t* palette, uint32_t size) {
  if (!r || slot < 0 || slot >= MENU_IMAGE_SLOTS || !sheet || !palette) return 0;
  // The old content goes first, so a load that fails later does not leave it behind. Invalid
  // arguments return before this and keep it.
  menu_renderer_free_slot(r, slot);
  if (size == 0) size = tracked_block_size(sheet);
  // A buffer of unknown size could be any length: reading it as a picture or
  // at its records' offsets could run past its end.
  if (size == 0) return 0;
  tMenuImageSlot& s = r->aSlots[slot];
  std::vector<uint8_t> pixels;
  tMenuSheetBlock layout[MENU_MAX_BLOCKS];
  const int blocks = menu_sheet_layout(sheet, size, layout);
  if (blocks == 0) {
    menu_sheet_convert(sheet, size, nullptr, palette, &pixels);
    s.pPicture = gpu_texture_create_rgba(r->pDevice, pixels.data(), MENU_FRAME_WIDTH, MENU_FRAME_HEIGHT, false);
    return s.pPicture ? 1 : 0;
  }
  // Zeroed, so menu_renderer_free_slot can run over an array that is only partly filled.
  s.pBlocks = static_cast<tMenuBlockTexture*>(std::calloc(static_cast<size_t>(blocks), sizeof(tMenuBlockTexture)));
  if (!s.pBlocks) return 0;
  // Set before the textures are made, so that the free on failure reaches those already there.
  s.nBlockCount = blocks;
  for (int i = 0; i < blocks; ++i) {
    menu_sheet_convert(sheet, size, &layout[i], palette, &pixels);
    tMenuBlockTexture& block = s.pBlocks[i];
    block.pTexture = gpu_texture_create_rgba(r->pDevice, pixels.data(), layout[i].nWidth, layout[i].nHeight, false);
    block.nWidth = layout[i].nWidth;
    block.nHeight = layout[i].nHeight;
    // One failed texture gives up the whole sheet, so a loaded slot has a texture for each of its
    // blocks.
    if (!block.pTexture) {
      menu_renderer_free_slot(r, slot);
      return 0;
    }
  }
  return blocks;
}

void menu_renderer_begin_frame(tMenuRenderer* r) {
  if (!r) return;
  reset_queues(r);
  // A frame begun again before it was flushed keeps its command buffer and
  // swapchain texture: forgotten, they would never be submitted (an acquired
  // swapchain texture cannot be cancelled), and the swapchain would run out
  // of images.
  if (r->pCommandBuffer && r->pWindow) return;
  forget_frame(r);
  // Without a command buffer the draw calls still queue, and the flush returns early.
  if (!r->pWindow || present_should_skip()) return;
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(r->pDevice);
  if (!commands) return;
  SDL_GPUTexture* texture = nullptr;
  uint32_t w = 0, h = 0;
  // The acquire can succeed and still give no texture. No swapchain image is held then, so the
  // command buffer may be cancelled.
  if (!acquire_swapchain_texture(commands, r->pWindow, &texture, &w, &h) || !texture) {
    SDL_CancelGPUCommandBuffer(commands);
    return;
  }
  r->pCommandBuffer = commands;
  r->pSwapchainTexture = texture;
  r->uiSwapchainWidth = w;
  r->uiSwapchainHeight = h;
}

// Starts a frame on a target of the caller's. The command buffer is handed over: the flush submits
// it, so the caller must not submit it as well.
void menu_renderer_begin_frame_into(tMenuRenderer* r, SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target,
                                    uint32_t width, uint32_t height) {
  if (!r) return;
  reset_queues(r);
  forget_frame(r);
  if (!commands || !target || width == 0 || height == 0) return;
  r->pCommandBuffer = commands;
  r->pSwapchainTexture = target;
  r->uiSwapchainWidth = width;
  r->uiSwapchainHeight = height;
}

// The flush draws only layer 0, below the previews, and layer 2, above them; entries on another
// layer are skipped. Each new frame starts on layer 0.
void menu_renderer_set_draw_layer(tMenuRenderer* r, int layer) {
  if (r) r->uiLayer = static_cast<uint32_t>(layer);
}

void menu_draw_picture(tMenuRenderer* r, int slot) {
  if (!r || slot < 0 || slot >= MENU_IMAGE_SLOTS || !r->aSlots[slot].pPicture) return;
  push_entry(r, r->aSlots[slot].pPicture, push_quad(r, 0, 0, MENU_FRAME_WIDTH, MENU_FRAME_HEIGHT), plain_uniforms());
}

void menu_draw_block(tMenuRenderer* r, int slot, int block, int x, int y, int transparent, const uint8_t* palette) {
  const tMenuImageSlot* s = slot_with_blocks(r, slot);
  if (!s || block < 0 || block >= s->nBlockCount || !s->pBlocks[block].pTexture) return;
  const tMenuBlockTexture& b = s->pBlocks[block];
  tMenuPixelUniforms u = plain_uniforms();
  // A value outside 0..255, such as -1, or a missing palette draws the block without a key colour.
  // The palette should be the one the sheet was loaded with, or the key will not match its pixels.
  if (transparent >= 0 && transparent <= 255 && palette) {
    float c[3];
    menu_palette_colour(palette, transparent, c);
    u.transparentColorR = c[0];
    u.transparentColorG = c[1];
    u.transparentColorB = c[2];
  }
  push_entry(r, b.pTexture,
             push_quad(r, static_cast<float>(x), static_cast<float>(y), static_cast<float>(b.nWidth),
                       static_cast<float>(b.nHeight)),
             u);
}

// Takes the rectangle as it is, without clamping it to the frame; menu_fill_rect and menu_draw_box
// clamp before they call it.
void menu_push_rect(tMenuRenderer* r, int x, int y, int width, int height, int colour, const uint8_t* palette) {
  if (!r || width <= 0 || height <= 0 || !r->pWhiteTexture) return;
  tMenuPixelUniforms u = plain_uniforms();
  // The texture is plain white, so replacing white with the wanted colour paints the whole
  // rectangle.
  u.replaceFromR = u.replaceFromG = u.replaceFromB = 1;
  // Red is used when there is no palette.
  float c[3] = {1, 0, 0};
  if (palette) menu_palette_colour(palette, colour & 0xFF, c);
  u.replaceToR = c[0];
  u.replaceToG = c[1];
  u.replaceToB = c[2];
  push_entry(r, r->pWhiteTexture,
             push_quad(r, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                       static_cast<float>(height)),
             u);
}

void menu_fill_rect(tMenuRenderer* r, int x, int y, int width, int height, int colour, const uint8_t* palette) {
  if (!r || width < 1 || height < 1) return;
  int x0, y0, x1, y1;
  if (!clamp_rect(x, y, width, height, &x0, &y0, &x1, &y1) || x1 < x0 || y1 < y0) return;
  // The clamped corners are inclusive, hence the + 1 in both sizes.
  menu_push_rect(r, x0, y0, x1 - x0 + 1, y1 - y0 + 1, colour, palette);
}

void menu_draw_box(tMenuRenderer* r, int x, int y, int width, int height, int colour, const uint8_t* palette) {
  if (!r || width <= 1 || height <= 1) return;
  int x0, y0, x1, y1;
  if (!clamp_rect(x, y, width, height, &x0, &y0, &x1, &y1) || !(x0 < x1 && y0 < y1)) return;
  // Top and bottom edges take the full width, corners included. A box that reaches past the frame
  // has its edge drawn on the frame's border.
  menu_push_rect(r, x0, y0, x1 - x0 + 1, 1, colour, palette);
  menu_push_rect(r, x0, y1, x1 - x0 + 1, 1, colour, palette);
  // The sides fill only the rows between: for y0 10 and y1 14 they start at 11 and are 3 high. A
  // box two rows high has none.
  if (y1 - y0 > 1) {
    menu_push_rect(r, x0, y0 + 1, 1, y1 - y0 - 1, colour, palette);
    menu_push_rect(r, x1, y0 + 1, 1, y1 - y0 - 1, colour, palette);
  }
}

// Draws the six vertices pushed last, so it must directly follow a push_quad that succeeded.
void menu_push_draw(tMenuRenderer* r, SDL_GPUTexture* texture, int colour, const uint8_t* palette) {
  if (!r || r->nVertexCount < 6 || r->nDrawCount >= MENU_MAX_DRAWS) return;
  tMenuPixelUniforms u = plain_uniforms();
  // Black is the key colour for glyphs, with or without a palette.
  u.transparentColorR = u.transparentColorG = u.transparentColorB = 0;
  if (palette) {
    float from[3], to[3];
    // Only the glyphs' own colour is exchanged; other colours in a glyph stay as loaded.
    menu_palette_colour(palette, TEXT_COLOUR_INDEX, from);
    menu_palette_colour(palette, colour & 0xFF, to);
    u.replaceFromR = from[0];
    u.replaceFromG = from[1];
    u.replaceFromB = from[2];
    u.replaceToR = to[0];
    u.replaceToG = to[1];
    u.replaceToB = to[2];
  }
  push_entry(r, texture, r->nVertexCount - 6, u);
}

void menu_draw_text(tMenuRenderer* r, int slot, const char* text, const uint8_t* map, const int32_t* offsets, int x,
                    int y, int colour, int align, const uint8_t* palette) {
  const tMenuImageSlot* s = slot_with_blocks(r, slot);
  if (!s || !text || !map) return;
  const int total = text_width(*s, text, map, false);
  // 1 centres the text on x and 2 ends it there; other values start it at x. A width of 11 moves
  // centred text 5 to the left.
  if (align == 1) x -= total / 2;
  if (align == 2) x -= total;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') continue;
    const uint8_t block = map[static_cast<uint8_t>(*c)];
    if (block == 255) {
      x += SPACE_WIDTH;
      continue;
    }
    // A character without a block draws nothing and takes no room.
    if (block >= s->nBlockCount || !s->pBlocks[block].pTexture) continue;
    const tMenuBlockTexture& b = s->pBlocks[block];
    // The offsets are indexed by block, not by character, and shift single glyphs up or down.
    const int gy = y + (offsets ? offsets[block] : 0);
    // The check matters: with a full batch no vertices are added, and menu_push_draw would draw
    // the previous glyph's quad with this glyph's texture.
    if (push_quad(r, static_cast<float>(x), static_cast<float>(gy), static_cast<float>(b.nWidth),
                  static_cast<float>(b.nHeight)) >= 0)
      menu_push_draw(r, b.pTexture, colour, palette);
    x += b.nWidth + 1;
  }
}

void menu_draw_text_clipped(tMenuRenderer* r, int slot, const char* text, const uint8_t* map, const int32_t* offsets,
                            int x, int y, int colour, int align, int left, int right, const uint8_t* palette) {
  const tMenuImageSlot* s = slot_with_blocks(r, slot);
  if (!s || !text || !map) return;
  const int total = text_width(*s, text, map, true);
  const int span = right - left;
  // Text is only shrunk, never widened: 200 pixels between left 100 and right 200 give a scale of
  // 0.5. Height, gaps and spaces shrink by the same factor.
  const float scale = total > span && span > 0 ? static_cast<float>(span) / static_cast<float>(total) : 1.0f;
  float px = static_cast<float>(x);
  if (align == 1) px -= static_cast<float>(total) * scale / 2;
  if (align == 2) px -= static_cast<float>(total) * scale;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') continue;
    const uint8_t block = map[static_cast<uint8_t>(*c)];
    if (block == 255) {
      px += SPACE_WIDTH * scale;
      continue;
    }
    if (block >= s->nBlockCount) continue;
    const tMenuBlockTexture& b = s->pBlocks[block];
    if (!b.pTexture) {
      px += scale;
      continue;
    }
    const float w = static_cast<float>(b.nWidth) * scale;
    // Skips glyphs that lie wholly outside left..right; one that crosses an edge is drawn in full.
    // The position advances in either case.
    if (px <= static_cast<float>(right) && px + w >= static_cast<float>(left)) {
      const float gy = static_cast<float>(y + (offsets ? offsets[block] : 0));
      if (push_quad(r, px, gy, w, static_cast<float>(b.nHeight) * scale) >= 0)
        menu_push_draw(r, b.pTexture, colour, palette);
    }
    px += w + scale;
  }
}

// Only sets up the fade; the flush moves it one step per flushed frame. The level is the strength
// of the black quad, from 0 for none to 1 for full.
void menu_fade(tMenuRenderer* r, int fade_in, int frames) {
  if (!r) return;
  if (frames <= 0) frames = 32;
  if (fade_in) {
    // A fade in always starts from full black. A fade out starts from the present level, so from
    // 0.5 with 32 frames it is over after 16.
    r->fFadeLevel = 1;
    r->fFadeStep = -1.0f / static_cast<float>(frames);
  } else {
    r->fFadeStep = 1.0f / static_cast<float>(frames);
  }
  r->nFadeRunning = 1;
}

int menu_fade_running(tMenuRenderer* r) { return r ? r->nFadeRunning : 0; }

void menu_renderer_draw_layers(tMenuRenderer* r, SDL_GPURenderPass* pass, uint32_t lowest, uint32_t highest) {
  if (!r || !pass || !r->pPipeline) return;
  // The pipeline, projection and vertex buffer are set on each call, because the previews drawn
  // between two calls replace them all.
  SDL_BindGPUGraphicsPipeline(pass, r->pPipeline);
  float projection[16];
  menu_projection_matrix(projection);
  SDL_PushGPUVertexUniformData(r->pCommandBuffer, 0, projection, sizeof projection);
  SDL_GPUBufferBinding vertices{r->pVertexBuffer, 0};
  SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
  for (int i = 0; i < r->nDrawCount; ++i) {
    const tMenuDrawEntry& e = r->aDraws[i];
    // Both bounds are inclusive. Nothing is sorted, so within a call entries are painted in the
    // order they were queued.
    if (e.uiLayer < lowest || e.uiLayer > highest || !e.pTexture) continue;
    SDL_PushGPUFragmentUniformData(r->pCommandBuffer, 0, &e.uniforms, sizeof e.uniforms);
    SDL_GPUTextureSamplerBinding texture{e.pTexture, r->pSampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &texture, 1);
    SDL_DrawGPUPrimitives(pass, static_cast<Uint32>(e.nVertexCount), 1, e.uiFirstVertex, 0);
  }
}

void menu_renderer_flush(tMenuRenderer* r) {
  if (!r || !r->pCommandBuffer) return;
  if (r->nFadeRunning) {
    r->fFadeLevel += r->fFadeStep;
    // Held at the end value, and the running flag drops in the same frame. After a fade out the
    // level stays at 1, so the frame stays covered until a fade in.
    if (r->fFadeLevel <= 0) {
      r->fFadeLevel = 0;
      r->nFadeRunning = 0;
    } else if (r->fFadeLevel >= 1) {
      r->fFadeLevel = 1;
      r->nFadeRunning = 0;
    }
  }
  if (r->fFadeLevel > 0.001f && r->pBlackTexture && r->nDrawCount < MENU_MAX_DRAWS) {
    tMenuPixelUniforms u = plain_uniforms();
    u.alphaMul = r->fFadeLevel;
    // The quad takes the layer set last, so it lies over the previews only when that is 2.
    push_entry(r, r->pBlackTexture, push_quad(r, 0, 0, MENU_FRAME_WIDTH, MENU_FRAME_HEIGHT), u);
  }

  SDL_GPUCommandBuffer* commands = r->pCommandBuffer;
  // Comes after the fade quad, the last one added to the batch, so that its vertices are uploaded
  // too.
  upload_vertices(r);
  depth_texture_ensure(r);
  if (!r->pDepthTexture) {
    // Every menu pipeline declares the depth target: without one there is
    // nothing that may be drawn this frame.
    SDL_CancelGPUCommandBuffer(commands);
    forget_frame(r);
    return;
  }

  SDL_GPUColorTargetInfo colour{};
  colour.texture = r->pSwapchainTexture;
  colour.clear_color = SDL_FColor{0, 0, 0, 1};
  colour.load_op = SDL_GPU_LOADOP_CLEAR;
  colour.store_op = SDL_GPU_STOREOP_STORE;
  SDL_GPUDepthStencilTargetInfo depth{};
  depth.texture = r->pDepthTexture;
  // 1 is the farthest depth, so with the LESS test the first preview surface at a pixel passes.
  depth.clear_depth = 1.0f;
  depth.load_op = SDL_GPU_LOADOP_CLEAR;
  // The depth is not needed after this pass and is cleared in the next, so it is not kept.
  depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
  depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
  depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour, 1, &depth);
  if (pass) {
    SDL_GPUViewport letterbox;
    letterbox_rect(r->uiSwapchainWidth, r->uiSwapchainHeight, MENU_ASPECT, &letterbox);
    SDL_SetGPUViewport(pass, &letterbox);
    menu_renderer_draw_layers(r, pass, 0, 0);
    draw_previews(r, pass, letterbox);
    // Each preview has set a viewport of its own, so the letterbox is put back for the upper
    // layer.
    SDL_SetGPUViewport(pass, &letterbox);
    menu_renderer_draw_layers(r, pass, 2, 2);
    SDL_EndGPURenderPass(pass);
  }
  // Recorded after the menu's pass has ended, so it comes on top, and before the submit, after
  // which the command buffer may not be used.
  debug_overlay_render(ZANTORGetDebugOverlay(), commands, r->pSwapchainTexture, r->uiSwapchainWidth,
                       r->uiSwapchainHeight);
  SDL_SubmitGPUCommandBuffer(commands);
  // Marks the frame as done: a second flush does nothing, and the next begin acquires a new
  // command buffer instead of keeping this one.
  forget_frame(r);
}
