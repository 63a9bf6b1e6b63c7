#include "net/net.h"

#include "net/net_race.h"

// The values both network stacks share. The legacy stack is net_legacy and
// its modules; the modern stack's settings and session are net_session's.

// No public server exists: by default the game looks for one on this machine.
const char* const net_default_rendezvous_host = "localhost";

int32_t net_track_mismatch = 0;
int32_t net_track_unavailable = 0;
int32_t net_started_count = 0;


