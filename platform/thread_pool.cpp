// The shared worker pool and its asynchronous calls (the HTTP client's
// host-name lookups), with the hooks through which the window layer releases
// its OpenGL context while a worker starts; see thread.h.
// State: s_pool (below). Written by the main thread at start-up and shutdown;
// while it runs, any thread may queue a call.
#include "platform/thread.h"

#include <atomic>
#include <vector>

#include "base/log.h"
#include "base/options.h"

ThreadGlHooks g_thread_gl_hooks;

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

struct PoolState {
  SharedPool* pool = nullptr;            // written by pool start/stop (main thread)
  std::atomic<bool> threaded_gl{false};  // set by the window layer or tests
};
PoolState s_pool;  // lives for the whole run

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

void thread_set_threaded_gl(bool on) { s_pool.threaded_gl = on; }

void thread_pool_start() {
  if (s_pool.pool) return;
  int n = thread_processor_count();
  g_log << "CPU count        : " << n << "\n";
  if (opt_has("--num_workers")) n = opt_int("--num_workers") + 1;
  int workers = 0;
  if (s_pool.threaded_gl) workers = n - 1 < 1 ? 1 : n - 1;

  auto* pool = new SharedPool;
  for (int i = 1; i <= workers; ++i) {
    // The worker may make its own loader context current only while the
    // main thread's context is released.
    if (s_pool.threaded_gl && g_thread_gl_hooks.release_main)
      if (int err = g_thread_gl_hooks.release_main())
        g_log << "Failed to release GL context from main thread: " << err << "\n";
    Thread t = thread_create(pool_worker, new WorkerStart{pool, i});
    if (s_pool.threaded_gl && g_thread_gl_hooks.restore_main)
      if (int err = g_thread_gl_hooks.restore_main())
        g_log << "Failed to release GL context frmo main thread: " << err << "\n";
    if (t.valid) pool->workers.push_back(t);
  }
  s_pool.pool = pool;
}

void thread_pool_stop() {
  SharedPool* pool = s_pool.pool;
  if (!pool) return;
  s_pool.pool = nullptr;
  for (size_t i = 0; i < pool->workers.size(); ++i) pool->tasks.push(nullptr);
  bool all_ended = true;
  for (Thread& t : pool->workers)
    if (thread_join(t) < 0) all_ended = false;
  // A worker still running holds the queue: leave it to the process exit.
  if (all_ended) delete pool;
}

int thread_pool_workers() { return s_pool.pool ? static_cast<int>(s_pool.pool->workers.size()) : 0; }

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
  SharedPool* pool = s_pool.pool;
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

