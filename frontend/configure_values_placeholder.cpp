// Waiting for the configure screen, which keeps here what the cheat check of
// player 1's name gave; the legacy start-up reads and writes it. This file
// goes when that screen defines it.
#include "net/net_legacy.h"

int32_t cheat_name_result = 0;
