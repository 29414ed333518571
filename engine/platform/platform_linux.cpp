// Linux: arguments already arrive as UTF-8 and there is no debugger channel
// for log lines, so this layer is thin.
#include "engine/platform/platform.hpp"

#include <time.h>
#include <unistd.h>

namespace korvex::platform {

LocalTime local_time_now() {
    time_t now = time(nullptr);
    struct tm tm_local {};
    localtime_r(&now, &tm_local);
    return LocalTime{tm_local.tm_year + 1900, tm_local.tm_mon + 1, tm_local.tm_mday,
                     tm_local.tm_hour, tm_local.tm_min, tm_local.tm_sec};
}

bool stdout_is_console() { return isatty(STDOUT_FILENO) == 1; }

void debugger_output(const char*) {}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = 0; i < argc; i++) args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

}  // namespace korvex::platform

#include <limits.h>

namespace korvex::platform {

std::string executable_path() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return std::string();
    buffer[n] = '\0';
    return std::string(buffer);
}

}  // namespace korvex::platform
