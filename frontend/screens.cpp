#include "frontend/screens.h"

#include "core/game_state.h"

// Screens not built yet. Each shows nothing and is done at once, so the state
// machine runs its real course from the title to the race and back. The menus
// before the race, the players menu, the race-start lobby and the screens
// after the race have files of their own.

void pause_menu_enter() {}
void pause_menu_update() { pop_game_state(); }
void pause_menu_render() {}
void pause_menu_leave() {}
void configure_screen_enter() {}
void configure_screen_update() { next_game_state = GAME_STATE_MAIN_MENU; }
void configure_screen_leave() {}
