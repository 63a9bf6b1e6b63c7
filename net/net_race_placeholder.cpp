/*
 * Defines the shared variables of the network race with idle starting values, together with entry
 * points that have empty bodies; receive_multiple returns 0, so a caller sees that nothing came
 * in. Some of the state is still live: net/net_session.cpp writes master_node, wConsoleNode and
 * net_modern_host as a session is reset, opened and mirrored from the lobby, so these definitions
 * have to stay.
 */
#include <cstring>

#include "net/net_race.h"

// The legacy network game is not built yet: there are no nodes, nothing is
// sent and nothing arrives.

int32_t master_node = 0;
int32_t wConsoleNode = 0;
int32_t node_active[16];
int32_t node_last_heard[16];
int32_t node_frame_state[16];
int32_t node_car[16];
int32_t car_node[16];
int32_t nodes_reported = 0;
int32_t multiple_send_cursor = 0;
int32_t net_resend_frames = 0;
uint16_t net_frame_table[512][16];
int32_t sync_read = 0, sync_write = 0;
int32_t net_master_heard = 0;
int32_t net_stall_ticks = 4320;
int32_t net_error_code = 0;
int32_t net_broadcast_wait = 0;
int32_t net_race_over = 0;
int32_t net_modern_host = 0;
int32_t race_net_failed = 0;
int32_t net_message_target = -1;
tNetNodeRecord net_node_records[16];
int32_t net_legacy_start_value = 0;

void send_single(uint32_t) {}
void send_multiple() {}
int receive_multiple() { return 0; }
void receive_all_singles() {}
void do_sync_stuff() {}
void send_net_error() {}
void send_mes(int, int) {}
void CheckNewNodes() {}
void SendAMessage() {}
void BroadcastNews() {}
void ZANTORCommsPumpSendQueue() {}
void reset_net_wait() {}

int32_t net_chat_from = -1;
char net_chat_text[32] = "";
int32_t net_taunt_received = -1;
int32_t net_pausing_player = -1;
