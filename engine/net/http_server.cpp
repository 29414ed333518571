/*
 * A small non-blocking HTTP server driven by the caller's loop, with no threads of its own.
 * http_server_open binds listening sockets on the loopback addresses or on every interface. Each
 * http_server_poll accepts a bounded number of connections, reads requests under one shared byte
 * budget, and returns the completed requests as a linked list. The caller answers each through
 * http_server_respond, which turns its connection to writing. A connection moves from reading to
 * waiting for the script, then writing, closing and freed, and the poll's walk unlinks and frees
 * it. http_server_close answers whatever remains with 503.
 */
#include "engine/net/http_server.hpp"

#include <SDL.h>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/logging/log.hpp"
#include "engine/net/http_server_message.hpp"

namespace {

constexpr const char* kSub = "HTTPServer";

bool set_non_blocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// ---- Listening ----------------------------------------------------------

// One socket for the address, or -1 after logging why not.
int listen_on(const addrinfo* ai) {
    // SOCK_CLOEXEC keeps the listening socket out of any child process.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        engine_log_error(kSub, "socket() didn't create a listen socket! Will try other options! (%d)", errno);
        return -1;
    }
    // The first step that fails picks the message. errno is logged before close() can change it.
    const char* failed = nullptr;
    int one = 1, zero = 0;
    if (!set_non_blocking(fd)) {
        failed = "Failed to make the listen socket non-blocking! Will try other options! (%d)";
    } else if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
        failed = "Failed to setsockopt(SO_REUSEADDR) the listen socket! Will try other options! (%d)";
    } else if (ai->ai_family == AF_INET6 &&
               setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero)) != 0) {
        failed = "Failed to setsockopt(IPV6_V6ONLY, 0) the listen socket! Will try other options! (%d)";
    } else if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        failed = "Failed to bind() the listen socket! Will try other options! (%d)";
    } else if (listen(fd, kHttpServerBacklog) != 0) {
        failed = "Failed to listen() on the listen socket! Will try other options! (%d)";
    }
    if (failed) {
        engine_log_error(kSub, failed, errno);
        close(fd);
        return -1;
    }
    return fd;
}

// The port the socket really got, which matters when port 0 let the system choose. 0 when it
// cannot be read.
uint16_t bound_port(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

// A null host means every interface (AI_PASSIVE). A given host must be a numeric address, so no
// name is looked up. The port text fits in five digits.
addrinfo* resolve(const char* host, uint16_t port, int family) {
    char service[8];
    std::snprintf(service, sizeof(service), "%u", port);
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (host ? AI_NUMERICHOST : AI_PASSIVE);
    addrinfo* found = nullptr;
    int result = getaddrinfo(host, service, &hints, &found);
    if (result != 0) {
        engine_log_error(kSub, "getaddrinfo() failed to find where we should bind! (%s)", gai_strerror(result));
        return nullptr;
    }
    return found;
}

// The first address of the list that takes a listening socket, or -1.
int listen_on_any(addrinfo* list) {
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = listen_on(ai);
        if (fd >= 0) return fd;
    }
    return -1;
}

// Only the first listener sets the server's port. A failed socket (-1) is skipped.
void add_listener(HttpServer* server, int fd) {
    if (fd < 0) return;
    if (server->listener_count == 0) server->port = bound_port(fd);
    server->listeners[server->listener_count++] = fd;
}

// Both loopback interfaces; the second takes the port the first got, so
// port 0 ends up as one port for both.
void open_loopback(HttpServer* server, uint16_t port) {
    const char* hosts[2] = {"127.0.0.1", "::1"};
    for (const char* host : hosts) {
        uint16_t wanted = server->listener_count ? server->port : port;
        addrinfo* list = resolve(host, wanted, AF_UNSPEC);
        if (!list) continue;
        add_listener(server, listen_on_any(list));
        freeaddrinfo(list);
    }
}

// Every interface: one dual-stack IPv6 socket, or IPv4 when IPv6 fails.
void open_everywhere(HttpServer* server, uint16_t port) {
    // Stops at the first family that yields a listener, so this path opens at most one socket.
    for (int family : {AF_INET6, AF_INET}) {
        addrinfo* list = resolve(nullptr, port, family);
        if (!list) continue;
        add_listener(server, listen_on_any(list));
        freeaddrinfo(list);
        if (server->listener_count) return;
    }
}

void close_listeners(HttpServer* server) {
    for (int i = 0; i < server->listener_count; i++) close(server->listeners[i]);
    server->listener_count = 0;
    // Slots are reset to -1 so they never hold a closed descriptor.
    server->listeners[0] = server->listeners[1] = -1;
}

// ---- Connections ----------------------------------------------------------

// Errors accept() reports for one failed incoming connection (or for a
// passing shortage): the listening socket itself is fine and is kept.
bool transient_accept_error(int error) {
    switch (error) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

void peer_text(const sockaddr_storage& peer, socklen_t size, char* out, size_t out_size) {
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), size, host, sizeof(host), nullptr, 0,
                    NI_NUMERICHOST) != 0) {
        std::snprintf(out, out_size, "???");
        return;
    }
    const char* text = host;
    // An IPv4 peer on a dual-stack socket shows as ::ffff: followed by its IPv4 address. The
    // prefix is stripped so one client has one address text, which the per-client checks compare.
    if (std::strncmp(text, "::ffff:", 7) == 0) text += 7;
    SDL_strlcpy(out, text, out_size);
}

bool unfinished(const HttpServerConnection* c) {
    return c->state == HTTP_CONN_READING_HEADERS || c->state == HTTP_CONN_READING_BODY;
}

// Still without its whole request after the grace a client needs to send
// one: only such a connection is counted against its client, or closed to
// make room.
bool overdue(const HttpServerConnection* c, uint64_t now) {
    return unfinished(c) && now >= c->accepted_at + kHttpServerSendGraceMs;
}

// Counts the overdue connections whose peer text equals address.
int overdue_from(const HttpServer* server, const char* address, uint64_t now) {
    int n = 0;
    for (const HttpServerConnection* c = server->connections; c; c = c->next) {
        if (overdue(c, now) && std::strcmp(c->address, address) == 0) n++;
    }
    return n;
}

// Open connections, not counting those closed and not yet freed.
int open_connections(const HttpServer* server) {
    int n = 0;
    for (const HttpServerConnection* c = server->connections; c; c = c->next) {
        if (c->state != HTTP_CONN_FREED) n++;
    }
    return n;
}

// The longest-waiting overdue connection (of the address, when one is
// given); nullptr if none.
HttpServerConnection* oldest_overdue(HttpServer* server, const char* address, uint64_t now) {
    HttpServerConnection* oldest = nullptr;
    for (HttpServerConnection* c = server->connections; c; c = c->next) {
        if (!overdue(c, now)) continue;
        if (address && std::strcmp(c->address, address) != 0) continue;
        // With equal times the later entry wins. New connections are pushed at the head, so that
        // is the one accepted first.
        if (!oldest || c->accepted_at <= oldest->accepted_at) oldest = c;
    }
    return oldest;
}

// Closed at once, so that its descriptor is free for the one taking its
// place; the poll's walk frees it.
void close_early(HttpServerConnection* c) {
    close(c->socket);
    c->socket = -1;
    c->state = HTTP_CONN_FREED;
}

// True when a connection was taken (another may be waiting).
bool accept_one(HttpServer* server, int listener_index, uint64_t now) {
    int listener = server->listeners[listener_index];
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    // accept4 sets SOCK_CLOEXEC in the same call.
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (would_block(error)) return false;
        if (transient_accept_error(error)) {
            log_throttled(&server->accept_error_log_counter, kSub, LOG_LEVEL_WARN,
                          "accept() failed for one connection (%d); still listening.", error);
            return false;
        }
        engine_log_error(kSub, "Error in accept()!! Closing listen socket. No more HTTP requests! (%d)", error);
        // The listener is closed and the last one moves into its slot, keeping the array packed.
        // The poll walks listeners from the top down, so the moved one was already visited.
        close(listener);
        server->listeners[listener_index] = server->listeners[server->listener_count - 1];
        server->listeners[--server->listener_count] = -1;
        return false;
    }
    char address[64];
    peer_text(peer, size, address, sizeof(address));
    engine_log_debug(kSub, "New HTTP connection from %s!", address);
    // At the limit the oldest overdue connection of the same address makes room for the new one. A
    // count of at least one means oldest_overdue finds it.
    if (overdue_from(server, address, now) >= kHttpServerUnfinishedPerClient) {
        engine_log_debug(kSub, "%s has too many unfinished requests; closing its oldest.", address);
        close_early(oldest_overdue(server, address, now));
    }
    if (!set_non_blocking(fd)) {
        engine_log_error(kSub, "failed to make socket for %s non-blocking: %d", address, errno);
        close(fd);
        // True, so the caller tries the next pending connection.
        return true;
    }
    auto* c = static_cast<HttpServerConnection*>(SDL_calloc(1, sizeof(HttpServerConnection)));
    if (!c) {
        engine_log_error(kSub, "out of memory setting up new connection for %s", address);
        close(fd);
        // False stops accepting for this poll.
        return false;
    }
    c->socket = fd;
    c->state = HTTP_CONN_READING_HEADERS;
    // deadline is the idle timer that each read refreshes; accepted_at bounds the whole request.
    c->deadline = now + kHttpServerIdleMs;
    c->accepted_at = now;
    std::snprintf(c->address, sizeof(c->address), "%s", address);
    c->next = server->connections;
    server->connections = c;
    server->connection_count++;
    return true;
}

// why is a format whose one %s is the address. The connection is only marked here; the poll's walk
// closes and frees it.
void drop(HttpServerConnection* c, const char* why) {
    engine_log_error(kSub, why, c->address);
    c->state = HTTP_CONN_CLOSING;
}

// Headers found: how much the whole request holds, or a reason to drop it.
void examine_headers(HttpServerConnection* c, size_t header_end) {
    uint64_t content_length = 0;
    switch (http_content_length(c->buffer, header_end, &content_length)) {
        case ContentLength::Duplicate:
            return drop(c, "%s sent more than one Content-Length header! Dropping.");
        case ContentLength::Bogus:
            return drop(c, "%s sent a bogus Content-Length! Dropping.");
        case ContentLength::Absent:
        case ContentLength::Present:
            break;
    }
    // Computed in 64 bits, so a huge Content-Length cannot wrap past the limit check. For example,
    // 200 header bytes and a Content-Length of 1000 expect 1200 in all.
    uint64_t total = static_cast<uint64_t>(header_end) + content_length;
    if (total > kHttpServerMaxRequest) return drop(c, "%s wants to send too much data! Dropping.");
    c->header_end = static_cast<uint32_t>(header_end);
    c->expected_total = static_cast<uint32_t>(total);
    c->state = HTTP_CONN_READING_BODY;
}

// Answered here, without the script: what no game should have to judge.
void answer_bad_request(HttpServer* server, HttpServerRequest* request, const char* text, uint64_t now) {
    const char* type = "Content-Type: text/plain; charset=utf-8";
    http_server_respond(server, request, 400, &type, 1, text, std::strlen(text), now);
}

void complete(HttpServer* server, HttpServerConnection* c, HttpServerRequest** completed, uint64_t now) {
    // Room for the NUL is always there, because make_room keeps one byte past used.
    c->buffer[c->used] = '\0';
    c->state = HTTP_CONN_WAITING_FOR_SCRIPT;
    size_t header_end = c->header_end;
    // Counted before the split, which cuts the lines apart.
    int hosts = http_count_header(c->buffer, header_end, "Host");
    bool bogus = false;
    HttpServerRequest* request = http_split_request(c, header_end, c->expected_total, &bogus);
    if (!request && bogus) return drop(c, "%s sent a bogus request line, dropping.");
    if (!request) {
        engine_log_error(kSub, "Out of memory allocating a HttpServerRequest!");
        c->state = HTTP_CONN_CLOSING;
        return;
    }
    if (hosts > 1) {
        // Two names for one request: whichever a check reads, the other may
        // be the one that counts further on.
        engine_log_error(kSub, "%s sent more than one Host header; answered 400.", c->address);
        // Kept on the connection but not returned to the caller, so the script never sees it. The
        // 400 turns the connection to writing.
        c->request = request;
        return answer_bad_request(server, request, "Bad Request: more than one Host header.\n", now);
    }
    c->request = request;
    // Prepended, so the caller gets the requests of one poll in the reverse order of their
    // completion.
    request->next = *completed;
    *completed = request;
}

// Room for at least one more step of bytes (and the terminating NUL), the
// buffer doubling as it grows; false once a request could not fit.
bool make_room(HttpServerConnection* c) {
    // At least a full step must be free besides the byte kept for the NUL; otherwise the buffer
    // grows.
    if (c->capacity - c->used > kHttpServerBufferStep - 1) return true;
    if (c->capacity >= kHttpServerMaxRequest + 1) {
        drop(c, "%s is sending too much data, dropping.");
        return false;
    }
    // The larger of doubling and adding one step. From the zero capacity of a fresh connection,
    // the first growth gives one step.
    uint32_t wanted = c->capacity * 2 > c->capacity + kHttpServerBufferStep ? c->capacity * 2
                                                                            : c->capacity + kHttpServerBufferStep;
    // Capped at the limit plus one step. Once capacity reaches the limit plus one, the check above
    // drops the connection instead.
    if (wanted > kHttpServerMaxRequest + kHttpServerBufferStep) wanted = kHttpServerMaxRequest + kHttpServerBufferStep;
    auto* grown = static_cast<char*>(SDL_realloc(c->buffer, wanted));
    if (!grown) {
        drop(c, "%s out of memory on read, dropping.");
        return false;
    }
    c->buffer = grown;
    c->capacity = wanted;
    return true;
}

// Takes everything the socket holds (up to the request limit and what is
// left of this poll's budget), then looks only at the new bytes for the
// headers' end.
void advance_reading(HttpServer* server, HttpServerConnection* c, uint64_t now, HttpServerRequest** completed,
                     size_t* budget) {
    // Time since accept, which bounds the whole request however steadily its bytes trickle in.
    if (now > c->accepted_at + kHttpServerRequestMs) {
        return drop(c, "%s took too long to send its request, dropping.");
    }
    // Spent by others this poll: the bytes wait in the socket till the next.
    if (*budget == 0) return;
    bool got_any = false;
    for (;;) {
        if (!make_room(c)) return;
        // One byte is kept for the NUL that complete() writes.
        size_t room = c->capacity - c->used - 1;
        if (room > *budget) room = *budget;
        ssize_t got = recv(c->socket, c->buffer + c->used, room, 0);
        if (got == 0) return drop(c, "%s appears to have dropped us.");
        if (got < 0) {
            int error = errno;
            if (error == EINTR) continue;
            if (!would_block(error)) {
                engine_log_error(kSub, "%s socket read error (%d), dropping.", c->address, error);
                c->state = HTTP_CONN_CLOSING;
                return;
            }
            // The idle deadline only applies when nothing arrived this poll.
            if (!got_any && now > c->deadline) drop(c, "%s appears to have stalled out, dropping.");
            if (!got_any) return;
            break;
        }
        got_any = true;
        *budget -= static_cast<size_t>(got);
        c->used += static_cast<uint32_t>(got);
        engine_log_spam(kSub, "Read %d more bytes from %s.", static_cast<int>(got), c->address);
        // A short read means the socket is drained; an empty budget means the other connections
        // get their share next poll.
        if (static_cast<size_t>(got) < room || *budget == 0) break;  // the socket had no more, or the poll
    }
    c->deadline = now + kHttpServerIdleMs;

    if (c->state == HTTP_CONN_READING_HEADERS) {
        // scan and line_count keep the scanner's place between polls, so only new bytes are looked
        // at. 0 means the headers are not yet complete.
        size_t header_end = http_header_scan(c->buffer, c->used, &c->scan, &c->line_count);
        if (header_end == 0) return;
        examine_headers(c, header_end);
        if (c->state != HTTP_CONN_READING_BODY) return;
    }
    // The request may already be whole when its headers end. For example, a request without
    // Content-Length completes in the same poll.
    if (c->used >= c->expected_total) complete(server, c, completed, now);
}

void advance_writing(HttpServerConnection* c, uint64_t now) {
    // The buffer holds the response; capacity is its length.
    ssize_t sent = send(c->socket, c->buffer + c->used, c->capacity - c->used, MSG_NOSIGNAL);
    if (sent < 0) {
        int error = errno;
        if (would_block(error) || error == EINTR) {
            if (now > c->deadline) drop(c, "%s appears to have stalled out, dropping.");
            return;
        }
        engine_log_error(kSub, "%s socket write error (%d), dropping.", c->address, error);
        c->state = HTTP_CONN_CLOSING;
        return;
    }
    c->used += static_cast<uint32_t>(sent);
    c->deadline = now + kHttpServerIdleMs;
    engine_log_spam(kSub, "Wrote %d more bytes to %s.", static_cast<int>(sent), c->address);
    if (c->used >= c->capacity) {
        engine_log_spam(kSub, "We've written the whole response to %s! Moving to close.", c->address);
        c->state = HTTP_CONN_CLOSING;
    }
}

void close_connection(HttpServerConnection* c) {
    // close() releases the descriptor even when it reports an error.
    if (close(c->socket) != 0) {
        engine_log_error(kSub, "Error closing socket for %s: %d", c->address, errno);
    } else {
        engine_log_spam(kSub, "Socket closed for %s.", c->address);
    }
    c->socket = -1;
    c->state = HTTP_CONN_FREED;
}

void free_connection(HttpServer* server, HttpServerConnection* c) {
    engine_log_spam(kSub, "%s cleaned up.", c->address);
    // A request the script still holds dies with its connection: its
    // handle goes stale, so a late answer finds nothing.
    http_free_request(c->request);
    SDL_free(c->buffer);
    SDL_free(c);
    server->connection_count--;
}

// Answers with a fixed text (shutdown).
void respond_text(HttpServer* server, HttpServerRequest* request, int code, const char* text, uint64_t now) {
    const char* type = "Content-Type: text/plain; charset=utf-8";
    http_server_respond(server, request, code, &type, 1, text, std::strlen(text), now);
}

}  // namespace

bool http_server_open(HttpServer* server, const HttpServerOptions& options) {
    // A second open after a success does nothing, whatever the options.
    if (server->initialised) return true;
    if (options.all_interfaces) {
        open_everywhere(server, options.port);
    } else {
        open_loopback(server, options.port);
    }
    if (server->listener_count == 0) {
        engine_log_error(kSub, "Failed to create a listen socket on any reasonable interface.");
        return false;
    }
    server->initialised = true;
    return true;
}

HttpServerRequest* http_server_poll(HttpServer* server, uint64_t now) {
    HttpServerRequest* completed = nullptr;
    if (!server->initialised) return nullptr;
    for (int i = server->listener_count - 1; i >= 0; i--) {
        // At most kHttpServerAcceptsPerPoll accepts per listener each poll, so new connections
        // cannot crowd out reading.
        for (int n = 0; n < kHttpServerAcceptsPerPoll; n++) {
            if (open_connections(server) >= kHttpServerMaxConnections) {
                // Full: the longest-waiting unfinished request makes room,
                // if there is one; otherwise the rest wait in the kernel.
                HttpServerConnection* oldest = oldest_overdue(server, nullptr, now);
                if (!oldest) break;
                engine_log_debug(kSub, "Too many connections; closing the oldest unfinished one, from %s.",
                                 oldest->address);
                close_early(oldest);
            }
            if (!accept_one(server, i, now)) break;
        }
    }

    // One budget shared by every connection this poll; those nearer the head of the list read
    // first.
    size_t read_budget = kHttpServerReadBudget;
    // link points at the pointer that holds the current connection, so a freed one is unlinked
    // without tracking the one before it.
    HttpServerConnection** link = &server->connections;
    while (HttpServerConnection* c = *link) {
        switch (c->state) {
            case HTTP_CONN_READING_HEADERS:
            case HTTP_CONN_READING_BODY:
                advance_reading(server, c, now, &completed, &read_budget);
                break;
            case HTTP_CONN_WRITING:
                advance_writing(c, now);
                break;
            default:
                break;
        }
        // A connection dropped during this step is closed and freed in the same pass.
        if (c->state == HTTP_CONN_CLOSING) close_connection(c);
        if (c->state == HTTP_CONN_FREED) {
            *link = c->next;
            free_connection(server, c);
            continue;
        }
        link = &c->next;
    }
    return completed;
}

void http_server_respond(HttpServer* server, HttpServerRequest* request, int code, const char* const* header_lines,
                         size_t header_count, const char* body, size_t body_length, uint64_t now) {
    if (!request) return;
    HttpServerConnection* c = request->connection;
    // The request is detached and freed in every case. If the connection stopped waiting meanwhile
    // (it was dropped), nothing is sent.
    c->request = nullptr;
    http_free_request(request);
    if (c->state != HTTP_CONN_WAITING_FOR_SCRIPT) return;

    size_t length = 0;
    char* response = http_build_response(code, header_lines, header_count, body, body_length, c->head_only, &length);
    // The length must fit the 32-bit capacity and used fields.
    if (!response || length > UINT32_MAX) {
        SDL_free(response);
        engine_log_error(kSub, "Out of memory allocating response buffer!");
        c->state = HTTP_CONN_CLOSING;
        return;
    }
    // The response replaces the request buffer, and capacity becomes its length for
    // advance_writing.
    SDL_free(c->buffer);
    c->buffer = response;
    c->capacity = static_cast<uint32_t>(length);
    c->used = 0;
    c->deadline = now + kHttpServerIdleMs;
    c->state = HTTP_CONN_WRITING;
}

void http_server_close(HttpServer* server) {
    if (!server->initialised) return;
    // The listeners close first, so nothing new arrives. The loop keeps polling so partial
    // requests can finish and get a 503 and pending responses can be flushed.
    close_listeners(server);
    const uint64_t start = SDL_GetTicks64();
    for (;;) {
        uint64_t now = SDL_GetTicks64();
        HttpServerRequest* fresh = http_server_poll(server, now);
        while (fresh) {
            HttpServerRequest* next = fresh->next;
            respond_text(server, fresh, 503, "This server is shutting down, sorry.\n", now);
            fresh = next;
        }
        for (HttpServerConnection* c = server->connections; c; c = c->next) {
            // Requests handed out by earlier polls that the script has not answered yet.
            if (c->state == HTTP_CONN_WAITING_FOR_SCRIPT && c->request) {
                respond_text(server, c->request, 503, "This server is shutting down, sorry.\n", now);
            }
        }
        // Stops once every connection is gone or the grace period has passed.
        if (!server->connections || SDL_GetTicks64() - start >= kHttpServerShutdownGraceMs) break;
        SDL_Delay(10);
    }
    while (HttpServerConnection* c = server->connections) {
        server->connections = c->next;
        // Whatever is left after the grace is closed outright. A socket of -1 was already closed
        // by close_early.
        if (c->socket >= 0) close(c->socket);
        free_connection(server, c);
    }
    server->initialised = false;
}

HttpServer* http_server_instance() {
    // One static server for the process, zero-initialised, so initialised starts false.
    static HttpServer server;
    return &server;
}
