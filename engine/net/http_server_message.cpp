/*
 * Turns raw request bytes into request records, and response parts into bytes, without touching
 * sockets. The header search either resumes from an HttpHeaderScan or starts fresh. Its results,
 * the offset past the blank line and the line count, feed http_content_length and
 * http_split_request, which splits the connection's buffer in place by writing NULs over line
 * ends. A request record and its header pointer array share one SDL_calloc, so http_free_request
 * frees both after releasing the script handle. http_build_response measures the accepted header
 * lines first, then writes them in a second pass into one SDL_malloc buffer.
 */
#include "engine/net/http_server_message.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "engine/core/build_info.hpp"
#include "engine/logging/log.hpp"

// Compares only the first strlen(name) bytes, so "content-length: 5" matches "Content-Length:"; a
// line shorter than the name reaches its NUL, differs there and does not match.
bool http_line_starts_with(const char* line, const char* name) {
    size_t n = std::strlen(name);
    return SDL_strncasecmp(line, name, n) == 0;
}

// Resumes at scan->scanned, and each LF found ends a line; a line of zero bytes, or of a lone CR,
// is the blank line. Example: "GET / HTTP/1.0\r\n\r\n" finds LF at 15 (line length 15, lines
// becomes 1, line_start 16), then LF at 17 with length 1 and data[16] a CR, so line_count is 1 and
// 18 is returned.
size_t http_header_scan(const char* data, size_t used, HttpHeaderScan* scan, int32_t* line_count) {
    while (scan->scanned < used) {
        const void* found = std::memchr(data + scan->scanned, '\n', used - scan->scanned);
        if (!found) {
            // No LF among the new bytes: they are marked as looked at so the next call starts
            // after them, while line_start still points at the unfinished line.
            scan->scanned = used;
            return 0;
        }
        size_t i = static_cast<size_t>(static_cast<const char*>(found) - data);
        scan->scanned = i + 1;
        size_t length = i - scan->line_start;
        if (length == 0 || (length == 1 && data[scan->line_start] == '\r')) {
            *line_count = scan->lines;
            return i + 1;
        }
        scan->lines++;
        scan->line_start = i + 1;
    }
    return 0;
}

// A fresh scan each call, so every byte up to used is looked at again.
size_t http_header_end(const char* data, size_t used, int32_t* line_count) {
    HttpHeaderScan scan;
    return http_header_scan(data, used, &scan, line_count);
}

// A line counts only when the name is followed directly by a colon, so "Hostname:" is not "Host"
// and neither is "Host :"; the length test keeps line[name_length] inside the line.
int http_count_header(const char* data, size_t header_end, const char* name) {
    const size_t name_length = std::strlen(name);
    int count = 0;
    size_t line_start = 0;
    bool first_line = true;
    for (size_t i = 0; i < header_end; i++) {
        if (data[i] != '\n') continue;
        const char* line = data + line_start;
        size_t length = i - line_start;
        line_start = i + 1;
        if (first_line) {
            first_line = false;
            continue;
        }
        if (length > name_length && line[name_length] == ':' && SDL_strncasecmp(line, name, name_length) == 0) {
            count++;
        }
    }
    return count;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

constexpr const char kContentLength[] = "Content-Length:";
constexpr size_t kContentLengthSize = sizeof(kContentLength) - 1;

// The digits between the colon and the line's end. Anything else (a sign,
// a second number, hex, an empty value) is no length at all.
bool read_length(const char* p, const char* end, uint64_t* value) {
    while (p < end && blank(*p)) p++;
    const char* digits = p;
    uint64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // Example: "12" gives 1, then 12. Since v is at most kHttpServerMaxRequest before each
        // step, v * 10 + 9 stays far inside uint64_t.
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Refused as soon as it passes the limit: no later step can overflow.
        if (v > kHttpServerMaxRequest) return false;
        p++;
    }
    // No digit at all, as with an empty value or a leading sign, is refused.
    if (p == digits) return false;
    while (p < end && blank(*p)) p++;
    // Anything after the trailing blanks, as in "5 6" or "5x", refuses the value.
    if (p != end) return false;
    *value = v;
    return true;
}

}  // namespace

// Only lines after the request line count, and the CR before each LF is cut so it is not taken as
// trailing text. A line that is just "Content-Length:" is passed over as if absent. A second
// Content-Length line gives Duplicate before its value is read, even if both agree; a bad value
// gives Bogus at once.
ContentLength http_content_length(const char* data, size_t header_end, uint64_t* value) {
    ContentLength found = ContentLength::Absent;
    size_t line_start = 0;
    bool first_line = true;
    for (size_t i = 0; i < header_end; i++) {
        if (data[i] != '\n') continue;
        size_t end = i;
        if (end > line_start && data[end - 1] == '\r') end--;
        size_t length = end - line_start;
        const char* line = data + line_start;
        line_start = i + 1;
        if (first_line) {
            first_line = false;
            continue;
        }
        if (length <= kContentLengthSize || SDL_strncasecmp(line, kContentLength, kContentLengthSize) != 0) continue;
        if (found == ContentLength::Present) return ContentLength::Duplicate;
        if (!read_length(line + kContentLengthSize, line + length, value)) return ContentLength::Bogus;
        found = ContentLength::Present;
    }
    return found;
}

HttpServerRequest* http_split_request(HttpServerConnection* connection, size_t header_end, size_t total,
                                      bool* bogus) {
    *bogus = false;
    char* buffer = connection->buffer;
    // The request line takes no slot, so line_count - 1 pointers follow the record; calloc leaves
    // header_count at zero and next null.
    int32_t header_slots = connection->line_count > 1 ? connection->line_count - 1 : 0;
    size_t size = sizeof(HttpServerRequest) + sizeof(const char*) * static_cast<size_t>(header_slots);
    auto* request = static_cast<HttpServerRequest*>(SDL_calloc(1, size));
    if (!request) return nullptr;
    request->headers = reinterpret_cast<const char**>(request + 1);
    request->connection = connection;
    request->address = connection->address;

    // Lines end at LF, a CR before it goes; the blank line ends the headers.
    char* request_line = nullptr;
    size_t line_start = 0;
    for (size_t i = 0; i < header_end; i++) {
        if (buffer[i] != '\n') continue;
        // Each LF, and a CR just before it, becomes NUL, so every line is its own string; the
        // blank line becomes empty and the *line test skips it.
        buffer[i] = '\0';
        if (i > line_start && buffer[i - 1] == '\r') buffer[i - 1] = '\0';
        char* line = buffer + line_start;
        line_start = i + 1;
        if (!request_line) {
            request_line = line;
        } else if (*line && request->header_count < header_slots) {
            request->headers[request->header_count++] = line;
        }
    }
    request->body = buffer + header_end;
    // The body starts right after the blank line and runs to total.
    request->body_length = total - header_end;

    // Method is the text before the first space, path the text up to the next space, and the
    // version is cut off: "GET /a HTTP/1.0" gives "GET" and "/a". A request line without a space
    // is bogus.
    char* space = request_line ? std::strchr(request_line, ' ') : nullptr;
    if (!space) {
        *bogus = true;
        SDL_free(request);
        return nullptr;
    }
    *space = '\0';
    request->method = request_line;
    request->path = space + 1;
    if (char* end = std::strchr(space + 1, ' ')) *end = '\0';
    // Compared without letter case and kept on the connection, not in the request record.
    connection->head_only = SDL_strcasecmp(request->method, "HEAD") == 0;
    return request;
}

void http_free_request(HttpServerRequest* request) {
    if (!request) return;
    // The header array shares the record's allocation, so one SDL_free releases both.
    if (request->handle.kind != HandleKind::None) engine_handles().release(request->handle);
    SDL_free(request);
}

namespace {

bool has_line_break(const char* line) { return std::strpbrk(line, "\r\n") != nullptr; }

}  // namespace

char* http_build_response(int code, const char* const* header_lines, size_t header_count, const char* body,
                          size_t body_length, bool head_only, size_t* length) {
    // A status outside three digits would break the status line's shape.
    if (code < 100 || code > 999) code = 500;
    bool has_content_type = false;
    size_t lines_size = 0;
    // This pass and the writing pass filter lines alike, so the bytes counted here match the bytes
    // written; only the writing pass logs refused lines.
    for (size_t i = 0; i < header_count; i++) {
        const char* line = header_lines[i];
        if (!line) continue;
        if (has_line_break(line)) continue;
        // The server writes its own Content-Length and Connection, so lines naming them are
        // dropped; a Content-Type line stops the default one from being added.
        if (http_line_starts_with(line, "Content-Length:") || http_line_starts_with(line, "Connection:")) continue;
        if (http_line_starts_with(line, "Content-Type:")) has_content_type = true;
        // The +2 is the CR LF added to each line.
        lines_size += std::strlen(line) + 2;
    }

    char head[512];
    int head_size = std::snprintf(head, sizeof(head),
                                  "HTTP/1.0 %d %s\r\nServer: korvex-httpd/%s\r\n%sContent-Length: %llu\r\n"
                                  "Connection: close\r\n",
                                  code, code >= 400 ? "sad face" : "happy face", kBuildGitHash,
                                  has_content_type ? "" : "Content-Type: text/html; charset=utf-8\r\n",
                                  static_cast<unsigned long long>(body_length));
    // A negative result or a head that would not fit in 512 bytes fails the same way as running
    // out of memory.
    if (head_size < 0 || static_cast<size_t>(head_size) >= sizeof(head)) return nullptr;
    // Content-Length still states body_length for HEAD or a null body, but no body bytes follow:
    // head_only with body_length 10 sends "Content-Length: 10" and total is head + lines + 2.
    size_t sent_body = head_only || !body ? 0 : body_length;
    size_t total = static_cast<size_t>(head_size) + lines_size + 2 + sent_body;
    // The extra byte holds a closing NUL that *length does not count.
    auto* out = static_cast<char*>(SDL_malloc(total + 1));
    if (!out) return nullptr;

    char* p = out;
    std::memcpy(p, head, static_cast<size_t>(head_size));
    p += head_size;
    for (size_t i = 0; i < header_count; i++) {
        const char* line = header_lines[i];
        if (!line) continue;
        if (has_line_break(line)) {
            // A line break would let the text forge headers or a body.
            engine_log_error("HTTPServer", "Refusing a response header line that holds a line break.");
            continue;
        }
        if (http_line_starts_with(line, "Content-Length:") || http_line_starts_with(line, "Connection:")) continue;
        size_t n = std::strlen(line);
        std::memcpy(p, line, n);
        p += n;
        *p++ = '\r';
        *p++ = '\n';
    }
    *p++ = '\r';
    *p++ = '\n';
    if (sent_body) std::memcpy(p, body, sent_body);
    p += sent_body;
    *p = '\0';
    *length = total;
    return out;
}
