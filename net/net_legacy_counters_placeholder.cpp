// Waiting for the legacy entry points (issue 30), which count their calls
// here; until then nothing calls them and both counters stay 0.
#include "net/net_legacy_counters.h"

SDL_AtomicInt net_legacy_calls;
SDL_AtomicInt net_legacy_violations;

void net_legacy_reset_counters() {
  SDL_SetAtomicInt(&net_legacy_calls, 0);
  SDL_SetAtomicInt(&net_legacy_violations, 0);
}
