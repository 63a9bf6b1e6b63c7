// The reference mesh an embedding editor lays over the track (a model of the
// real circuit, say): a triangle mesh with an optional RGBA8 texture, placed
// by translation, rotation and scale, drawn as world objects or as edges
// while its overlay bit is set. The host's record is checked and copied
// whole; an importer reads triangle OBJ files into the same vertex form.
// One live mesh; the render worker only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "editor/zantor_editor.h"

// Result codes of this module.
constexpr int32_t REFERENCE_MESH_OK = 0;
constexpr int32_t REFERENCE_MESH_INVALID_ARGUMENT = 1;
constexpr int32_t REFERENCE_MESH_INVALID_VERSION = 2;
constexpr int32_t REFERENCE_MESH_INVALID_TOPOLOGY = 3;
constexpr int32_t REFERENCE_MESH_INVALID_INDEX = 4;
constexpr int32_t REFERENCE_MESH_INVALID_TEXTURE = 5;
constexpr int32_t REFERENCE_MESH_OUT_OF_MEMORY = 6;
constexpr int32_t REFERENCE_MESH_IO_FAILED = 7;
constexpr int32_t REFERENCE_MESH_IMPORT_FAILED = 8;

constexpr uint32_t REFERENCE_MESH_NORMALS = 0x1;
constexpr uint32_t REFERENCE_MESH_EDGES = 0x2;
// The longest OBJ line the importer takes, without its line end.
constexpr size_t OBJ_LINE_LIMIT = 1023;

// A copied mesh: its own vertices and indices, the texture rows packed at
// width x 4 bytes, and the placement. Empty without vertices.
struct tReferenceMesh {
  tEdVertex* pVertices;
  uint32_t uiVertexCount;
  uint32_t* pIndices;
  uint32_t uiIndexCount;
  uint8_t* pTexture;
  uint32_t uiTextureWidth, uiTextureHeight, uiTextureStride;
  float fTranslation[3];
  float fRotationDegrees[3];
  float fScale[3];
  uint32_t uiFlags;
};

// What the OBJ importer read: one vertex per face corner, indices 0, 1, 2...
struct tImportedMesh {
  tEdVertex* pVertices;
  uint32_t uiVertexCount;
  uint32_t* pIndices;
  uint32_t uiIndexCount;
  bool bNormals;  // every corner came with a normal
};

// "ok", "invalid argument", ... ; "unknown" for any other code.
const char* reference_mesh_result_name(int32_t code);

// The record's own rules: REFERENCE_MESH_INVALID_ARGUMENT for none,
// REFERENCE_MESH_INVALID_VERSION unless its size is exactly this version's
// 104 bytes and its version 1; REFERENCE_MESH_OK otherwise.
int32_t reference_mesh_check_record(const tEdReferenceMesh* record, char* message, size_t size);
// Checks the record and replaces the target with a copy of it; on failure
// the target stays as it was and the message says why.
int32_t set_reference_mesh(tReferenceMesh* target, const tEdReferenceMesh* record, char* message, size_t size);
void reference_mesh_release(tReferenceMesh* mesh);
// The same on the live mesh.
int32_t reference_mesh_replace(const tEdReferenceMesh* record, char* message, size_t size);
void reference_mesh_free();
const tReferenceMesh* reference_mesh_live();

// What the track renderer draws: index count / 3 triangles, as edges or
// filled, each with its three world corners (scaled, turned about z, y and
// x in that order, moved), and the palette colour of the texture at its
// centre (-1 without a texture).
int32_t reference_mesh_triangle_count();
bool reference_mesh_wireframe();
bool reference_mesh_triangle(int32_t index, float (*corners)[3]);
int32_t reference_mesh_triangle_colour(int32_t index);
// A mesh point in the world by a mesh's placement.
void reference_mesh_place(const tReferenceMesh* mesh, const float* point, float* world);

// Reads a triangle OBJ file (v, vt, vn and three-corner f lines, 1-based
// indices) into `out`, which is replaced only on success. Only a regular
// file is read: a pipe, a device or a folder gives REFERENCE_MESH_IO_FAILED
// at once.
int32_t import_obj(const char* path, tImportedMesh* out, char* message, size_t size);
// The same from an open stream.
int32_t import_obj_stream(FILE* file, tImportedMesh* out, char* message, size_t size);
void imported_mesh_release(tImportedMesh* mesh);
