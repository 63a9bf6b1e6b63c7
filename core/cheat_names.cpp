#include "core/cheat_names.h"

// The cheat list is not read yet: no name has an effect.
void load_cheat_names() {}
