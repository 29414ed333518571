// The engine's reading of the command line. Engine switches act at once
// (most set cvars); everything else is left to the script layer, which gets
// the whole line as one string.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct StartupOptions {
    std::optional<std::string> game_directory;  // first argument without a leading "-"
    bool production = false;                     // --production
};

constexpr size_t kScriptCommandLineLimit = 253;

// How many leading arguments (the executable path included) fit the
// script layer's limit: each counts its length plus one blank, and the
// first that takes the running count past kScriptCommandLineLimit ends the
// line, with every argument after it.
size_t command_line_kept_count(const std::vector<std::string>& args);

// Scans args[1..] in order, as far as command_line_kept_count reaches (the
// rest reaches neither side: engine and script read the same arguments). Returns false with the startup-failure text in
// *failure when --eval or --test comes before the game directory.
bool scan_command_line(const std::vector<std::string>& args, StartupOptions* options, std::string* failure);

// The line as the script layer receives it: each argument (the executable
// path first) followed by one blank, while the running count stays within
// 253 characters. Every argument that would cross the limit, and every one
// after it, is left out and named in *dropped.
std::string join_command_line_for_script(const std::vector<std::string>& args, std::vector<std::string>* dropped);
