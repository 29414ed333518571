// The engine's single logging facility. Any thread may log; lines are queued
// under a lock and written elsewhere (a janitor job, or shutdown), so logging
// never does I/O on the caller's thread.
#pragma once

#include <cstdint>

enum LogLevel : int32_t {
    LOG_LEVEL_SPAM = 0,
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARN = 3,
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_UNFILTERED = 2147483646,
    LOG_LEVEL_NOTHING = 2147483647,
};

// One queued line, allocated as a single block together with its texts.
struct LogEntry {
    int32_t level;
    uint32_t ticks;        // milliseconds since SDL initialisation when queued
    const char* subsystem; // "???" when none was given
    const char* message;   // "(null)" when none was given
    LogEntry* next;
};

// First stage: lock, threshold debug, queue, and the three opening lines.
// Returns false with SDL's error text set when the lock cannot be created.
bool log_init();

// Second stage: registers the log.* cvars, applies threshold and subsystem
// filters (also to lines already queued) and opens the log file in the write
// directory when the virtual file system is up. False on failure.
bool log_start();

bool log_is_initialized();
bool log_is_started();

// Current threshold; lines below it are dropped once logging has started.
int32_t log_threshold();

void log_message(const char* subsystem, int32_t level, const char* text);

void engine_log_spam(const char* subsystem, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void engine_log_debug(const char* subsystem, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void engine_log_info(const char* subsystem, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void engine_log_warn(const char* subsystem, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void engine_log_error(const char* subsystem, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void engine_log_unfiltered(const char* subsystem, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// For call sites that may fire without bound: each site owns a counter that
// starts at 0. The first 30 calls log; the 30th adds a "too many" line.
void log_throttled(int* counter, const char* subsystem, int32_t level, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Logs at error level under "Engine" with the file system's last error text.
void log_fs_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Detaches the whole queue (oldest first); the caller owns the list.
LogEntry* log_take_all();

// Writes entries to the log file, standard output and the debugger channel,
// shaped by the log.* line-part cvars.
void log_write_entries(const LogEntry* entries);

void log_free_entries(LogEntry* entries);

// A log file write that fails (a full disk) is tried again at most this
// often; the lines in between are counted, and the first write that works
// again is preceded by "N lines lost while the disk was full".
constexpr uint32_t kLogFileRetryIntervalMs = 1000;

// The log file's write call: bytes written, or fewer with *error set to
// the errno value. Tests put a failing one in place (nullptr restores the
// real one) and choose the retry interval.
using LogFileWrite = int64_t (*)(const void* data, uint64_t len, int* error);
void log_set_file_write_for_testing(LogFileWrite write, uint32_t retry_interval_ms);

// Queues "Logging shutting down", writes everything, closes the file.
void log_shutdown();

// Builds one output line (without terminator) as log_write_entries would,
// from the given line-part switches. Exposed for tests.
struct LogLineParts {
    bool level_char = true;
    bool timing = true;
    bool subsystem = true;
};
void log_format_line(const LogEntry& entry, const LogLineParts& parts, char* out, unsigned out_size);
char log_level_char(int32_t level);
// The ANSI colour code for a level on standard output, or nullptr for a
// level without one (any value outside the named levels).
const char* log_level_color(int32_t level);
