// The few operating-system services the engine needs beyond SDL. One
// implementation per platform lives beside this header; the rest of the
// engine stays free of platform conditionals.
#pragma once

#include <string>
#include <vector>

namespace korvex::platform {

// Calendar time in the local time zone, as the log's first line prints it.
struct LocalTime {
    int year;
    int month;   // 1-12
    int day;     // 1-31
    int hour;
    int minute;
    int second;
};

LocalTime local_time_now();

// True when standard output is an interactive console (a character device),
// which decides whether log lines are coloured by default.
bool stdout_is_console();

// Hands one log line to an attached debugger, without a line terminator.
// Platforms without such a channel ignore it.
void debugger_output(const char* utf8_line);

// The process arguments as UTF-8 strings, executable path first.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace korvex::platform

namespace korvex::platform {

// Absolute path of the running executable, or "" when it cannot be found.
std::string executable_path();

}  // namespace korvex::platform
