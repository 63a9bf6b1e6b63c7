// The control ring: each game tick's control word of every car, which the
// control sampling, the replay and the network play write and the race tick
// reads. A control word: low 16 bits the signed steering (positive = left, at
// most the design's steer_limit << 8), high bits the flags below.
#pragma once
#include <cstdint>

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
