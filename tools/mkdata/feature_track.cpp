#include "tools/mkdata/feature_track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/mkdata/track_text.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Surface word bits, as the track format defines them.
constexpr int32_t TEXTURED = 0x100;
constexpr int32_t BACK_TEXTURE = 0x800;        // the back face has a texture of its own
constexpr int32_t TEXTURE_PAIR = 0x10000;      // two tiles side by side
constexpr int32_t NO_FLOOR = 0x20000;          // a hole: nothing drawn, nothing to drive on
constexpr int32_t SPEED_LIMITED = 0x8000;      // launches only slow cars
constexpr int32_t LAUNCH = 0x80000;            // a car clearly above it takes off
constexpr int32_t OPEN_EDGE = 0x100000;        // verge word: no outer wall where the type leaves it open
constexpr int32_t SHADE_MODE = 0x200000;       // pixels go through a shade table
constexpr int32_t WALL = 0x400000;             // verge word: wall at the road edge; road word: both edges
constexpr int32_t NO_OVERTAKING = 0x800000;    // road word
constexpr int32_t PIT_LANE = 0x1000000;        // road word
constexpr int32_t REPAIR_AREA = 0x2000000;
constexpr int32_t REPAIR_BAY = 0x4000000;      // road word

// Tiles of TEXTURE.DRH by the roles the texture generator gives them.
constexpr int32_t TILE_ROAD = 1, TILE_START = 2, TILE_KERB = 3, TILE_GRASS = 4, TILE_GRAVEL = 5, TILE_CONCRETE = 6,
                  TILE_BRICK = 7, TILE_ROOF = 9, TILE_TUNNEL = 10, TILE_EDGE_LEFT = 13, TILE_PIT = 15,
                  TILE_TYRES = 21, TILE_FENCE = 22;
constexpr int32_t RED = 231, AMBER = 165;  // flat palette colours

constexpr double LENGTH = 600;
constexpr double ROAD_HALF = 900;
constexpr double VERGE = 700;

struct tChunk {
  double fLength = LENGTH;
  double fTurn = 0;  // heading change to the next chunk, degrees
  double fPitch = 0;
  double fRoll = 0;
  double fRoadHalf = ROAD_HALF;
  double fVergeLeft = VERGE, fVergeRight = VERGE;
  double fBankLeft = 40, fBankRight = 40;
  double aLanes[4] = {450, 150, -150, -450};
  double fAiSpeed = 0;       // 0: what a car can steer round the chunk's bend
  double fFloorBelow = 200;  // the off-track floor, this far below the road
  int32_t aWords[6] = {TEXTURED | TILE_GRASS, TEXTURED | TILE_ROAD, TEXTURED | TILE_GRASS,
                       TEXTURED | TILE_CONCRETE, TEXTURED | TILE_CONCRETE, -1};
  int32_t aExt[5] = {-1, -1, -1, -1, -1};
  double aProfile[12] = {};  // e1..e12 of the upper profile
  double fWallHeight = 220;
  int iGround = 104;  // the ground below the horizon: the sea
  int iBuilding = -1, iLateral = 0, iHeight = 0, iAngle = 0;
};

// Lanes pressed against the walls of a stretch: lanes 0 and 1 toward the
// left, 2 and 3 toward the right, `across` from the centre line.
void press_lanes(tChunk& c, double across) {
  c.aLanes[0] = c.aLanes[1] = across;
  c.aLanes[2] = c.aLanes[3] = -across;
}

void set_walls(tChunk& c, int32_t word) { c.aWords[3] = c.aWords[4] = word; }
void set_verges(tChunk& c, int32_t word) { c.aWords[0] = c.aWords[2] = word; }

// A tilted upper profile (surface word 8 of -2): the wall types come from
// the profile's heights, e8 on the left and e11 on the right (0 and above:
// the profile rises outward).
void tilt_profile(tChunk& c, double rise) {
  c.aExt[2] = -2;
  c.aProfile[7] = rise;
  c.aProfile[10] = rise;
}

std::vector<tChunk> straight_a() {
  std::vector<tChunk> a;
  auto add = [&a](int count, auto fill) {
    for (int i = 0; i < count; ++i) {
      tChunk c;
      fill(c, i);
      a.push_back(c);
    }
  };
  // The start, and a stretch where nobody overtakes, on paired edge tiles.
  add(4, [](tChunk& c, int i) {
    if (i == 0) c.aWords[1] = TEXTURED | TILE_START;
  });
  add(4, [](tChunk& c, int) { c.aWords[1] = TEXTURED | TEXTURE_PAIR | TILE_EDGE_LEFT | NO_OVERTAKING; });
  // Road-edge barriers, the cars pressed against them: open verges behind
  // them (type 9), then an outer wall as well (type 5). The kerb barriers
  // show gravel from behind.
  add(4, [](tChunk& c, int) {
    set_walls(c, -(TEXTURED | BACK_TEXTURE | TILE_KERB));
    set_verges(c, TEXTURED | TILE_GRAVEL | OPEN_EDGE);
    press_lanes(c, ROAD_HALF + 200);
  });
  add(4, [](tChunk& c, int) {
    set_walls(c, -(TEXTURED | TILE_TYRES));
    set_verges(c, TEXTURED | TILE_GRAVEL);
    press_lanes(c, ROAD_HALF + 200);
  });
  // Walls set in the verge words, at the road edges.
  add(4, [](tChunk& c, int) {
    set_verges(c, TEXTURED | TILE_GRASS | WALL);
    press_lanes(c, ROAD_HALF + 200);
  });
  // Outer walls behind narrow verges, by the tilted profile: rising (type
  // 3) on brick pairs, falling (type 4); then falling behind road-edge
  // barriers with open verges (type 6).
  add(4, [](tChunk& c, int) {
    tilt_profile(c, 100);
    set_walls(c, TEXTURED | TEXTURE_PAIR | TILE_BRICK);
    c.fVergeLeft = c.fVergeRight = 200;
    press_lanes(c, ROAD_HALF + 400);
  });
  add(4, [](tChunk& c, int) {
    tilt_profile(c, -100);
    c.fVergeLeft = c.fVergeRight = 200;
    press_lanes(c, ROAD_HALF + 400);
  });
  add(4, [](tChunk& c, int) {
    tilt_profile(c, -100);
    set_walls(c, -(TEXTURED | TILE_TYRES));
    set_verges(c, TEXTURED | TILE_GRAVEL | OPEN_EDGE);
    press_lanes(c, ROAD_HALF + 200);
  });
  // An outer wall that is not drawn (no wall word, type 1), then a drawn
  // one of tinted glass (type 7), both behind narrow verges.
  add(4, [](tChunk& c, int) {
    set_walls(c, 0);
    c.fVergeLeft = c.fVergeRight = 200;
    press_lanes(c, ROAD_HALF + 400);
  });
  add(4, [](tChunk& c, int) {
    set_walls(c, SHADE_MODE | 1);
    c.fVergeLeft = c.fVergeRight = 200;
    press_lanes(c, ROAD_HALF + 400);
  });
  // A divider: the road itself is walled off (a flat red median), the cars
  // drive on the wide verges either side, between flat amber walls.
  add(4, [](tChunk& c, int) {
    c.fRoadHalf = 200;
    c.fVergeLeft = c.fVergeRight = 1400;
    c.aWords[1] = RED | WALL;
    set_walls(c, AMBER);
    press_lanes(c, 900);
  });
  // Back to the full road, with room to find the lanes again; a hole in
  // the left verge; the road narrows for the jump.
  add(8, [](tChunk& c, int i) {
    if (i == 1) c.aWords[0] = TEXTURED | TILE_GRASS | NO_FLOOR;
    if (i == 1) c.fFloorBelow = 1500;
    if (i >= 6) c.fRoadHalf = c.fVergeLeft = c.fVergeRight = 800;
  });
  // The jump: a ramp with launching surfaces at its top, two chunks of
  // nothing, the landing and the way down, on a narrow road between high
  // road-edge barriers. The road kinks to the left under the flight and
  // back after the landing, so that the cars fly into the right-hand
  // barrier.
  const double jump_pitch[10] = {6, 12, 18, 0, 0, 0, 0, -18, -12, -6};
  const double jump_heading[11] = {0, 0, 0, 0, 8, 8, 0, -8, -8, 0, 0};
  add(10, [&jump_pitch, &jump_heading](tChunk& c, int i) {
    c.fPitch = jump_pitch[i];
    c.fTurn = jump_heading[i + 1] - jump_heading[i];
    c.fRoadHalf = c.fVergeLeft = c.fVergeRight = 800;
    set_walls(c, -(TEXTURED | TILE_TYRES));
    set_verges(c, TEXTURED | TILE_GRAVEL);
    c.fWallHeight = 600;
    if (i == 2 || i == 3)
      for (int w = 0; w < 3; ++w) c.aWords[w] |= LAUNCH;
    if (i == 4 || i == 5)
      for (int w = 0; w < 3; ++w) c.aWords[w] |= NO_FLOOR;
    if (i >= 3 && i <= 6) c.fFloorBelow = 1500;
    c.fAiSpeed = 1200;
  });
  // The tunnel: a ceiling 650 above the road, its sides falling to the
  // verges' outer edges and tinted panes beyond them; its two ends slope
  // down to the verges. Inside, a kicker throws the cars up against the
  // ceiling; the crest after it launches only slow cars.
  const double tunnel_pitch[12] = {0, 0, 0, 16, 4, 0, -4, -16, 0, 0, 0, 0};
  add(12, [&tunnel_pitch](tChunk& c, int i) {
    c.fPitch = tunnel_pitch[i];
    const double e[12] = {300, VERGE, 0, 0, VERGE, 300, -40, -610, 650, 650, -610, -40};
    std::copy(e, e + 12, c.aProfile);
    const int32_t pane = SHADE_MODE | 2;
    const int32_t ext[5] = {pane, TEXTURED | TILE_TUNNEL, TEXTURED | TILE_ROOF, TEXTURED | TILE_TUNNEL, pane};
    // The profile's surfaces face up and out (a deck seen from above); from
    // the road below the tunnel shows a roof between its walls' tops.
    if (i >= 1 && i <= 9) {
      c.aWords[5] = TEXTURED | TILE_ROOF;
      c.fWallHeight = 600;
    }
    std::copy(ext, ext + 5, c.aExt);
    if (i == 0 || i == 10) c.aExt[2] = -2;  // the roof's ends
    if (i == 11) std::fill(c.aExt, c.aExt + 5, -1);
    if (i == 3 || i == 4)
      for (int w = 0; w < 3; ++w) c.aWords[w] |= LAUNCH;
    if (i == 7)
      for (int w = 0; w < 3; ++w) c.aWords[w] |= LAUNCH | SPEED_LIMITED;
    c.fAiSpeed = 1200;
  });
  // A covered stretch between high brick walls: a roof, then one that shows
  // only its end caps (the front faces of a roof slab 100 thick).
  add(8, [](tChunk& c, int i) {
    set_walls(c, TEXTURED | TILE_BRICK);
    c.fWallHeight = 600;
    const double e[12] = {0, VERGE, 0, 0, VERGE, 0, 100, 0, 600, 600, 0, 100};
    std::copy(e, e + 12, c.aProfile);
    if (i < 3) c.aWords[5] = TEXTURED | TILE_ROOF;
    if (i >= 3 && i < 6) c.aWords[5] = -(TEXTURED | TILE_FENCE);
  });
  // An S-bend at floor level with open edges: lanes 2 and 3 run off the
  // outside of its first bend, roll on over the floor and meet the road
  // again where it swings back.
  const double s_heading[15] = {0, 5, 10, 15, 15, 10, 5, 0, -5, -10, -15, -15, -10, -5, 0};
  add(15, [&s_heading](tChunk& c, int i) {
    c.fTurn = (i + 1 < 15 ? s_heading[i + 1] : 0) - s_heading[i];
    set_walls(c, 0);
    set_verges(c, TEXTURED | TILE_GRASS | OPEN_EDGE);
    c.fFloorBelow = 10;
    c.iGround = 198;  // grass
    // A wide profile: room over the floor for a car that has left the road.
    c.aProfile[0] = c.aProfile[5] = 3000;
    if (i <= 6) c.aLanes[2] = c.aLanes[3] = -(ROAD_HALF + VERGE + 1000);
  });
  add(4, [](tChunk&, int) {});
  return a;
}

// Building types of a modest size (the others span the whole track).
constexpr int SMALL_BUILDINGS[6] = {0, 1, 8, 14, 3, 2};

// A bend of 180 degrees to the left, banked.
std::vector<tChunk> bend(int first_building) {
  std::vector<tChunk> b(24);
  for (int i = 0; i < 24; ++i) {
    b[i].fTurn = 7.5;
    b[i].fRoll = 0.8 * 7.5;
    if (i % 8 == 4) {
      b[i].iBuilding = SMALL_BUILDINGS[(first_building + i / 8) % 6];
      b[i].iLateral = -200;  // outside the bend
      b[i].iAngle = 90;
    }
  }
  return b;
}

// The straight back: the pit lane on a wide left verge with two repair bays
// (the grid starts 34 chunks into it).
std::vector<tChunk> straight_b(int count) {
  std::vector<tChunk> b(count);
  for (int i = 0; i < count; ++i) {
    tChunk& c = b[i];
    // A long pit lane: a car slows from the bend's speed before the bays.
    if (i >= 2 && i < 32) {
      c.aWords[1] |= PIT_LANE;
      c.aWords[0] = TEXTURED | TILE_PIT;
      c.fVergeLeft = 1000;
      c.aLanes[0] = ROAD_HALF + 500;
    }
    if (i == 22 || i == 26) c.aWords[1] |= REPAIR_BAY;
    if (i == 22 || i == 23 || i == 26 || i == 27) c.aWords[0] |= REPAIR_AREA;
    if (i % 12 == 6) {
      c.iBuilding = SMALL_BUILDINGS[i / 12];
      c.iLateral = i < 36 ? -200 : 200;
    }
    if (i == 2 || i == 40) {
      c.iBuilding = 256 + 16 * (i == 2 ? 1 : 2) + (i == 2 ? 1 : 3);  // camera towers
      c.iLateral = i == 2 ? -60 : 60;
      c.iHeight = 12;
    }
  }
  return b;
}

struct tPlaced {
  double fYaw, fPitch;
  double fStart[3], fEnd[3];
};

// Where each chunk starts and ends (the loader's centre advance).
std::vector<tPlaced> place(const std::vector<tChunk>& chunks) {
  std::vector<tPlaced> out(chunks.size());
  double yaw = 0, x = 0, y = 0, z = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const tChunk& c = chunks[i];
    tPlaced& p = out[i];
    p.fYaw = yaw;
    p.fPitch = c.fPitch;
    p.fStart[0] = x, p.fStart[1] = y, p.fStart[2] = z;
    const double r = PI / 180;
    x += std::cos(yaw * r) * std::cos(c.fPitch * r) * c.fLength;
    y += std::sin(yaw * r) * std::cos(c.fPitch * r) * c.fLength;
    z += std::sin(c.fPitch * r) * c.fLength;
    p.fEnd[0] = x, p.fEnd[1] = y, p.fEnd[2] = z;
    yaw += c.fTurn;
  }
  return out;
}

std::string chunk_lines(const tChunk& c, const tPlaced& p, double ai_speed) {
  using N = std::string;
  auto n = [](double v) { return track_number(v); };
  auto w = [](int32_t v) { return track_number(static_cast<int>(v)); };
  const double floor = std::min(p.fStart[2], p.fEnd[2]) - c.fFloorBelow;
  std::string out;
  track_line(out, {n(c.fVergeLeft), n(c.fRoadHalf), n(c.fRoadHalf), n(c.fVergeRight), n(c.fBankLeft),
                   n(c.fBankRight), n(c.fLength), n(p.fYaw), n(c.fPitch), n(c.fRoll), n(c.aLanes[0]),
                   n(c.aLanes[1]), n(c.aLanes[2]), n(c.aLanes[3]), "0", "2", "2", n(std::round(ai_speed)), n(floor),
                   "0", "0", "0"});
  std::vector<N> r2;
  for (int i = 0; i < 6; ++i) r2.push_back(w(c.aWords[i]));
  for (int i = 0; i < 5; ++i) r2.push_back(w(c.aExt[i]));
  r2.push_back(track_number(c.iGround));
  r2.push_back(track_number(c.iBuilding));
  r2.push_back(track_number(c.iLateral));
  r2.push_back(track_number(c.iHeight));
  r2.push_back(track_number(c.iAngle));
  r2.push_back("0");
  r2.push_back("0");
  track_line(out, r2);
  std::vector<N> r3;
  for (double e : c.aProfile) r3.push_back(n(e));
  r3.push_back(n(c.fWallHeight));
  for (const char* v : {"32", "-1", "0", "0", "0", "20", "0", "0", "0", "0", "0", "0", "0", "0", "32", "-1", "0"})
    r3.push_back(v);
  track_line(out, r3);
  return out;
}

}  // namespace

std::string feature_track_text() {
  std::vector<tChunk> chunks = straight_a();
  const size_t a = chunks.size();
  for (const tChunk& c : bend(0)) chunks.push_back(c);
  const size_t b = chunks.size();
  constexpr int STRAIGHT_B = 72;
  for (const tChunk& c : straight_b(STRAIGHT_B)) chunks.push_back(c);
  for (const tChunk& c : bend(3)) chunks.push_back(c);
  // The loop closes: straight B is as long, over the ground, as straight A
  // with its ramps and its S-bend, and the two ends of A lie on one line.
  const std::vector<tPlaced> first = place(chunks);
  const double along_a = first[a - 1].fEnd[0] - first[0].fStart[0];
  for (size_t i = b; i < b + STRAIGHT_B; ++i) chunks[i].fLength = along_a / STRAIGHT_B;
  const std::vector<tPlaced> placed = place(chunks);

  // The computer drivers' speeds: what a car can steer round each chunk's
  // bend (about 90 angle units a tick), lowered before a sharper bend.
  const size_t count = chunks.size();
  std::vector<double> ai(count);
  for (size_t i = 0; i < count; ++i) {
    const double turn_units = std::fabs(chunks[i].fTurn) * 16384.0 / 360.0;
    ai[i] = chunks[i].fAiSpeed > 0 ? chunks[i].fAiSpeed
                                   : std::min(1200.0, std::max(100.0, 90.0 * LENGTH / std::max(turn_units, 1.0)));
  }
  for (int pass = 0; pass < 2; ++pass)
    for (size_t j = count; j-- > 0;) {
      const double next = ai[(j + 1) % count];
      ai[j] = std::min(ai[j], std::sqrt(next * next + 5.0 * LENGTH));
    }

  std::string out = "  " + track_number(static_cast<int>(count)) + " 0 0 0\n";
  for (size_t i = 0; i < count; ++i) out += chunk_lines(chunks[i], placed[i], ai[i]);
  out += "0 " + track_number(TEXTURED | TILE_CONCRETE) + "\n";
  out += "-1 -1\n";
  out += "-1 0 0 0 0 0 0 0 0 0\n";
  out += "TEX:TEXTURE.DRH\n";
  out += "BLD:BUILDING.DRH\n";
  out += "BACKS:\n";
  out += track_number(TILE_KERB) + " " + track_number(TILE_GRAVEL) + "\n";
  out += "-1 -1\n";
  out += "25\n";
  out += "8 6 5 4 3 2\n";
  // The menus' preview looks at the track from the third value: 3.2 times
  // its longest extent with the road and verges, as the other generated
  // tracks, so that the turning track fills the preview's 300 pixels.
  double low[2] = {0, 0}, high[2] = {0, 0};
  for (const tPlaced& p : placed)
    for (int k = 0; k < 2; ++k) {
      low[k] = std::min(low[k], p.fEnd[k]);
      high[k] = std::max(high[k], p.fEnd[k]);
    }
  const double span = std::max(high[0] - low[0], high[1] - low[1]) + 2 * (ROAD_HALF + VERGE);
  out += "9000 10 " + track_number(std::round(3.2 * span)) + "\n";
  return out;
}
