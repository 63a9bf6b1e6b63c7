#include "track/band_threads.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// The main thread's scene walk, not the fills, sets the pace of a race
// frame: two threads fill as fast as more do, and every further one only
// adds bands to set up and waits to pay for.
constexpr int DEFAULT_MAX = 2;
// Bands per thread: the rows of a race frame are not equally busy (the sky
// above the horizon has no polygons, the road before the car the largest),
// so a thread done with its own bands takes others' that are behind. Every
// band sets up every polygon again and steps its edges down from the top,
// so more bands cost more: two per thread draw a race frame's fills with
// 8 % more instructions than one band, four with 17 %.
constexpr int BANDS_PER_THREAD = 2;
constexpr int BANDS_MAX = BAND_THREADS_MAX * BANDS_PER_THREAD;

// The words the threads share carry the run they belong to in their upper
// half, so that a thread still looking at a finished run never takes the
// next run's counts for its own.
constexpr uint64_t CLOSED = uint64_t{1} << 31;  // in the published word: no more items this run
constexpr uint64_t COUNT_MASK = CLOSED - 1;
inline uint64_t word_of(uint32_t run, uint64_t low) { return (static_cast<uint64_t>(run) << 32) | low; }
inline uint32_t run_of(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
inline int32_t count_of(uint64_t word) { return static_cast<int32_t>(word & COUNT_MASK); }

// A worker waiting for the next items spins this long before it sleeps:
// the main thread hands items over every ten microseconds or so while it
// walks a scene, and the fills are quicker than the walk, so a worker that
// spun until the next items came would spin through most of every frame
// (CPU time that a shared or battery-driven machine pays for). A short spin
// catches items that are already on their way; the sleep costs a wake-up.
constexpr int64_t SPIN_IN_RUN_NS = 3'000;
constexpr int64_t SPIN_BETWEEN_RUNS_NS = 3'000;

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
template <typename T>
void wait_change(std::atomic<T>& value, T old, std::atomic<int32_t>& sleepers, int64_t spin_ns) {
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
template <typename T>
void store_and_wake(std::atomic<T>& value, T v, std::atomic<int32_t>& sleepers) {
  value.store(v, std::memory_order_seq_cst);
  if (sleepers.load(std::memory_order_seq_cst) > 0) value.notify_all();
}

// One band: who draws it now, and how many items of the run it has drawn.
struct alignas(64) tBand {
  std::atomic<bool> busy{false};
  std::atomic<uint64_t> drawn{0};  // word_of(run, items drawn)
};

struct tPool {
  alignas(64) std::atomic<uint32_t> generation{0};  // one step per run, and one to stop
  alignas(64) std::atomic<uint64_t> published{0};   // word_of(run, items ready | CLOSED)
  tBand bands[BANDS_MAX];
  // Of the open run; a worker late for a run may read them while the next opens.
  std::atomic<int32_t> band_count{0};
  std::atomic<tBandItemRun> run{nullptr};
  alignas(64) std::atomic<int32_t> worker_sleepers{0};
  std::atomic<bool> quit{false};
  std::thread* workers[BAND_THREADS_MAX] = {};
  int started = 0;        // workers alive
  int bands_started = 0;  // the band count the workers were started for
  int requested = 0;      // 0: the default
  bool open = false;

  ~tPool() { stop(); }
  void stop();
};

tPool pool;

// Draws the items of band `band` that are ready and not drawn yet, unless
// another thread is drawing the band. False when the band belongs to
// another run than `run` (the caller is late and leaves the run).
bool draw_ready(int band, uint32_t run, int32_t ready, bool* drew) {
  tBand& b = pool.bands[band];
  if (b.busy.load(std::memory_order_relaxed) || b.busy.exchange(true, std::memory_order_acquire)) return true;
  const uint64_t drawn = b.drawn.load(std::memory_order_acquire);
  bool same_run = run_of(drawn) == run;
  if (same_run) {
    int32_t next = count_of(drawn);
    if (next < ready) {
      const tBandItemRun item_run = pool.run.load(std::memory_order_relaxed);
      while (next < ready) item_run(band, next++);
      b.drawn.store(word_of(run, static_cast<uint64_t>(next)), std::memory_order_release);
      *drew = true;
    }
  }
  b.busy.store(false, std::memory_order_release);
  return same_run;
}

// Every band has drawn every item of the closed run `run`.
bool all_drawn(uint32_t run, int32_t items, int bands) {
  for (int i = 0; i < bands; ++i)
    if (pool.bands[i].drawn.load(std::memory_order_acquire) != word_of(run, static_cast<uint64_t>(items))) return false;
  return true;
}

// A worker's part of one run: its own bands first, then any band left behind.
void worker_run(int own, uint32_t run) {
  const int bands = pool.band_count.load(std::memory_order_relaxed);
  for (;;) {
    const uint64_t word = pool.published.load(std::memory_order_acquire);
    if (run_of(word) != run) return;
    const int32_t ready = count_of(word);
    bool drew = false;
    for (int k = 0; k < bands; ++k)
      if (!draw_ready((own + k) % bands, run, ready, &drew)) return;
    if (word & CLOSED) {
      if (!drew) return;  // nothing left that this thread could take
      continue;
    }
    if (!drew) wait_change(pool.published, word, pool.worker_sleepers, SPIN_IN_RUN_NS);
  }
}

void worker_main(int own, uint32_t seen) {
  for (;;) {
    wait_change(pool.generation, seen, pool.worker_sleepers, SPIN_BETWEEN_RUNS_NS);
    seen = pool.generation.load(std::memory_order_acquire);
    if (pool.quit.load(std::memory_order_acquire)) return;
    worker_run(own * BANDS_PER_THREAD, seen);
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
  // ZANTOR_BAND_THREADS=N chooses for the machine (1: draw on the main thread).
  if (const char* text = std::getenv("ZANTOR_BAND_THREADS")) {
    const int n = std::atoi(text);
    if (n >= 1) return n < BAND_THREADS_MAX ? n : BAND_THREADS_MAX;
  }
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
  pool.worker_sleepers.store(0);
  for (tBand& b : pool.bands) b.busy.store(false);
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
  const int bands = count * BANDS_PER_THREAD;
  if (pool.bands_started != count) {
    pool.stop();
    static bool fork_handler = false;
    if (!fork_handler) {
      pthread_atfork(nullptr, nullptr, forget_workers_in_child);
      fork_handler = true;
    }
    const uint32_t seen = pool.generation.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) pool.workers[i] = new std::thread(worker_main, i, seen);
    pool.started = count;
    pool.bands_started = count;
  }
  // The run's counts first, then the step that wakes the workers for it.
  const uint32_t next = pool.generation.load(std::memory_order_relaxed) + 1;
  pool.run.store(run, std::memory_order_relaxed);
  pool.band_count.store(bands, std::memory_order_relaxed);
  for (int i = 0; i < bands; ++i) pool.bands[i].drawn.store(word_of(next, 0), std::memory_order_seq_cst);
  pool.published.store(word_of(next, 0), std::memory_order_seq_cst);
  pool.open = true;
  store_and_wake(pool.generation, next, pool.worker_sleepers);
  return true;
}

void band_threads_publish(int32_t items) {
  if (!pool.open || items < 0) return;
  const uint32_t run = pool.generation.load(std::memory_order_relaxed);
  store_and_wake(pool.published, word_of(run, static_cast<uint64_t>(items)), pool.worker_sleepers);
}

void band_threads_close() {
  if (!pool.open) return;
  const uint32_t run = pool.generation.load(std::memory_order_relaxed);
  const int32_t items = count_of(pool.published.load(std::memory_order_relaxed));
  store_and_wake(pool.published, word_of(run, static_cast<uint64_t>(items) | CLOSED), pool.worker_sleepers);
  // The main thread draws what the workers have not taken; a band another
  // thread is drawing is waited for.
  const int bands = pool.band_count.load(std::memory_order_relaxed);
  for (int spins = 0; !all_drawn(run, items, bands); ++spins) {
    bool drew = false;
    for (int k = 0; k < bands; ++k) draw_ready(k, run, items, &drew);
    if (drew) continue;
    cpu_relax();
    if (spins > 1000) std::this_thread::yield();  // the band's thread may be waiting for a processor
  }
  pool.open = false;
}

bool band_threads_running() { return pool.open; }

int band_threads_bands() { return pool.open ? pool.band_count.load(std::memory_order_relaxed) : 1; }
