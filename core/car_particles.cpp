/*
 * Steps the smoke and fire particles of a car, one record per call, one tick at a time.
 * update_car_particles picks the records and the coordinate space, and step_particles sends each
 * particle on by the kind in the low byte of its state. Idle particles wait out a delay, become
 * smoke while the car is damaged, and fire once its health is gone; smoke falls back to idle when
 * its life ends, while flames restart until health is above zero again. The particles of a car
 * share its fire sound timer.
 */
#include "core/car_particles.h"

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/random.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/track_consumers.h"
#include "sound/sound.h"

tParticle car_effects[CAR_EFFECT_RECORDS][PARTICLES_PER_RECORD];

namespace {

constexpr int32_t KIND_IDLE = 0, KIND_SMOKE = 1, KIND_FIRE = 2;
// State bits beside the kind: the mirror bits of the sprite, and two of the
// step's own: the particle was set going (an exhaust puff that the control
// tick started has neither), and it came from the exhaust.
constexpr int32_t STATE_MIRROR = 0x1000, STATE_FLIP = 0x0400;
constexpr int32_t STATE_PLACED = 0x10000, STATE_EXHAUST = 0x20000;

constexpr int32_t SPRITE_FLAME = 9485, SPRITE_FLAME_LATE = 9490, SPRITE_SMOKE_OUT = 9494, SPRITE_IDLE = 1302;

int random_n(int n) { return random_scale(n, rand_next()); }
int kind_of(const tParticle& p) { return p.state & 0xFF; }
// Replaces only the low byte, so the mirror bits and the step's own marks survive a change of
// kind.
void set_kind(tParticle& p, int32_t kind) { p.state = (p.state & ~0xFF) | kind; }

int32_t next_smoke_frame(int32_t sprite) {
  const int32_t frame = sprite & 0xFF;
  // Smoke starts on other frames, such as 4 to 7, and any of those jumps to 21; from there it
  // cycles 21, 22, 23, 0, 21.
  const int32_t next = frame == 21 ? 22 : frame == 22 ? 23 : frame == 23 ? 0 : 21;
  return (sprite & ~0xFF) | next;
}

void random_mirror(tParticle& p) {
  p.state &= ~(STATE_MIRROR | STATE_FLIP);
  if (rand_next() < 16384) p.state |= STATE_MIRROR;
  if (rand_next() < 16384) p.state |= STATE_FLIP;
}

void step_fire(tCar* car, tParticle& p, int index) {
  // A car with health again puts its flames out here, one particle at a time, as each is stepped.
  if (car->health > 0) {
    p.life = -1;
    set_kind(p, KIND_IDLE);
    p.sprite = SPRITE_SMOKE_OUT;
    return;
  }
  if (p.life <= 0) {
    // The first flame to restart with the timer below zero queues the sound and sets the timer, so
    // the other flames of the same tick stay silent.
    if (car->fire_sound_timer < 0) {
      if (replay_mode != 2) queuecarsound(6, car->car_index & 15, 0x7FFF);
      car->fire_sound_timer = static_cast<int16_t>(4 + random_n(4));
    }
    p.pos[0] = p.pos[1] = p.pos[2] = 0;
    // Four of the 32 particles, indices 0, 8, 16 and 24, become the large flames.
    if (index % 8 == 0) {
      p.vel[0] = static_cast<float>(50 - 30 - random_n(40));
      p.vel[1] = static_cast<float>(30 - 20 - random_n(20));
      p.size = static_cast<float>(random_n(320) + 192 + 128);
    } else {
      p.vel[0] = static_cast<float>(50 - random_n(100));
      p.vel[1] = static_cast<float>(30 - random_n(60));
      p.size = static_cast<float>(random_n(64) + 128);
    }
    const float up = static_cast<float>(5 + random_n(25));
    p.vel[2] = car->control_off ? -up : up;
    p.sprite = SPRITE_FLAME;
    p.life = 32 + random_n(64);
    return;
  }
  const float x = p.pos[0], y = p.pos[1], z = p.pos[2];
  // Outside a radius of about 1060, or this height band, the flame stops growing and moving but
  // still ages, so it restarts at the origin in the end.
  if (x * x + y * y < 1125000 && z > -100 && z < 450) {
    p.size += static_cast<float>(4 + random_n(12));
    for (int k = 0; k < 3; ++k) p.pos[k] += p.vel[k];
  }
  --p.life;
  if (p.life % 8 == 0) {
    // The frame is the low byte: a flame starts at 13 and runs up to 19, then falls back to 18, so
    // a long-lived one alternates between 18 and 19.
    p.sprite = (p.sprite & ~0xFF) | ((p.sprite + 1) & 0xFF);
    if ((p.sprite & 0xFF) >= 20) p.sprite = SPRITE_FLAME_LATE;
  }
}

void launch_smoke(tParticle& p, bool screen_space, int scale) {
  // For an exhaust puff, delay holds the emission side, not a wait. Position and life are left as
  // the starter of the puff set them.
  const int side = p.delay;
  p.sprite = 0x500 + 4 + random_n(4);
  if (screen_space) {
    p.size = static_cast<float>((20 + random_n(60)) * scale / 64);
    p.vel[0] = static_cast<float>((side & 1) ? 1 + random_n(3) : -1 - random_n(3));
    p.vel[1] = static_cast<float>(-1 - random_n(2));
    p.vel[2] = 0;
  } else {
    p.size = static_cast<float>(100 + random_n(100));
    if (side == 0 || side == 1) {
      p.vel[0] = static_cast<float>(-(100 + random_n(300)));
      const float across = static_cast<float>(100 + random_n(200));
      p.vel[1] = side == 0 ? across : -across;
      p.vel[2] = static_cast<float>(200 + random_n(200));
    } else {
      p.vel[0] = static_cast<float>(side <= 3 ? -(105 + random_n(150)) : -(200 + random_n(300)));
      p.vel[1] = static_cast<float>(-200 + random_n(400));
      p.vel[2] = static_cast<float>(-20 + random_n(30));
    }
  }
  p.state |= STATE_PLACED | STATE_EXHAUST;
}

void move_smoke(tParticle& p, bool screen_space, int scale) {
  // Tested before life is lowered, so a puff with life 24 changes frame on its first step and then
  // every fourth tick.
  if (p.life % 4 == 0) {
    p.sprite = next_smoke_frame(p.sprite);
    if (rand_next() < 16384) p.state ^= STATE_MIRROR;
    if (rand_next() < 16384) p.state ^= STATE_FLIP;
  }
  for (int k = 0; k < 3; ++k) p.pos[k] += p.vel[k];
  if (!screen_space) {
    // World-space smoke swells until its last eight ticks, then shrinks; screen-space smoke keeps
    // its launch size.
    if (p.life > 8)
      p.size += static_cast<float>((8 + random_n(8)) * scale / 64);
    else
      p.size -= static_cast<float>((10 + random_n(24)) * scale / 64);
  }
  --p.life;
  if (p.life <= 0) {
    // The emission side must not be left behind as a waiting time. With -1 the particle can puff
    // again on its next idle tick.
    if (p.state & STATE_EXHAUST) p.delay = -1;
    // Clearing the placed mark matters: with it still set, the next exhaust puff in this particle
    // would skip launch_smoke.
    p.state &= ~(0xFF | STATE_PLACED | STATE_EXHAUST);
  }
}

void place_puff(tCar* car, tParticle& p, int index, bool screen_space, int scale, float a) {
  // The chance rises as health falls: at health 16, a is 0.5 and the threshold 16384, while from
  // health 32 up no puff is fiery.
  const bool fiery = a < 0.66f && rand_next() < 8192.0f / a;
  set_kind(p, KIND_SMOKE);
  p.life = fiery ? 8 + random_n(16) : 24 + random_n(24);
  p.sprite = fiery ? 0x500 + 13 + random_n(2) : 0x500 + 4 + random_n(4);
  if (screen_space) {
    p.pos[0] = static_cast<float>(screen_width / 2 - scale + random_n(2 * scale + 1));
    p.pos[1] = static_cast<float>(screen_height);
    p.pos[2] = 0;
  } else {
    const tCarModel& model = car_models[car_design_valid(car->design) ? car->design : 0];
    // The puff starts at the car's origin unless a valid effect point is found below.
    p.pos[0] = p.pos[1] = p.pos[2] = 0;
    if (model.effect_points) {
      const int e = model.effect_points[random_n(4)];
      if (e >= 0 && e < model.point_count) {
        const bool shrunk = (cheat_flags & 0x8000) != 0;
        p.pos[0] = model.points[e].fX * (shrunk ? 0.25f : 1.0f);
        p.pos[1] = model.points[e].fY * (shrunk ? 0.25f : 1.0f);
        p.pos[2] = model.points[e].fZ * (shrunk ? 0.5f : 1.0f);
      }
    }
  }
  random_mirror(p);
  // A third of the particles drift to each side and the last third spread both ways.
  const int side = index % 3;
  p.vel[0] = static_cast<float>(-(15 + random_n(20)));
  p.vel[1] = static_cast<float>(side == 0 ? 5 + random_n(15) : side == 1 ? -5 - random_n(15) : 20 - random_n(40));
  p.vel[2] = static_cast<float>(random_n(10));
  p.size = static_cast<float>(10 + random_n(10));
  // Keeps step_moving_particle from launching this puff again as exhaust, which would read its
  // delay as a side.
  p.state |= STATE_PLACED;
  // The delay set here is counted down only after the puff has died. Health 50 gives a = 0.84, so
  // 36 ticks plus a random part scaled to 860; health 16 gives 24 plus one scaled to 128.
  if (a > 0.6f)
    p.delay = 36 + random_n(static_cast<int>(1024 * a));
  else if (car->health > 0)
    p.delay = 24 + random_n(static_cast<int>(256 * a));
  else
    p.delay = 18 + random_n(static_cast<int>(64 * a));
}

// A burning or smoking particle's tick.
void step_moving_particle(tCar* car, tParticle& p, int index, bool screen_space, int scale) {
  if (kind_of(p) == KIND_FIRE) {
    step_fire(car, p, index);
    return;
  }
  // Runs once per exhaust puff, since launch_smoke sets the mark tested here.
  if (!(p.state & STATE_PLACED)) launch_smoke(p, screen_space, scale);
  if (p.life >= 1) move_smoke(p, screen_space, scale);
}

// An idle particle of a healthy car waits out its delay; false once it is over.
bool count_idle_delay(tParticle& p) {
  if (p.delay <= 0) return false;
  --p.delay;
  p.sprite = SPRITE_IDLE;
  return true;
}

}  // namespace

void step_particles(tCar* car, bool screen_space, tParticle* record) {
  if (!car || !record) return;
  // Health 50 gives 0.84; health 70 would give 1.04 and is capped to 1, which means no new damage
  // smoke.
  float a = (car->health + 34) * 0.01f;
  if (a > 1) a = 1;
  const int scale = scr_size;
  // Nothing in the loop changes the car's health or life timer: the idle
  // particles' choice is made once (most particles of a healthy car idle).
  const bool healthy = car->health > 0, puffing = a < 1 && a > 0, catching_fire = car->life_timer <= 108;
  if (healthy && !puffing) {
    // The usual case, a car in good health: its idle particles only count
    // their delay down, so the loop asks nothing else of them.
    for (int i = 0; i < PARTICLES_PER_RECORD; ++i) {
      tParticle& p = record[i];
      const int kind = kind_of(p);
      if (kind == KIND_FIRE || kind == KIND_SMOKE)
        step_moving_particle(car, p, i, screen_space, scale);
      else
        count_idle_delay(p);
    }
    return;
  }
  for (int i = 0; i < PARTICLES_PER_RECORD; ++i) {
    tParticle& p = record[i];
    switch (kind_of(p)) {
      case KIND_FIRE:
      case KIND_SMOKE: step_moving_particle(car, p, i, screen_space, scale); break;
      default:
        if (healthy) {
          if (!count_idle_delay(p) && puffing) place_puff(car, p, i, screen_space, scale, a);
        } else if (catching_fire) {
          // Smoke still in the air finishes first, as only idle particles ignite. The life of -1
          // makes step_fire launch the flame on the next tick, and the timer of -1 lets it queue
          // the sound.
          set_kind(p, KIND_FIRE);
          p.life = -1;
          car->fire_sound_timer = -1;
        }
        break;
    }
  }
}

void update_car_particles(tCar* car) {
  if (!car) return;
  // The steps draw as many random numbers as the view makes them; the
  // simulation's sequence goes on from one draw whatever the view.
  const int r = rand_next();
  const int index = car->car_index & 15;
  const bool split = player_mode == 2;
  // With a single view of this car in one of these modes, its own record is stepped in screen
  // space. In split screen that record stays in world space and each view has a record of its own.
  const bool inside = !split && watched_car[0] == index && (view_mode[0] == 0 || view_mode[0] == 2 || view_mode[0] == 7);
  step_particles(car, inside, car_effects[index]);
  if (split)
    for (int v = 0; v < 2; ++v)
      if (watched_car[v] == index) step_particles(car, true, car_effects[CAR_SLOTS + v]);
  // Has to follow the last step_particles call, because the steps themselves draw random numbers.
  seed_random(static_cast<uint32_t>(r));
}
