// Control sampling: each game tick every local player's binding slots
// become one control word in the control ring (or the words come from the
// network), and the tick runs. A control word: low 16 bits the signed
// steering (positive = left, at most the design's steer_limit << 8), high
// bits the flags below. Main thread only.
#pragma once
#include <cstdint>

struct tCarDesign;

using tControlWord = uint32_t;

constexpr tControlWord CONTROL_ACCELERATE = 0x10000;
constexpr tControlWord CONTROL_BRAKE = 0x20000;
constexpr tControlWord CONTROL_GEAR_UP = 0x40000;
constexpr tControlWord CONTROL_GEAR_DOWN = 0x80000;
constexpr tControlWord CONTROL_CHEAT_KEY = 0x200000;
constexpr tControlWord CONTROL_TEAM_ORDER_0 = 0x400000;  // orders 0..3 in bits 22..25
constexpr tControlWord CONTROL_LEFT = 0x4000000;         // the player left the network race
constexpr tControlWord CONTROL_LEFT_MASTER = 0x8000000;  // ... and was the master
constexpr tControlWord CONTROL_HALT = 0x10000000;        // the race is over for this car
constexpr tControlWord CONTROL_EXTRA_THROTTLE = 0x20000000;

constexpr int CONTROL_RING_FRAMES = 512;
extern tControlWord control_ring[CONTROL_RING_FRAMES][16];
extern int32_t ring_write;  // next frame to fill, 0..511
extern int32_t ring_read;   // next frame the control tick runs; -10000 in playback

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
