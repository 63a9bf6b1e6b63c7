// The reference mesh's OBJ importer on arbitrary bytes, and the mesh copy on
// what it accepts: no input may make either read or write outside its
// buffers, and an accepted mesh has only indices inside its vertices.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "editor/reference_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!stream) return 0;
  tImportedMesh mesh = {};
  char message[128];
  const int32_t code = import_obj_stream(stream, &mesh, message, sizeof message);
  std::fclose(stream);
  if (code == REFERENCE_MESH_OK) {
    if (mesh.uiVertexCount == 0 || mesh.uiVertexCount % 3 != 0 || mesh.uiIndexCount != mesh.uiVertexCount) std::abort();
    tEdReferenceMesh record = {};
    record.uiSize = sizeof record;
    record.uiVersion = ZANTOR_ED_REFERENCE_MESH_VERSION;
    record.pVertices = mesh.pVertices;
    record.uiVertexCount = mesh.uiVertexCount;
    record.pIndices = mesh.pIndices;
    record.uiIndexCount = mesh.uiIndexCount;
    record.fScale[0] = record.fScale[1] = record.fScale[2] = 1;
    tReferenceMesh copy = {};
    if (set_reference_mesh(&copy, &record, message, sizeof message) != REFERENCE_MESH_OK) std::abort();
    reference_mesh_release(&copy);
  }
  imported_mesh_release(&mesh);
  return 0;
}
