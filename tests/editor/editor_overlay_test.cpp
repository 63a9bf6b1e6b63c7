// The editor's overlay state: its initial values, what a record stores, and
// the questions the drawing asks of it.
#include <gtest/gtest.h>

#include "editor/editor_overlay.h"

namespace {

// Starts from a zeroed record, so the highlight mask and test car fields stay 0 unless a test sets
// them. The flags are exactly those passed: leaving out the filter bit turns the filter off. The
// class mask is full, so a test that wants a class hidden by the mask must narrow it. -1 marks a
// selection end as unset.
tEdOverlayState record(uint32_t flags, int32_t start = -1, int32_t end = -1) {
  tEdOverlayState s = {};
  s.uiSize = sizeof s;
  s.uiVersion = ZANTOR_ED_OVERLAY_STATE_VERSION;
  s.uiFlags = flags;
  s.iSelectionStart = start;
  s.iSelectionEnd = end;
  s.uiClassMask = EDITOR_CLASS_MASK;
  return s;
}

// The overlay state outlives a single test, so it is reset on both sides of each one.
// editor_rendering is a separate global, which TearDown clears so that a test that turns it on
// cannot affect the next.
class EditorOverlay : public ::testing::Test {
 protected:
  void SetUp() override { editor_overlay_reset(); }
  void TearDown() override {
    editor_overlay_reset();
    editor_rendering = false;
  }
};

TEST_F(EditorOverlay, StartsWithTheClassFilterAloneAndEveryClassButTheTowersShown) {
  EXPECT_TRUE(editor_overlay_has(1));
  EXPECT_FALSE(editor_overlay_has(0));
  EXPECT_EQ(editor_overlay_flags(), 1u);
  for (int c = 0; c < 13; ++c) EXPECT_TRUE(editor_overlay_class_shown(c)) << c;
  // Class 13 has its bit in the default mask 0x3FFF but stays hidden, since the towers bit is off.
  // -1 and 14 lie outside the mask's bits 0 to 13 and must answer false.
  EXPECT_FALSE(editor_overlay_class_shown(13));
  EXPECT_FALSE(editor_overlay_class_shown(-1));
  EXPECT_FALSE(editor_overlay_class_shown(14));
  for (int c = 0; c < 14; ++c) EXPECT_FALSE(editor_overlay_class_highlighted(c)) << c;
  // 7 is a marker: a refused query must leave the caller's value alone.
  int32_t lower = 7, upper = 7;
  EXPECT_FALSE(editor_overlay_selection(&lower, &upper));
  EXPECT_EQ(lower, 7);
  tEdOverlayState got;
  editor_overlay_get(&got);
  // Literal numbers pin the record's layout and version, so a change to either fails here.
  EXPECT_EQ(got.uiSize, 36u);
  EXPECT_EQ(got.uiVersion, 3u);
  EXPECT_EQ(got.iSelectionStart, -1);
  EXPECT_EQ(got.iSelectionEnd, -1);
  EXPECT_EQ(got.uiClassMask, 0x3FFFu);
  EXPECT_EQ(got.uiHighlightClassMask, 0u);
}

TEST_F(EditorOverlay, StoresTheRecordWithItsFlagsAndMasksCutToTheDefinedBits) {
  tEdOverlayState s = record(0xFFFFFFFF, 3, 9);
  s.uiClassMask = 0xFFFF;
  s.uiHighlightClassMask = 0xC003;
  s.uiTestCarDesign = 5;
  s.uiTestCarAiLine = 2;
  editor_overlay_set(&s);
  tEdOverlayState got;
  editor_overlay_get(&got);
  // Bits 0 to 13 survive except bit 5, which is dropped even though it lies inside the range.
  EXPECT_EQ(got.uiFlags, 0x3FDFu);
  EXPECT_EQ(got.uiClassMask, 0x3FFFu);
  // 0xC003 loses bits 14 and 15 and keeps bits 0 and 1.
  EXPECT_EQ(got.uiHighlightClassMask, 0x0003u);
  EXPECT_EQ(got.iSelectionStart, 3);
  EXPECT_EQ(got.iSelectionEnd, 9);
  EXPECT_EQ(got.uiTestCarDesign, 5u);
  EXPECT_EQ(got.uiTestCarAiLine, 2u);
}

TEST_F(EditorOverlay, SelectionReadsLowerEndFirstOnlyWhileItsBitIsSetAndBothEndsAre) {
  struct {
    uint32_t flags;
    int32_t start, end;
    bool shown;
    int32_t lower, upper;
  } cases[] = {
      {EDITOR_OVERLAY_SELECTION, 40, 12, true, 12, 40},
      {EDITOR_OVERLAY_SELECTION, 12, 40, true, 12, 40},
      {EDITOR_OVERLAY_SELECTION, 5, 5, true, 5, 5},
      {0, 12, 40, false, 0, 0},
      {EDITOR_OVERLAY_SELECTION, -1, 40, false, 0, 0},
      {EDITOR_OVERLAY_SELECTION, 12, -1, false, 0, 0},
  };
  for (const auto& c : cases) {
    tEdOverlayState s = record(c.flags | 1, c.start, c.end);
    editor_overlay_set(&s);
    // Fresh zeros for each row: the hidden rows expect 0, 0, which also proves nothing was
    // written. Declared outside the loop, these would still hold 5, 5 from the third row.
    int32_t lower = 0, upper = 0;
    EXPECT_EQ(editor_overlay_selection(&lower, &upper), c.shown) << c.start << ".." << c.end;
    EXPECT_EQ(lower, c.lower);
    EXPECT_EQ(upper, c.upper);
  }
}

TEST_F(EditorOverlay, TestCarStartsAtTheSelectionStartOrChunkZeroWithItsOptions) {
  uint32_t design = 99, line = 99;
  int32_t start = 99;
  bool reverse = true, alternate = true;
  EXPECT_FALSE(editor_overlay_test_car(&design, &line, &start, &reverse, &alternate));
  EXPECT_EQ(design, 99u);  // nothing written while it is hidden

  // With the start left at -1, the car falls back to chunk 0. The two bools went in as true, so
  // reading false shows they were written.
  tEdOverlayState s = record(EDITOR_OVERLAY_TEST_CAR);
  s.uiTestCarDesign = 13;
  s.uiTestCarAiLine = 3;
  editor_overlay_set(&s);
  ASSERT_TRUE(editor_overlay_test_car(&design, &line, &start, &reverse, &alternate));
  EXPECT_EQ(design, 13u);
  EXPECT_EQ(line, 3u);
  EXPECT_EQ(start, 0);
  EXPECT_FALSE(reverse);
  EXPECT_FALSE(alternate);

  // The selection bit is not set here, yet the start of 17 is still used.
  s = record(EDITOR_OVERLAY_TEST_CAR | EDITOR_OVERLAY_TEST_CAR_REVERSED | EDITOR_OVERLAY_TEST_CAR_ALTERNATE, 17, 2);
  editor_overlay_set(&s);
  ASSERT_TRUE(editor_overlay_test_car(&design, &line, &start, &reverse, &alternate));
  EXPECT_EQ(start, 17);  // the start, not the lower end
  EXPECT_TRUE(reverse);
  EXPECT_TRUE(alternate);
}

TEST_F(EditorOverlay, ClassRules) {
  // The tower class follows the towers bit, even without the filter bit.
  tEdOverlayState s = record(EDITOR_OVERLAY_TOWERS);
  editor_overlay_set(&s);
  EXPECT_TRUE(editor_overlay_class_shown(13));
  EXPECT_FALSE(editor_overlay_class_shown(0));
  // The filter shows exactly the classes of its mask.
  s = record(EDITOR_OVERLAY_CLASS_FILTER | EDITOR_OVERLAY_CLASS_HIGHLIGHT);
  // The mask is 0x2004, so class 5 is highlighted below although the filter hides it: the two
  // answers are independent.
  s.uiClassMask = (1u << 2) | (1u << 13);
  s.uiHighlightClassMask = 1u << 5;
  editor_overlay_set(&s);
  EXPECT_TRUE(editor_overlay_class_shown(2));
  EXPECT_FALSE(editor_overlay_class_shown(3));
  EXPECT_FALSE(editor_overlay_class_shown(13));  // the mask alone does not show towers
  EXPECT_TRUE(editor_overlay_class_highlighted(5));
  EXPECT_FALSE(editor_overlay_class_highlighted(2));
  // The highlight mask counts only with its bit.
  s.uiFlags = EDITOR_OVERLAY_CLASS_FILTER;
  // The record still carries highlight bit 5, so only the missing flag can change the answer.
  editor_overlay_set(&s);
  EXPECT_FALSE(editor_overlay_class_highlighted(5));
}

// The first number must be below the second in either mode. Open lines also need a gap of at least
// two, so 2, 3 is refused and 1, 3 passes.
TEST_F(EditorOverlay, SpansRefuseNeighboursOnlyWhileTheLinesAreOpen) {
  EXPECT_TRUE(editor_overlay_span_ok(1, 3));
  EXPECT_TRUE(editor_overlay_span_ok(2, 3));
  EXPECT_FALSE(editor_overlay_span_ok(3, 3));
  EXPECT_FALSE(editor_overlay_span_ok(4, 3));
  tEdOverlayState s = record(EDITOR_OVERLAY_OPEN_LINES);
  editor_overlay_set(&s);
  EXPECT_FALSE(editor_overlay_span_ok(2, 3));
  EXPECT_TRUE(editor_overlay_span_ok(1, 3));
}

TEST_F(EditorOverlay, SurfacesPassTheFilterAndHighlightOnlyWhileTheEditorRenders) {
  tEdOverlayState s = record(EDITOR_OVERLAY_CLASS_FILTER | EDITOR_OVERLAY_CLASS_HIGHLIGHT);
  s.uiClassMask = 1u << 0 | 1u << 1;
  s.uiHighlightClassMask = 1u << 1;
  editor_overlay_set(&s);
  // The word is 0x2905. For a highlighted class, 0x2800 is kept and the highlight colour replaces
  // the rest.
  const uint32_t textured = 0x2000 | 0x800 | 0x100 | 0x05;
  uint32_t word = textured;
  EXPECT_TRUE(editor_surface_word(4, &word));  // the game's own views draw everything
  EXPECT_EQ(word, textured);

  editor_rendering = true;
  word = textured;
  EXPECT_FALSE(editor_surface_word(4, &word));  // a hidden class
  // A shown class without highlight leaves the word as it was, so the same word can go on to class
  // 1.
  EXPECT_TRUE(editor_surface_word(0, &word));
  EXPECT_EQ(word, textured);
  EXPECT_TRUE(editor_surface_word(1, &word));
  // Flat in the highlight colour: texture bit and texture number gone, the
  // other bits kept.
  EXPECT_EQ(word, 0x2000u | 0x800u | EDITOR_CLASS_HIGHLIGHT_COLOUR);
}

}  // namespace
