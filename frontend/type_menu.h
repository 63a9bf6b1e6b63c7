// The race-type menu (game state 8): game type (single race, championship,
// time trial), opponent level, racers, damage and the optional car set, each
// with its value list on the right (Enter opens and closes it, Up and Down
// change the value at once), the cup icon that chooses which cup a
// championship plays, and, during a running championship, only the question
// whether to end it. In a legacy network game every confirmed change is
// broadcast to the peers. Main thread only.
#pragma once
#include <cstdint>

enum tTypeMenuRow : int32_t {
  TYPE_ROW_GAME_TYPE = 0,
  TYPE_ROW_LEVEL = 1,
  TYPE_ROW_RACERS = 2,
  TYPE_ROW_DAMAGE = 3,
  TYPE_ROW_CAR_SET = 4,
  TYPE_ROW_EXIT = 5,
};
constexpr int32_t TYPE_LIST_QUESTION = 6;  // the end-championship question

extern int32_t type_menu_row;
extern int32_t type_menu_list;  // 0 none, 1..5 the lists of rows 0..4, 6 the question
extern int32_t champ_running;
extern int32_t car_set_row;
extern int32_t shown_cup;
extern int32_t type_menu_finished, type_menu_leaving;
extern int32_t type_menu_net_action;
extern int32_t type_menu_closing, type_menu_closing_stamp;
extern int32_t exit_hovered;

// The next cup of the cup icon, past the locked ones.
void type_menu_cycle_cup();
// A value of the open list chosen by the pointer; false when refused.
bool type_menu_apply_value(int32_t value);
// Up (-1) or Down (+1) in the open list, or in the rows without one.
void type_menu_step(int direction);
void type_menu_register_hotspots();
void type_menu_confirm();
void type_menu_end_championship();

void type_menu_enter();
void type_menu_update();
void type_menu_leave();
void snapshot_menu_select_type();
