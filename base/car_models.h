// The 14 car designs' models: points, polygons and texture packs, static
// program data. Designs 8 to 13 repeat earlier models' arrays.
#pragma once
#include <cstdint>

constexpr int CAR_DESIGN_COUNT = 14;
constexpr int CAR_TEXTURE_NUMBERS = 10;  // car texture file numbers 1..10

// Polygon surface word bits of the car models (the low byte is a colour,
// or with CAR_POLY_TEXTURED a tile of the car's texture pack).
constexpr uint32_t CAR_POLY_TEXTURED = 0x100;
constexpr uint32_t CAR_POLY_ANIMATED = 0x200;
constexpr uint32_t CAR_POLY_BACK_SURFACE = 0x800;  // back side drawn with back_surface_words
constexpr uint32_t CAR_POLY_BOTH_SIDES = 0x2000;
constexpr uint32_t CAR_POLY_NEAREST_DEPTH = 0x8000;

// Tiles of every car texture pack, as the models use them.
enum tCarTextureTile {
  CAR_TILE_SIDE,   // body side, the car's front to the left as seen from its left
  CAR_TILE_FRONT,  // nose with the grille
  CAR_TILE_BACK,   // tail
  CAR_TILE_TOP,    // bonnet, deck and roof
  CAR_TILE_GLASS,  // windows
  CAR_TILE_WHEEL,  // wheel seen from the side
  CAR_TILE_TREAD,  // tyre tread
  CAR_TILE_WING,   // rear wing, top
  CAR_TEXTURE_TILES
};

struct tCarModelPoint {
  float fX;  // forward
  float fY;  // to the left
  float fZ;  // up
};

// One polygon: four corners in drawing order (top-right, top-left,
// bottom-left, bottom-right as seen from the side it faces, which is how the
// default texture corners map a tile upright), its surface word, the polygon
// drawn directly in front of it (-1 none) and two spare bytes.
struct tCarPolygon {
  uint8_t aCorners[4];
  uint32_t uiSurface;
  int16_t nLink;
  uint8_t aSpare[2];
};
static_assert(sizeof(tCarPolygon) == 12);

// An animated-texture sequence: a count, then up to 16 surface words.
struct tCarAnimation {
  int32_t iCount;
  uint32_t aWords[16];
};

// A car model; the field names and order are those of the game's records.
struct tCarModel {
  uint8_t polygon_count;
  uint8_t point_count;
  const tCarPolygon* polygons;
  const tCarModelPoint* points;
  const uint32_t* back_surface_words;  // one per polygon
  uint32_t texture_number;             // car texture pack 1..10
  const int32_t* effect_points;        // four point indices, 2 and 3 the exhausts; -1 none
  const tCarAnimation* animations;     // null: the model has no animated textures
};

extern const tCarModel car_models[CAR_DESIGN_COUNT];

// True for a design that indexes the tables; any other value means "none".
inline bool car_design_valid(int design) { return design >= 0 && design < CAR_DESIGN_COUNT; }
// Nonzero when the model of design 0..13 has polygons.
int car_model_has_polygons(int design);
