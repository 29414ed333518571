#include "engine/config/command_line.hpp"

#include "engine/config/cvars.hpp"

namespace {

const char* kEvalNeedsGameDir =
    "The game directory must be provided as the first argument to ./korvex if you want to use --eval.";
const char* kTestNeedsGameDir =
    "The game directory must be provided as the first argument to ./korvex if you want to use --test.";

}  // namespace

size_t command_line_kept_count(const std::vector<std::string>& args) {
    size_t count = 0;
    for (size_t i = 0; i < args.size(); i++) {
        count += args[i].size() + 1;
        if (count > kScriptCommandLineLimit) return i;
    }
    return args.size();
}

bool scan_command_line(const std::vector<std::string>& args, StartupOptions* options, std::string* failure) {
    // The engine reads no further than the script layer is given: an
    // argument one side acted on and the other never saw (a --no-tick that
    // made the engine headless while the script kept ticking) leaves a run
    // neither side can finish.
    const size_t kept = command_line_kept_count(args);
    for (size_t i = 1; i < kept; i++) {
        const std::string& arg = args[i];
        if (arg.empty() || arg[0] != '-') {
            if (!options->game_directory) options->game_directory = arg;
            continue;
        }
        // One, two or three dashes all select the same switch.
        std::string name = arg.substr(arg.find_first_not_of('-') == std::string::npos
                                          ? arg.size()
                                          : arg.find_first_not_of('-'));
        if (name == "fullscreen") {
            cvar_set("renderer.fullscreen", "true");
        } else if (name == "windowed") {
            cvar_set("renderer.fullscreen", "false");
        } else if (name == "no-tick") {
            cvar_set("renderer.start_headless", "true");
        } else if (name == "test") {
            if (!options->game_directory) {
                *failure = kTestNeedsGameDir;
                return false;
            }
            cvar_set("renderer.start_headless", "true");
        } else if (name == "eval") {
            if (!options->game_directory) {
                *failure = kEvalNeedsGameDir;
                return false;
            }
        } else if (name == "production") {
            options->production = true;
        } else if (name == "set") {
            if (i + 2 >= kept) break;  // incomplete: nothing is set and the scan ends
            cvar_set(args[i + 1].c_str(), args[i + 2].c_str());
            i += 2;
        }
        // Any other switch belongs to the script layer.
    }
    return true;
}

std::string join_command_line_for_script(const std::vector<std::string>& args, std::vector<std::string>* dropped) {
    std::string joined;
    // Once one argument is dropped all later ones are too.
    const size_t kept = command_line_kept_count(args);
    for (size_t i = 0; i < args.size(); i++) {
        if (i >= kept) {
            if (dropped) dropped->push_back(args[i]);
            continue;
        }
        joined += args[i];
        joined += ' ';
    }
    return joined;
}
