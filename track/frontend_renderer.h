// The front-end render facade that every menu screen draws through.
#pragma once
#include <SDL3/SDL_gpu.h>

struct tFrontendRenderer;

// A facade with its software back end, and a GPU back end when both handles
// exist; with two nulls a windowless facade. Starts in software mode.
tFrontendRenderer* frontend_render_create(SDL_GPUDevice* device, SDL_Window* window);
void frontend_render_destroy(tFrontendRenderer* facade);
// The requested mode: 1 software, 0 GPU; 1 for a null facade.
int frontend_render_wants_software(const tFrontendRenderer* facade);
// Nonzero requests software; 0 the GPU, taken only with a GPU back end.
void frontend_render_set_software(tFrontendRenderer* facade, int software);
// Nonzero while the facade draws in software into the 8-bit frame.
int frontend_render_is_software(const tFrontendRenderer* facade);
