// Replay files in ../REPLAYS managed from the replay panel: the file menus
// drawn over the race view, the listing of replay files, loading, saving,
// deleting, and assembling a new replay from the frames kept in edit mode
// with its cut list rewritten to match. Names typed by the player are at
// most 8 characters of A-Z and 0-9; each is "../REPLAYS/" + name + ".GSS".
#pragma once
#include <cstdint>

constexpr int REPLAY_LIST_MAX = 500;
constexpr int REPLAY_COPY_BLOCK = 64000;

extern char replay_file_list[REPLAY_LIST_MAX][9];
extern int32_t replay_file_count, replay_file_selected, replay_file_top;
extern int32_t replay_menu_listed;  // the list kind read last; 0 forces a new listing
extern char replay_edit_name[9];
extern int32_t replay_file_option;
extern int32_t replay_reloading;

// Fills the list from the names matching `pattern` ("../REPLAYS/*.GSS"), sorted.
void replay_list_files(const char* pattern);
int replay_name_compare(const void* a, const void* b);
// Every frame of playback: dims a dropped frame, draws the open menu or
// message and then the panel.
// Closes the open file menu or message; the reel stands at the frame shown.
void replay_file_menu_close();
void replay_file_menu();
void replay_file_menu_update(int left, int top, int right, int bottom, int title_x, int title_y, const char* title,
                             const char* pattern, int kind);
void replay_file_ops_menu(int left, int top, int right, int bottom);
// A message box closed by any key; true once closed.
bool replay_panel_wait_key(int left, int top, int right, int bottom, const char* text);
// A menu key (ASCII, or 0x100 | the extended code) for the open menu.
void replay_menu_key(int key);

void replay_load();
void replay_save_as();
void replay_delete();
void replay_assemble();
// "../REPLAYS/" + name + ".GSS"
void replay_path_of(const char* name, char out[32]);
