// Smoke and fire of the cars: one effect record of 32 particles per car
// slot, and one per split-screen view. The particle step itself comes with
// the car effects; the race simulation starts exhaust puffs and clears the
// records.
#pragma once
#include <cstdint>

struct tCar;

struct tParticle {
  float pos[3];
  float vel[3];
  float size;
  int32_t life;   // ticks
  int32_t delay;  // delay to the next puff, or the emission side
  int32_t sprite;
  int32_t state;  // low byte: 0 idle, 1 smoke, 2 fire
};
static_assert(sizeof(tParticle) == 44);

constexpr int PARTICLES_PER_RECORD = 32;
constexpr int CAR_EFFECT_RECORDS = 18;  // 16 cars, then the two split-screen views
extern tParticle car_effects[CAR_EFFECT_RECORDS][PARTICLES_PER_RECORD];

// One tick of the car's particles; the game random sequence is the same
// afterwards whatever the view.
void update_car_particles(tCar* car);
// One tick of one effect record of the car: world space (drawn with the
// car) or screen space (drawn over an inside view).
void step_particles(tCar* car, bool screen_space, tParticle* record);
