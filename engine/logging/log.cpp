// The logging facility. Producers only format and append to a locked queue;
// whoever takes the queue (the janitor job each tick, or shutdown) does the
// slow part: stdout, the log file and the debugger channel.
#include "engine/logging/log.hpp"

#include <SDL.h>
#include <physfs.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/build_info.hpp"
#include "engine/config/cvars.hpp"
#include "engine/files/direct_write.hpp"
#include "engine/files/path_rules.hpp"
#include "engine/platform/platform.hpp"


namespace {

constexpr int kThrottleLimit = 30;
constexpr const char* kThrottleMessage = "(Too many logs entries like this, not logging it again.)";

// Entries without a subsystem point at this literal instead of a copy, so
// the start-time filter can tell "no subsystem" apart from a real "???".
constexpr const char* kNoSubsystem = "???";
constexpr const char* kNoMessage = "(null)";

std::atomic<bool> g_initialized{false};
std::atomic<bool> g_started{false};
std::atomic<int32_t> g_threshold{LOG_LEVEL_DEBUG};
// Set once the log.* variables are registered; until then writing uses the
// development defaults (the storages below hold nothing meaningful yet).
std::atomic<bool> g_cvars_ready{false};

SDL_mutex* g_lock = nullptr;  // guards the queue, g_started's transition and g_filters
LogEntry* g_head = nullptr;
LogEntry* g_tail = nullptr;
std::vector<std::string> g_filters;

// Only the thread writing entries (janitor or shutdown) touches the file
// and the failure bookkeeping below.
PHYSFS_File* g_file = nullptr;

// A write that failed (a full disk) is not the end of the log file: lines
// are counted while it fails, a new try is made at most once per retry
// interval, and the first write that succeeds again is a line saying how
// many were lost.
struct FileFailure {
    bool failing = false;
    bool line_cut = false;      // the failed write left part of a line
    uint64_t lines_lost = 0;
    uint64_t next_try_ms = 0;
    int error = 0;              // errno of the failure
};
FileFailure g_file_failure;
uint32_t g_retry_interval_ms = kLogFileRetryIntervalMs;

// The system's reason for a failed write: the library's code translated
// back where it names one (its own bookkeeping may have changed errno
// since), else errno as the write left it.
int write_error_reason(PHYSFS_ErrorCode code, int saved_errno) {
    switch (code) {
        case PHYSFS_ERR_NO_SPACE: return ENOSPC;
        case PHYSFS_ERR_PERMISSION: return EACCES;
        case PHYSFS_ERR_READ_ONLY: return EROFS;
        case PHYSFS_ERR_OUT_OF_MEMORY: return ENOMEM;
        case PHYSFS_ERR_IO: return EIO;
        default: return saved_errno != 0 ? saved_errno : EIO;
    }
}

int64_t physfs_file_write(const void* data, uint64_t len, int* error) {
    const char* bytes = static_cast<const char*>(data);
    uint64_t done = 0;
    *error = 0;
    // A short write (the disk filled up during it) says nothing about why;
    // writing the rest does.
    while (done < len) {
        PHYSFS_getLastErrorCode();
        errno = 0;
        const PHYSFS_sint64 written = PHYSFS_writeBytes(g_file, bytes + done, len - done);
        if (written > 0) {
            done += static_cast<uint64_t>(written);
            continue;
        }
        const int saved = errno;
        *error = write_error_reason(PHYSFS_getLastErrorCode(), saved);
        break;
    }
    return static_cast<int64_t>(done);
}
LogFileWrite g_file_write = physfs_file_write;

// Standard output that failed once (a closed pipe) is not written again.
std::atomic<bool> g_stdout_closed{false};

// The engine reads its log variables straight from these storages, so the
// per-line switches cost an atomic load and follow run-time changes.
CvarStorage s_filename;
CvarStorage s_level;
CvarStorage s_filter_subsystems;
CvarStorage s_stdout;
CvarStorage s_timing;
CvarStorage s_level_char;
CvarStorage s_subsystem;
CvarStorage s_stdout_color;

struct LevelName {
    const char* name;
    int32_t level;
};
constexpr LevelName kLevelNames[] = {
    {"spam", LOG_LEVEL_SPAM},   {"debug", LOG_LEVEL_DEBUG},
    {"info", LOG_LEVEL_INFO},   {"warn", LOG_LEVEL_WARN},
    {"error", LOG_LEVEL_ERROR}, {"unfiltered", LOG_LEVEL_UNFILTERED},
    {"nothing", LOG_LEVEL_NOTHING},
};

// One block: the entry, then the subsystem text, then room for the message.
LogEntry* allocate_entry(const char* subsystem, int32_t level, size_t message_len) {
    const size_t sub_len = subsystem ? strlen(subsystem) + 1 : 0;
    auto* entry = static_cast<LogEntry*>(malloc(sizeof(LogEntry) + sub_len + message_len + 1));
    if (!entry) return nullptr;
    char* text = reinterpret_cast<char*>(entry + 1);
    if (subsystem) {
        memcpy(text, subsystem, sub_len);
        entry->subsystem = text;
        text += sub_len;
    } else {
        entry->subsystem = kNoSubsystem;
    }
    entry->level = level;
    entry->ticks = SDL_GetTicks();
    entry->message = text;
    entry->next = nullptr;
    return entry;
}

LogEntry* make_entry(const char* subsystem, int32_t level, const char* text) {
    if (!text) text = kNoMessage;
    const size_t len = strlen(text);
    LogEntry* entry = allocate_entry(subsystem, level, len);
    if (entry) memcpy(const_cast<char*>(entry->message), text, len + 1);
    return entry;
}

// Formats straight into the entry block, so a queued line costs one allocation.
LogEntry* make_entry_v(const char* subsystem, int32_t level, const char* fmt, va_list ap) {
    if (!fmt) return make_entry(subsystem, level, nullptr);
    va_list measure;
    va_copy(measure, ap);
    const int len = vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (len < 0) return nullptr;
    LogEntry* entry = allocate_entry(subsystem, level, static_cast<size_t>(len));
    if (entry) vsnprintf(const_cast<char*>(entry->message), static_cast<size_t>(len) + 1, fmt, ap);
    return entry;
}

// Caller holds g_lock.
bool subsystem_filtered(const char* subsystem) {
    if (subsystem == kNoSubsystem) return false;
    for (const std::string& filter : g_filters) {
        if (SDL_strcasecmp(filter.c_str(), subsystem) == 0) return true;
    }
    return false;
}

// Caller holds g_lock.
bool entry_rejected(const LogEntry* entry) {
    return entry->level < g_threshold.load(std::memory_order_relaxed) || subsystem_filtered(entry->subsystem);
}

// Appends at the tail, or drops the entry when logging has started and the
// entry fails the threshold or the subsystem filter.
void enqueue(LogEntry* entry) {
    SDL_LockMutex(g_lock);
    if (g_started.load(std::memory_order_relaxed) && entry_rejected(entry)) {
        SDL_UnlockMutex(g_lock);
        free(entry);
        return;
    }
    if (g_tail) {
        g_tail->next = entry;
    } else {
        g_head = entry;
    }
    g_tail = entry;
    SDL_UnlockMutex(g_lock);
}

bool below_threshold(int32_t level) { return level < g_threshold.load(std::memory_order_relaxed); }

void log_formatted(const char* subsystem, int32_t level, const char* fmt, va_list ap) {
    if (!g_initialized.load(std::memory_order_acquire) || below_threshold(level)) return;
    LogEntry* entry = make_entry_v(subsystem, level, fmt, ap);
    if (entry) enqueue(entry);
}

LogEntry* detach_queue() {
    SDL_LockMutex(g_lock);
    LogEntry* list = g_head;
    g_head = g_tail = nullptr;
    SDL_UnlockMutex(g_lock);
    return list;
}

void append_format(char* out, size_t size, size_t* pos, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void append_format(char* out, size_t size, size_t* pos, const char* fmt, ...) {
    if (*pos + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(out + *pos, size - *pos, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    *pos += static_cast<size_t>(n);
    if (*pos > size - 1) *pos = size - 1;
}

bool read_switch(const CvarStorage& storage, bool fallback) {
    return g_cvars_ready.load(std::memory_order_acquire) ? cvar_read_bool(storage) : fallback;
}

std::string format_line(const LogEntry& entry, const LogLineParts& parts) {
    // Level char + blank, up to 7 digits of seconds + blank, brackets and blank.
    const size_t size = strlen(entry.subsystem) + strlen(entry.message) + 32;
    std::string line(size, '\0');
    log_format_line(entry, parts, line.data(), static_cast<unsigned>(size));
    line.resize(strlen(line.c_str()));
    return line;
}

// One whole write; false with *error set when not every byte went out.
bool file_write_all(const std::string& bytes, int* error, bool* partly) {
    const int64_t written = g_file_write(bytes.data(), bytes.size(), error);
    if (written == static_cast<int64_t>(bytes.size())) return true;
    *partly = written > 0;
    if (*error == 0) *error = EIO;
    return false;
}

std::string gap_line(const FileFailure& failure) {
    char message[256];
    if (failure.error == ENOSPC || failure.error == EDQUOT) {
        snprintf(message, sizeof message, "%llu lines lost while the disk was full",
                 static_cast<unsigned long long>(failure.lines_lost));
    } else {
        snprintf(message, sizeof message, "%llu lines lost while the log file could not be written (%s)",
                 static_cast<unsigned long long>(failure.lines_lost), strerror(failure.error));
    }
    LogEntry entry{LOG_LEVEL_WARN, static_cast<uint32_t>(SDL_GetTicks64()), "Engine", message, nullptr};
    LogLineParts parts;
    parts.level_char = read_switch(s_level_char, true);
    parts.timing = read_switch(s_timing, true);
    parts.subsystem = read_switch(s_subsystem, true);
    return format_line(entry, parts);
}

void write_to_file(const std::string& line) {
    if (!g_file) return;
    FileFailure& failure = g_file_failure;
    const uint64_t now = SDL_GetTicks64();
    std::string bytes;
    if (failure.failing) {
        if (now < failure.next_try_ms) {
            failure.lines_lost++;
            return;
        }
        // A line cut short by the failure is ended first; then the gap.
        if (failure.line_cut) bytes += "\r\n";
        bytes += gap_line(failure) + "\r\n";
    }
    bytes += line;
    bytes += "\r\n";
    int error = 0;
    bool partly = false;
    if (file_write_all(bytes, &error, &partly)) {
        failure = FileFailure{};
        return;
    }
    const bool first = !failure.failing;
    failure.failing = true;
    failure.line_cut = failure.line_cut || partly;
    failure.lines_lost++;
    failure.error = error;
    failure.next_try_ms = now + g_retry_interval_ms;
    if (first) {
        // Queued like any line: standard output has it; in the file the
        // gap line stands for it and the lines lost with it.
        engine_log_error("Engine", "Failed to write the log file: %s (errno %d). Trying again every %u ms; the "
                         "lines meanwhile are counted.", strerror(error), error, g_retry_interval_ms);
    }
}

void write_to_stdout(const LogEntry& entry, const std::string& line) {
    if (!read_switch(s_stdout, true)) return;
    const char* color = read_switch(s_stdout_color, korvex::platform::stdout_is_console())
                            ? log_level_color(entry.level)
                            : nullptr;
    // One fwrite per line: stdio locks the stream per call, so lines from
    // concurrent writers never interleave mid-line.
    std::string out;
    if (color) {
        out.reserve(line.size() + 12);
        out.append("\x1b[").append(color).append("m").append(line).append("\x1b[m\n");
    } else {
        out.reserve(line.size() + 1);
        out.append(line).append("\n");
    }
    if (g_stdout_closed.load(std::memory_order_relaxed)) return;
    errno = 0;
    const bool ok = fwrite(out.data(), 1, out.size(), stdout) == out.size() && fflush(stdout) == 0;
    if (!ok) {
        const int error = errno != 0 ? errno : EIO;
        clearerr(stdout);
        // Once: a reader that went away (`| head`) will not come back.
        if (!g_stdout_closed.exchange(true)) {
            engine_log_error("Engine", "Standard output cannot be written (%s); log lines go to the log file only.",
                             strerror(error));
        }
    }
}

bool split_filters(const std::string& list) {
    try {
        size_t start = 0;
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            size_t b = start, e = comma;
            while (b < e && list[b] == ' ') b++;
            while (e > b && list[e - 1] == ' ') e--;
            if (e > b) {
                std::string piece = list.substr(b, e - b);
                bool seen = false;
                for (const std::string& f : g_filters) {
                    if (SDL_strcasecmp(f.c_str(), piece.c_str()) == 0) seen = true;
                }
                if (!seen) g_filters.push_back(std::move(piece));
            }
            start = comma + 1;
        }
    } catch (const std::bad_alloc&) {
        SDL_OutOfMemory();
        return false;
    }
    return true;
}

}  // namespace

bool log_init() {
    if (g_initialized.load()) return true;

    g_started.store(false);
    g_cvars_ready.store(false);
    g_stdout_closed.store(false);
    g_filters.clear();
    log_free_entries(g_head);
    g_head = g_tail = nullptr;
    g_threshold.store(LOG_LEVEL_DEBUG);

    // SDL mutexes are recursive, which log_throttled relies on.
    g_lock = SDL_CreateMutex();
    if (!g_lock) return false;
    g_initialized.store(true, std::memory_order_release);

    const korvex::platform::LocalTime now = korvex::platform::local_time_now();
    engine_log_unfiltered("Engine", "Log started at %d/%d/%d %d:%d:%d", now.year, now.month, now.day, now.hour,
                          now.minute, now.second);
    engine_log_unfiltered("Engine", "This copy of the engine is git hash %s, built on %s, at %s", kBuildGitHash,
                          kBuildDate, kBuildTime);
    engine_log_unfiltered("Engine", "Platform: %s", SDL_GetPlatform());
    return true;
}

bool log_start() {
    if (!g_initialized.load(std::memory_order_acquire)) {
        SDL_SetError("Logging is not initialised");
        return false;
    }

    bool production = false;
    if (auto deployment = cvar_find("game_metadata.deployment"); deployment && deployment->storage) {
        production = cvar_read_bool(*deployment->storage);
    }
    // Without metadata there is no game id, so no default log file either.
    std::string default_filename;
    if (auto gameid = cvar_find("game_metadata.gameid"); gameid && gameid->storage) {
        const std::string id = cvar_read_string(*gameid->storage);
        if (!id.empty()) default_filename = id + ".log";
    }
    const char* default_level = production ? "info" : "debug";

    struct Registration {
        const char* name;
        CvarType type;
        const char* description;
        CvarStorage* storage;
        const char* default_text;
    };
    const Registration registrations[] = {
        {"log.filename", CVAR_TYPE_STRING, "filename to write log data to", &s_filename, default_filename.c_str()},
        {"log.level", CVAR_TYPE_STRING,
         "One of [spam, debug, info, warn, error, unfiltered, nothing]. Filter out everything less than.", &s_level,
         default_level},
        {"log.filter_subsystems", CVAR_TYPE_STRING, "Comma-separated list of subsystems to ignore logging for",
         &s_filter_subsystems, ""},
        {"log.stdout", CVAR_TYPE_BOOL, "True if we should write logs to stdout", &s_stdout,
         production ? "false" : "true"},
        {"log.timing", CVAR_TYPE_BOOL, "True if we should include the timing in the log output", &s_timing, "true"},
        {"log.level_char", CVAR_TYPE_BOOL, "True if we should include the logging level character in the log output",
         &s_level_char, "true"},
        {"log.subsystem", CVAR_TYPE_BOOL, "True if we should include the subsystem name in the log output",
         &s_subsystem, "true"},
        {"log.stdout_color", CVAR_TYPE_BOOL, "True if we should colorize logs sent to stdout", &s_stdout_color,
         korvex::platform::stdout_is_console() ? "true" : "false"},
    };
    for (const Registration& r : registrations) {
        if (!cvar_register(r.name, r.type, r.description, r.storage, r.default_text)) return false;
    }
    g_cvars_ready.store(true, std::memory_order_release);
    cvar_lock("log.filename");
    cvar_lock("log.level");
    cvar_lock("log.filter_subsystems");

    const std::string level_text = cvar_read_string(s_level);
    int32_t threshold = -1;
    for (const LevelName& l : kLevelNames) {
        if (level_text == l.name) threshold = l.level;
    }
    if (threshold == -1) {
        engine_log_error("Engine", "Cvar log.level value '%s' is unknown. Defaulting to '%s'.", level_text.c_str(),
                         default_level);
        threshold = production ? LOG_LEVEL_INFO : LOG_LEVEL_DEBUG;
    }

    const std::string filter_text = cvar_read_string(s_filter_subsystems);
    if (!filter_text.empty()) {
        SDL_LockMutex(g_lock);
        const bool ok = split_filters(filter_text);
        SDL_UnlockMutex(g_lock);
        if (!ok) return false;
    }

    const std::string filename = cvar_read_string(s_filename);
    // Before a write directory exists (a startup failure while mounting)
    // there is nowhere for a log file: standard output has the lines.
    if (!filename.empty() && PHYSFS_isInit() && PHYSFS_getWriteDir() != nullptr) {
        const std::string path = filename.find('/') == std::string::npos ? "logs/" + filename : filename;
        if (g_file) PHYSFS_close(g_file);
        g_file = nullptr;
        // The folders of a path like "out/my.log" are made inside the write
        // directory; a path that could leave it is never used.
        const bool confined = relative_path_is_confined(path);
        const size_t slash = path.rfind('/');
        if (confined && slash != std::string::npos) PHYSFS_mkdir(path.substr(0, slash).c_str());
        if (confined) {
            // Made owner-only before the first line goes in; a file left by an
            // earlier run is replaced, not reused, so nobody keeps a way in.
            const std::string write_dir = PHYSFS_getWriteDir();
            delete_file_below(write_dir, path);
            write_file_below(write_dir, path, "", false);
            g_file = PHYSFS_openWrite(path.c_str());
        }
        g_file_failure = FileFailure{};
        if (!confined) {
            engine_log_error("Engine", "Refusing log file '%s': it must be a relative path inside the write directory.",
                             path.c_str());
            engine_log_error("Engine", "Continuing on without log file, hoping this log info is going elsewhere, too.");
        } else if (!g_file) {
            log_fs_error("Failed to open logfile '%s'", path.c_str());
            engine_log_error("Engine", "Continuing on without log file, hoping this log info is going elsewhere, too.");
        }
    }

    // Lines queued during boot were accepted unfiltered; now that the
    // threshold and filters are known, hold them to the same rules.
    SDL_LockMutex(g_lock);
    g_threshold.store(threshold);
    g_started.store(true);
    LogEntry** link = &g_head;
    LogEntry* last = nullptr;
    while (LogEntry* entry = *link) {
        if (entry_rejected(entry)) {
            *link = entry->next;
            free(entry);
        } else {
            last = entry;
            link = &entry->next;
        }
    }
    g_tail = last;
    SDL_UnlockMutex(g_lock);
    return true;
}

bool log_is_initialized() { return g_initialized.load(std::memory_order_acquire); }
bool log_is_started() { return g_started.load(std::memory_order_acquire); }
int32_t log_threshold() { return g_threshold.load(); }

void log_message(const char* subsystem, int32_t level, const char* text) {
    if (!g_initialized.load(std::memory_order_acquire)) return;
    // Cheap early drop; enqueue makes the authoritative check under the lock.
    if (g_started.load(std::memory_order_relaxed) && below_threshold(level)) return;
    LogEntry* entry = make_entry(subsystem, level, text);
    if (entry) enqueue(entry);
}

#define KORVEX_LOG_LEVEL_FUNCTION(function, level)            \
    void function(const char* subsystem, const char* fmt, ...) { \
        va_list ap;                                           \
        va_start(ap, fmt);                                    \
        log_formatted(subsystem, level, fmt, ap);             \
        va_end(ap);                                           \
    }

KORVEX_LOG_LEVEL_FUNCTION(engine_log_spam, LOG_LEVEL_SPAM)
KORVEX_LOG_LEVEL_FUNCTION(engine_log_debug, LOG_LEVEL_DEBUG)
KORVEX_LOG_LEVEL_FUNCTION(engine_log_info, LOG_LEVEL_INFO)
KORVEX_LOG_LEVEL_FUNCTION(engine_log_warn, LOG_LEVEL_WARN)
KORVEX_LOG_LEVEL_FUNCTION(engine_log_error, LOG_LEVEL_ERROR)
KORVEX_LOG_LEVEL_FUNCTION(engine_log_unfiltered, LOG_LEVEL_UNFILTERED)

#undef KORVEX_LOG_LEVEL_FUNCTION

void log_throttled(int* counter, const char* subsystem, int32_t level, const char* fmt, ...) {
    if (!counter || !g_initialized.load(std::memory_order_acquire)) return;

    // The counter belongs to a call site that several threads may share.
    SDL_LockMutex(g_lock);
    const int call = *counter < kThrottleLimit ? ++*counter : 0;
    SDL_UnlockMutex(g_lock);
    if (call == 0 || below_threshold(level)) return;

    va_list ap;
    va_start(ap, fmt);
    LogEntry* entry = make_entry_v(subsystem, level, fmt, ap);
    va_end(ap);
    if (call < kThrottleLimit) {
        if (entry) enqueue(entry);
        return;
    }

    // The last line and its notice go in under one hold of the (recursive)
    // lock so no other thread's line lands between them.
    LogEntry* notice = make_entry(subsystem, level, kThrottleMessage);
    SDL_LockMutex(g_lock);
    if (entry) enqueue(entry);
    if (notice) enqueue(notice);
    SDL_UnlockMutex(g_lock);
}

void log_fs_error(const char* fmt, ...) {
    if (!g_initialized.load(std::memory_order_acquire) || below_threshold(LOG_LEVEL_ERROR)) return;
    const PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
    const char* reason = code == PHYSFS_ERR_OK ? nullptr : PHYSFS_getErrorByCode(code);
    if (!reason) reason = "no error";

    va_list ap;
    va_start(ap, fmt);
    va_list measure;
    va_copy(measure, ap);
    const int len = fmt ? vsnprintf(nullptr, 0, fmt, measure) : 0;
    va_end(measure);
    if (len < 0) {
        va_end(ap);
        return;
    }
    const size_t suffix_len = strlen(reason) + 3;  // " (" reason ")"
    LogEntry* entry = allocate_entry("Engine", LOG_LEVEL_ERROR, static_cast<size_t>(len) + suffix_len);
    if (entry) {
        char* text = const_cast<char*>(entry->message);
        if (fmt) vsnprintf(text, static_cast<size_t>(len) + 1, fmt, ap);
        text[len] = '\0';
        snprintf(text + len, suffix_len + 1, " (%s)", reason);
    }
    va_end(ap);
    if (entry) enqueue(entry);
}

LogEntry* log_take_all() {
    if (!g_initialized.load(std::memory_order_acquire)) return nullptr;
    return detach_queue();
}

void log_write_entries(const LogEntry* entries) {
    for (const LogEntry* entry = entries; entry; entry = entry->next) {
        LogLineParts parts;
        parts.level_char = read_switch(s_level_char, true);
        parts.timing = read_switch(s_timing, true);
        parts.subsystem = read_switch(s_subsystem, true);
        const std::string line = format_line(*entry, parts);
        write_to_file(line);
        write_to_stdout(*entry, line);
        korvex::platform::debugger_output(line.c_str());
    }
}

void log_set_file_write_for_testing(LogFileWrite write, uint32_t retry_interval_ms) {
    g_file_write = write ? write : physfs_file_write;
    g_retry_interval_ms = write ? retry_interval_ms : kLogFileRetryIntervalMs;
    g_file_failure = FileFailure{};
}

void log_free_entries(LogEntry* entries) {
    while (entries) {
        LogEntry* next = entries->next;
        free(entries);
        entries = next;
    }
}

void log_shutdown() {
    if (!g_initialized.load(std::memory_order_acquire)) return;

    log_message("Engine", LOG_LEVEL_UNFILTERED, "Logging shutting down");
    // A file that has been failing gets one last try, whatever the interval.
    g_file_failure.next_try_ms = 0;
    LogEntry* list = detach_queue();
    log_write_entries(list);
    log_free_entries(list);
    if (g_file) {
        PHYSFS_close(g_file);
        g_file = nullptr;
    }

    g_initialized.store(false, std::memory_order_release);
    // Writing the last batch may itself have logged (a failed file write);
    // those lines still reach stdout now that the file is closed.
    list = detach_queue();
    log_write_entries(list);
    log_free_entries(list);

    SDL_DestroyMutex(g_lock);
    g_lock = nullptr;
    g_started.store(false);
    g_cvars_ready.store(false, std::memory_order_release);
    g_filters.clear();
    g_threshold.store(LOG_LEVEL_DEBUG);
}

char log_level_char(int32_t level) {
    switch (level) {
        case LOG_LEVEL_SPAM: return '.';
        case LOG_LEVEL_DEBUG: return '?';
        case LOG_LEVEL_INFO: return '-';
        case LOG_LEVEL_WARN: return '#';
        case LOG_LEVEL_ERROR: return '!';
        case LOG_LEVEL_UNFILTERED: return '*';
        default: return '?';
    }
}

const char* log_level_color(int32_t level) {
    switch (level) {
        case LOG_LEVEL_SPAM: return "90";
        case LOG_LEVEL_DEBUG: return "92";
        case LOG_LEVEL_INFO: return "97";
        case LOG_LEVEL_WARN: return "93";
        case LOG_LEVEL_ERROR: return "91";
        case LOG_LEVEL_UNFILTERED: return "96";
        default: return nullptr;
    }
}

void log_format_line(const LogEntry& entry, const LogLineParts& parts, char* out, unsigned out_size) {
    if (!out || out_size == 0) return;
    out[0] = '\0';
    size_t pos = 0;
    if (parts.level_char) append_format(out, out_size, &pos, "%c ", log_level_char(entry.level));
    if (parts.timing) append_format(out, out_size, &pos, "%06u ", static_cast<unsigned>(entry.ticks / 1000));
    if (parts.subsystem) append_format(out, out_size, &pos, "[%s] ", entry.subsystem ? entry.subsystem : kNoSubsystem);
    append_format(out, out_size, &pos, "%s", entry.message ? entry.message : kNoMessage);
}
