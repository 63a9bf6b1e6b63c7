// Cheat names: player names that switch on special effects.
#pragma once

// Reads the scrambled cheat list PASSWORD.INI.
void load_cheat_names();
