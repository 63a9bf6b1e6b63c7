// The in-race keys: one key of the keyboard queue a frame (camera views, the
// view size, the HUD's name display, chat recipients, replay controls, the
// quit prompt and, while the pause menu is open, its pages), and the view
// cycling of the two view rows. The driving controls come from the binding
// slots, not from here. Main thread only.
#pragma once
#include <cstdint>

extern int32_t view_key_delay[2];  // ticks before the next view key of a row is taken
extern int32_t view_size_saved;    // scr_size kept while the pause menu is open
extern int32_t quit_prompt_open;
extern int32_t quit_prompt_delay;  // ticks before the quit prompt may be answered
extern int32_t quit_confirm_open;  // the pause menu's quit question is shown
extern int32_t capture_mode;       // nonzero while a binding is being captured
extern int32_t message_target;     // car that chat messages and taunts go to; -1 everybody
extern int32_t message_team_mate;  // the recipient that is always offered, or -1
extern int32_t hud_code_display;   // the HUD shows its fixed digit string
// The pause menu's page (0 main, 1 before controls, 2 controls, 3 display,
// 4 sound, 5 VR) and the highlighted entry of each page.
extern int32_t options_page;
extern int32_t options_main_item, options_controls_item, options_display_item, options_sound_item;
extern int32_t options_vr_row;
// View-allowed tables: in a replay, in split screen, otherwise.
extern const int32_t view_allowed[3][9];

// One key of the keyboard queue a frame, while the race runs.
void race_keys();
// Steps a view row to the next (previous) view mode allowed now.
void select_next_view(int row);
void select_prev_view(int row);
// Steps the watched car of row 0 among the cars with lives left.
void select_next_car();
void select_prev_car();
// Steps the chat recipient.
void next_message_target();
void prev_message_target();
void disable_race_music();
