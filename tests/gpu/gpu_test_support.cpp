/*
 * Sets up SDL video and a GPU device for a test, queues simple scenes on a back end and turns them
 * into pixels a test can inspect. The fixtures build in layers, device first and scene back end
 * second, and tear down in the opposite order. A test aims the camera, queues draws, then gets its
 * picture through render_test_frame, which records the passes itself, or read_frame, which leaves
 * the frame to the back end. Both size the pixel vector as packed rows of four bytes a pixel, the
 * layout texel_of indexes. The palette set here is the global master_palette, shared by whatever
 * runs in the process.
 */
#include "tests/gpu/gpu_test_support.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include "base/screen.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_projection.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_submit.h"

namespace {

// SDL hands back the LogCapture pointer as `data`. A null message is stored as an empty line,
// since building a std::string from null is undefined.
void capture_line(void* data, int, SDL_LogPriority, const char* message) {
  static_cast<LogCapture*>(data)->lines.emplace_back(message ? message : "");
}

// Copies `count` elements to the start of `buffer` by way of `transfer`; both must have room for
// them. The copy is recorded in the open copy pass and runs when the command buffer is submitted.
template <typename T>
bool upload(SDL_GPUDevice* device, SDL_GPUCopyPass* copy, SDL_GPUTransferBuffer* transfer, SDL_GPUBuffer* buffer,
            const T* data, int count) {
  // An empty list counts as success, so a frame without quads, say, does not fail and records no
  // zero-sized copy.
  if (count <= 0) return true;
  // The `true` lets SDL cycle the transfer buffer: if an earlier submission still uses it, fresh
  // memory is mapped instead of overwriting data in flight.
  void* mapped = SDL_MapGPUTransferBuffer(device, transfer, true);
  if (!mapped) return false;
  std::memcpy(mapped, data, sizeof(T) * static_cast<size_t>(count));
  SDL_UnmapGPUTransferBuffer(device, transfer);
  SDL_GPUTransferBufferLocation source{};
  source.transfer_buffer = transfer;
  SDL_GPUBufferRegion region{};
  region.buffer = buffer;
  region.size = static_cast<Uint32>(sizeof(T) * static_cast<size_t>(count));
  // Cycling here leaves the old buffer contents undefined, which is fine because the upload starts
  // at offset 0 and draws use just what was uploaded.
  SDL_UploadToGPUBuffer(copy, &source, &region, true);
  return true;
}

// Fills uniform slot 0 of both stages. The matrix is 16 floats of 4 bytes, hence 64. Pushed values
// stay in force for later draws on the command buffer until pushed again.
void push_uniforms(SDL_GPUCommandBuffer* commands, const tSceneGpuBackend* b, const float* mvp) {
  SDL_PushGPUVertexUniformData(commands, 0, mvp, 64);
  tScenePixelUniforms pixel;
  scene_pixel_uniforms(b, &pixel);
  SDL_PushGPUFragmentUniformData(commands, 0, &pixel, sizeof pixel);
}

}  // namespace

// SDL keeps the address of this object, so it must not move while it captures. Lines are not
// passed on to the previous function, which is saved for the destructor; nested captures must
// therefore end in reverse order.
LogCapture::LogCapture() {
  SDL_GetLogOutputFunction(&previous_, &previous_data_);
  SDL_SetLogOutputFunction(capture_line, this);
}

LogCapture::~LogCapture() { SDL_SetLogOutputFunction(previous_, previous_data_); }

// Matches a substring within a single line; text spread over two log lines is not found.
bool LogCapture::contains(const std::string& text) const {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// GTEST_SKIP and the ASSERT macros return from this function at once, and TearDown still runs
// afterwards, possibly with a null device_.
void GpuTest::SetUp() {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  // The software Vulkan driver and the X libraries SDL loads keep some state
  // for good; held loaded, they can be named in the leak suppressions of the
  // sanitizer build.
  for (const char* library : {"libvulkan_lvp.so", "libX11.so.6"}) dlopen(library, RTLD_NOW | RTLD_NODELETE);
  // Drops a driver choice made earlier in the process, so SDL goes by its environment variable or
  // its own default.
  SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  // SDL's own handlers would take Ctrl+C and SIGTERM as a quit event that
  // no test reads, leaving the run going on.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Debian 12's virtual X server now and then drops a new connection whose
  // first request it reads too early (it closes on EAGAIN), and SDL then
  // finds no video device: a few more tries.
  bool video = false;
  // Five tries with a 50 ms pause after each failure add at most 250 ms of waiting before the
  // assertion below reports it.
  for (int attempt = 0; attempt < 5 && !video; ++attempt) {
    video = SDL_Init(SDL_INIT_VIDEO);
    if (!video) {
      SDL_Quit();
      SDL_Delay(50);
    }
  }
  ASSERT_TRUE(video) << SDL_GetError();
  // SDL picks a driver that accepts one of these shader formats; no driver is named and debug mode
  // is off.
  device_ = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_MSL | SDL_GPU_SHADERFORMAT_DXIL,
                                false, nullptr);
  ASSERT_NE(device_, nullptr) << SDL_GetError();
}

void GpuTest::TearDown() {
  if (device_) SDL_DestroyGPUDevice(device_);
  device_ = nullptr;
  SDL_Quit();
}

void SceneTest::SetUp() {
  GpuTest::SetUp();
  // A skip or fatal failure in GpuTest::SetUp returns from that function alone, so it has to be
  // checked here before device_ is used.
  if (IsSkipped() || HasFatalFailure()) return;
  set_test_palette();
  scene_ = scene_gpu_backend_create_windowless(device_);
  ASSERT_NE(scene_, nullptr) << SDL_GetError();
}

void SceneTest::TearDown() {
  // The back end was made on device_, so it goes before the base class destroys the device.
  scene_gpu_backend_destroy(scene_);
  scene_ = nullptr;
  GpuTest::TearDown();
}

// Rows are packed: pixel (3, 2) of a page 256 wide is byte 2 * 256 + 3 = 515. `pixel` is a plain
// function pointer, so a lambda passed here cannot capture.
std::vector<uint8_t> make_page(int width, int height, uint8_t (*pixel)(int x, int y)) {
  std::vector<uint8_t> page(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) page[static_cast<size_t>(y) * width + x] = pixel(x, y);
  return page;
}

void set_test_palette() {
  for (int i = 0; i < 256; ++i) {
    // Three bytes an entry. Index 130 gives 130 % 64 = 2, (130 / 64) * 20 + 1 = 41 and 63 - 2 =
    // 61. The middle value peaks at 61 for the last indices, so components stay within 6 bits.
    uint8_t* entry = master_palette + 3 * i;
    entry[0] = static_cast<uint8_t>(i % 64);               // red
    entry[1] = static_cast<uint8_t>((i / 64) * 20 + 1);    // blue
    entry[2] = static_cast<uint8_t>(63 - i % 64);          // green
  }
  // The loop gave index 0 the values (0, 1, 63); this makes it black.
  std::memset(master_palette, 0, 3);
}

void aim_camera_forward(tSceneGpuBackend* b, int width, int height) {
  tSceneCamera camera{};
  camera.nViewDistance = 160;
  scene_set_camera(b, &camera);
  tSceneProjection projection{};
  projection.aRotation[0] = projection.aRotation[4] = projection.aRotation[8] = 1.0f;
  // The scale follows the viewport height in integer arithmetic: 200 gives 64, 100 gives 32, and
  // 480 gives 153 with the fraction dropped. Multiplying first keeps small heights from becoming
  // 0.
  projection.nScreenScale = 64 * height / 200;
  projection.nCentreX = 160;
  projection.nCentreY = 99;
  scene_set_projection(b, &projection);
  scene_set_viewport(b, 0, 0, width, height);
  scene_set_reference_height(b, 0);
}

void quad_vertices(const tSceneGpuBackend* b, float x0, float y0, float x1, float y1, float depth,
                   tSceneVertex out[6]) {
  // Invert the projection for this camera: normalised x = sx vx / vz,
  // y = sy vy / vz + oy.
  float m[16];
  scene_view_projection(b, m);
  // These entries of the matrix are the two scales and the vertical offset. The offset multiplies
  // depth, so after the divide by depth it is a constant shift.
  const float sx = m[0], sy = m[5], oy = m[9];
  const auto world = [&](float nx, float ny, float u, float v) {
    // With sx = 2 and depth 10, a normalised x of 0.5 becomes 0.5 * 10 / 2 = 2.5, which projects
    // back to 2 * 2.5 / 10 = 0.5. The scales must not be zero.
    return tSceneVertex{nx * depth / sx, (ny - oy) * depth / sy, depth, u, v};
  };
  const tSceneVertex p00 = world(x0, y0, 0, 1), p10 = world(x1, y0, 1, 1), p11 = world(x1, y1, 1, 0),
                     p01 = world(x0, y1, 0, 0);
  // Two triangles share the diagonal p00 to p11, both wound the same way.
  out[0] = p00;
  out[1] = p10;
  out[2] = p11;
  out[3] = p00;
  out[4] = p11;
  out[5] = p01;
}

bool render_test_frame(tSceneGpuBackend* b, int width, int height, const float clear[4],
                       std::vector<uint8_t>* pixels) {
  SDL_GPUDevice* device = b->pDevice;
  // The counters are kept at the end for the caller, so they start from zero here to cover this
  // frame alone.
  b->uiDrawCalls = b->uiTextureBinds = 0;
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
  if (!commands) return false;
  b->pCommandBuffer = commands;

  std::vector<uint32_t> index(SCENE_MAX_COMMANDS);
  // The sort fills `index`, repacking works from it, and both come before the vertex upload so
  // that the GPU gets the final vertex order. The batch draws below read the same index.
  scene_sort_draws(b, index.data());
  scene_repack_draws(b, index.data());

  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
  bool ok = copy && upload(device, copy, b->pVertexTransfer, b->pVertexBuffer, b->pVertices, b->nVertexCount) &&
            upload(device, copy, b->pColourQuadTransfer, b->pColourQuadBuffer, b->pColourQuads,
                   b->nColourQuadVertices) &&
            upload(device, copy, b->pTexturedQuadTransfer, b->pTexturedQuadBuffer, b->pTexturedQuads,
                   b->nTexturedQuadVertices);
  // SDL allows one open pass at a time on a command buffer, so this one ends, even after a failed
  // upload, before another begins.
  if (copy) SDL_EndGPUCopyPass(copy);
  int sky_vertices = 0;
  scene_upload_sky(b, &sky_vertices);

  SDL_GPUTexture* colour =
      gpu_target_texture_create(device, b->eColourFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                width, height, SDL_GPU_SAMPLECOUNT_1);
  SDL_GPUTexture* depth = gpu_target_texture_create(device, SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
                                                    SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, width, height,
                                                    SDL_GPU_SAMPLECOUNT_1);
  const bool msaa = b->nMsaaLevel > 0 && scene_msaa_targets_ensure(b, width, height);
  ok = ok && colour && depth;

  SDL_GPUColorTargetInfo colour_info{};
  // With MSAA the pass draws into the multisampled target and resolves into `colour`; without it
  // the pass draws there directly. Either way `colour` is the texture read back.
  colour_info.texture = msaa ? b->pMsaaColour : colour;
  colour_info.clear_color = {clear[0], clear[1], clear[2], clear[3]};
  colour_info.load_op = SDL_GPU_LOADOP_CLEAR;
  colour_info.store_op = msaa ? SDL_GPU_STOREOP_RESOLVE : SDL_GPU_STOREOP_STORE;
  colour_info.resolve_texture = msaa ? colour : nullptr;
  SDL_GPUDepthStencilTargetInfo depth_info{};
  depth_info.texture = msaa ? b->pMsaaDepth : depth;
  depth_info.clear_depth = 1.0f;
  depth_info.load_op = SDL_GPU_LOADOP_CLEAR;
  // Depth matters just within the pass, so its contents may be dropped afterwards.
  depth_info.store_op = SDL_GPU_STOREOP_DONT_CARE;
  depth_info.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
  depth_info.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;

  SDL_GPURenderPass* pass = ok ? SDL_BeginGPURenderPass(commands, &colour_info, 1, &depth_info) : nullptr;
  if (pass) {
    const SDL_GPUViewport viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    SDL_SetGPUViewport(pass, &viewport);
    float mvp[16];
    scene_view_projection(b, mvp);
    SDL_GPUBufferBinding vertices{b->pVertexBuffer, 0};
    SDL_GPUTextureSamplerBinding scratch[2]{};

    if (sky_vertices > 0) {
      // The frame's own sky texture is a palette colour; a grey stands in.
      const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      SDL_BindGPUGraphicsPipeline(pass, b->apPipelines[SCENE_PIPELINE_SKY]);
      push_uniforms(commands, b, identity);
      SDL_GPUBufferBinding sky{b->pSkyBuffer, 0};
      SDL_BindGPUVertexBuffers(pass, 0, &sky, 1);
      SDL_GPUTextureSamplerBinding texture{b->apSolidTextures[SCENE_SOLID_GREY_99], b->pNoMipSampler};
      SDL_BindGPUFragmentSamplers(pass, 0, &texture, 1);
      SDL_DrawGPUPrimitives(pass, static_cast<Uint32>(sky_vertices), 1, 0, 0);
    }
    // Binds pipeline, vertex buffer and uniforms anew on every call, because the sky and the quads
    // replace some of them. A kind without a pipeline is passed over and does not fail the frame.
    const auto draw_kind = [&](int kind) {
      SDL_GPUGraphicsPipeline* pipeline = scene_kind_pipeline(b, kind, false);
      if (!pipeline) return;
      SDL_BindGPUGraphicsPipeline(pass, pipeline);
      SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
      push_uniforms(commands, b, mvp);
      scene_draw_batches(b, pass, scratch, nullptr, index.data(), kind, -1);
    };
    for (int kind : {0, 7, 8, 2, 3, 6, 10, 1}) draw_kind(kind);
    if (SDL_GPUGraphicsPipeline* shadow = scene_kind_pipeline(b, SCENE_KIND_SHADOW, false)) {
      SDL_BindGPUGraphicsPipeline(pass, shadow);
      SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
      push_uniforms(commands, b, mvp);
      // Shadows are walked in pCommands order, not through the sorted index, with one texture bind
      // and one draw per command. The counters are raised by hand here; the sky and quad draws
      // leave them alone.
      for (int i = 0; i < b->nCommandCount; ++i) {
        const tSceneDrawCommand& c = b->pCommands[i];
        if (c.nKind != SCENE_KIND_SHADOW) continue;
        SDL_GPUTextureSamplerBinding texture{c.pTexture, b->pSceneSampler};
        SDL_BindGPUFragmentSamplers(pass, 0, &texture, 1);
        SDL_DrawGPUPrimitives(pass, c.uiVertexCount, 1, c.uiFirstVertex, 0);
        ++b->uiDrawCalls;
        ++b->uiTextureBinds;
      }
    }
    if (b->nColourQuadVertices > 0) {
      SDL_BindGPUGraphicsPipeline(pass, b->pColourQuadPipeline);
      SDL_GPUBufferBinding quads{b->pColourQuadBuffer, 0};
      SDL_BindGPUVertexBuffers(pass, 0, &quads, 1);
      SDL_DrawGPUPrimitives(pass, static_cast<Uint32>(b->nColourQuadVertices), 1, 0, 0);
    }
    if (b->nQuadGroups > 0) {
      SDL_BindGPUGraphicsPipeline(pass, b->pTexturedQuadPipeline);
      SDL_GPUBufferBinding quads{b->pTexturedQuadBuffer, 0};
      SDL_BindGPUVertexBuffers(pass, 0, &quads, 1);
      for (int g = 0; g < b->nQuadGroups; ++g) {
        SDL_GPUTextureSamplerBinding texture{b->aQuadGroups[g].pTexture, b->pSceneSampler};
        SDL_BindGPUFragmentSamplers(pass, 0, &texture, 1);
        SDL_DrawGPUPrimitives(pass, static_cast<Uint32>(b->aQuadGroups[g].nVertexCount), 1,
                              static_cast<Uint32>(b->aQuadGroups[g].nFirstVertex), 0);
      }
    }
    // These come after the quads, so they are drawn over or blended with what the quads left.
    for (int kind : {4, 5}) draw_kind(kind);
    SDL_EndGPURenderPass(pass);
  } else {
    ok = false;
  }

  // Reached after a failed step too, since SDL wants an acquired command buffer submitted or
  // cancelled. The fence lets the frame finish before the download; the back end's pointer is
  // cleared because a submitted buffer must not be used again.
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
  b->pCommandBuffer = nullptr;
  ok = ok && fence && SDL_WaitForGPUFences(device, true, &fence, 1);
  if (fence) SDL_ReleaseGPUFence(device, fence);
  // Sized and zeroed even when the frame failed, so a caller can still index it.
  pixels->assign(static_cast<size_t>(width) * height * 4, 0);
  ok = ok && gpu_texture_download_rgba(device, colour, 0, width, height, pixels->data());
  if (colour) SDL_ReleaseGPUTexture(device, colour);
  if (depth) SDL_ReleaseGPUTexture(device, depth);
  // The next frame starts empty; the counters stay for the caller.
  const uint32_t draws = b->uiDrawCalls, binds = b->uiTextureBinds;
  scene_draw_reset(b);
  b->uiDrawCalls = draws;
  b->uiTextureBinds = binds;
  return ok;
}

// A 640x400 viewport gives view distance 320 and centre (320, 199 - 200 = -1). Unlike
// aim_camera_forward, the scale stays 64 at any height, as the view distance grows with the width
// instead.
void flat_view(tSceneGpuBackend* b, int width, int height) {
  tSceneCamera camera{};
  camera.nViewDistance = width / 2;
  scene_set_camera(b, &camera);
  tSceneProjection projection{};
  projection.aRotation[0] = projection.aRotation[4] = projection.aRotation[8] = 1.0f;
  projection.nScreenScale = 64;
  projection.nCentreX = width / 2;
  projection.nCentreY = 199 - height / 2;
  scene_set_projection(b, &projection);
  scene_set_viewport(b, 0, 0, width, height);
  scene_set_reference_height(b, 0);
  scene_set_sky_color(b, 0.07f, 0.10f, 0.16f);
}

// The arguments run x0, x1, y0, y1, whereas quad_vertices takes x0, y0, x1, y1.
tSurfaceRecord view_quad(float x0, float x1, float y0, float y1, float z) {
  tSurfaceRecord q{};
  q.aCorners[0] = {x0, y0, z, {0, 0}};
  q.aCorners[1] = {x1, y0, z, {0, 0}};
  q.aCorners[2] = {x1, y1, z, {0, 0}};
  q.aCorners[3] = {x0, y1, z, {0, 0}};
  return q;
}

bool read_frame(tSceneGpuBackend* b, int width, int height, std::vector<uint8_t>* pixels) {
  pixels->assign(static_cast<size_t>(width) * height * 4, 0);
  // The row pitch is width * 4 bytes: 320x200 makes rows of 1280 bytes and 256000 in total. A
  // result other than 1 counts as failure.
  return scene_render_frame_readback(b, pixels->data(), static_cast<uint32_t>(pixels->size()),
                                     static_cast<uint32_t>(width) * 4u, width, height) == 1;
}

// Pixel (10, 2) at width 320 starts at byte (2 * 320 + 10) * 4 = 2600. The coordinates must lie
// inside the picture, and the pointer lasts until the vector is reallocated or destroyed.
const uint8_t* texel_of(const std::vector<uint8_t>& pixels, int width, int x, int y) {
  return &pixels[(static_cast<size_t>(y) * width + x) * 4];
}
