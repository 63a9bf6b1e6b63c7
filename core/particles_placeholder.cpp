#include "core/car_particles.h"

// The particle step comes with the car effects; until then particles that
// the race starts stay where they are and draw no random numbers.

tParticle car_effects[CAR_EFFECT_RECORDS][PARTICLES_PER_RECORD];

void update_car_particles(tCar*) {}
