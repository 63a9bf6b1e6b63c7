// The in-race HUD's message lines as the race sets them.
#pragma once

// Puts `text` into view `view`'s message line and starts its zoom.
void set_player_message(const char* text, int view);
// The big message of view 0, unless one is showing; enables the second line.
void set_big_message(const char* text);
// The second message line, while a message has enabled it.
void set_sub_message(const char* text);
