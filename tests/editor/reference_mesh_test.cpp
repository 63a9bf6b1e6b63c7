// The reference mesh: the checks and copy of a host's record, its normals,
// texture and placement, and the OBJ importer on files written here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/screen.h"
#include "editor/reference_mesh.h"
#include "tests/support/run_program.h"

namespace {

// Absolute tolerance for computed normals and placed points: in floating point a quarter turn
// leaves a tiny remainder where the tables say 0. Values that are merely copied are compared
// exactly.
constexpr float EPS = 1e-4f;

// The smallest record the checks accept, which the tests then alter. It keeps the caller's
// pointer, so the vertex array has to outlive it.
tEdReferenceMesh record(const tEdVertex* vertices, uint32_t count) {
  tEdReferenceMesh m = {};
  m.uiSize = sizeof m;
  m.uiVersion = 1;
  m.pVertices = vertices;
  m.uiVertexCount = count;
  // The zeroed record would have a scale of 0, which puts every point onto the translation.
  for (float& s : m.fScale) s = 1;
  return m;
}

// Fields run position, normal, texture coordinates. The corners wind counter-clockwise seen from
// +z, and the normals are left at zero.
const tEdVertex TRIANGLE[3] = {{0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 0, 0, 1}};
// One vertex more than two triangles need.
const tEdVertex SEVEN[7] = {};

TEST(ReferenceMesh, RecordTable) {
  // These arrays are static because the lambdas below capture nothing, as their conversion to a
  // plain function pointer requires, and such a lambda cannot use the address of an automatic
  // local.
  static const uint32_t indices[6] = {0, 1, 2, 2, 1, 0};
  // Index 3 is one past the last of TRIANGLE's three vertices.
  static const uint32_t bad_index[3] = {0, 1, 3};
  static const uint8_t pixels[16] = {};
  const struct {
    const char* what;
    // Spoils one aspect of an otherwise accepted record, so the code and message can be traced to
    // a single check.
    void (*change)(tEdReferenceMesh&);
    int32_t code;
    const char* message;
  } cases[] = {
      {"size 112", [](tEdReferenceMesh& m) { m.uiSize = 112; }, 2, "reference mesh size/version is unsupported"},
      {"version 2", [](tEdReferenceMesh& m) { m.uiVersion = 2; }, 2, "reference mesh size/version is unsupported"},
      {"seven vertices",
       [](tEdReferenceMesh& m) {
         // Pointer and count change together, so the array really holds the seven vertices claimed
         // and just the division by three fails.
         m.pVertices = SEVEN;
         m.uiVertexCount = 7;
       },
       3, "reference vertex list is not triangles"},
      {"index count without indices", [](tEdReferenceMesh& m) { m.uiIndexCount = 3; }, 3,
       "reference vertex list is not triangles"},
      {"four indices",
       [](tEdReferenceMesh& m) {
         m.pIndices = indices;
         // The four indices read are 0, 1, 2, 2, all inside the vertex array, which leaves the
         // count as the sole reason for refusal.
         m.uiIndexCount = 4;
       },
       3, "reference index list is not triangles"},
      {"indices without a count", [](tEdReferenceMesh& m) { m.pIndices = indices; }, 3,
       "reference index list is not triangles"},
      {"index outside",
       [](tEdReferenceMesh& m) {
         m.pIndices = bad_index;
         // A multiple of three, so the record passes the triangle check and reaches the range
         // check, with code 4 instead of 3.
         m.uiIndexCount = 3;
       },
       4, "reference index is outside the vertex array"},
      {"texture without width",
       [](tEdReferenceMesh& m) {
         m.pTexturePixels = pixels;
         // The width stays 0 from record(), while height and stride would suit a texture one pixel
         // wide.
         m.uiTextureHeight = 1;
         m.uiTextureStride = 4;
       },
       5, "reference texture layout is invalid"},
      {"stride short of a row",
       [](tEdReferenceMesh& m) {
         m.pTexturePixels = pixels;
         m.uiTextureWidth = 2;
         m.uiTextureHeight = 2;
         // Two pixels of four bytes need 8 bytes a row; 7 is one short.
         m.uiTextureStride = 7;
       },
       5, "reference texture layout is invalid"},
      {"texture size without pixels", [](tEdReferenceMesh& m) { m.uiTextureStride = 4; }, 5,
       "reference texture metadata has no pixels"},
  };
  tReferenceMesh target = {};
  tEdReferenceMesh good = record(TRIANGLE, 3);
  char message[128];
  // Fills the target first, so that the refusals below have a mesh to preserve.
  ASSERT_EQ(set_reference_mesh(&target, &good, message, sizeof message), 0);
  for (const auto& c : cases) {
    // Built afresh for each case, so one change does not carry over into the next.
    tEdReferenceMesh m = record(TRIANGLE, 3);
    c.change(m);
    EXPECT_EQ(set_reference_mesh(&target, &m, message, sizeof message), c.code) << c.what;
    EXPECT_STREQ(message, c.message) << c.what;
    EXPECT_EQ(target.uiVertexCount, 3u) << c.what << ": a refused record keeps the mesh";
  }
  EXPECT_EQ(set_reference_mesh(nullptr, &good, message, sizeof message), 1);
  EXPECT_STREQ(message, "reference mesh argument is NULL");
  EXPECT_EQ(set_reference_mesh(&target, nullptr, message, sizeof message), 1);
  // No vertices empties the mesh.
  tEdReferenceMesh none = record(nullptr, 3);
  // The null pointer decides here although the count says 3, and emptying counts as success, not
  // as a refusal.
  EXPECT_EQ(set_reference_mesh(&target, &none, message, sizeof message), 0);
  EXPECT_EQ(target.pVertices, nullptr);
  // Filled again, so the second way of emptying, a valid pointer with a count of 0, also starts
  // from a mesh with vertices.
  EXPECT_EQ(set_reference_mesh(&target, &good, message, sizeof message), 0);
  none = record(TRIANGLE, 0);
  EXPECT_EQ(set_reference_mesh(&target, &none, message, sizeof message), 0);
  EXPECT_EQ(target.uiVertexCount, 0u);
  reference_mesh_release(&target);
}

TEST(ReferenceMesh, ResultNames) {
  const char* names[] = {"ok", "invalid argument", "invalid version", "invalid topology", "invalid index",
                         "invalid texture", "out of memory", "I/O failed", "import failed"};
  // The position in the array is the result code: 3 is what the seven-vertex record gets, 8 what a
  // malformed OBJ gets. The two checks after the loop take the codes just outside either end.
  for (int32_t code = 0; code < 9; ++code) EXPECT_STREQ(reference_mesh_result_name(code), names[code]);
  EXPECT_STREQ(reference_mesh_result_name(9), "unknown");
  EXPECT_STREQ(reference_mesh_result_name(-1), "unknown");
}

TEST(ReferenceMesh, NormalsAreComputedUnlessGivenAndTheTextureIsPacked) {
  tReferenceMesh target = {};
  char message[128];
  // Two triangles sharing an edge at a right angle, one facing +z and one
  // +y: the shared corners get the normalised sum.
  const tEdVertex folded[4] = {{0, 0, 0, 9, 9, 9, 0, 0}, {1, 0, 0, 9, 9, 9, 0, 0}, {0, 1, 0, 9, 9, 9, 0, 0},
                               {0, 0, 1, 9, 9, 9, 0, 0}};
  // Winding sets the facing: 0, 1, 2 gives x cross y = +z, and 0, 3, 1 gives z cross x = +y.
  // Vertices 0 and 1 are shared, so their sum (0, 1, 1) is divided by the square root of 2, about
  // 0.707 on both axes. The 9s in the vertices are markers that a computed normal must overwrite.
  const uint32_t indices[6] = {0, 1, 2, 0, 3, 1};
  tEdReferenceMesh m = record(folded, 4);
  m.pIndices = indices;
  m.uiIndexCount = 6;
  // A 2x2 texture in rows of 12 bytes.
  const uint8_t pixels[24] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0};
  m.pTexturePixels = pixels;
  m.uiTextureWidth = m.uiTextureHeight = 2;
  // Two pixels take 8 bytes, so each source row ends in 4 bytes of padding, the zeros in the
  // array.
  m.uiTextureStride = 12;
  ASSERT_EQ(set_reference_mesh(&target, &m, message, sizeof message), 0);
  // The record did not set this flag; the mesh carries it once its normals have been computed.
  EXPECT_TRUE(target.uiFlags & REFERENCE_MESH_NORMALS);
  EXPECT_NEAR(target.pVertices[2].fNz, 1, EPS);  // only in the +z triangle
  EXPECT_NEAR(target.pVertices[3].fNy, 1, EPS);  // only in the +y triangle
  EXPECT_NEAR(target.pVertices[0].fNy, std::sqrt(0.5f), EPS);
  EXPECT_NEAR(target.pVertices[0].fNz, std::sqrt(0.5f), EPS);
  // The copy drops the padding, so the second row starts at byte 8 instead of 12.
  EXPECT_EQ(target.uiTextureStride, 8u);
  const uint8_t packed[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(std::memcmp(target.pTexture, packed, 16), 0);
  // Normals the host gives are kept.
  m.uiFlags = REFERENCE_MESH_NORMALS;
  ASSERT_EQ(set_reference_mesh(&target, &m, message, sizeof message), 0);
  // The value stays 9, so given normals are not brought to unit length either.
  EXPECT_EQ(target.pVertices[2].fNz, 9.0f);
  reference_mesh_release(&target);
}

// Translation, rotation in degrees (about z by the first, y by the second,
// x by the third) and scale, applied to a point of the mesh.
TEST(ReferenceMesh, PlacementTable) {
  // The combined rows pin the order: scale, turn about z, then y, then x, then translate. With
  // scale (2, 3, 4) the point (1, 1, 1) becomes (2, 3, 4), a quarter turn about z makes it (-3, 2,
  // 4), and adding (10, 20, 30) gives (7, 22, 34); scaling after the turn would give (8, 23, 34).
  // With 90 about both z and y, (1, 0, 0) goes to (0, 1, 0) and stays on the y axis; turning about
  // y first would end at (0, 0, -1).
  const struct {
    float point[3], translation[3], rotation[3], scale[3], world[3];
  } cases[] = {
      {{1, 0, 0}, {0, 0, 0}, {90, 0, 0}, {1, 1, 1}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, 0}, {0, 90, 0}, {1, 1, 1}, {0, 0, -1}},
      {{0, 1, 0}, {0, 0, 0}, {0, 0, 90}, {1, 1, 1}, {0, 0, 1}},
      {{1, 0, 0}, {0, 0, 0}, {180, 0, 0}, {1, 1, 1}, {-1, 0, 0}},
      {{1, 1, 1}, {10, 20, 30}, {0, 0, 0}, {2, 3, 4}, {12, 23, 34}},
      {{1, 1, 1}, {10, 20, 30}, {90, 0, 0}, {2, 3, 4}, {7, 22, 34}},
      {{1, 0, 0}, {0, 0, 0}, {90, 90, 0}, {1, 1, 1}, {0, 1, 0}},
      {{0, 0, 1}, {0, 0, 0}, {0, 90, 90}, {1, 1, 1}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    // Needs no vertices, since the point to place is passed in separately.
    tReferenceMesh mesh = {};
    std::memcpy(mesh.fTranslation, c.translation, sizeof c.translation);
    std::memcpy(mesh.fRotationDegrees, c.rotation, sizeof c.rotation);
    std::memcpy(mesh.fScale, c.scale, sizeof c.scale);
    float world[3];
    reference_mesh_place(&mesh, c.point, world);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(world[k], c.world[k], EPS) << "rotation " << c.rotation[0] << " " << c.rotation[1] << " "
                                            << c.rotation[2] << ", axis " << k;
  }
}

// These calls take no mesh argument: the replace call fills one shared mesh that the queries read
// by triangle index, so the test has to free it before it ends.
TEST(ReferenceMesh, LiveMeshGivesPlacedTrianglesEdgesAndTextureColours) {
  char message[128];
  tEdReferenceMesh m = record(TRIANGLE, 3);
  m.fTranslation[2] = 5;
  m.fRotationDegrees[0] = 90;
  m.uiFlags = REFERENCE_MESH_EDGES;
  // With a single texel the result cannot depend on the triangle's texture coordinates.
  const uint8_t red[4] = {255, 0, 0, 255};
  m.pTexturePixels = red;
  m.uiTextureWidth = m.uiTextureHeight = 1;
  m.uiTextureStride = 4;
  ASSERT_EQ(reference_mesh_replace(&m, message, sizeof message), 0);
  EXPECT_EQ(reference_mesh_triangle_count(), 1);
  EXPECT_TRUE(reference_mesh_wireframe());
  float t[3][3];
  ASSERT_TRUE(reference_mesh_triangle(0, t));
  // Corner 1 is (1, 0, 0): the quarter turn about z brings it to (0, 1, 0), and the translation
  // lifts it to (0, 1, 5).
  EXPECT_NEAR(t[1][0], 0, EPS);
  EXPECT_NEAR(t[1][1], 1, EPS);
  EXPECT_NEAR(t[1][2], 5, EPS);
  EXPECT_FALSE(reference_mesh_triangle(1, t));
  // The texel's colour is the nearest of the palette (stored red, blue, green).
  uint8_t saved[768];
  // The palette is a global shared with other code, so its 256 entries of three bytes are put back
  // below. The check in between is a non-fatal EXPECT, so the restore runs even when it fails.
  std::memcpy(saved, master_palette, sizeof saved);
  std::memset(master_palette, 0, sizeof master_palette);
  // The first byte of entry 7. The other entries are black, which makes 7 the one nearest to the
  // red texel.
  master_palette[3 * 7] = 63;
  EXPECT_EQ(reference_mesh_triangle_colour(0), 7);
  std::memcpy(master_palette, saved, sizeof saved);
  reference_mesh_free();
  EXPECT_EQ(reference_mesh_triangle_count(), 0);
  EXPECT_FALSE(reference_mesh_triangle(0, t));
  // With no triangle to look up, the answer is -1, which cannot be mistaken for palette index 0.
  EXPECT_EQ(reference_mesh_triangle_colour(0), -1);
}

// ---- OBJ files ----

class ObjImport : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("editor-obj"); }
  // Runs after tests that imported nothing too, which is why mesh_ starts zeroed.
  void TearDown() override { imported_mesh_release(&mesh_); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // Binary mode keeps the \r\n line ends of the test texts as they are written.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return path;
  }
  // Overwrites the same file each time but leaves mesh_ alone, so a second import within a test
  // meets the mesh of the first.
  int32_t import(const std::string& text) {
    return import_obj(write("mesh.obj", text).c_str(), &mesh_, message_, sizeof message_);
  }
  std::string dir_;
  tImportedMesh mesh_ = {};
  char message_[128] = "";
};

TEST_F(ObjImport, TrianglesBecomeOneVertexPerCornerWithTheirCoordinatesAndNormals) {
  // The text mixes what the importer has to tolerate: comment, object and material lines, a fourth
  // number on v, a third on vt, both line ends, tabs, doubled spaces and a blank line.
  ASSERT_EQ(import("# two triangles\r\n"
                   "o quad\n"
                   "v 0 0 0\nv 1 0 0\nv 1 1 0 1.0\nv 0 1 0\n"
                   "vt 0 0\nvt 1 0 0\nvt 1 1\n"
                   "vn 0 0 1\n"
                   "usemtl plain\n"
                   "f 1/1/1 2/2/1 3/3/1\r\n"
                   "f\t1//1  3//1 4//1\n"
                   "\n"),
            0)
      << message_;
  EXPECT_STREQ(message_, "");
  // Two faces of three corners give six vertices from four positions. Corners are not merged, so
  // the index list simply counts from 0 to 5.
  ASSERT_EQ(mesh_.uiVertexCount, 6u);
  ASSERT_EQ(mesh_.uiIndexCount, 6u);
  EXPECT_TRUE(mesh_.bNormals);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(mesh_.pIndices[i], i);
  // The third corner is 3/3/1. OBJ numbers from 1, so it takes the third position (1, 1, 0), the
  // third texture coordinate (1, 1) and the first normal.
  const tEdVertex& c = mesh_.pVertices[2];
  EXPECT_EQ(c.fX, 1);
  EXPECT_EQ(c.fY, 1);
  EXPECT_EQ(c.fU, 1);
  EXPECT_EQ(c.fV, 1);
  EXPECT_EQ(c.fNz, 1);
  EXPECT_EQ(mesh_.pVertices[4].fU, 0);  // the second face has no texture coordinates
  // Without any normal the mesh still imports.
  ASSERT_EQ(import("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), 0);
  // The flag was true after the first import, so it is set anew for each file.
  EXPECT_FALSE(mesh_.bNormals);
  EXPECT_EQ(mesh_.uiVertexCount, 3u);
}

TEST_F(ObjImport, RefusedFilesSayWhereAndKeepThePreviousMesh) {
  ASSERT_EQ(import("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), 0);
  const std::string three = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
  // Faults in a single line are reported with its number. Mixed normals and missing faces show
  // only over the file as a whole, so their message has none. References are checked as the face
  // is read, which is why a position defined further down does not count. The long line has 1024
  // characters, one over the limit, and 1e39 exceeds the largest float, about 3.4e38.
  const struct {
    const char* what;
    std::string text;
    int32_t code;
    const char* message;
  } cases[] = {
      {"a quad", three + "f 1 2 3\nf 1 2 3 4\n", 8, "malformed OBJ at line 6"},
      {"two corners", three + "f 1 2\n", 8, "malformed OBJ at line 5"},
      {"negative indices", three + "f -3 -2 -1\n", 8, "malformed OBJ at line 5"},
      {"index 0", three + "f 0 1 2\n", 8, "malformed OBJ at line 5"},
      {"a missing position", three + "f 1 2 5\n", 8, "malformed OBJ at line 5"},
      {"a position named later", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", 8, "malformed OBJ at line 3"},
      {"a missing texture coordinate", three + "vt 0 0\nf 1/1 2/2 3/1\n", 8, "malformed OBJ at line 6"},
      {"a missing normal", three + "f 1//1 2//1 3//1\n", 8, "malformed OBJ at line 5"},
      {"an empty normal", three + "vn 0 0 1\nf 1/1/ 2/1/ 3/1/\n", 8, "malformed OBJ at line 6"},
      {"a trailing slash", three + "f 1/ 2/ 3/\n", 8, "malformed OBJ at line 5"},
      {"a word for a number", "v 0 0 0\nv 1 zero 0\n", 8, "malformed OBJ at line 2"},
      {"two numbers", "v 0 0\n", 8, "malformed OBJ at line 1"},
      {"a number with a tail", "v 0 0 1e\n", 8, "malformed OBJ at line 1"},
      {"not a number", "v 0 0 nan\n", 8, "malformed OBJ at line 1"},
      {"too large for a float", "v 0 0 1e39\n", 8, "malformed OBJ at line 1"},
      {"mixed normals", three + "vn 0 0 1\nf 1//1 2//1 3//1\nf 1 3 4\n", 8,
       "OBJ must contain triangles with consistent normals"},
      {"no faces", three, 8, "OBJ must contain triangles with consistent normals"},
      {"an empty file", "", 8, "OBJ must contain triangles with consistent normals"},
      {"a long line", "# " + std::string(1022, 'x') + "\n" + three, 8, "OBJ line exceeds importer limit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import(c.text), c.code) << c.what;
    EXPECT_STREQ(message_, c.message) << c.what;
    EXPECT_EQ(mesh_.uiVertexCount, 3u) << c.what << ": the previous mesh stays";
  }
  // A file that cannot be opened gives code 7, apart from the 8 for bad contents.
  EXPECT_EQ(import_obj((dir_ + "/absent.obj").c_str(), &mesh_, message_, sizeof message_), 7);
  EXPECT_STREQ(message_, "unable to open reference OBJ");
  EXPECT_EQ(import_obj(nullptr, &mesh_, message_, sizeof message_), 1);
  EXPECT_STREQ(message_, "OBJ import argument is NULL");
  EXPECT_EQ(import_obj_stream(nullptr, &mesh_, message_, sizeof message_), 1);
}

// The render worker must come back from every call: what is no regular
// file is refused at once, and the mesh read before stays.
TEST_F(ObjImport, APipeOrADeviceIsRefusedWithoutWaiting) {
  ASSERT_EQ(import("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), 0);
  const std::string pipe = dir_ + "/pipe.obj";
  // Opening a pipe for reading normally blocks until a writer appears, and none does here.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  // The pipe could block the open, /dev/zero would supply bytes without end, and a directory has
  // no text to read.
  for (const std::string& path : {pipe, std::string("/dev/zero"), dir_}) {
    // Starts at a value that is no result code, so a call that did not finish cannot pass for a
    // refusal.
    int32_t code = -1;
    EXPECT_TRUE(returns_without_waiting_on_fifo(
        pipe, [&] { code = import_obj(path.c_str(), &mesh_, message_, sizeof message_); }))
        << path;
    EXPECT_EQ(code, 7) << path;
    EXPECT_STREQ(message_, "reference OBJ is not a regular file") << path;
    EXPECT_EQ(mesh_.uiVertexCount, 3u) << path;
  }
}

TEST_F(ObjImport, LinesUpToTheLimitAreRead) {
  // 1023 characters, with either line end, and a last line without one.
  const std::string comment = "#" + std::string(1022, 'x');
  ASSERT_EQ(comment.size(), OBJ_LINE_LIMIT);
  // The \r\n line is 1025 bytes long and still accepted, so the line end does not count towards
  // the limit. The face on the unterminated last line must be read too, or the file would be
  // refused for having no faces.
  EXPECT_EQ(import(comment + "\n" + comment + "\r\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3"), 0) << message_;
  EXPECT_EQ(mesh_.uiVertexCount, 3u);
}

}  // namespace
