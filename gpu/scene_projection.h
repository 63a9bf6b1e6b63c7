// The GPU scene's view-projection: one column-major 4x4 matrix per view from
// the stored camera and projection, the viewport, the reference height and
// the field-of-view multiplier, reproducing the software renderer's
// perspective (a focal factor from the view distance and the projection
// scale, the vertical centre offset of a 200-line screen, no horizontal
// offset); depth 0 lies at view depth 10. A stored override (the VR eyes)
// replaces it.
#pragma once

struct tSceneGpuBackend;

// Writes the 16 floats in the order the shaders read `mvpMatrix`.
void scene_view_projection(const tSceneGpuBackend* b, float* matrix);
// Normalised device x and y of a view-space point; false (nothing written)
// without a back end or for view z <= 0.
bool scene_project_to_ndc(const tSceneGpuBackend* b, double view_x, double view_y, double view_z, float* out_x,
                          float* out_y);
// True when `count` points (x, y, z at the start of every `stride` floats)
// through `mvp` (column-major, as the shaders read it) all lie on the far
// side of one and the same edge of the view (left, right, bottom, top) or
// all behind the eye: a mesh made of them cannot show a pixel. Only the
// view's sides count, not its depth range: the pipelines clamp depth.
bool scene_points_outside_view(const float* mvp, const float* points, int count, int stride);
