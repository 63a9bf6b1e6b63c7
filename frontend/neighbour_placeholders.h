// What the configuration screens use of front-end parts that are being
// built elsewhere at the same time: the network chat's composer and pop-up,
// the main menu's quit question and the network championship id. The
// placeholders (neighbour_placeholders.cpp) give way to the real ones.
#pragma once
#include <cstdint>

// The chat composer is open (it then runs in place of the screen).
bool chat_is_open();
// One frame of the chat composer.
void chat_compose();
// An incoming chat message over the current menu frame.
void chat_show_incoming();
// The main menu's quit question is shown.
int main_menu_quit_prompt();
// The network championship in progress (its shared seed, or 666; 0 none).
extern int32_t net_champ_id;
