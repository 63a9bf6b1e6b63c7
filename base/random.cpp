#include "base/random.h"

#include <SDL3/SDL_timer.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "base/game_time.h"

uint32_t random_seed = 1;
uint64_t random_count = 0;
int32_t machine_speed = 0;

static uint32_t step() {
  ++random_count;
  random_seed = random_seed * 1103515245u + 12345u;
  return (random_seed >> 16) & 0x7FFF;
}

int rand_next() { return static_cast<int>(step()); }

int next_random_scaled() { return static_cast<int>((step() * 32767u) >> 15); }

int random_scale(int n, int r) {
  return static_cast<int>((static_cast<int64_t>(n) * r) >> 15);
}

void seed_random(uint32_t seed) { random_seed = seed; }
void random_set_seed(uint32_t seed) { random_seed = seed; }
uint32_t random_get_seed() { return random_seed; }
uint64_t random_get_count() { return random_count; }
void random_set_count(uint64_t count) { random_count = count; }

// The count of measure_machine_speed.
static int32_t counted_machine_speed() {
  // The timer thread may skip a value under load, so the waits compare with
  // >=; and a timer that never ticks must not hang start-up: after two
  // seconds the machine counts as fast.
  const uint64_t give_up = SDL_GetTicksNS() + 2000000000ull;
  const uint32_t a = timer_ticks.load();
  const uint32_t b = timer_ticks.load();
  while (static_cast<int32_t>(timer_ticks.load() - (a + 4)) < 0) {
    if (SDL_GetTicksNS() > give_up) return 9000;
  }
  uint64_t rounds = 0;
  for (;;) {
    ++rounds;
    if (static_cast<int32_t>(timer_ticks.load() - (b + 13)) >= 0) break;
    // Checking the clock costs far more than a round; look only now and then.
    if ((rounds & 0xFFFFF) == 0 && SDL_GetTicksNS() > give_up) break;
  }
  uint64_t speed = rounds / 1000;
  return speed > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(speed);
}

void measure_machine_speed() { machine_speed = counted_machine_speed(); }

// The result of the measurement on its thread: NONE while none runs,
// PENDING until it is done.
constexpr int32_t NONE = -2, PENDING = -1;
static std::atomic<int32_t> background_speed{NONE};

void machine_speed_measure_begin() {
  if (background_speed.load() != NONE) return;
  background_speed.store(PENDING);
  // Detached: a program that ends during the count does not wait for it.
  try {
    std::thread([] {
      background_speed.store(counted_machine_speed());
      background_speed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    background_speed.store(counted_machine_speed());  // no thread to be had: counted here
  }
}

bool machine_speed_measure_end() {
  int32_t speed = background_speed.load();
  if (speed == NONE) return false;
  while (speed == PENDING) {
    background_speed.wait(PENDING);
    speed = background_speed.load();
  }
  machine_speed = speed;
  background_speed.store(NONE);
  return true;
}
