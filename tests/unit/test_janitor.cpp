/*
 * These tests cover the janitor pool, which runs submitted void(void*) jobs on background threads
 * numbered as slots 1..n. When there are no threads, shared jobs run on whichever thread calls
 * janitor_run_shared, where janitor_current_slot reads 0. janitor_start_with_processors sets n
 * from a processor count; janitor_start is shown to take that count from
 * KORVEX_JANITOR_PROCESSORS. janitor_submit routes a job to one thread's queue or to a shared
 * queue and returns 1, or returns 0 once janitor_stop has begun. Stop runs everything still
 * queued. Jobs record their slot in a mutex-guarded Recorder that the test thread polls.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/janitor.hpp"

namespace {

class Janitor : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SDL_Init(0); }
    // Stopping after every test keeps a test that fails before its own stop from leaking threads
    // into the next one. Several tests stop twice, so a second stop must do nothing.
    void TearDown() override { janitor_stop(); }
};

// Records which slot ran each job, in the order they ran.
struct Recorder {
    std::mutex lock;
    std::vector<std::pair<int, int>> runs;  // (job id, slot)
};

struct RecordedJob {
    Recorder* recorder;
    int id;
};

// Runs on whichever thread took the job, so the append is locked. The job deletes its own
// RecordedJob, because submit_recorded allocated it and handed it over.
void record(void* data) {
    auto* job = static_cast<RecordedJob*>(data);
    std::lock_guard<std::mutex> guard(job->recorder->lock);
    job->recorder->runs.push_back({job->id, janitor_current_slot()});
    delete job;
}

void submit_recorded(Recorder* recorder, int id, int target) {
    // ASSERT in a void helper returns only from the helper; the calling test goes on.
    ASSERT_EQ(janitor_submit(record, new RecordedJob{recorder, id}, target), 1);
}

// Gives up silently after 10 seconds, leaving the caller's size assertion to report the shortfall.
void wait_for_runs(Recorder& recorder, size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> guard(recorder.lock);
            if (recorder.runs.size() >= count) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(Janitor, ThreadCountAndPriorityFollowTheProcessorCount) {
    struct Case {
        int processors;
        int threads;
    };
    // threads = processors − 3, clamped to 0..4: 5 processors give 2 threads, and 8 or 16 give 4.
    const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 4}, {16, 4}};
    for (const Case& c : cases) {
        janitor_start_with_processors(c.processors);
        EXPECT_EQ(janitor_thread_count(), c.threads) << c.processors;
        for (int slot = 1; slot <= c.threads; slot++) {
            // Only the last thread, which writes the logs, runs at low priority.
            EXPECT_EQ(janitor_slot_is_low_priority(slot), slot == c.threads) << c.processors << " " << slot;
        }
        janitor_stop();
        EXPECT_EQ(janitor_thread_count(), 0);
    }
}

TEST_F(Janitor, EnvironmentOverridesTheProcessorCount) {
    // The variable is read only at start, so unsetting it right after leaves the count alone. Its
    // value of 6 gives 3 threads, as in the table.
    setenv("KORVEX_JANITOR_PROCESSORS", "6", 1);
    janitor_start();
    unsetenv("KORVEX_JANITOR_PROCESSORS");
    EXPECT_EQ(janitor_thread_count(), 3);
}

TEST_F(Janitor, TargetsResolveToThreadsOrTheSharedQueue) {
    janitor_start_with_processors(16);
    ASSERT_EQ(janitor_thread_count(), 4);
    Recorder recorder;
    submit_recorded(&recorder, 1, -1);  // the last thread
    submit_recorded(&recorder, 2, 2);   // thread 2's own queue
    submit_recorded(&recorder, 3, 9);   // beyond the threads: shared
    submit_recorded(&recorder, 4, 0);   // shared
    submit_recorded(&recorder, 5, -7);  // other negatives: shared
    wait_for_runs(recorder, 5);
    std::lock_guard<std::mutex> guard(recorder.lock);
    ASSERT_EQ(recorder.runs.size(), 5u);
    // Only jobs 1 and 2 name a thread. Shared jobs may run on any of the four, so only the range
    // is checked.
    for (auto [id, slot] : recorder.runs) {
        if (id == 1) EXPECT_EQ(slot, 4);
        else if (id == 2) EXPECT_EQ(slot, 2);
        else EXPECT_TRUE(slot >= 1 && slot <= 4) << id << " ran on " << slot;
    }
}

TEST_F(Janitor, WithoutThreadsJobsWaitForTheCallerInOrder) {
    janitor_start_with_processors(2);
    ASSERT_EQ(janitor_thread_count(), 0);
    Recorder recorder;
    // With no threads, even a −1 target falls back to the shared queue. Job 3's target of 9 lands
    // there too, and order across both is kept.
    for (int id = 1; id <= 5; id++) submit_recorded(&recorder, id, id == 3 ? 9 : -1);
    // There is no thread to run them: none has run when submit returned.
    EXPECT_TRUE(recorder.runs.empty());
    janitor_run_shared();
    // No lock is needed here: every job ran on this thread inside janitor_run_shared.
    ASSERT_EQ(recorder.runs.size(), 5u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(recorder.runs[i].first, i + 1);
        EXPECT_EQ(recorder.runs[i].second, 0);  // on the calling thread
    }
}

TEST_F(Janitor, OneThreadRunsItsJobsInSubmissionOrder) {
    // Four processors give one thread, which is both the last slot and the low-priority one. A
    // thread's own queue runs first in, first out.
    janitor_start_with_processors(4);
    ASSERT_EQ(janitor_thread_count(), 1);
    EXPECT_TRUE(janitor_slot_is_low_priority(1));
    Recorder recorder;
    for (int id = 1; id <= 50; id++) submit_recorded(&recorder, id, 1);
    wait_for_runs(recorder, 50);
    std::lock_guard<std::mutex> guard(recorder.lock);
    ASSERT_EQ(recorder.runs.size(), 50u);
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(recorder.runs[i].first, i + 1);
        EXPECT_EQ(recorder.runs[i].second, 1);
    }
}

// A job that holds its thread until released, so others pile up behind it.
struct Gate {
    SDL_sem* open = SDL_CreateSemaphore(0);
    ~Gate() { SDL_DestroySemaphore(open); }
};
void wait_at_gate(void* data) { SDL_SemWait(static_cast<Gate*>(data)->open); }

TEST_F(Janitor, StopRunsEveryQueuedJob) {
    for (int processors : {2, 4, 7}) {
        janitor_start_with_processors(processors);
        Gate gate;
        int threads = janitor_thread_count();
        // Gate jobs occupy every thread, so the recorded jobs pile up behind them. With 2
        // processors there are none, and stop itself must run the shared jobs.
        for (int t = 1; t <= threads; t++) ASSERT_EQ(janitor_submit(wait_at_gate, &gate, t), 1);
        Recorder recorder;
        // Odd ids go to the shared queue and even ids to the last thread.
        for (int id = 1; id <= 20; id++) submit_recorded(&recorder, id, id % 2 ? 0 : -1);
        // One post per gate job; each wait_at_gate consumes one. Stop follows at once, while most
        // recorded jobs are still queued.
        for (int t = 1; t <= threads; t++) SDL_SemPost(gate.open);
        janitor_stop();
        EXPECT_EQ(recorder.runs.size(), 20u) << processors;
    }
}

TEST_F(Janitor, SubmittingAfterStopHasBegunIsRefused) {
    janitor_start_with_processors(4);
    // A job on the thread keeps offering shared work until the stop refuses it.
    struct Probe {
        std::atomic<int> started{0};
        std::atomic<int> refused{0};
    } probe;
    // The job runs on thread 1 and offers a no-op shared job every millisecond. The first offer
    // refused by the stop is noted, and the job then returns so the stop can finish. The 5-second
    // deadline ends it if no refusal comes.
    auto offer = [](void* data) {
        auto* p = static_cast<Probe*>(data);
        p->started = 1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!janitor_submit([](void*) {}, nullptr, 0)) {
                p->refused = 1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    ASSERT_EQ(janitor_submit(offer, &probe, 1), 1);
    // The stop begins while the job runs.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the job is running, so that the stop begins during the job and not before it is
    // picked up.
    while (!probe.started.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(probe.started.load(), 1);
    janitor_stop();
    EXPECT_EQ(probe.refused.load(), 1);
    // Submissions stay refused after the stop has finished, whatever the target.
    EXPECT_EQ(janitor_submit([](void*) {}, nullptr, -1), 0);
}

// Many submitters against every pool size: each job runs exactly once.
// Under ThreadSanitizer this also checks the queues' locking.
TEST_F(Janitor, ConcurrentSubmittersLoseNoJob) {
    for (int processors : {2, 4, 5, 6, 7}) {
        janitor_start_with_processors(processors);
        std::atomic<int> ran{0};
        std::atomic<int> queued{0};
        std::atomic<bool> submitting{true};
        auto count = [](void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); };
        std::vector<std::thread> submitters;
        for (int s = 0; s < 3; s++) {
            submitters.emplace_back([&, s] {
                for (int i = 0; i < 400; i++) {
                    // (i + s) % 7 − 1 spans −1..5. With fewer threads the higher targets resolve
                    // to the shared queue.
                    int target = (i + s) % 7 - 1;  // -1 .. 5: every kind of target
                    if (janitor_submit(count, &ran, target)) queued.fetch_add(1);
                }
            });
        }
        // Without threads the caller drains the shared queue while others submit.
        std::thread drainer([&] {
            // The drainer is what runs the shared jobs when there are no threads, and it runs them
            // alongside the pool threads otherwise. Jobs still queued when it stops are run by
            // janitor_stop.
            while (submitting.load()) {
                janitor_run_shared();
                std::this_thread::yield();
            }
        });
        for (auto& t : submitters) t.join();
        submitting = false;
        drainer.join();
        janitor_stop();
        // 3 submitters × 400 = 1200, so every submission must be accepted, and each must have run
        // exactly once by the end of the stop.
        EXPECT_EQ(queued.load(), 1200) << processors;
        EXPECT_EQ(ran.load(), queued.load()) << processors;
    }
}

}  // namespace
