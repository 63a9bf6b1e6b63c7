// The 14 car designs' models.
#pragma once

// Scales the car models to world units (start-up).
void scale_car_models();
