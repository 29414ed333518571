// The embedded HTTP/1.0 server: single-threaded and never blocking. The
// simulation step polls it once; each poll accepts a few connections per
// listening socket, moves every connection along by one read or write,
// and hands back the requests that arrived whole. One request per
// connection; the response closes it.
//
// Plain records and functions on POSIX sockets: the interpreter binding
// (engine/ffi/ffi_http_server.cpp) turns requests into script objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/handle_table.hpp"

struct HttpServerConnection;

// A complete request. Every text points into its connection's buffer, which
// is NUL-terminated and split in place.
struct HttpServerRequest {
    HttpServerConnection* connection;
    const char* address;
    const char* method;
    const char* path;
    const char** headers;  // header_count lines, CR removed
    int32_t header_count;
    const char* body;
    size_t body_length;
    // The script's reference to this request, released with it.
    Handle handle;
    HttpServerRequest* next;
};

enum HttpConnectionState : uint32_t {
    HTTP_CONN_READING_HEADERS = 0,
    HTTP_CONN_READING_BODY = 1,
    HTTP_CONN_WAITING_FOR_SCRIPT = 2,
    HTTP_CONN_WRITING = 3,
    HTTP_CONN_CLOSING = 4,
    HTTP_CONN_FREED = 5,
};

// How far the search for the end of a request's headers got: each read
// looks only at the bytes that came since the last one.
struct HttpHeaderScan {
    size_t scanned = 0;     // bytes looked at
    size_t line_start = 0;  // where the current line began
    int32_t lines = 0;      // complete lines so far
};

struct HttpServerConnection {
    int socket;
    uint32_t state;
    uint64_t deadline;     // milliseconds; refreshed on every read or write
    uint64_t accepted_at;  // milliseconds; the whole request must follow soon
    char* buffer;
    uint32_t capacity;
    uint32_t used;  // bytes read (states 0-2) or bytes written (state 3)
    int32_t line_count;
    HttpHeaderScan scan;  // how far the search for the headers' end got
    uint32_t header_end;
    uint32_t expected_total;
    bool head_only;
    char address[64];
    HttpServerRequest* request;  // while the script holds it (state 2)
    HttpServerConnection* next;
};

constexpr uint16_t kHttpServerDefaultPort = 9001;
// Room for a burst of connections: the kernel drops what does not fit, and
// the client retries only after a second or more.
constexpr int kHttpServerBacklog = 128;
// Accepts per listening socket and poll: a few, so a burst is taken in a
// handful of ticks, never enough to hold a tick up (each is non-blocking).
constexpr int kHttpServerAcceptsPerPoll = 16;
constexpr uint32_t kHttpServerBufferStep = 1024;
// A request, headers and body together, holds at most this many bytes.
constexpr uint32_t kHttpServerMaxRequest = 524288;
// A connection that moves no byte for this long is dropped, and a request
// must have arrived whole this long after its connection was accepted: a
// client that trickles bytes cannot keep a connection for ever.
constexpr uint64_t kHttpServerIdleMs = 5000;
constexpr uint64_t kHttpServerRequestMs = 10000;
// Connections of one peer address still without their whole request this
// long after they were accepted. One more closes that peer's oldest such
// connection: a request sent on connecting is read long before its grace
// is over and is never the one closed, however fast others come and go.
constexpr uint64_t kHttpServerSendGraceMs = 250;
constexpr int kHttpServerUnfinishedPerClient = 8;
// Bytes read from all connections together in one poll (each connection
// takes what its socket holds, newest first, while this lasts): a flood of
// large requests is taken over many ticks instead of stretching a few, and
// a request of the largest size still arrives within four.
constexpr size_t kHttpServerReadBudget = 128 * 1024;
constexpr uint64_t kHttpServerShutdownGraceMs = 300;
// Open connections beyond this wait in the kernel's queue, unless the
// oldest overdue one can make room: a client that opens connections and
// sends nothing cannot exhaust our descriptors, nor keep others out.
constexpr int kHttpServerMaxConnections = 64;

struct HttpServerOptions {
    uint16_t port = kHttpServerDefaultPort;  // 0: any free port
    // Only the loopback interfaces (127.0.0.1 and ::1) unless this is set:
    // the developer routes run code, and nobody else's machine should reach them.
    bool all_interfaces = false;
};

struct HttpServer {
    bool initialised = false;
    int listeners[2] = {-1, -1};
    int listener_count = 0;
    uint16_t port = 0;  // the port actually bound
    HttpServerConnection* connections = nullptr;  // newest first
    int connection_count = 0;
    int accept_error_log_counter = 0;
};

// Opens the listening sockets. False (with error lines under "HTTPServer")
// when none could be opened.
bool http_server_open(HttpServer* server, const HttpServerOptions& options);

// Accepts and advances connections at time now_ms (SDL's millisecond
// clock). Returns the requests completed by this poll, newest first; each
// stays valid until answered or until its connection is freed.
HttpServerRequest* http_server_poll(HttpServer* server, uint64_t now_ms);

// Answers the request (only when its connection still waits for one) and
// frees it, in every case. Header lines are "Name: value" without line ends;
// lines holding CR or LF are refused, and Content-Length and Connection are
// always the server's own.
void http_server_respond(HttpServer* server, HttpServerRequest* request, int code, const char* const* header_lines,
                         size_t header_count, const char* body, size_t body_length, uint64_t now_ms);

// Stops listening, answers what is waiting with 503 for up to 300 ms, then
// closes every connection.
void http_server_close(HttpServer* server);

// The process-wide server the runtime starts and the engine shuts down.
HttpServer* http_server_instance();
