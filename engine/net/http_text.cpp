/*
 * Text helpers for HTTP: percent-encoding and form bodies, a user agent string, header name
 * comparison and splitting, reading a status line, and preparing URLs and header lines for the
 * log. The log helpers share two internal rules: printable turns control bytes into '?', and
 * secret_header picks the header names whose values become "[redacted]".
 */
#include "engine/net/http_text.hpp"

#include <cstdio>

namespace {

// The RFC 3986 unreserved set; every other byte, bytes above 0x7F included, is escaped.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// CR and LF count as blank too, so trimming drops line ends.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII only, so comparisons never depend on the C locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Control bytes would let a crafted text start fake lines in the log.
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return out;
}

// Compared without letter case, so "cookie" is redacted as well.
bool secret_header(std::string_view name) {
    return http_header_name_is(name, "Authorization") || http_header_name_is(name, "Proxy-Authorization") ||
           http_header_name_is(name, "Cookie") || http_header_name_is(name, "Set-Cookie") ||
           http_header_name_is(name, "X-Korvex-Token");
}

}  // namespace

// Each escaped byte takes three characters in uppercase hex, "%2F" for '/', and a space becomes
// "%20", never '+'.
std::string http_percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

// Fields alternate name and value; an odd last name is written without '='. Example: {"a", "1",
// "b"} gives "a=1&b".
std::string http_form_body(const std::vector<std::string>& fields) {
    std::string body;
    for (size_t i = 0; i < fields.size(); i += 2) {
        if (i > 0) body += '&';
        body += http_percent_encode(fields[i]);
        if (i + 1 >= fields.size()) break;
        body += '=';
        body += http_percent_encode(fields[i + 1]);
    }
    return body;
}

// Pieces are appended as given, without escaping: developer "d", game "g", version "1.2" and
// platform "Linux" end the prefix with "d-g/1.2 (Linux)".
std::string http_user_agent(std::string_view developer_id, std::string_view game_id, std::string_view version,
                            std::string_view platform) {
    std::string agent = "Korvex-";
    agent.append(developer_id).append("-").append(game_id).append("/").append(version);
    agent.append(" (").append(platform).append(")");
    return agent;
}

bool http_header_name_is(std::string_view name, std::string_view expected) {
    // Lengths must match first, so a mere prefix never matches.
    if (name.size() != expected.size()) return false;
    for (size_t i = 0; i < name.size(); i++) {
        if (lower(name[i]) != lower(expected[i])) return false;
    }
    return true;
}

bool http_is_content_type_line(std::string_view line) {
    constexpr std::string_view prefix = "Content-Type:";
    // Only the name and colon are compared, so any value may follow.
    return line.size() >= prefix.size() && http_header_name_is(line.substr(0, prefix.size()), prefix);
}

bool http_header_line_acceptable(std::string_view line) {
    // The three-byte view holds the NUL explicitly; a plain literal would end before it.
    return line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Trims blanks at both ends, then splits at the first colon; no colon, or a colon first, is no
// field. The name keeps blanks before the colon and the value loses leading ones. Example: "  Host
// : x \r\n" gives "Host " and "x". Both views point into the caller's text.
std::optional<HttpHeaderField> http_split_header_line(std::string_view line) {
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    return HttpHeaderField{line.substr(0, colon), value};
}

// Three digits must follow the first space, then a blank or the end: "HTTP/1.1 200 OK" gives 200,
// "HTTP/1.1 2000" gives -1.
int http_status_from_line(std::string_view line) {
    if (line.substr(0, 5) != "HTTP/") return -1;
    size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return -1;
    int code = 0;
    for (size_t i = space + 1; i < space + 4; i++) {
        if (line[i] < '0' || line[i] > '9') return -1;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > space + 4 && !blank(line[space + 4])) return -1;
    return code;
}

std::string http_url_for_log(std::string_view url) {
    size_t cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);
    size_t scheme_end = url.find("://");
    size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    size_t authority_end = url.find('/', authority_start);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    std::string_view authority = url.substr(authority_start, authority_end - authority_start);
    size_t at = authority.rfind('@');
    std::string out(url.substr(0, authority_start));
    out.append(at == std::string_view::npos ? authority : authority.substr(at + 1));
    out.append(url.substr(authority_end));
    return printable(out);
}

std::string http_header_value_for_log(std::string_view name, std::string_view value) {
    return printable(secret_header(name) ? std::string_view("[redacted]") : value);
}

// A line without a colon is logged whole; with a secret name only the name and colon stay. The
// name is trimmed before comparing, so " Cookie : x" is still redacted.
std::string http_header_line_for_log(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return printable(line);
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    if (!secret_header(name)) return printable(line);
    return printable(line.substr(0, colon + 1)) + " [redacted]";
}
