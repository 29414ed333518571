/*
 * Runs submitted function calls on up to four worker threads. Each thread owns a queue in slots
 * 1-4, and when that queue is empty it takes jobs from the shared queue in slot 0. A semaphore per
 * thread counts wake-ups. janitor_start_with_processors must run before submitting. janitor_stop
 * drains every queue, so each accepted job runs once, on a worker or on the stopping thread.
 */
#include "engine/core/janitor.hpp"

#include <SDL.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr int kSlots = 5;
constexpr int kMaxProcessors = 7;

struct Job {
    JanitorJob function;
    void* data;
    Job* next;
};

struct Slot {
    std::atomic<int> shutdown{0};
    SDL_Thread* thread = nullptr;
    bool low_priority = false;
    Job* head = nullptr;
    Job* tail = nullptr;
    SDL_mutex* lock = nullptr;
    SDL_sem* semaphore = nullptr;
    int index = 0;
};

Slot g_slots[kSlots];
int g_thread_count = 0;
thread_local int t_current_slot = 0;

// Without threads, -1 and every other value lead to slot 0.
Slot& resolve_target(int target) {
    if (target == -1) return g_slots[g_thread_count];
    if (target >= 1 && target <= g_thread_count) return g_slots[target];
    return g_slots[0];
}

Job* take_head(Slot& slot) {
    if (!slot.lock) return nullptr;
    SDL_LockMutex(slot.lock);
    Job* job = slot.head;
    if (job) {
        slot.head = job->next;
        if (!slot.head) slot.tail = nullptr;
    }
    SDL_UnlockMutex(slot.lock);
    return job;
}

Job* detach_all(Slot& slot) {
    if (!slot.lock) return nullptr;
    SDL_LockMutex(slot.lock);
    Job* list = slot.head;
    slot.head = slot.tail = nullptr;
    SDL_UnlockMutex(slot.lock);
    return list;
}

void run_list(Job* list) {
    while (list) {
        Job* next = list->next;
        list->function(list->data);
        free(list);
        list = next;
    }
}

// Own queue first, then help with the shared one; never both locks at once.
Job* next_job(Slot& own) {
    Job* job = take_head(own);
    return job ? job : take_head(g_slots[0]);
}

// Sleeps on its semaphore only when both queues are empty. A wake-up that finds no job, because
// another thread took the shared one, loops back unless the slot is stopping. The flag is checked
// after each job, so the thread ends right after running set_own_shutdown.
int worker(void* data) {
    Slot& slot = *static_cast<Slot*>(data);
    t_current_slot = slot.index;
    if (slot.low_priority) SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW);
    for (;;) {
        Job* job = next_job(slot);
        if (!job) {
            SDL_SemWait(slot.semaphore);
            job = next_job(slot);
            if (!job) {
                if (slot.shutdown.load()) return 0;
                continue;
            }
        }
        job->function(job->data);
        free(job);
        if (slot.shutdown.load()) return 0;
    }
}

void set_own_shutdown(void* data) { static_cast<Slot*>(data)->shutdown.store(1); }

void reset_slot(Slot& slot, int index) {
    slot.shutdown.store(0);
    slot.thread = nullptr;
    slot.low_priority = false;
    slot.head = slot.tail = nullptr;
    slot.lock = nullptr;
    slot.semaphore = nullptr;
    slot.index = index;
}

// A positive number in the variable wins. An empty, zero, negative or non-numeric value falls back
// to SDL's count.
int processors_from_environment() {
    const char* text = SDL_getenv("KORVEX_JANITOR_PROCESSORS");
    if (text && *text) {
        int n = SDL_atoi(text);
        if (n > 0) return n;
    }
    return SDL_GetCPUCount();
}

}  // namespace

void janitor_start() { janitor_start_with_processors(processors_from_environment()); }

// Starts n - 3 threads: 4 processors give slot 1 only, 6 give slots 1-3, and 8 or more count as 7,
// giving four. The last slot started runs at low priority. A slot that fails to start is undone
// and ends the loop, so g_thread_count always covers a gap-free run of slots from 1.
void janitor_start_with_processors(int processors) {
    for (int i = 0; i < kSlots; i++) reset_slot(g_slots[i], i);
    g_thread_count = 0;

    // The shared queue always exists and is always locked: without threads
    // the simulation thread still submits to it while the main thread drains.
    g_slots[0].lock = SDL_CreateMutex();
    if (!g_slots[0].lock) return;

    int n = processors >= 8 ? kMaxProcessors : processors;
    for (int i = 1; i < n - 2; i++) {
        Slot& slot = g_slots[i];
        slot.low_priority = (i == n - 3);
        slot.lock = SDL_CreateMutex();
        slot.semaphore = slot.lock ? SDL_CreateSemaphore(0) : nullptr;
        char name[16];
        SDL_snprintf(name, sizeof(name), "janitor%d", i);
        slot.thread = slot.semaphore ? SDL_CreateThread(worker, name, &slot) : nullptr;
        if (!slot.thread) {
            if (slot.semaphore) SDL_DestroySemaphore(slot.semaphore);
            if (slot.lock) SDL_DestroyMutex(slot.lock);
            reset_slot(slot, i);
            break;
        }
        g_thread_count++;
    }
}

int janitor_submit(JanitorJob function, void* data, int target) {
    Slot& slot = resolve_target(target);
    // Refused when the slot has no lock (no thread there, or the pool not started) or is stopping.
    if (!slot.lock || slot.shutdown.load()) return 0;
    Job* job = static_cast<Job*>(calloc(1, sizeof(Job)));
    if (!job) return 0;
    job->function = function;
    job->data = data;

    SDL_LockMutex(slot.lock);
    // Checked again under the lock so a stop that has drained the queue can
    // never be followed by a job nobody runs.
    if (slot.shutdown.load()) {
        SDL_UnlockMutex(slot.lock);
        free(job);
        return 0;
    }
    if (slot.tail) {
        slot.tail->next = job;
    } else {
        slot.head = job;
    }
    slot.tail = job;
    SDL_UnlockMutex(slot.lock);

    // A job on a thread's own queue wakes only that thread. A shared job wakes every thread, and
    // the first to take it runs it.
    if (&slot != &g_slots[0]) {
        SDL_SemPost(slot.semaphore);
    } else {
        for (int i = 1; i <= g_thread_count; i++) SDL_SemPost(g_slots[i].semaphore);
    }
    return 1;
}

int janitor_thread_count() { return g_thread_count; }

void janitor_run_shared() {
    if (g_thread_count != 0) return;
    run_list(detach_all(g_slots[0]));
}

// Marking the shared queue stopping under its lock refuses later shared submissions. Without
// threads, its jobs run here at once.
void janitor_stop() {
    Slot& shared = g_slots[0];
    if (shared.lock) {
        SDL_LockMutex(shared.lock);
        shared.shutdown.store(1);
        SDL_UnlockMutex(shared.lock);
    }
    if (g_thread_count == 0) run_list(detach_all(shared));

    for (int i = 1; i <= g_thread_count; i++) {
        Slot& slot = g_slots[i];
        if (!slot.thread) continue;
        // The stopping job runs after everything queued before it.
        if (!janitor_submit(set_own_shutdown, &slot, i)) {
            slot.shutdown.store(1);
            SDL_SemPost(slot.semaphore);
        }
        SDL_WaitThread(slot.thread, nullptr);
        slot.thread = nullptr;
        SDL_LockMutex(slot.lock);
        slot.shutdown.store(1);
        SDL_UnlockMutex(slot.lock);
        // Jobs queued behind the stopping job still run, here.
        run_list(detach_all(slot));
        SDL_DestroySemaphore(slot.semaphore);
        SDL_DestroyMutex(slot.lock);
    }
    // Shared jobs no thread got to before it stopped.
    run_list(detach_all(shared));
    if (shared.lock) SDL_DestroyMutex(shared.lock);

    // Slots go back to their first state, so the pool can be started again.
    for (int i = 0; i < kSlots; i++) reset_slot(g_slots[i], i);
    g_thread_count = 0;
}

int janitor_current_slot() { return t_current_slot; }

bool janitor_slot_is_low_priority(int slot) {
    return slot >= 0 && slot < kSlots && g_slots[slot].low_priority;
}
