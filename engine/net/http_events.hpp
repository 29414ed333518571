// The records the HTTP worker writes into pooled command buffers and the
// simulation thread reads back. Each record starts with the request it
// belongs to (8 bytes) and its 32-bit type; every field starts at a multiple
// of 4 from the start of the buffer. A buffer may hold several records.
#pragma once

#include <cstddef>
#include <cstdint>

struct CommandBuffer;
struct HttpRequest;

enum HttpEventType : int32_t {
    HTTP_EVENT_WRITTEN = 0,  // 32-bit count of upload bytes sent
    HTTP_EVENT_STATUS = 1,   // 32-bit status code, -1 for failure
    HTTP_EVENT_LENGTH = 2,   // 64-bit Content-Length of the response
    HTTP_EVENT_HEADER = 3,   // name and value: 32-bit length (-1 none), bytes, NUL, padding
    HTTP_EVENT_DATA = 4,     // a body chunk: 32-bit length, bytes, NUL, padding
    HTTP_EVENT_DONE = 5,     // the request is over; nothing follows for it
    HTTP_EVENT_SAVED = 6,    // 64-bit count of body bytes written to the download file
    HTTP_EVENT_ERROR = 7,    // why the request failed: 32-bit length, bytes, NUL, padding
};

struct HttpEvent {
    HttpRequest* request = nullptr;
    int32_t type = -1;
    int64_t number = 0;            // count, code or length
    const char* name = nullptr;    // header name (inside the buffer, NUL-terminated)
    int32_t name_length = 0;
    const char* bytes = nullptr;   // header value or body chunk (inside the buffer, NUL-terminated)
    int32_t bytes_length = 0;
};

// Each returns false when the buffer could not grow (its overflow is set).
bool http_event_write_number(CommandBuffer* buffer, HttpRequest* request, HttpEventType type, int64_t number);
bool http_event_write_header(CommandBuffer* buffer, HttpRequest* request, const char* name, size_t name_length,
                             const char* value, size_t value_length);
bool http_event_write_data(CommandBuffer* buffer, HttpRequest* request, const char* bytes, size_t length);
bool http_event_write_done(CommandBuffer* buffer, HttpRequest* request);
bool http_event_write_error(CommandBuffer* buffer, HttpRequest* request, const char* text, size_t length);

// Reads the next record from the buffer's read position. The texts point
// into the buffer and stay valid until it is returned to the pool. False at
// the end of the buffer or at a record that does not fit in it.
bool http_event_read(CommandBuffer* buffer, HttpEvent* event);
