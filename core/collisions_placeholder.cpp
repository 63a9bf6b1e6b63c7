#include "core/collisions.h"

// Car-to-car collisions are not built yet: cars pass through each other.

void car_collisions() {}
void build_car_contact_table() {}
