// libFuzzer target: any bytes as game_metadata.txt and as cvars.txt, line
// by line through the metadata reader and the console-variable loader, with
// a variable of every type registered to take the values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config/cvars.hpp"
#include "engine/config/key_value.hpp"
#include "engine/config/metadata.hpp"

namespace {

bool register_variables() {
    metadata_register_cvars();
    cvar_register("fuzz.string", CVAR_TYPE_STRING, "s", nullptr, "");
    cvar_register("fuzz.int", CVAR_TYPE_INT, "i", nullptr, "0");
    cvar_register("fuzz.uint", CVAR_TYPE_UINT, "u", nullptr, "0");
    cvar_register("fuzz.float", CVAR_TYPE_FLOAT, "f", nullptr, "0");
    cvar_register("fuzz.bool", CVAR_TYPE_BOOL, "b", nullptr, "false");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = register_variables();
    (void)registered;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines = split_lines(text);
    metadata_apply_lines(&lines);
    cvar_load_lines("metadata/cvars.txt", lines);
    // Values set from the file are read back by every type's reader.
    for (const char* name : {"fuzz.string", "fuzz.int", "fuzz.uint", "fuzz.float", "fuzz.bool",
                             "game_metadata.gametitle", "game_metadata.hd"}) {
        cvar_get_value(name);
    }
    return 0;
}
