/*
 * Moves pixels and raw data between CPU memory and SDL GPU objects through temporary transfer
 * buffers. The two creators fill a transfer buffer, record a copy in a command buffer of their own
 * and submit it without waiting; the download runs the other way and blocks on a fence before it
 * reads. Each returns either a finished result or null or false, having released what it made on
 * the way. Mipmap generation differs in that it only records into the caller's command buffer,
 * which the caller must still submit.
 */
#include "gpu/gpu_resources.h"

#include <cstring>

// Counts how often the longer side can be halved before it reaches 1. For 640x400 the size runs
// 640, 320, 160, 80, 40, 20, 10, 5, 2, 1, which gives 10 levels.
int gpu_texture_mip_levels(int width, int height) {
  int size = width > height ? width : height;
  int levels = 1;
  while (size > 1) {
    size >>= 1;
    ++levels;
  }
  return levels;
}

SDL_GPUTexture* gpu_texture_create_rgba(SDL_GPUDevice* device, const uint8_t* pixels, int width, int height,
                                        bool mipmapped) {
  if (!device || !pixels || width <= 0 || height <= 0) return nullptr;
  const int levels = mipmapped ? gpu_texture_mip_levels(width, height) : 1;
  SDL_GPUTextureCreateInfo info{};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | (mipmapped ? SDL_GPU_TEXTUREUSAGE_COLOR_TARGET : 0);
  info.width = static_cast<Uint32>(width);
  info.height = static_cast<Uint32>(height);
  info.layer_count_or_depth = 1;
  info.num_levels = static_cast<Uint32>(levels);
  info.sample_count = SDL_GPU_SAMPLECOUNT_1;
  SDL_GPUTexture* texture = SDL_CreateGPUTexture(device, &info);
  if (!texture) return nullptr;

  const Uint32 bytes = static_cast<Uint32>(width) * static_cast<Uint32>(height) * 4;
  SDL_GPUTransferBufferCreateInfo transfer_info{};
  transfer_info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  transfer_info.size = bytes;
  SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device, &transfer_info);
  // Each step runs only if the one before it succeeded, so a failure anywhere leaves the later
  // pointers null and ends in the single cleanup branch at the copy pass test.
  void* mapped = transfer ? SDL_MapGPUTransferBuffer(device, transfer, false) : nullptr;
  SDL_GPUCommandBuffer* commands = mapped ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
  // Tests the mapping and not the command buffer, so the transfer buffer is unmapped before its
  // release even when no command buffer could be acquired.
  if (mapped) {
    std::memcpy(mapped, pixels, bytes);
    SDL_UnmapGPUTransferBuffer(device, transfer);
  }
  SDL_GPUCopyPass* copy = commands ? SDL_BeginGPUCopyPass(commands) : nullptr;
  if (!copy) {
    // An acquired command buffer has to be either submitted or cancelled; nothing was recorded in
    // it, so it is dropped.
    if (commands) SDL_CancelGPUCommandBuffer(commands);
    if (transfer) SDL_ReleaseGPUTransferBuffer(device, transfer);
    SDL_ReleaseGPUTexture(device, texture);
    return nullptr;
  }
  // Offset and row pitch stay 0, which SDL reads as rows packed to the region's width, matching
  // the memcpy above.
  SDL_GPUTextureTransferInfo source{};
  source.transfer_buffer = transfer;
  SDL_GPUTextureRegion region{};
  region.texture = texture;
  region.w = static_cast<Uint32>(width);
  region.h = static_cast<Uint32>(height);
  region.d = 1;
  SDL_UploadToGPUTexture(copy, &source, &region, false);
  // The pass must end before the mipmaps are recorded, because SDL does not allow a blit inside
  // another pass.
  SDL_EndGPUCopyPass(copy);
  // A texture without mip chain has no levels to generate.
  if (mipmapped) gpu_texture_generate_mipmaps(commands, texture, width, height);
  const bool submitted = SDL_SubmitGPUCommandBuffer(commands);
  // Releasing right after the submit is fine: SDL delays the actual freeing until the GPU has
  // finished with the buffer. The command buffer itself is used up by the submit, even a failed
  // one, so it is not cancelled below.
  SDL_ReleaseGPUTransferBuffer(device, transfer);
  if (!submitted) {
    SDL_ReleaseGPUTexture(device, texture);
    return nullptr;
  }
  return texture;
}

// Must be called outside any pass and after the upload of level 0 has been recorded, since each
// level is made from the one before it.
void gpu_texture_generate_mipmaps(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* texture, int width, int height) {
  if (!commands || !texture) return;
  const int levels = gpu_texture_mip_levels(width, height);
  // Clamps each side to 1 once it has been shifted away. An 8x2 texture has 4 levels: 8x2, 4x1,
  // 2x1 and 1x1, where the height would otherwise be 0 from level 2 on.
  const auto side = [](int size, int level) { return static_cast<Uint32>(size >> level > 0 ? size >> level : 1); };
  for (int level = 1; level < levels; ++level) {
    SDL_GPUBlitInfo blit{};
    blit.source.texture = texture;
    blit.source.mip_level = static_cast<Uint32>(level - 1);
    blit.source.w = side(width, level - 1);
    blit.source.h = side(height, level - 1);
    blit.destination.texture = texture;
    blit.destination.mip_level = static_cast<Uint32>(level);
    blit.destination.w = side(width, level);
    blit.destination.h = side(height, level);
    // The blit covers the whole destination level, so its old contents need not be loaded.
    blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
    blit.filter = SDL_GPU_FILTER_LINEAR;
    SDL_BlitGPUTexture(commands, &blit);
  }
}

// Follows the same steps as the texture upload, with one cleanup branch for a failure before the
// copy and another for a failed submit.
SDL_GPUBuffer* gpu_buffer_create_with_data(SDL_GPUDevice* device, int usage, const void* data, uint32_t size) {
  if (!device || !data || size == 0 || (usage != GPU_BUFFER_VERTEX && usage != GPU_BUFFER_INDEX)) return nullptr;
  SDL_GPUBufferCreateInfo info{};
  // The guard above admits only the two known usages, so anything that is not a vertex buffer here
  // is an index buffer.
  info.usage = usage == GPU_BUFFER_VERTEX ? SDL_GPU_BUFFERUSAGE_VERTEX : SDL_GPU_BUFFERUSAGE_INDEX;
  info.size = size;
  SDL_GPUBuffer* buffer = SDL_CreateGPUBuffer(device, &info);
  if (!buffer) return nullptr;

  SDL_GPUTransferBufferCreateInfo transfer_info{};
  transfer_info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  transfer_info.size = size;
  SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device, &transfer_info);
  void* mapped = transfer ? SDL_MapGPUTransferBuffer(device, transfer, false) : nullptr;
  SDL_GPUCommandBuffer* commands = mapped ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
  if (mapped) {
    std::memcpy(mapped, data, size);
    SDL_UnmapGPUTransferBuffer(device, transfer);
  }
  // A null pass stands for a failure in any of the steps since the transfer buffer was requested.
  SDL_GPUCopyPass* copy = commands ? SDL_BeginGPUCopyPass(commands) : nullptr;
  if (!copy) {
    if (commands) SDL_CancelGPUCommandBuffer(commands);
    if (transfer) SDL_ReleaseGPUTransferBuffer(device, transfer);
    SDL_ReleaseGPUBuffer(device, buffer);
    return nullptr;
  }
  SDL_GPUTransferBufferLocation source{};
  source.transfer_buffer = transfer;
  SDL_GPUBufferRegion region{};
  region.buffer = buffer;
  region.size = size;
  SDL_UploadToGPUBuffer(copy, &source, &region, false);
  SDL_EndGPUCopyPass(copy);
  const bool submitted = SDL_SubmitGPUCommandBuffer(commands);
  SDL_ReleaseGPUTransferBuffer(device, transfer);
  if (!submitted) {
    SDL_ReleaseGPUBuffer(device, buffer);
    return nullptr;
  }
  return buffer;
}

// Blocks the calling thread until the GPU has done the copy, so it stalls rendering if used every
// frame. The pixels are written only on success.
bool gpu_texture_download_rgba(SDL_GPUDevice* device, SDL_GPUTexture* texture, int level, int width, int height,
                               uint8_t* pixels) {
  // Width and height are those of the chosen level, not of level 0: level 2 of a 640x400 texture
  // is read as 160x100.
  if (!device || !texture || !pixels || width <= 0 || height <= 0 || level < 0) return false;
  const Uint32 bytes = static_cast<Uint32>(width) * static_cast<Uint32>(height) * 4;
  SDL_GPUTransferBufferCreateInfo transfer_info{};
  transfer_info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
  transfer_info.size = bytes;
  SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device, &transfer_info);
  if (!transfer) return false;
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
  SDL_GPUCopyPass* copy = commands ? SDL_BeginGPUCopyPass(commands) : nullptr;
  if (!copy) {
    if (commands) SDL_CancelGPUCommandBuffer(commands);
    SDL_ReleaseGPUTransferBuffer(device, transfer);
    return false;
  }
  SDL_GPUTextureRegion region{};
  region.texture = texture;
  region.mip_level = static_cast<Uint32>(level);
  region.w = static_cast<Uint32>(width);
  region.h = static_cast<Uint32>(height);
  region.d = 1;
  SDL_GPUTextureTransferInfo destination{};
  destination.transfer_buffer = transfer;
  SDL_DownloadFromGPUTexture(copy, &region, &destination);
  SDL_EndGPUCopyPass(copy);
  // The fence is needed because a plain submit returns before the copy has run, and the transfer
  // buffer holds no valid data until then.
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
  bool ok = fence && SDL_WaitForGPUFences(device, true, &fence, 1);
  if (fence) SDL_ReleaseGPUFence(device, fence);
  if (ok) {
    // Cycling must stay off here: it could swap in a different backing buffer and lose the
    // downloaded data.
    void* mapped = SDL_MapGPUTransferBuffer(device, transfer, false);
    ok = mapped != nullptr;
    if (ok) {
      std::memcpy(pixels, mapped, bytes);
      SDL_UnmapGPUTransferBuffer(device, transfer);
    }
  }
  // Reached on success and failure alike once the work was submitted, so the transfer buffer is
  // released in one place.
  SDL_ReleaseGPUTransferBuffer(device, transfer);
  return ok;
}

SDL_GPUTexture* gpu_target_texture_create(SDL_GPUDevice* device, SDL_GPUTextureFormat format,
                                          SDL_GPUTextureUsageFlags usage, int width, int height, int samples) {
  SDL_GPUTextureCreateInfo info{};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = format;
  info.usage = usage;
  info.width = static_cast<Uint32>(width);
  info.height = static_cast<Uint32>(height);
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  // The enum values are not the counts themselves: 4 samples is SDL_GPU_SAMPLECOUNT_4, whose value
  // is 2.
  info.sample_count = static_cast<SDL_GPUSampleCount>(samples);
  return SDL_CreateGPUTexture(device, &info);
}

// The address must not be null, though the pointer it holds may be. Because that pointer is
// cleared, a second call does nothing.
void gpu_texture_release(SDL_GPUDevice* device, SDL_GPUTexture** texture) {
  if (*texture) SDL_ReleaseGPUTexture(device, *texture);
  *texture = nullptr;
}
