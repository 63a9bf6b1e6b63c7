// Player control and the engine: a human car's control word of the tick
// turned into gear changes, team orders, the special cars' cheat-key
// abilities and one of the three pedal steps (accelerate, coast, brake);
// the pedal steps and gear changes set gear, rpm, power and the speeds that
// the driving model moves the car with. The computer drivers use the same
// pedal steps. Main thread only, inside the control tick.
#pragma once
#include <cstdint>

#include "core/car_designs.h"

struct tCar;

// The cheat-key bit of the car being controlled (designs 8 to 13).
extern int32_t ability_key_active;

// One tick of the human car in slot `car`.
void player_control(int car);
void accelerate_car(tCar* car);
void coast_car(tCar* car);
void brake_car(tCar* car);
void shift_up(tCar* car);
void shift_down(tCar* car, int accelerating);

// Power 0..1024 of a design's gear at an rpm fraction, and the inverse: the
// rpm fraction 0..1 at which a gear's curve reaches a power.
double gear_curve(int design, int gear, double rpm);
double gear_curve_fraction(const tGearPoint (*curves)[4], int gear, double power);
// The power of `gear` at the car's speed; plays the gear click.
float gear_shift_power(int gear, tCar* car);
// The nearest car ahead of `car` within `range` along the track, or -1.
int nearest_car_ahead(int car, float range);
// Starts the exhaust smoke of the car's model in effect record `record`.
void emit_car_particles(tCar* car, int record);
