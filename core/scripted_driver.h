// A simple scripted driver for tests, benchmarks and the headless race: it
// keeps a car on its lane of the road and slows it before bends, by the
// car's state alone (no random numbers), so that a scripted race is the
// same race every time. Not a computer driver of the game.
#pragma once
#include <cstdint>

struct tCar;

// The steering (the car's steer_input units) and pedal (1 accelerate,
// 0 coast, -1 brake) the script chooses for the car this tick.
void scripted_drive(const tCar* car, int32_t* steer, int* pedal);
// The same as a player's control word: steering x 256 and the pedal flags.
uint32_t scripted_control_word(const tCar* car);
