// The engine behind the editor interface: one game renderer made without a
// window (software, drawing the 8-bit frame and scaling it into the host's
// RGBA8 buffer, or on a windowless SDL GPU device whose frame is read back),
// the graphics settings, a staged track loaded for the editor with its
// generic textures and sky, one rendered view with the editor's overlays,
// test car and reference mesh, and the loaded track's geometry as vertex,
// index, primitive and material arrays. Results are the interface's codes
// (editor/zantor_editor.h); every failure leaves its message in the caller's
// error buffer. The render worker only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "editor/zantor_editor.h"

struct tTrackStage;

// At most this many quads are exported; the material table starts at 256
// entries and doubles up to 16384.
constexpr uint32_t EDITOR_GEOMETRY_MAX_QUADS = 24192;
constexpr int32_t EDITOR_FIRST_MATERIAL_CAPACITY = 256;
constexpr int32_t EDITOR_MAX_MATERIAL_CAPACITY = 16384;
// The camera type the editor's view is placed with before its own camera
// replaces it: the overhead camera (looking down on car record 0, which is
// the test car).
constexpr int32_t EDITOR_VIEW_CAMERA_TYPE = 4;

// The extracted geometry of one epoch.
struct tEditorGeometry {
  tEdVertex* pVertices;
  uint32_t uiVertexCount;
  uint32_t* pIndices;
  uint32_t uiIndexCount;
  tEdPrimitive* pPrimitives;
  uint32_t uiPrimitiveCount;
  tEdMaterial* pMaterials;
  uint32_t uiMaterialCount;
  uint32_t uiEpoch;
  bool bValid;
};

// Formats into the caller's buffer, always terminated; nothing for a null
// buffer or size 0.
void editor_format_error(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// 1 software, 2 windowless GPU; a failed switch keeps the renderer it had.
int32_t switch_renderer(uint32_t renderer_kind, char* error, size_t size);
// The record is checked by the caller. A GPU request that fails gives way
// to software; then the frame size and the GPU settings.
int32_t apply_graphics_settings(const tEdGraphicsSettings* settings, char* error, size_t size);
// Makes the renderer when there is none yet (preferred 1 software, 2 GPU,
// falling back to software when allowed), loads the staged track with its
// roots, the shade tables and the generic textures with the sky objects.
int32_t load_editor_track(const char* path, const tTrackStage* stage, const char* document_root,
                          const char* fallback_root, uint32_t preferred, bool fallback_allowed, char* error,
                          size_t size);
// One view of the loaded track into the host's RGBA8 pixels; the caller has
// checked the buffer (stride >= 4 x width, height x stride <= size).
int32_t render_editor_scene(uint8_t* pixels, uint32_t buffer_size, uint32_t stride, uint32_t width, uint32_t height,
                            char* error, size_t size);
// All chunks' surfaces, then all buildings' surfaces, each quad with four
// vertices, six indices and a primitive, and the deduplicated materials.
// Two extractions of one loaded track are byte-identical.
int32_t extract_track_geometry(tEditorGeometry* cache, char* error, size_t size);
void editor_geometry_release(tEditorGeometry* cache);

// Camera override, overlays, test car and reference mesh back to their
// initial state; the renderer (and a GPU device of the editor's own)
// destroyed; the generic-texture cache forgotten.
void editor_reset_all();
// The moving sections, once per tick.
void editor_advance(uint32_t ticks);
// Bit 0 software, bit 1 windowless GPU.
uint32_t editor_renderer_availability();
// 0 none yet, 1 software, 2 GPU.
uint32_t editor_current_renderer();
// Runs before a staged track is dropped (a failed load, an unload).
void editor_before_scene_drop();
