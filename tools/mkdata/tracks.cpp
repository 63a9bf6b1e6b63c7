#include "tools/mkdata/tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/mkdata/feature_track.h"
#include "tools/mkdata/packer.h"
#include "tools/mkdata/track_text.h"

namespace {
constexpr double PI = 3.14159265358979323846;

// What varies from track to track.
struct tTrackDesign {
  int iChunks;         // a multiple of 4, at least 64
  double fLength;      // chunk length
  double fRoadHalf;    // road half-width
  double fVerge;       // verge width
  double fWobble;      // degrees of yaw swing on the bends
  double fHill;        // pitch amplitude in degrees
  int iHillWaves;      // hills per lap
  double fBank;        // roll per degree of turn
  int iGround;         // ground colour
};

tTrackDesign design_of(int number) {
  tTrackDesign d;
  d.iChunks = 64 + 8 * (number % 5);
  d.fLength = 600 + 40 * (number % 4);
  // Wide enough for a grid of cars two abreast with room between them (a car
  // is about 750 units wide).
  d.fRoadHalf = 850 + 25 * (number % 3);
  d.fVerge = 750 + 50 * (number % 2);
  d.fWobble = 12 + 2 * (number % 6);
  d.fHill = 1.5 + 0.5 * (number % 3);
  d.iHillWaves = 2 + number % 2;
  d.fBank = 0.8;
  d.iGround = 96 + (number * 5) % 32;
  return d;
}

std::string num(double v) { return track_number(v); }
std::string num(int v) { return track_number(v); }
void line(std::string& out, const std::vector<std::string>& values) { track_line(out, values); }

constexpr int TEXTURED = 0x100;
// Tiles of TEXTURE.DRH the tracks use, by the roles the texture generator
// gives them (TRACK_TILE_NAMES in texture_packs.cpp).
constexpr int TILE_ROAD = 1, TILE_VERGE = 4, TILE_BACK = 3, TILE_BACK_SIDE = 12, TILE_WALL = 6, TILE_ROOF = 9,
              TILE_PROFILE = 10;

// The features along a lap, as fractions of the chunk count.
struct tStretches {
  int iWallsFrom, iWallsTo;   // both walls
  int iRoofFrom, iRoofTo;     // the covered stretch
  int iMovingCentre, iMovingSpan;
};

tStretches stretches_of(int n) {
  return {n / 8, n * 3 / 8, n * 5 / 8, n * 5 / 8 + 6, n / 2, 3};
}

std::string build_text(const tTrackDesign& d, int own_number) {
  const int n = d.iChunks;
  const tStretches s = stretches_of(n);
  std::string out;
  // Plain track text starts with two blanks.
  out += "  " + num(n) + " 0 0 0\n";
  std::vector<double> yaw(n), pitch(n), roll(n);
  for (int i = 0; i < n; ++i) {
    const double t = 2 * PI * i / n;
    yaw[i] = 360.0 * i / n + d.fWobble * std::sin(3 * t);
    pitch[i] = d.fHill * std::sin(d.iHillWaves * 2 * t);
  }
  for (int i = 0; i < n; ++i) {
    double turn = yaw[(i + 1) % n] - yaw[i] + (i + 1 == n ? 360.0 : 0.0);
    roll[i] = d.fBank * turn;  // the inner side of a bend lies lower
  }
  // The computer drivers' speed on each chunk: what a car can steer round
  // its bend (about 90 angle units a tick, 16384 to the turn), lowered
  // before a sharper bend by what a car sheds braking over a chunk.
  std::vector<double> ai_speed(n);
  for (int i = 0; i < n; ++i) {
    const double turn_units = std::fabs(roll[i] / d.fBank) * 16384.0 / 360.0;
    ai_speed[i] = std::min(1200.0, std::max(100.0, 90.0 * d.fLength / std::max(turn_units, 1.0)));
  }
  for (int pass = 0; pass < 2; ++pass)
    for (int i = n - 1; i >= 0; --i)
      ai_speed[i] = std::min(ai_speed[i], std::sqrt(ai_speed[(i + 1) % n] * ai_speed[(i + 1) % n] + 5.0 * d.fLength));
  // The four lanes keep a car (about 375 half-wide, more when it is turned)
  // clear of the barriers at the road edges.
  const double lane_outer = d.fRoadHalf - 450;
  int building = 0, tower = 0;
  for (int i = 0; i < n; ++i) {
    const double turn = std::fabs(roll[i] / d.fBank);
    const bool walls = i >= s.iWallsFrom && i < s.iWallsTo;
    const bool roof = i >= s.iRoofFrom && i < s.iRoofTo;
    const bool sharp = turn > 360.0 / n * 1.3 && i % 4 == 0;
    const double bank_height = 40 + 20 * (i % 3);
    // Record 1.
    line(out, {num(d.fVerge), num(d.fRoadHalf), num(d.fRoadHalf), num(d.fVerge), num(bank_height),
               num(bank_height), num(d.fLength), num(yaw[i]), num(pitch[i]), num(roll[i]), num(lane_outer),
               num(lane_outer / 3), num(-lane_outer / 3), num(-lane_outer), "0", "2", "2",
               num(std::round(ai_speed[i])), "-200", sharp ? "4" : "0", sharp ? "180" : "0", sharp ? "6" : "0"});
    // Record 2: surfaces, horizon, and a building or a tower now and then.
    int type = -1, lateral = 0, height = 0, angle = 0;
    if (!roof && i % 16 == 4 && tower < 4) {
      type = 256 + 16 * (1 + tower) + 1 + tower % 5;
      lateral = (tower % 2) ? -40 : 40;
      height = 12;
      ++tower;
    } else if (!roof && i % 8 == 0) {
      // None on the first chunk: a tower there would stand on the grid's
      // lanes, right before the front cars.
      if (i > 0) {
        type = building % 17;
        lateral = (building % 2) ? -80 : 80;
        angle = (building * 45) % 360;
      }
      ++building;
    }
    // 0: no wall; a negative word would put a barrier at the road edge.
    const int wall = walls ? TEXTURED | TILE_WALL : 0;
    const int roof_word = roof ? TEXTURED | TILE_ROOF : -1;
    const int profile = roof ? TEXTURED | TILE_PROFILE : -1;
    line(out, {num(TEXTURED | TILE_VERGE), num(TEXTURED | TILE_ROAD), num(TEXTURED | TILE_VERGE), num(wall),
               num(wall), num(roof_word), num(profile), num(profile), num(profile), num(profile), num(profile),
               num(d.iGround), num(type), num(lateral), num(height), num(angle), "0", "0"});
    // Record 3: the upper profile, wall height, search spans and texture scales.
    const double over = roof ? 1 : 0;
    line(out, {num(100 * over), num(200 * over), num(d.fVerge * over), num(d.fVerge * over), num(200 * over),
               num(100 * over), num(100 * over), num(200 * over), num(500 * over), num(500 * over), num(200 * over),
               num(100 * over), walls ? "220" : "160", "32", "-1", "0", "0", "20", "0", "0", "0", "0", "0", "0", "0",
               "0", "0", "32", "-1", "0"});
  }
  // Building surfaces, the moving section, names, back textures, trailer.
  out += "0 " + num(TEXTURED | TILE_WALL) + "\n";
  out += "-1 -1\n";
  line(out, {num(s.iMovingCentre), num(s.iMovingSpan), "24", "0", "32", "1", "72", "72", "1024", "63"});
  out += "-1 0 0 0 0 0 0 0 0 0\n";
  out += "TEX:TEXTURE.DRH\n";
  out += "BLD:BUILDING.DRH\n";
  out += "BACKS:\n";
  out += num(TILE_BACK) + " " + num(TILE_BACK_SIDE) + "\n";
  out += "-1 -1\n";
  out += num(own_number) + "\n";
  out += "12 10 8 6 4 2\n";
  // The minimap: about 120 units round the circuit, every fourth chunk. The
  // menus' preview looks at the track from the third value: the track and
  // the floor under it (its corners 1.7 track radii out) fill the preview's
  // 300 pixels.
  const double map_scale = std::round(d.iChunks * d.fLength / 120);
  const double span = n * d.fLength / PI + 2 * (d.fRoadHalf + d.fVerge);
  out += num(map_scale) + " 4 " + num(std::round(3.2 * span)) + "\n";
  return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  // A temporary first, then the rename: no half-written file in place of a good one.
  const std::string temporary = path + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(temporary.c_str());
    if (error) *error = "cannot write " + path;
  }
  return ok;
}

bool write_track(const std::string& path, const std::string& text, bool packed, std::string* error) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint8_t> data = packed ? pack_data(bytes, text.size()) : std::vector<uint8_t>(bytes, bytes + text.size());
  return write_file(path, data, error);
}

// Community tracks: different shapes, one of them packed.
struct tCommunityTrack {
  const char* szName;
  int iDesign;
  bool bPacked;
};
const tCommunityTrack community_tracks_written[] = {{"OVAL.TRK", 30, false}, {"HILLS.TRK", 31, true},
                                                    {"TWISTER.TRK", 32, false}};
}  // namespace

std::string track_text(int number) { return build_text(design_of(number), number); }

bool write_track_files(const std::string& root, std::string* error) {
  const std::string data = root + "/DIDUDAR/";
  for (int n = 0; n < 25; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "TRACK%d.TRK", n);
    // The DOS game's tracks are mostly packed; every fourth one stays plain.
    if (!write_track(data + name, track_text(n), n % 4 != 0, error)) return false;
  }
  for (const tCommunityTrack& t : community_tracks_written) {
    tTrackDesign d = design_of(t.iDesign);
    if (t.iDesign == 32) d.fWobble = 24;
    if (!write_track(root + "/TRACKS/" + t.szName, build_text(d, 25), t.bPacked, error)) return false;
  }
  const std::string features = feature_track_text();
  if (!write_track(root + "/TRACKS/" + FEATURE_TRACK_NAME, features, false, error)) return false;
  // The texture packs and palette the tracks name are written by the rest of
  // the generator.
  return write_track(root + "/DEMO.TRK", track_text(1), false, error);
}
