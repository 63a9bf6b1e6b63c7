// What the race simulation calls of network play: the legacy lock-step
// game's node tables and entry points, the modern race's hooks, and the
// bridge between network poses and cars.
#pragma once
#include <cstdint>

#include "net/net_sim.h"

struct tCar;

// Legacy game tables (a node is a machine of the network game).
extern int32_t master_node;   // the master's node index
extern int32_t wConsoleNode;  // this node's index
extern int32_t node_active[16];
extern int32_t node_last_heard[16];   // timer_ticks when the node was last heard
extern int32_t node_frame_state[16];  // the master's record of the frame being assembled: 0 none, 666 left
extern int32_t node_car[16];          // car slot of node n
extern int32_t car_node[16];          // node (player slot) driving car slot i
extern int32_t nodes_reported;
extern int32_t multiple_send_cursor;  // network_on - 1 once the last all-players send is complete
extern int32_t net_resend_frames;
extern uint16_t net_frame_table[512][16];  // sync checksums; 0xFFFF none
extern int32_t sync_read, sync_write;
extern int32_t net_master_heard;
extern int32_t net_stall_ticks;  // ticks of silence before a node counts as gone
extern int32_t net_error_code;   // 0 none, 123 master silent, 222 node silent, 666 node left
extern int32_t net_broadcast_wait;
extern int32_t net_race_over;    // legacy master: no human car is still moving (-1)
extern int32_t net_modern_host;
extern int32_t race_net_failed;
extern int32_t net_message_target;  // the legacy game's message target node (-1 all, -2 none)
// A node's player as the network game knows it; the race hands this node's
// back to its player when the race ends.
struct tNetNodeRecord {
  char szName[9];
  int32_t iCar;    // car design, -1 none
  int32_t iFlags;  // the player's per-car championship flag
};
extern tNetNodeRecord net_node_records[16];
// A value of the legacy game that its start clears and the reset cheat name
// sets to -1 in a one-make race (kept until the legacy game reads it).
extern int32_t net_legacy_start_value;

void send_single(uint32_t word);
void send_multiple();
int receive_multiple();
void receive_all_singles();
void do_sync_stuff();
void send_net_error();
void send_mes(int message, int target);
void CheckNewNodes();
void SendAMessage();
void BroadcastNews();
void ZANTORCommsPumpSendQueue();
void reset_net_wait();

// Modern network race (the race half of the session glue).
bool net_race_start();       // every frame of the race state until it reports true
int net_client_frames_due();  // ticks a client runs this frame
bool net_race_paused();
bool net_host_pause(bool paused);
int NetRaceRunNextFrame(int* frame);
int net_local_player_count();
int net_submit_local_input(int frame, const uint32_t* words, int count);
void NetRaceRunOnGameFrame(int frame);
void net_send_strategy(int order);
// The player slot of the host's player (who pauses a modern race), -1 none.
int net_host_player_slot();
// The race phase (3 before the race starts) and its final counts.
int net_race_phase();
bool net_race_results(int* cars_out, int* player_cars_out);
extern void (*net_tick_hook)();

// What the race HUD shows of the network race. The network layers set the
// received values and the HUD takes each once (back to -1).
extern int32_t net_chat_from;          // player slot of a chat line that arrived, -1 none
extern char net_chat_text[32];         // its text (at most 31 characters)
extern int32_t net_taunt_received;     // 0..3 a taunt, 4 a team order, -1 none
extern int32_t net_pausing_player;     // player slot whose pause holds the game, -1 none
// The modern race's run state: 0 idle, 1 armed, 2 running, 3 released.
int NetRaceRunGetState();
// The modern race's status line ("" when there is nothing to say).
const char* net_race_status_text();
// The host's ping line of player slot `player` into the buffer; nonzero
// when there was a line to make.
int net_ping_text(int player, char* buffer, int size);

// Cars driven from the network, and the prediction state.
extern uint8_t net_puppet_flags[16];
extern int32_t net_sim_authority;  // 1 while a client predicts or re-simulates a tick
extern int32_t net_resimulating;   // 1 only while a client re-simulates ticks: no sound, no replay frame
int NetSimIsPuppet(const tCar* car);
int NetSimLegacyToWorld(const tCar* car, tNetSimPose* pose);
