// The generated palettes: sixteen ramps of sixteen colours, laid out so that
// the palette indices the game uses by number show sensible colours.
#pragma once
#include <string>

#include "tools/mkdata/data_writer.h"

// Palette indices with a fixed role in the game's drawing code.
constexpr int COLOUR_TEXT = 143;          // glyph colour of every font, white
constexpr int COLOUR_TEXT_DIM = 131;      // dimmed text, dark grey
constexpr int COLOUR_TEXT_GREY = 139;     // greyed text, light grey
constexpr int COLOUR_HIGHLIGHT = 165;     // second highlight, amber
constexpr int COLOUR_SELECTED = 171;      // selected text, yellow
constexpr int COLOUR_WARNING = 231;       // warnings and questions, red
constexpr int COLOUR_SKY = 145;           // the race view's sky, light blue
constexpr int COLOUR_WHITE = 255;
constexpr int COLOUR_FRAME = 112;         // HUD cell frames, dark steel
constexpr int COLOUR_GAUGE_OFF = 237;     // rev segment not reached, dim red
constexpr int COLOUR_GAUGE_ON = 243;      // rev segment reached, bright green

// First index of ramp `band` (0..15); `shade` 0..15 runs dark to light
// (the sky ramp, band 9, runs light to dark).
constexpr int ramp_colour(int band, int shade) { return band * 16 + shade; }
constexpr int RAMP_GREY = 0, RAMP_RED = 1, RAMP_ORANGE = 2, RAMP_YELLOW = 3, RAMP_GREEN = 4, RAMP_CYAN = 5,
              RAMP_BLUE = 6, RAMP_STEEL = 7, RAMP_TEXT = 8, RAMP_SKY = 9, RAMP_GOLD = 10, RAMP_EARTH = 11,
              RAMP_GRASS = 12, RAMP_MAGENTA = 13, RAMP_ALARM = 14, RAMP_SIGNAL = 15;

// 768 bytes in file order (red, green, blue, each 0..63). `variant` rotates
// the six hue ramps 1..6 (0 = none) so that pictures differ between palettes;
// `negative` inverts every colour but 0 (the cheat palette).
tBytes make_palette(int variant, bool negative);

// Writes every .pal file of the data folder.
void write_palettes(tDataWriter& writer);
