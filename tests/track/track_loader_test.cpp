// The track loader: geometry of the point rows, the per-chunk rules, the
// trailer and its defaults, the own-number check, preview and editor loads,
// built-in files plain and packed, community tracks through the staging,
// and that a failed load leaves the track as it was.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/angle_tables.h"
#include "base/checksums.h"
#include "base/game_globals.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/direct_track.h"
#include "core/moving_sections.h"
#include "tests/support/run_program.h"
#include "tests/track/track_fixtures.h"
#include "tools/mkdata/packer.h"
#include "track/track_catalogue.h"
#include "track/track_data.h"
#include "track/track_loader.h"
#include "track/track_stage.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Runs a test body inside a folder (the built-in tracks load from the
// working folder).
struct tInFolder {
  // The working folder belongs to the whole process, so the old one is kept here for the
  // destructor to return to.
  char szOld[PATH_MAX];
  // Fatal gtest assertions return from the function they are in and cannot be used in a
  // constructor, so a failed change of folder is only recorded and the test runs on.
  explicit tInFolder(const std::string& dir) {
    EXPECT_NE(getcwd(szOld, sizeof szOld), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  // This also runs when a failed ASSERT returns early from the test body. As a local of the body
  // it is destroyed before TearDown, so the folders unwind in the reverse of the order they were
  // entered.
  ~tInFolder() { EXPECT_EQ(chdir(szOld), 0); }
};

// gtest builds a new object for each test, so the temporary folder and the frame are new each
// time. The loaded track, the cheat flags, the replay mode and the screen pointer are globals that
// outlive a test, hence the resets in SetUp and TearDown.
class TrackLoad : public ::testing::Test {
 protected:
  std::string dir = make_temp_dir("load");
  char error[512] = "";
  // Backing store for screen_buffer. A preview load of a staged text needs it, because the text
  // must fit into the frame.
  std::vector<uint8_t> frame = std::vector<uint8_t>(SCREEN_BUFFER_SIZE);
  // Taken while the fixture is constructed, before SetUp points screen_buffer at the frame.
  uint8_t* saved_screen = screen_buffer;

  char old_dir[PATH_MAX] = "";

  void SetUp() override {
    // Both globals change what a load does: the size option scales the geometry, and playback
    // skips the own-number check. A test that wants either sets it itself.
    cheat_flags = 0;
    replay_mode = 0;
    screen_buffer = frame.data();
    // A game load also loads the track's texture packs: one-tile packs of
    // every name the tests give, in the folder the loads run from.
    ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    // Relative pack names such as TEX.DRH, which load_text passes on, resolve against this folder.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    write_packs(dir);
  }
  // Static and given a folder, so that a test running from another folder can put the same packs
  // there, as the community test does.
  static void write_packs(const std::string& folder) {
    std::vector<uint8_t> tile(4096, 7);
    for (const char* name : {"TEX.DRH", "BLD.DRH", "TEXTURE.DRH", "BUILDING.DRH"})
      write_bytes(folder + "/" + name, pack_data(tile.data(), tile.size()));
  }
  void TearDown() override {
    cheat_flags = 0;
    replay_mode = 0;
    // The frame dies with the fixture, so the global must stop pointing into it before that.
    screen_buffer = saved_screen;
    EXPECT_EQ(chdir(old_dir), 0);
  }

  // Stages `text` and loads it as a named track; 100 + the staging code
  // when the staging refuses it.
  int32_t load_text(const std::string& text, int32_t mode = 0, int32_t preview = 0) {
    // The same file is overwritten on each call, so one test can load several texts in turn.
    const std::string path = dir + "/t.trk";
    write_text(path, text);
    tTrackStage stage;
    track_stage_init(&stage);
    int32_t code = stage_track_file(path.c_str(), &stage, error, sizeof error);
    // The offset keeps a refusal by the staging apart from a result of load_track: an expected 8
    // can then only come from the load itself.
    if (code != TRACK_STAGE_OK) return 100 + code;
    // A game load names its two texture packs; a preview load passes null for both. The stage must
    // outlive this call, so it is freed only after the result is known.
    int32_t r = load_track(COMMUNITY_TRACK_NUMBER, preview, path.c_str(), &stage, preview ? nullptr : "TEX.DRH",
                           preview ? nullptr : "BLD.DRH", mode, error, sizeof error);
    track_stage_free(&stage);
    return r;
  }
};

// Coordinates are floats built from sines and sums, so they are compared within a thousandth of a
// unit. The label tells which point of a row failed.
void expect_point(const float* p, double x, double y, double z, const char* what) {
  EXPECT_NEAR(p[0], x, 1e-3) << what;
  EXPECT_NEAR(p[1], y, 1e-3) << what;
  EXPECT_NEAR(p[2], z, 1e-3) << what;
}

// An open track along +x in place of the fixture's default ring, so the expected coordinates can
// be worked out by hand.
tFixtureTrack straight(int chunks = 4) {
  tFixtureTrack t;
  t.iChunks = chunks;
  t.bRing = false;
  return t;
}

TEST_F(TrackLoad, StraightTrackPointsShapesAndFrames) {
  ASSERT_EQ(load_text(straight().text()), 0) << error;
  EXPECT_EQ(chunk_count, 4);
  for (int i = 0; i < 4; ++i) {
    // Chunks are 400 long, so the rows start at x = 0, 400, 800 and 1200.
    const double x = 400.0 * i;
    const auto& p = chunk_points[i].fPoint;
    // The road reaches 300 to each side, the bank adds 200 more and rises by 50, and the wall
    // stands 100 above the bank. That gives y = 300 + 200 = 500 at z = 50, and a wall top at z =
    // 50 + 100 = 150.
    expect_point(p[0], x, 500, 50, "outer left");
    expect_point(p[1], x, 500, 150, "left wall top");
    expect_point(p[2], x, 300, 0, "left road edge");
    expect_point(p[3], x, -300, 0, "right road edge");
    expect_point(p[4], x, -500, 50, "outer right");
    expect_point(p[5], x, -500, 150, "right wall top");
    EXPECT_FLOAT_EQ(chunk_shapes[i].fLeftBankHeight, 50);
    // Angles count 16384 units to a full turn and the fraction is cut off, not rounded: atan(50 /
    // 200) is about 0.245 radians, or 638.8 units, which is stored as 638.
    EXPECT_EQ(chunk_shapes[i].iLeftBankAngle, static_cast<int>(std::atan(50.0 / 200.0) * 16384 / (2 * M_PI)));
    EXPECT_FLOAT_EQ(chunk_shapes[i].fWallHeight, 100);
  }
  // Frames: a straight, flat track along +x has the identity rotation.
  const tTrackChunk& c = track_chunks[1];
  EXPECT_FLOAT_EQ(c.fHalfLength, 200);
  EXPECT_FLOAT_EQ(c.fHalfWidth, 300);
  // The centre is stored negated. Chunk 1 runs from x = 400 to x = 800, so its centre is 600 and
  // the field holds -600.
  EXPECT_FLOAT_EQ(c.fNegCentre[0], -600);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.fRotation[r][k], r == k ? 1 : 0, 1e-6);
  EXPECT_EQ(c.iNextYaw, 0);
  // Half of the half width: 300 / 2 = 150, midway between the centre line and the road edge.
  EXPECT_FLOAT_EQ(c.fLaneOffset[0], 150);
  EXPECT_EQ(c.iGripLeft, 1);
  EXPECT_FLOAT_EQ(c.fAiSpeed, 200);
  EXPECT_EQ(track_load_mode(), 0);
}

TEST_F(TrackLoad, SizeOptionDoublesLengthsAndPreviewOnlyTheRoad) {
  cheat_flags = CHEAT_DOUBLE_SIZE;
  ASSERT_EQ(load_text(straight().text()), 0) << error;
  // Length, width and height all double: x goes from 400 to 800, y from 500 to 1000 and z from 50
  // to 100.
  expect_point(chunk_points[1].fPoint[0], 800, 1000, 100, "doubled");
  EXPECT_FLOAT_EQ(chunk_floor_heights[1], -200);
  // The option is switched off again to show that the preview widens the road without it.
  cheat_flags = 0;
  ASSERT_EQ(load_text(straight().text(), 0, -1), 0) << error;
  // The preview doubles the road's half width from 300 to 600 but keeps the chunk length of 400.
  // The bank keeps its width of 200 and its height of 50, which puts the outer edge at y = 600 +
  // 200 = 800.
  expect_point(chunk_points[1].fPoint[2], 400, 600, 0, "preview road edge");
  expect_point(chunk_points[1].fPoint[0], 400, 800, 50, "preview outer edge");
  expect_point(chunk_points[1].fPoint[1], 400, 800, 0, "preview keeps the wall tops at height 0");
}

TEST_F(TrackLoad, MidAnglesWrapAroundAFullTurn) {
  tFixtureTrack t = straight(8);
  // Field 7 of a chunk's first record is its yaw in degrees. Chunks 0 to 5 head 350 and chunks 6
  // and 7 head 10, so the track turns by 20 degrees through zero at chunk 6.
  t.fnEdit = [](int i, std::vector<std::string>& r1, std::vector<std::string>&, std::vector<std::string>&) {
    r1[7] = i <= 5 ? "350" : "10";
  };
  ASSERT_EQ(load_text(t.text()), 0) << error;
  // The vector from the right road edge to the left one, by component. It is 600 long and at right
  // angles to the row's heading, so it shows the yaw used for the points: x is -600 sin(yaw) and y
  // is 600 cos(yaw).
  auto across = [](int i, int k) { return chunk_points[i].fPoint[2][k] - chunk_points[i].fPoint[3][k]; };
  // Chunk 6 lies half way between 350 and 10 degrees: yaw 360.
  EXPECT_NEAR(across(6, 0), 0, 1e-2);
  // The sign matters here. A plain mean of 350 and 10 is 180, which would turn the row round and
  // give -600; going the short way through zero gives +600.
  EXPECT_NEAR(across(6, 1), 600, 1e-2);
  // Chunk 0 takes its own angles; chunk 7 lies at 10 degrees.
  EXPECT_NEAR(across(0, 0), 600 * std::sin(10 * M_PI / 180), 1e-2);
  // Chunks 6 and 7 both head 10 degrees, so their midpoint is 10 as well and x is -600 sin(10),
  // about -104.2.
  EXPECT_NEAR(across(7, 0), -600 * std::sin(10 * M_PI / 180), 1e-2);
  // The centre advances with the chunk's own yaw (10 degrees for chunk 6).
  auto centre = [](int i, int k) { return (chunk_points[i].fPoint[2][k] + chunk_points[i].fPoint[3][k]) / 2; };
  // The row at chunk 6 is drawn at yaw 360, yet the step to the next row uses 10 degrees: about
  // 393.9 in x and 69.5 in y. A step along the midpoint angle would give 400 and 0.
  EXPECT_NEAR(centre(7, 0) - centre(6, 0), 400 * std::cos(10 * M_PI / 180), 1e-2);
  EXPECT_NEAR(centre(7, 1) - centre(6, 1), 400 * std::sin(10 * M_PI / 180), 1e-2);
}

TEST_F(TrackLoad, WallsSurfaceBytesAndLinks) {
  tFixtureTrack t = straight(4);
  t.fnEdit = [](int i, std::vector<std::string>&, std::vector<std::string>& r2, std::vector<std::string>& r3) {
    // Fields 3 and 4 of the second record are the left and the right wall.
    if (i == 0) r2[3] = "-1", r2[4] = "-2";  // -1: a wall of colour 0; -2: no wall
    // In the third record, fields 13 and 27 are the spans ahead and behind, 14 and 15 the chunk
    // and span of the link ahead, and the surface bytes start at field 16. The values sit just
    // outside the range of 8 to 128 for the plain spans and on its lower end for the link's span.
    if (i == 1) r3[13] = "7", r3[27] = "129", r3[16 + 6] = "9", r3[14] = "2", r3[15] = "8";
    // Fields 28 and 29 are the chunk and span of the link behind. The link ahead gets a span of 7,
    // just too small, and the link behind gets 128, the largest allowed.
    if (i == 2) r3[14] = "0", r3[15] = "7", r3[28] = "3", r3[29] = "128";
  };
  ASSERT_EQ(load_text(t.text()), 0) << error;
  EXPECT_EQ(chunk_surface_words[0][3], 0);
  expect_point(chunk_points[0].fPoint[1], 0, 500, 150, "wall -1 stands");
  // Without a wall the bank on that side goes too, so the top falls back to the road edge at y =
  // -300. The wall height of 100 still counts, but the bank's 50 does not: z is 100, not 150.
  expect_point(chunk_points[0].fPoint[5], 0, -300, 100, "no wall: wall top at the road edge");
  EXPECT_FLOAT_EQ(chunk_shapes[0].fRightBankHeight, 0);
  EXPECT_FLOAT_EQ(chunk_shapes[0].fLeftBankHeight, 50);
  // Chunk 0's third record is left as the fixture writes it, so these are the bytes a load gives
  // without an edit.
  const uint8_t defaults[11] = {20, 20, 20, 20, 20, 20, 4, 20, 4, 20, 4};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(chunk_surface_bytes[0][k], defaults[k]) << k;
  EXPECT_EQ(chunk_surface_bytes[1][6], 9);
  const tChunkLink& a = chunk_links[1];
  // A plain span out of range is replaced by 32, whereas a link whose span is out of range is
  // dropped altogether, as chunk 2 shows below.
  EXPECT_EQ(a.uAheadSpan, 32) << "span 7 is outside 8..128";
  EXPECT_EQ(a.uBehindSpan, 32) << "span 129 is outside 8..128";
  EXPECT_EQ(a.iAheadChunk, 2);
  EXPECT_EQ(a.uAheadLinkSpan, 8);
  const tChunkLink& b = chunk_links[2];
  EXPECT_EQ(b.iAheadChunk, -1) << "link span 7 removes the link";
  EXPECT_EQ(b.uAheadLinkSpan, 0);
  EXPECT_EQ(b.iBehindChunk, 3);
  EXPECT_EQ(b.uBehindLinkSpan, 128);
}

TEST_F(TrackLoad, TrailerAndItsDefaults) {
  tFixtureTrack t;
  // The trailer is the track's own number, six lap counts, and a minimap line holding the scale,
  // the step and the preview distance.
  t.aTrailer = {"7", "1 2 3 4 5 6", "900 0 1234"};
  ASSERT_EQ(load_text(t.text()), 0) << error;
  EXPECT_EQ(track_own_number, 7);
  EXPECT_EQ(track_laps[5], 6);
  EXPECT_FLOAT_EQ(track_map_scale, 900);
  EXPECT_EQ(track_map_step, 10) << "a step below 1 takes the default";
  EXPECT_FLOAT_EQ(track_preview_distance, 1234);
  // A line of the back list is an index and a value, so entry 3 receives 4.
  EXPECT_EQ(back_textures[3], 4);

  t.aTrailer = {"3", "1 2 3 4 5 6"};  // no minimap line: every value from the defaults of track 3
  ASSERT_EQ(load_text(t.text()), 0) << error;
  EXPECT_EQ(track_laps[0], 15);
  EXPECT_EQ(track_laps[5], 3);
  EXPECT_FLOAT_EQ(track_map_scale, 4500);
  EXPECT_FLOAT_EQ(track_preview_distance, 500000);
  // An own number with no row in the default tables, and no laps either, so both the laps and the
  // distance must come from the row used instead.
  t.aTrailer = {"30"};
  ASSERT_EQ(load_text(t.text()), 0) << error;
  EXPECT_EQ(track_laps[0], 10) << "an own number of 30 uses row 1";
  EXPECT_FLOAT_EQ(track_preview_distance, 800000);
}

TEST_F(TrackLoad, TabsAndCommentsReadLikeBlanks) {
  ASSERT_EQ(load_text(tFixtureTrack().text()), 0) << error;
  // The hash stands for the whole loaded track, so equal hashes mean that the separators made no
  // difference to what was stored.
  const uint64_t blanks = track_state_hash();
  tFixtureTrack t;
  t.cSeparator = '\t';
  ASSERT_EQ(load_text(t.text()), 0) << error;
  EXPECT_EQ(track_state_hash(), blanks);
  t.cSeparator = ',';
  std::string commented = t.text();
  // Inserted behind the first line, so that comments and an empty line come between the header and
  // the first chunk record.
  commented.insert(commented.find('\n') + 1, "; a comment\n// another\n\n");
  ASSERT_EQ(load_text(commented), 0) << error;
  EXPECT_EQ(track_state_hash(), blanks);
}

TEST_F(TrackLoad, EditorLoadHasNoCars) {
  // Set to a number other than 0, so that the 0 below can only come from the load.
  numcars = 5;
  ASSERT_EQ(load_text(tFixtureTrack().text(), -1), 0) << error;
  EXPECT_EQ(numcars, 0);
  EXPECT_EQ(track_load_mode(), -1);
}

TEST_F(TrackLoad, BuiltInPlainAndPackedLoadAlikeAndTheOwnNumberIsChecked) {
  tInFolder in(dir);
  tFixtureTrack t;
  t.aTrailer = {"3", "12 10 8 6 4 2", "6000 10 400000"};
  const std::string text = t.text();
  const Bytes packed = pack_data(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // With no path and no stage, load_track takes the built-in file for the number from the working
  // folder. The plain and the packed text are written under the same name, so the loader has to
  // tell them apart by their contents.
  write_text("TRACK3.TRK", text);
  ASSERT_EQ(load_track(3, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 0) << error;
  const uint64_t plain = track_state_hash();
  write_bytes("TRACK3.TRK", packed);
  ASSERT_EQ(load_track(3, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 0) << error;
  EXPECT_EQ(track_state_hash(), plain);
  EXPECT_STREQ(track_texture_name, "./TEXTURE.DRH") << "the pack beside the track is taken";

  // A packed TRACK3 that says it is track 4.
  ASSERT_EQ(load_text(straight().text()), 0) << error;
  // Another track is loaded first, since its hash differs from the ring's: a failed load that put
  // in part of the ring would show.
  const uint64_t before = track_state_hash();
  const int32_t loads = track_load_counter;
  t.aTrailer = {"4", "12 10 8 6 4 2", "6000 10 400000"};
  const std::string four = t.text();
  write_bytes("TRACK3.TRK", pack_data(reinterpret_cast<const uint8_t*>(four.data()), four.size()));
  // A game load of a packed file compares the own number in the trailer with the number asked for.
  // The three loads that follow use the same text and succeed, because a preview, a playback and a
  // plain file are not compared.
  EXPECT_EQ(load_track(3, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 8);
  EXPECT_STREQ(error, "Cheat!!!! Track 3 is really track 4!!!\n");
  EXPECT_EQ(track_state_hash(), before) << "a failed load leaves the track as it was";
  EXPECT_EQ(track_load_counter, loads);
  EXPECT_EQ(load_track(3, -1, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 0) << "preview";
  replay_mode = 2;
  EXPECT_EQ(load_track(3, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 0) << "playback";
  replay_mode = 0;
  write_text("TRACK3.TRK", four);
  EXPECT_EQ(load_track(3, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 0) << "plain";
}

// The track menus' preview skips the lists by their end lines only: the
// building surfaces end at -1 -1 (not at a negative value), the back
// textures at a first value of -1 (not at one above 255); the trailer is
// read behind them.
TEST_F(TrackLoad, ThePreviewSkipsEachListToItsEndLine) {
  tInFolder in(dir);
  struct tCase {
    std::vector<std::string> surfaces, backs;
  };
  // The first case holds a negative surface value that must not end the list. The second has back
  // lines starting with 300 and -7, which must be passed over as well.
  const tCase cases[] = {
      {{"5 -3", "6 7", "-1 -1"}, {"BACKS:", "3 4", "-1 -1"}},
      {{"-1 -1"}, {"BACKS:", "3 4", "300 1", "-7 2", "-1 -1"}},
  };
  for (const tCase& c : cases) {
    tFixtureTrack t;
    t.aSurfaces = c.surfaces;
    t.aBacks = c.backs;
    // The scale of 900 and the distance of 1234 differ from the defaults of track 3, which are
    // 4500 and 500000. Finding them shows that the trailer was reached and not replaced by
    // defaults.
    t.aTrailer = {"3", "9 9 9 9 9 9", "900 4 1234"};
    write_text("TRACK3.TRK", t.text());
    ASSERT_EQ(load_track(3, -1, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 0) << error;
    // The number of back lines, 3 or 5, tells in a failure message which case it was.
    EXPECT_EQ(track_own_number, 3) << c.backs.size();
    EXPECT_EQ(track_laps[2], 9) << c.backs.size();
    EXPECT_FLOAT_EQ(track_map_scale, 900) << c.backs.size();
    EXPECT_FLOAT_EQ(track_preview_distance, 1234) << c.backs.size();
  }
}

TEST_F(TrackLoad, BuiltInFilesCannotOverrunTheTables) {
  tInFolder in(dir);
  // A built-in file is not staged; its lists and tables are bounded anyway.
  tFixtureTrack t;
  t.iChunks = 300;
  // Field 12 of the second record asks for a building, so 300 chunks ask for 300 of them and the
  // count has to stop at the table's size.
  t.fnEdit = [](int, std::vector<std::string>&, std::vector<std::string>& r2, std::vector<std::string>&) {
    r2[12] = "5";
  };
  t.aSurfaces = {"300 1", "-400 1", "7 9"};  // out of range, and no end line before the sections
  t.aMoving.assign(80, "10 2 24 0 32 1 72 72 1024 63");
  t.aNames = {"TEX:../../../etc/passwd"};
  // An index far outside the table, again with no end line; the file also stops here, without a
  // trailer.
  t.aBacks = {"BACKS:", "999999999 1"};
  t.aTrailer = {};
  write_text("TRACK2.TRK", t.text());
  // In a built-in file, entries out of range are skipped and the load goes on. The staging refuses
  // a text with the same kind of surface index, as the community test shows.
  ASSERT_EQ(load_track(2, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 0) << error;
  EXPECT_EQ(building_count, MAX_BUILDINGS);
  // The pair behind the two bad ones is still stored, so a bad index does not end the list.
  EXPECT_EQ(building_surfaces[7], 9);
  EXPECT_EQ(std::strstr(track_texture_name, "passwd"), nullptr) << "no path can be named";

  // A chunk count that is too large is refused, not cut down to what fits.
  write_text("TRACK2.TRK", "  600 0 0 0\n");
  EXPECT_EQ(load_track(2, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 8);
  EXPECT_STREQ(error, "invalid track header");
  // Packed data that cannot be unpacked gives the same result code as a bad header, with a message
  // of its own.
  write_bytes("TRACK2.TRK", packed_bytes(50, {0x02, 'a', 'b', 0xE0, 0x40, 0x00, 0x00}));
  EXPECT_EQ(load_track(2, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 8);
  EXPECT_STREQ(error, "track 2 is not a valid packed file");
}

TEST_F(TrackLoad, SourceErrors) {
  tInFolder in(dir);
  struct tCase {
    int32_t iNumber;
    int32_t iResult;
    const char* szError;
  };
  // The selection is filled in by hand and names a file that does not exist. The checksum is not
  // 0, so that clearing it can be seen.
  community_tracks.iCount = 1;
  community_tracks.iSelected = 0;
  std::strcpy(community_tracks.szFolder, "./TRACKS");
  std::strcpy(community_tracks.szNames[0], "GONE.TRK");
  community_tracks.uiSelectedCrc = 77;
  // 25 stands for the selected community track, so 26 is the first number above the valid ones. A
  // bad number gives 1, and a valid number whose file is missing gives 11.
  const tCase cases[] = {{26, 1, "track index 26 is invalid"},
                         {-2, 1, "track index -2 is invalid"},
                         {7, 11, "track 7 was not found"},
                         {25, 11, "selected community track is unavailable"}};
  for (const tCase& c : cases) {
    EXPECT_EQ(load_track(c.iNumber, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), c.iResult);
    EXPECT_STREQ(error, c.szError);
  }
  // When the selected file cannot be found the load also drops the selection and its checksum, so
  // a later load does not try the missing file again.
  EXPECT_EQ(community_tracks.iSelected, -1);
  EXPECT_EQ(community_tracks.uiSelectedCrc, 0u);
  // The path does not exist either, yet the message is about the stage: a caller that names a path
  // must have staged it first.
  EXPECT_EQ(load_track(25, 0, "/no/such.trk", nullptr, nullptr, nullptr, 0, error, sizeof error), 1);
  EXPECT_STREQ(error, "a validated track stage is required");

  // Preview of a staged text too large for the frame.
  std::string huge = tFixtureTrack().text() + std::string(256000, ';') + "\n";
  // The padding is a comment, so the staging accepts the text. The result is 8 and not 100 or
  // more, which shows that the preview load refused it.
  EXPECT_EQ(load_text(huge, 0, -1), 8);
  EXPECT_STREQ(error, "track data exceeds the preview buffer");
}

TEST_F(TrackLoad, CommunityTracksAreStagedFirst) {
  // The data folder layout: DIDUDAR with TRACKS beside it.
  ASSERT_EQ(mkdir((dir + "/DIDUDAR").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir + "/TRACKS").c_str(), 0777), 0);
  tInFolder in(dir + "/DIDUDAR");
  // The fixture's packs lie one folder up, and this test loads from DIDUDAR, so the packs are
  // needed here too.
  write_packs(dir + "/DIDUDAR");
  write_text("../TRACKS/GOOD.TRK", tFixtureTrack().text());
  tFixtureTrack bad;
  bad.aSurfaces = {"0 5", "300 7", "-1 -1"};
  write_text("../TRACKS/BAD.TRK", bad.text());
  // The catalogue is shared by the whole process. It is reset before and after, so that entries
  // from other folders do not count here and this temporary folder's entries do not reach later
  // tests.
  reset_track_catalogue();
  // The file is named BAD.TRK; the selection finds it whatever the case of the letters.
  ASSERT_TRUE(select_community_track("bad.trk", 0, 0));
  EXPECT_EQ(load_track(25, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 8);
  EXPECT_STREQ(error, "track staging failed: line 27: building surface index out of range");
  ASSERT_TRUE(select_community_track("GOOD.TRK", 0, 0));
  EXPECT_EQ(load_track(25, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 0) << error;
  EXPECT_EQ(chunk_count, 8);
  reset_track_catalogue();
}

TEST_F(TrackLoad, DirectLoadsResolveAssetsAndFailuresKeepTrackAndPalette) {
  // The assets are kept apart from the track's folder, so a pack found there must have come from
  // the roots given.
  const std::string assets = make_temp_dir("load-assets");
  write_track_assets(assets);
  const std::string path = dir + "/ring.trk";
  write_text(path, tFixtureTrack().text());
  ASSERT_EQ(load_track_direct(path.c_str(), assets.c_str(), assets.c_str(), 0, error, sizeof error), 0) << error;
  EXPECT_EQ(std::string(track_texture_name), assets + "/TEXTURE.DRH");
  EXPECT_EQ(std::string(track_document_root), assets);
  const uint64_t hash = track_state_hash();
  uint8_t palette[768];
  // Kept next to the track hash, because a direct load also replaces the palette and a failed one
  // must leave that alone too.
  std::memcpy(palette, master_palette, sizeof palette);
  EXPECT_EQ(master_palette[3], 3) << "the palette was loaded (red, blue, green)";

  struct tCase {
    const char* szName;
    std::string sPath;
    const char* szDocument;
    const char* szFallback;
    int32_t iResult;
    std::string sError;
  };
  const std::string bad_assets = make_temp_dir("load-bad-assets");
  write_track_assets(bad_assets);
  // Just one file of an otherwise complete set is bad, and it is one byte short of 256 colours of
  // three bytes.
  write_bytes(bad_assets + "/PALETTE.PAL", Bytes(767));
  const std::string corrupt_assets = make_temp_dir("load-corrupt-assets");
  write_track_assets(corrupt_assets);
  // The other pack and the palette stay good, so the fault turns up after some assets could
  // already be read. The old track and palette must survive that.
  write_bytes(corrupt_assets + "/BUILDING.DRH", packed_bytes(10, {0x80, 0x00}));
  const std::string empty = make_temp_dir("load-no-assets");
  const std::string malformed = dir + "/bad.trk";
  // The header promises 8 chunks and no record follows, so the fault is reported for chunk 0,
  // record 0.
  write_text(malformed, "  8 0 0 0\n");
  const tCase cases[] = {
      {"relative path", "ring.trk", nullptr, nullptr, 1, "track path must be absolute"},
      {"one root", path, assets.c_str(), nullptr, 1, "both document and fallback asset roots are required"},
      {"malformed", malformed, nullptr, nullptr, 8, "track staging failed: line 1: malformed chunk 0 record 0"},
      {"palette", path, bad_assets.c_str(), bad_assets.c_str(), 8,
       "palette asset '" + bad_assets + "/PALETTE.PAL' has length 767; expected 768 bytes"},
      {"corrupt pack", path, corrupt_assets.c_str(), corrupt_assets.c_str(), 8,
       "track asset 'BUILDING.DRH' at '" + corrupt_assets +
           "/BUILDING.DRH' failed staging: compacted instruction references unavailable history"},
      {"no assets", path, empty.c_str(), empty.c_str(), 11,
       "asset 'TEXTURE.DRH' was not found in document root '" + empty + "' or fallback root '" + empty + "'"},
  };
  // The cases run one after another against the same good track, so each failure must leave the
  // state that the next one starts from.
  for (const tCase& c : cases) {
    EXPECT_EQ(load_track_direct(c.sPath.c_str(), c.szDocument, c.szFallback, 0, error, sizeof error), c.iResult)
        << c.szName;
    EXPECT_EQ(std::string(error), c.sError) << c.szName;
    EXPECT_EQ(track_state_hash(), hash) << c.szName;
    EXPECT_EQ(std::memcmp(palette, master_palette, sizeof palette), 0) << c.szName;
  }
}

// Everything a load writes that the game reads, over the loaded chunks.
uint64_t loaded_track_hash() {
  // A count outside the table gives 0, so the arrays are not read beyond their end.
  const size_t n = static_cast<size_t>(chunk_count > 0 && chunk_count <= MAX_TRACK_CHUNKS ? chunk_count : 0);
  // Each call is seeded with the result of the one before, so the order of the calls is part of
  // the value. Changing the order, the fields or the layout of a hashed struct changes the known
  // values in the table below.
  uint64_t h = fnv1a64(&chunk_count, sizeof chunk_count);
  h = fnv1a64(track_chunks, n * sizeof track_chunks[0], h);
  // Points are hashed as raw bytes, so two loads must agree to the last bit, without the tolerance
  // that expect_point gives.
  h = fnv1a64(chunk_points, n * sizeof chunk_points[0], h);
  h = fnv1a64(chunk_profile_points, n * sizeof chunk_profile_points[0], h);
  h = fnv1a64(chunk_surface_words, n * sizeof chunk_surface_words[0], h);
  h = fnv1a64(chunk_surface_words_ext, n * sizeof chunk_surface_words_ext[0], h);
  h = fnv1a64(chunk_surface_bytes, n * sizeof chunk_surface_bytes[0], h);
  h = fnv1a64(chunk_horizon_words, n * sizeof chunk_horizon_words[0], h);
  h = fnv1a64(chunk_shapes, n * sizeof chunk_shapes[0], h);
  h = fnv1a64(chunk_links, n * sizeof chunk_links[0], h);
  h = fnv1a64(chunk_flags, n * sizeof chunk_flags[0], h);
  h = fnv1a64(chunk_corner_fast, n * sizeof chunk_corner_fast[0], h);
  h = fnv1a64(chunk_corner_slow, n * sizeof chunk_corner_slow[0], h);
  h = fnv1a64(chunk_floor_heights, n * sizeof chunk_floor_heights[0], h);
  h = fnv1a64(&building_count, sizeof building_count, h);
  h = fnv1a64(building_defs, sizeof building_defs[0] * static_cast<size_t>(building_count), h);
  h = fnv1a64(building_angles, sizeof building_angles[0] * static_cast<size_t>(building_count), h);
  h = fnv1a64(&tower_count, sizeof tower_count, h);
  h = fnv1a64(towers, sizeof towers[0] * static_cast<size_t>(tower_count), h);
  h = fnv1a64(building_surfaces, sizeof building_surfaces, h);
  h = fnv1a64(back_textures, 256 * sizeof back_textures[0], h);
  h = fnv1a64(&track_own_number, sizeof track_own_number, h);
  h = fnv1a64(track_laps, sizeof track_laps, h);
  h = fnv1a64(&track_map_scale, sizeof track_map_scale, h);
  h = fnv1a64(&track_map_step, sizeof track_map_step, h);
  h = fnv1a64(&track_preview_distance, sizeof track_preview_distance, h);
  // Hashed up to the terminator, so bytes left behind it by a longer name do not count.
  h = fnv1a64(track_texture_name, std::strlen(track_texture_name), h);
  h = fnv1a64(building_texture_name, std::strlen(building_texture_name), h);
  h = fnv1a64(&moving_section_count, sizeof moving_section_count, h);
  // The table holds pointers, whose values mean nothing between runs, so the sections themselves
  // are hashed: ten integers, as many as a section line has numbers. Empty slots are skipped.
  for (int k = 0; k < moving_section_count; ++k)
    if (moving_sections[k]) h = fnv1a64(moving_sections[k], 10 * sizeof(int32_t), h);
  return h;
}

// The arrays and tables a load fills, cleared, so that what a load leaves
// does not depend on the loads before it.
void clear_loaded_track() {
  chunk_count = 0;
  std::memset(track_chunks, 0, sizeof track_chunks);
  std::memset(chunk_points, 0, sizeof chunk_points);
  std::memset(chunk_profile_points, 0, sizeof chunk_profile_points);
  std::memset(chunk_surface_words, 0, sizeof chunk_surface_words);
  std::memset(chunk_surface_words_ext, 0, sizeof chunk_surface_words_ext);
  std::memset(chunk_surface_bytes, 0, sizeof chunk_surface_bytes);
  std::memset(chunk_horizon_words, 0, sizeof chunk_horizon_words);
  std::memset(chunk_shapes, 0, sizeof chunk_shapes);
  std::memset(chunk_links, 0, sizeof chunk_links);
  std::memset(building_surfaces, 0, sizeof building_surfaces);
  std::memset(back_textures, 0, sizeof back_textures);
  track_own_number = 0;
  std::memset(track_laps, 0, sizeof track_laps);
  track_map_scale = 0.0f;
  track_map_step = 0;
  track_preview_distance = 0.0f;
  // A fixed name is put in, so that a load which sets no name still hashes the same whatever was
  // loaded before.
  std::strcpy(track_texture_name, "texture.drh");
  std::strcpy(building_texture_name, "building.drh");
}

// A table of tracks, each loaded four ways (a built-in file, plain and
// packed, and a staged file, plain and packed) in a game and a preview load:
// every way gives the same arrays, and those arrays are the known ones. Each
// kind of fault is refused by the staging with its known message (the first
// fault of a file wins), plain and packed, and leaves the track as it was.
TEST_F(TrackLoad, ATableOfTracksLoadsAlikeEveryWayAndEveryFaultKeepsItsMessage) {
  tInFolder in(dir);
  build_angle_tables();  // the chunk frames take a twist out through them
  // The trailer says track 3 because the text is also written as a packed TRACK3.TRK, where any
  // other own number would be refused in a game load. A change may still replace the trailer, but
  // has to keep the 3.
  auto with = [](std::function<void(tFixtureTrack&)> change) {
    tFixtureTrack t;
    t.aTrailer = {"3", "12 10 8 6 4 2", "6000 10 400000"};
    change(t);
    return t.text();
  };
  // A ring of 40 chunks with hills, banking, walls, buildings, towers and a
  // moving section, written the way a track editor writes numbers.
  std::string hills = "  40 100.5 -20 7\n";
  // The yaw grows by 9 degrees a chunk, so 40 chunks make the full 360. The other fields repeat
  // with different periods to mix the cases. Chunk 8, for example, has 1 in the building field and
  // chunk 18 has 261 + 18 = 279. Even chunks have a span of 7, which is out of range and becomes
  // 32.
  for (int i = 0; i < 40; ++i) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "250 520.25 520 250 %d %d 640 %.3f %.3f %.3f 420 160 -160 -420 %d 2 2 %.1f -200 %d %d %d\n"
                  "258 257 258 %d %d -1 -1 %d -1 -1 -1 %d %d %d 0 %d 0 0\n"
                  "0 0 %d 0 0 %d 0 0 %d 0 0 %d 180 %d -1 0 %d 20 0 0 0 0 0 0 0 0 %d %d -1 0\n",
                  40 + i % 7, 40 + i % 5, 9.0 * i + 3 * std::sin(i), 2 * std::sin(i / 3.0), 4 * std::cos(i / 5.0),
                  i % 3, 2000.0 + i, i % 4, i % 6 * 10, i % 3, i % 9 < 4 ? 261 : -2, i % 9 < 6 ? 261 : -2,
                  i % 11 == 0 ? -2 : -1, 100 + i, i % 8 == 0 ? i / 8 : i % 13 == 5 ? 261 + i : -1, i % 16 ? 80 : -80,
                  (i * 45) % 360, i % 5 * 10, i % 4 * 5, i % 6 * 7, i % 3 * 3, i % 2 ? 32 : 7, i % 20, i % 3, 40);
    hills += line;
  }
  // The surface index -3 is accepted here, while -300 is refused in the faults below. Both lists
  // close with their end lines, which the staging needs to find the next part.
  hills += "0 261\n5 9\n-3 1\n-1 -1\n20 4 24 0 32 1 72 72 1024 63\n-1 0 0 0 0 0 0 0 0 0\n";
  hills += "TEX:TEXTURE.DRH\nBLD:BUILDING.DRH\nBACKS:\n3 4\n7 9\n-1 -1\n3\n12 10 8 6 4 2\n6000 10 400000\n";

  struct tGood {
    const char* szName;
    std::string sText;
    int32_t iCheats;
    uint64_t uiGame, uiPreview;  // the arrays a game load and a preview load leave
  };
  const tGood good[] = {
      {"ring", with([](tFixtureTrack&) {}), 0, 0xf21060580fd11a5aull, 0xb1373e9b611fac28ull},
      {"straight with tabs", with([](tFixtureTrack& t) {
         t.bRing = false;
         t.cSeparator = '\t';
       }),
       0, 0x239b117372e67479ull, 0x2bde557baca32bcull},
      {"commas, comments, blank lines and CR LF", [&] {
         // The numbers are those of the ring, so the expected values are the ring's too. Commas,
         // carriage returns, comments and blank lines must leave no trace in the arrays.
         std::string s = with([](tFixtureTrack& t) { t.cSeparator = ','; });
         std::string out;
         int line = 0;
         for (char c : s) {
           if (c != '\n') {
             out += c;
             continue;
           }
           ++line;
           out += line % 3 == 0   ? " ; a comment behind the numbers\r\n"
                  : line % 5 == 0 ? "\r\n\r\n// a comment\n"
                                  : "\r\n";
         }
         return out;
       }(),
       0, 0xf21060580fd11a5aull, 0xb1373e9b611fac28ull},
      {"numbers as an editor may write them", with([](tFixtureTrack& t) {
         // These spellings cover signs, exponents, more digits than a float can hold, and
         // fractions in integer fields.
         t.fnEdit = [](int i, std::vector<std::string>& r1, std::vector<std::string>& r2,
                       std::vector<std::string>& r3) {
           r1[0] = "2.0e2";
           r1[1] = "+300";
           r1[7] = i % 2 ? "45.0000000000000001" : "0.12345678901234567e3";
           r1[15] = "1e1";  // an integer letter reads the 1 before the exponent
           r1[17] = "-0.5e3";
           r1[19] = "2.9";
           r2[0] = "30.99";
           r2[5] = "-1.5";
           // 300 - 256 = 44 is what remains in the byte.
           r3[16] = "300";  // a surface byte keeps the low 8 bits
           r3[13] = "+16";
           r3[12] = "1E2";
         };
       }),
       0, 0xe45c2c222dfc2f05ull, 0x416b8f8c2e3b6810ull},
      {"more numbers than letters, and the size option", with([](tFixtureTrack& t) {
         // Surplus numbers at the end of a record are ignored. The preview value equals the
         // ring's, so neither they nor the size option change what a preview leaves.
         t.fnEdit = [](int, std::vector<std::string>& r1, std::vector<std::string>& r2,
                       std::vector<std::string>& r3) {
           r1.push_back("77");
           r2.push_back("-9");
           r3.push_back("1.5");
           r3.push_back("8");
         };
       }),
       CHEAT_DOUBLE_SIZE, 0x5820cf32bb406b9ull, 0xb1373e9b611fac28ull},
      {"a trailer without laps takes the defaults", with([](tFixtureTrack& t) { t.aTrailer = {"3"}; }), 0,
       0xd25916f1152398c6ull, 0xb8c4e30b0fbbf5f4ull},
      {"hills, buildings, towers and a moving section", hills, 0, 0x45dad8c13f029bf2ull, 0x6665dc309f909be2ull},
      {"a 0x1A ends the text", with([](tFixtureTrack&) {}) + "\x1a" + "  1 0 0 0\nno track text\n", 0,
       0xf21060580fd11a5aull, 0xb1373e9b611fac28ull},
  };
  for (const tGood& c : good) {
    const Bytes plain = bytes_of(c.sText);
    const Bytes packed = pack_data(plain.data(), plain.size());
    for (int preview = 0; preview >= -1; --preview) {
      for (const Bytes* file : {&plain, &packed}) {
        const char* how =
            file == &plain ? (preview ? "plain preview" : "plain") : (preview ? "packed preview" : "packed");
        // Set for both loads of the round and cleared after the second, so the option does not
        // reach the next track.
        cheat_flags = c.iCheats;
        // Both loads start from the same cleared arrays. Without this, the second could pass on
        // values the first had left.
        clear_loaded_track();
        write_bytes("TRACK3.TRK", *file);
        ASSERT_EQ(load_track(3, preview, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 0)
            << c.szName << ", built-in " << how << ": " << error;
        const uint64_t built_in = loaded_track_hash();

        clear_loaded_track();
        const std::string path = dir + "/t.trk";
        write_bytes(path, *file);
        tTrackStage stage;
        track_stage_init(&stage);
        ASSERT_EQ(stage_track_file(path.c_str(), &stage, error, sizeof error), TRACK_STAGE_OK)
            << c.szName << ": " << error;
        // The fingerprint covers the unpacked text, so plain and packed files give the same one.
        // It includes what lies behind a 0x1A, although the loader stops reading there.
        EXPECT_EQ(stage.uiHash, fnv1a64(plain.data(), plain.size())) << c.szName << ": the whole text's fingerprint";
        // The pack names are part of the hash, so they are given in the form a built-in load
        // arrives at, with the leading ./ in front.
        ASSERT_EQ(load_track(COMMUNITY_TRACK_NUMBER, preview, path.c_str(), &stage, preview ? nullptr : "./TEXTURE.DRH",
                             preview ? nullptr : "./BUILDING.DRH", 0, error, sizeof error),
                  0)
            << c.szName << ", staged " << how << ": " << error;
        track_stage_free(&stage);
        cheat_flags = 0;
        // Equality alone would miss a change that affects both ways alike, so the next check also
        // compares with the known value.
        EXPECT_EQ(loaded_track_hash(), built_in) << c.szName << ", staged " << how;
        EXPECT_EQ(built_in, preview ? c.uiPreview : c.uiGame)
            << c.szName << ", " << how << ": 0x" << std::hex << built_in;
      }
    }
  }

  struct tFault {
    std::string sName, sText, sMessage;
  };
  std::vector<tFault> faults;
  for (const tMalformedFixture& f : malformed_track_fixtures())
    if (f.sName.rfind("packed-", 0) != 0)  // the text faults
      faults.push_back({f.sName, std::string(f.aBytes.begin(), f.aBytes.end()), f.sMessage});
  // Several faults in one file: the first in the file's order wins.
  const std::string grip_then_names = with([](tFixtureTrack& t) {
    t.fnEdit = [](int i, std::vector<std::string>& r1, std::vector<std::string>&, std::vector<std::string>& r3) {
      if (i == 5) r1[16] = "14";
      if (i == 6) r3[14] = "99";
    };
    t.aNames = {"TEX:../x.drh"};
  });
  faults.push_back({"grip, link and name", grip_then_names, "line 17: grip index out of range"});
  const std::string short_then_grip = with([](tFixtureTrack& t) {
    t.fnEdit = [](int i, std::vector<std::string>& r1, std::vector<std::string>& r2, std::vector<std::string>&) {
      if (i == 1) r2.resize(17);
      if (i == 2) r1[14] = "-1";
    };
  });
  faults.push_back({"short record before a bad grip", short_then_grip, "line 6: malformed chunk 1 record 1"});
  const std::string link_then_surfaces = with([](tFixtureTrack& t) {
    t.fnEdit = [](int i, std::vector<std::string>&, std::vector<std::string>&, std::vector<std::string>& r3) {
      // Chunks are numbered from 0, so in a track of 8 the link to chunk 8 is just out of range.
      // It is on the last record line, 2 + 7 * 3 + 2 = 25, directly before the faulty surface
      // list.
      if (i == 7) r3[28] = "8";
    };
    t.aSurfaces = {"300 1", "-1 -1"};
    t.aMoving = {"5 2 24 0 32 1 72 72 1024 63", "-1"};
  });
  faults.push_back({"link before the lists", link_then_surfaces, "line 25: link chunk out of range"});
  const std::string surfaces_then_moving = with([](tFixtureTrack& t) {
    t.aSurfaces = {"-300 1", "-1 -1"};
    t.aMoving = {"5 2 24 0 32 1 72 72 1024 63", "-1"};
    t.aNames = {"TEX:"};
  });
  faults.push_back(
      {"surfaces before the sections", surfaces_then_moving, "line 26: building surface index out of range"});

  // A good track is in place first, so that a refused file has something to spoil. Its hash and
  // the number of stage blocks are the marks that each fault is held against.
  ASSERT_EQ(load_text(tFixtureTrack().text()), 0) << error;
  const uint64_t before = loaded_track_hash();
  const uint32_t blocks = track_stage_alloc_count();
  for (const tFault& f : faults) {
    const Bytes plain = bytes_of(f.sText);
    const Bytes packed = pack_data(plain.data(), plain.size());
    for (const Bytes* file : {&plain, &packed}) {
      const char* how = file == &plain ? "plain" : "packed";
      const std::string path = dir + "/fault.trk";
      write_bytes(path, *file);
      tTrackStage stage;
      track_stage_init(&stage);
      char message[256] = "";
      EXPECT_EQ(stage_track_file(path.c_str(), &stage, message, sizeof message), TRACK_STAGE_MALFORMED_TEXT)
          << f.sName << ", " << how;
      EXPECT_EQ(message, f.sMessage) << f.sName << ", " << how;
      // A refused stage holds no data, so there is nothing to free on this path; the block count
      // at the end of the round confirms it.
      EXPECT_EQ(stage.pData, nullptr) << f.sName << ", " << how;
      // No asset roots are given, yet the result is the fault of the text: the staging speaks
      // before any missing asset could.
      EXPECT_EQ(load_track_direct(path.c_str(), nullptr, nullptr, 0, error, sizeof error), TRACK_LOAD_MALFORMED)
          << f.sName << ", " << how;
      EXPECT_EQ(std::string(error), "track staging failed: " + f.sMessage) << f.sName << ", " << how;
      EXPECT_EQ(loaded_track_hash(), before) << f.sName << ", " << how << ": a refused file changed the track";
      EXPECT_EQ(track_stage_alloc_count(), blocks) << f.sName << ", " << how;
    }
  }
}

TEST(TrackRecords, FileRecordsSkipOverlongLinesAndTakeEveryDestination) {
  const std::string dir = make_temp_dir("records");
  const std::string path = dir + "/list.ini";
  write_text(path, "; comment\n" + std::string(600, '7') + " 1\n5\t6,7 8\n\"x\" 9\n");
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Zeros to start with, so a destination that was not written can be recognised.
  int32_t a = 0, b = 0, c = 0;
  char word[4] = "";
  ASSERT_TRUE(read_file_record(f, "iii", &a, &b, &c));  // the rest of the 600-character line is skipped
  // The 1 stands behind 600 digits, past the part of the line that is read, so it must not turn up
  // as the second number or as a record of its own.
  EXPECT_EQ(b, 0);
  ASSERT_TRUE(read_file_record(f, "i?i", &a, &b, &c));
  // The fields are 5, 6, 7 and 8, parted by a tab, a comma and a blank. The unknown letter uses up
  // the 6 as well as its destination, so c gets 7; the 8 has no letter and is ignored.
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 0) << "an unknown letter takes its destination and writes nothing";
  EXPECT_EQ(c, 7);
  // The C letter takes two arguments, the buffer and its size. The size has to be cast to int
  // because the compiler does not convert variadic arguments to the type the reader expects. The
  // quotes are kept, so the word and its terminator fill all four bytes.
  ASSERT_TRUE(read_file_record(f, "Ci", word, static_cast<int>(sizeof word), &a));
  EXPECT_STREQ(word, "\"x\"");
  EXPECT_EQ(a, 9);
  // At the end of the file there is no record left and the call reports that by returning false.
  EXPECT_FALSE(read_file_record(f, "i", &a));
  std::fclose(f);
}
}  // namespace
