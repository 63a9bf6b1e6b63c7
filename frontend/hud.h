// The in-race HUD as the race frame calls it: the dashboard over each
// player's view (speed, gear, revs and damage, laps, lives and wrecked
// opponents, the race position with its neighbours, the time panel, the
// time-trial lap list, the cheat-key charge cells, the network recipient
// line and the minimap) and the view's screen particles. The dashboard is
// laid out in 320x200 units times scr_size / 64 from the view's top-left
// pixel, screen_width x screen_height being the view; a view less than 200
// pixels high (or detail bit 0x40000) gets the compact layout. The race
// messages, the text printers and the minimap have their own headers, which
// this one brings along. Main thread only.
#pragma once
#include <cstdint>

#include "frontend/minimap.h"
#include "track/hud_fonts.h"
#include "track/race_messages.h"

// The last damage level (0..14) seen per view row while its car moved: the
// repair sound plays when it falls while the car stands in a repair area.
extern int32_t hud_damage_level[2];

// The dashboard of the view whose top-left pixel is `frame`, for `car`.
void draw_hud(uint8_t* frame, int car);
// The screen particles of the view (smoke over an inside view).
void draw_view_particles(uint8_t* frame, int car);
// The full layout's gauge: revs and damage segments of the panel's block 0.
void draw_hud_gauge(uint8_t* destination, const uint8_t* panel, int row);
// Position label and driver name of the car at race position `index`.
void draw_hud_neighbour(int x, int y, int index);
// MM:SS:hh at fixed character places (dashes for a negative time).
void draw_hud_time(float seconds, int x, int y);
// The repair-sound rule of view row `row` by itself.
void hud_repair_sound(int row);

// The race's start and end for the HUD: the in-race texts are measured in
// the panel font (text_width), the repair sound starts afresh.
void hud_race_start();
void hud_race_end();

// The in-race options pages while the pause menu is open.
void race_options_menu();
