/*
 * Keeps the driving constants of the car designs and turns them into the tables a race works with.
 * At start-up scale_car_models scales the stored speeds in place, copies them to design_top_speeds
 * and turns the shift points into engine-speed fractions. Each race set-up then rewrites the
 * working speeds from that copy, so scale_car_models has to run before setup_race_cars. Both end
 * in car_model_bounds, which measures the model boxes and half sizes that the drawing code uses
 * for shadows, labels and depths.
 */
#include "core/car_designs.h"

#include <cmath>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/settings.h"
#include "core/player_control.h"
#include "track/texture_packs.h"

namespace {

// Power curves: the engine value at rpm fractions 0.25, 0.5, 0.75 and 1.0 of
// every gear (design 0's first gear starts at 0.244). Designs 9 to 13 drive
// with design 8's gears.
const tGearPoint CURVES_0[6][4] = {
    {{28.579794f, 0.244f}, {45.727673f, 0.5f}, {58.792706f, 0.75f}, {88.18906f, 1.0f}},
    {{46.641106f, 0.25f}, {69.15809f, 0.5f}, {95.94742f, 0.75f}, {143.92111f, 1.0f}},
    {{71.15746f, 0.25f}, {108.1356f, 0.5f}, {146.38097f, 0.75f}, {219.5715f, 1.0f}},
    {{100.15713f, 0.25f}, {156.87437f, 0.5f}, {211.12878f, 0.75f}, {316.69333f, 1.0f}},
    {{147.34575f, 0.25f}, {229.5231f, 0.5f}, {303.11108f, 0.75f}, {454.66672f, 1.0f}},
    {{217.4702f, 0.25f}, {319.59998f, 0.5f}, {429.11664f, 0.75f}, {623.7586f, 1.0f}},
};
#define GEAR(a, b, c, d) {{a, 0.25f}, {b, 0.5f}, {c, 0.75f}, {d, 1.0f}}
const tGearPoint CURVES_1[6][4] = {
    GEAR(16.49121f, 26.185932f, 34.096203f, 53.1443f),   GEAR(30.65474f, 46.867813f, 61.346893f, 97.02033f),
    GEAR(51.769516f, 78.270706f, 104.78295f, 165.1744f), GEAR(76.93709f, 120.51019f, 160.72777f, 251.09177f),
    GEAR(103.16528f, 170.17467f, 235.1971f, 370.79565f), GEAR(153.94896f, 243.12111f, 329.2542f, 477.61697f),
};
const tGearPoint CURVES_2[6][4] = {
    GEAR(22.564655f, 46.522068f, 68.19395f, 145.20439f), GEAR(41.324272f, 78.07479f, 115.90099f, 204.65367f),
    GEAR(68.894485f, 120.5897f, 174.90921f, 277.74957f), GEAR(106.96906f, 179.00517f, 255.48692f, 376.96317f),
    GEAR(151.43668f, 244.04697f, 342.27097f, 519.1101f), GEAR(194.94302f, 320.8693f, 452.90363f, 668.24536f),
};
const tGearPoint CURVES_3[5][4] = {
    GEAR(42.847168f, 74.75274f, 106.99044f, 170.9856f),  GEAR(78.33034f, 121.83336f, 165.81944f, 248.72916f),
    GEAR(113.44698f, 176.45299f, 240.1587f, 360.23816f), GEAR(166.20938f, 258.51852f, 351.85266f, 527.77905f),
    GEAR(225.34633f, 348.23734f, 463.5695f, 695.35406f),
};
const tGearPoint CURVES_4[6][4] = {
    GEAR(27.8528f, 44.56448f, 57.29718f, 85.94576f),     GEAR(49.540188f, 73.45676f, 101.91125f, 152.86685f),
    GEAR(82.7356f, 125.73052f, 170.19887f, 255.29834f),  GEAR(125.48128f, 192.80843f, 258.133f, 387.19974f),
    GEAR(176.82304f, 273.25223f, 363.7501f, 545.62506f), GEAR(240.81444f, 372.14053f, 495.38925f, 683.5226f),
};
const tGearPoint CURVES_5[6][4] = {
    GEAR(26.487736f, 42.38038f, 54.48905f, 81.73357f),   GEAR(47.588108f, 70.56227f, 97.89554f, 146.84329f),
    GEAR(74.93404f, 113.87476f, 154.14993f, 231.22496f), GEAR(102.59023f, 160.76428f, 217.90971f, 326.86475f),
    GEAR(139.41597f, 216.74489f, 294.53867f, 441.80795f), GEAR(193.0443f, 298.3193f, 400.11057f, 575.85114f),
};
const tGearPoint CURVES_6[4][4] = {
    GEAR(42.98239f, 71.52598f, 96.91708f, 151.12343f),  GEAR(76.29556f, 116.25745f, 161.82277f, 269.9345f),
    GEAR(123.29719f, 186.44043f, 260.57764f, 388.90167f), GEAR(185.10548f, 283.2661f, 387.93466f, 591.7087f),
};
const tGearPoint CURVES_7[5][4] = {
    GEAR(80.51569f, 125.38533f, 162.57413f, 230.39226f), GEAR(111.80281f, 173.12297f, 221.63953f, 314.09692f),
    GEAR(161.39061f, 232.34853f, 295.5599f, 414.8875f),  GEAR(213.04604f, 301.7714f, 379.6061f, 564.79596f),
    GEAR(276.03412f, 381.1362f, 498.1769f, 761.04614f),
};
const tGearPoint CURVES_8[6][4] = {
    GEAR(19.49121f, 31.185932f, 40.096203f, 60.1443f),   GEAR(35.65474f, 52.867813f, 73.34689f, 110.02033f),
    GEAR(56.769516f, 86.270706f, 116.78295f, 175.1744f), GEAR(84.93709f, 130.5102f, 174.72777f, 262.09177f),
    GEAR(120.16528f, 181.17467f, 247.1971f, 370.79565f), GEAR(162.94896f, 246.12111f, 341.2542f, 510.61697f),
};
#undef GEAR

// Top speeds as stored; start-up multiplies them by 2.2.
float SPEEDS_0[6] = {48, 69, 106, 153, 199, 260};
float SPEEDS_1[6] = {51, 91, 130, 170, 209, 254};
float SPEEDS_2[6] = {53, 79, 113, 153, 200, 264};
float SPEEDS_3[5] = {76, 104, 145, 202, 268};
float SPEEDS_4[6] = {38, 64, 95, 139, 183, 256};
float SPEEDS_5[6] = {59, 81, 113, 151, 199, 258};
float SPEEDS_6[4] = {86, 124, 181, 262};
float SPEEDS_7[5] = {79, 105, 140, 191, 277};
float SPEEDS_8[6] = {55, 86, 139, 185, 229, 285};

// Lower and upper shift points of every gear below the top gear.
const int32_t SHIFTS_0[10] = {66, 78, 100, 109, 154, 165, 225, 260, 307, 352};
// Two values for each gear but the last, so gear g reads entries 2g and 2g + 1. Here the first
// gear has 41 and 47, both between its curve values at 0.75 (34.1) and at full speed (53.1).
const int32_t SHIFTS_1[10] = {41, 47, 71, 88, 116, 140, 175, 210, 236, 280};
const int32_t SHIFTS_2[10] = {81, 88, 119, 127, 174, 193, 237, 255, 319, 334};
const int32_t SHIFTS_3[8] = {111, 132, 172, 189, 251, 279, 342, 367};
const int32_t SHIFTS_4[10] = {67, 75, 114, 135, 184, 205, 269, 304, 372, 394};
const int32_t SHIFTS_5[10] = {64, 85, 105, 124, 160, 177, 215, 233, 293, 325};
const int32_t SHIFTS_6[6] = {107, 128, 169, 195, 264, 292};
const int32_t SHIFTS_7[8] = {173, 191, 229, 251, 298, 316, 374, 383};
const int32_t SHIFTS_8[10] = {47, 57, 79, 86, 125, 147, 176, 207, 236, 271};

// The fields every design shares are written out in each row so that a row
// reads in the record's order.
constexpr tCarDesign design(int32_t gears, const tGearPoint (*curves)[4], float* speeds, float brake,
                            const int32_t* shifts, int32_t lean_step, int32_t lean_return, int32_t steer_step,
                            int32_t steer_ramp, int32_t spare, int32_t steer_centre, int32_t steer_limit, float grip,
                            float grip_limit, float damage, float mass) {
  // The values go in by position, so this order has to match tCarDesign field for field. The
  // literals are the shared fields: the lean limit of 100 sits between lean_step and lean_return,
  // the lean_min_speed of 2 between steer_centre and steer_limit.
  return {gears,      curves,      speeds, brake,       shifts, 1200,  0.95f, 0.97f,      262144,      4,
          80,         4,           -80,    8,           8,      lean_step, 100, lean_return, steer_step, steer_ramp,
          spare,      steer_centre, 2,     steer_limit, grip,   grip_limit, damage, mass};
}

}  // namespace

// Rows 8 to 13 point at the same SPEEDS_8 array, so a write through one row's top_speeds changes
// the speeds of all six.
tCarDesign car_designs[CAR_DESIGN_COUNT] = {
    design(6, CURVES_0, SPEEDS_0, 5.7f, SHIFTS_0, 10, 30, 7, 14, 4, 7, 72, 10, 120, 1.7f, 100),
    design(6, CURVES_1, SPEEDS_1, 4.9f, SHIFTS_1, 10, 30, 8, 16, 4, 6, 74, 0, 100, 1.6f, 75),
    design(6, CURVES_2, SPEEDS_2, 6.2f, SHIFTS_2, 10, 30, 24, 14, 4, 7, 88, -10, 60, 1.65f, 100),
    design(5, CURVES_3, SPEEDS_3, 8.0f, SHIFTS_3, 10, 30, 10, 10, 3, 14, 71, -10, 100, 1.45f, 150),
    design(6, CURVES_4, SPEEDS_4, 6.6f, SHIFTS_4, 10, 30, 8, 16, 5, 8, 70, 50, 250, 1.8f, 125),
    design(6, CURVES_5, SPEEDS_5, 4.4f, SHIFTS_5, 10, 30, 7, 14, 5, 7, 72, 20, 140, 1.75f, 90),
    design(4, CURVES_6, SPEEDS_6, 6.6f, SHIFTS_6, 20, 45, 50, 40, 8, 8, 100, -15, 40, 1.55f, 100),
    design(5, CURVES_7, SPEEDS_7, 9.7f, SHIFTS_7, 10, 30, 12, 12, 6, 16, 70, -5, 75, 1.5f, 200),
    design(6, CURVES_8, SPEEDS_8, 2.9f, SHIFTS_8, 10, 30, 10, 10, 3, 14, 71, -10, 100, 1.45f, 150),
    design(6, CURVES_8, SPEEDS_8, 1.9f, SHIFTS_8, 10, 30, 8, 16, 5, 8, 72, 50, 250, 1.0f, 1000),
    design(6, CURVES_8, SPEEDS_8, 2.9f, SHIFTS_8, 10, 30, 24, 14, 4, 7, 88, -10, 60, 1.0f, 1000),
    design(6, CURVES_8, SPEEDS_8, 2.9f, SHIFTS_8, 10, 30, 8, 16, 5, 8, 72, 50, 250, 1.0f, 1000),
    design(6, CURVES_8, SPEEDS_8, 2.9f, SHIFTS_8, 10, 30, 8, 16, 5, 8, 80, 50, 250, 1.0f, 1000),
    design(6, CURVES_8, SPEEDS_8, 2.9f, SHIFTS_8, 10, 30, 8, 16, 5, 8, 70, 50, 250, 0.4f, 2000),
};

// The scaled speeds before any race's change; setup_race_cars starts from these. Places past a
// design's gear count stay 0.
float design_top_speeds[CAR_DESIGN_COUNT][MAX_GEARS];
float gear_shift_fractions[CAR_DESIGN_COUNT][2 * MAX_GEARS];
float car_model_boxes[CAR_DESIGN_COUNT][8][3];
float car_half_length = 0;
float car_half_width = 0;
float car_half_diagonal = 0;

int32_t race_designs[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
int32_t grid_order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void scale_car_models() {
  // The stored speeds are scaled once per run, whoever asks first.
  static bool scaled = false;
  // Scaling again would multiply the speeds by 2.2 a second time, so a later call measures the
  // models and leaves the speeds alone.
  if (scaled) {
    car_model_bounds();
    return;
  }
  scaled = true;
  for (int d = 0; d < CAR_DESIGN_COUNT; ++d) {
    tCarDesign& c = car_designs[d];
    bool shared = false;
    // Compares the pointers, not the speeds. Design 8 scales SPEEDS_8, turning 55 into 121, and
    // designs 9 to 13 find it shared and skip it; otherwise that array would be scaled six times.
    for (int e = 0; e < d; ++e) shared = shared || car_designs[e].top_speeds == c.top_speeds;
    if (!shared)
      for (int g = 0; g < c.gear_count; ++g) c.top_speeds[g] = static_cast<float>(c.top_speeds[g] * 2.2);
  }
  for (int d = 0; d < CAR_DESIGN_COUNT; ++d) {
    const tCarDesign& c = car_designs[d];
    // Stops before the top gear, which has no shift points: the four-gear design 6 has just three
    // pairs, and a fourth would be read past the end of SHIFTS_6.
    for (int g = 0; g + 1 < c.gear_count; ++g) {
      gear_shift_fractions[d][2 * g] =
          static_cast<float>(gear_curve_fraction(c.gear_curves, g, static_cast<float>(c.shift_points[2 * g])));
      gear_shift_fractions[d][2 * g + 1] =
          static_cast<float>(gear_curve_fraction(c.gear_curves, g, static_cast<float>(c.shift_points[2 * g + 1])));
    }
    for (int g = 0; g < c.gear_count; ++g) design_top_speeds[d][g] = c.top_speeds[g];
  }
  car_model_bounds();
}

void car_model_bounds() {
  const bool shrunk = (cheat_flags & 0x8000) != 0;
  for (int m = 0; m < CAR_DESIGN_COUNT; ++m) {
    // Starts inside out, so the first point replaces both ends. A model without points keeps a
    // lower end above its upper end.
    float lo[3] = {1073741824.0f, 1073741824.0f, 1073741824.0f};
    float hi[3] = {-1073741824.0f, -1073741824.0f, -1073741824.0f};
    const tCarModel& model = car_models[m];
    for (int i = 0; i < model.point_count; ++i) {
      const float p[3] = {model.points[i].fX, model.points[i].fY, model.points[i].fZ};
      for (int k = 0; k < 3; ++k) {
        if (p[k] < lo[k]) lo[k] = p[k];
        if (p[k] > hi[k]) hi[k] = p[k];
      }
    }
    if (shrunk)
      for (int k = 0; k < 2; ++k) {
        // Only x and y shrink, as k stops at 2; the height stays, in step with the points draw_car
        // scales.
        lo[k] *= 0.25f;
        hi[k] *= 0.25f;
      }
    // Walks round the base so that neighbours share an edge; corner c and corner c + 4 differ only
    // in height, which lets car_shadow_corners and draw_label read heights from entries 0 and 4.
    const float corners[4][2] = {{lo[0], lo[1]}, {hi[0], lo[1]}, {hi[0], hi[1]}, {lo[0], hi[1]}};
    for (int c = 0; c < 8; ++c) {
      car_model_boxes[m][c][0] = corners[c % 4][0];
      car_model_boxes[m][c][1] = corners[c % 4][1];
      car_model_boxes[m][c][2] = c < 4 ? lo[2] : hi[2];
    }
  }
  // Takes the largest positive x and y of model 0 as half sizes, which counts on a model centred
  // on its origin. Every design's shadow is built from these figures.
  float length = 0, width = 0;
  for (int i = 0; i < car_models[0].point_count; ++i) {
    if (car_models[0].points[i].fX > length) length = car_models[0].points[i].fX;
    if (car_models[0].points[i].fY > width) width = car_models[0].points[i].fY;
  }
  if (shrunk) {
    length *= 0.25f;
    width *= 0.25f;
  }
  car_half_length = length;
  car_half_width = width;
  car_half_diagonal = std::sqrt(length * length + width * width);
}

void setup_race_cars() {
  const bool faster = (detail_flags & 0x10000) != 0;
  for (int d = 0; d < CAR_DESIGN_COUNT; ++d) {
    // Starts from design_top_speeds and not from the working speeds, so the factor cannot build up
    // from race to race. Design 0's first gear is 48 x 2.2 = 105.6, or about 108.8 with the bit
    // set.
    tCarDesign& c = car_designs[d];
    for (int g = 0; g < c.gear_count; ++g)
      c.top_speeds[g] = faster ? static_cast<float>(design_top_speeds[d][g] * 1.03) : design_top_speeds[d][g];
  }
  for (int i = 0; i < numcars && i < 16; ++i) {
    // A slot without a valid design holds no car.
    if (!car_design_valid(race_designs[i])) absent_cars[i] = -1;
    Car[i].design = static_cast<uint8_t>(car_design_valid(race_designs[i]) ? race_designs[i] : 0);
  }
  // Texture number 0 counts as loaded in slot 0, so nothing is loaded for it, and draw_car reads
  // slot 0 as a car without textures.
  car_texture_map[0] = 0;
  for (int n = 1; n < 16; ++n) car_texture_map[n] = -1;
  int next = 1;
  for (int i = 0; i < numcars && i < 16; ++i) {
    if (absent_cars[i]) continue;
    const int n = static_cast<int>(car_models[Car[i].design].texture_number);
    if (n < 0 || n >= 16) continue;
    if (car_texture_map[n] == -1) {
      // With all sets taken the loop goes on rather than ends, since a later car may use a texture
      // that is loaded already.
      if (next > CAR_TEXTURE_SETS) continue;
      // The first car with texture number 5, say, loads it into set 1 and notes that in the map;
      // the next car with number 5 takes set 1 from the map without loading.
      load_car_textures(n, next);
      car_texture_map[n] = next;
      car_texture_slot[i] = next;
      ++next;
    } else {
      car_texture_slot[i] = car_texture_map[n];
    }
  }
  car_texture_count = next;
  // Measured again because the shrinking cheat may have changed since the last race.
  car_model_bounds();
}
