#include "core/computer_drivers.h"

#include "core/car_records.h"
#include "core/player_control.h"
#include "core/scripted_driver.h"

// The computer drivers are not built yet: every computer car follows the
// scripted driver, so that races run and end.

void ai_control(tCar* car) {
  if (car->ai_delay > 0) {
    --car->ai_delay;
    return;
  }
  int32_t steer;
  int pedal;
  scripted_drive(car, &steer, &pedal);
  car->steer_input = steer;
  if (pedal > 0)
    accelerate_car(car);
  else if (pedal < 0)
    brake_car(car);
  else
    coast_car(car);
}
