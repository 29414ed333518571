/*
 * Serialises HTTP events into pooled command buffers on the worker and parses them back on the
 * simulation thread. Each writer appends a common header (the request's address widened to 64
 * bits, then the type) and a payload chosen by type. http_event_read mirrors that choice. Before
 * it points into the buffer, it checks each text's length, terminating NUL and padding against the
 * buffer's used size, so a record that is truncated or malformed ends the read rather than running
 * past the data.
 */
#include "engine/net/http_events.hpp"

#include <cstring>
#include <limits>

#include "engine/core/command_buffer.hpp"

namespace {

// Zero bytes that write_text copies as the NUL and padding; it never needs more than four.
constexpr uint8_t kPadding[4] = {0, 0, 0, 0};

bool write_header(CommandBuffer* buffer, HttpRequest* request, HttpEventType type) {
    // The address is stored as a 64-bit integer, so the header has the same size whatever the
    // pointer width; the reader narrows it back through uintptr_t.
    auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(request));
    return command_buffer_write(buffer, &address, sizeof(address)) && command_buffer_write_i32(buffer, type);
}

// Length, bytes, a NUL, then padding up to the next multiple of 4.
bool write_text(CommandBuffer* buffer, const char* text, size_t length) {
    // A null text is sent as length -1 with no bytes after it, and read_text turns that back into
    // a null pointer with length 0.
    if (!text) return command_buffer_write_i32(buffer, -1);
    // Keeps the length, the NUL and up to four padding bytes within int32 range. The overflow flag
    // is set just as a failed grow would set it, so callers see one failure signal.
    if (length > size_t(std::numeric_limits<int32_t>::max() - 8)) {
        buffer->overflow = true;
        return false;
    }
    if (!command_buffer_write_i32(buffer, static_cast<int32_t>(length))) return false;
    if (!command_buffer_write(buffer, text, length)) return false;
    // pad is always 1 to 4, so at least one zero byte follows the text and serves as its NUL. For
    // example, used 13 gives pad 3 and the next field starts at 16, while used 16 gives pad 4.
    size_t pad = 4 - (buffer->used % 4);  // at least the terminating NUL
    return command_buffer_write(buffer, kPadding, pad);
}

bool read_text(CommandBuffer* buffer, const char** text, int32_t* length) {
    if (!command_buffer_read(buffer, length, sizeof(*length))) return false;
    if (*length == -1) {
        *text = nullptr;
        *length = 0;
        return true;
    }
    if (*length < 0) return false;
    // Worked case: length 5 at read_position 12 gives a span of 6 and an end of 18, which rounds
    // up to 20. The byte at 17 must be the NUL.
    size_t span = static_cast<size_t>(*length) + 1;
    size_t end = buffer->read_position + span;
    end += (4 - end % 4) % 4;
    // Rejects a text that runs past the written bytes or lacks its terminator, so the pointer
    // handed out always stays inside the buffer and is NUL-terminated.
    if (end > buffer->used || buffer->data[buffer->read_position + *length] != '\0') return false;
    *text = reinterpret_cast<const char*>(buffer->data + buffer->read_position);
    buffer->read_position = end;
    return true;
}

}  // namespace

bool http_event_write_number(CommandBuffer* buffer, HttpRequest* request, HttpEventType type, int64_t number) {
    if (!write_header(buffer, request, type)) return false;
    // The payload width depends on the type. LENGTH and SAVED carry 64 bits; every other numeric
    // type is narrowed to 32 bits, which must match the reader's switch below.
    if (type == HTTP_EVENT_LENGTH || type == HTTP_EVENT_SAVED) return command_buffer_write_i64(buffer, number);
    return command_buffer_write_i32(buffer, static_cast<int32_t>(number));
}

bool http_event_write_header(CommandBuffer* buffer, HttpRequest* request, const char* name, size_t name_length,
                             const char* value, size_t value_length) {
    return write_header(buffer, request, HTTP_EVENT_HEADER) && write_text(buffer, name, name_length) &&
           write_text(buffer, value, value_length);
}

bool http_event_write_data(CommandBuffer* buffer, HttpRequest* request, const char* bytes, size_t length) {
    return write_header(buffer, request, HTTP_EVENT_DATA) && write_text(buffer, bytes ? bytes : "", length);
}

bool http_event_write_done(CommandBuffer* buffer, HttpRequest* request) {
    return write_header(buffer, request, HTTP_EVENT_DONE);
}

bool http_event_write_error(CommandBuffer* buffer, HttpRequest* request, const char* text, size_t length) {
    return write_header(buffer, request, HTTP_EVENT_ERROR) && write_text(buffer, text ? text : "", length);
}

bool http_event_read(CommandBuffer* buffer, HttpEvent* event) {
    *event = HttpEvent{};
    uint64_t address = 0;
    if (!command_buffer_read(buffer, &address, sizeof(address))) return false;
    if (!command_buffer_read(buffer, &event->type, sizeof(event->type))) return false;
    event->request = reinterpret_cast<HttpRequest*>(static_cast<uintptr_t>(address));
    switch (event->type) {
        case HTTP_EVENT_WRITTEN:
        case HTTP_EVENT_STATUS: {
            int32_t number = 0;
            if (!command_buffer_read(buffer, &number, sizeof(number))) return false;
            event->number = number;
            return true;
        }
        case HTTP_EVENT_LENGTH:
        case HTTP_EVENT_SAVED:
            return command_buffer_read(buffer, &event->number, sizeof(event->number));
        case HTTP_EVENT_ERROR:
            // ERROR and DATA must carry text, so a -1 length fails the read here. For a header,
            // either the name or the value may be null.
            return read_text(buffer, &event->bytes, &event->bytes_length) && event->bytes != nullptr;
        case HTTP_EVENT_HEADER:
            return read_text(buffer, &event->name, &event->name_length) &&
                   read_text(buffer, &event->bytes, &event->bytes_length);
        case HTTP_EVENT_DATA:
            return read_text(buffer, &event->bytes, &event->bytes_length) && event->bytes != nullptr;
        case HTTP_EVENT_DONE:
            return true;
        // An unknown type means the rest of the buffer cannot be parsed, so reading stops.
        default:
            return false;
    }
}
