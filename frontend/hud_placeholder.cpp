#include "frontend/hud.h"

// The HUD is not built yet: messages are not shown.

void set_player_message(const char*, int) {}
void set_big_message(const char*) {}
void set_sub_message(const char*) {}
