// The canonical emitted surfaces (what the GPU path and the editor's
// geometry export share). The demo track as a textual golden: every chunk's
// eleven surfaces (the first chunks whole, the roofs and upper profiles
// wherever they are) and every building's polygons, positions rounded to
// whole units and normals to hundredths so that the dump does not follow
// float noise. The feature track's surfaces against what the surface rules
// give for them: barriers, tapering walls, texture pairs, back textures,
// flat colours and shade mode, roofs and their end caps, the upper profile
// with its sloping ends, and the detail settings' flat colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "core/headless_race.h"
#include "tests/core/race_fixture.h"
#include "tests/support/run_program.h"
#include "track/chunk_surfaces.h"
#include "track/surface_emission.h"
#include "track/texture_packs.h"
#include "track/track_data.h"

namespace {

struct tDump {
  std::ostringstream sDetail;  // the surfaces of the first chunks
  std::map<int, int> aPerSurface;
  int iRecords = 0;
  int iChunkLimit = 4;
};

long whole(float v) { return std::lround(v); }

bool dump_surface(const tEmittedSurface* s, void* user) {
  tDump& d = *static_cast<tDump*>(user);
  ++d.iRecords;
  ++d.aPerSurface[s->uSurface];
  // The first chunks whole; the roof and the upper profile wherever they are.
  if (s->iChunk >= d.iChunkLimit && (d.iChunkLimit < 0 || s->uSurface < SURFACE_ROOF)) return true;
  char line[512];
  int n = std::snprintf(line, sizeof line, "chunk %d surface %u.%u word %08x mode %08x bits %x mat %d back %d corners %d normal %.2f %.2f %.2f :",
                        s->iChunk, s->uSurface, s->uSubNumber, s->uiWord, static_cast<uint32_t>(s->iMode),
                        s->uiSurfaceBits, s->iMaterial, s->iBackMaterial, s->iCornerCount,
                        std::fabs(s->fNormal[0]) < 0.005f ? 0.0f : s->fNormal[0],
                        std::fabs(s->fNormal[1]) < 0.005f ? 0.0f : s->fNormal[1],
                        std::fabs(s->fNormal[2]) < 0.005f ? 0.0f : s->fNormal[2]);
  for (int c = 0; c < s->iCornerCount && c < 4 && n < static_cast<int>(sizeof line) - 64; ++c) {
    const tEmittedCorner& k = s->aCorners[c];
    n += std::snprintf(line + n, sizeof line - n, " (%ld %ld %ld uv %.3f %.3f)", whole(k.fPos[0]), whole(k.fPos[1]),
                       whole(k.fPos[2]), k.fU, k.fV);
  }
  d.sDetail << line << "\n";
  return true;
}

std::string dump_text(const tTextureAtlas& atlas, const tDump& chunks, const tDump& buildings) {
  std::ostringstream out;
  out << "chunks " << chunk_count << " buildings " << building_count << "\n";
  out << "chunk surfaces " << chunks.iRecords << ":";
  for (auto [surface, count] : chunks.aPerSurface) out << " " << surface << "=" << count;
  out << "\nbuilding surfaces " << buildings.iRecords << "\n";
  out << "materials " << atlas.iCount << "\n";
  for (int i = 0; i < atlas.iCount; ++i) {
    const tSurfaceMaterial& m = atlas.pMaterials[i];
    char line[200];
    std::snprintf(line, sizeof line, "material %d kind %d set %d texture %d colour %d shade %d flags %d rect %.4f %.4f %.4f %.4f\n", i,
                  m.iKind, m.iSet, m.iTexture, m.iColour, m.iShade, m.iFlags, m.fRect[0], m.fRect[1], m.fRect[2],
                  m.fRect[3]);
    out << line;
  }
  out << chunks.sDetail.str();
  out << "buildings:\n" << buildings.sDetail.str();
  return out.str();
}

TEST(TrackSurfaces, WalkChunksAndBuildingsOfTheDemoTrackMatchTheGolden) {
  tInDataFolder in_data;
  const std::string& data = generated_data_folder();
  const std::string path = data.substr(0, data.rfind('/')) + "/DEMO.TRK";
  tHeadlessRaceSetup setup;
  setup.szTrackPath = path.c_str();
  setup.iCars = 1;
  ASSERT_TRUE(headless_race_begin(setup));

  std::vector<tSurfaceMaterial> materials(4096);
  tTextureAtlas atlas;
  ASSERT_TRUE(init_track_atlases(&atlas, materials.data(), static_cast<int32_t>(materials.size())));
  tDump chunks, buildings;
  ASSERT_TRUE(walk_chunks(&atlas, dump_surface, &chunks));
  buildings.iChunkLimit = MAX_TRACK_CHUNKS;  // every building surface listed
  ASSERT_TRUE(walk_buildings(&atlas, dump_surface, &buildings));
  const std::string text = dump_text(atlas, chunks, buildings);
  headless_race_end();

  // Deduplicated: no two materials are the same bytes.
  for (int i = 0; i < atlas.iCount; ++i)
    for (int j = i + 1; j < atlas.iCount; ++j)
      EXPECT_NE(std::memcmp(&materials[i], &materials[j], sizeof materials[i]), 0) << i << " " << j;
  EXPECT_GT(chunks.iRecords, chunk_count * 3);

  const std::string golden_path = std::string(ZANTOR_SOURCE_DIR) + "/tests/core/golden/walk_chunks_demo.txt";
  if (std::getenv("ZANTOR_UPDATE_GOLDEN")) {
    std::ofstream(golden_path) << text;
    GTEST_SKIP() << "golden written";
  }
  const std::string golden = read_file(golden_path);
  ASSERT_FALSE(golden.empty()) << "no golden at " << golden_path << " (ZANTOR_UPDATE_GOLDEN=1 writes it)";
  EXPECT_EQ(text, golden);
}

}  // namespace

// ---- The feature track's surfaces, against what the surface rules give ----

namespace {

struct tCapture {
  std::vector<tEmittedSurface> aSurfaces;
};

bool capture_surface(const tEmittedSurface* s, void* user) {
  static_cast<tCapture*>(user)->aSurfaces.push_back(*s);
  return true;
}

// Loads the feature track and walks its chunks; the atlas keeps the
// materials the surfaces name.
class FeatureTrackSurfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& data = generated_data_folder();
    sPath = data.substr(0, data.rfind('/')) + "/TRACKS/VERTIGO.TRK";
    tHeadlessRaceSetup setup;
    setup.szTrackPath = sPath.c_str();
    setup.iCars = 1;
    ASSERT_TRUE(headless_race_begin(setup));
    aMaterials.resize(4096);
    ASSERT_TRUE(init_track_atlases(&atlas, aMaterials.data(), static_cast<int32_t>(aMaterials.size())));
    ASSERT_TRUE(walk_chunks(&atlas, capture_surface, &capture));
  }
  void TearDown() override { headless_race_end(); }

  // The surfaces emitted for one surface of one chunk.
  std::vector<const tEmittedSurface*> emitted(int chunk, int surface) const {
    std::vector<const tEmittedSurface*> out;
    for (const tEmittedSurface& s : capture.aSurfaces)
      if (s.iChunk == chunk && s.uSurface == surface) out.push_back(&s);
    return out;
  }
  // The first chunk that `test` picks, failing the test when none does.
  template <class F>
  int first_chunk(F test) const {
    for (int k = 0; k < chunk_count; ++k)
      if (test(k, k + 1 < chunk_count ? k + 1 : 0)) return k;
    ADD_FAILURE() << "the feature track has no such chunk";
    return 0;
  }

  tInDataFolder in_data;
  std::string sPath;
  std::vector<tSurfaceMaterial> aMaterials;
  tTextureAtlas atlas{};
  tCapture capture;
};

const float* row1(int k, int p) { return chunk_points[k].fPoint[p]; }
const float* row2(int k, int p) { return chunk_profile_points[k].fPoint[p]; }
int next_of(int k) { return k + 1 < chunk_count ? k + 1 : 0; }

// What one emitted surface must be.
struct tExpected {
  const float* aCorners[4];
  uint32_t uiWord;
  int32_t iKind;       // material kind
  int32_t iValue;      // its texture, colour or shade
  int32_t iFlags;      // material flags
  int32_t iBackTexture;  // -1 none
  uint32_t uiBits;
};

// Newell's face normal of four points.
void newell(const float* const* p, float out[3]) {
  double n[3] = {0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const float* a = p[i];
    const float* b = p[(i + 1) % 4];
    n[0] += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
    n[1] += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
    n[2] += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
  }
  const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int i = 0; i < 3; ++i) out[i] = l > 0 ? float(n[i] / l) : 0.0f;
}

// Checks a surface against its expectation: corners, texture corners, word,
// bits and its materials with their rectangles in the track's texture page.
void expect_surface(const tEmittedSurface& s, const tExpected& e, const tTextureAtlas& atlas) {
  for (int c = 0; c < 4; ++c)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(s.aCorners[c].fPos[a], e.aCorners[c][a]) << "corner " << c;
  float normal[3];
  newell(e.aCorners, normal);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(s.fNormal[a], normal[a], 1e-5);
  EXPECT_EQ(s.uiWord, e.uiWord);
  EXPECT_EQ(s.uiSurfaceBits, e.uiBits);
  EXPECT_EQ(s.iCornerCount, 4);

  // Tiles of 64 texels (32 at half size), a pair doubles the u extent; the
  // corners run (u, 0), (0, 0), (0, v), (u, v), a sixteenth of a texel in.
  const int tile = atlas.iTileSize;
  const bool pair = e.iKind == MATERIAL_TILE_PAIR;
  const int32_t su = tile * 65536 * (pair ? 2 : 1) - 4096, sv = tile * 65536 - 4096;
  const int32_t u[4] = {su, 0, 0, su}, v[4] = {0, 0, sv, sv};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(s.aCorners[c].iU, u[c]);
    EXPECT_EQ(s.aCorners[c].iV, v[c]);
    EXPECT_FLOAT_EQ(s.aCorners[c].fU, float(double(u[c]) / (double(tile) * (pair ? 2 : 1) * 65536)));
    EXPECT_FLOAT_EQ(s.aCorners[c].fV, float(double(v[c]) / (double(tile) * 65536)));
  }

  const int textures = atlas.aPages[0].iTextureCount;
  const int per_row = 256 / tile, rows = (textures + per_row - 1) / per_row;
  auto expect_material = [&](int index, int32_t kind, int32_t value, int32_t flags) {
    ASSERT_GE(index, 0);
    ASSERT_LT(index, atlas.iCount);
    const tSurfaceMaterial& m = atlas.pMaterials[index];
    EXPECT_EQ(m.iKind, kind);
    EXPECT_EQ(m.iSet, 0);
    EXPECT_EQ(m.iFlags, flags);
    if (kind == MATERIAL_COLOUR) {
      EXPECT_EQ(m.iColour, value);
    } else if (kind == MATERIAL_SHADE) {
      EXPECT_EQ(m.iShade, value);
    } else {
      EXPECT_EQ(m.iTexture, value);
      EXPECT_FLOAT_EQ(m.fRect[0], float(tile * (kind == MATERIAL_TILE_PAIR ? 2 : 1)) / 256);
      EXPECT_FLOAT_EQ(m.fRect[1], 1.0f / rows);
      EXPECT_FLOAT_EQ(m.fRect[2], float(tile * (value % per_row)) / 256);
      EXPECT_FLOAT_EQ(m.fRect[3], float(value / per_row) / rows);
    }
  };
  expect_material(s.iMaterial, e.iKind, e.iValue, e.iFlags);
  if (e.iBackTexture < 0)
    EXPECT_EQ(s.iBackMaterial, -1);
  else
    expect_material(s.iBackMaterial, MATERIAL_TILE, e.iBackTexture, 0);
}

constexpr uint32_t TEX = 0x100, WINDING = 0x2000, PAIR = 0x10000, SHADE = 0x200000;
constexpr uint32_t BIT_SHADE = SURFACE_BIT_SHADE_OR_DIRECT, BIT_TWO = SURFACE_BIT_TWO_SIDED,
                   BIT_TEX = SURFACE_BIT_TEXTURED, BIT_PAIR = SURFACE_BIT_PAIR, BIT_BACK = SURFACE_BIT_EXTRA;

int32_t word(int k, int w) { return chunk_surface_words[k][w]; }
int32_t ext(int k, int w) { return chunk_surface_words_ext[k][w]; }

}  // namespace

TEST_F(FeatureTrackSurfaces, RoadVergesAndWallsFollowTheSurfaceRules) {
  // Paired edge tiles on the road: two tiles wide, the second in the same
  // page row (tile 13 is the second of its row).
  int k = first_chunk([](int k, int) { return (word(k, 1) & PAIR) != 0; });
  int n = next_of(k);
  {
    SCOPED_TRACE("paired road tiles");
    const auto s = emitted(k, 0);
    ASSERT_EQ(s.size(), 1u);
    expect_surface(*s[0], {{row1(n, 3), row1(n, 2), row1(k, 2), row1(k, 3)}, uint32_t(word(k, 1)), MATERIAL_TILE_PAIR,
                           13, 0, -1, BIT_TEX | BIT_PAIR},
                   atlas);
  }
  // A barrier at the road edge (negative word, sign dropped, back flag):
  // from the road edge up to its top, between walls on both neighbours; its
  // back face shows the texture the track's back list gives tile 3.
  k = first_chunk([](int k, int) { return word(k, 3) < 0 && ((-word(k, 3)) & 0x800); });
  n = next_of(k);
  ASSERT_NE(word(k - 1, 3), 0);
  ASSERT_NE(word(n, 3), 0);
  {
    SCOPED_TRACE("barrier with a back texture");
    const auto s = emitted(k, 3);
    ASSERT_EQ(s.size(), 1u);
    expect_surface(*s[0], {{row1(n, 1), row1(k, 1), row1(k, 2), row1(n, 2)}, uint32_t(-word(k, 3)) | WINDING,
                           MATERIAL_TILE, 3, 0, 5, BIT_TEX | BIT_TWO | BIT_BACK},
                   atlas);
    const auto right = emitted(k, 4);
    ASSERT_EQ(right.size(), 1u);
    expect_surface(*right[0], {{row1(k, 5), row1(n, 5), row1(n, 3), row1(k, 3)}, uint32_t(-word(k, 4)) | WINDING,
                               MATERIAL_TILE, 3, 0, 5, BIT_TEX | BIT_TWO | BIT_BACK},
                   atlas);
  }
  // The last chunk of a barrier before chunks without walls: the wall
  // tapers to its base at the next chunk; that chunk has none.
  k = first_chunk([](int k, int n) { return word(k, 3) < 0 && word(n, 3) == 0; });
  n = next_of(k);
  {
    SCOPED_TRACE("a barrier tapering where the walls end");
    const auto s = emitted(k, 3);
    ASSERT_EQ(s.size(), 1u);
    expect_surface(*s[0], {{row1(n, 2), row1(k, 1), row1(k, 2), row1(n, 2)}, uint32_t(-word(k, 3)) | WINDING,
                           MATERIAL_TILE, 21, 0, -1, BIT_TEX | BIT_TWO | BIT_BACK},
                   atlas);
    EXPECT_TRUE(emitted(n, 3).empty());
    EXPECT_TRUE(emitted(n, 4).empty());
  }
  // Walls at the verges' outer edges: brick pairs whose second tile starts
  // the next page row (tile 7 ends its row), tinted glass, flat amber.
  k = first_chunk([](int k, int) { return word(k, 3) > 0 && (word(k, 3) & PAIR); });
  n = next_of(k);
  {
    SCOPED_TRACE("brick pair wall");
    const auto s = emitted(k, 3);
    ASSERT_EQ(s.size(), 1u);
    expect_surface(*s[0], {{row1(n, 1), row1(k, 1), row1(k, 0), row1(n, 0)}, uint32_t(word(k, 3)) | WINDING,
                           MATERIAL_TILE_PAIR, 7, MATERIAL_FLAG_PAIR_WRAPS, -1, BIT_TEX | BIT_TWO | BIT_PAIR},
                   atlas);
  }
  k = first_chunk([](int k, int) { return word(k, 4) > 0 && (word(k, 4) & SHADE); });
  n = next_of(k);
  {
    SCOPED_TRACE("glass wall");
    const auto s = emitted(k, 4);
    ASSERT_EQ(s.size(), 1u);
    // The chunk before has no wall: the glass starts from its base there.
    ASSERT_EQ(word(k - 1, 4), 0);
    expect_surface(*s[0], {{row1(k, 4), row1(n, 5), row1(n, 4), row1(k, 4)}, uint32_t(word(k, 4)) | WINDING,
                           MATERIAL_SHADE, 1, MATERIAL_FLAG_SHADE_OR_DIRECT, -1, BIT_SHADE | BIT_TWO},
                   atlas);
  }
  // The divider: a flat red road between flat amber walls.
  k = first_chunk([](int k, int) { return !(word(k, 1) & TEX); });
  n = next_of(k);
  {
    SCOPED_TRACE("flat colours");
    const auto road = emitted(k, 0);
    ASSERT_EQ(road.size(), 1u);
    expect_surface(*road[0], {{row1(n, 3), row1(n, 2), row1(k, 2), row1(k, 3)}, uint32_t(word(k, 1)), MATERIAL_COLOUR,
                              231, 0, -1, 0},
                   atlas);
    const auto wall = emitted(k, 3);
    ASSERT_EQ(wall.size(), 1u);
    expect_surface(*wall[0], {{row1(n, 1), row1(k, 1), row1(k, 0), row1(n, 0)}, uint32_t(word(k, 3)) | WINDING,
                              MATERIAL_COLOUR, 165, 0, -1, BIT_TWO},
                   atlas);
  }
  // A chunk without wall words has no wall surfaces.
  k = first_chunk([](int k, int) { return word(k, 3) == 0 && word(k, 4) == 0; });
  EXPECT_TRUE(emitted(k, 3).empty());
  EXPECT_TRUE(emitted(k, 4).empty());
}

TEST_F(FeatureTrackSurfaces, RoofsEndCapsAndTheUpperProfileFollowTheSurfaceRules) {
  // The tunnel: the ceiling between profile points 2 and 3, the panes
  // beyond the sides in shade mode.
  int k = first_chunk([](int k, int n) { return ext(k, 2) >= 0 && ext(n, 2) >= 0; });
  int n = next_of(k);
  {
    SCOPED_TRACE("ceiling and panes");
    const auto ceiling = emitted(k, 6);
    ASSERT_EQ(ceiling.size(), 1u);
    expect_surface(*ceiling[0], {{row2(n, 3), row2(n, 2), row2(k, 2), row2(k, 3)}, uint32_t(ext(k, 2)),
                                 MATERIAL_TILE, 9, 0, -1, BIT_TEX},
                   atlas);
    const auto pane = emitted(k, 9);
    ASSERT_EQ(pane.size(), 1u);
    expect_surface(*pane[0], {{row2(n, 0), row2(k, 0), row2(k, 1), row2(n, 1)}, uint32_t(ext(k, 0)), MATERIAL_SHADE, 2,
                              MATERIAL_FLAG_SHADE_OR_DIRECT, -1, BIT_SHADE},
                   atlas);
    const auto side = emitted(k, 8);
    ASSERT_EQ(side.size(), 1u);
    expect_surface(*side[0], {{row2(n, 3), row2(k, 3), row2(k, 4), row2(n, 4)}, uint32_t(ext(k, 3)), MATERIAL_TILE,
                              10, 0, -1, BIT_TEX},
                   atlas);
  }
  // Its end (surface word 8 of -2): the ceiling before it comes down to the
  // end chunk's verge tops; beyond the end no upper surface.
  k = first_chunk([](int k, int n) { return ext(k, 2) >= 0 && ext(n, 2) == -2; });
  n = next_of(k);
  {
    SCOPED_TRACE("ceiling sloping to its end");
    const auto ceiling = emitted(k, 6);
    ASSERT_EQ(ceiling.size(), 1u);
    expect_surface(*ceiling[0], {{row1(n, 4), row1(n, 0), row2(k, 2), row2(k, 3)}, uint32_t(ext(k, 2)),
                                 MATERIAL_TILE, 9, 0, -1, BIT_TEX},
                   atlas);
    ASSERT_EQ(ext(next_of(n), 2), -1);
    for (int surface = 6; surface <= 10; ++surface) EXPECT_TRUE(emitted(n, surface).empty()) << surface;
  }
  // Its mouth: no ceiling on the near side of the -2 chunk; its sides run
  // from the mouth's verge tops.
  k = first_chunk([](int k, int n) { return ext(k, 2) == -2 && ext(n, 2) >= 0; });
  n = next_of(k);
  {
    SCOPED_TRACE("the mouth");
    EXPECT_TRUE(emitted(k, 6).empty());
    const auto left = emitted(k, 7);
    ASSERT_EQ(left.size(), 1u);
    expect_surface(*left[0], {{row2(n, 1), row2(k, 1), row1(k, 0), row2(n, 2)}, uint32_t(ext(k, 1)), MATERIAL_TILE, 10,
                              0, -1, BIT_TEX},
                   atlas);
    const auto before = emitted(k - 1, 7);
    EXPECT_TRUE(before.empty());
  }

  // A roof between the wall tops, then one that shows only its end caps.
  k = first_chunk([](int k, int n) { return word(k, 5) >= 0 && word(n, 5) >= 0; });
  n = next_of(k);
  {
    SCOPED_TRACE("roof");
    const auto s = emitted(k, 5);
    ASSERT_EQ(s.size(), 1u);
    expect_surface(*s[0], {{row1(n, 1), row1(n, 5), row1(k, 5), row1(k, 1)}, uint32_t(word(k, 5)) | WINDING,
                           MATERIAL_TILE, 9, 0, -1, BIT_TEX | BIT_TWO},
                   atlas);
  }
  k = first_chunk([](int k, int n) { return word(k, 5) >= 0 && word(n, 5) < -1; });
  n = next_of(k);
  {
    SCOPED_TRACE("roof before an end-capped stretch");
    const auto s = emitted(k, 5);
    ASSERT_EQ(s.size(), 2u);
    expect_surface(*s[0], {{row1(n, 1), row1(n, 5), row1(k, 5), row1(k, 1)}, uint32_t(word(k, 5)) | WINDING,
                           MATERIAL_TILE, 9, 0, -1, BIT_TEX | BIT_TWO},
                   atlas);
    expect_surface(*s[1], {{row2(k, 4), row2(k, 1), row2(k, 0), row2(k, 5)}, uint32_t(-word(n, 5)), MATERIAL_TILE, 22,
                           0, -1, BIT_TEX},
                   atlas);
  }
  k = n;
  n = next_of(k);
  {
    SCOPED_TRACE("end-capped roof");
    ASSERT_LT(word(k, 5), -1);
    ASSERT_LT(word(n, 5), -1);
    const auto s = emitted(k, 5);  // the roof itself is invisible
    ASSERT_EQ(s.size(), 2u);
    expect_surface(*s[0], {{row2(n, 1), row2(n, 4), row2(n, 5), row2(n, 0)}, uint32_t(-word(k, 5)), MATERIAL_TILE, 22,
                           0, -1, BIT_TEX},
                   atlas);
    expect_surface(*s[1], {{row2(k, 4), row2(k, 1), row2(k, 0), row2(k, 5)}, uint32_t(-word(n, 5)), MATERIAL_TILE, 22,
                           0, -1, BIT_TEX},
                   atlas);
  }
  k = first_chunk([](int k, int n) { return word(k, 5) < -1 && word(n, 5) == -1; });
  n = next_of(k);
  {
    SCOPED_TRACE("the last end-capped chunk");
    const auto s = emitted(k, 5);
    ASSERT_EQ(s.size(), 1u);
    expect_surface(*s[0], {{row2(n, 1), row2(n, 4), row2(n, 5), row2(n, 0)}, uint32_t(-word(k, 5)), MATERIAL_TILE, 22,
                           0, -1, BIT_TEX},
                   atlas);
    EXPECT_TRUE(emitted(n, 5).empty());
  }
  // The same material is never stored twice.
  for (int i = 0; i < atlas.iCount; ++i)
    for (int j = i + 1; j < atlas.iCount; ++j)
      EXPECT_NE(std::memcmp(&aMaterials[i], &aMaterials[j], sizeof aMaterials[i]), 0) << i << " " << j;
}

namespace {

bool capture_request(const tSurfaceRecord*, const tSurfaceRequest* request, void* user) {
  static_cast<std::vector<uint32_t>*>(user)->push_back(request->uiWord);
  return true;
}

// The words a surface is drawn with under the given detail settings.
std::vector<uint32_t> drawn_words(int chunk, int surface, int32_t detail) {
  const int32_t saved = detail_flags;
  detail_flags = detail;
  std::vector<uint32_t> words;
  EXPECT_TRUE(emit_chunk_surface(chunk, static_cast<int16_t>(surface), true, capture_request, &words));
  detail_flags = saved;
  return words;
}

// A textured word in its texture's own colour.
uint32_t flat(uint32_t w) { return (w & 0xFFDFFA00u) | uint32_t(texture_colours_track[w & 0xFF] & 0xFF); }

}  // namespace

TEST_F(FeatureTrackSurfaces, DetailSettingsDrawTexturesInTheirColourAndDropSomeWalls) {
  const int plain = 1;
  ASSERT_EQ(word(plain, 1), int32_t(TEX | 1));
  const int divider = first_chunk([](int k, int) { return !(word(k, 1) & TEX); });
  const int ceiling = first_chunk([](int k, int n) { return ext(k, 2) >= 0 && ext(n, 2) >= 0; });
  const int roof = first_chunk([](int k, int n) { return word(k, 5) >= 0 && word(n, 5) < -1; });
  const int glass = first_chunk([](int k, int) { return word(k, 4) > 0 && (word(k, 4) & SHADE); });
  const uint32_t wall = uint32_t(word(plain, 3)) | WINDING;
  const uint32_t amber = uint32_t(word(divider, 3)) | WINDING;
  const uint32_t pane = uint32_t(word(glass, 4)) | WINDING;
  const uint32_t roof_word = uint32_t(word(roof, 5)) | WINDING, cap = uint32_t(-word(roof + 1, 5));
  struct {
    const char* szCase;
    int iChunk, iSurface;
    int32_t iDetail;
    std::vector<uint32_t> aWords;
  } cases[] = {
      {"road, textures on", plain, 0, 0, {uint32_t(word(plain, 1))}},
      {"road in its colour", plain, 0, 0x2, {flat(uint32_t(word(plain, 1)))}},
      {"a flat road stays", divider, 0, 0x2, {uint32_t(word(divider, 1))}},
      {"the road setting leaves the ceiling", ceiling, 6, 0x2, {uint32_t(ext(ceiling, 2))}},
      {"ceiling in its colour", ceiling, 6, 0x1, {flat(uint32_t(ext(ceiling, 2)))}},
      {"roof in its colour, its cap textured", roof, 5, 0x4, {flat(roof_word), cap}},
      {"roof textured, its cap in its colour", roof, 5, 0x1, {roof_word, flat(cap)}},
      {"a textured wall in its colour", plain, 3, 0x4, {flat(wall)}},
      {"a flat wall dropped", divider, 3, 0x4, {amber | 0x20000}},
      {"a glass wall dropped", glass, 4, 0x800, {pane | 0x20000}},
      {"a textured wall stays", plain, 3, 0x800, {wall}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.szCase);
    EXPECT_EQ(drawn_words(k.iChunk, k.iSurface, k.iDetail), k.aWords);
  }
}
