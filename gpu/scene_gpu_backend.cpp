/*
 * Creates, rebuilds and destroys what the scene renderer keeps on one device: pipelines, samplers,
 * buffers and CPU-side arrays, held in one zeroed structure. Shader creation picks the form of a
 * program that the device accepts, and the pipeline makers join shaders, a vertex layout and a
 * state through one common function. Creation gives up when a required part is missing; since
 * unset members are null, the same destroy function serves finished and half-built back ends. The
 * mesh and quad rebuilds read the sample level from the back end, so a new level must be stored
 * before they are called.
 */
#include "gpu/scene_gpu_backend.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_video.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gpu/gpu_resources.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_shaders.h"
#include "gpu/scene_textures.h"

// While this is 0, shader creation asks the device which formats it accepts; any other value is
// used in place of the device's answer.
SDL_GPUShaderFormat scene_shader_formats_override = 0;

namespace {

// ---- vertex layouts ----

struct tVertexLayout {
  uint32_t uiStride;
  // Number of entries used in the two arrays below; unused ones stay zero. An entry's index is
  // also its attribute location in the vertex shader.
  uint32_t uiCount;
  SDL_GPUVertexElementFormat aFormats[3];
  uint32_t aOffsets[3];
};

// Three floats of position take 12 bytes, so the two texture coordinates start at 12 and the
// vertex ends at 12 + 8 = 20.
constexpr tVertexLayout SCENE_LAYOUT = {
    sizeof(tSceneVertex), 2, {SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2}, {0, 12}};
// Position at 0, texture coordinates at 12, and four more floats at 20, which end at the stride of
// 36.
constexpr tVertexLayout MESH_LAYOUT = {sizeof(tSceneMeshVertex),
                                       3,
                                       {SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2,
                                        SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4},
                                       {0, 12, 20}};
constexpr tVertexLayout HUD_LAYOUT = {
    sizeof(tSceneHudVertex), 2, {SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2}, {0, 8}};
constexpr tVertexLayout COLOUR_QUAD_LAYOUT = {
    sizeof(tSceneColourQuadVertex), 2, {SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4}, {0, 12}};
constexpr tVertexLayout TEXTURED_QUAD_LAYOUT = {sizeof(tSceneTexturedQuadVertex),
                                                3,
                                                {SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2,
                                                 SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4},
                                                {0, 12, 20}};

// The offsets in the layouts are written by hand. These checks stop the build when a changed field
// or padding alters a vertex size, which would otherwise make the GPU read the attributes from the
// wrong bytes.
static_assert(sizeof(tSceneVertex) == 20 && sizeof(tSceneMeshVertex) == 36 && sizeof(tSceneHudVertex) == 16 &&
              sizeof(tSceneColourQuadVertex) == 28 && sizeof(tSceneTexturedQuadVertex) == 36);
// Shaders read uniform blocks by byte offset, so a changed size here means that the shader
// programs have to change with it.
static_assert(sizeof(tScenePixelUniforms) == 48 && sizeof(tSceneHudPixelUniforms) == 16 &&
              sizeof(tSceneVertexUniforms) == 64);

// ---- pipeline state ----

enum tBlend { BLEND_NONE, BLEND_ALPHA, BLEND_MULTIPLY };
// CULL_SETTING is resolved from the back end's cull mode when the pipeline is built; the other two
// ignore that mode.
enum tCull { CULL_SETTING, CULL_NONE, CULL_BACK };

// The state that varies between pipelines. The compare operation and the two depth flags count
// only when bDepthTarget is set; the bias is passed on in either case.
struct tPipelineState {
  tBlend eBlend;
  SDL_GPUCompareOp eCompare;
  bool bDepthTest;
  bool bDepthWrite;
  SDL_GPUCullMode eCull;
  float fBiasConstant, fBiasSlope;
  bool bDepthTarget;
  // Cast directly to SDL's sample count enumeration, so it is a level and not a number: 0, 1, 2, 3
  // mean 1, 2, 4, 8 samples.
  int nSampleLevel;
  // 0 fills the triangles; any other value draws them as lines.
  int nFillMode;
};

// Worked values: with BLEND_ALPHA a source of 0.8 at alpha 0.25 over 0.4 gives 0.2 + 0.3 = 0.5;
// with BLEND_MULTIPLY a source of 0.5 over 0.8 gives 0.4. BLEND_NONE leaves blending disabled, so
// the source replaces the target.
SDL_GPUColorTargetBlendState blend_state(tBlend blend) {
  SDL_GPUColorTargetBlendState s{};
  if (blend == BLEND_ALPHA) {
    // colour = src x srcAlpha + dst x (1 - srcAlpha); alpha = src + dst x (1 - srcAlpha)
    s.src_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA;
    s.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    s.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    s.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    s.enable_blend = true;
  } else if (blend == BLEND_MULTIPLY) {
    // colour = src x dst; the destination's alpha stays
    s.src_color_blendfactor = SDL_GPU_BLENDFACTOR_DST_COLOR;
    s.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
    s.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
    s.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    s.enable_blend = true;
  }
  // Set for the three modes alike; without enable_blend the operations have no effect.
  s.color_blend_op = SDL_GPU_BLENDOP_ADD;
  s.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
  return s;
}

// Common end of the pipeline makers. A null shader gives a null pipeline, so callers can pass on
// the result of a failed shader creation and check the pipeline alone. The shaders stay the
// caller's, who may release them once this returns.
SDL_GPUGraphicsPipeline* make_pipeline(const tSceneGpuBackend* b, SDL_GPUShader* vertex, SDL_GPUShader* fragment,
                                       const tVertexLayout& layout, const tPipelineState& state) {
  if (!b || !vertex || !fragment) return nullptr;
  SDL_GPUVertexBufferDescription buffer{};
  buffer.slot = 0;
  buffer.pitch = layout.uiStride;
  buffer.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
  // Three is the largest attribute count among the layouts above; a layout with more needs a
  // larger array here and in tVertexLayout.
  SDL_GPUVertexAttribute attributes[3]{};
  for (uint32_t i = 0; i < layout.uiCount; ++i) {
    attributes[i].location = i;
    attributes[i].buffer_slot = 0;
    attributes[i].format = layout.aFormats[i];
    attributes[i].offset = layout.aOffsets[i];
  }
  SDL_GPUColorTargetDescription colour{};
  // The format is fixed into the pipeline, so eColourFormat must be set before the first pipeline
  // is made and must match the targets it is drawn to.
  colour.format = b->eColourFormat;
  colour.blend_state = blend_state(state.eBlend);

  SDL_GPUGraphicsPipelineCreateInfo info{};
  info.vertex_shader = vertex;
  info.fragment_shader = fragment;
  info.vertex_input_state.vertex_buffer_descriptions = &buffer;
  info.vertex_input_state.num_vertex_buffers = 1;
  info.vertex_input_state.vertex_attributes = attributes;
  info.vertex_input_state.num_vertex_attributes = layout.uiCount;
  info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
  info.rasterizer_state.fill_mode = state.nFillMode ? SDL_GPU_FILLMODE_LINE : SDL_GPU_FILLMODE_FILL;
  info.rasterizer_state.cull_mode = state.eCull;
  // Decides which side the cull mode removes: triangles that run counter-clockwise on the screen
  // are front faces.
  info.rasterizer_state.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
  info.rasterizer_state.depth_bias_constant_factor = state.fBiasConstant;
  info.rasterizer_state.depth_bias_slope_factor = state.fBiasSlope;
  info.rasterizer_state.depth_bias_clamp = 0.0f;
  // Either factor alone is enough to switch the bias on: bfWall has a constant of -20 and a slope
  // of 0.
  info.rasterizer_state.enable_depth_bias = state.fBiasConstant != 0.0f || state.fBiasSlope != 0.0f;
  // With clipping off, depths outside the range are clamped, so geometry beyond the near or far
  // plane is not cut away by it.
  info.rasterizer_state.enable_depth_clip = false;
  info.multisample_state.sample_count = static_cast<SDL_GPUSampleCount>(state.nSampleLevel);
  // Without a depth target the zeroed state stays, which means no test and no write.
  if (state.bDepthTarget) {
    info.depth_stencil_state.compare_op = state.eCompare;
    info.depth_stencil_state.enable_depth_test = state.bDepthTest;
    info.depth_stencil_state.enable_depth_write = state.bDepthWrite;
  }
  info.target_info.color_target_descriptions = &colour;
  info.target_info.num_color_targets = 1;
  // SDL considers this format only when the flag below is set; a pass that uses such a pipeline
  // must then have a D32_FLOAT depth target.
  info.target_info.depth_stencil_format = SDL_GPU_TEXTUREFORMAT_D32_FLOAT;
  info.target_info.has_depth_stencil_target = state.bDepthTarget;
  return SDL_CreateGPUGraphicsPipeline(b->pDevice, &info);
}

// 2 culls back faces and 3 front faces. Any other value, including the 0 of a new back end, draws
// both sides.
SDL_GPUCullMode setting_cull(const tSceneGpuBackend* b) {
  if (b->nCullMode == 2) return SDL_GPU_CULLMODE_BACK;
  if (b->nCullMode == 3) return SDL_GPU_CULLMODE_FRONT;
  return SDL_GPU_CULLMODE_NONE;
}

// The fixed state of the scene pipelines, in tScenePipeline order.
struct tScenePipelineRow {
  // Names the graded program. It is also the index into the shader array of scene_pipelines_build,
  // so a program that is not made there would leave the row without a pipeline.
  tSceneShader eFragment;
  tBlend eBlend;
  SDL_GPUCompareOp eCompare;
  bool bDepthTest;
  bool bDepthWrite;
  tCull eCull;
  // Smaller depths are nearer under the LESS tests used here, so a negative bias pulls a surface
  // towards the viewer and lets it win over the surface it lies on.
  float fBiasConstant, fBiasSlope;
  // Keeps the pipeline filled when the others are built as wireframe.
  bool bAlwaysSolid;
};

// Short names that keep each table row on one line.
constexpr SDL_GPUCompareOp LESS = SDL_GPU_COMPAREOP_LESS, LEQUAL = SDL_GPU_COMPAREOP_LESS_OR_EQUAL,
                           ALWAYS = SDL_GPU_COMPAREOP_ALWAYS;

// Rows are matched to pipelines by position alone, so a new pipeline needs its row at the same
// place as its enumerator. LESS keeps the first of two surfaces at equal depth, while
// LESS_OR_EQUAL lets the later one cover it. The two depth-tested sign rows pass the fixed test
// with ALWAYS and leave the comparison to their fragment program, which gets the depth copy as a
// second texture. The whole rows must equal their plain counterparts in everything but the
// program, or the two halves of one kind would be drawn differently.
constexpr tScenePipelineRow SCENE_PIPELINE_TABLE[SCENE_PIPELINE_COUNT] = {
    {SCENE_SHADER_CUTOUT_FRAGMENT, BLEND_NONE, LESS, true, true, CULL_SETTING, 0, 0, false},               // opaque
    {SCENE_SHADER_PLAIN_FRAGMENT, BLEND_ALPHA, LEQUAL, true, false, CULL_SETTING, 0, 0, false},            // blend
    {SCENE_SHADER_CUTOUT_FRAGMENT, BLEND_NONE, LEQUAL, true, true, CULL_SETTING, 0, 0, false},             // building
    {SCENE_SHADER_CUTOUT_FRAGMENT, BLEND_NONE, LEQUAL, true, true, CULL_SETTING, -200, -1, false},         // bfBuilding
    {SCENE_SHADER_CUTOUT_FRAGMENT, BLEND_NONE, LEQUAL, true, true, CULL_BACK, -4096, -1, false},           // sign
    {SCENE_SHADER_CUTOUT_FRAGMENT, BLEND_NONE, LEQUAL, true, true, CULL_NONE, -4096, -1, false},           // signBk
    {SCENE_SHADER_DEPTH_TESTED_FRAGMENT, BLEND_NONE, ALWAYS, true, false, CULL_BACK, 0, 0, false},         // signDepth
    {SCENE_SHADER_DEPTH_TESTED_FRAGMENT, BLEND_NONE, ALWAYS, true, false, CULL_NONE, 0, 0, false},         // signBkDepth
    {SCENE_SHADER_CUTOUT_FRAGMENT, BLEND_NONE, LEQUAL, true, false, CULL_NONE, 0, 0, false},               // tree
    {SCENE_SHADER_PLAIN_FRAGMENT, BLEND_NONE, LEQUAL, true, true, CULL_SETTING, 0, 0, false},              // wall
    {SCENE_SHADER_PLAIN_FRAGMENT, BLEND_NONE, LEQUAL, true, true, CULL_SETTING, -20, 0, false},            // bfWall
    {SCENE_SHADER_PLAIN_FRAGMENT, BLEND_ALPHA, LEQUAL, true, false, CULL_NONE, -50, -1, false},            // shadow
    {SCENE_SHADER_CUTOUT_FRAGMENT, BLEND_MULTIPLY, LEQUAL, true, false, CULL_NONE, -50, -1, false},        // darken
    {SCENE_SHADER_BORDER_FRAGMENT, BLEND_MULTIPLY, LEQUAL, true, false, CULL_NONE, -50, -1, false},        // darkenBorder
    {SCENE_SHADER_SKY_FRAGMENT, BLEND_NONE, LEQUAL, true, false, CULL_NONE, 0, 0, true},                   // sky
    // The opaque and building kinds' surfaces whose texture has no clear
    // texel: the same picture without the cut-out test, which a software
    // rasteriser pays for in every pixel (3 % of its shading of the ground
    // in a race), and which keeps it from skipping the pixels that lie
    // behind what is already drawn.
    {SCENE_SHADER_PLAIN_FRAGMENT, BLEND_NONE, LESS, true, true, CULL_SETTING, 0, 0, false},                // opaqueWhole
    {SCENE_SHADER_PLAIN_FRAGMENT, BLEND_NONE, LEQUAL, true, true, CULL_SETTING, 0, 0, false},              // buildingWhole
    {SCENE_SHADER_PLAIN_FRAGMENT, BLEND_NONE, LEQUAL, true, true, CULL_SETTING, -200, -1, false},          // bfBuildingWhole
};

// The program a pipeline is built from: a grading fragment program, or its
// form without the grading while the settings leave the colour as it is.
tSceneShader graded_or_not(const tSceneGpuBackend* b, tSceneShader program) {
  // The flag is read when a pipeline is built. Changing it has no effect on existing pipelines
  // until they are released and built again.
  if (b->bGradedPipelines) return program;
  switch (program) {
    case SCENE_SHADER_CUTOUT_FRAGMENT: return SCENE_SHADER_CUTOUT_FRAGMENT_UNGRADED;
    case SCENE_SHADER_PLAIN_FRAGMENT: return SCENE_SHADER_PLAIN_FRAGMENT_UNGRADED;
    case SCENE_SHADER_BORDER_FRAGMENT: return SCENE_SHADER_BORDER_FRAGMENT_UNGRADED;
    case SCENE_SHADER_DEPTH_TESTED_FRAGMENT: return SCENE_SHADER_DEPTH_TESTED_FRAGMENT_UNGRADED;
    case SCENE_SHADER_MESH_FRAGMENT: return SCENE_SHADER_MESH_FRAGMENT_UNGRADED;
    case SCENE_SHADER_MESH_SHADOW_FRAGMENT: return SCENE_SHADER_MESH_SHADOW_FRAGMENT_UNGRADED;
    // Programs without an ungraded form, such as the sky's, are used as they are.
    default: return program;
  }
}

// The sampler and uniform buffer counts must agree with what the program declares, since SDL takes
// them on trust and lays out the bindings from them.
SDL_GPUShader* program_shader(SDL_GPUDevice* device, tSceneShader program, SDL_GPUShaderStage stage,
                              uint32_t samplers, uint32_t uniform_buffers) {
  const tShaderProgram& p = scene_shader_programs[program];
  return scene_shader_create(device, stage, p.pSpirv, p.uiSpirvSize, p.pMsl, p.uiMslLength, samplers,
                             uniform_buffers);
}

// The vertex programs sample no textures, hence the fixed sampler count of 0.
SDL_GPUShader* vertex_shader(SDL_GPUDevice* device, tSceneShader program, uint32_t uniform_buffers) {
  return program_shader(device, program, SDL_GPU_SHADERSTAGE_VERTEX, 0, uniform_buffers);
}

SDL_GPUShader* fragment_shader(SDL_GPUDevice* device, tSceneShader program, uint32_t samplers,
                               uint32_t uniform_buffers) {
  return program_shader(device, program, SDL_GPU_SHADERSTAGE_FRAGMENT, samplers, uniform_buffers);
}

// Accepts null, so the builders can release a shader whose creation failed without a check of
// their own.
void release_shader(SDL_GPUDevice* device, SDL_GPUShader* shader) {
  if (shader) SDL_ReleaseGPUShader(device, shader);
}

// Clears the caller's pointer as well, so a second release does nothing and scene_pipelines_build
// sees the slot as empty and fills it again.
void release_pipeline(SDL_GPUDevice* device, SDL_GPUGraphicsPipeline** pipeline) {
  if (*pipeline) SDL_ReleaseGPUGraphicsPipeline(device, *pipeline);
  *pipeline = nullptr;
}

// Same contract as release_pipeline: null is accepted and the pointer is cleared.
void release_buffer(SDL_GPUDevice* device, SDL_GPUBuffer** buffer) {
  if (*buffer) SDL_ReleaseGPUBuffer(device, *buffer);
  *buffer = nullptr;
}

void release_transfer(SDL_GPUDevice* device, SDL_GPUTransferBuffer** buffer) {
  if (*buffer) SDL_ReleaseGPUTransferBuffer(device, *buffer);
  *buffer = nullptr;
}

SDL_GPUBuffer* make_vertex_buffer(SDL_GPUDevice* device, uint32_t size) {
  SDL_GPUBufferCreateInfo info{};
  info.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
  info.size = size;
  return SDL_CreateGPUBuffer(device, &info);
}

// The CPU-side staging half of a vertex buffer. Creation gives each pair the same size, so that a
// full frame's data fits in one copy.
SDL_GPUTransferBuffer* make_upload_buffer(SDL_GPUDevice* device, uint32_t size) {
  SDL_GPUTransferBufferCreateInfo info{};
  info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  info.size = size;
  return SDL_CreateGPUTransferBuffer(device, &info);
}

// The six vertices of the HUD's full-screen quad (position, UV).
constexpr tSceneHudVertex HUD_QUAD[6] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1},
                                         {-1, 1, 0, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};

// The row of the array is the texture's index in apSolidTextures, so the order must match the code
// that names these indices. Row 0 is black at alpha 128, about half transparent; the others are
// opaque.
bool make_solid_textures(tSceneGpuBackend* b) {
  const uint8_t solids[SCENE_SOLID_COUNT][4] = {{0, 0, 0, 128},          {0, 0, 0, 255},
                                                {0xCC, 0xCC, 0xCC, 255}, {0x99, 0x99, 0x99, 255},
                                                {0x66, 0x66, 0x66, 255}, {0x33, 0x33, 0x33, 255},
                                                {0x4C, 0x4C, 0x4C, 255}};
  bool all = true;
  for (int i = 0; i < SCENE_SOLID_COUNT; ++i) {
    uint8_t pixels[4 * 4 * 4];
    // Repeats the four bytes of the colour over the 16 pixels of the 4 x 4 texture.
    for (int p = 0; p < 16; ++p) std::memcpy(pixels + 4 * p, solids[i], 4);
    b->apSolidTextures[i] = gpu_texture_create_rgba(b->pDevice, pixels, 4, 4, true);
    // The loop goes on after a failure, so one missing texture does not cost the ones behind it.
    all = all && b->apSolidTextures[i];
  }
  return all;
}

// Prints 1 or 0 for each pipeline, so one line tells which are missing. The names in the format
// string and the arguments are paired by order and must be extended together.
void log_pipeline_failure(const tSceneGpuBackend* b) {
  const auto has = [b](int i) { return b->apPipelines[i] ? 1 : 0; };
  SDL_Log("scene_render_gpu: scene pipeline creation failed format=%d opaque=%d blend=%d building=%d bfBuilding=%d "
          "sign=%d signBk=%d signDepth=%d signBkDepth=%d tree=%d wall=%d bfWall=%d shadow=%d darken=%d "
          "darkenBorder=%d sky=%d opaqueWhole=%d buildingWhole=%d bfBuildingWhole=%d: %s",
          static_cast<int>(b->eColourFormat), has(SCENE_PIPELINE_OPAQUE), has(SCENE_PIPELINE_BLEND),
          has(SCENE_PIPELINE_BUILDING), has(SCENE_PIPELINE_BF_BUILDING), has(SCENE_PIPELINE_SIGN),
          has(SCENE_PIPELINE_SIGN_BK), has(SCENE_PIPELINE_SIGN_DEPTH), has(SCENE_PIPELINE_SIGN_BK_DEPTH),
          has(SCENE_PIPELINE_TREE), has(SCENE_PIPELINE_WALL), has(SCENE_PIPELINE_BF_WALL), has(SCENE_PIPELINE_SHADOW),
          has(SCENE_PIPELINE_DARKEN), has(SCENE_PIPELINE_DARKEN_BORDER), has(SCENE_PIPELINE_SKY),
          has(SCENE_PIPELINE_OPAQUE_WHOLE), has(SCENE_PIPELINE_BUILDING_WHOLE), has(SCENE_PIPELINE_BF_BUILDING_WHOLE),
          SDL_GetError());
}

// Lets a failing step clean up and return null in one statement. It relies on the zeroed
// allocation: members not reached yet are null and are skipped by the destroy function.
tSceneGpuBackend* creation_failed(tSceneGpuBackend* b) {
  scene_gpu_backend_destroy(b);
  return nullptr;
}

}  // namespace

// ---- shaders ----

SDL_GPUShaderFormat scene_shader_pick_format(SDL_GPUShaderFormat accepted, bool has_spirv, bool has_msl,
                                             bool has_dxil) {
  // The first format the device accepts, in the order SPIR-V, MSL, DXIL, settles the result; there
  // is no fallback to the next one. A device that accepts SPIR-V and MSL gets INVALID for a
  // program with MSL alone.
  if (accepted & SDL_GPU_SHADERFORMAT_SPIRV) return has_spirv ? SDL_GPU_SHADERFORMAT_SPIRV : SDL_GPU_SHADERFORMAT_INVALID;
  if (accepted & SDL_GPU_SHADERFORMAT_MSL) return has_msl ? SDL_GPU_SHADERFORMAT_MSL : SDL_GPU_SHADERFORMAT_INVALID;
  if (accepted & SDL_GPU_SHADERFORMAT_DXIL) return has_dxil ? SDL_GPU_SHADERFORMAT_DXIL : SDL_GPU_SHADERFORMAT_INVALID;
  return SDL_GPU_SHADERFORMAT_INVALID;
}

SDL_GPUShader* scene_shader_create(SDL_GPUDevice* device, SDL_GPUShaderStage stage, const uint8_t* spirv,
                                   size_t spirv_size, const char* msl, size_t msl_length, uint32_t samplers,
                                   uint32_t uniform_buffers) {
  if (!device) return nullptr;
  // DXIL has no parameter of its own. It is found by comparing the SPIR-V pointer with the program
  // table, by address and not by content, so SPIR-V from outside the table has no DXIL form.
  const uint8_t* dxil = nullptr;
  size_t dxil_size = 0;
  for (const tShaderProgram& p : scene_shader_programs)
    if (spirv && p.pSpirv == spirv) {
      dxil = p.pDxil;
      dxil_size = p.uiDxilSize;
    }
  const SDL_GPUShaderFormat accepted =
      scene_shader_formats_override ? scene_shader_formats_override : SDL_GetGPUShaderFormats(device);
  // A form counts as present when it has both a pointer and a size other than zero.
  const SDL_GPUShaderFormat format =
      scene_shader_pick_format(accepted, spirv && spirv_size, msl && msl_length, dxil && dxil_size);
  SDL_GPUShaderCreateInfo info{};
  if (format == SDL_GPU_SHADERFORMAT_SPIRV) {
    info.code = spirv;
    info.code_size = spirv_size;
    info.entrypoint = "main";
  } else if (format == SDL_GPU_SHADERFORMAT_MSL) {
    info.code = reinterpret_cast<const Uint8*>(msl);
    info.code_size = msl_length;
    // The entry point of the MSL form has its own name, because Metal does not allow a shader
    // function called main.
    info.entrypoint = "main0";
  } else if (format == SDL_GPU_SHADERFORMAT_DXIL) {
    info.code = dxil;
    info.code_size = dxil_size;
    info.entrypoint = "main";
  } else {
    // Sets a reason by hand, since no SDL call has failed here and callers log SDL_GetError.
    SDL_SetError("no shader format of this device has a form of the program");
    return nullptr;
  }
  info.format = format;
  info.stage = stage;
  info.num_samplers = samplers;
  info.num_uniform_buffers = uniform_buffers;
  return SDL_CreateGPUShader(device, &info);
}

// ---- pipelines ----

void scene_pipelines_build(tSceneGpuBackend* b, int sample_level, int fill_mode) {
  if (!b) return;
  SDL_GPUDevice* device = b->pDevice;
  SDL_GPUShader* vertex = vertex_shader(device, SCENE_SHADER_SCENE_VERTEX, 1);
  // Indexed by program. Entries that are not filled below stay null, which the release loop at the
  // end accepts.
  SDL_GPUShader* fragments[SCENE_SHADER_COUNT] = {};
  // The array is filled under the graded program's index even when the ungraded form is loaded, so
  // the table rows need no knowledge of grading. The depth-tested program has two samplers, the
  // texture and the depth copy; the others have one.
  for (const tSceneShader program : {SCENE_SHADER_CUTOUT_FRAGMENT, SCENE_SHADER_PLAIN_FRAGMENT,
                                     SCENE_SHADER_BORDER_FRAGMENT, SCENE_SHADER_DEPTH_TESTED_FRAGMENT})
    fragments[program] = fragment_shader(device, graded_or_not(b, program),
                                         program == SCENE_SHADER_DEPTH_TESTED_FRAGMENT ? 2 : 1, 1);
  // The sky program takes no texture and has a single form, so it bypasses the grading choice.
  fragments[SCENE_SHADER_SKY_FRAGMENT] = fragment_shader(device, SCENE_SHADER_SKY_FRAGMENT, 0, 1);
  for (int i = 0; i < SCENE_PIPELINE_COUNT; ++i) {
    // Existing pipelines are kept as they are. To apply a new sample level, fill mode, cull mode
    // or grading, scene_pipelines_release has to run first; otherwise this call changes nothing
    // but empty slots.
    if (b->apPipelines[i]) continue;
    const tScenePipelineRow& row = SCENE_PIPELINE_TABLE[i];
    tPipelineState state{};
    state.eBlend = row.eBlend;
    state.eCompare = row.eCompare;
    state.bDepthTest = row.bDepthTest;
    state.bDepthWrite = row.bDepthWrite;
    // Resolves the cull setting now, so a later change of nCullMode needs a rebuild.
    state.eCull = row.eCull == CULL_SETTING ? setting_cull(b)
                  : row.eCull == CULL_BACK  ? SDL_GPU_CULLMODE_BACK
                                            : SDL_GPU_CULLMODE_NONE;
    state.fBiasConstant = row.fBiasConstant;
    state.fBiasSlope = row.fBiasSlope;
    state.bDepthTarget = true;
    state.nSampleLevel = sample_level;
    // The sky stays filled in wireframe mode.
    state.nFillMode = row.bAlwaysSolid ? 0 : fill_mode;
    // A failure leaves null in the slot and the loop goes on; scene_pipelines_complete tells
    // afterwards whether a slot is empty.
    b->apPipelines[i] = make_pipeline(b, vertex, fragments[row.eFragment], SCENE_LAYOUT, state);
  }
  // The pipelines no longer need the shader objects once they are created.
  release_shader(device, vertex);
  for (SDL_GPUShader* shader : fragments) release_shader(device, shader);
}

// Leaves the slots null, which makes the next scene_pipelines_build create the whole table anew.
void scene_pipelines_release(tSceneGpuBackend* b) {
  if (!b) return;
  for (SDL_GPUGraphicsPipeline*& pipeline : b->apPipelines) release_pipeline(b->pDevice, &pipeline);
}

// Answers from the table and not from the back end, so the result does not depend on whether the
// pipeline exists. An index outside the table gives false.
bool scene_pipeline_writes_depth(int pipeline) {
  return pipeline >= 0 && pipeline < SCENE_PIPELINE_COUNT && SCENE_PIPELINE_TABLE[pipeline].bDepthWrite;
}

// Creation treats one missing pipeline as fatal, so this asks for the full set. A null back end
// counts as incomplete.
bool scene_pipelines_complete(const tSceneGpuBackend* b) {
  if (!b) return false;
  for (SDL_GPUGraphicsPipeline* pipeline : b->apPipelines)
    if (!pipeline) return false;
  return true;
}

// Depth is written with and without blending, so a blended mesh also hides what is drawn behind it
// later. Back faces are culled whatever the cull setting says, which requires meshes with
// counter-clockwise front faces.
SDL_GPUGraphicsPipeline* scene_mesh_pipeline_create(tSceneGpuBackend* b, SDL_GPUShader* vertex,
                                                    SDL_GPUShader* fragment, int sample_level, int fill_mode,
                                                    bool blended) {
  const tPipelineState state{blended ? BLEND_ALPHA : BLEND_NONE, LESS, true, true, SDL_GPU_CULLMODE_BACK, 0, 0, true,
                             sample_level, fill_mode};
  return make_pipeline(b, vertex, fragment, MESH_LAYOUT, state);
}

// The bias of -200 and slope of -5 lift a shadow in front of the ground it lies on, which would
// otherwise compete with it at nearly equal depth. Depth is tested but not written, so a shadow
// does not hide what is drawn after it.
SDL_GPUGraphicsPipeline* scene_shadow_pipeline_create(tSceneGpuBackend* b, SDL_GPUShader* vertex,
                                                      SDL_GPUShader* fragment, int sample_level, int fill_mode) {
  const tPipelineState state{BLEND_ALPHA, LEQUAL, true,  false,        SDL_GPU_CULLMODE_NONE,
                             -200,        -5,     true, sample_level, fill_mode};
  return make_pipeline(b, vertex, fragment, MESH_LAYOUT, state);
}

// in_scene_pass changes just the declared depth target: a pipeline has to match the attachments of
// its pass even when it neither tests nor writes depth. The sample level is fixed at 0, so the
// pass must have a single-sampled colour target. Culling must stay off, because the corners of
// HUD_QUAD run clockwise and would count as a back face.
SDL_GPUGraphicsPipeline* scene_hud_pipeline_create(tSceneGpuBackend* b, SDL_GPUShader* vertex,
                                                   SDL_GPUShader* fragment, bool in_scene_pass, bool opaque) {
  const tPipelineState state{opaque ? BLEND_NONE : BLEND_ALPHA, ALWAYS, false, false, SDL_GPU_CULLMODE_NONE, 0, 0,
                             in_scene_pass, 0, 0};
  return make_pipeline(b, vertex, fragment, HUD_LAYOUT, state);
}

// Quads are tested against the scene's depth but do not write it, so overlapping ones blend in the
// order they are drawn. The fill mode is fixed at 0, which keeps them solid in wireframe mode.
SDL_GPUGraphicsPipeline* scene_particle_pipeline_create(tSceneGpuBackend* b, SDL_GPUShader* vertex,
                                                        SDL_GPUShader* fragment, int sample_level) {
  const tPipelineState state{BLEND_ALPHA, LEQUAL, true, false, SDL_GPU_CULLMODE_NONE, 0, 0, true, sample_level, 0};
  return make_pipeline(b, vertex, fragment, COLOUR_QUAD_LAYOUT, state);
}

// The same state as for colour quads; the vertex layout differs by the texture coordinates between
// position and colour.
SDL_GPUGraphicsPipeline* scene_tex_particle_pipeline_create(tSceneGpuBackend* b, SDL_GPUShader* vertex,
                                                            SDL_GPUShader* fragment, int sample_level) {
  const tPipelineState state{BLEND_ALPHA, LEQUAL, true, false, SDL_GPU_CULLMODE_NONE, 0, 0, true, sample_level, 0};
  return make_pipeline(b, vertex, fragment, TEXTURED_QUAD_LAYOUT, state);
}

// The old pipelines go first, so a failed rebuild leaves null pointers and not pipelines with the
// previous settings. Callers have to look at the result before they draw with them.
bool scene_rebuild_mesh_pipelines(tSceneGpuBackend* b) {
  if (!b) return false;
  release_pipeline(b->pDevice, &b->pMeshPipeline);
  release_pipeline(b->pDevice, &b->pCarBodyPipeline);
  release_pipeline(b->pDevice, &b->pShadowMeshPipeline);
  SDL_GPUShader* vertex = vertex_shader(b->pDevice, SCENE_SHADER_MESH_VERTEX, 1);
  SDL_GPUShader* fragment = fragment_shader(b->pDevice, graded_or_not(b, SCENE_SHADER_MESH_FRAGMENT), 1, 1);
  SDL_GPUShader* shadow = fragment_shader(b->pDevice, graded_or_not(b, SCENE_SHADER_MESH_SHADOW_FRAGMENT), 0, 1);
  if (vertex && fragment) {
    // The two mesh pipelines share their shaders and differ in blending alone: this one blends,
    // the car body's replaces the target.
    b->pMeshPipeline = scene_mesh_pipeline_create(b, vertex, fragment, b->nMsaaLevel, b->bWireframe, true);
    b->pCarBodyPipeline = scene_mesh_pipeline_create(b, vertex, fragment, b->nMsaaLevel, b->bWireframe, false);
  }
  // The shadow pipeline shares the mesh vertex shader but has its own fragment shader, so it can
  // still be built when the mesh fragment shader failed, and the other way round.
  if (vertex && shadow)
    b->pShadowMeshPipeline = scene_shadow_pipeline_create(b, vertex, shadow, b->nMsaaLevel, b->bWireframe);
  release_shader(b->pDevice, vertex);
  release_shader(b->pDevice, fragment);
  release_shader(b->pDevice, shadow);
  return b->pMeshPipeline && b->pCarBodyPipeline && b->pShadowMeshPipeline;
}

// Needed after a change of the sample level, since a pipeline must have the same sample count as
// the pass it is used in. As with the meshes, a failure leaves null in place of the old pipeline.
bool scene_rebuild_quad_pipelines(tSceneGpuBackend* b) {
  if (!b) return false;
  release_pipeline(b->pDevice, &b->pColourQuadPipeline);
  release_pipeline(b->pDevice, &b->pTexturedQuadPipeline);
  SDL_GPUShader* vertex = vertex_shader(b->pDevice, SCENE_SHADER_COLOUR_QUAD_VERTEX, 0);
  SDL_GPUShader* fragment = fragment_shader(b->pDevice, SCENE_SHADER_COLOUR_QUAD_FRAGMENT, 0, 0);
  b->pColourQuadPipeline = scene_particle_pipeline_create(b, vertex, fragment, b->nMsaaLevel);
  // Both shaders are released here because the two variables are reused for the textured pair;
  // assigning first would lose the only pointers to them.
  release_shader(b->pDevice, vertex);
  release_shader(b->pDevice, fragment);
  vertex = vertex_shader(b->pDevice, SCENE_SHADER_TEXTURED_QUAD_VERTEX, 0);
  fragment = fragment_shader(b->pDevice, SCENE_SHADER_TEXTURED_QUAD_FRAGMENT, 1, 0);
  b->pTexturedQuadPipeline = scene_tex_particle_pipeline_create(b, vertex, fragment, b->nMsaaLevel);
  release_shader(b->pDevice, vertex);
  release_shader(b->pDevice, fragment);
  return b->pColourQuadPipeline && b->pTexturedQuadPipeline;
}

// ---- life ----

tSceneGpuBackend* scene_gpu_backend_create(SDL_GPUDevice* device, SDL_Window* window) {
  if (!device) return nullptr;
  // Zeroed memory is part of the design: null pointers, zero counts and cleared flags are valid
  // starting values, and the destroy function depends on the nulls.
  tSceneGpuBackend* b = static_cast<tSceneGpuBackend*>(std::calloc(1, sizeof(tSceneGpuBackend)));
  if (!b) return nullptr;
  b->pDevice = device;
  b->pWindow = window;
  // Set before any pipeline is made, since make_pipeline copies it. With a window it follows the
  // swapchain's format; without one it is plain 8-bit RGBA.
  b->eColourFormat = window ? SDL_GetGPUSwapchainTextureFormat(device, window) : SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;

  // From here to the sky colour, values for which zero would be a poor start, such as a scale,
  // gamma or contrast of 1. Members not named here keep their zero.
  b->nAnisotropy = 3;
  b->fRenderScale = 1.0f;
  b->fGamma = 1.0f;
  b->aFogColour[0] = 0.7f;
  b->aFogColour[1] = 0.75f;
  b->aFogColour[2] = 0.8f;
  b->aFogColour[3] = 1.0f;
  b->fSaturation = 1.0f;
  b->fContrast = 1.0f;
  b->fFov = 1.0f;
  b->aSkyColour[0] = 0.25f;
  b->aSkyColour[1] = 0.45f;
  b->aSkyColour[2] = 0.75f;

  // The default settings give a nearest sampler; neither sampler nor the
  // solid textures stop creation when they fail.
  b->pSceneSampler = scene_sampler_from_settings(b, false);
  b->pNoMipSampler = scene_sampler_from_settings(b, true);
  make_solid_textures(b);

  // Sample level 0 and fill mode 0 agree with the zeroed nMsaaLevel and bWireframe, which the mesh
  // pipelines read below. All of them therefore start single-sampled and solid, and fit the same
  // pass.
  scene_pipelines_build(b, 0, 0);
  if (!scene_pipelines_complete(b)) {
    // Has to come before the clean-up, which empties the pipeline slots this message reports and
    // frees the back end.
    log_pipeline_failure(b);
    return creation_failed(b);
  }
  if (!scene_rebuild_mesh_pipelines(b)) return creation_failed(b);

  SDL_GPUShader* vertex = vertex_shader(device, SCENE_SHADER_HUD_VERTEX, 0);
  SDL_GPUShader* fragment = fragment_shader(device, SCENE_SHADER_HUD_FRAGMENT, 2, 1);
  // One pair of shaders serves three pipelines: blended outside the scene pass, blended inside it,
  // and opaque inside it.
  b->pHudPipeline = scene_hud_pipeline_create(b, vertex, fragment, false, false);
  b->pHudScenePassPipeline = scene_hud_pipeline_create(b, vertex, fragment, true, false);
  b->pHudScenePassOpaquePipeline = scene_hud_pipeline_create(b, vertex, fragment, true, true);
  release_shader(device, vertex);
  release_shader(device, fragment);
  if (!b->pHudPipeline || !b->pHudScenePassPipeline || !b->pHudScenePassOpaquePipeline) return creation_failed(b);

  vertex = vertex_shader(device, SCENE_SHADER_COLOUR_QUAD_VERTEX, 0);
  fragment = fragment_shader(device, SCENE_SHADER_COLOUR_QUAD_FRAGMENT, 0, 0);
  // Built directly at level 0 and not through scene_rebuild_quad_pipelines, so that a failure of
  // this pipeline can be logged on its own.
  b->pColourQuadPipeline = scene_particle_pipeline_create(b, vertex, fragment, 0);
  release_shader(device, vertex);
  release_shader(device, fragment);
  if (!b->pColourQuadPipeline) {
    SDL_Log("PARTICLE: pipeline creation failed: %s", SDL_GetError());
    return creation_failed(b);
  }
  vertex = vertex_shader(device, SCENE_SHADER_TEXTURED_QUAD_VERTEX, 0);
  fragment = fragment_shader(device, SCENE_SHADER_TEXTURED_QUAD_FRAGMENT, 1, 0);
  b->pTexturedQuadPipeline = scene_tex_particle_pipeline_create(b, vertex, fragment, 0);
  release_shader(device, vertex);
  release_shader(device, fragment);
  if (!b->pTexturedQuadPipeline) return creation_failed(b);

  // The quad is constant, so it is filled at creation and has no transfer buffer among the
  // members.
  b->pHudQuadBuffer = gpu_buffer_create_with_data(device, GPU_BUFFER_VERTEX, HUD_QUAD, sizeof HUD_QUAD);
  if (!b->pHudQuadBuffer) return creation_failed(b);

  // Allocated without clearing, so the contents mean nothing until vertices are written. The
  // second pair of arrays has the same size as the first, so a full frame fits in either.
  b->pVertices = static_cast<tSceneVertex*>(std::malloc(SCENE_VERTEX_BYTES));
  b->pRepackVertices = static_cast<tSceneVertex*>(std::malloc(SCENE_VERTEX_BYTES));
  b->pCommands = static_cast<tSceneDrawCommand*>(std::calloc(SCENE_MAX_COMMANDS, sizeof(tSceneDrawCommand)));
  b->pRepackCommands = static_cast<tSceneDrawCommand*>(std::calloc(SCENE_MAX_COMMANDS, sizeof(tSceneDrawCommand)));
  if (!b->pVertices || !b->pRepackVertices || !b->pCommands || !b->pRepackCommands) return creation_failed(b);

  constexpr uint32_t sky_bytes = SCENE_SKY_VERTICES * sizeof(tSceneVertex);
  constexpr uint32_t colour_bytes = SCENE_QUAD_VERTICES * sizeof(tSceneColourQuadVertex);
  constexpr uint32_t textured_bytes = SCENE_QUAD_VERTICES * sizeof(tSceneTexturedQuadVertex);
  // Six vertices, the two triangles of one quad, for each place in the mesh queue: 6 x 36 = 216
  // bytes per mesh.
  constexpr uint32_t shadow_bytes = SCENE_MESH_QUEUE * 6 * sizeof(tSceneMeshVertex);
  // These results are not checked one by one. The tests below cover them together, which works
  // because the destroy function skips whatever is null, in whatever order things failed.
  b->pVertexBuffer = make_vertex_buffer(device, SCENE_VERTEX_BYTES);
  b->pVertexTransfer = make_upload_buffer(device, SCENE_VERTEX_BYTES);
  b->pSkyBuffer = make_vertex_buffer(device, sky_bytes);
  b->pSkyTransfer = make_upload_buffer(device, sky_bytes);
  b->pColourQuadBuffer = make_vertex_buffer(device, colour_bytes);
  b->pColourQuadTransfer = make_upload_buffer(device, colour_bytes);
  b->pColourQuads = static_cast<tSceneColourQuadVertex*>(std::malloc(colour_bytes));
  b->pTexturedQuadBuffer = make_vertex_buffer(device, textured_bytes);
  b->pTexturedQuadTransfer = make_upload_buffer(device, textured_bytes);
  b->pTexturedQuads = static_cast<tSceneTexturedQuadVertex*>(std::malloc(textured_bytes));
  b->pShadowBuffer = make_vertex_buffer(device, shadow_bytes);
  b->pShadowTransfer = make_upload_buffer(device, shadow_bytes);
  if (!b->pShadowBuffer || !b->pShadowTransfer) return creation_failed(b);
  constexpr uint32_t car_bytes = SCENE_CAR_VERTICES * sizeof(tSceneMeshVertex);
  b->pCarBuffer = make_vertex_buffer(device, car_bytes);
  b->pCarTransfer = make_upload_buffer(device, car_bytes);
  b->pCarVertices = static_cast<tSceneMeshVertex*>(std::malloc(car_bytes));
  if (!b->pCarBuffer || !b->pCarTransfer || !b->pCarVertices) return creation_failed(b);
  if (!b->pVertexBuffer || !b->pVertexTransfer || !b->pSkyBuffer || !b->pSkyTransfer || !b->pColourQuadBuffer ||
      !b->pColourQuadTransfer || !b->pColourQuads || !b->pTexturedQuadBuffer || !b->pTexturedQuadTransfer ||
      !b->pTexturedQuads)
    return creation_failed(b);

  // Replaces calloc's 0, which would be a valid palette index; a negative one is refused by
  // scene_surface_colour_texture.
  b->nHorizonColour = -1;
  return b;
}

// A null window selects the fixed colour format, and the frame begin then skips the swapchain
// settings.
tSceneGpuBackend* scene_gpu_backend_create_windowless(SDL_GPUDevice* device) {
  return scene_gpu_backend_create(device, nullptr);
}

// Accepts a half-built back end and frees the structure itself, so the caller's pointer is invalid
// afterwards. The device and the window are not released here, and the device must still exist
// during the call.
void scene_gpu_backend_destroy(tSceneGpuBackend* b) {
  if (!b) return;
  SDL_GPUDevice* device = b->pDevice;
  for (int set = 1; set < SCENE_TEXTURE_SETS; ++set) scene_texture_free(b, set);
  for (SDL_GPUTexture*& texture : b->apPaletteTextures) gpu_texture_release(device, &texture);
  for (SDL_GPUTexture*& texture : b->apSolidTextures) gpu_texture_release(device, &texture);

  gpu_texture_release(device, &b->pDepthTarget);
  gpu_texture_release(device, &b->pDepthCopy);
  gpu_texture_release(device, &b->pPrimeTarget);
  gpu_texture_release(device, &b->pSceneColour);
  gpu_texture_release(device, &b->pMsaaColour);
  gpu_texture_release(device, &b->pMsaaDepth);
  gpu_texture_release(device, &b->pHudTexture);
  gpu_texture_release(device, &b->pHudPalette);
  // A view that was not used holds null pointers, which the release function passes over.
  for (tSceneViewTarget& view : b->aViewTargets) {
    gpu_texture_release(device, &view.pColour);
    gpu_texture_release(device, &view.pDepth);
    gpu_texture_release(device, &view.pMsaaColour);
    gpu_texture_release(device, &view.pMsaaDepth);
  }

  release_transfer(device, &b->pVertexTransfer);
  release_transfer(device, &b->pSkyTransfer);
  release_transfer(device, &b->pColourQuadTransfer);
  release_transfer(device, &b->pTexturedQuadTransfer);
  release_transfer(device, &b->pShadowTransfer);
  release_transfer(device, &b->pCarTransfer);
  release_transfer(device, &b->pHudTransfer);
  release_transfer(device, &b->pHudPaletteTransfer);
  release_transfer(device, &b->pHudTileTransfer);
  release_buffer(device, &b->pHudTileBuffer);
  release_transfer(device, &b->pReadbackTransfer);
  release_buffer(device, &b->pVertexBuffer);
  release_buffer(device, &b->pHudQuadBuffer);
  release_buffer(device, &b->pSkyBuffer);
  release_buffer(device, &b->pColourQuadBuffer);
  release_buffer(device, &b->pTexturedQuadBuffer);
  release_buffer(device, &b->pShadowBuffer);
  release_buffer(device, &b->pCarBuffer);
  // SDL requires an acquired command buffer to be either submitted or cancelled; this one was
  // acquired for a frame that will not come.
  if (b->pNextCommandBuffer) SDL_CancelGPUCommandBuffer(b->pNextCommandBuffer);
  b->pNextCommandBuffer = nullptr;
  if (b->pFrameFence) {
    // A fence released in flight would be handed out again while in use.
    SDL_WaitForGPUFences(device, true, &b->pFrameFence, 1);
    SDL_ReleaseGPUFence(device, b->pFrameFence);
  }

  scene_pipelines_release(b);
  release_pipeline(device, &b->pMeshPipeline);
  release_pipeline(device, &b->pCarBodyPipeline);
  release_pipeline(device, &b->pShadowMeshPipeline);
  release_pipeline(device, &b->pHudPipeline);
  release_pipeline(device, &b->pHudScenePassPipeline);
  release_pipeline(device, &b->pHudScenePassOpaquePipeline);
  release_pipeline(device, &b->pColourQuadPipeline);
  release_pipeline(device, &b->pTexturedQuadPipeline);
  // Samplers have no helper here, so they are checked by hand; either can be null because creation
  // goes on without them.
  if (b->pSceneSampler) SDL_ReleaseGPUSampler(device, b->pSceneSampler);
  if (b->pNoMipSampler) SDL_ReleaseGPUSampler(device, b->pNoMipSampler);

  // free accepts null, so arrays that were not allocated need no check.
  std::free(b->pVertices);
  std::free(b->pRepackVertices);
  std::free(b->pCommands);
  std::free(b->pRepackCommands);
  std::free(b->pColourQuads);
  std::free(b->pHudTiles);
  std::free(b->pTexturedQuads);
  std::free(b->pCarVertices);
  // Comes last, since the lines above still read their pointers from the structure.
  std::free(b);
}
