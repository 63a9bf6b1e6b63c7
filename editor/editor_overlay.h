// The overlay state an embedding editor sets with one flag word and a few
// values: which surface classes are shown or highlighted, the highlighted
// chunk range, the lane and computer-driver lines, signs on flagged chunks
// and moving sections, the test car and its options, the reference mesh and
// the towers. The track renderer's overlay drawing and the editor's own
// drawing ask their questions here. One copy; the render worker only.
#pragma once
#include <cstdint>

#include "editor/zantor_editor.h"

// Flag bits (the record's uiFlags).
constexpr uint32_t EDITOR_OVERLAY_CLASS_FILTER = 0x1;     // classes in the class mask are shown
constexpr uint32_t EDITOR_OVERLAY_CLASS_HIGHLIGHT = 0x2;  // classes in the highlight mask are highlighted
constexpr uint32_t EDITOR_OVERLAY_SELECTION = 0x4;        // the selected chunk range (colour 218)
constexpr uint32_t EDITOR_OVERLAY_LANES = 0x8;            // lane lines 0..3 (colour 231)
constexpr uint32_t EDITOR_OVERLAY_AI_LINE = 0x10;         // the computer drivers' line (colour 240)
constexpr uint32_t EDITOR_OVERLAY_FLAGGED = 0x40;         // sign shape 0 on flagged chunks (colour 143)
constexpr uint32_t EDITOR_OVERLAY_MOVING = 0x80;          // sign shape 1 on moving sections (colour 255)
constexpr uint32_t EDITOR_OVERLAY_TEST_CAR = 0x100;
constexpr uint32_t EDITOR_OVERLAY_REFERENCE = 0x200;
constexpr uint32_t EDITOR_OVERLAY_TEST_CAR_REVERSED = 0x400;   // facing against the track
constexpr uint32_t EDITOR_OVERLAY_TEST_CAR_ALTERNATE = 0x800;  // the design's alternate texture pack
constexpr uint32_t EDITOR_OVERLAY_TOWERS = 0x1000;             // also shows surface class 13
constexpr uint32_t EDITOR_OVERLAY_OPEN_LINES = 0x2000;         // lines not closed from the last chunk to the first
// Every bit the record may set (bit 5 is not defined).
constexpr uint32_t EDITOR_OVERLAY_DEFINED = 0x3FDF;
constexpr uint32_t EDITOR_CLASS_MASK = 0x3FFF;  // surface classes 0..13
constexpr int32_t EDITOR_SURFACE_CLASSES = 14;
constexpr int32_t EDITOR_TOWER_CLASS = 13;

// Palette colours of the editor's highlights.
constexpr uint8_t EDITOR_SELECTION_COLOUR = 218;
constexpr uint8_t EDITOR_CLASS_HIGHLIGHT_COLOUR = 171;

// Flags 1, no selection, every class shown, none highlighted, test car
// design 0 on line 0.
void editor_overlay_reset();
// Stores the record's values: flags masked with 0x3FDF, both class masks
// with 0x3FFF. The caller has checked the record.
void editor_overlay_set(const tEdOverlayState* state);
// The stored values as a record of size 36 and version 3.
void editor_overlay_get(tEdOverlayState* state);
uint32_t editor_overlay_flags();
// True when the mask is not 0 and every bit of it is set.
bool editor_overlay_has(uint32_t mask);
// Class 13 follows the towers bit; any other class needs the filter bit and
// its bit in the class mask.
bool editor_overlay_class_shown(int32_t surface_class);
bool editor_overlay_class_highlighted(int32_t surface_class);
// a < b, except that neighbouring chunks (b = a + 1) are refused while the
// lines are open.
bool editor_overlay_span_ok(int32_t a, int32_t b);
// The selected chunk range, lower end first, while the selection bit is set
// and neither end is -1.
bool editor_overlay_selection(int32_t* lower, int32_t* upper);
// The test car's settings while it is shown: design, line (used as the
// lane), start chunk (the selection start, 0 without one), reversed and
// alternate-textures options. False, nothing written, while it is hidden.
bool editor_overlay_test_car(uint32_t* design, uint32_t* ai_line, int32_t* start_chunk, bool* reverse,
                             bool* alternate);

// While the editor renders, the track scene's surfaces pass its class
// filter and highlight (editor_surface_word); at any other time (the game's
// own views) they are drawn as they are.
extern bool editor_rendering;
// The word to draw a surface of class `surface_class` with: false to leave
// it out, else the word in *word with the highlight colour put in when its
// class is highlighted.
bool editor_surface_word(int32_t surface_class, uint32_t* word);
