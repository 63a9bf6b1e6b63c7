// Worker threads that draw horizontal bands of a frame. In a race frame the
// main thread walks the scene (culls, transforms, projects and subdivides
// the track, buildings and cars and sorts them); the workers only fill the
// polygons it hands over: it appends work items to a list of its own and
// publishes how many are ready; the workers run every published item, in
// list order, for each band, while the main thread goes on appending. A band is drawn by one thread at a time
// (a worker takes its own bands first, then any band that is behind); when
// the run is closed the main thread draws what is left, so a worker the
// system has not scheduled yet holds up nothing. Because each band's items
// are drawn one after the other in the order they were made, the frame is
// the same for any number of bands or threads.
//
// Used from the main thread only (one open run at a time); the item
// function runs on the workers.
#pragma once
#include <cstdint>

// Runs item `item` for band `band` (0..band_threads_bands()-1).
using tBandItemRun = void (*)(int band, int32_t item);

constexpr int BAND_THREADS_MAX = 16;

// The number of threads: 0 chooses the default (ZANTOR_BAND_THREADS from the
// environment, else the processors this process may run on, at most 2), 1
// draws on the main thread alone. There is one worker
// thread per band. Takes effect at the next open; never while a run
// is open.
void band_threads_set_count(int count);
int band_threads_count();

// Starts a run: wakes the workers (started on first use). False, and nothing
// started, with one band: the caller then draws itself.
bool band_threads_open(tBandItemRun run);
// Items 0..items-1 are ready (items never shrinks within a run); everything
// they refer to must stay as it is until the run is closed.
void band_threads_publish(int32_t items);
// Draws the bands no worker took, waits until every published item has run
// in every band and ends the run; what the workers wrote is then visible to
// the caller.
void band_threads_close();
bool band_threads_running();
// The bands of the open run (a few per thread), 1 without one.
int band_threads_bands();
