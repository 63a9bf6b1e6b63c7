// Car-to-car collisions: once per tick, after the cars moved, the pairs of
// cars that can touch are tested against a table of contact distances;
// touching cars are pushed apart, exchange momentum along the line between
// them, take damage and set off sounds and announcements. Two cars are
// compared in the frame of the rear car's chunk, through the chunk-frame
// conversions below. Main thread only, inside the control tick.
#pragma once
#include <cstdint>

struct tCar;

constexpr int CONTACT_TABLE_SIZE = 33;
// Distance between two car centres at which their outlines just touch, by
// the headings of car 1 (i) and car 2 (j) relative to the line joining
// them: -4096 + 256 i and -4096 + 256 j (14-bit units).
extern float car_contact_table[CONTACT_TABLE_SIZE][CONTACT_TABLE_SIZE];

// Once per tick after the cars moved: pairs up the cars that can touch and
// resolves each contact.
void car_collisions();
// Nonzero when the car takes part in collisions.
int car_collides(const tCar* car);
// Tests and resolves one pair: `rear` on the lower chunk, `front` `chunks`
// (>= 0) chunks ahead of it. True when the two touched (and were moved).
bool resolve_car_collision(tCar* rear, tCar* front, int chunks);
// The contact distances of two car outlines (race set-up).
void build_car_contact_table();
// Nonzero when two rectangles of half length `length` and half width
// `width`, centred at (x, y) and turned by a heading (14-bit), overlap.
int car_boxes_overlap(double x1, double y1, double heading1, double x2, double y2, double heading2, double length,
                      double width);

// Chunk-frame conversions of a car's values. `from` is the chunk the car's
// values are relative to (a car off the chunks has them in the world) and
// `to` the chunk the result is given in.
void car_pos_in_chunk(const tCar* car, int from, int to, float out[3]);
int car_yaw_in_chunk(const tCar* car, int from, int to);
// Puts the car at a position given in chunk `from`: into the world for a car
// off the chunks, else into chunk `to`, which becomes its chunk (its
// headings follow it there).
void set_car_pos_from_chunk(tCar* car, int from, int to, float x, float y, float z);
void car_velocity_in_chunk(const tCar* car, int from, int to, float* vx, float* vy);
// Gives the car a velocity given in chunk `from`: its travel heading (in
// chunk `to` on the chunks) and speed, or its air velocity off the chunks.
void set_car_velocity_from_chunk(tCar* car, int from, int to, float vx, float vy);
// The lowest and highest corner of the car's model box in chunk `to`, with
// the car's reference height z there.
void car_tilt_in_chunk(const tCar* car, int from, int to, float z, float* lowest, float* highest);
