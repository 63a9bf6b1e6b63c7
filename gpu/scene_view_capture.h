// Offscreen views of a frame: the rear-view mirror inset and the halves of a
// split screen. The game view draws such a view into the frame's queues,
// the capture renders what was queued since into one of two offscreen
// targets and empties the 3-D queues again, and the view's texture is later
// drawn as a textured quad of the main frame. Differences from the main
// frame: signs are drawn in their plain pipelines between bfBuilding and
// tree (never with the depth copy); colour quads queued so far are dropped;
// no HUD, CRT filter, overlay, readback or submission (the work runs when
// the frame is submitted). Rendering thread only.
#pragma once
#include <SDL3/SDL_gpu.h>

struct tSceneGpuBackend;

// Marks where the view's textured 2-D quads begin.
void scene_begin_view(tSceneGpuBackend* b);
// Renders the view into target 0 or 1 at width x height (1 at least, times
// the render scale when it is above 0.25, at most 8192) and returns its
// colour texture; none without a back end, for another index, without the
// frame's command buffer, or when the targets cannot be made (the queues
// are emptied then too). The sky must be set again for the next view.
SDL_GPUTexture* scene_capture_view(tSceneGpuBackend* b, int target, int width, int height);
// The size a capture of width x height renders at.
void scene_capture_size(const tSceneGpuBackend* b, int width, int height, int* out_width, int* out_height);
