/*
 * Both functions walk the path one slash-separated segment at a time; confined_path_components
 * reruns the confinement check first and keeps only the segments that name something.
 */
#include "engine/files/path_rules.hpp"

bool relative_path_is_confined(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        // With npos the rest of the path is taken, so the final segment is checked too: "a/.."
        // fails at its last segment.
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::vector<std::string> confined_path_components(std::string_view path) {
    std::vector<std::string> components;
    if (!relative_path_is_confined(path)) return components;
    size_t start = 0;
    std::string_view last;
    for (;;) {
        size_t slash = path.find('/', start);
        last = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // Empty and "." segments are dropped here: "a/./b" gives ["a","b"], while "a/b/" ends in
        // an empty segment and yields nothing once the loop ends.
        if (!last.empty() && last != ".") components.emplace_back(last);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // The final segment must name the entry itself.
    if (last.empty() || last == ".") components.clear();
    return components;
}
