// Once per tick the queued log lines are handed to the game's console and
// then written out by the last janitor thread, off the simulation thread.
#pragma once

#include <cstddef>

#include "engine/logging/log.hpp"

using LogEntryVisitor = void (*)(void* context, const LogEntry* entry);

// Takes the whole queue; shows each entry to the visitor (may be null) in
// order, then submits a janitor job that writes and frees the list. When no
// job can be submitted the list is written here and now.
void log_publish(LogEntryVisitor visitor, void* context);

// Writes every queued line out now, in order after the lines already handed
// to the janitor, and waits up to timeout_ms for that to finish; when the
// janitor cannot take the job in time the caller's thread writes the rest
// itself. For the main thread when the simulation thread cannot publish
// (a tick that does not return) or the process ends without it.
// max_message_bytes (0: no limit) cuts what this thread writes itself, so
// a process that must end now is not held up writing megabyte lines.
void log_flush_now(uint32_t timeout_ms, size_t max_message_bytes = 0);
