// The game renderer facade: the only door to the 3-D view's renderers.
#pragma once
#include <SDL3/SDL_gpu.h>

struct tGameRenderer;
struct tDebugOverlay;
struct tCrtFilter;

// The race's facade; null in the pure software path of older screens.
extern tGameRenderer* renderer;

// A facade for the device and window (both may be null); starts in software.
tGameRenderer* game_render_create(SDL_GPUDevice* device, SDL_Window* window);
void game_render_destroy(tGameRenderer* facade);
// Each of these does nothing (or answers 0) for a null facade, except
// game_render_is_software, whose facade must exist.
void game_render_set_debug_overlay(tGameRenderer* facade, tDebugOverlay* overlay);
void game_render_set_crt_filter(tGameRenderer* facade, tCrtFilter* filter);
// 1 software, 0 GPU.
int game_render_is_software(const tGameRenderer* facade);
// Nonzero requests software (and ends split view), 0 the GPU.
void game_render_set_software(tGameRenderer* facade, int software);
int game_render_is_split_view(const tGameRenderer* facade);
void game_render_set_split_view(tGameRenderer* facade, int split_view);
