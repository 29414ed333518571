/*
 * Game metadata lives in twenty cvars described by one table: name, file key, type, default and
 * required flag, each backed by the storage slot at the same index. metadata_register_cvars
 * registers and locks them once. metadata_read or metadata_apply_lines then unlocks them, resets
 * each to its default, applies the file's "key = value" lines, fills in derived values and locks
 * them again. metadata_force_set changes one value later by unlocking and relocking around its
 * set. While the variables are locked, a plain cvar_set on these names is refused with an error
 * line.
 */
#include "engine/config/metadata.hpp"

#include <string_view>

#include "engine/config/cvars.hpp"
#include "engine/config/key_value.hpp"
#include "engine/logging/log.hpp"
#include "engine/files/vfs.hpp"

namespace {

// metadata_force_set puts this in front of a bare key, so "deployment" becomes
// "game_metadata.deployment".
constexpr std::string_view kPrefix = "game_metadata.";

struct MetadataVar {
    const char* name;          // full cvar name
    // A null key (deployment, remote_hotload) makes find_file_key skip the entry, so the file
    // never sets it; only its default or metadata_force_set do.
    const char* key;           // key accepted in the file; nullptr when none
    CvarType type;
    const char* default_text;
    const char* description;
    // A required entry the file never names makes metadata_apply_lines return false, though its
    // default stays in effect.
    bool required;
};

// Registration order is the order of this table.
constexpr MetadataVar kVars[] = {
    {"game_metadata.devid", "devid", CVAR_TYPE_STRING, "korvex", "Developer ID (simple identifier)", true},
    {"game_metadata.devtitle", "devtitle", CVAR_TYPE_STRING, "Korvex LLC", "Actual developer name", true},
    {"game_metadata.gameid", "gameid", CVAR_TYPE_STRING, "hello-SDL", "Game ID (simple identifier)", true},
    {"game_metadata.gametitle", "gametitle", CVAR_TYPE_STRING,
     "Update metadata/game_metadata.txt in your mygame directory to change this title.", "Actual game name", true},
    {"game_metadata.version", "version", CVAR_TYPE_STRING, "1.0", "Game's version number", true},
    {"game_metadata.icon", "icon", CVAR_TYPE_STRING, "metadata/icon.png", "Game's icon filename", false},
    {"game_metadata.readme", "readme", CVAR_TYPE_STRING, "", "Game's README filename", false},
    {"game_metadata.deployment", nullptr, CVAR_TYPE_BOOL, "false", "True if this is a production build", false},
    {"game_metadata.compile_ruby", "compile_ruby", CVAR_TYPE_BOOL, "false",
     "True if production builds cook Ruby source code", false},
    {"game_metadata.packageid", "packageid", CVAR_TYPE_STRING, "", "Package ID in reverse-domain format", false},
    {"game_metadata.vrmode", "vrmode", CVAR_TYPE_INT, "0", "VR mode", false},
    {"game_metadata.hd", "hd", CVAR_TYPE_BOOL, "false", "True if hd rendering should be used.", false},
    {"game_metadata.allscreen", "allscreen", CVAR_TYPE_BOOL, "false",
     "True if letter boxing should be removed (allowing rendering outside of the 16:9 safe area). hd=true must be "
     "set for allscreen to be respected.",
     false},
    {"game_metadata.allscreen_max_scale", "allscreen_max_scale", CVAR_TYPE_INT, "100",
     "Provides the maximum scale allowed 16:9 safe area for game.", false},
    {"game_metadata.scale_quality", "scale_quality", CVAR_TYPE_INT, "0",
     "Defines the render scale quality for sprites. scale_quality=0 (default) is nearest neighbor, scalequality=1 "
     "is linear, scalequality=2 is antialiased.",
     false},
    {"game_metadata.highdpi", "highdpi", CVAR_TYPE_BOOL, "false",
     "If set to true, game will be rendered with High DPI.", false},
    {"game_metadata.orientation", "orientation", CVAR_TYPE_STRING, "landscape",
     "Valid values are landscape and portrait", false},
    {"game_metadata.sprites_directory", "sprites_directory", CVAR_TYPE_STRING, "sprites",
     "The directory that will recursively searched for texture atlases.", false},
    {"game_metadata.remote_hotload", nullptr, CVAR_TYPE_BOOL, "false",
     "True if remote hotloading should be enabled in build.", false},
    {"game_metadata.production_console", "production_console", CVAR_TYPE_BOOL, "false",
     "True if a production build keeps the in-game console: the console key opens it and it runs the Ruby "
     "typed into it.",
     false},
};
constexpr size_t kVarCount = sizeof(kVars) / sizeof(kVars[0]);
// Adding or removing a table entry fails the build here until the count is changed; g_storage and
// required_seen are both sized from kVarCount.
static_assert(kVarCount == 20);

// The registry keeps these beyond any single read; engine code may read them
// through cvar_find or the cvar API.
CvarStorage g_storage[kVarCount];

// Case folding covers ASCII letters only, and the lengths must match, so "GameID" matches
// "gameid".
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i];
        char cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) {
            return false;
        }
    }
    return true;
}

// Scans the table in order and returns the first entry whose non-null key matches.
const MetadataVar* find_file_key(std::string_view key) {
    for (const MetadataVar& var : kVars) {
        if (var.key != nullptr && equals_ignoring_case(key, var.key)) {
            return &var;
        }
    }
    return nullptr;
}

// Gives an empty string for an unregistered name as well as for an empty value.
std::string read_string(const char* name) {
    std::optional<CvarInfo> info = cvar_find(name);
    return info ? cvar_read_string(*info->storage) : std::string();
}

} // namespace

// Each name is locked right after it registers. A name that is already registered makes
// cvar_register refuse, which sets ok to false while the remaining entries still register.
bool metadata_register_cvars() {
    bool ok = true;
    for (size_t i = 0; i < kVarCount; ++i) {
        const MetadataVar& var = kVars[i];
        if (cvar_register(var.name, var.type, var.description, &g_storage[i], var.default_text)) {
            cvar_lock(var.name);
        } else {
            ok = false;
        }
    }
    return ok;
}

bool metadata_read(const char* virtual_path) {
    std::vector<std::string> lines;
    std::string refusal;
    // A missing file leaves refusal empty and logs nothing. Applying null then returns false and
    // leaves the values untouched.
    if (virtual_path == nullptr || !vfs_read_lines(virtual_path, &lines, &refusal)) {
        if (!refusal.empty()) engine_log_error("Engine", "%s", refusal.c_str());
        return metadata_apply_lines(nullptr);
    }
    return metadata_apply_lines(&lines);
}

bool metadata_apply_lines(const std::vector<std::string>* lines) {
    if (lines == nullptr) {
        // Nothing to read: the registered defaults stay, silently.
        return false;
    }

    // Resetting first means a second read does not keep values from an earlier file that the new
    // one omits. The unlock must come before the set, because cvar_set refuses locked variables.
    for (const MetadataVar& var : kVars) {
        cvar_unlock(var.name);
        cvar_set(var.name, var.default_text);
    }

    bool ok = true;
    bool required_seen[kVarCount] = {};
    std::string key;
    std::string value;
    unsigned line_number = 0;
    // A damaged or generated file may hold any number of bad lines; the
    // first few tell the story.
    int invalid_lines = 0;
    int unknown_keys = 0;
    for (const std::string& line : *lines) {
        ++line_number;
        switch (read_key_value_line(line, &key, &value)) {
        case KeyValueLine::Blank:
        case KeyValueLine::Comment:
            break;
        case KeyValueLine::Invalid:
            log_throttled(&invalid_lines, "Engine", LOG_LEVEL_WARN, "Invalid metadata on line %u, ignored",
                          line_number);
            break;
        case KeyValueLine::Pair: {
            const MetadataVar* var = find_file_key(key);
            if (var == nullptr) {
                log_throttled(&unknown_keys, "Engine", LOG_LEVEL_WARN, "Unknown game metadata key '%s', ignoring",
                              key.c_str());
                break;
            }
            // A key given twice keeps the last line's value: "version = 1.0" followed by
            // "version=2.0" leaves "2.0". A required key counts as seen even when its value is
            // empty.
            cvar_set(var->name, value.c_str());
            if (var->required) {
                required_seen[var - kVars] = true;
            }
            break;
        }
        }
    }

    // One error line is logged however many required fields are missing.
    for (size_t i = 0; i < kVarCount; ++i) {
        if (kVars[i].required && !required_seen[i]) {
            engine_log_error("Engine", "Metadata file does not have all required fields!");
            ok = false;
            break;
        }
    }

    // When the file gives no package id, or an empty one, it is built from the ids: devid "korvex"
    // and gameid "hello-SDL" give "org.korvex.hello-SDL". This set succeeds because the variables
    // are still unlocked.
    if (read_string("game_metadata.packageid").empty()) {
        const std::string packageid =
            "org." + read_string("game_metadata.devid") + "." + read_string("game_metadata.gameid");
        if (!cvar_set("game_metadata.packageid", packageid.c_str())) {
            ok = false;
        }
    }

    // VR is not offered: whatever the file said, the runtime sees mode 0.
    cvar_set("game_metadata.vrmode", "0");

    // Relocking comes last, so the derived package id and the forced VR mode have already been
    // stored.
    for (const MetadataVar& var : kVars) {
        cvar_lock(var.name);
    }
    return ok;
}

bool metadata_force_set(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
        return false;
    }
    // Accept both the full cvar name and the bare key ("deployment").
    std::string full(name);
    // A name that already carries the prefix is used as given, for example "game_metadata.hd".
    if (std::string_view(full).substr(0, kPrefix.size()) != kPrefix) {
        full = std::string(kPrefix) + full;
    }
    // cvar_unlock fails only for an unregistered name, so an unknown key returns false and leaves
    // no pending value behind.
    if (!cvar_unlock(full.c_str())) {
        return false;
    }
    const bool ok = cvar_set(full.c_str(), value);
    // The variable ends up locked even if it was unlocked before this call.
    cvar_lock(full.c_str());
    return ok;
}
