/*
 * Defines the network values with their start values; the code that acts on them belongs to the
 * network layers, the race and the screens. Several values start at -1 because 0 is already a real
 * player slot or taunt.
 */
#include "base/net_state.h"

int32_t net_mode = NET_MODE_MODERN;
int32_t network_on = 0;
int32_t master_gone = 0;
uint32_t net_seed = 0;

// Shared by both network races.
int32_t net_error_code = 0;
int32_t net_modern_host = 0;
int32_t race_net_failed = 0;

// What the race HUD takes once from either network race.
int32_t net_chat_from = -1;
char net_chat_text[32] = "";
int32_t net_taunt_received = -1;
int32_t net_pausing_player = -1;

int32_t net_sim_authority = 0;
int32_t net_resimulating = 0;
void (*net_tick_hook)() = nullptr;
uint8_t net_puppet_flags[16];

// Negative, so it equals no node index 0..15 before the start.
int32_t master_node = -667;
int32_t wConsoleNode = 0;
int32_t node_active[16];
int32_t node_frame_state[16];
int32_t nodes_reported = 0;
tNetNodeRecord net_node_records[16];
int32_t net_legacy_start_value = 0;
int32_t node_last_heard[16];
int32_t node_car[16];
int32_t car_node[16];
int32_t multiple_send_cursor = 0;
int32_t net_resend_frames = 0;
// One row for each of the control ring's 512 frames.
uint16_t net_frame_table[512][16];
int32_t sync_read = 0, sync_write = 0;
int32_t net_master_heard = 0;
// 4320 ticks are 120 seconds at 36 Hz.
int32_t net_stall_ticks = 4320;
int32_t net_broadcast_wait = 0;
int32_t net_race_over = 0;
int32_t net_message_target = -1;
int32_t net_frame_count = 0;
int32_t net_sound_stop_request = 0;
int32_t net_pause_request = 0, net_pause_node = 0;
char net_message_in[14];
int32_t net_message_from = -1;
int32_t local_start_ready = 0;
