// Putting a car back on the track after it stopped off the road, was
// wrecked or lost a life, or taking it out of the race with no lives left.
#pragma once
#include <cstdint>

struct tCar;

extern int32_t humans_out;  // human cars out of lives

// Tries to put the car back on a free place; retries on later ticks while
// the place near its target is taken.
void respawn_car(tCar* car);
