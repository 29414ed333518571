// The texts of the HTTP client: form encoding, the user agent, header lines
// as requests send them and responses bring them, and URLs and headers made
// safe to write into the log. Plain functions, no network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Letters, digits and "-._~" pass; every other byte becomes "%XX" with
// upper-case hexadecimal digits (a space is "%20").
std::string http_percent_encode(std::string_view text);

// key=value pairs joined by "&" from a flat list [key1, value1, ...], each
// part percent-encoded. A last key without a value ends the list alone.
std::string http_form_body(const std::vector<std::string>& fields);

// "Korvex-<developer id>-<game id>/<version> (<platform>)".
std::string http_user_agent(std::string_view developer_id, std::string_view game_id, std::string_view version,
                            std::string_view platform);

// Whether a request header line names the Content-Type (letter case ignored).
bool http_is_content_type_line(std::string_view line);

// A header line a request may carry: no line break or NUL inside, which
// would let the line end early and smuggle in headers of its own choosing.
bool http_header_line_acceptable(std::string_view line);

// One response header line split as the client reports it: trailing blanks
// (space, tab, CR, LF) trimmed, leading blanks skipped, the name ending at
// the first ":" and the value starting after the blanks that follow it.
// Nothing for a line without ":" or with an empty name.
struct HttpHeaderField {
    std::string_view name;
    std::string_view value;
};
std::optional<HttpHeaderField> http_split_header_line(std::string_view line);

// The status code of a status line ("HTTP/1.1 200 OK", "HTTP/2 404"), or
// -1 when the line is no status line.
int http_status_from_line(std::string_view line);

// The case-insensitive comparison of two header names.
bool http_header_name_is(std::string_view name, std::string_view expected);

// ---- Log texts ----------------------------------------------------------------

// A URL as the log shows it: no user name or password, no query string and
// no fragment, control characters replaced by "?". Secrets often travel in
// those parts, and log files are shared in bug reports.
std::string http_url_for_log(std::string_view url);

// A header as the log shows it. The values of Authorization,
// Proxy-Authorization, Cookie and Set-Cookie are replaced by "[redacted]".
std::string http_header_value_for_log(std::string_view name, std::string_view value);
// The same for a whole request line "Name: value".
std::string http_header_line_for_log(std::string_view line);
