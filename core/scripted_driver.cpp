#include "core/scripted_driver.h"

#include <cmath>

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/sim_math.h"
#include "core/car_designs.h"
#include "core/track_contact.h"
#include "track/track_data.h"

namespace {

// The sharpest turn of the chunks just ahead, in angle units per chunk.
int32_t sharpest_turn_ahead(int chunk) {
  int32_t most = 0;
  for (int i = 0, k = chunk; i < 3; ++i, k = next_chunk_of(k)) {
    const int32_t turn = std::abs(track_chunks[k].iNextYaw);
    if (turn > most) most = turn;
  }
  return most;
}

}  // namespace

void scripted_drive(const tCar* car, int32_t* steer, int* pedal) {
  *steer = 0;
  *pedal = 1;
  const int k = car->cur_chunk;
  if (!chunk_valid(k)) return;
  const tTrackChunk& t = track_chunks[k];
  const float hl = t.fHalfLength > 1 ? t.fHalfLength : 1;
  const float x = car->pos[0], y = car->pos[1];

  // Aim at the car's lane, kept clear of the road edges.
  const float q = road_half_width_at(k, x);
  const float reach = car->car_reach[0] > 0 ? car->car_reach[0] : car_half_width;
  float target = t.fLaneOffset[car->lane & 3];
  const float room = q - reach - 20 > 0 ? q - reach - 20 : 0;
  if (car->lane_side == 1) target = target > room ? room : target < -room ? -room : target;
  if (car->lane_side == 0) target = verge_outer_edge_at(k, x, true) * 0.5f + q * 0.5f;
  if (car->lane_side == 2) target = -(verge_outer_edge_at(k, x, false) * 0.5f + q * 0.5f);

  // The road turns across the chunk; steer for the road's heading plus the
  // way to the lane over a look-ahead.
  float along = (x + hl) / (2 * hl);
  along = along < 0 ? 0 : along > 1 ? 1 : along;
  const float speed = std::fabs(car->speed);
  const float look = speed * 8 > 600 ? speed * 8 : 600;
  // A small-angle estimate of the way to the lane is enough for a script.
  float aim = (target - y) / look;
  aim = aim > 0.5f ? 0.5f : aim < -0.5f ? -0.5f : aim;
  const int32_t wanted = trunc_int(t.iNextYaw * along) + trunc_int(aim * (ANGLE_UNITS / 6.2831855f));
  const int32_t error = signed_angle(wanted - car->rel_yaw);
  const float gain = speed < 360 ? (360 - speed) * 6 / 3600 + 1 : 1;
  const int32_t limit = design_record(car->design).steer_limit;
  int32_t s = trunc_int(error / (3 * gain));
  s = s > limit ? limit : s < -limit ? -limit : s;
  *steer = s;

  // Slow enough for the bends ahead.
  const float corner = 48000.0f / static_cast<float>(sharpest_turn_ahead(k) + 1);
  const float most = corner < 60 ? 60 : corner;
  if (car->speed > most + 15)
    *pedal = -1;
  else if (car->speed > most)
    *pedal = 0;
}

uint32_t scripted_control_word(const tCar* car) {
  int32_t steer;
  int pedal;
  scripted_drive(car, &steer, &pedal);
  uint32_t word = static_cast<uint32_t>(steer * 256) & 0xFFFF;
  if (pedal > 0) word |= CONTROL_ACCELERATE;
  if (pedal < 0) word |= CONTROL_BRAKE;
  return word;
}
