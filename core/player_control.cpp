/*
 * Turns a car's control word for one tick into gear changes, abilities and a pedal step, and keeps
 * the engine model behind them. After its slot and puppet checks, player_control decodes the word
 * and ends in one of accelerate, coast or brake. Those steps keep four values of the car in line:
 * power (0..1024), gear, rpm (a fraction 0..1) and base_speed, with two inverse curves converting
 * between power and rpm. After a gear change speed_adjust takes up the gap between speed and
 * base_speed. The ability key goes into a global that accelerate_car reads later in the same call,
 * so it must be set first.
 */
#include "core/player_control.h"

#include <cmath>
#include <cstdlib>

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/sim_math.h"
#include "base/views.h"
#include "core/car_particles.h"
#include "core/control_tick.h"
#include "core/driving.h"
#include "core/lap_progress.h"
#include "core/race.h"
#include "core/race_helpers.h"
#include "core/track_contact.h"
#include "platform/settings.h"
#include "sound/sound.h"
#include "track/track_data.h"
#include "track/view_transform.h"

// Holds 0x20 while the key is down and 0 otherwise; player_control rewrites it for each car it
// handles, so it belongs to the last one handled.
int32_t ability_key_active = 0;

namespace {

// A quadratic y = A x^2 + B x + C through three points.
struct tQuadratic {
  double a, b, c;
};

// Expands the three Lagrange terms into plain coefficients, so that gear_curve can solve the same
// curve backwards for x.
tQuadratic quadratic_through(double x0, double y0, double x1, double y1, double x2, double y2) {
  const double d0 = (x0 - x1) * (x0 - x2), d1 = (x1 - x0) * (x1 - x2), d2 = (x2 - x0) * (x2 - x1);
  // Equal x values make a divisor zero: with 0, 5, 5 both d1 and d2 vanish. The curve is then flat
  // at y1.
  if (d0 == 0 || d1 == 0 || d2 == 0) return {0, 0, y1};  // a curve with two equal values
  return {y0 / d0 + y1 / d1 + y2 / d2, -y0 * (x1 + x2) / d0 - y1 * (x0 + x2) / d1 - y2 * (x0 + x1) / d2,
          y0 * x1 * x2 / d0 + y1 * x0 * x2 / d1 + y2 * x0 * x1 / d2};
}

double lagrange(double x, double x0, double y0, double x1, double y1, double x2, double y2) {
  const tQuadratic q = quadratic_through(x0, y0, x1, y1, x2, y2);
  return (q.a * x + q.b) * x + q.c;
}

// Forward gears count from 0, with -1 for neutral and -2 for reverse, so a design of six gears
// ends at 5.
int top_gear_of(const tCarDesign& d) { return d.gear_count - 1; }

// Damage weakens the engine only below health 66: 66 gives 1, 50 gives 0.84 and 0 still gives
// 0.34, so for health of 0 or more the divisions by this factor stay finite.
float health_factor(const tCar* car) {
  const float h = (car->health + 34) * 0.01f;
  return h < 1 ? h : 1;
}

// Top speed of gear g; reverse and neutral use the first gear's.
float top_speed(const tCarDesign& d, int g) {
  if (g < 0) g = 0;
  if (g > top_gear_of(d)) g = top_gear_of(d);
  return d.top_speeds[g];
}

// A flag of 2 is a human with manual gears; the other nonzero values are humans whose gears shift
// by themselves.
bool manual_gearbox(const tCar* car) { return human_flags[car->car_index] == 2; }

void gear_click(const tCar* car) {
  if (car->car_index == player1_car && camera_type[0] == 0) sfxsample(5, 12000);
  if (car->car_index == player2_car && camera_type[1] == 0) sfxsample(5, 12000);
}

void car_sound(const tCar* car, int sound) {
  if (isviewcar(car->car_index)) sfxsample(sound, 0x8000);
}

// The body pitch returns toward level.
void relax_pitch(tCar* car, const tCarDesign& d) {
  // Both branches stop at level instead of crossing it: -3 with a return of 5 would become 2 and
  // is set to 0.
  int32_t& p = car->pitch_offset;
  if (p < 0)
    p = p + d.pitch_return_down >= 1 ? 0 : p + d.pitch_return_down;
  else if (p > 0)
    p = p - d.pitch_return_up < 0 ? 0 : p - d.pitch_return_up;
}

// Scales the slowing by the slope: a pull of 0.6 gives 0.8. The floor is reached at a pull of 1.5,
// so a slope takes away half of the slowing at most; a negative pull strengthens it.
float slope_factor(const tCar* car) {
  const float k = 1 - car_slope_pull(car) / 3;
  return k > 0.5f ? k : 0.5f;
}

// Gear and rpm after braking or coasting to speed v.
void slow_gear_and_rpm(tCar* car, const tCarDesign& d, float v) {
  // Works backwards from the speed: v as a share of the gear's top speed is the rpm fraction,
  // capped at 1, and the curve turns that into power.
  const float hf = health_factor(car);
  int g = car->gear;
  float f, p;
  if (g < 0) {
    f = v / (hf * top_speed(d, 0));
    if (f > 1) f = 1;
    p = static_cast<float>(gear_curve(car->design, 0, f));
  } else {
    f = v / (top_speed(d, g) * hf);
    if (f > 1) f = 1;
    p = static_cast<float>(gear_curve(car->design, g, f));
    // An automatic gearbox drops at most one gear per call. In shift_points entry 2g is the upward
    // point of gear g and 2g - 1 its downward one, so gear 3 drops below entry 5; gear 0 has no
    // downward entry.
    if (g > 0 && !manual_gearbox(car) && p < d.shift_points[2 * g - 1]) {
      --g;
      f = v / (top_speed(d, g) * hf);
      if (f > 1) f = 1;
      p = static_cast<float>(gear_curve(car->design, g, f));
    }
  }
  car->gear = static_cast<int8_t>(g);
  car->power = p;
  // On the road and in gear, rpm falls by at most 0.1 and rises by at most 0.03 per call; in
  // neutral or in the air it takes the new value at once.
  float c = f - car->rpm;
  if (g != -1 && car->cur_chunk != -1) c = c < -0.1f ? -0.1f : c > 0.03f ? 0.03f : c;
  car->rpm += c;
  // base_speed follows v at once even while rpm is still easing toward it, and reverse carries a
  // negative sign.
  car->base_speed = g == -1 ? 0 : g >= 0 ? v : -v;
}

// The speed the engine gives a braking or coasting car in neutral or reverse.
float engine_speed(const tCar* car, const tCarDesign& d) {
  // base_speed is 0 in neutral and negative in reverse, so there the speed is rebuilt from rpm as
  // a positive number that the callers can lower toward 0.
  return car->gear < 0 ? car->rpm * top_speed(d, 0) * health_factor(car) : car->base_speed;
}

// The index is tested before Car is read, since nearest_car_ahead answers -1 when it finds nobody.
bool valid_target(const tCar* car, int target) {
  if (car->cur_chunk == -1 || target < 0) return false;
  const tCar& t = Car[target];
  return !NetSimIsPuppet(&t) && t.cur_chunk != -1 && t.design != 13;
}

// The special cars' cheat-key abilities (designs 8, 10, 11 and 12).
void use_ability(tCar* car, int slot) {
  // The timer starts before the checks below, so an attempt refused for want of a charge or a
  // target also blocks the key until the timer is back at 0.
  if (car->effect_timer) return;
  car->effect_timer = 36;
  const int design = car->design;
  const float range = design == 8 ? 8000.0f : 16000.0f;
  const bool needs_target = design == 8 || design == 10 || design == 11;
  const int target = needs_target ? nearest_car_ahead(slot, range) : -1;
  if (design == 13) return;
  if (car->ability_charges == 0) {
    car_sound(car, 82);
    return;
  }
  if (needs_target && !valid_target(car, target)) {
    car_sound(car, 79);
    return;
  }
  if (design == 12 && car->cur_chunk == -1) return;
  // The charge is spent only after the refusals above, so a failed attempt costs none.
  --car->ability_charges;
  if (design == 8) {
    tCar& t = Car[target];
    t.last_hit_by = static_cast<uint8_t>(slot);
    t.last_hit_timer = 216;
    apply_car_damage(&t, 200);
    t.speed = t.base_speed = t.speed_adjust = t.rpm = t.power = 0;
    t.gear = 0;
    t.life_timer = 18;
  } else if (design == 10) {
    tCar& t = Car[target];
    t.roll = 8192;
    t.pos[2] += car_model_boxes[t.design < CAR_DESIGN_COUNT ? t.design : 0][4][2];
    t.control_off = -1;
    t.steer_input = 0;
    t.spin_rate = 2048;
    car_sound(car, 81);
    car_sound(&t, 81);
  } else if (design == 11) {
    tCar& t = Car[target];
    t.air_speed = 0;
    t.steer_input = 0;
    t.air_vel_z = 128;
    // The angles and the position are converted while ref_chunk and cur_chunk still name the
    // chunks they are relative to. Clearing cur_chunk any earlier would break the conversion of
    // the position.
    int yaw, pitch, roll;
    chunk_to_world_angles(t.rel_yaw, t.pitch, t.roll, t.ref_chunk, &yaw, &pitch, &roll);
    t.rel_yaw = static_cast<int16_t>(yaw & ANGLE_MASK);
    t.pitch = static_cast<int16_t>(pitch & ANGLE_MASK);
    t.roll = static_cast<int16_t>(roll & ANGLE_MASK);
    t.travel_yaw = t.rel_yaw;
    float world[3];
    chunk_point_to_world(t.cur_chunk, t.pos, world);
    for (int i = 0; i < 3; ++i) t.pos[i] = world[i];
    t.pos[2] += 64;
    t.air_vel_x = t.air_vel_y = 0;
    t.drive_state = DRIVE_AIRBORNE;
    t.speed = t.base_speed = t.speed_adjust = t.rpm = t.power = 0;
    t.air_roll_rate = 0;
    t.life_timer = 18;
    // The chunk is kept in ref_chunk and last_chunk before cur_chunk becomes -1, the mark of a car
    // off the road surface.
    t.ref_chunk = t.cur_chunk;
    t.last_chunk = t.cur_chunk;
    t.cur_chunk = -1;
    t.gear = 0;
    t.last_hit_by = static_cast<uint8_t>(slot);
    t.last_hit_timer = 216;
    car_sound(car, 80);
    car_sound(&t, 80);
  } else if (design == 12) {
    // Paints the 16 chunks ahead slippery.
    int k = car->cur_chunk;
    for (int i = 0; i < 16; ++i, k = next_chunk_of(k)) {
      // x runs 4, 5, 6, 7, 0, 1, 2, 3, so the low byte written goes from 155 down to 152, then
      // from 159 down to 156, and the pattern repeats for the other eight chunks.
      const int32_t x = (i + 4) & 7;
      int32_t* w = chunk_surface_words[k];
      tTrackChunk& t = track_chunks[k];
      // A surface word with either of these bits set is left alone, and so is the grip that goes
      // with it.
      if (!(w[1] & 0x08400000)) {
        w[1] = ((w[1] & static_cast<int32_t>(0xF7BFFF00u)) - x + 159) ^ 0x100;
        t.iGripRoad = 12;
      }
      if (!(w[0] & 0x08400000)) {
        w[0] = ((w[0] & static_cast<int32_t>(0xF7BFFF00u)) - x + 159) ^ 0x100;
        t.iGripLeft = 12;
      }
      if (!(w[2] & 0x08400000)) {
        w[2] = ((w[1] & static_cast<int32_t>(0xFFFFFF00u)) - x + 159) ^ 0x100;
        t.iGripRight = 12;
      }
    }
  }
}

// Design 9's boost; true when the key adds the accelerate flag.
void use_boost(tCar* car) {
  if (!g_brazilian_veska) return;
  // On the road the boost needs full rpm in gear 5, in the air neither. The limit on speed_adjust
  // means that the 400 added by one boost must wear off before the next.
  const bool ready = (car->cur_chunk == -1 || (car->rpm >= 1 && car->gear == 5)) && car->speed_adjust < 10;
  if (!ready) {
    if (car->rpm < 1) emit_car_particles(car, car->car_index);
  } else if (car->effect_timer == 0) {
    if (car->ability_charges == 0) {
      car_sound(car, 82);
    } else {
      if (!net_sim_authority) --car->ability_charges;
      if (car->cur_chunk == -1) {
        // In the air the push of 300 is split along the car's nose: at pitch 0 all of it goes into
        // the horizontal speeds and none into air_vel_z.
        const float c = angle_cos(car->pitch) * 300;
        car->air_speed += c;
        car->air_vel_x += c * angle_cos(car->rel_yaw);
        car->air_vel_y += c * angle_sin(car->rel_yaw);
        car->air_vel_z += 300 * angle_sin(car->pitch);
      }
      car->speed_adjust += 400;
      emit_car_particles(car, car->car_index);
    }
  }
  // Restarted on each tick the key is held, not just when a boost fires, so a held key keeps the
  // timer up and does not spend a second charge.
  if (!net_sim_authority) car->effect_timer = 36;
}

}  // namespace

// The curve is two parabolas that meet at p[1]: the origin, p[0] and p[1] below it, p[1] to p[3]
// above. Null curves or a gear outside the table give 0.
double gear_curve_fraction(const tGearPoint (*curves)[4], int gear, double x) {
  if (!curves || gear < 0 || gear >= MAX_GEARS) return 0;
  const tGearPoint* p = curves[gear];
  if (x >= p[3].value) return 1.0;
  if (x < 0) return 0;
  double y = x < p[1].value ? lagrange(x, 0, 0, p[0].value, p[0].fraction, p[1].value, p[1].fraction)
                            : lagrange(x, p[1].value, p[1].fraction, p[2].value, p[2].fraction, p[3].value,
                                       p[3].fraction);
  // A parabola can swing past the points it was laid through, so the result is held to 0..1.
  return y < 0 ? 0 : y > 1 ? 1 : y;
}

// Picks the same parabola as gear_curve_fraction, but by fraction instead of power, and solves it
// for the power. Reverse and neutral read gear 0.
double gear_curve(int design, int gear, double y) {
  const tCarDesign& d = design_record(design);
  if (gear < 0) gear = 0;
  if (gear > top_gear_of(d)) gear = top_gear_of(d);
  const tGearPoint* p = d.gear_curves[gear];
  if (y >= p[3].fraction) return p[3].value;
  if (y < 0) return 0;
  const tQuadratic q = y < p[1].fraction ? quadratic_through(0, 0, p[0].value, p[0].fraction, p[1].value, p[1].fraction)
                                         : quadratic_through(p[1].value, p[1].fraction, p[2].value, p[2].fraction,
                                                             p[3].value, p[3].fraction);
  double x;
  // Without a square term the curve is a straight line, and the root formula would divide by zero.
  if (q.a == 0) {
    x = q.b != 0 ? (y - q.c) / q.b : 0;
  } else {
    const double disc = q.b * q.b - 4 * q.a * (q.c - y);
    // The slope at this root is +sqrt(disc), so it lies on the rising side whatever the sign of a.
    // For x squared = 4 it gives 2, not -2.
    x = disc < 0 ? 0 : (std::sqrt(disc) - q.b) / (2 * q.a);
  }
  return x < 0 ? 0 : x > 1024 ? 1024 : x;
}

// The absolute speed lets reverse share gear 0's curve. The click sounds on each call, so call
// this only when a gear change is being tried.
float gear_shift_power(int gear, tCar* car) {
  const tCarDesign& d = design_record(car->design);
  const int g = gear > 0 ? gear : 0;
  float r = std::fabs(car->speed) / health_factor(car) / top_speed(d, g);
  if (r > 1) r = 1;
  const float power = static_cast<float>(gear_curve(car->design, g, r));
  gear_click(car);
  return power;
}

void accelerate_car(tCar* car) {
  car->accelerating = 255;
  if (car->throttle == 0 || car->engine_start_timer != 0) return;
  const tCarDesign& d = design_record(car->design);
  const float step = (detail_flags & 0x10000) ? 2.0f : 1.0f;
  const float hf = health_factor(car);
  const bool manual = manual_gearbox(car);
  const int top = top_gear_of(d);
  car->pedal_state = 10;
  float p = car->power;
  int g = car->gear;
  float e = 0;
  bool shifted = false;
  bool skip_downshift = false;

  // At full rpm the pedal adds no power. Staying there in a forward gear below the top, or in
  // reverse while still rolling forward, costs 0.02 damage per tick.
  if (car->rpm >= 1) {
    car->rev_step = 1.0f;
    if ((g >= 0 && g < top) || (g == -2 && car->speed > 0)) apply_car_damage(car, 0.02f);
    if (g == -2 && car->speed <= 0) skip_downshift = true;
  } else if (car->cur_chunk == -1) {
    car->rev_step = 20;
    p += 32;
  } else {
    const float pull = 2 * car_slope_pull(car);
    // The floor of -hf keeps step + hf + e at step or more, so power still grows under the
    // strongest negative pull.
    e = pull > -hf ? pull : -hf;
    car->rev_step = is_local_player_car(car->car_index) ? (e + 1) * 6 : 1.0f;
    if (car->design == 9 && ability_key_active) p += 32;
    if (g != -1) {
      // With step 1, hf 1 and e 0 this adds 1 per tick. A computer car before race_time 20 takes
      // the other branch unless g_ai_automatic_gears is 1: position 0 gains 2, position 15 gains
      // 1.
      if (car->race_time >= 20 || human_flags[car->car_index] || g_ai_automatic_gears == 1)
        p += (step + hf + e) * 0.5f;
      else
        p += (step + hf + e) / (car->race_position / 15 + 1);
    } else {
      p += 2 * step;
      skip_downshift = true;
    }
  }
  if (!skip_downshift) {
    if (p >= 1024) p = 1023;
    // An automatic gearbox drops a gear once the speed is under half the lower gear's top speed:
    // if that is 100, below 50.
    if (!manual && g >= 1 && std::fabs(car->speed) / hf < top_speed(d, g - 1) * 0.5f) {
      --g;
      p = gear_shift_power(g, car);
      shifted = true;
    }
  }
  if (p >= 1024) p = 1023;
  // Shifting up needs power well past the gear's point, rpm at its fraction and a real speed of at
  // least half what the rpm stands for, so an engine racing ahead of a slow car does not shift.
  if (!manual && g >= 0 && g < top && p > 1.2f * d.shift_points[2 * g] &&
      car->rpm >= gear_shift_fractions[car->design < CAR_DESIGN_COUNT ? car->design : 0][2 * g] &&
      car->speed >= car->rpm * top_speed(d, g) * hf * 0.5f) {
    ++g;
    p = gear_shift_power(g, car);
    shifted = true;
  }
  car->gear = static_cast<int8_t>(g);
  car->power = p;

  const float t = static_cast<float>(gear_curve_fraction(d.gear_curves, g < 0 ? 0 : g, p));
  float c = t - car->rpm;
  // Limits the change of rpm on the road: with step 1 it rises by at most 0.03, or 0.04 at e =
  // 0.5. Neutral, airborne and design 9 cars jump straight to t.
  if (g != -1 && car->cur_chunk != -1 && car->design != 9) {
    if (c < -0.03f) c = -0.03f;
    const float most = e <= 0 ? step * 0.03f : step * 0.03f + e * 0.02f;
    if (c > most) c = most;
  }
  car->rpm += c;
  car->base_speed = g == -1 ? 0 : g >= 0 ? hf * t * top_speed(d, g) : -hf * t * top_speed(d, 0);
  if (g < 0 && !race_started) car->speed_adjust = 0;
  // A new base_speed of 80 at speed 95 leaves 15 here, so the two still add up to speed and the
  // shift causes no jump.
  if (shifted) car->speed_adjust = car->speed - car->base_speed;

  if (car->gear == -1) return;
  int32_t& po = car->pitch_offset;
  // With a step of 4 and a limit of 100, the boost lifts the nose by 128 a tick up to 1200.
  // Without it, a nose more than 192 above the limit is handed to the wobble; a smaller excess
  // snaps to 100.
  if (car->design == 9) {
    if (ability_key_active && car->rpm < 1) {
      po = po + 32 * d.pitch_accel_step < 12 * d.pitch_accel_limit ? po + 32 * d.pitch_accel_step
                                                                     : 12 * d.pitch_accel_limit;
    } else if (po <= d.pitch_accel_limit) {
      po += d.pitch_accel_step;
    } else if (po - d.pitch_accel_limit > 48 * d.pitch_accel_step) {
      // The boosted nose comes down with a bounce.
      car->pitch_wobble_amp = car->pitch_wobble = po;
      car->wobble_phase = car->roll_wobble_amp = car->roll_wobble = 0;
      po = 0;
    } else {
      po = d.pitch_accel_limit;
    }
  } else {
    po = po + d.pitch_accel_step < d.pitch_accel_limit ? po + d.pitch_accel_step : d.pitch_accel_limit;
  }
}

void coast_car(tCar* car) {
  const tCarDesign& d = design_record(car->design);
  car->accelerating = 0;
  car->pedal_state = 8;
  float v = engine_speed(car, d);
  // The loss per tick: a top speed of 512 and a brake_time of 2 give 1. brake_car divides by 36
  // instead of 256, so it slows about seven times as hard.
  const float e = top_speed(d, top_gear_of(d)) / (d.brake_time * 256);
  if (car->cur_chunk == -1) {
    v -= 16 * e;
  } else {
    const float loss = e * slope_factor(car);
    v -= car->gear != -1 ? loss : 6 * loss;
  }
  if (v < 0) v = 0;
  slow_gear_and_rpm(car, d, v);
  relax_pitch(car, d);
}

void brake_car(tCar* car) {
  const tCarDesign& d = design_record(car->design);
  car->accelerating = 0;
  car->pedal_state = 6;
  float v = engine_speed(car, d);
  const float e = top_speed(d, top_gear_of(d)) / (d.brake_time * 36);
  if (car->cur_chunk == -1)
    v -= 3 * e;
  else if (!human_flags[car->car_index])
    v -= e;
  else
    v -= slope_factor(car) * e;
  if (v < 0) v = 0;
  slow_gear_and_rpm(car, d, v);
  // Extra speed is braked away along with the engine's; a negative speed_adjust becomes 0 at once.
  if (car->gear >= 0)
    car->speed_adjust = car->speed_adjust - e > 0 ? car->speed_adjust - e : 0;
  else
    car->speed_adjust = 0;
  if (car->speed > 0) {
    const int32_t p = car->pitch_offset - d.pitch_brake_step;
    car->pitch_offset = p > d.pitch_brake_limit ? p : d.pitch_brake_limit;
  } else {
    relax_pitch(car, d);
  }
}

void shift_up(tCar* car) {
  const tCarDesign& d = design_record(car->design);
  const int g = car->gear;
  if (g >= top_gear_of(d)) return;
  const float hf = health_factor(car);
  const float s = std::fabs(car->speed) / hf;
  // An automatic gearbox must reach half the current gear's top speed first; manual cars, and cars
  // leaving neutral or reverse, may shift at any speed.
  const float needed = g >= 0 && !manual_gearbox(car) ? top_speed(d, g) * 0.5f : 0;
  if (s < needed) return;
  const int n = g + 1;
  // Up from reverse is neutral: rpm is measured against gear 0, base_speed becomes 0 and the whole
  // speed moves into speed_adjust.
  const bool from_reverse = g == -2;
  float rpm = s / (from_reverse ? top_speed(d, 0) : top_speed(d, n));
  car->rpm = rpm < 1 ? rpm : 1;
  gear_click(car);
  car->power = static_cast<float>(gear_curve(car->design, from_reverse ? 0 : n, car->rpm));
  car->base_speed = from_reverse || n < 0 ? 0 : hf * car->rpm * top_speed(d, n);
  car->gear = static_cast<int8_t>(n);
  car->speed_adjust = car->speed - car->base_speed;
}

void shift_down(tCar* car, int accelerating) {
  const tCarDesign& d = design_record(car->design);
  const int g = car->gear;
  if (g == -2) return;
  const float p = gear_shift_power(g - 1, car);
  // An automatic car under power may not drop into a gear it would leave again at once, so the
  // limit is the point where accelerate_car shifts up.
  const float limit = accelerating && !manual_gearbox(car) && g - 1 >= 0 ? 1.2f * d.shift_points[2 * (g - 1)] : 1000;
  if (!(p < limit)) return;
  const float hf = health_factor(car);
  car->power = p;
  car->gear = static_cast<int8_t>(g - 1);
  // Dropping into neutral turns the engine's speed into speed_adjust, as neutral has no
  // base_speed.
  if (g == 0) {
    car->speed_adjust = car->base_speed;
    car->base_speed = 0;
  } else {
    car->rpm = static_cast<float>(gear_curve_fraction(d.gear_curves, g - 1 > 0 ? g - 1 : 0, p));
    car->base_speed = hf * car->rpm * (g - 1 >= 0 ? top_speed(d, g - 1) : -top_speed(d, 0));
    car->speed_adjust = car->speed - car->base_speed;
  }
}

int nearest_car_ahead(int car, float range) {
  if (car < 0 || car >= CAR_SLOTS) return -1;
  const tCar& me = Car[car];
  // Places along the track are estimates, as they count chunks at their mean length.
  const float mine = me.pos[0] + me.cur_chunk * mean_chunk_length;
  int best = -1;
  float best_gap = 0;
  for (int i = 0; i < numcars && i < CAR_SLOTS; ++i) {
    const tCar& c = Car[i];
    if (i == car || c.lives <= 0 || c.drive_state != DRIVE_ON_ROAD || c.control_off) continue;
    float d = c.pos[0] + c.cur_chunk * mean_chunk_length;
    // A car behind counts as ahead by a lap: on a track of 10000, from 9800 to 100 the gap is 300.
    if (d < mine) d += track_length;
    const float gap = d - mine;
    if (gap < range && (best < 0 || gap < best_gap)) {
      best = i;
      best_gap = gap;
    }
  }
  return best;
}

void emit_car_particles(tCar* car, int record) {
  const int mode = view_mode[0];
  if (mode == 0 || mode == 2 || mode == 7) return;
  if (record < 0 || record >= CAR_EFFECT_RECORDS) return;
  const tCarModel& model = car_models[car->design < CAR_DESIGN_COUNT ? car->design : 0];
  if (!model.effect_points || model.effect_points[2] < 0 || model.effect_points[3] < 0) return;
  const bool shrunk = (cheat_flags & 0x8000) != 0;
  for (tParticle& p : car_effects[record]) {
    // Only particles whose life has run out are started again, at two random draws each.
    if (p.life >= 1) continue;
    p.state = 1;
    p.life = 24 + random_scale(24, rand_next());
    const int r = random_scale(2, rand_next());
    const int point = model.effect_points[2 + r];
    if (point < 0 || point >= model.point_count) continue;
    const tCarModelPoint& m = model.points[point];
    p.pos[0] = shrunk ? m.fX * 0.25f : m.fX;
    p.pos[1] = shrunk ? m.fY * 0.25f : m.fY;
    p.pos[2] = shrunk ? m.fZ * 0.5f : m.fZ;
    p.delay = r + 4;
  }
}

void player_control(int slot) {
  if (slot < 0 || slot >= CAR_SLOTS) return;
  tCar* car = &Car[slot];
  if (NetSimIsPuppet(car)) return;
  // The ring has 512 ticks, hence the mask; a negative ring_read stands for no input at all.
  const uint32_t w = ring_read >= 0 ? control_ring[ring_read & 511][slot] : 0;
  const int16_t steer = static_cast<int16_t>(w & 0xFFFF);
  const uint32_t f = w >> 16;
  // The low half is signed and divided toward zero, so 300 gives 1 and -300 gives -1.
  car->steer_input = steer / 256;
  ability_key_active = car->design > 7 ? static_cast<int32_t>(f & 0x20) : 0;

  uint32_t pedals = f;
  const bool others_done =
      cars_finished == race_car_count - 1 && car->laps_done < race_laps && racers > 1;
  // The order matters: a car that is out brakes, but one without health loses its pedals even then
  // and coasts.
  if (out_flags[slot] || others_done) pedals = 2;
  if (car->health <= 0) pedals = 0;

  // The last car on the track retires once it stands.
  if (others_done && !net_sim_authority && car->speed == 0 && !out_flags[slot]) {
    if (is_local_player_car(slot)) {
      if (car->lives > 0) queueannouncement(24, 0x8000, 18, slot);
      queueannouncement(30, 0x8000, 18, slot);
    }
    // Set together with the counts, so that the next tick does not count the car again.
    out_flags[slot] = -1;
    ++humans_finished;
    ++cars_finished;
  }

  if (car->design == 9 && (f & 0x20)) {
    pedals |= 1;
    use_boost(car);
  } else if ((f & 0x20) && net_sim_authority != 1 && car->design > 7) {
    use_ability(car, slot);
  }

  if (race_started) {
    if (pedals & 0x4) shift_up(car);
    if (pedals & 0x8) shift_down(car, pedals & 1);
    if (player_mode != 2)
      for (int order = 0; order < 4; ++order)
        if (pedals & (0x40u << order)) team_order(slot, order);
  }

  // The brake wins when both pedals are down, including the accelerate bit that design 9's key
  // added above.
  if (pedals & 0x2)
    brake_car(car);
  else if ((pedals & 0x1) || (car->health > 0 && net_mode == NET_MODE_MODERN && (f & 0x2000)))
    accelerate_car(car);
  else
    coast_car(car);
}
