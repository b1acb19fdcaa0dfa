// The alert hand-over; see alert_queue.h.
#include "base/alert_queue.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "base/alert.h"
#include "base/log.h"

namespace {

// A queue of copied alerts; pushed by any thread, popped by the main thread.
struct AlertQueue {
  std::mutex mu;                    // guards items
  std::deque<AlertRecord*> items;   // owned; deleted when shown or dropped

  void push(AlertRecord* rec) {
    std::lock_guard<std::mutex> lock(mu);
    items.push_back(rec);
  }
  AlertRecord* pop() {
    std::lock_guard<std::mutex> lock(mu);
    if (items.empty()) return nullptr;
    AlertRecord* rec = items.front();
    items.pop_front();
    return rec;
  }
  void drop_all() {
    while (AlertRecord* rec = pop()) delete rec;
  }
};

struct HandOver {
  pthread_t main_thread{};               // written by start (main thread)
  std::atomic<bool> running{false};      // written by start/stop, read by any thread
  AlertQueue deferred;                   // kind 1 alerts
  AlertQueue urgent;                     // kinds 2 and 3
};
HandOver s_hand;  // lives for the whole run

bool hand_over(const AlertRecord& rec) {
  if (!s_hand.running.load(std::memory_order_acquire) || alert_queue_on_main_thread()) return false;
  if (rec.kind == t_lang) return true;  // a language choice means nothing off the main thread
  auto* copy = new AlertRecord(rec);
  if (rec.kind == t_info) {
    s_hand.deferred.push(copy);
    return true;
  }
  s_hand.urgent.push(copy);
  pthread_exit(nullptr);
}

void report(AlertRecord* rec) {
  if (alert_queue_on_main_thread()) {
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

void drain(AlertQueue& q) {
  while (AlertRecord* rec = q.pop()) report(rec);
}

}  // namespace

void alert_queue_start() {
  if (s_hand.running) return;
  s_hand.main_thread = pthread_self();
  s_hand.running.store(true, std::memory_order_release);
  g_alert_hooks.hand_over = hand_over;
}

void alert_queue_stop() {
  if (!s_hand.running) return;
  s_hand.running.store(false, std::memory_order_release);
  if (g_alert_hooks.hand_over == hand_over) g_alert_hooks.hand_over = nullptr;
  s_hand.deferred.drop_all();
  s_hand.urgent.drop_all();
}

bool alert_queue_on_main_thread() {
  return !s_hand.running.load(std::memory_order_acquire) ||
         pthread_equal(pthread_self(), s_hand.main_thread);
}

void alert_queue_drain(bool include_deferred) {
  if (!s_hand.running) return;
  drain(s_hand.urgent);
  if (include_deferred) drain(s_hand.deferred);
}
