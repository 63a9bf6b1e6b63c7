#include "track/draw_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

tDrawList draw_list;
void* (*draw_list_work_alloc)(size_t bytes) = std::malloc;

tDrawList* draw_list_get() { return &draw_list; }
tDrawList* draw_list_self(tDrawList* list) { return list; }

void draw_list_clear(tDrawList* list) {
  if (list) list->count = 0;
}

int draw_list_count(const tDrawList* list) { return list ? list->count : 0; }
int draw_list_overflowed(const tDrawList* list) { return list ? list->overflowed : 0; }

const tDrawRecord* draw_list_record(const tDrawList* list, int n) {
  if (!list || n < 0 || n >= list->count || !list->valid[n]) return nullptr;
  return &list->records[n];
}

// One primitive: the entry, then its record, then the valid flag. A full
// list drops it and says so.
static tDrawRecord* add(tDrawList* list, tDrawKind kind, int32_t index, float depth, int32_t record_class) {
  if (!list) return nullptr;
  if (list->count >= DRAW_LIST_CAPACITY) {
    list->overflowed = 1;
    return nullptr;
  }
  const int n = list->count;
  list->entries[n] = {kind, static_cast<int16_t>(index), depth};
  tDrawRecord& r = list->records[n];
  r.nClass = record_class;
  r.nIndex = index;
  r.fDepth = depth;
  list->valid[n] = 1;
  list->count = n + 1;
  return &r;
}

static void add_surface(tDrawList* list, tDrawKind kind, int32_t index, float depth, int32_t record_class,
                        int variants, int32_t v0, int32_t v1) {
  tDrawRecord* r = add(list, kind, index, depth, record_class);
  if (!r) return;
  if (variants > 0) r->payload.aVariant[0] = v0;
  if (variants > 1) r->payload.aVariant[1] = v1;
}

void draw_list_add_wall_left(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_WALL_LEFT, i, d, 7, 2, 0, 0); }
void draw_list_add_wall_right(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_WALL_RIGHT, i, d, 7, 2, 1, 0); }
void draw_list_add_surface6(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_SURFACE6, i, d, 2, 0, 0, 0); }
void draw_list_add_upper_left(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_UPPER_LEFT, i, d, 3, 1, 0, 0); }
void draw_list_add_upper_right(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_UPPER_RIGHT, i, d, 3, 1, 1, 0); }
void draw_list_add_road(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_ROAD, i, d, 4, 1, 0, 0); }
void draw_list_add_verge_left(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_VERGE_LEFT, i, d, 4, 1, 1, 0); }
void draw_list_add_verge_right(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_VERGE_RIGHT, i, d, 4, 1, 2, 0); }
void draw_list_add_wall_left_mean(tDrawList* l, int32_t i, float d) {
  add_surface(l, DRAW_WALL_LEFT_MEAN, i, d, 7, 2, 0, 1);
}
void draw_list_add_wall_right_mean(tDrawList* l, int32_t i, float d) {
  add_surface(l, DRAW_WALL_RIGHT_MEAN, i, d, 7, 2, 1, 1);
}
void draw_list_add_roof(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_ROOF, i, d, 5, 1, 0, 0); }
void draw_list_add_roof_b(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_ROOF, i, d, 5, 1, 1, 0); }
void draw_list_add_building(tDrawList* l, int32_t i, float d) { add_surface(l, DRAW_BUILDING, i, d, 0, 0, 0, 0); }
void draw_list_add_start_object(tDrawList* l, int32_t i, float d) {
  add_surface(l, DRAW_START_OBJECT, i, d, 6, 0, 0, 0);
}

void draw_list_add_car(tDrawList* list, int32_t index, float depth, const tCarDrawPose* pose,
                       const tCarDrawOptions* options) {
  tDrawRecord* r = add(list, DRAW_CAR, index, depth, 1);
  if (!r) return;
  r->payload.car.pose = pose ? *pose : tCarDrawPose{};
  r->payload.car.options = options ? tCarDrawOptions{options->nVariant, 0, nullptr} : tCarDrawOptions{};
}

// A consistent order also for NaN (after every number, equal to another
// NaN), so that the library sort sees a strict weak ordering.
static int compare(const tDrawEntry& a, const tDrawEntry& b) {
  const bool a_nan = std::isnan(a.depth), b_nan = std::isnan(b.depth);
  if (a_nan != b_nan) return a_nan ? 1 : -1;
  if (!a_nan) {
    if (a.depth < b.depth) return -1;
    if (a.depth > b.depth) return 1;
  }
  if (a.kind != b.kind) return a.kind > b.kind ? -1 : 1;
  return 0;
}

int draw_list_compare_entries(const void* a, const void* b) {
  return compare(*static_cast<const tDrawEntry*>(a), *static_cast<const tDrawEntry*>(b));
}

namespace {
// The sort moves one 64-bit key per entry: the depth as an ordered word
// (every NaN after every number, both zeros alike), then the kind
// descending, then the entry's place in the list, so that equal depths and
// kinds keep the order they were added in (the order of a stable sort by
// compare(), which the frame hashes were taken with). The large records
// follow once, by the place each key came from.
constexpr int PLACE_BITS = 13;
static_assert(DRAW_LIST_CAPACITY <= (1 << PLACE_BITS), "a list place must fit its key bits");

uint64_t sort_key(const tDrawEntry& e, int place) {
  uint32_t depth = 0xFFFFFFFFu;
  if (!std::isnan(e.depth)) {
    const float d = e.depth == 0 ? 0.0f : e.depth;
    uint32_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    depth = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
  }
  const uint32_t kind = static_cast<uint32_t>(0x7FFF - static_cast<int32_t>(e.kind)) & 0xFFFFu;
  return static_cast<uint64_t>(depth) << 32 | static_cast<uint64_t>(kind) << PLACE_BITS | static_cast<uint64_t>(place);
}

struct tRecordCopy {
  tDrawRecord record;
  tDrawEntry entry;
  int32_t valid;
};

// The sort's work array, kept from frame to frame and grown when a list
// needs more. Asked for every frame, a block of this size (some twenty
// kilobytes for a race frame) made the allocator first merge every small
// block freed since, the GPU driver's recorded commands among them: that
// cost more than the sort itself.
void* sort_work = nullptr;
size_t sort_work_bytes = 0;

void* sort_work_for(size_t bytes) {
  if (bytes <= sort_work_bytes) return sort_work;
  void* grown = draw_list_work_alloc(bytes);
  if (!grown) return nullptr;
  std::free(sort_work);
  sort_work = grown;
  sort_work_bytes = bytes;
  return sort_work;
}
}  // namespace

void draw_list_work_release() {
  std::free(sort_work);
  sort_work = nullptr;
  sort_work_bytes = 0;
}

void sort_draw_list(tDrawList* list) {
  if (!list || list->count < 2) return;
  const int n = list->count;
  void* work = sort_work_for((sizeof(uint64_t) + sizeof(tRecordCopy)) * static_cast<size_t>(n));
  if (!work) {
    // Still the right drawing order; no record belongs to a moved entry any more.
    std::qsort(list->entries, static_cast<size_t>(n), sizeof(tDrawEntry), draw_list_compare_entries);
    for (int i = 0; i < n; ++i) list->valid[i] = 0;
    return;
  }
  uint64_t* keys = static_cast<uint64_t*>(work);
  tRecordCopy* copies = reinterpret_cast<tRecordCopy*>(keys + n);
  for (int i = 0; i < n; ++i) {
    keys[i] = sort_key(list->entries[i], i);
    copies[i] = {list->records[i], list->entries[i], list->valid[i]};
  }
  // Every key differs (the places do), so any sort gives the one order.
  std::sort(keys, keys + n);
  constexpr uint64_t PLACE_MASK = (uint64_t{1} << PLACE_BITS) - 1;
  for (int i = 0; i < n; ++i) {
    const tRecordCopy& from = copies[keys[i] & PLACE_MASK];
    list->entries[i] = from.entry;
    list->records[i] = from.record;
    list->valid[i] = from.valid;
  }
}
