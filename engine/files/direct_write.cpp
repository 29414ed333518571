/*
 * Lets the game write, replace, open, delete and rename files below a root directory by reducing
 * the relative path to confined components and handing them, with the root, to the platform layer,
 * which does the disk work. A path that yields no components is refused before the platform is
 * called. After a write, replace, open or rename succeeds, the root and the target's components go
 * to written_files_note; a delete notes nothing. Entries below "logs/" are passed as owner-only to
 * writes and replaces.
 */
#include "engine/files/direct_write.hpp"

#include "engine/files/path_rules.hpp"
#include "engine/files/written_files.hpp"
#include "engine/platform/platform.hpp"

namespace {

// Logs hold what the game printed, typed commands, exception reports and
// request details: for the player's eyes only, whoever made the folder.
bool under_logs(const std::vector<std::string>& components) {
    // size() > 1 counts only entries inside logs: "logs/run.txt" gives ["logs","run.txt"] and
    // matches, while a file named "logs" itself does not.
    return components.size() > 1 && components.front() == "logs";
}

}  // namespace

bool write_file_below(const std::string& root, std::string_view relative_path, std::string_view data,
                      bool append) {
    std::vector<std::string> components = confined_path_components(relative_path);
    if (components.empty()) return false;
    if (!korvex::platform::write_file_confined(root, components, data, append, under_logs(components))) return false;
    written_files_note(root, components);
    return true;
}

bool replace_file_below(const std::string& root, std::string_view relative_path, std::string_view data,
                        korvex::platform::ReplaceOptions options) {
    std::vector<std::string> components = confined_path_components(relative_path);
    if (components.empty()) return false;
    // Set over whatever the caller passed, so a log replaced here is owner-only even with default
    // options.
    if (under_logs(components)) options.owner_only = true;
    if (!korvex::platform::replace_file_confined(root, components, data, options)) return false;
    written_files_note(root, components);
    return true;
}

int open_file_below_for_writing(const std::string& root, std::string_view relative_path) {
    std::vector<std::string> components = confined_path_components(relative_path);
    if (components.empty()) return -1;
    const int fd = korvex::platform::open_file_confined_for_writing(root, components);
    if (fd >= 0) written_files_note(root, components);
    return fd;
}

bool delete_file_below(const std::string& root, std::string_view relative_path) {
    std::vector<std::string> components = confined_path_components(relative_path);
    if (components.empty()) return false;
    return korvex::platform::delete_file_confined(root, components);
}

bool rename_file_below(const std::string& root, std::string_view from, std::string_view to) {
    std::vector<std::string> from_components = confined_path_components(from);
    std::vector<std::string> to_components = confined_path_components(to);
    if (from_components.empty() || to_components.empty()) return false;
    if (!korvex::platform::rename_file_confined(root, from_components, to_components)) return false;
    // Only the destination is noted, because the source name no longer exists after the move.
    written_files_note(root, to_components);
    return true;
}
