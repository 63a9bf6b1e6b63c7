#include "frontend/screen_framework.h"

// Waiting for the network chat: no message ever comes in, so there is
// nothing to show over the menus.
void chat_show_incoming() {}
