// Start-up tables: init_tables fills the lap-record defaults, the player
// and camera values and the angle tables, and takes the 8-bit screen buffer.
#pragma once

// Lap-record defaults, player and camera values, the angle tables, the screen
// buffer, then the stored lap records.
void init_tables();
