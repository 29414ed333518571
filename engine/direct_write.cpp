/*
 * Splits the relative path into components with confined_path_components, then hands root and
 * components to the platform's confined write, replace or delete. Each of these returns false
 * without touching the platform when no components come back. Otherwise it returns the platform's
 * own result.
 */
#include "engine/direct_write.hpp"

#include "engine/path_rules.hpp"
#include "engine/platform/platform.hpp"

bool write_file_below(const std::string& root, std::string_view relative_path, std::string_view data,
                      bool append) {
    std::vector<std::string> components = confined_path_components(relative_path);
    if (components.empty()) return false;
    return korvex::platform::write_file_confined(root, components, data, append);
}

bool replace_file_below(const std::string& root, std::string_view relative_path, std::string_view data) {
    std::vector<std::string> components = confined_path_components(relative_path);
    if (components.empty()) return false;
    return korvex::platform::replace_file_confined(root, components, data);
}

bool delete_file_below(const std::string& root, std::string_view relative_path) {
    std::vector<std::string> components = confined_path_components(relative_path);
    if (components.empty()) return false;
    return korvex::platform::delete_file_confined(root, components);
}
