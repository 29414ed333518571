// libFuzzer target: any bytes as what a client sent the developer server,
// read the way a connection reads them: the end of the headers (searched
// whole, and resumed piece by piece as reads arrive: both must agree), the
// Host headers counted, the Content-Length, the request split in place, and
// a response built back with the request's own path and header lines.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "engine/net/http_server.hpp"
#include "engine/net/http_server_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kHttpServerMaxRequest) return 0;
    // The connection's buffer always has room for the terminating NUL.
    std::vector<char> buffer(size + 1);
    if (size) std::memcpy(buffer.data(), data, size);
    buffer[size] = '\0';

    HttpServerConnection connection{};
    connection.buffer = buffer.data();
    connection.capacity = static_cast<uint32_t>(buffer.size());
    connection.used = static_cast<uint32_t>(size);
    size_t header_end = http_header_end(connection.buffer, connection.used, &connection.line_count);
    // The same bytes arriving in pieces whose sizes the input's first byte
    // chooses.
    size_t step = size ? 1 + data[0] % 97 : 1;
    HttpHeaderScan scan;
    int32_t resumed_lines = 0;
    size_t resumed = 0;
    for (size_t used = 0; used < size && !resumed;) {
        used = used + step < size ? used + step : size;
        resumed = http_header_scan(connection.buffer, used, &scan, &resumed_lines);
    }
    if (resumed != header_end || (header_end && resumed_lines != connection.line_count)) __builtin_trap();
    if (header_end == 0) return 0;
    if (http_count_header(connection.buffer, header_end, "Host") < 0) __builtin_trap();
    uint64_t content_length = 0;
    ContentLength found = http_content_length(connection.buffer, header_end, &content_length);
    if (found == ContentLength::Duplicate || found == ContentLength::Bogus) return 0;
    uint64_t total = static_cast<uint64_t>(header_end) + content_length;
    // A request is handed on only once all of it has arrived.
    if (total > size) return 0;
    connection.expected_total = static_cast<uint32_t>(total);
    connection.buffer[total] = '\0';

    bool bogus = false;
    HttpServerRequest* request = http_split_request(&connection, header_end, total, &bogus);
    if (!request) return 0;
    size_t length = 0;
    char* response = http_build_response(200, request->headers, static_cast<size_t>(request->header_count),
                                         request->path, std::strlen(request->path), connection.head_only, &length);
    SDL_free(response);
    http_free_request(request);
    return 0;
}
