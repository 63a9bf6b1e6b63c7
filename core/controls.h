// Control sampling: each game tick every local player's binding slots
// become one control word in the control ring (base/control_ring.h; or the
// words come from the network), and the tick runs. Main thread only.
#pragma once
#include <cstdint>

#include "base/control_ring.h"  // tControlWord

struct tCarDesign;

extern tControlWord last_control_word;
extern tControlWord local_control_words[2];
extern int32_t frames_sampled;  // frames the last legacy-network sample entered

// Per local player 0 and 1.
extern const tCarDesign* player_car_design[2];
extern int32_t player_steer_limit[2];
extern int32_t player_steer[2];
extern int32_t player_steer_rate[2];  // -1 while no steering key is held
extern int32_t steer_cubic_gain[2];
extern int32_t steer_linear_gain[2];
extern uint8_t gear_key_latch[2];
extern uint8_t order_key_latch[2];

extern int32_t race_quit_request;  // the player confirmed leaving a network race
extern int32_t race_quit_sent;

// One game tick: the local control words into the ring, then the tick body.
void sample_controls();
// The control word of local player 0 or 1, left in last_control_word.
void read_player_controls(int player);
// Legacy slave: the master's frames; the number received.
int receive_controls();
// The analog steering curve of a local player for the design of its car.
void set_steering_gains(int player, const tCarDesign* design);
