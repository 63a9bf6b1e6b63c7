/*
 * Writes palette-indexed PNG frames on background threads and reports the results in the order the
 * frames were queued. png_queue_write copies a frame into a job at the back of a shared deque,
 * workers take jobs oldest first and encode them outside the lock, and png_queue_collect pops
 * finished jobs from the front and runs the callback on its caller's thread. One mutex guards the
 * deque, and queueing blocks while too many frames are unwritten.
 */
#include "editor/png_queue.h"

#include <sched.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/png_writer.h"

namespace {

constexpr int WORKERS_MAX = 4;
constexpr size_t IN_FLIGHT_PER_WORKER = 2;  // frames copied and waiting, per worker

struct tPngJob {
  std::string sPath;
  int32_t iFrame = 0;
  int iWidth = 0, iHeight = 0;
  std::vector<uint8_t> aPixels;
  uint8_t aPalette[768] = {};
  bool bDone = false;
  int iResult = 1;
};

struct tQueue {
  std::mutex lock;
  std::condition_variable work;      // a job was queued, or the workers stop
  std::condition_variable finished;  // a job was done
  std::deque<std::unique_ptr<tPngJob>> jobs;  // oldest first, done or not
  // Jobs before this index were taken or skipped by a worker, so it must move back by one whenever
  // the front job is popped.
  size_t next = 0;                            // the first job no worker took
  std::vector<std::thread> workers;
  bool stop = false;

  // Workers drain the waiting jobs before they return, so the joins can last until the final file
  // is written.
  ~tQueue() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stop = true;
    }
    work.notify_all();
    for (std::thread& t : workers) t.join();
  }
};

tQueue queue;

// Processors the calling thread may run on, less one, capped: 3 give 2 workers, 16 give 4, and 1
// gives 0, which makes png_queue_write encode on its caller's thread.
int worker_count() {
  cpu_set_t set;
  int cpus = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
  // The main thread keeps one processor for drawing.
  const int n = cpus - 1;
  return n < 0 ? 0 : n > WORKERS_MAX ? WORKERS_MAX : n;
}

void worker_main() {
  std::unique_lock<std::mutex> hold(queue.lock);
  for (;;) {
    queue.work.wait(hold, [] { return queue.stop || queue.next < queue.jobs.size(); });
    if (queue.next >= queue.jobs.size()) return;  // stopping, nothing left
    // The job keeps its heap address while the deque changes, and png_queue_collect leaves it
    // queued until bDone is set, so the pointer holds while unlocked.
    tPngJob* job = queue.jobs[queue.next++].get();
    if (job->bDone) continue;  // written when it was queued
    hold.unlock();
    const int rc = write_png_indexed(job->sPath.c_str(), job->aPixels.data(), job->aPalette, job->iWidth, job->iHeight);
    hold.lock();
    job->iResult = rc;
    job->bDone = true;
    queue.finished.notify_all();
  }
}

}  // namespace

void png_queue_write(const char* path, int32_t frame, const uint8_t* pixels, const uint8_t* palette, int width,
                     int height) {
  if (queue.workers.empty()) {
    const int n = worker_count();
    for (int i = 0; i < n; ++i) queue.workers.emplace_back(worker_main);
  }
  auto job = std::make_unique<tPngJob>();
  job->sPath = path ? path : "";
  job->iFrame = frame;
  job->iWidth = width;
  job->iHeight = height;
  const bool sized = pixels && palette && width > 0 && height > 0;
  if (sized) {
    job->aPixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    std::memcpy(job->aPalette, palette, sizeof job->aPalette);
  }
  if (queue.workers.empty() || !sized) {
    // Written here; a bad request fails as write_png_indexed fails it.
    job->iResult = sized ? write_png_indexed(path, job->aPixels.data(), job->aPalette, width, height)
                         : write_png_indexed(path, pixels, palette, width, height);
    job->bDone = true;
  }
  std::unique_lock<std::mutex> hold(queue.lock);
  // Two workers allow 4 unwritten frames. Finished jobs don't count, so this wait never depends on
  // the caller collecting first.
  const size_t limit = IN_FLIGHT_PER_WORKER * (queue.workers.empty() ? 1 : queue.workers.size());
  queue.finished.wait(hold, [&] {
    size_t open = 0;
    for (const auto& j : queue.jobs) open += j->bDone ? 0 : 1;
    return open < limit;
  });
  queue.jobs.push_back(std::move(job));
  hold.unlock();
  queue.work.notify_one();
}

void png_queue_collect(bool wait, tPngWritten done) {
  for (;;) {
    std::unique_lock<std::mutex> hold(queue.lock);
    if (wait) queue.finished.wait(hold, [] { return queue.jobs.empty() || queue.jobs.front()->bDone; });
    if (queue.jobs.empty() || !queue.jobs.front()->bDone) return;
    std::unique_ptr<tPngJob> job = std::move(queue.jobs.front());
    queue.jobs.pop_front();
    // The index is still 0 if the front job was finished at queueing and no worker has passed it;
    // decrementing then would wrap.
    if (queue.next > 0) --queue.next;
    // Unlocked so that workers carry on during the callback.
    hold.unlock();
    if (done) done(job->sPath.c_str(), job->iFrame, job->iResult);
  }
}
