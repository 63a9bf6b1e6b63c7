// The rows of the graphics and sound pages that the configure screen and the
// in-race options have in common: what a graphics row switches and how its
// value reads, and the four volume rows. Each screen keeps its own exit,
// display-mode and view-size rows (0 to 2), its layout and its drawing.
#pragma once
#include <cstdint>

constexpr int GRAPHICS_PAGE_ROWS = 17;
// The graphics rows that flip one bit of detail_flags, by row (0: none).
extern const int32_t GRAPHICS_ROW_BITS[GRAPHICS_PAGE_ROWS];
// Each graphics row's label: its number in the game's texts.
extern const int GRAPHICS_ROW_LABELS[GRAPHICS_PAGE_ROWS];

// Enter on graphics row 3 or above: the draw-ahead limit, the three-way
// detail row, the driver-names mode or a detail bit; nothing for the rows
// below 3 or a row without a bit.
void graphics_row_enter(int row);
// The value text of graphics row 3 or above, in the game's texts.
const char* graphics_row_value(int row);

// The volume that sound row 1 to 4 sets (engines, effects, speech, music),
// or null for another row.
int32_t* sound_row_volume(int row);
// Steps that row's volume within 0..127; the music volume goes to the music
// sources at once.
void change_sound_row_volume(int row, int step);
