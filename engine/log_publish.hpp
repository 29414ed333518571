// Once per tick the queued log lines are handed to the game's console and
// then written out by the last janitor thread, off the simulation thread.
#pragma once

#include "engine/log.hpp"

using LogEntryVisitor = void (*)(void* context, const LogEntry* entry);

// Takes the whole queue; shows each entry to the visitor (may be null) in
// order, then submits a janitor job that writes and frees the list. When no
// job can be submitted the list is written here and now.
void log_publish(LogEntryVisitor visitor, void* context);
