// The detail defaults that start-up takes from the measured machine speed.
// The speed is counted on a thread of its own while the window shows its
// first frames (the count takes about 360 ms); the defaults are settled
// before the first screen after the logo, or before the exit state, reads
// or writes the settings they touch.
#pragma once

// Applies the defaults for machine_speed to detail_flags, draw_ahead,
// allengines, view_size and record_replays (with MORVA.INI found, only
// draw_ahead).
void apply_detail_defaults();
// Waits for the count that machine_speed_measure_begin started and applies
// its defaults; nothing when none is pending (so once per count).
void settle_detail_defaults();
