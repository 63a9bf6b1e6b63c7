#include "frontend/neighbour_placeholders.h"

// Placeholders until the network chat and the main menu exist: no chat is
// ever open and no message arrives, the main menu asks no question.
bool chat_is_open() { return false; }
void chat_compose() {}
void chat_show_incoming() {}
int main_menu_quit_prompt() { return 0; }
int32_t net_champ_id = 0;
