// Threads and their primitives: the processor count, the counting semaphore,
// the message queue, thread create and join, and the thread system's start
// and stop (the main thread's identity and its alert hand-over, which lives in
// base/alert_queue); see thread.h. The shared pool is in thread_pool.cpp, the
// work-task pools in work_pool.cpp.
//
// DESIGN. The program is one main thread around its main loop; threads only
// ever compute. Work goes to a thread through a MessageQueue and comes back
// through another; the main thread polls with timeout 0 and never blocks on a
// worker. A worker never shows anything: its alerts are handed to the main
// thread (base/alert_queue), and a worker that raised a quit or crash alert
// ends itself at once.
//
// State: s_started (below), written by the main thread at start-up and
// shutdown. The primitives keep their state in their own structs.
#include "platform/thread.h"

#include <cxxabi.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "base/alert.h"
#include "base/alert_queue.h"
#include "base/log.h"
#include "base/options.h"

void (*g_semaphore_timeout_hook)(Semaphore* s) = nullptr;

// ---------------------------------------------------------------------------
// Processor count

int thread_processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// ---------------------------------------------------------------------------
// Counting semaphore

Semaphore::Semaphore() { sem_init(&os, 0, 0); }
Semaphore::~Semaphore() { sem_destroy(&os); }

void Semaphore::signal() {
  if (counter.fetch_add(1) < 0) sem_post(&os);  // someone sleeps: wake one
}

namespace {

void report_os_wait_failure() {
  printf("WaitForSingleObject: %d\n", errno);
  fflush(stdout);
}

// Sleeps on the OS semaphore until posted.
void os_wait_forever(sem_t* s) {
  while (sem_wait(s) != 0) {
    if (errno != EINTR) {
      report_os_wait_failure();
      return;
    }
  }
}

// Sleeps on the OS semaphore for at most ms milliseconds; true when posted.
bool os_wait_for(sem_t* s, int ms) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (sem_clockwait(s, CLOCK_MONOTONIC, &deadline) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != ETIMEDOUT) report_os_wait_failure();
    return false;
  }
}

}  // namespace

bool Semaphore::wait(int timeout_ms) {
  if (timeout_ms == 0) {
    int c = counter.load();
    while (c > 0)
      if (counter.compare_exchange_weak(c, c - 1)) return true;
    return false;
  }
  if (counter.fetch_sub(1) > 0) return true;  // a free token
  if (timeout_ms < 0) {
    os_wait_forever(&os);
    return true;
  }
  if (os_wait_for(&os, timeout_ms)) return true;
  if (g_semaphore_timeout_hook) g_semaphore_timeout_hook(this);
  // Timed out: give our place back, unless a signal has already counted us
  // as a sleeper to wake; then its post is on the way and must be consumed,
  // or the token would be lost to the next waiter.
  int c = counter.load();
  while (c < 0)
    if (counter.compare_exchange_weak(c, c + 1)) return false;
  os_wait_forever(&os);
  return true;
}

// ---------------------------------------------------------------------------
// Message queue

void MessageQueue::push(void* item) {
  {
    std::lock_guard<std::mutex> lock(mu);
    items.push_back(item);
  }
  sem.signal();
}

void* MessageQueue::pop(int timeout_ms) {
  for (;;) {
    if (!sem.wait(timeout_ms)) return nullptr;
    std::lock_guard<std::mutex> lock(mu);
    if (!items.empty()) {
      void* item = items.front();
      items.pop_front();
      return item;
    }
    if (timeout_ms >= 0) return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Threads

namespace {

struct StartBlock {
  void* (*entry)(void*);
  void* arg;
  Semaphore started;  // signalled once the new thread has copied entry and arg
};

void* thread_trampoline(void* p) {
  auto* block = static_cast<StartBlock*>(p);
  void* (*entry)(void*) = block->entry;
  void* arg = block->arg;
  block->started.signal();  // the block lives on the creator's stack: not touched again

  // The alert is raised outside the handlers: for kinds 2 and 3 it ends this
  // thread, which must not happen while an exception is being handled.
  const char* what = nullptr;
  std::string message;
  int line = 0;
  try {
    return entry(arg);
  } catch (abi::__forced_unwind&) {
    throw;  // pthread_exit unwinding through us: let it finish
  } catch (const std::exception& e) {
    what = "Caught an unhandled C++ exception";
    message = e.what();
    line = 249;
  } catch (...) {
    what = "Caught an unhandled unknown exception";
    line = 251;
  }
  alert(0, what, message, "", "", t_crash, "HL_THREAD.CPP", line);
  return nullptr;
}

}  // namespace

Thread thread_create(void* (*entry)(void*), void* arg) {
  Thread t;
  StartBlock block;
  block.entry = entry;
  block.arg = arg;
  int rc = pthread_create(&t.handle, nullptr, thread_trampoline, &block);
  if (rc != 0) {
    char line[64];
    snprintf(line, sizeof line, "err=%f", static_cast<double>(rc));
    alert(0, "\"CreateThread\" OS error", line, "", "", t_crash, "UTL_thread", __LINE__);
    return Thread();
  }
  t.valid = true;
  block.started.wait(-1);
  return t;
}

int thread_join(Thread& t) {
  if (!t.valid) return -1;
  t.valid = false;
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 5;
  void* result = nullptr;
  int rc = pthread_timedjoin_np(t.handle, &result, &deadline);
  if (rc != 0) {
    g_log << "Wait on thread for cleanup failed with " << rc << ".\n";
    pthread_detach(t.handle);
    return -1;
  }
  return static_cast<int>(reinterpret_cast<intptr_t>(result));
}

// ---------------------------------------------------------------------------
// Thread system

namespace {
bool s_started = false;  // written by thread_system_start / _stop (main thread)
}  // namespace

void thread_system_start() {
  if (opt_has("--lock_main_thread")) {
    cpu_set_t before;
    CPU_ZERO(&before);
    unsigned long long mask = 0;
    if (sched_getaffinity(0, sizeof before, &before) == 0)
      for (int i = 0; i < 64; ++i)
        if (CPU_ISSET(i, &before)) mask |= 1ull << i;
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    sched_setaffinity(0, sizeof first, &first);
    g_log << "Thread affinity was " << mask << " is now 1.\n";
  }
  if (s_started) return;
  s_started = true;
  alert_queue_start();
}

void thread_system_stop() {
  thread_pool_stop();
  if (!s_started) return;
  s_started = false;
  alert_queue_stop();
  g_log << "Clean exit from threads.\n";
}

bool thread_is_main() { return alert_queue_on_main_thread(); }

void thread_drain_alerts(bool include_deferred) { alert_queue_drain(include_deferred); }

