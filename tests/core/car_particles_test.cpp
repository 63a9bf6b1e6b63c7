// Smoke and fire of the cars: what a car emits by its health, and the game
// random sequence after the particle step, which must not depend on the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/cars.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_particles.h"
#include "core/track_consumers.h"
#include "tests/core/race_fixture.h"

namespace {

struct tKinds {
  int iSmoke = 0, iFire = 0;
};

tKinds kinds_of(int record) {
  tKinds k;
  for (const tParticle& p : car_effects[record]) {
    if ((p.state & 0xFF) == 1) ++k.iSmoke;
    if ((p.state & 0xFF) == 2) ++k.iFire;
  }
  return k;
}

class CarParticles : public ::testing::Test {
 protected:
  void SetUp() override {
    build_test_track();
    setup_test_race(2);
    std::memset(car_effects, 0, sizeof car_effects);
    for (auto& record : car_effects)
      for (tParticle& p : record) p.life = p.delay = -1;
    player_mode = 0;
    watched_car[0] = 1;  // car 0 is seen from outside
    view_mode[0] = 1;
  }
  // The most smoke and fire particles alive at once over the ticks (a puff
  // lives a second or so, the delays between puffs run longer).
  tKinds run(float health, int ticks, int16_t life_timer = 500) {
    Car[0].health = health;
    Car[0].life_timer = life_timer;
    tKinds most;
    for (int i = 0; i < ticks; ++i) {
      update_car_particles(&Car[0]);
      const tKinds now = kinds_of(0);
      most.iSmoke = std::max(most.iSmoke, now.iSmoke);
      most.iFire = std::max(most.iFire, now.iFire);
    }
    return most;
  }
};

TEST_F(CarParticles, SmokeAndFireFollowTheHealth) {
  tKinds most = run(80, 400);  // 66 and above: nothing
  EXPECT_EQ(most.iSmoke + most.iFire, 0);
  most = run(40, 400);  // damaged: smoke, no fire
  EXPECT_GT(most.iSmoke, 0);
  EXPECT_EQ(most.iFire, 0);
  most = run(0, 200, 100);  // wrecked, its life timer low: it burns
  EXPECT_GT(most.iFire, 0);
  run(50, 1);  // repaired: the fire goes out at once
  EXPECT_EQ(kinds_of(0).iFire, 0);
}

TEST_F(CarParticles, TheRandomSequenceGoesOnTheSameWhateverTheView) {
  // The same damaged car seen from outside (world particles) and from its
  // own cockpit (screen particles): the steps draw differently, the
  // sequence after them does not.
  int after[2];
  for (int inside = 0; inside < 2; ++inside) {
    SetUp();
    watched_car[0] = inside ? 0 : 1;
    view_mode[0] = inside ? 0 : 1;
    seed_random(4242);
    run(20, 50);
    after[inside] = rand_next();
  }
  EXPECT_EQ(after[0], after[1]);
}

}  // namespace
