#include "engine/logging/log_publish.hpp"

#include <SDL.h>

#include <cstring>

#include "engine/core/janitor.hpp"

namespace {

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
    static int failures = 0;
    log_throttled(&failures, "Engine", LOG_LEVEL_ERROR,
                  "Failed to start janitor job to publish logs, have to do it immediately on the simulation "
                  "thread...");
    write_and_free(list);
}

namespace {

// Runs on the janitor thread after everything queued before it.
void signal_written(void* data) { SDL_SemPost(static_cast<SDL_sem*>(data)); }

// Ends every message of the list after max_bytes bytes; the entries own
// their texts (one block each), so the cut is made in place.
void cut_messages(LogEntry* list, size_t max_bytes) {
    if (max_bytes == 0) return;
    for (LogEntry* entry = list; entry; entry = entry->next) {
        if (std::strlen(entry->message) > max_bytes) const_cast<char*>(entry->message)[max_bytes] = '\0';
    }
}

}  // namespace

void log_flush_now(uint32_t timeout_ms, size_t max_message_bytes) {
    LogEntry* list = log_take_all();
    if (janitor_thread_count() > 0) {
        SDL_sem* written = SDL_CreateSemaphore(0);
        if (written) {
            bool submitted = list == nullptr || janitor_submit(write_and_free, list, -1);
            if (submitted) list = nullptr;
            // The marker job runs after every earlier write on that thread.
            if (submitted && janitor_submit(signal_written, written, -1)) {
                // A janitor that never gets there keeps the semaphore: it is
                // not destroyed under a job that may still post it.
                if (SDL_SemWaitTimeout(written, timeout_ms) == 0) SDL_DestroySemaphore(written);
            } else {
                SDL_DestroySemaphore(written);
            }
        }
    }
    cut_messages(list, max_message_bytes);
    if (list) write_and_free(list);
    // Lines logged while waiting (or by the writes themselves).
    list = log_take_all();
    cut_messages(list, max_message_bytes);
    if (list) write_and_free(list);
}
