// Threads (modules UTL_thread and HL_THREAD), one job per file:
//   thread.cpp       the processor count, the counting semaphore, the message
//                    queue, thread create/join, the thread system's start/stop
//   thread_pool.cpp  the shared pool, its asynchronous calls and OpenGL hooks
//   work_pool.cpp    work-task pools
// The alert hand-over between threads is base/alert_queue.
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

// Tests: runs on the waiting thread right after a timed wait's sleep timed out,
// before the waiter gives its place back (to put a signal into that gap).
extern void (*g_semaphore_timeout_hook)(Semaphore* s);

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
// An exception escaping entry becomes a kind 3 alert (handed to the main
// thread when the thread system runs). Join waits at most 5 seconds; a thread
// still running then is logged, left detached, and -1 is answered. Otherwise
// the answer is the entry's return value as an int (-1 for an empty handle).
Thread thread_create(void* (*entry)(void*), void* arg);
int thread_join(Thread& t);

// Thread system. Start (main thread, after the command line is parsed) starts
// the alert hand-over (base/alert_queue), so an alert raised off the main
// thread is queued: kind 1 for the next drain while the raising thread goes
// on, kinds 2 and 3 urgently while the raising thread ends. Stop (shutdown)
// stops the shared pool and the hand-over, dropping undrained alerts.
void thread_system_start();
void thread_system_stop();
bool thread_is_main();  // true before the thread system starts
// Runs queued alerts (urgent first; the deferred queue too when asked). On the
// main thread they are shown; on any other thread the first one is logged and
// the process ends, since only the main thread may show anything.
void thread_drain_alerts(bool include_deferred);

// Set by the window layer when threaded OpenGL is on: the main thread's
// context is released around each worker start so that the worker can make
// its own loader context current. Each answers 0 or the system's error number.
struct ThreadGlHooks {
  int (*release_main)() = nullptr;
  int (*restore_main)() = nullptr;
};
extern ThreadGlHooks g_thread_gl_hooks;  // set by the window layer, read by thread_pool_start

// Shared pool. Worker count follows the threaded-OpenGL capability (off until
// a window exists); tests set it with thread_set_threaded_gl. --num_workers=N
// asks for N workers (at least 1) when threaded OpenGL is on.
void thread_set_threaded_gl(bool on);
void thread_pool_start();
void thread_pool_stop();  // joins the workers; part of thread_system_stop
int thread_pool_workers();

// Asynchronous call: runs fn(arg) on the shared pool, or at once without workers.
struct ThreadCall;
ThreadCall* thread_async_start(int (*fn)(void*), void* arg);
bool thread_async_done(ThreadCall* call, int timeout_ms);
// Result; the handle is gone. Waits for a call that has not run yet, since
// the call's memory must outlive its run.
int thread_async_finish(ThreadCall* call);

// Work-task pool, one per job (the checksum scan).
struct WorkTask {
  virtual ~WorkTask() = default;
  virtual void run() = 0;
};
struct WorkPool;
WorkPool* work_pool_create(int threads, int limit);
bool work_pool_can_add(WorkPool* p);
void work_pool_add(WorkPool* p, WorkTask* t);
WorkTask* work_pool_poll_finished(WorkPool* p);  // the caller deletes it
WorkTask* work_pool_wait_finished(WorkPool* p);  // null when nothing is outstanding
int work_pool_outstanding(WorkPool* p);
// Runs the tasks still queued, joins the threads, deletes finished tasks that
// were never collected, and frees the pool.
void work_pool_destroy(WorkPool* p);
