// The bytes of the server's requests and responses: finding the end of the
// headers, reading Content-Length, splitting a request in place and
// building a response. No sockets here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/net/http_server.hpp"

// Offset just past the LF of the blank line that ends the headers (an LF at
// the start of a line, after at most one CR), or 0 when it has not arrived.
// line_count receives the number of lines before the blank line.
size_t http_header_end(const char* data, size_t used, int32_t* line_count);

// The same search, resumable: each call looks only at the bytes that came
// since the last one, so a request that arrives a byte at a time costs as
// much as one that arrives whole.
size_t http_header_scan(const char* data, size_t used, HttpHeaderScan* scan, int32_t* line_count);

// How many header lines (not the request line) before header_end name the
// header, compared without letter case.
int http_count_header(const char* data, size_t header_end, const char* name);

enum class ContentLength { Absent, Present, Duplicate, Bogus };

// Reads the Content-Length header among the lines before header_end. Only
// decimal digits are a value (blanks around them allowed); a value above
// the request limit is Bogus before any arithmetic could overflow.
ContentLength http_content_length(const char* data, size_t header_end, uint64_t* value);

// Builds the request from the connection's NUL-terminated buffer, splitting
// it in place; header_end and total as found while reading. nullptr when
// the request line is bogus (*bogus set) or memory ran out.
HttpServerRequest* http_split_request(HttpServerConnection* connection, size_t header_end, size_t total,
                                      bool* bogus);

void http_free_request(HttpServerRequest* request);

// The response bytes in a buffer from SDL_malloc (nullptr when out of
// memory); *length receives their count.
char* http_build_response(int code, const char* const* header_lines, size_t header_count, const char* body,
                          size_t body_length, bool head_only, size_t* length);

// True when the line begins with the name, compared without letter case.
bool http_line_starts_with(const char* line, const char* name);
