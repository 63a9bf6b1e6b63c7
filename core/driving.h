// The driving model: one tick of one car (engine start, speed, steering and
// grip, the surfaces and walls of its chunk, leaving the track, flight,
// landing, body wobble, pit-lane repair, the car's own announcements and
// its lap clock), and the speed-to-gear rule. Speeds are world units per
// tick; one tick is 1/36 s. Main thread only, inside the control tick.
#pragma once
#include <cstdint>

struct tCar;

// One row of the grip table: the grip at a low and at a high speed.
struct tGripRow {
  float low_limit;
  int32_t low_grip;
  float high_limit;
  int32_t high_grip;
};
constexpr int GRIP_ROWS = 14;
extern const tGripRow grip_table[GRIP_ROWS];

// One tick of the car.
void drive_car(tCar* car);
// Puts the car at `speed` in the gear an automatic gearbox would choose.
void set_car_speed(tCar* car, float speed);
// The pull of gravity along the car's heading on its chunk, by the side it
// is on (the verges pull by their own bank); 0 off the chunks.
float car_slope_pull(const tCar* car);
// True for the car of a local player (player 1, or player 2 on a split screen).
bool is_local_player_car(int car);
