// The in-race options menu (the pause menu, game state 14 pushed over the
// race): resume, abandon the race, quit, and the sound, controls, graphics
// and (in VR mode) VR options pages, drawn over the dimmed race picture in
// 320x200 units scaled by scr_size / 64. The state's handlers set the pause
// up, read the pointer and run the race's key handler, which routes the
// menu keys here; race_options_menu (hud.h) draws the pages. The page and
// its rows are the race key handler's options_page and options_*_item;
// capture_mode runs a controls redefinition (-1 key mode, -2 wheel mode).
// Main thread only.
#pragma once
#include <cstdint>

// Pages of options_page.
constexpr int ROPT_PAGE_MAIN = 0, ROPT_PAGE_CONTROLS = 2, ROPT_PAGE_GRAPHICS = 3, ROPT_PAGE_SOUND = 4,
              ROPT_PAGE_VR = 5;
constexpr int ROPT_QUIT_HOTSPOT = 100;
constexpr int ROPT_BAR_HOTSPOT = 200;  // + 1..4: the sound page's volume bars

extern int32_t ropt_axis_options, ropt_axis_row;

// The menu keys, as the race key handler reads them while the menu is open.
void race_options_move(bool up);
void race_options_step(int direction);  // Left -1, Right +1
void race_options_enter();
// Escape: a sub-page goes back to the main page (true); false on the main page.
bool race_options_back();
// + and - (direction +1, -1) on the graphics page's view-size row: true
// when the menu took the key.
bool race_options_size_key(int direction);

// A click at x (pixels) on volume bar 1..4 of the sound page sets that volume.
void race_options_volume_from_x(int bar, int x);
// A redefinition waits, in the axis-options view, for its axis to be moved.
bool race_options_waiting_for_axis();
void race_options_toggle_axis_option(int slot, int key);

// Darkens a rectangle of the 8-bit frame through shade table 3 (320x200
// units, doubled in the 640x400 mode).
void draw_menu_box(int x0, int y0, int x1, int y1);
// A volume bar of the sound page at row y (320x200 units).
void draw_volume_bar(int y, int volume);
