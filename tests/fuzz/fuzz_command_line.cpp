// libFuzzer target: any bytes as a command line (arguments separated by NUL
// bytes), through the engine's scan and the line the script layer is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/config/command_line.hpp"
#include "engine/config/cvars.hpp"

namespace {

bool register_variables() {
    cvar_register("renderer.fullscreen", CVAR_TYPE_BOOL, "d", nullptr, "false");
    cvar_register("renderer.start_headless", CVAR_TYPE_BOOL, "d", nullptr, "false");
    cvar_register("renderer.vsync", CVAR_TYPE_BOOL, "d", nullptr, "true");
    cvar_register("game_metadata.hd", CVAR_TYPE_BOOL, "d", nullptr, "false");
    cvar_lock("game_metadata.hd");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = register_variables();
    (void)registered;
    std::vector<std::string> args{"/opt/korvex/korvex"};
    std::string current;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);
    StartupOptions options;
    std::string failure;
    const bool ok = scan_command_line(args, &options, &failure);
    if (ok != failure.empty()) std::abort();
    std::vector<std::string> dropped;
    const std::string joined = join_command_line_for_script(args, &dropped);
    // The script's line and the engine's reading end at the same argument.
    if (args.size() - dropped.size() != command_line_kept_count(args)) std::abort();
    if (joined.size() > kScriptCommandLineLimit) std::abort();
    return 0;
}
