// The pictures of the data folder other than fonts and texture packs: the
// full-screen backgrounds, the menu, result and HUD block sheets, the
// credits, round and championship pictures.
#pragma once
#include "tools/mkdata/data_writer.h"
#include "tools/mkdata/palettes.h"

// The outline of the menu background's box and panel; no other pixel of
// frontend.bm has this colour.
constexpr int MENU_FRAME_COLOUR = ramp_colour(RAMP_SKY, 3);

// The car makers' names by car design, as the menus and results print them.
extern const char* const CAR_MAKER_NAMES[14];

void write_pictures(tDataWriter& writer);
