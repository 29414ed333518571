/*
 * Takes the queued log lines, lets the visitor read them on this thread, then passes ownership of
 * the list to one janitor job, which writes and frees it.
 */
#include "engine/log_publish.hpp"

#include "engine/janitor.hpp"

namespace {

// Frees the list after writing, so nobody may touch it once the job is submitted.
void write_and_free(void* data) {
    LogEntry* list = static_cast<LogEntry*>(data);
    log_write_entries(list);
    log_free_entries(list);
}

}  // namespace

void log_publish(LogEntryVisitor visitor, void* context) {
    LogEntry* list = log_take_all();
    if (!list) return;
    if (visitor) {
        for (const LogEntry* entry = list; entry; entry = entry->next) visitor(context, entry);
    }
    // Always the last thread: one writer keeps the lines in order.
    if (janitor_submit(write_and_free, list, -1)) return;
    // Shared by every call, so log_throttled stops repeating this error after its limit.
    static int failures = 0;
    log_throttled(&failures, "Engine", LOG_LEVEL_ERROR,
                  "Failed to start janitor job to publish logs, have to do it immediately on the simulation "
                  "thread...");
    write_and_free(list);
}
