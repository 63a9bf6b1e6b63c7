#include "frontend/hud.h"

// Waiting for the in-race options menu: while the pause menu is open the
// race draws nothing of it yet.
void race_options_menu() {}
