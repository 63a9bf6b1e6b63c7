// The replay panel over the bottom of the race view while a replay plays:
// 25 picture buttons (transport, cars and views, file operations and, in
// edit mode, the editing tools), the tooltip, the position, the speed or
// the editing status and a rotating reel; and the editing operations on the
// dropped-frame bitmap and the cut list. Drawn into the 8-bit frame with the
// blocks of "replaysc.bm". Main thread only.
#pragma once
#include <cstdint>

constexpr int REPLAY_BUTTONS = 25;
constexpr int REPLAY_PANEL_TOP = 150;  // in 320x200 units

struct tReplayButton {
  int16_t x, y;  // y relative to the panel's top
  void (*operation)();
};
extern const tReplayButton replay_buttons[REPLAY_BUTTONS + 1];  // row 0 holds no button
extern const char* const replay_tooltips[REPLAY_BUTTONS + 1];
extern const char* const replay_view_names[8];

extern uint8_t* replay_panel_picture;  // "replaysc.bm", null when not loaded
extern int32_t replay_panel_visible;
extern int32_t replay_panel_button;       // highlighted button 1..25
extern int32_t replay_panel_held_button;  // 8 or 10 while the pointer holds it, else -1
extern int32_t replay_file_menu_lit;
extern int32_t replay_block_open, replay_block_start;
extern int32_t replay_reel_position;

// Hot-spots of the buttons for this frame.
void replay_panel_hotspots();
int replay_panel_hover();
// Draws the panel and runs its clicks.
void draw_replay_panel();
// Darkens the frame when edit mode shows a dropped frame.
void dim_dropped_frame();
// Copies one picture block into the 8-bit frame at (x, y) in 320x200 units
// (doubled in 640x400); pixels equal to `transparent` (0..255) are skipped.
void blit_picture_block(uint8_t* buffer, const uint8_t* picture, int block, int x, int y, int pitch, int transparent);
void replay_panel_text(const char* text, int x, int y, int pitch);
int replay_panel_glyph(char c, int x, int y, int pitch);  // the x after it
void replay_format_time(int32_t frames, int x, int y, int pitch);
// "%02d:%02d:%02d" minutes, seconds and ticks of a frame count.
void replay_time_text(int32_t frames, char out[16]);

// A key of the race keys while a replay plays and no menu is open: the
// ASCII code, or 0x100 | the extended code. True when the panel took it.
bool replay_panel_key(int key);
// The wind buttons held this frame (Shift+F7 / Shift+F8 or the pointer).
void replay_panel_wind(bool shift_f7_down, bool shift_f8_down, bool enter_down);

// Editing.
void replay_toggle_edit_mode();
void replay_start_block();
void replay_select_block();
void replay_deselect_block();
void replay_store_cut();
void replay_remove_cut();
void replay_prev_cut();
void replay_next_cut();
void replay_assemble_button();
void replay_file_button();
void replay_add_cut();
void replay_remove_cut_at();
void replay_seek_prev_cut();
void replay_seek_next_cut();
