#include "net/net.h"

// The values both network stacks share. The legacy stack is net_legacy and
// its modules; the modern stack's settings and session are net_session's.

// No public server exists: by default the game looks for one on this machine.
const char* const net_default_rendezvous_host = "localhost";

int32_t net_mode = NET_MODE_MODERN;
int32_t network_on = 0;
int32_t master_gone = 0;
uint32_t net_seed = 0;
int32_t net_track_mismatch = 0;
int32_t net_track_unavailable = 0;
int32_t net_started_count = 0;

int net_harness_run(int, char**) { return -1; }
