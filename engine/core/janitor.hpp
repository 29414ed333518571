// A small pool of background threads for slow side work, above all writing
// published log lines. Slot 0 is the shared queue every janitor thread
// serves; slots 1-4 are the threads' own queues.
#pragma once

using JanitorJob = void (*)(void* data);

// Sizes the pool from the processor count (three fewer threads than
// processors, at most four, none below four processors). The environment
// variable KORVEX_JANITOR_PROCESSORS overrides the count SDL reports.
void janitor_start();
void janitor_start_with_processors(int processors);

// Targets: -1 the last janitor thread (the shared queue without threads),
// 1..thread count that thread's queue, anything else the shared queue.
// Returns 1 when queued, 0 when refused (slot stopping, out of memory); the
// caller then does the work itself. Ownership of data passes to the job.
int janitor_submit(JanitorJob job, void* data, int target);

int janitor_thread_count();

// Without threads, the main loop runs the shared queue itself: detaches it
// and runs its jobs in order on the calling thread.
void janitor_run_shared();

// Stops every thread after the jobs queued before the stop; jobs still
// queued anywhere are then run on the calling thread, so none is lost.
void janitor_stop();

// For diagnostics and tests: the slot of the janitor thread calling this
// (1-4), or 0 on any other thread; and whether a slot's thread runs at low
// priority.
int janitor_current_slot();
bool janitor_slot_is_low_priority(int slot);
