#include "core/car_models.h"

// No car models are built in yet.
void scale_car_models() {}
