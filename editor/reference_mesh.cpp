/*
 * Checks, copies and places one triangle mesh, and reads OBJ text into the same vertex and index
 * form. A host record passes through set_reference_mesh, which builds a complete private copy
 * before it frees the old one, so a refused record leaves the target unchanged. The query
 * functions then read the live copy and work out world corners or a palette colour on each call.
 * The OBJ path is separate: next_line feeds tObjReader line by line, and import_obj_stream turns
 * the collected corners into malloc'd arrays. Both paths report a result code, with an optional
 * text in the caller's buffer.
 */
#include "editor/reference_mesh.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/files.h"
#include "track/palette.h"

namespace {

// Owns its three arrays. The address handed out by reference_mesh_live stays the same, but the
// arrays behind it are freed by each successful replace, so array pointers must not be kept across
// one.
tReferenceMesh live_mesh = {};

// Declared apart from its definition because GCC takes the attribute only on a declaration; it
// makes the compiler check the arguments against the format.
void set_message(char* message, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_message(char* message, size_t size, const char* format, ...) {
  // A caller that wants no text passes null or size 0; a longer text than fits is cut and still
  // terminated.
  if (!message || size == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, size, format, args);
  va_end(args);
}

int32_t fail(int32_t code, char* message, size_t size, const char* text) {
  // Passed through "%s" so that a percent sign in the text is never read as a format.
  set_message(message, size, "%s", text);
  return code;
}

// The placement's rotation: about z by a, then y by b, then x by c.
void rotation_of(const float* degrees, double (*r)[3]) {
  // Degrees to radians (pi / 180).
  const double a = degrees[0] * 0.017453292, b = degrees[1] * 0.017453292, c = degrees[2] * 0.017453292;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
               sc = std::sin(c);
  // The product Rx(c) * Ry(b) * Rz(a) for column vectors, so the z turn acts first. With a = 90
  // and b = c = 0 the rows are about (0,-1,0), (1,0,0), (0,0,1), which takes (1,0,0) to (0,1,0).
  const double m[3][3] = {{ca * cb, -sa * cb, sb},
                          {ca * sb * sc + sa * cc, ca * cc - sa * sb * sc, -cb * sc},
                          {sa * sc - ca * sb * cc, sa * sb * cc + ca * sc, cb * cc}};
  std::memcpy(r, m, sizeof m);
}

// n = (B - A) x (C - A) of each triangle, summed into its corners and then
// normalised, wherever it is long enough to have a direction.
void compute_normals(tEdVertex* v, uint32_t vertex_count, const uint32_t* indices, uint32_t index_count) {
  // The sums below need a zero start, since the copied vertices still hold whatever the host had
  // in these fields. A vertex that no triangle uses keeps the zero normal.
  for (uint32_t i = 0; i < vertex_count; ++i) v[i].fNx = v[i].fNy = v[i].fNz = 0;
  for (uint32_t t = 0; t + 2 < index_count; t += 3) {
    // The indices are used unchecked here; set_reference_mesh has already refused those outside
    // the vertex array.
    tEdVertex &A = v[indices[t]], &B = v[indices[t + 1]], &C = v[indices[t + 2]];
    // Widened before subtracting, so that the difference of two large, close coordinates is not
    // rounded to float.
    const double e1[3] = {static_cast<double>(B.fX) - A.fX, static_cast<double>(B.fY) - A.fY,
                          static_cast<double>(B.fZ) - A.fZ};
    const double e2[3] = {static_cast<double>(C.fX) - A.fX, static_cast<double>(C.fY) - A.fY,
                          static_cast<double>(C.fZ) - A.fZ};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Unit length gives each triangle the same weight in its corners, whatever its area. Below the
    // limit the division would blow up rounding noise, or divide by zero for a triangle without
    // area.
    if (length > 1e-6)
      for (double& k : n) k /= length;
    for (tEdVertex* corner : {&A, &B, &C}) {
      corner->fNx = static_cast<float>(corner->fNx + n[0]);
      corner->fNy = static_cast<float>(corner->fNy + n[1]);
      corner->fNz = static_cast<float>(corner->fNz + n[2]);
    }
  }
  std::vector<bool> indexed;
  try {
    indexed.assign(vertex_count, false);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (uint32_t i = 0; i < index_count; ++i) indexed[indices[i]] = true;
  for (uint32_t i = 0; i < vertex_count; ++i) {
    if (!indexed[i]) continue;
    const double length = std::sqrt(static_cast<double>(v[i].fNx) * v[i].fNx +
                                    static_cast<double>(v[i].fNy) * v[i].fNy + static_cast<double>(v[i].fNz) * v[i].fNz);
    // Opposite faces can cancel to a sum near zero, which has no direction to scale up.
    if (length > 1e-6) {
      v[i].fNx = static_cast<float>(v[i].fNx / length);
      v[i].fNy = static_cast<float>(v[i].fNy / length);
      v[i].fNz = static_cast<float>(v[i].fNz / length);
    }
  }
}

}  // namespace

const char* reference_mesh_result_name(int32_t code) {
  switch (code) {
    case REFERENCE_MESH_OK: return "ok";
    case REFERENCE_MESH_INVALID_ARGUMENT: return "invalid argument";
    case REFERENCE_MESH_INVALID_VERSION: return "invalid version";
    case REFERENCE_MESH_INVALID_TOPOLOGY: return "invalid topology";
    case REFERENCE_MESH_INVALID_INDEX: return "invalid index";
    case REFERENCE_MESH_INVALID_TEXTURE: return "invalid texture";
    case REFERENCE_MESH_OUT_OF_MEMORY: return "out of memory";
    case REFERENCE_MESH_IO_FAILED: return "I/O failed";
    case REFERENCE_MESH_IMPORT_FAILED: return "import failed";
    default: return "unknown";
  }
}

// Frees with std::free, so the arrays must come from malloc. Clearing the struct afterwards makes
// a second release free null pointers, which does nothing; a struct must be zeroed before its
// first use here.
void reference_mesh_release(tReferenceMesh* mesh) {
  if (!mesh) return;
  std::free(mesh->pVertices);
  std::free(mesh->pIndices);
  std::free(mesh->pTexture);
  *mesh = {};
}

int32_t reference_mesh_check_record(const tEdReferenceMesh* record, char* message, size_t size) {
  // Cleared first, so that a success leaves an empty text and not one from an earlier call.
  set_message(message, size, "%s", "");
  if (!record) return fail(REFERENCE_MESH_INVALID_ARGUMENT, message, size, "reference mesh argument is NULL");
  if (record->uiSize != sizeof(tEdReferenceMesh) || record->uiVersion != ZANTOR_ED_REFERENCE_MESH_VERSION)
    return fail(REFERENCE_MESH_INVALID_VERSION, message, size, "reference mesh size/version is unsupported");
  return REFERENCE_MESH_OK;
}

// The target must be zeroed or hold an earlier copy, because its arrays are freed on success.
int32_t set_reference_mesh(tReferenceMesh* target, const tEdReferenceMesh* record, char* message, size_t size) {
  set_message(message, size, "%s", "");
  if (!target) return fail(REFERENCE_MESH_INVALID_ARGUMENT, message, size, "reference mesh argument is NULL");
  if (const int32_t code = reference_mesh_check_record(record, message, size)) return code;
  // A record without vertices is the way to remove the mesh: the target is emptied, the rest of
  // the record is not looked at, and the call succeeds.
  if (!record->pVertices || record->uiVertexCount == 0) {
    reference_mesh_release(target);
    return REFERENCE_MESH_OK;
  }
  const uint32_t vertex_count = record->uiVertexCount;
  // Without an index list each three vertices in a row are a triangle: 6 vertices make 2
  // triangles, 7 are refused. A count given without a list is refused too.
  if (!record->pIndices) {
    if (record->uiIndexCount != 0 || vertex_count % 3 != 0)
      return fail(REFERENCE_MESH_INVALID_TOPOLOGY, message, size, "reference vertex list is not triangles");
  } else if (record->uiIndexCount == 0 || record->uiIndexCount % 3 != 0) {
    return fail(REFERENCE_MESH_INVALID_TOPOLOGY, message, size, "reference index list is not triangles");
  }
  const uint32_t index_count = record->pIndices ? record->uiIndexCount : vertex_count;
  // In 64 bits so that width * 4 cannot wrap: a width of 0x40000000 would give 0 in 32 bits and
  // pass the stride test.
  const uint64_t width = record->uiTextureWidth, height = record->uiTextureHeight,
                 stride = record->uiTextureStride;
  if (record->pTexturePixels) {
    if (width == 0 || height == 0 || stride < width * 4)
      return fail(REFERENCE_MESH_INVALID_TEXTURE, message, size, "reference texture layout is invalid");
  } else if (width != 0 || height != 0 || stride != 0) {
    return fail(REFERENCE_MESH_INVALID_TEXTURE, message, size, "reference texture metadata has no pixels");
  }

  // Built apart from the target and zeroed, so that each failure below can release it at whatever
  // stage it has reached.
  tReferenceMesh made = {};
  made.pVertices = static_cast<tEdVertex*>(std::malloc(sizeof(tEdVertex) * static_cast<size_t>(vertex_count)));
  made.pIndices = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * static_cast<size_t>(index_count)));
  if (!made.pVertices || !made.pIndices) {
    reference_mesh_release(&made);
    return fail(REFERENCE_MESH_OUT_OF_MEMORY, message, size, "reference mesh allocation failed");
  }
  made.uiVertexCount = vertex_count;
  made.uiIndexCount = index_count;
  std::memcpy(made.pVertices, record->pVertices, sizeof(tEdVertex) * static_cast<size_t>(vertex_count));
  if (record->pIndices) {
    // Copied first and checked in the copy, so the values tested are the ones kept.
    std::memcpy(made.pIndices, record->pIndices, sizeof(uint32_t) * static_cast<size_t>(index_count));
    for (uint32_t i = 0; i < index_count; ++i)
      if (made.pIndices[i] >= vertex_count) {
        reference_mesh_release(&made);
        return fail(REFERENCE_MESH_INVALID_INDEX, message, size, "reference index is outside the vertex array");
      }
  } else {
    // Writes out the implied order 0, 1, 2..., so later code always has an index list to read.
    for (uint32_t i = 0; i < index_count; ++i) made.pIndices[i] = i;
  }

  if (record->pTexturePixels) {
    // Rows packed at width x 4; the product is checked before it is used.
    const uint64_t row = width * 4;
    // Divides instead of multiplying, as row * height itself could overflow; row is not 0 because
    // a width of 0 was refused above.
    const bool fits = height <= (static_cast<uint64_t>(SIZE_MAX) / 2) / row;
    made.pTexture = fits ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(row * height))) : nullptr;
    if (!made.pTexture) {
      reference_mesh_release(&made);
      return fail(REFERENCE_MESH_OUT_OF_MEMORY, message, size, "reference texture allocation failed");
    }
    // The source steps by its stride, the copy by the packed row. At width 3 and stride 16, 12
    // bytes of each row are kept and 4 bytes of padding dropped.
    for (uint64_t y = 0; y < height; ++y)
      std::memcpy(made.pTexture + y * row, record->pTexturePixels + y * stride, static_cast<size_t>(row));
    made.uiTextureWidth = record->uiTextureWidth;
    made.uiTextureHeight = record->uiTextureHeight;
    made.uiTextureStride = static_cast<uint32_t>(row);
  }

  std::memcpy(made.fTranslation, record->fTranslation, sizeof made.fTranslation);
  std::memcpy(made.fRotationDegrees, record->fRotationDegrees, sizeof made.fRotationDegrees);
  std::memcpy(made.fScale, record->fScale, sizeof made.fScale);
  made.uiFlags = record->uiFlags;
  // The host's normals are kept when the flag says it supplied them; otherwise they are computed.
  // Either way the stored flags say that normals are present.
  if (!(made.uiFlags & REFERENCE_MESH_NORMALS)) {
    compute_normals(made.pVertices, vertex_count, made.pIndices, index_count);
    made.uiFlags |= REFERENCE_MESH_NORMALS;
  }
  // Nothing can fail from here on. The assignment hands the arrays over to the target, so `made`
  // must not be released after it.
  reference_mesh_release(target);
  *target = made;
  return REFERENCE_MESH_OK;
}

int32_t reference_mesh_replace(const tEdReferenceMesh* record, char* message, size_t size) {
  return set_reference_mesh(&live_mesh, record, message, size);
}

void reference_mesh_free() { reference_mesh_release(&live_mesh); }

const tReferenceMesh* reference_mesh_live() { return &live_mesh; }

int32_t reference_mesh_triangle_count() {
  // The division is exact, since only counts divisible by 3 are stored. An empty mesh gives 0,
  // which makes the index tests of the functions below fail for every index.
  return live_mesh.pVertices && live_mesh.pIndices ? static_cast<int32_t>(live_mesh.uiIndexCount / 3) : 0;
}

bool reference_mesh_wireframe() { return (live_mesh.uiFlags & REFERENCE_MESH_EDGES) != 0; }

void reference_mesh_place(const tReferenceMesh* mesh, const float* point, float* world) {
  double r[3][3];
  rotation_of(mesh->fRotationDegrees, r);
  // Scale comes before the turn, so it acts along the mesh's own axes. With scale 2, a turn of 90
  // about z and a move of (10,0,0), the point (1,0,0) becomes (2,0,0), then (0,2,0), then
  // (10,2,0).
  const double p[3] = {static_cast<double>(point[0]) * mesh->fScale[0], static_cast<double>(point[1]) * mesh->fScale[1],
                       static_cast<double>(point[2]) * mesh->fScale[2]};
  for (int k = 0; k < 3; ++k)
    world[k] = static_cast<float>(r[k][0] * p[0] + r[k][1] * p[1] + r[k][2] * p[2] + mesh->fTranslation[k]);
}

// On false the corners are not to be used; some may already have been written.
bool reference_mesh_triangle(int32_t index, float (*corners)[3]) {
  if (!corners || index < 0 || index >= reference_mesh_triangle_count()) return false;
  for (int c = 0; c < 3; ++c) {
    const uint32_t v = live_mesh.pIndices[3 * index + c];
    if (v >= live_mesh.uiVertexCount) return false;
    const float point[3] = {live_mesh.pVertices[v].fX, live_mesh.pVertices[v].fY, live_mesh.pVertices[v].fZ};
    reference_mesh_place(&live_mesh, point, corners[c]);
  }
  return true;
}

int32_t reference_mesh_triangle_colour(int32_t index) {
  if (!live_mesh.pTexture || index < 0 || index >= reference_mesh_triangle_count()) return -1;
  // The texel under the triangle's centre, its coordinates wrapped.
  double u = 0, v = 0;
  for (int c = 0; c < 3; ++c) {
    const uint32_t k = live_mesh.pIndices[3 * index + c];
    if (k >= live_mesh.uiVertexCount) return -1;
    u += live_mesh.pVertices[k].fU / 3.0;
    v += live_mesh.pVertices[k].fV / 3.0;
  }
  // Converting a NaN or an infinity to an integer below would be undefined.
  if (!std::isfinite(u) || !std::isfinite(v)) return -1;
  // Subtracting the floor wraps negative values as well: -0.25 becomes 0.75, which is column 192
  // of a texture 256 wide.
  u -= std::floor(u);
  v -= std::floor(v);
  uint32_t x = static_cast<uint32_t>(u * live_mesh.uiTextureWidth), y = static_cast<uint32_t>(v * live_mesh.uiTextureHeight);
  // A tiny negative coordinate can round to exactly 1.0 after the wrap, which would be one column
  // or row past the end.
  if (x >= live_mesh.uiTextureWidth) x = live_mesh.uiTextureWidth - 1;
  if (y >= live_mesh.uiTextureHeight) y = live_mesh.uiTextureHeight - 1;
  const uint8_t* texel = live_mesh.pTexture + static_cast<size_t>(y) * live_mesh.uiTextureStride + 4 * x;
  // Eight-bit channels are cut to 0..63 (255 gives 63). Note the argument order: red, blue, green;
  // alpha is not used.
  return nearest_colour(texel[0] >> 2, texel[2] >> 2, texel[1] >> 2);
}

// ---- OBJ import ----

void imported_mesh_release(tImportedMesh* mesh) {
  if (!mesh) return;
  std::free(mesh->pVertices);
  std::free(mesh->pIndices);
  *mesh = {};
}

namespace {

// A piece of the line buffer, without a terminator and valid only until the next line is read into
// it.
struct tToken {
  const char* p;
  size_t n;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns how many tokens the line has, even beyond `capacity`, while storing no more than that. A
// caller can so tell a line with too many: "f 1 2 3 4 5" returns 6 with 5 stored.
size_t split_tokens(const char* line, size_t length, tToken* tokens, size_t capacity) {
  size_t count = 0, i = 0;
  while (i < length) {
    while (i < length && is_blank(line[i])) ++i;
    if (i >= length) break;
    const size_t start = i;
    while (i < length && !is_blank(line[i])) ++i;
    if (count < capacity) tokens[count] = {line + start, i - start};
    ++count;
  }
  return count;
}

bool token_is(const tToken& t, const char* word) { return t.n == std::strlen(word) && std::memcmp(t.p, word, t.n) == 0; }

// A token that is wholly a finite number (the C locale's form, whatever the
// host's locale).
bool parse_number(const tToken& t, float* out) {
  const char* p = t.p;
  const char* end = t.p + t.n;
  // std::from_chars does not take a leading plus sign.
  if (p < end && *p == '+') ++p;
  if (p == end) return false;
  double value = 0;
  const auto result = std::from_chars(p, end, value);
  // The end test refuses trailing characters as in "1.5x"; the finite test refuses "inf" and
  // "nan", which from_chars accepts.
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return false;
  const float f = static_cast<float>(value);
  // A value such as 1e39 fits a double but not a float.
  if (!std::isfinite(f)) return false;
  *out = f;
  return true;
}

// A 1-based index of 1..count, digits only.
bool parse_index(const char* p, const char* end, size_t count, size_t* out) {
  if (p == end) return false;
  uint64_t value = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Stopping as soon as the value passes `count` also keeps it from overflowing on a long row of
    // digits. With a count of 8, "12" fails at its second digit.
    if (value > count) return false;
  }
  // Zero names nothing, and subtracting 1 from it would wrap.
  if (value == 0) return false;
  *out = static_cast<size_t>(value - 1);
  return true;
}

// Collects the numbers of v, vt and vn lines in flat lists and expands each face corner into a
// full vertex of its own, so a position used by six corners is stored six times.
struct tObjReader {
  std::vector<float> positions, texcoords, normals;
  std::vector<tEdVertex> corners;
  size_t corners_with_normals = 0;

  // One face corner: "p", "p/t", "p//n" or "p/t/n".
  bool corner(const tToken& t) {
    const char* end = t.p + t.n;
    // For "7//3" both slashes are found with nothing between them: position index 6, no texture
    // coordinate, normal index 2. A third slash is refused.
    const char* s1 = static_cast<const char*>(std::memchr(t.p, '/', t.n));
    const char* s2 = s1 ? static_cast<const char*>(std::memchr(s1 + 1, '/', static_cast<size_t>(end - s1 - 1))) : nullptr;
    if (s2 && std::memchr(s2 + 1, '/', static_cast<size_t>(end - s2 - 1))) return false;
    size_t p = 0, tc = 0, n = 0;
    // The bound is what has been read so far, so a face can refer only to v, vt and vn lines above
    // it.
    if (!parse_index(t.p, s1 ? s1 : end, positions.size() / 3, &p)) return false;
    bool has_tc = false, has_n = false;
    if (s1) {
      const char* tc_end = s2 ? s2 : end;
      if (tc_end > s1 + 1) {
        if (!parse_index(s1 + 1, tc_end, texcoords.size() / 2, &tc)) return false;
        has_tc = true;
      } else if (!s2) {
        return false;  // "p/" names nothing
      }
      if (s2) {
        // An empty normal, as in "1/2/", fails here because parse_index refuses an empty range.
        if (!parse_index(s2 + 1, end, normals.size() / 3, &n)) return false;
        has_n = true;
      }
    }
    // Zeroed, so a corner without a texture coordinate or normal has zeros there.
    tEdVertex v = {};
    v.fX = positions[3 * p];
    v.fY = positions[3 * p + 1];
    v.fZ = positions[3 * p + 2];
    if (has_n) {
      v.fNx = normals[3 * n];
      v.fNy = normals[3 * n + 1];
      v.fNz = normals[3 * n + 2];
      ++corners_with_normals;
    }
    if (has_tc) {
      v.fU = texcoords[2 * tc];
      v.fV = texcoords[2 * tc + 1];
    }
    corners.push_back(v);
    return true;
  }

  // False for a malformed line.
  bool line(const char* text, size_t length) {
    tToken tokens[5];
    const size_t count = split_tokens(text, length, tokens, 5);
    if (count == 0) return true;
    const tToken& key = tokens[0];
    auto numbers = [&](std::vector<float>& into, size_t wanted) {
      // Extra numbers are ignored: "v 1 2 3 1" takes the first three.
      if (count < wanted + 1) return false;
      float v[3];
      for (size_t i = 0; i < wanted; ++i)
        if (!parse_number(tokens[1 + i], &v[i])) return false;
      // Appended only after the whole group has parsed, so the list lengths stay multiples of 3 or
      // 2, as the index arithmetic in corner() needs.
      into.insert(into.end(), v, v + wanted);
      return true;
    };
    if (token_is(key, "v")) return numbers(positions, 3);
    if (token_is(key, "vt")) return numbers(texcoords, 2);
    if (token_is(key, "vn")) return numbers(normals, 3);
    if (token_is(key, "f")) {
      // The keyword and exactly three corners; quads and larger polygons are not split but
      // refused. The size limit leaves room for three more corners within a 32-bit count.
      if (count != 4 || corners.size() > 0xFFFFFFF0u) return false;
      for (size_t i = 1; i < 4; ++i)
        if (!corner(tokens[i])) return false;
      return true;
    }
    // Other keywords and comment lines are skipped without an error.
    return true;
  }
};

// Reads the next line without its end into `line`; false at the end of the
// file. A line of more than OBJ_LINE_LIMIT characters sets *too_long.
bool next_line(FILE* file, char* line, size_t* length, bool* too_long) {
  size_t n = 0;
  int c = std::getc(file);
  // Only an end of file before any character ends the reading, so a last line without a line feed
  // is still returned.
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (n < OBJ_LINE_LIMIT) {
      line[n++] = static_cast<char>(c);
    } else {
      // A carriage return right before the line feed belongs to the line end.
      const int after = c == '\r' ? std::getc(file) : 0;
      // A line of exactly 1023 characters with a CR LF end is therefore accepted. In shorter lines
      // the carriage return stays in the text, where split_tokens treats it as a blank.
      if (after == '\n') break;
      *too_long = true;
      return true;
    }
    c = std::getc(file);
  }
  *length = n;
  return true;
}

}  // namespace

int32_t import_obj_stream(FILE* file, tImportedMesh* out, char* message, size_t size) {
  set_message(message, size, "%s", "");
  if (!file || !out) return fail(REFERENCE_MESH_INVALID_ARGUMENT, message, size, "OBJ import argument is NULL");
  tObjReader reader;
  char line[OBJ_LINE_LIMIT];
  size_t length = 0;
  bool too_long = false;
  unsigned number = 0;
  // The reader's vectors grow while lines are read, and running out of memory there must end as a
  // result code.
  try {
    while (next_line(file, line, &length, &too_long)) {
      ++number;
      if (too_long) return fail(REFERENCE_MESH_IMPORT_FAILED, message, size, "OBJ line exceeds importer limit");
      if (!reader.line(line, length)) {
        set_message(message, size, "malformed OBJ at line %u", number);
        return REFERENCE_MESH_IMPORT_FAILED;
      }
    }
  } catch (const std::bad_alloc&) {
    return REFERENCE_MESH_OUT_OF_MEMORY;
  }
  // getc gives EOF for a read error too, so without this test a file cut short by one could pass
  // as complete.
  if (std::ferror(file)) return fail(REFERENCE_MESH_IO_FAILED, message, size, "reference OBJ read failed");
  const size_t corners = reader.corners.size();
  // Normals must be on all corners or on none: 6 corners of which 3 have normals are refused, as
  // one flag has to speak for the whole mesh.
  if (corners == 0 || corners % 3 != 0 || (reader.corners_with_normals != 0 && reader.corners_with_normals != corners))
    return fail(REFERENCE_MESH_IMPORT_FAILED, message, size, "OBJ must contain triangles with consistent normals");
  tImportedMesh made = {};
  made.pVertices = static_cast<tEdVertex*>(std::malloc(sizeof(tEdVertex) * corners));
  made.pIndices = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * corners));
  if (!made.pVertices || !made.pIndices) {
    imported_mesh_release(&made);
    return REFERENCE_MESH_OUT_OF_MEMORY;
  }
  std::memcpy(made.pVertices, reader.corners.data(), sizeof(tEdVertex) * corners);
  for (size_t i = 0; i < corners; ++i) made.pIndices[i] = static_cast<uint32_t>(i);
  made.uiVertexCount = made.uiIndexCount = static_cast<uint32_t>(corners);
  made.bNormals = reader.corners_with_normals == corners;
  // `out` must be zeroed or hold an earlier import, because its arrays are freed here; after the
  // assignment the caller owns the new ones.
  imported_mesh_release(out);
  *out = made;
  return REFERENCE_MESH_OK;
}

int32_t import_obj(const char* path, tImportedMesh* out, char* message, size_t size) {
  set_message(message, size, "%s", "");
  if (!path || !out) return fail(REFERENCE_MESH_INVALID_ARGUMENT, message, size, "OBJ import argument is NULL");
  // Through the open that never waits: a pipe would hold the render worker
  // until a writer came, and the host could not cancel the call.
  FILE* file = fopen_regular(path, "rb");
  if (!file)
    return fail(REFERENCE_MESH_IO_FAILED, message, size,
                errno == EINVAL ? "reference OBJ is not a regular file" : "unable to open reference OBJ");
  // The stream version leaves the file open for its caller, so it is closed here whatever the
  // result.
  const int32_t result = import_obj_stream(file, out, message, size);
  std::fclose(file);
  return result;
}
