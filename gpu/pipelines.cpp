/*
 * Turns a short description into a complete SDL graphics pipeline. The structures start zeroed,
 * the description fills in what varies, and the blend, vertex and depth parts are set only when
 * asked for. The result is SDL's own return value, so a failure arrives as null, and a pipeline
 * that is returned has to be released by its owner.
 */
#include "gpu/pipelines.h"

SDL_GPUGraphicsPipeline* gpu_pipeline_create(SDL_GPUDevice* device, const tGpuPipelineDesc& desc) {
  SDL_GPUColorTargetDescription target{};
  target.format = desc.eColourFormat;
  if (desc.bAlphaBlend) {
    target.blend_state.enable_blend = true;
    target.blend_state.src_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA;
    target.blend_state.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    target.blend_state.color_blend_op = SDL_GPU_BLENDOP_ADD;
    // Alpha uses a factor of one, not its own value: 0.25 drawn over 0.5 gives 0.25 + 0.5 * 0.75 =
    // 0.625.
    target.blend_state.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    target.blend_state.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    target.blend_state.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
  }

  SDL_GPUVertexBufferDescription buffer{};
  buffer.slot = 0;
  buffer.pitch = desc.uiVertexPitch;
  buffer.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;

  SDL_GPUGraphicsPipelineCreateInfo info{};
  info.vertex_shader = desc.pVertexShader;
  info.fragment_shader = desc.pFragmentShader;
  // With a pitch of 0 the vertex input stays empty, and the attributes of the description are
  // ignored.
  if (desc.uiVertexPitch) {
    info.vertex_input_state.vertex_buffer_descriptions = &buffer;
    info.vertex_input_state.num_vertex_buffers = 1;
    info.vertex_input_state.vertex_attributes = desc.pAttributes;
    info.vertex_input_state.num_vertex_attributes = desc.uiAttributeCount;
  }
  info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
  info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
  info.rasterizer_state.cull_mode = desc.eCull;
  info.rasterizer_state.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
  info.depth_stencil_state.enable_depth_test = desc.bDepthTest;
  info.depth_stencil_state.enable_depth_write = desc.bDepthWrite;
  info.depth_stencil_state.compare_op = desc.eDepthCompare;
  // Points at a local, as the vertex buffer does; both must live until the create call below.
  info.target_info.color_target_descriptions = &target;
  info.target_info.num_color_targets = 1;
  if (desc.bDepthTarget) {
    info.target_info.depth_stencil_format = SDL_GPU_TEXTUREFORMAT_D32_FLOAT;
    info.target_info.has_depth_stencil_target = true;
  }
  return SDL_CreateGPUGraphicsPipeline(device, &info);
}
