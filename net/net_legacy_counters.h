// The two counters of calls into the legacy network entry points: all of
// them since the last reset, and those made while the modern stack was in
// charge (which must stay 0). The network harness reports both.
#pragma once
#include <SDL3/SDL_atomic.h>

extern SDL_AtomicInt net_legacy_calls;
extern SDL_AtomicInt net_legacy_violations;
void net_legacy_reset_counters();
