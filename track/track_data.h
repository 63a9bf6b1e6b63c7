// The track arrays: one loaded track as fixed-size global arrays indexed by
// chunk number (a chunk is one section of the track), the buildings and
// towers beside it, and a few per-track values. The track loader fills them;
// the race, the cameras, the renderers, the menus and the editor interface
// read them directly. Loading another track overwrites them.
//
// Units: lengths are world units; angles stored as integers are 16384 per
// turn; chunk-local coordinates are x along the chunk, y to the left, z up.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MAX_TRACK_CHUNKS = 500;
constexpr int MAX_BUILDINGS = 256;
constexpr int MAX_TOWERS = 32;
constexpr int MAX_MOVING_SECTIONS = 50;
constexpr int BUILDING_SURFACE_COUNT = 256;
constexpr int BACK_TEXTURE_SETS = 19;  // texture sets 0 track, 1..16 cars, 17 buildings, 18 generic
constexpr int GRIP_TABLE_ROWS = 14;    // rows of the driving model's grip table
constexpr int TRACK_NAME_SIZE = 260;   // texture pack name fields: a file name or path
constexpr int DEFAULT_TRACK_ROWS = 25;

// One row of six cross-section points, world coordinates. In the first row
// points 2 and 3 are the road edges, 0 and 4 the outer verge edges (the tops
// of the banks) and 1 and 5 the tops of the walls; the second row runs over
// the upper profile from the left (0) to the right (5).
struct tChunkPoints {
  float fPoint[6][3];
};

// The chunk's frame (written after parsing by the chunk-frame precompute) and
// the values the race reads per chunk.
struct tTrackChunk {
  float fRotation[3][3];  // chunk to world directions; columns forward, left, up
  float fNegCentre[3];    // minus the chunk centre: world = rotation x local - this
  float fHalfLength;
  float fHalfWidth;
  int32_t iNextPitch, iNextYaw, iNextRoll;  // the next chunk relative to this one
  int32_t iLeftSlope, iRightSlope;          // lengthwise slopes of the verge strips
  float fGravity[3];                        // pull of gravity per tick in the chunk frame
  int32_t iTwist;                           // bank of the end edge against the start edge
  float fLaneOffset[4];                     // lateral offsets of lanes 0..3
  int32_t iGripRoad, iGripLeft, iGripRight;  // rows of the grip table
  float fAiSpeed;                           // the computer drivers' target speed
  int32_t iSpare;
};
static_assert(sizeof(tTrackChunk) == 128);

struct tChunkShape {
  float fLeftVergeWidth;
  float fLeftBankHeight;  // 0 without a left wall
  float fRightVergeWidth;
  float fRightBankHeight;
  int32_t iLeftBankAngle, iRightBankAngle;
  int32_t iLeftWallType, iRightWallType;  // -100 none, else 0..9
  float fWallHeight;
};
static_assert(sizeof(tChunkShape) == 36);

// Where to search for a car that left its chunk: a span ahead and behind,
// and optionally a linked stretch elsewhere on the track.
struct tChunkLink {
  int16_t iAheadChunk;  // first chunk of a linked stretch searched forward, or -1
  uint8_t uAheadSpan;   // chunks searched forward from this one, 8..128
  uint8_t uAheadLinkSpan;
  int16_t iBehindChunk;
  uint8_t uBehindSpan;
  uint8_t uBehindLinkSpan;
};
static_assert(sizeof(tChunkLink) == 8);

struct tBuildingDef {
  int32_t iType;     // 0..16 are drawn
  int32_t iChunk;
  int32_t iLateral;  // first position value
  int32_t iHeight;   // second position value
};

struct tTowerDef {
  int32_t iChunk;
  int32_t iLateral;
  int32_t iHeight;
  int32_t iKind;   // -1..-5
  int32_t iValue;  // (type - 256) / 16
};

extern int32_t chunk_count;  // 1..500
extern tTrackChunk track_chunks[MAX_TRACK_CHUNKS];
extern tChunkPoints chunk_points[MAX_TRACK_CHUNKS];
extern tChunkPoints chunk_profile_points[MAX_TRACK_CHUNKS];
// Surface words 0..5: left verge, road, right verge, left wall, right wall, roof.
extern int32_t chunk_surface_words[MAX_TRACK_CHUNKS][6];
// Surface words 6..10 of the upper profile, between profile points 0-1 .. 4-5.
extern int32_t chunk_surface_words_ext[MAX_TRACK_CHUNKS][5];
// Texture scale per surface word 0..10.
extern uint8_t chunk_surface_bytes[MAX_TRACK_CHUNKS][11];
extern int32_t chunk_horizon_words[MAX_TRACK_CHUNKS];  // low byte: ground colour
extern tChunkShape chunk_shapes[MAX_TRACK_CHUNKS];
extern tChunkLink chunk_links[MAX_TRACK_CHUNKS];
extern int16_t chunk_flags[MAX_TRACK_CHUNKS];        // announcement speed; nonzero flags the chunk
extern int16_t chunk_corner_fast[MAX_TRACK_CHUNKS];  // announcement + 1 at or above that speed
extern int16_t chunk_corner_slow[MAX_TRACK_CHUNKS];  // announcement + 1 below it
extern float chunk_floor_heights[MAX_TRACK_CHUNKS];

extern int32_t building_count;
extern tBuildingDef building_defs[MAX_BUILDINGS];
extern float building_angles[MAX_BUILDINGS][3];  // degrees
extern int32_t tower_count;
extern tTowerDef towers[MAX_TOWERS];
extern int16_t building_surfaces[BUILDING_SURFACE_COUNT];
// Per texture set 256 back-side texture words; set 0 comes from the track file.
extern int32_t back_textures[BACK_TEXTURE_SETS * 256];

extern int32_t track_own_number;  // the number the file declares
extern int32_t track_laps[6];     // laps by opponent level 0..5
extern float track_map_scale;
extern int32_t track_map_step;    // the minimap joins every n-th chunk; at least 1
extern float track_preview_distance;
extern char track_texture_name[TRACK_NAME_SIZE];     // default "texture.drh"
extern char building_texture_name[TRACK_NAME_SIZE];  // default "building.drh"
extern int32_t track_load_counter;                   // successful loads

// Default laps and minimap values by track number (a number outside 0..24
// takes row 1).
extern const int32_t track_default_laps[DEFAULT_TRACK_ROWS][6];
extern const float track_default_map_scale[DEFAULT_TRACK_ROWS];
extern const float track_default_preview_distance[DEFAULT_TRACK_ROWS];
extern const int32_t track_default_map_step[DEFAULT_TRACK_ROWS];
// Sets the laps and the three minimap values from the defaults of `number`.
void apply_track_defaults(int32_t number);

// Writes point n (0..5) of the first or the second point row of a chunk.
void set_chunk_point(int chunk, int n, double x, double y, double z);
void set_chunk_upper_point(int chunk, int n, double x, double y, double z);

// A copy of everything a track load writes, so that a load that fails after
// it started writing can put the track back as it was.
struct tTrackArraysBackup;
tTrackArraysBackup* track_arrays_save();  // null when out of memory
void track_arrays_restore(const tTrackArraysBackup* backup);
void track_arrays_free(tTrackArraysBackup* backup);
