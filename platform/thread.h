// Threads, counting semaphore, message queue, the shared worker pool with its
// asynchronous calls, the cross-thread alert queues, and work-task pools
// (modules UTL_thread and HL_THREAD).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include <semaphore.h>

int thread_processor_count();

// Counting semaphore: the counter is atomic; the OS semaphore is touched only
// when a thread really sleeps or must be woken.
struct Semaphore {
  std::atomic<int> counter{0};  // >0 free tokens, <0 sleeping waiters
  sem_t os;
  Semaphore();
  ~Semaphore();
  void signal();
  bool wait(int timeout_ms);  // 0 = try, -1 = forever
};

// FIFO of pointers; a null item means "stop" to its readers.
struct MessageQueue {
  std::mutex mu;
  Semaphore sem;
  std::deque<void*> items;
  void push(void* item);
  void* pop(int timeout_ms);  // null on time-out
};

struct Thread {
  pthread_t handle{};
  bool valid = false;
};
Thread thread_create(void* (*entry)(void*), void* arg);
int thread_join(Thread& t);

// Thread system: main thread id and the two alert queues.
void thread_system_start();
void thread_system_stop();
bool thread_is_main();
// Runs queued alerts (urgent first; the deferred queue too when asked).
void thread_drain_alerts(bool include_deferred);

// Shared pool. Worker count follows the threaded-OpenGL capability (off until
// a window exists); tests set it with thread_set_threaded_gl.
void thread_set_threaded_gl(bool on);
void thread_pool_start();
void thread_pool_stop();
int thread_pool_workers();

// Asynchronous call: runs fn(arg) on the shared pool, or at once without workers.
struct ThreadCall;
ThreadCall* thread_async_start(int (*fn)(void*), void* arg);
bool thread_async_done(ThreadCall* call, int timeout_ms);
int thread_async_finish(ThreadCall* call);  // result; the handle is gone

// Work-task pool, one per job (the checksum scan).
struct WorkTask {
  virtual ~WorkTask() = default;
  virtual void run() = 0;
};
struct WorkPool;
WorkPool* work_pool_create(int threads, int limit);
bool work_pool_can_add(WorkPool* p);
void work_pool_add(WorkPool* p, WorkTask* t);
WorkTask* work_pool_poll_finished(WorkPool* p);
WorkTask* work_pool_wait_finished(WorkPool* p);
int work_pool_outstanding(WorkPool* p);
void work_pool_destroy(WorkPool* p);
