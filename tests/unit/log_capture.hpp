// Reads what the engine logged: until logging starts every line waits in the
// queue, so taking the queue is the capture.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/logging/log.hpp"

struct LoggedLine {
    int32_t level;
    std::string subsystem;
    std::string message;
    bool operator==(const LoggedLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const LoggedLine& line) {
    return os << "[" << line.level << " " << line.subsystem << "] " << line.message;
}

inline void ensure_logging() {
    static const bool ready = [] {
        SDL_Init(0);
        return log_is_initialized() || log_init();
    }();
    ASSERT_TRUE(ready);
}

// The queued lines at or above min_level, oldest first; the queue is emptied.
inline std::vector<LoggedLine> take_log(int32_t min_level = LOG_LEVEL_DEBUG) {
    std::vector<LoggedLine> lines;
    LogEntry* entries = log_take_all();
    for (const LogEntry* e = entries; e != nullptr; e = e->next) {
        if (e->level >= min_level) lines.push_back({e->level, e->subsystem, e->message});
    }
    log_free_entries(entries);
    return lines;
}

// How many queued lines mention the text (the queue is emptied).
inline int log_lines_mentioning(const std::string& text) {
    int count = 0;
    LogEntry* lines = log_take_all();
    for (LogEntry* e = lines; e; e = e->next) count += std::strstr(e->message, text.c_str()) ? 1 : 0;
    log_free_entries(lines);
    return count;
}
