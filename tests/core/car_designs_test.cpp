// The car designs' derived tables: speeds, gear curves, model bounds and
// the texture slots of a race.
#include <gtest/gtest.h>

#include <cmath>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/player_control.h"
#include "tests/core/race_fixture.h"

namespace {

// Checks the tables that start-up and race set-up derive from the car designs, against worked
// numbers and against each other. The tables are globals shared by the tests, and some depend on
// cheat_flags and detail_flags. A test therefore sets a flag, calls the function that derives the
// table again, and compares. The fixture builds a track and a race before each test and puts the
// flags and model bounds back afterwards.
class CarDesigns : public ::testing::Test {
 protected:
  void SetUp() override {
    build_test_track();
    setup_test_race(0);
  }
  void TearDown() override {
    // Flags first: car_model_bounds() reads cheat_flags, and with 0x8000 still set the cars would
    // stay at quarter size for later tests.
    cheat_flags = detail_flags = 0;
    car_model_bounds();
  }
};

TEST_F(CarDesigns, TopSpeedsAreScaledOnceAndRefreshedEveryRace) {
  EXPECT_FLOAT_EQ(car_designs[0].top_speeds[0], static_cast<float>(48 * 2.2));
  EXPECT_FLOAT_EQ(car_designs[7].top_speeds[4], static_cast<float>(277 * 2.2));
  // Designs 9 to 13 drive with design 8's array, scaled once, not six times.
  EXPECT_FLOAT_EQ(car_designs[8].top_speeds[0], 121.0f);
  for (int d = 9; d < CAR_DESIGN_COUNT; ++d) EXPECT_EQ(car_designs[d].top_speeds, car_designs[8].top_speeds) << d;
  // 121 is 55 * 2.2; scaling it again would give 266.2.
  scale_car_models();  // a second start-up scales nothing
  EXPECT_FLOAT_EQ(car_designs[8].top_speeds[0], 121.0f);

  numcars = 0;  // no car to load textures for
  // With this bit the race's speeds are 1.03 times design_top_speeds, which itself stays unscaled.
  detail_flags = 0x10000;
  setup_race_cars();
  EXPECT_FLOAT_EQ(car_designs[3].top_speeds[2], static_cast<float>(design_top_speeds[3][2] * 1.03));
  detail_flags = 0;
  setup_race_cars();  // the factor never accumulates
  for (int d = 0; d < CAR_DESIGN_COUNT; ++d)
    for (int g = 0; g < car_designs[d].gear_count; ++g) EXPECT_EQ(car_designs[d].top_speeds[g], design_top_speeds[d][g]);
}

TEST_F(CarDesigns, GearCurveAndItsInverseMeetAtEveryShiftPoint) {
  for (int d = 0; d <= 8; ++d) {
    const tCarDesign& c = car_designs[d];
    for (int g = 0; g < c.gear_count; ++g) {
      SCOPED_TRACE(testing::Message() << "design " << d << " gear " << g);
      // Round trip: rpm to speed through the curve, then back through the inverse to the same rpm.
      for (double rpm : {0.05, 0.2, 0.4, 0.6, 0.8, 0.95})
        EXPECT_NEAR(gear_curve_fraction(c.gear_curves, g, gear_curve(d, g, rpm)), rpm, 1e-4);
      // The value of a gear's fourth curve point is its top: rpm above 1 gives no more speed, and
      // speeds above it give a fraction of 1.
      const float top = c.gear_curves[g][3].value;
      EXPECT_FLOAT_EQ(gear_curve(d, g, 1.0), top);
      EXPECT_FLOAT_EQ(gear_curve(d, g, 1.5), top);
      EXPECT_EQ(gear_curve_fraction(c.gear_curves, g, top), 1.0);
      EXPECT_EQ(gear_curve_fraction(c.gear_curves, g, top + 50), 1.0);
      // At rpm 0 the curve's own zero (above 0 where a gear's curve is convex).
      EXPECT_NEAR(gear_curve_fraction(c.gear_curves, g, gear_curve(d, g, 0)), 0, 1e-4);
      // Gears g and g + 1 share the pair at 2g and 2g + 1, so gear 1 uses entries 2 and 3. The
      // last gear has no pair.
      if (g + 1 < c.gear_count) {
        const float lower = gear_shift_fractions[d][2 * g], upper = gear_shift_fractions[d][2 * g + 1];
        EXPECT_GT(lower, 0);
        EXPECT_LT(lower, upper);
        EXPECT_LE(upper, 1);
        EXPECT_NEAR(gear_curve(d, g, lower), c.shift_points[2 * g], 1e-2);
      }
    }
  }
}

TEST_F(CarDesigns, ModelBoundsAndTheShrunkenCars) {
  EXPECT_FLOAT_EQ(car_half_length, 661);
  EXPECT_FLOAT_EQ(car_half_width, 373);
  EXPECT_FLOAT_EQ(car_half_diagonal, std::sqrt(661.0f * 661 + 373.0f * 373));
  // Corners 0 and 2 differ by the model's full length in x. Design 12 is longer than the others,
  // yet the shared half length stays 661.
  EXPECT_FLOAT_EQ(car_model_boxes[12][2][0] - car_model_boxes[12][0][0], 1621);
  EXPECT_FLOAT_EQ(car_model_boxes[0][4][2], 411);
  cheat_flags = 0x8000;
  car_model_bounds();
  // A quarter of 661 is 165.25, and of 373 it is 93.25.
  EXPECT_FLOAT_EQ(car_half_length, 661 * 0.25f);
  EXPECT_FLOAT_EQ(car_model_boxes[0][2][1], 373 * 0.25f);
  EXPECT_FLOAT_EQ(car_model_boxes[0][4][2], 411);  // the heights stay
  EXPECT_FLOAT_EQ(car_model_boxes[0][0][2], -2);
}

TEST_F(CarDesigns, CarsSharingATextureLoadItOnce) {
  tInDataFolder in_data;
  numcars = 16;
  const int designs[4] = {0, 9, 8, 6};  // textures 1, 1, 7, 7
  // In absent_cars 0 marks a car that takes part and -1 an empty slot.
  for (int s = 0; s < 16; ++s) {
    absent_cars[s] = s < 4 ? 0 : -1;
    race_designs[s] = s < 4 ? designs[s] : 0;
  }
  race_designs[5] = 200;  // an absent slot's junk design is never used
  setup_race_cars();
  EXPECT_EQ(car_texture_slot[0], 1);
  EXPECT_EQ(car_texture_slot[1], 1);
  EXPECT_EQ(car_texture_slot[2], 2);
  EXPECT_EQ(car_texture_slot[3], 2);
  EXPECT_EQ(car_texture_map[1], 1);
  EXPECT_EQ(car_texture_map[7], 2);
  EXPECT_EQ(car_texture_map[2], -1);
  // Slots are dealt from 1 in car order, so two distinct textures leave the count at 3.
  EXPECT_EQ(car_texture_count, 3);
  EXPECT_EQ(Car[1].design, 9);
  EXPECT_EQ(Car[5].design, 0);
}

}  // namespace
