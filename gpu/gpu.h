// The GPU renderers as the rest of the game reaches them: one table of entry
// points (track/gpu_backend.h) that the game installs at start-up. Entries
// of renderers not built yet keep the table's placeholders.
#pragma once

// Installs the GPU renderers' table.
void gpu_renderers_install();

// Every event-pump pass: the game renderer gets the debug overlay and, while
// the CRT filter setting is on, the CRT filter in its mode.
void hand_over_to_renderer();
