// Work-task pools, one per job (the checksum scan): a few threads, tasks in,
// finished tasks out, polled by the owner without waiting; see thread.h.
// State: each WorkPool; its counters belong to the owner's thread.
#include "platform/thread.h"

#include <vector>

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
