// The championship disk menu (game state 6): saves the running championship
// into one of four slots or loads one, with a summary of the current
// championship and of every slot. Main thread only.
#pragma once
#include <cstdint>

enum tDiskMenuMode : int32_t { DISK_MODE_LIST = 0, DISK_MODE_SAVE = 1, DISK_MODE_LOAD = 2 };
enum tDiskMessage : int32_t {
  DISK_MESSAGE_NONE = 0,
  DISK_MESSAGE_LOADED = 1,
  DISK_MESSAGE_SAVED = 2,
  DISK_MESSAGE_EMPTY = 4
};

extern int32_t disk_menu_mode;
extern int32_t disk_menu_row;   // main list: 0 save, 1 load, 2 exit
extern int32_t disk_menu_slot;  // 1..4 while choosing, 0 in the main list
extern int32_t disk_menu_message;
extern int32_t disk_menu_finished, disk_menu_leaving;
extern int32_t disk_load_result;
extern int32_t disk_net_load_pending;

void disk_menu_enter();
void disk_menu_update();
void disk_menu_leave();
void snapshot_menu_select_disk();
