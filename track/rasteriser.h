// The software polygon rasteriser: fills one screen triangle or quad into an
// 8-bit frame in one palette colour, darkened through a shade table, or with
// an affine-mapped texture from a 256-byte-wide texture page. It knows nothing
// of depth (callers draw back to front) and keeps the table that turns a
// texture number of a texture set into the address of its tile.
//
// The target frame is screen_width x screen_height bytes with a row stride of
// screen_width, starting at the frame pointer of each draw call. Called from
// one thread at a time; the state below makes it non-reentrant.
//
// Between rasteriser_bands_begin and rasteriser_bands_end the fills run on
// the band threads (track/band_threads.h), each thread drawing its rows of
// every fill in the order the fills were made, so the frame is the same
// bytes as when drawn alone. Meanwhile nothing else may touch the frame:
// whoever writes or reads it between fills calls rasteriser_bands_wait
// first.
#pragma once
#include <cstdint>

// Flag bits of tPolygonRecord::uiFlags.
constexpr uint32_t POLY_COLOUR_MASK = 0xFF;       // colour, shade table or texture number
constexpr uint32_t POLY_TEXTURED = 0x100;         // tested by callers, not here
constexpr uint32_t POLY_DIRECT_TILE = 0x400;      // texture byte addresses a tile of the page
constexpr uint32_t POLY_BACK_TEXTURE = 0x800;     // facing away: use the back texture word
constexpr uint32_t POLY_MIRROR = 0x1000;          // texture mirrored left-right
constexpr uint32_t POLY_WINDING_FIX = 0x2000;     // reverse the points when facing away
constexpr uint32_t POLY_BOWTIE_SPLIT = 0x4000;    // crossed quad drawn as two triangles
constexpr uint32_t POLY_TEXTURE_PAIR = 0x10000;   // texture spans two tiles
constexpr uint32_t POLY_INVISIBLE = 0x20000;      // nothing is drawn
constexpr uint32_t POLY_FLIP = 0x40000;           // texture flipped top-bottom
constexpr uint32_t POLY_SHADE_MODE = 0x200000;    // pixels go through a shade table

struct tPolygonPoint {
  int32_t x, y;
};

// One screen polygon, built afresh by the caller for every draw (a draw may
// rewrite the point order and, on the flat fallback, the flags).
struct tPolygonRecord {
  uint32_t uiFlags;
  int32_t nPoints;  // 3 or 4
  tPolygonPoint aPoints[4];
};

// Texture sets: 0 track, 1..16 car slots, 17 buildings, 18 generic.
constexpr int TEXTURE_SET_COUNT = 19;
constexpr int TILES_PER_SET = 257;
constexpr int TILE_POINTER_COUNT = TEXTURE_SET_COUNT * TILES_PER_SET + 1;  // one spare

extern uint8_t* polygon_target;  // frame of the current draw call
// Texture coordinates of the four corners in 16.16 texels, relative to the
// first texel of the tile; set by the caller before each textured draw.
extern int32_t polygon_u[4], polygon_v[4];
extern const uint8_t* texture_tile_pointers[TILE_POINTER_COUNT];
// Textures in sets 0 and 17; a texture byte at or above them is a colour.
extern int32_t track_texture_count, building_texture_count;

// Flat or shade-mode fill.
void draw_polygon(uint8_t* frame, tPolygonRecord* record);
// Textured fill from the page of texture set `set` (tiles 32 x 32 when `half`).
// A texture that the set does not hold is drawn flat in the colour of its
// texture byte.
void draw_polygon_textured(const uint8_t* page, uint8_t* frame, tPolygonRecord* record, int set, int half);
// Zeroes every tile pointer and the texture counts.
void clear_texture_tables();
// Registers tiles 0..count-1 of a loaded page for a set and forgets the rest
// of the set's tiles.
void set_texture_tile_pointers(const uint8_t* page, int set, int half, int count);
// Fills with the corner coordinates of polygon_u / polygon_v.
void fill_textured_polygon(const tPolygonPoint* points, int count, const uint8_t* texels);

// The default corner coordinates of texture kind 0 (one tile), 1 (twice as
// wide) or 2 (twice as tall), inset by 1/16 texel; other kinds change nothing.
void texture_corner_uvs(int kind, int half);

// Narrows the target of the following draws to a window of `width` x `height`
// pixels in a frame of row stride `stride` (a viewport smaller than the
// frame); polygon_window_reset returns to screen_width x screen_height.
void polygon_window_set(int stride, int width, int height);
void polygon_window_reset();

// Band drawing of the following fills (see above); without band threads
// (one band) the fills draw at once as always.
void rasteriser_bands_begin();
// Waits until every fill made so far is in the frame; band drawing stays on.
void rasteriser_bands_wait();
// Waits as rasteriser_bands_wait and draws the following fills at once.
void rasteriser_bands_end();
// True when the following fills go to the band threads.
bool rasteriser_bands_take_fills();
// Pixels drawn over the frame between two fills, in fill order, by the band
// threads: `width` x `height` bytes at (x, y) of `frame` (row stride
// `stride`, `frame_width` x `frame_height` pixels), 0 transparent. The
// pixels are copied. False, and nothing drawn, when no band run takes them
// (no band threads, the picture not wholly inside the frame, the run's
// store full): the caller then waits for the fills and draws them itself.
bool rasteriser_overlay(uint8_t* frame, int stride, int frame_width, int frame_height, int x, int y, int width,
                        int height, const uint8_t* pixels);
