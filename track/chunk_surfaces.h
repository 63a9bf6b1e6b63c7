// The eleven surfaces of a track chunk (road, verges, walls, roof and the
// five surfaces of the upper profile) as surface requests; the walks over
// every chunk and every building that the editor's geometry export and the
// GPU checks share; the editor's chunk highlight and its overlays (lane
// lines, the computer drivers' line, chunk markers, towers, the reference
// mesh). Main thread only.
#pragma once
#include <cstdint>

#include "track/render_types.h"
#include "track/surface_emission.h"

struct tGameRenderer;

constexpr int CHUNK_SURFACES = 11;
constexpr int SURFACE_ROOF = 5;

// Called with each quad of a surface; false stops the caller.
using tChunkSurfaceCallback = bool (*)(const tSurfaceRecord* quad, const tSurfaceRequest* request, void* user);

// The view's surface scale factor: a chunk surface's scale is its scale byte
// times this (set per view by the race frame).
extern float subdivide_scale;

// Builds the request of one surface of one chunk and hands each of its quads
// to the callback. True without a call when the surface is absent; false
// when the callback fails or an argument is out of range. With `drawing`
// the detail settings may turn textures into flat colours.
bool emit_chunk_surface(int32_t chunk, int16_t surface, bool drawing, tChunkSurfaceCallback callback, void* user);
// Every chunk's surfaces 0..10 in order, emitted into the atlas; stops at the
// first failure.
bool walk_chunks(tTextureAtlas* atlas, tEmitCallback callback, void* user);
// Every building's polygons (canonical: billboards keep their stored yaw).
bool walk_buildings(tTextureAtlas* atlas, tEmitCallback callback, void* user);

void set_chunk_highlight(int32_t first, int32_t last, int16_t kind, uint8_t colour);
void clear_chunk_highlight();

