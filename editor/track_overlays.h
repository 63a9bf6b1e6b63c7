// The editor's overlays in the race scene, each gated by an editor overlay
// flag: lane lines, the computer drivers' line, signs and towers with the
// track scene (the scene calls draw_track_overlays through its hook table);
// the reference mesh after the editor's test car; and the chunk highlight of
// the editor's selection. Main thread only.
#pragma once
#include <cstdint>

#include "track/render_types.h"

struct tGameRenderer;
struct tEmittedSurface;

// The chunk highlight follows the editor's selection (none without one).
void update_chunk_highlight();
void draw_track_overlays(tGameRenderer* r);
void draw_lane_line(tGameRenderer* r, int32_t lane, uint8_t colour, bool closed);
void draw_chunk_marker(tGameRenderer* r, int32_t chunk, int32_t shape, uint8_t colour);
void draw_reference_mesh_overlay(tGameRenderer* r);
// The thin quad along edge `edge` of a polygon of `count` points with the
// given unit normal (the reference mesh's wireframe).
bool reference_edge_quad(const float (*points)[3], int32_t count, const float* normal, int32_t edge,
                         tSurfaceRecord* quad);
bool reference_quad_edge(const tEmittedSurface* surface, int32_t edge, tSurfaceRecord* quad);
