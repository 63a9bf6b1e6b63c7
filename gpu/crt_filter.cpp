#include "gpu/crt_filter.h"

// The filter's shaders are not built yet: it cannot be made, and presentation
// uses its plain blit.

tCrtFilter* crt_filter_create(SDL_GPUDevice*, SDL_Window*) { return nullptr; }
void crt_filter_destroy(tCrtFilter*) {}
void crt_filter_set_mode(tCrtFilter*, int) {}
void crt_filter_apply(tCrtFilter*, SDL_GPUCommandBuffer*, SDL_GPUTexture*, uint32_t, uint32_t, SDL_GPUTexture*,
                      uint32_t, uint32_t, uint32_t, uint32_t) {}
