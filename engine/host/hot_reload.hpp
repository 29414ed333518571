// Loading game source files into the running interpreter. The runtime
// decides which files are due and queues their paths; once per tick the
// simulation thread takes the queue and evaluates each file at top level.
#pragma once

#include <string>
#include <string_view>

struct ScriptHost;

// Takes the runtime's reload list and loads every path in it, including
// paths queued while a file runs. Returns how many paths the list held when
// it was first returned (the caller calls reload_complete when above 0).
int hot_reload_pass(ScriptHost* host);

// True when the path names compiled code: its last "." starts ".rbc", any case.
bool hot_reload_is_compiled_path(std::string_view path);

// The collected parse errors as "line L:C: message\n" lines, each at most
// 254 characters, the whole cut at 2999.
struct ParseErrorLine {
    int line;
    int column;
    const char* message;
};
std::string hot_reload_error_text(const ParseErrorLine* errors, size_t count);
