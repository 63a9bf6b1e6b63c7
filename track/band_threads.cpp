#include "track/band_threads.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int32_t CLOSED = 1 << 30;  // in the published word: no more items this run
constexpr int DEFAULT_MAX = 8;

// A worker waiting for the next item spins this long before it sleeps: the
// main thread makes items every few microseconds while it walks a scene,
// and the next frame's run often opens within this time.
constexpr int64_t SPIN_IN_RUN_NS = 200'000;
constexpr int64_t SPIN_BETWEEN_RUNS_NS = 300'000;
constexpr int64_t SPIN_CLOSE_NS = 2'000'000;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits until `value` differs from `old`: spins first, then sleeps on it,
// counted in `sleepers` so that the writer knows whether to wake anyone.
void wait_change(std::atomic<int32_t>& value, int32_t old, std::atomic<int32_t>& sleepers, int64_t spin_ns) {
  const int64_t start = now_ns();
  for (int i = 1;; ++i) {
    if (value.load(std::memory_order_acquire) != old) return;
    cpu_relax();
    if ((i & 63) == 0 && now_ns() - start > spin_ns) break;
  }
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  while (value.load(std::memory_order_seq_cst) == old) value.wait(old, std::memory_order_seq_cst);
  sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

// The writer's half: a sleeper counted before this store is woken; one that
// counts itself after it sees the new value and does not sleep.
void store_and_wake(std::atomic<int32_t>& value, int32_t v, std::atomic<int32_t>& sleepers) {
  value.store(v, std::memory_order_seq_cst);
  if (sleepers.load(std::memory_order_seq_cst) > 0) value.notify_all();
}

struct tPool {
  alignas(64) std::atomic<int32_t> generation{0};  // one step per run, and one to stop
  alignas(64) std::atomic<int32_t> published{0};   // items ready, with CLOSED at the end of a run
  alignas(64) std::atomic<int32_t> next_band{0};   // the next band to be taken this run
  alignas(64) std::atomic<int32_t> bands_done{0};  // bands drawn to the end of the run
  // Of the open run; a worker late for a run may read them while the next opens.
  std::atomic<int32_t> bands{0};
  std::atomic<tBandItemRun> run{nullptr};
  alignas(64) std::atomic<int32_t> worker_sleepers{0};
  alignas(64) std::atomic<int32_t> main_sleepers{0};
  std::atomic<bool> quit{false};
  std::thread* workers[BAND_THREADS_MAX] = {};
  int started = 0;    // workers alive
  int bands_started = 0;  // the band count the workers were started for
  int requested = 0;  // 0: the default
  bool open = false;

  ~tPool() { stop(); }
  void stop();
};

tPool pool;

// One band drawn to the end of the run: every item as it is published.
void draw_band(int band) {
  const tBandItemRun run = pool.run.load(std::memory_order_relaxed);
  int32_t next = 0;
  for (;;) {
    const int32_t word = pool.published.load(std::memory_order_acquire);
    const int32_t ready = word & ~CLOSED;
    while (next < ready) run(band, next++);
    if (word & CLOSED) break;
    wait_change(pool.published, word, pool.worker_sleepers, SPIN_IN_RUN_NS);
  }
  if (pool.bands_done.fetch_add(1, std::memory_order_acq_rel) + 1 == pool.bands.load(std::memory_order_relaxed) &&
      pool.main_sleepers.load(std::memory_order_seq_cst) > 0)
    pool.bands_done.notify_all();
}

void worker_main(int32_t seen) {
  for (;;) {
    wait_change(pool.generation, seen, pool.worker_sleepers, SPIN_BETWEEN_RUNS_NS);
    seen = pool.generation.load(std::memory_order_acquire);
    if (pool.quit.load(std::memory_order_acquire)) return;
    // A worker late for its run finds every band taken and waits for the next.
    for (int band; (band = pool.next_band.fetch_add(1, std::memory_order_acq_rel)) < pool.bands.load(std::memory_order_relaxed);)
      draw_band(band);
  }
}

void tPool::stop() {
  if (!started) return;
  quit.store(true, std::memory_order_release);
  store_and_wake(generation, generation.load(std::memory_order_relaxed) + 1, worker_sleepers);
  for (int i = 0; i < started; ++i) {
    workers[i]->join();
    delete workers[i];
    workers[i] = nullptr;
  }
  started = 0;
  bands_started = 0;
  quit.store(false, std::memory_order_relaxed);
}

int default_count() {
  cpu_set_t set;
  int cpus = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
  if (cpus <= 0) cpus = 1;
  return cpus < DEFAULT_MAX ? cpus : DEFAULT_MAX;
}

// A child of fork has none of the workers: it starts its own when it draws.
void forget_workers_in_child() {
  for (std::thread*& w : pool.workers) w = nullptr;  // their threads are gone; the objects are left
  pool.started = 0;
  pool.bands_started = 0;
  pool.open = false;
  pool.generation.store(0);
  pool.published.store(0);
  pool.next_band.store(0);
  pool.bands_done.store(0);
  pool.worker_sleepers.store(0);
  pool.main_sleepers.store(0);
}

}  // namespace

void band_threads_set_count(int count) {
  if (pool.open) return;
  if (count < 0) count = 0;
  if (count > BAND_THREADS_MAX) count = BAND_THREADS_MAX;
  pool.requested = count;
  if (pool.bands_started && pool.bands_started != band_threads_count()) pool.stop();
}

int band_threads_count() { return pool.requested ? pool.requested : default_count(); }

bool band_threads_open(tBandItemRun run) {
  if (pool.open || !run) return false;
  const int count = band_threads_count();
  if (count <= 1) return false;
  if (pool.bands_started != count) {
    pool.stop();
    static bool fork_handler = false;
    if (!fork_handler) {
      pthread_atfork(nullptr, nullptr, forget_workers_in_child);
      fork_handler = true;
    }
    const int32_t seen = pool.generation.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) pool.workers[i] = new std::thread(worker_main, seen);
    pool.started = count;
    pool.bands_started = count;
  }
  pool.run.store(run, std::memory_order_relaxed);
  pool.bands.store(count, std::memory_order_relaxed);
  pool.published.store(0, std::memory_order_relaxed);
  pool.next_band.store(0, std::memory_order_relaxed);
  pool.bands_done.store(0, std::memory_order_relaxed);
  pool.open = true;
  store_and_wake(pool.generation, pool.generation.load(std::memory_order_relaxed) + 1, pool.worker_sleepers);
  return true;
}

void band_threads_publish(int32_t items) {
  if (pool.open) store_and_wake(pool.published, items, pool.worker_sleepers);
}

void band_threads_close() {
  if (!pool.open) return;
  const int32_t items = pool.published.load(std::memory_order_relaxed);
  store_and_wake(pool.published, items | CLOSED, pool.worker_sleepers);
  const int32_t bands = pool.bands.load(std::memory_order_relaxed);
  for (int band; (band = pool.next_band.fetch_add(1, std::memory_order_acq_rel)) < bands;) draw_band(band);
  for (int32_t done; (done = pool.bands_done.load(std::memory_order_acquire)) != bands;)
    wait_change(pool.bands_done, done, pool.main_sleepers, SPIN_CLOSE_NS);
  pool.open = false;
}

bool band_threads_running() { return pool.open; }
