// The canonical emitted surfaces of the demo track (what the GPU path and the
// editor's geometry export share) as a textual golden: every chunk's eleven
// surfaces (the first chunks whole, the roofs and upper profiles wherever
// they are) and every building's polygons, positions rounded to whole units
// and normals to hundredths so that the dump does not follow float noise.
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

#include "core/headless_race.h"
#include "tests/core/race_fixture.h"
#include "tests/support/run_program.h"
#include "track/chunk_surfaces.h"
#include "track/surface_emission.h"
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
