#include "net/net.h"

#include "net/net_race.h"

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

// Shared by both network races.
int32_t net_error_code = 0;
int32_t net_modern_host = 0;
int32_t race_net_failed = 0;

// What the race HUD takes once from either network race.
int32_t net_chat_from = -1;
char net_chat_text[32] = "";
int32_t net_taunt_received = -1;
int32_t net_pausing_player = -1;
