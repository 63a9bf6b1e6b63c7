// The network values the race, the sounds and the screens read and write
// beside the network layers: the network mode and seed, the legacy lock-step
// game's node tables and tick exchange, the modern race's flags and the
// messages received for the HUD, the cars driven from the network and the
// prediction state. The network layers own the protocols; these are only
// the values. Main thread only.
#pragma once
#include <cstdint>

#include "base/cars.h"  // tCar

constexpr int32_t NET_MODE_LEGACY = 0;
constexpr int32_t NET_MODE_MODERN = 1;

extern int32_t net_mode;
extern int32_t network_on;   // network players, 0 = none
extern int32_t master_gone;  // -1 once no master is left
// The seed of the network race, shared by both stacks.
extern uint32_t net_seed;

// Shared by both network races.
extern int32_t net_error_code;  // 0 none, 123 master silent, 222 node silent, 666 node left, 999 network error
extern int32_t net_modern_host;
extern int32_t race_net_failed;  // the race failed (a legacy sync error)
// The modern race's client tick, run by the race tick after each tick when set.
extern void (*net_tick_hook)();

// What the race HUD shows of the network race. The network layers set the
// received values and the HUD takes each once (back to -1).
extern int32_t net_chat_from;          // player slot of a chat line that arrived, -1 none
extern char net_chat_text[32];         // its text (at most 31 characters)
extern int32_t net_taunt_received;     // 0..3 a taunt, 4 a team order, -1 none
extern int32_t net_pausing_player;     // player slot whose pause holds the game, -1 none

// Cars driven from the network, and the prediction state.
extern uint8_t net_puppet_flags[16];
extern int32_t net_sim_authority;  // 1 while a client predicts or re-simulates a tick
extern int32_t net_resimulating;   // 1 only while a client re-simulates ticks: no sound, no replay frame
// A car's pose in world space.
struct tNetSimPose {
  float fX, fY, fZ;
  int16_t nYaw;    // world heading of the body
  int16_t nPitch;  // world pitch
  int16_t nRoll;   // world roll
  int16_t nTravelYaw;
};
// Inline: the race tick asks it of every car several times a tick.
inline int NetSimIsPuppet(const tCar* car) {
  return car && car->car_index >= 0 && car->car_index <= 15 && net_puppet_flags[car->car_index];
}

// ---- the legacy game tables the game tick and the menus share ----

// After the start player slot n is node n on every machine; node 0 is the
// master.
extern int32_t master_node;           // the master's node index; -667 before the start
extern int32_t wConsoleNode;          // this machine's node index
extern int32_t node_active[16];       // -1 while the node takes part in the race
extern int32_t node_last_heard[16];   // timer_ticks when the node was last heard
extern int32_t node_frame_state[16];  // the master's ready record of each node: 0 not yet, -1 ready, 666 left
extern int32_t nodes_reported;        // nodes whose ready record is set
extern int32_t node_car[16];          // car slot of node n
extern int32_t car_node[16];          // node (player slot) driving car slot i
extern int32_t multiple_send_cursor;  // network_on - 1 once the last tick went to every slave
extern int32_t net_resend_frames;     // master: ticks still to resend to a slave that missed some
// The sync checksum of each tick and car slot that a slave reports with its
// control words (0xFFFF none), and the slot reported next and the one after
// the last stored.
extern uint16_t net_frame_table[512][16];
extern int32_t sync_read, sync_write;
extern int32_t net_master_heard;        // timer_ticks of the last tick controls a slave received
extern int32_t net_stall_ticks;         // ticks of silence before a node counts as gone
extern int32_t net_broadcast_wait;      // the timer's network wait counter
extern int32_t net_race_over;           // legacy master: no human car is still moving (-1)
extern int32_t net_message_target;      // the legacy game's message target node (-1 all, -2 none)
extern int32_t net_frame_count;         // ticks exchanged in this race (sent by the master, stored by a slave)
extern int32_t net_sound_stop_request;  // the network asks the race to stop all sounds
extern int32_t net_pause_request;       // master: a slave asked to switch the pause
extern int32_t net_pause_node;          // the player whose pause request holds
extern char net_message_in[14];         // the last preset message received (13 characters at most)
extern int32_t net_message_from;        // its sender, -1 once the race has shown it
// A node's player as the network game knows it; the race hands this node's
// back to its player when the race ends.
struct tNetNodeRecord {
  char szName[9];
  int32_t iCar;    // car design, -1 none
  int32_t iFlags;  // the player's per-car championship flag
};
extern tNetNodeRecord net_node_records[16];
// A value of the legacy game that its start clears and the reset cheat name
// sets to -1 in a one-make race.
extern int32_t net_legacy_start_value;
extern int32_t local_start_ready;      // this machine is started (its init record says so)
