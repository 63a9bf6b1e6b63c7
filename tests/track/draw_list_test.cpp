// The draw list: its overflow rule, the depth order with kinds and NaN, and
// the entries-only fallback when the sort gets no work array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "track/draw_list.h"

namespace {

// Every test works on the one list that draw_list_get hands out, so SetUp has to undo whatever the
// previous test left in the list, its overflow flag and its work array.
class DrawListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = draw_list_get();
    draw_list_clear(list);
    // Clearing the list leaves this flag alone, so it is reset by hand, or the overflow test would
    // leak into later ones.
    list->overflowed = 0;
    // The allocator goes back to malloc and the old work array is released, so that a sort cannot
    // reuse an array from an earlier test after a test has swapped the hook.
    draw_list_work_alloc = std::malloc;
    draw_list_work_release();
  }
  // The hook is a global. Without this, the allocator that returns null would outlive its test.
  void TearDown() override { draw_list_work_alloc = std::malloc; }
  // Reads the entries directly instead of through draw_list_record, which returns null after a
  // sort without a work array.
  std::vector<int> order() {
    std::vector<int> out;
    for (int i = 0; i < list->count; ++i) out.push_back(list->entries[i].index);
    return out;
  }
  tDrawList* list = nullptr;
};

TEST_F(DrawListTest, FullListDropsAndStaysOverflowed) {
  // Fills the list exactly to capacity, which is not yet an overflow. The car added next is the
  // first item to be dropped and the one that raises the flag.
  for (int i = 0; i < DRAW_LIST_CAPACITY; ++i) draw_list_add_road(list, i, 1.0f);
  EXPECT_EQ(draw_list_overflowed(list), 0);
  draw_list_add_car(list, 3, 2.0f, nullptr, nullptr);
  EXPECT_EQ(draw_list_count(list), DRAW_LIST_CAPACITY);
  EXPECT_EQ(draw_list_overflowed(list), 1);
  draw_list_clear(list);
  EXPECT_EQ(draw_list_count(list), 0);
  EXPECT_EQ(draw_list_overflowed(list), 1);
}

TEST_F(DrawListTest, RecordsCarryClassVariantAndCarPose) {
  draw_list_add_wall_right_mean(list, 4, 10.0f);
  tCarDrawPose pose = {1.0f, 2.0f, 3.0f, 100, 200, 300};
  tCarDrawOptions options = {5, 0, nullptr};
  draw_list_add_car(list, 2, 20.0f, &pose, &options);
  draw_list_add_car(list, 6, 30.0f, nullptr, nullptr);
  const tDrawRecord* wall = draw_list_record(list, 0);
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->nClass, 7);
  EXPECT_EQ(wall->payload.aVariant[0], 1);
  EXPECT_EQ(wall->payload.aVariant[1], 1);
  const tDrawRecord* car = draw_list_record(list, 1);
  EXPECT_EQ(car->nClass, 1);
  EXPECT_EQ(car->payload.car.pose.nPitch, 200);
  EXPECT_EQ(car->payload.car.options.nVariant, 5);
  EXPECT_EQ(draw_list_record(list, 2)->payload.car.pose.fX, 0.0f);  // no pose: zeroed
  // Valid positions run from 0 to count - 1. With three records, -1 and 3 are the nearest ones
  // outside.
  EXPECT_EQ(draw_list_record(list, -1), nullptr);
  EXPECT_EQ(draw_list_record(list, 3), nullptr);
}

TEST_F(DrawListTest, SortsByDepthThenHigherKindFirst) {
  draw_list_add_road(list, 1, 50.0f);          // kind 5
  draw_list_add_building(list, 2, 50.0f);      // kind 13
  draw_list_add_wall_left(list, 3, 10.0f);     // kind 0
  draw_list_add_start_object(list, 4, 90.0f);  // kind 14
  sort_draw_list(list);
  // Depth 10 comes first and 90 last. At the tie on 50 the building, kind 13, precedes the road,
  // kind 5, giving 3, 2, 1, 4.
  EXPECT_EQ(order(), (std::vector<int>{3, 2, 1, 4}));
  // Walked from the last entry, the road at 50 is drawn before the building.
  EXPECT_EQ(draw_list_record(list, 1)->nIndex, 2);
}

TEST_F(DrawListTest, NaNDepthsSortAfterEveryNumberInOneOrder) {
  const float nan = std::nanf("");
  std::vector<float> depths = {5.0f, nan, -3.0f, 1e30f, nan, 0.0f, 7.5f, nan, -1e30f, 2.0f};
  // A fixed seed makes the 20 shuffles the same on each run, so a failing round can be repeated.
  std::mt19937 shuffle_seed(7);
  std::vector<int> first;
  for (int round = 0; round < 20; ++round) {
    std::vector<int> ids(depths.size());
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
    std::shuffle(ids.begin(), ids.end(), shuffle_seed);
    draw_list_clear(list);
    // The id is the position in depths, so the sorted ids lead back to the depths they were added
    // with.
    for (int id : ids) draw_list_add_building(list, id, depths[id]);
    sort_draw_list(list);
    std::vector<int> got = order();
    for (size_t i = 0; i + 1 < got.size(); ++i) {
      float a = depths[got[i]], b = depths[got[i + 1]];
      // A NaN may follow anything, but a number may follow only a number that is not greater. One
      // number after a NaN therefore fails.
      ASSERT_TRUE(std::isnan(b) || (!std::isnan(a) && a <= b)) << round << " at " << i;
    }
    // The numbers come out in one order whatever the input order was.
    std::vector<int> numbers(got.begin(), got.begin() + 7);
    // Seven of the ten depths are numbers and all differ, so their order is fully determined. The
    // three NaNs come after them and their mutual order is not compared.
    if (first.empty()) first = numbers;
    EXPECT_EQ(numbers, first);
  }
}

// The order the frames were drawn in: a stable sort by the entry
// comparison. Lists with many equal depths and kinds (equal ones keep the
// order they were added in), both zeros, infinities and NaNs; the records
// follow their entries.
TEST_F(DrawListTest, OrderIsTheStableOrderOfTheEntryComparison) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 250.0f, 250.0f, -inf, inf, nan, 3e38f, -3e38f, 1e-40f};
  std::mt19937 random(11);
  for (int n : {2, 3, 17, 500, DRAW_LIST_CAPACITY}) {
    draw_list_clear(list);
    std::vector<tDrawEntry> added;
    for (int i = 0; i < n; ++i) {
      const float depth = values[random() % (sizeof values / sizeof values[0])];
      const int kind = static_cast<int>(random() % 3);
      if (kind == 0) draw_list_add_road(list, i, depth);
      else if (kind == 1) draw_list_add_building(list, i, depth);
      else draw_list_add_car(list, i, depth, nullptr, nullptr);
      // Copies the entry as the list stored it, so the reference sort works on the same keys as
      // the list's own sort.
      added.push_back(list->entries[i]);
    }
    // std::stable_sort wants a less-than test, so a negative comparison result becomes true. Equal
    // entries give false both ways and keep their order.
    std::stable_sort(added.begin(), added.end(), [](const tDrawEntry& a, const tDrawEntry& b) {
      return draw_list_compare_entries(&a, &b) < 0;
    });
    sort_draw_list(list);
    for (int i = 0; i < n; ++i) {
      // The index is the position at which the item was added, so two entries with equal depth and
      // kind can still be told apart and a swap between them fails here.
      ASSERT_EQ(list->entries[i].index, added[static_cast<size_t>(i)].index) << n << " entries, at " << i;
      ASSERT_EQ(draw_list_record(list, i)->nIndex, list->entries[i].index) << n << " entries, at " << i;
    }
  }
}

TEST_F(DrawListTest, WithoutAWorkArrayOnlyEntriesMoveAndNoRecordIsTrusted) {
  draw_list_add_road(list, 1, 30.0f);
  draw_list_add_car(list, 2, 10.0f, nullptr, nullptr);
  draw_list_add_roof(list, 3, 20.0f);
  // Swapped in after the adds and before the sort, so that only the sort meets the failing
  // allocation.
  draw_list_work_alloc = [](size_t) -> void* { return nullptr; };
  sort_draw_list(list);
  EXPECT_EQ(order(), (std::vector<int>{2, 3, 1}));
  // The entries have moved but the records have not, so a lookup by position would pair the wrong
  // ones. It returns null for each position instead.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(draw_list_record(list, i), nullptr) << i;
}

}  // namespace
