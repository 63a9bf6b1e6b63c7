// The computer drivers.
#pragma once

struct tCar;

// One tick of a computer car on the road: steering, target speed and pedal.
void ai_control(tCar* car);
