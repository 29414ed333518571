#include "engine/config/key_value.hpp"

namespace {

// Blank characters for the line reader. Line breaks are included so a line
// handed over with its terminator still reads the same.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view trim_start(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

} // namespace

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.emplace_back(text.substr(start, i - start));
            // "\r\n" is one break, not a break followed by an empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

KeyValueLine read_key_value_line(std::string_view line, std::string* key, std::string* value) {
    const std::string_view rest = trim_start(line);
    if (rest.empty()) {
        return KeyValueLine::Blank;
    }
    if (rest.front() == '#' || rest.front() == ';') {
        return KeyValueLine::Comment;
    }
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos || eq == 0) {
        return KeyValueLine::Invalid;
    }
    if (key != nullptr) {
        *key = std::string(trim_end(rest.substr(0, eq)));
    }
    if (value != nullptr) {
        *value = std::string(trim_end(trim_start(rest.substr(eq + 1))));
    }
    return KeyValueLine::Pair;
}
