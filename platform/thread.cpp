// Threads, counting semaphore, message queue, the shared worker pool with its
// asynchronous calls, the cross-thread alert queues, and work-task pools; see
// thread.h.
//
// Callers: start-up and shutdown (thread system, shared pool), the HTTP
// client's host-name lookups (asynchronous calls), the checksum scan (a
// work-task pool), and alert() through g_alert_hooks.hand_over.
//
// DESIGN. The program is one main thread around its main loop; threads only
// ever compute. Work goes to a thread through a MessageQueue and comes back
// through another; the main thread polls with timeout 0 and never blocks on a
// worker. A worker never shows anything: its alerts are copied into one of two
// queues that the main loop drains once per pass (the urgent one first), and
// a worker that raised a quit or crash alert ends itself at once.
//
// State: s_sys (below). Written by the main thread at start-up and shutdown;
// while it runs, workers read it and push to its queues.
#include "platform/thread.h"

#include <cxxabi.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"

ThreadGlHooks g_thread_gl_hooks;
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
// Thread system and the alert queues

namespace {

// A task of the shared pool. run answers true when the pool shall delete it.
struct PoolTask {
  virtual ~PoolTask() = default;
  virtual bool run(int worker) = 0;
};

struct SharedPool {
  MessageQueue tasks;              // pushed by any thread, popped by the workers
  std::vector<Thread> workers;     // written by start/stop (main thread)
  std::atomic<int> pending{0};     // queued or running tasks
};

struct WorkerStart {
  SharedPool* pool;
  int number;  // 1..n
};

struct ThreadSystem {
  pthread_t main_thread{};                // written by start (main thread)
  std::atomic<bool> initialised{false};   // written by start/stop, read by any thread
  MessageQueue* deferred = nullptr;       // kind 1 alerts; pushed by workers, drained by main
  MessageQueue* urgent = nullptr;         // kinds 2 and 3; likewise
  SharedPool* pool = nullptr;             // written by pool start/stop (main thread)
  std::atomic<bool> threaded_gl{false};   // set by the window layer or tests
};
ThreadSystem s_sys;  // lives for the whole run; see the file comment

bool hand_over(const AlertRecord& rec) {
  if (!s_sys.initialised.load(std::memory_order_acquire) || thread_is_main()) return false;
  if (rec.kind == t_lang) return true;  // a language choice means nothing off the main thread
  auto* copy = new AlertRecord(rec);
  if (rec.kind == t_info) {
    s_sys.deferred->push(copy);
    return true;
  }
  s_sys.urgent->push(copy);
  pthread_exit(nullptr);
}

void report(AlertRecord* rec) {
  if (thread_is_main()) {
    alert_record(*rec);
    delete rec;
    return;
  }
  // Only the main thread may show an alert; a worker that finds one ends the program.
  g_log << "EXCEPTION REPORTED FROM THREAD!!  File: " << rec->module << ", line " << rec->line
        << ".\n";
  for (const std::string& l : rec->lines) g_log << l << "\n";
  log_flush();
  g_quit_flag = 1;
  if (g_alert_hooks.shutdown) g_alert_hooks.shutdown(END_THREAD_ALERT);
  else log_close();
  std::exit(0);
}

void drain(MessageQueue* q) {
  if (!q) return;
  while (void* item = q->pop(0)) report(static_cast<AlertRecord*>(item));
}

void drop_all(MessageQueue* q) {
  if (!q) return;
  while (void* item = q->pop(0)) delete static_cast<AlertRecord*>(item);
  delete q;
}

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
  if (s_sys.initialised) return;
  s_sys.main_thread = pthread_self();
  s_sys.deferred = new MessageQueue;
  s_sys.urgent = new MessageQueue;
  s_sys.initialised.store(true, std::memory_order_release);
  g_alert_hooks.hand_over = hand_over;
}

void thread_system_stop() {
  thread_pool_stop();
  if (!s_sys.initialised) return;
  s_sys.initialised.store(false, std::memory_order_release);
  if (g_alert_hooks.hand_over == hand_over) g_alert_hooks.hand_over = nullptr;
  drop_all(s_sys.deferred);
  drop_all(s_sys.urgent);
  s_sys.deferred = s_sys.urgent = nullptr;
  g_log << "Clean exit from threads.\n";
}

bool thread_is_main() {
  return !s_sys.initialised.load(std::memory_order_acquire) ||
         pthread_equal(pthread_self(), s_sys.main_thread);
}

void thread_drain_alerts(bool include_deferred) {
  if (!s_sys.initialised) return;
  drain(s_sys.urgent);
  if (include_deferred) drain(s_sys.deferred);
}

// ---------------------------------------------------------------------------
// Shared pool

namespace {

void* pool_worker(void* p) {
  WorkerStart start = *static_cast<WorkerStart*>(p);
  delete static_cast<WorkerStart*>(p);
  for (;;) {
    auto* task = static_cast<PoolTask*>(start.pool->tasks.pop(-1));
    if (!task) break;
    if (task->run(start.number)) delete task;
    start.pool->pending.fetch_sub(1);
  }
  return nullptr;
}

}  // namespace

void thread_set_threaded_gl(bool on) { s_sys.threaded_gl = on; }

void thread_pool_start() {
  if (s_sys.pool) return;
  int n = thread_processor_count();
  g_log << "CPU count        : " << n << "\n";
  if (opt_has("--num_workers")) n = opt_int("--num_workers") + 1;
  int workers = 0;
  if (s_sys.threaded_gl) workers = n - 1 < 1 ? 1 : n - 1;

  auto* pool = new SharedPool;
  for (int i = 1; i <= workers; ++i) {
    // The worker may make its own loader context current only while the
    // main thread's context is released.
    if (s_sys.threaded_gl && g_thread_gl_hooks.release_main)
      if (int err = g_thread_gl_hooks.release_main())
        g_log << "Failed to release GL context from main thread: " << err << "\n";
    Thread t = thread_create(pool_worker, new WorkerStart{pool, i});
    if (s_sys.threaded_gl && g_thread_gl_hooks.restore_main)
      if (int err = g_thread_gl_hooks.restore_main())
        g_log << "Failed to release GL context frmo main thread: " << err << "\n";
    if (t.valid) pool->workers.push_back(t);
  }
  s_sys.pool = pool;
}

void thread_pool_stop() {
  SharedPool* pool = s_sys.pool;
  if (!pool) return;
  s_sys.pool = nullptr;
  for (size_t i = 0; i < pool->workers.size(); ++i) pool->tasks.push(nullptr);
  bool all_ended = true;
  for (Thread& t : pool->workers)
    if (thread_join(t) < 0) all_ended = false;
  // A worker still running holds the queue: leave it to the process exit.
  if (all_ended) delete pool;
}

int thread_pool_workers() { return s_sys.pool ? static_cast<int>(s_sys.pool->workers.size()) : 0; }

// ---------------------------------------------------------------------------
// Asynchronous calls

struct ThreadCall : PoolTask {
  MessageQueue completion;   // the call itself, pushed once it has run
  int (*fn)(void*) = nullptr;
  void* arg = nullptr;
  int result = 0;            // written by the running thread before the push
  bool finished = false;     // caller's thread only: the completion was taken
  bool run(int) override {
    result = fn(arg);
    completion.push(this);
    return false;  // the caller owns the call until finish
  }
};

ThreadCall* thread_async_start(int (*fn)(void*), void* arg) {
  auto* call = new ThreadCall;
  call->fn = fn;
  call->arg = arg;
  SharedPool* pool = s_sys.pool;
  if (pool && !pool->workers.empty()) {
    pool->pending.fetch_add(1);
    pool->tasks.push(call);
  } else {
    call->run(0);
  }
  return call;
}

bool thread_async_done(ThreadCall* call, int timeout_ms) {
  if (call->finished) return true;
  if (call->completion.pop(timeout_ms)) call->finished = true;
  return call->finished;
}

int thread_async_finish(ThreadCall* call) {
  thread_drain_alerts(false);
  if (!call->finished) call->completion.pop(-1);
  int result = call->result;
  delete call;
  return result;
}

// ---------------------------------------------------------------------------
// Work-task pools

struct WorkPool {
  MessageQueue in;              // tasks to run (null: a thread ends); pushed by the owner
  MessageQueue out;             // tasks that ran; pushed by the pool's threads
  int limit = 0;
  int outstanding = 0;          // owner's thread only
  std::vector<Thread> threads;  // owner's thread only
};

namespace {

void* work_thread(void* p) {
  auto* pool = static_cast<WorkPool*>(p);
  while (auto* task = static_cast<WorkTask*>(pool->in.pop(-1))) {
    task->run();
    pool->out.push(task);
  }
  return nullptr;
}

}  // namespace

WorkPool* work_pool_create(int threads, int limit) {
  auto* p = new WorkPool;
  p->limit = limit;
  for (int i = 0; i < threads; ++i) {
    Thread t = thread_create(work_thread, p);
    if (t.valid) p->threads.push_back(t);
  }
  return p;
}

bool work_pool_can_add(WorkPool* p) { return p->outstanding < p->limit; }

void work_pool_add(WorkPool* p, WorkTask* t) {
  ++p->outstanding;
  if (p->threads.empty()) {  // no thread could be had: run it here rather than never
    t->run();
    p->out.push(t);
    return;
  }
  p->in.push(t);
}

WorkTask* work_pool_poll_finished(WorkPool* p) {
  auto* t = static_cast<WorkTask*>(p->out.pop(0));
  if (t) --p->outstanding;
  return t;
}

WorkTask* work_pool_wait_finished(WorkPool* p) {
  if (p->outstanding <= 0) return nullptr;
  auto* t = static_cast<WorkTask*>(p->out.pop(-1));
  if (t) --p->outstanding;
  return t;
}

int work_pool_outstanding(WorkPool* p) { return p->outstanding; }

void work_pool_destroy(WorkPool* p) {
  if (!p) return;
  // The stop items queue behind the tasks, so every queued task runs first.
  for (size_t i = 0; i < p->threads.size(); ++i) p->in.push(nullptr);
  bool all_ended = true;
  for (Thread& t : p->threads)
    if (thread_join(t) < 0) all_ended = false;
  if (!all_ended) return;  // a thread still runs a task and holds the queues
  while (auto* t = static_cast<WorkTask*>(p->out.pop(0))) delete t;
  delete p;
}
