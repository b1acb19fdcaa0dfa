// Semaphore and queue under races, the shared pool and asynchronous calls,
// work-task pools, and alerts handed from workers to the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "platform/thread.h"
#include "tests/testutil.h"

namespace {

TEST(ThreadSemaphore, TryWaitTakesOnlyFreeTokens) {
  Semaphore s;
  EXPECT_FALSE(s.wait(0));
  s.signal();
  s.signal();
  EXPECT_TRUE(s.wait(0));
  EXPECT_TRUE(s.wait(5));
  EXPECT_FALSE(s.wait(0));
  EXPECT_FALSE(s.wait(1));  // times out and gives its place back
  EXPECT_EQ(s.counter.load(), 0);
}

TEST(ThreadSemaphore, ASignalBetweenTimeOutAndGiveBackIsTaken) {
  // The signal lands after the sleep timed out but before the waiter gave its
  // place back: it was meant for this waiter, so the wait succeeds and no
  // token or stray wake-up is left behind.
  Semaphore s;
  g_semaphore_timeout_hook = [](Semaphore* sem) {
    g_semaphore_timeout_hook = nullptr;
    sem->signal();
  };
  EXPECT_TRUE(s.wait(1));
  g_semaphore_timeout_hook = nullptr;
  EXPECT_FALSE(s.wait(0));
  EXPECT_FALSE(s.wait(1));
  EXPECT_EQ(s.counter.load(), 0);
}

TEST(ThreadSemaphore, ATimedWaitRacingASignalNeverLosesIt) {
  // Each round one token is signalled while a short wait may be timing out:
  // either the wait took it or it is still there; never neither, never both.
  for (int round = 0; round < 100; ++round) {
    Semaphore s;
    bool taken = false;
    std::thread waiter([&] { taken = s.wait(1); });
    // Signal anywhere from at once to well past the wait's time-out.
    const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 40 * 50);
    while (std::chrono::steady_clock::now() < at) {
    }
    s.signal();
    waiter.join();
    const bool left = s.wait(0);
    ASSERT_NE(taken, left) << "round " << round;
    ASSERT_FALSE(s.wait(1)) << "round " << round;  // and no stray wake-up was left behind
    ASSERT_EQ(s.counter.load(), 0) << "round " << round;
  }
}

TEST(ThreadQueue, EveryItemArrivesOnceUnderContention) {
  MessageQueue q;
  constexpr int kProducers = 4, kConsumers = 3, kEach = 5000;
  std::vector<std::vector<intptr_t>> got(kConsumers);
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c)
    threads.emplace_back([&, c] {
      while (void* item = q.pop(c == 0 ? 1 : -1))  // one consumer polls with a short wait
        got[c].push_back(reinterpret_cast<intptr_t>(item));
    });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 1; i <= kEach; ++i) q.push(reinterpret_cast<void*>(intptr_t{p * kEach + i}));
    });
  for (auto& t : producers) t.join();
  for (int c = 0; c < kConsumers; ++c) q.push(nullptr);
  for (auto& t : threads) t.join();
  // The polling consumer may have left early on a time-out; collect the rest.
  while (void* item = q.pop(0)) got[0].push_back(reinterpret_cast<intptr_t>(item));
  std::set<intptr_t> all;
  size_t total = 0;
  for (const auto& g : got) {
    total += g.size();
    all.insert(g.begin(), g.end());
  }
  EXPECT_EQ(total, size_t{kProducers * kEach});
  EXPECT_EQ(all.size(), total);
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kProducers * kEach);
}

struct PoolTest : ::testing::Test {
  void TearDown() override {
    thread_system_stop();
    thread_set_threaded_gl(false);
    opt_clear();
    g_alert_hooks = AlertHooks();
  }
};

TEST_F(PoolTest, WorkerCountFollowsThreadedGlAndTheOption) {
  struct Case {
    bool gl;
    const char* options;
    int workers;
  };
  const int cpus = thread_processor_count();
  const Case cases[] = {
      {true, "--num_workers=3", 3}, {true, "--num_workers=0", 1},
      {false, "--num_workers=3", 0}, {true, "", cpus > 1 ? cpus - 1 : 1},
      {false, "", 0},
  };
  for (const Case& c : cases) {
    opt_clear();
    opt_parse(c.options);
    thread_set_threaded_gl(c.gl);
    thread_system_start();
    thread_pool_start();
    EXPECT_EQ(thread_pool_workers(), c.workers) << c.gl << " " << c.options;
    thread_system_stop();
  }
}

int record_thread(void* arg) {
  *static_cast<std::thread::id*>(arg) = std::this_thread::get_id();
  return 42;
}

TEST_F(PoolTest, WithoutWorkersACallHasRunWhenStartReturns) {
  thread_system_start();
  thread_pool_start();
  ASSERT_EQ(thread_pool_workers(), 0);
  std::thread::id ran_on;
  ThreadCall* call = thread_async_start(record_thread, &ran_on);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(thread_async_done(call, 0));
  EXPECT_EQ(thread_async_finish(call), 42);
}

TEST_F(PoolTest, WithWorkersCallsRunOnThemAndReturnTheirResults) {
  opt_parse("--num_workers=2");
  thread_set_threaded_gl(true);
  thread_system_start();
  thread_pool_start();
  ASSERT_EQ(thread_pool_workers(), 2);
  constexpr int kCalls = 50;
  std::vector<std::thread::id> ran_on(kCalls);
  std::vector<ThreadCall*> calls;
  for (int i = 0; i < kCalls; ++i) calls.push_back(thread_async_start(record_thread, &ran_on[i]));
  for (int i = 0; i < kCalls; ++i) {
    if (i % 2) {
      while (!thread_async_done(calls[i], 0)) std::this_thread::yield();
      EXPECT_TRUE(thread_async_done(calls[i], 0));  // stays done
    }
    EXPECT_EQ(thread_async_finish(calls[i]), 42);  // waits when not done yet
    EXPECT_NE(ran_on[i], std::this_thread::get_id());
  }
}

struct CountTask : WorkTask {
  std::atomic<int>* runs;
  Semaphore* gate;  // optional: the task waits for it first
  CountTask(std::atomic<int>* r, Semaphore* g = nullptr) : runs(r), gate(g) {}
  void run() override {
    if (gate) gate->wait(-1);
    runs->fetch_add(1);
  }
};

TEST(ThreadWorkPool, FinishedTasksComeBackAndTheLimitHolds) {
  std::atomic<int> runs{0};
  WorkPool* p = work_pool_create(3, 4);
  int added = 0;
  while (work_pool_can_add(p)) {
    work_pool_add(p, new CountTask(&runs));
    ++added;
  }
  EXPECT_EQ(added, 4);
  EXPECT_EQ(work_pool_outstanding(p), 4);
  int collected = 0;
  while (WorkTask* t = work_pool_wait_finished(p)) {
    delete t;
    ++collected;
  }
  EXPECT_EQ(collected, 4);
  EXPECT_EQ(work_pool_outstanding(p), 0);
  EXPECT_EQ(work_pool_poll_finished(p), nullptr);
  EXPECT_EQ(runs.load(), 4);
  work_pool_destroy(p);
}

TEST(ThreadWorkPool, DestroyRunsTheTasksStillQueued) {
  std::atomic<int> runs{0};
  Semaphore gate;
  WorkPool* p = work_pool_create(1, 100);
  work_pool_add(p, new CountTask(&runs, &gate));  // holds the only thread
  for (int i = 0; i < 20; ++i) work_pool_add(p, new CountTask(&runs));
  EXPECT_EQ(runs.load(), 0);
  gate.signal();
  work_pool_destroy(p);  // never collected: the pool deletes them
  EXPECT_EQ(runs.load(), 21);
}

struct AlertHandOverTest : PoolTest {
  std::string dir = testutil::make_temp_dir("thread");
  static std::vector<std::string>& shown() {
    static std::vector<std::string> s;
    return s;
  }
  void SetUp() override {
    shown().clear();
    log_open(dir + "log.txt");
    g_alert_hooks.box = [](const std::string& text) { shown().push_back(text); };
    thread_system_start();
  }
  void TearDown() override {
    PoolTest::TearDown();
    log_close();
    testutil::rm_rf(dir);
  }
};

void* raise_info_then_go_on(void* arg) {
  alert(0, "from a worker", "", "", "", t_info, "utils", 7);
  static_cast<std::atomic<bool>*>(arg)->store(true);  // reached: the worker went on
  return nullptr;
}

TEST_F(AlertHandOverTest, InformationFromAWorkerIsShownAtTheNextDrain) {
  std::atomic<bool> went_on{false};
  Thread t = thread_create(raise_info_then_go_on, &went_on);
  EXPECT_EQ(thread_join(t), 0);
  EXPECT_TRUE(went_on);
  EXPECT_TRUE(shown().empty());  // nothing is shown off the main thread
  thread_drain_alerts(false);    // urgent only
  EXPECT_TRUE(shown().empty());
  thread_drain_alerts(true);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0], "from a worker\n\n\n\n\n\n");
  log_flush();
  EXPECT_NE(testutil::read_file(dir + "log.txt").find("from a worker\n\n\n\n(utils line 7)\n"),
            std::string::npos);
}

void* raise_quit(void* arg) {
  alert(0, "worker gives up", "", "", "", t_quit, "utils", 9);
  static_cast<std::atomic<bool>*>(arg)->store(true);  // never reached
  return nullptr;
}

void* throw_standard(void*) { throw std::runtime_error("disk on fire"); }
void* throw_other(void*) { throw 17; }

using ThreadAlertDeathTest = AlertHandOverTest;

TEST_F(ThreadAlertDeathTest, QuitFromAWorkerEndsItAndTheMainThreadEndsTheProgram) {
  std::atomic<bool> went_on{false};
  Thread t = thread_create(raise_quit, &went_on);
  thread_join(t);
  EXPECT_FALSE(went_on);
  EXPECT_TRUE(shown().empty());
  EXPECT_EXIT(
      {
        g_alert_hooks.box = [](const std::string& text) { fprintf(stderr, "[%s]", text.c_str()); };
        thread_drain_alerts(false);
      },
      ::testing::ExitedWithCode(0), "\\[worker gives up");
}

TEST_F(ThreadAlertDeathTest, ExceptionsEscapingAWorkerBecomeCrashAlerts) {
  struct Case {
    void* (*entry)(void*);
    const char* shown;  // lines and where-line, as the window would show them
  };
  const Case cases[] = {
      {throw_standard,
       "Caught an unhandled C\\+\\+ exception\\|disk on fire\\|\\|\\|\\(HL_THREAD.CPP line 249\\)"},
      {throw_other,
       "Caught an unhandled unknown exception\\|\\|\\|\\|\\(HL_THREAD.CPP line 251\\)"},
  };
  for (const Case& c : cases) {
    thread_system_stop();  // a drain ran in a child: drop the record here too
    thread_system_start();
    Thread t = thread_create(c.entry, nullptr);
    EXPECT_EQ(thread_join(t), 0);
    EXPECT_EXIT(
        {
          if (chdir(dir.c_str()) != 0) abort();
          g_graphics_ready = 1;
          g_alert_hooks.show = [](const AlertRecord& rec, const std::string& where) {
            for (const std::string& l : rec.lines) fprintf(stderr, "%s|", l.c_str());
            fprintf(stderr, "%s\n", where.c_str());
          };
          thread_drain_alerts(false);
        },
        ::testing::ExitedWithCode(1), c.shown);
  }
}

TEST(ThreadSystemDeathTest, LockMainThreadPinsToTheFirstProcessor) {
  const std::string dir = testutil::make_temp_dir("affinity");
  EXPECT_EXIT(
      {
        log_open(dir + "log.txt");
        opt_parse("--lock_main_thread");
        thread_system_start();
        log_close();
        cpu_set_t now;
        sched_getaffinity(0, sizeof now, &now);
        bool ok = CPU_COUNT(&now) == 1 && CPU_ISSET(0, &now) &&
                  std::regex_search(testutil::read_file(dir + "log.txt"),
                                    std::regex("Thread affinity was [1-9][0-9]* is now 1\\.\n"));
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  testutil::rm_rf(dir);
}

}  // namespace
