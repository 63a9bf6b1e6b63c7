// What the track scene's editor overlays read of the editor interface: the
// overlay flags and chunk selection an embedding editor sets, the track
// queries behind lane lines and chunk markers, and the editor's reference
// mesh. The embedding interface itself is not built yet: the flags and the
// selection are plain globals here, and there is no reference mesh.
#pragma once
#include <cstdint>

// Overlay flags.
constexpr int32_t EDITOR_OVERLAY_SELECTION = 0x4;
constexpr int32_t EDITOR_OVERLAY_LANES = 0x8;
constexpr int32_t EDITOR_OVERLAY_AI_LINE = 0x10;
constexpr int32_t EDITOR_OVERLAY_FLAGGED = 0x40;
constexpr int32_t EDITOR_OVERLAY_MOVING = 0x80;
constexpr int32_t EDITOR_OVERLAY_REFERENCE = 0x200;
constexpr int32_t EDITOR_OVERLAY_TOWERS = 0x1000;
constexpr int32_t EDITOR_OVERLAY_NO_WRAP = 0x2000;

extern int32_t editor_overlay_flags;
extern int32_t editor_selection_first, editor_selection_last;  // -1 = not set

// True when every bit of `mask` is set (false for an empty mask).
bool editor_overlay_has(int32_t mask);
// The selected chunks, lower first, while selection is on and both ends set.
bool editor_overlay_selection(int32_t* first, int32_t* last);
// Road width at the chunk (distance of road-edge points 2 and 3); 0 outside.
float editor_chunk_width(int32_t chunk);
bool editor_chunk_centre(int32_t chunk, float* out);
// Lane 0..3 at the chunk from the track's lane offsets.
bool editor_lane_point(int32_t chunk, int32_t lane, float* out);
// A thin horizontal quad of half-width `half_width` around the segment a-b.
bool editor_segment_quad(const float* a, const float* b, float half_width, float (*quad)[3]);
bool editor_chunk_flagged(int32_t chunk);
int32_t editor_moving_section_count();
bool editor_moving_section_chunk(int32_t index, int32_t* chunk);
// Corners of chunk marker shape 0 or 1, variant 0 or 1, on the chunk's
// first point row.
bool editor_chunk_marker_shape(int32_t chunk, int32_t shape, int32_t variant, float (*corners)[3]);
int32_t reference_mesh_triangle_count();
bool reference_mesh_wireframe();
bool reference_mesh_triangle(int32_t index, float (*corners)[3]);
