// The depth-sorted draw list: every primitive of one view (track surfaces of
// the visible chunks, cars, buildings, start objects) is collected with a
// kind, an index and a depth, sorted by depth, and drawn farthest first by
// walking the list from its last entry to its first. One global list, rebuilt
// for every view; fixed capacity, no allocation but one work array per sort.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "track/render_types.h"

constexpr int DRAW_LIST_CAPACITY = 6500;

// Kinds of primitive (drawn as the track scene says).
enum tDrawKind : int16_t {
  DRAW_WALL_LEFT = 0,
  DRAW_WALL_RIGHT = 1,
  DRAW_SURFACE6 = 2,
  DRAW_UPPER_LEFT = 3,
  DRAW_UPPER_RIGHT = 4,
  DRAW_ROAD = 5,
  DRAW_VERGE_LEFT = 6,
  DRAW_VERGE_RIGHT = 7,
  DRAW_WALL_LEFT_MEAN = 8,
  DRAW_WALL_RIGHT_MEAN = 9,
  DRAW_ROOF = 10,
  DRAW_CAR = 11,
  DRAW_BUILDING = 13,
  DRAW_START_OBJECT = 14,
};

struct tDrawEntry {
  int16_t kind;
  int16_t index;
  float depth;
};

// Per entry: the class and variant words the track scene draws by; for cars
// the draw pose and the option block.
struct tDrawRecord {
  int32_t nClass;
  int32_t nIndex;
  float fDepth;
  union {
    int32_t aVariant[10];
    struct {
      tCarDrawPose pose;
      tCarDrawOptions options;
    } car;
  } payload;
};

struct tDrawList {
  tDrawEntry entries[DRAW_LIST_CAPACITY];
  tDrawRecord records[DRAW_LIST_CAPACITY];
  int32_t valid[DRAW_LIST_CAPACITY];  // 1 when records[n] belongs to entries[n]
  int32_t count;
  int32_t overflowed;  // set by an add to a full list; stays set for the run
};

extern tDrawList draw_list;

tDrawList* draw_list_get();
tDrawList* draw_list_self(tDrawList* list);
void draw_list_clear(tDrawList* list);
int draw_list_count(const tDrawList* list);
int draw_list_overflowed(const tDrawList* list);
// The record of entry n, or null outside 0..count-1 or when not valid.
const tDrawRecord* draw_list_record(const tDrawList* list, int n);

void draw_list_add_wall_left(tDrawList* list, int32_t index, float depth);
void draw_list_add_wall_right(tDrawList* list, int32_t index, float depth);
void draw_list_add_surface6(tDrawList* list, int32_t index, float depth);
void draw_list_add_upper_left(tDrawList* list, int32_t index, float depth);
void draw_list_add_upper_right(tDrawList* list, int32_t index, float depth);
void draw_list_add_road(tDrawList* list, int32_t index, float depth);
void draw_list_add_verge_left(tDrawList* list, int32_t index, float depth);
void draw_list_add_verge_right(tDrawList* list, int32_t index, float depth);
void draw_list_add_wall_left_mean(tDrawList* list, int32_t index, float depth);
void draw_list_add_wall_right_mean(tDrawList* list, int32_t index, float depth);
void draw_list_add_roof(tDrawList* list, int32_t index, float depth);
void draw_list_add_roof_b(tDrawList* list, int32_t index, float depth);
void draw_list_add_car(tDrawList* list, int32_t index, float depth, const tCarDrawPose* pose,
                       const tCarDrawOptions* options);
void draw_list_add_building(tDrawList* list, int32_t index, float depth);
void draw_list_add_start_object(tDrawList* list, int32_t index, float depth);

// Depth ascending, a NaN after every number, equal depths by kind descending.
void sort_draw_list(tDrawList* list);
int draw_list_compare_entries(const void* a, const void* b);
// Where sort_draw_list takes its work array (the library allocator) when
// the one it keeps is too small; a test may make it fail.
extern void* (*draw_list_work_alloc)(size_t bytes);
// Gives the kept work array back; the next sort takes a new one.
void draw_list_work_release();
