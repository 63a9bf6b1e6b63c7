// The wiring of the layers: a lower folder reaches a higher one only through
// a table of named entries that it declares itself; this fills every such
// table with the game's functions. The program, the editor library, the
// demo-data generator and every test program call it first, before anything
// runs a state or starts a thread. It only assigns pointers.
#pragma once

void install_engine_hooks();
