/*
 * Holds one private copy of the editor's overlay settings and answers the drawing code's questions
 * about it. The reset and the setter are the only writers; the queries work from the stored copy
 * at the moment they are asked, so a change shows from the next question on. The surface query
 * joins these answers into one decision per surface: leave it out, draw it as it is, or recolour
 * it.
 */
#include "editor/editor_overlay.h"

namespace {

struct tOverlayState {
  uint32_t uiFlags;
  int32_t iSelectionStart, iSelectionEnd;
  uint32_t uiClassMask, uiHighlightClassMask;
  uint32_t uiTestCarDesign, uiTestCarAiLine;
};

// Both selection ends at -1 mean no selection.
constexpr tOverlayState INITIAL = {EDITOR_OVERLAY_CLASS_FILTER, -1, -1, EDITOR_CLASS_MASK, 0, 0, 0};
tOverlayState overlay = INITIAL;

// The range test comes first, because shifting by a negative count or by 32 and more is undefined.
// Class 3 with mask 0x8 gives 0x8 >> 3 = 1, so it is in.
bool class_in(uint32_t mask, int32_t surface_class) {
  return surface_class >= 0 && surface_class < EDITOR_SURFACE_CLASSES && (mask >> surface_class & 1u);
}

// What a highlighted surface is drawn with: the colour in place of its
// texture, shade table and colour byte, the other bits kept.
uint32_t highlighted_word(uint32_t word, uint8_t colour) { return colour | (word & 0xFFDFFA00u); }

}  // namespace

bool editor_rendering = false;

void editor_overlay_reset() { overlay = INITIAL; }

void editor_overlay_set(const tEdOverlayState* state) {
  if (!state) return;
  // Undefined bits are dropped without an error: 0x3FFF is stored as 0x3FDF.
  overlay.uiFlags = state->uiFlags & EDITOR_OVERLAY_DEFINED;
  // The ends are stored unordered and unchecked; editor_overlay_selection puts them in order when
  // asked.
  overlay.iSelectionStart = state->iSelectionStart;
  overlay.iSelectionEnd = state->iSelectionEnd;
  overlay.uiClassMask = state->uiClassMask & EDITOR_CLASS_MASK;
  overlay.uiHighlightClassMask = state->uiHighlightClassMask & EDITOR_CLASS_MASK;
  overlay.uiTestCarDesign = state->uiTestCarDesign;
  overlay.uiTestCarAiLine = state->uiTestCarAiLine;
}

void editor_overlay_get(tEdOverlayState* state) {
  if (!state) return;
  state->uiSize = sizeof(tEdOverlayState);
  state->uiVersion = ZANTOR_ED_OVERLAY_STATE_VERSION;
  state->uiFlags = overlay.uiFlags;
  state->iSelectionStart = overlay.iSelectionStart;
  state->iSelectionEnd = overlay.iSelectionEnd;
  state->uiClassMask = overlay.uiClassMask;
  state->uiHighlightClassMask = overlay.uiHighlightClassMask;
  state->uiTestCarDesign = overlay.uiTestCarDesign;
  state->uiTestCarAiLine = overlay.uiTestCarAiLine;
}

uint32_t editor_overlay_flags() { return overlay.uiFlags; }

// Without the test for 0 an empty mask would count as set, since flags & 0 equals 0.
bool editor_overlay_has(uint32_t mask) { return mask != 0 && (overlay.uiFlags & mask) == mask; }

bool editor_overlay_class_shown(int32_t surface_class) {
  // The towers are decided before the class mask is looked at, so bit 13 of that mask has no
  // effect here.
  if (surface_class == EDITOR_TOWER_CLASS) return editor_overlay_has(EDITOR_OVERLAY_TOWERS);
  return editor_overlay_has(EDITOR_OVERLAY_CLASS_FILTER) && class_in(overlay.uiClassMask, surface_class);
}

bool editor_overlay_class_highlighted(int32_t surface_class) {
  return editor_overlay_has(EDITOR_OVERLAY_CLASS_HIGHLIGHT) && class_in(overlay.uiHighlightClassMask, surface_class);
}

bool editor_overlay_span_ok(int32_t a, int32_t b) {
  if (!(a < b)) return false;
  return !(b - a == 1 && editor_overlay_has(EDITOR_OVERLAY_OPEN_LINES));
}

bool editor_overlay_selection(int32_t* lower, int32_t* upper) {
  if (!editor_overlay_has(EDITOR_OVERLAY_SELECTION) || overlay.iSelectionStart == -1 || overlay.iSelectionEnd == -1)
    return false;
  const int32_t a = overlay.iSelectionStart, b = overlay.iSelectionEnd;
  // Ends 9 and 4 come out as 4 and 9. Either pointer may be null.
  if (lower) *lower = a < b ? a : b;
  if (upper) *upper = a < b ? b : a;
  return true;
}

bool editor_overlay_test_car(uint32_t* design, uint32_t* ai_line, int32_t* start_chunk, bool* reverse,
                             bool* alternate) {
  if (!editor_overlay_has(EDITOR_OVERLAY_TEST_CAR)) return false;
  if (design) *design = overlay.uiTestCarDesign;
  if (ai_line) *ai_line = overlay.uiTestCarAiLine;
  // The start is taken even while the selection bit is off; only the value -1 falls back to chunk
  // 0.
  if (start_chunk) *start_chunk = overlay.iSelectionStart == -1 ? 0 : overlay.iSelectionStart;
  if (reverse) *reverse = editor_overlay_has(EDITOR_OVERLAY_TEST_CAR_REVERSED);
  if (alternate) *alternate = editor_overlay_has(EDITOR_OVERLAY_TEST_CAR_ALTERNATE);
  return true;
}

bool editor_surface_word(int32_t surface_class, uint32_t* word) {
  if (!word) return false;
  if (!editor_rendering) return true;
  if (!editor_overlay_class_shown(surface_class)) return false;
  // A hidden class has already returned, so highlighting cannot bring it back. The word 0x00000305
  // becomes 0x000002AB: colour 171 is 0xAB, and bit 9 is kept.
  if (editor_overlay_class_highlighted(surface_class)) *word = highlighted_word(*word, EDITOR_CLASS_HIGHLIGHT_COLOUR);
  return true;
}
