// The HTTP server's native core on real loopback sockets, without an
// interpreter: what it reads, what it drops, what it writes back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/build_info.hpp"
#include "engine/net/http_server.hpp"
#include "engine/net/http_server_message.hpp"
#include "log_capture.hpp"

namespace {

std::string server_header() { return std::string("Server: korvex-httpd/") + kBuildGitHash + "\r\n"; }

std::string response_of(int code, std::vector<const char*> lines, const std::string& body, bool head_only = false) {
    size_t length = 0;
    char* bytes = http_build_response(code, lines.data(), lines.size(), body.data(), body.size(), head_only, &length);
    std::string out = bytes ? std::string(bytes, length) : "(null)";
    SDL_free(bytes);
    return out;
}

TEST(HttpServerMessage, ResponsesCarryTheServersOwnFramingWhateverTheScriptGives) {
    ensure_logging();
    const std::string head = "HTTP/1.0 200 happy face\r\n" + server_header();
    EXPECT_EQ(response_of(200, {"X-A: 1"}, "hi"),
              head + "Content-Type: text/html; charset=utf-8\r\nContent-Length: 2\r\nConnection: close\r\n"
                     "X-A: 1\r\n\r\nhi");
    // A Content-Type in any letter case replaces the default; Content-Length
    // and Connection lines from the script never reach the wire.
    EXPECT_EQ(response_of(200, {"content-type: text/plain", "CONTENT-LENGTH: 99", "connection: keep-alive"}, "hi"),
              head + "Content-Length: 2\r\nConnection: close\r\ncontent-type: text/plain\r\n\r\nhi");
    // Lines that could forge headers or a body are refused.
    take_log();
    EXPECT_EQ(response_of(404, {"X-Evil: a\r\nSet-Cookie: b", "X-Lf: a\nb", "X-Ok: yes"}, ""),
              "HTTP/1.0 404 sad face\r\n" + server_header() +
                  "Content-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\nConnection: close\r\n"
                  "X-Ok: yes\r\n\r\n");
    EXPECT_EQ(log_lines_mentioning("line break"), 2);
    // HEAD: the length of the body that would have come, and no body.
    EXPECT_EQ(response_of(200, {}, "twelve bytes", true),
              head + "Content-Type: text/html; charset=utf-8\r\nContent-Length: 12\r\nConnection: close\r\n\r\n");
    // A status outside three digits would break the status line.
    EXPECT_EQ(response_of(1000000, {}, "").substr(0, 22), "HTTP/1.0 500 sad face\r");
}

TEST(HttpServerMessage, ContentLengthIsDigitsOnlyAndBoundedBeforeAnyArithmetic) {
    struct Case {
        const char* line;
        ContentLength result;
        uint64_t value;
    };
    const Case cases[] = {
        {"Content-Length: 10", ContentLength::Present, 10},
        {"content-length:\t 7 ", ContentLength::Present, 7},
        {"Content-Length: 524288", ContentLength::Present, 524288},
        {"Content-Length: 524289", ContentLength::Bogus, 0},
        {"Content-Length: 18446744073709551617", ContentLength::Bogus, 0},
        {"Content-Length: 99999999999999999999999999999", ContentLength::Bogus, 0},
        {"Content-Length: -1", ContentLength::Bogus, 0},
        {"Content-Length: +5", ContentLength::Bogus, 0},
        {"Content-Length: 0x10", ContentLength::Bogus, 0},
        {"Content-Length: 1 2", ContentLength::Bogus, 0},
        {"Content-Length: ", ContentLength::Bogus, 0},
        // Not longer than the name: no header at all.
        {"Content-Length:", ContentLength::Absent, 0},
        {"X-Content-Length: 5", ContentLength::Absent, 0},
    };
    for (const Case& c : cases) {
        std::string request = std::string("POST / HTTP/1.0\r\n") + c.line + "\r\n\r\n";
        uint64_t value = 0;
        EXPECT_EQ(http_content_length(request.data(), request.size(), &value), c.result) << c.line;
        if (c.result == ContentLength::Present) EXPECT_EQ(value, c.value) << c.line;
    }
    std::string twice = "POST / HTTP/1.0\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\n";
    uint64_t value = 0;
    EXPECT_EQ(http_content_length(twice.data(), twice.size(), &value), ContentLength::Duplicate);
}

TEST(HttpServerMessage, TheBlankLineEndsTheHeadersWithOrWithoutCarriageReturns) {
    struct Case {
        const char* text;
        size_t end;
        int32_t lines;
    };
    const Case cases[] = {
        {"GET / HTTP/1.0\r\nA: b\r\n\r\nbody", 24, 2},
        {"GET / HTTP/1.0\nA: b\n\nbody", 21, 2},
        {"GET / HTTP/1.0\r\nA: b\r\n", 0, 0},
        {"GET / HTTP/1.0\r\nA: b\r\n\r", 0, 0},
    };
    for (const Case& c : cases) {
        int32_t lines = 0;
        EXPECT_EQ(http_header_end(c.text, std::strlen(c.text), &lines), c.end) << c.text;
        if (c.end) EXPECT_EQ(lines, c.lines) << c.text;
    }
}

// Fed a piece at a time, the resumable search finds what one search over
// the whole finds, having looked at each byte once.
TEST(HttpServerMessage, TheHeaderSearchResumesWhereItStopped) {
    const char* texts[] = {
        "GET / HTTP/1.0\r\nA: b\r\n\r\nbody",
        "GET / HTTP/1.0\nA: b\n\nbody",
        "GET / HTTP/1.0\r\nA: b\r\n\r",
        "\r\n",
        "X\n\r\n",
    };
    for (const char* text : texts) {
        const size_t size = std::strlen(text);
        int32_t whole_lines = -1;
        const size_t whole = http_header_end(text, size, &whole_lines);
        for (size_t step = 1; step <= size; step++) {
            HttpHeaderScan scan;
            int32_t lines = -1;
            size_t found = 0;
            for (size_t used = std::min(step, size); !found; used = std::min(used + step, size)) {
                found = http_header_scan(text, used, &scan, &lines);
                EXPECT_LE(scan.scanned, used);
                if (used == size) break;
            }
            EXPECT_EQ(found, whole) << text << " step " << step;
            if (whole) EXPECT_EQ(lines, whole_lines) << text << " step " << step;
        }
    }
}

TEST(HttpServerMessage, HostHeadersAreCountedWhateverTheirCase) {
    std::string request = "GET / HTTP/1.0\r\nHost: a\r\nX-Host: b\r\nhost:c\r\nHostile: d\r\nHOST: e\r\n\r\n";
    EXPECT_EQ(http_count_header(request.data(), request.size(), "Host"), 3);
    std::string one = "HOST / HTTP/1.0\r\nHost: a\r\n\r\n";
    EXPECT_EQ(http_count_header(one.data(), one.size(), "Host"), 1);
}

// ---- On sockets ---------------------------------------------------------

class HttpServerSockets : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_logging();
        take_log();
        HttpServerOptions options;
        options.port = 0;
        ASSERT_TRUE(http_server_open(&server, options));
        ASSERT_NE(server.port, 0);
    }
    void TearDown() override {
        for (int fd : clients) close(fd);
        http_server_close(&server);
    }

    int connect_client() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        clients.push_back(fd);
        return fd;
    }

    void send_text(int fd, const std::string& text) {
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }

    // Polls (a millisecond apart) until a request completes or the polls run out.
    HttpServerRequest* poll_for_request(int polls = 3000) {
        for (int i = 0; i < polls; i++) {
            if (HttpServerRequest* r = http_server_poll(&server, now)) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }

    void poll_times(int polls) {
        for (int i = 0; i < polls; i++) {
            EXPECT_EQ(http_server_poll(&server, now), nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Everything the server sends until it closes, polling it meanwhile.
    std::string read_until_closed(int fd) {
        std::string got;
        for (int i = 0; i < 5000; i++) {
            http_server_poll(&server, now);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1) <= 0) continue;
            char buffer[65536];
            ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) return got;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got + "(still open)";
    }

    HttpServer server;
    uint64_t now = 1000;
    std::vector<int> clients;
};

TEST_F(HttpServerSockets, ARequestCompletesWhenItsBlankLineArrivesAndIsAnsweredOnce) {
    int fd = connect_client();
    send_text(fd, "GET /some/path?x=1 HTTP/1.0\r\nHost: localhost\r\nX-Odd:no-blank");
    poll_times(20);
    send_text(fd, "\r\n\r\n");
    HttpServerRequest* r = poll_for_request();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->method, "GET");
    EXPECT_STREQ(r->path, "/some/path?x=1");
    EXPECT_STREQ(r->address, "127.0.0.1");
    ASSERT_EQ(r->header_count, 2);
    EXPECT_STREQ(r->headers[0], "Host: localhost");
    EXPECT_STREQ(r->headers[1], "X-Odd:no-blank");
    EXPECT_EQ(r->body_length, 0u);
    EXPECT_EQ(r->next, nullptr);

    const char* lines[] = {"Content-Type: text/plain"};
    http_server_respond(&server, r, 201, lines, 1, "made", 4, now);
    EXPECT_EQ(read_until_closed(fd), "HTTP/1.0 201 happy face\r\n" + server_header() +
                                         "Content-Length: 4\r\nConnection: close\r\nContent-Type: text/plain\r\n\r\n"
                                         "made");
    EXPECT_EQ(server.connection_count, 0);
}

TEST_F(HttpServerSockets, ABodyIsWaitedForUntilContentLengthBytesArrived) {
    int fd = connect_client();
    send_text(fd, "POST /in HTTP/1.0\r\nContent-Length: 10\r\n\r\n12345");
    poll_times(30);
    send_text(fd, "67890");
    HttpServerRequest* r = poll_for_request();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->body, r->body_length), "1234567890");
    http_server_respond(&server, r, 200, nullptr, 0, "", 0, now);
    EXPECT_EQ(read_until_closed(fd).substr(0, 24), "HTTP/1.0 200 happy face\r");
}

TEST_F(HttpServerSockets, MalformedRequestsAreDroppedUnansweredWithOneLogLine) {
    struct Case {
        std::string bytes;
        const char* logged;
    };
    const Case cases[] = {
        {"NOBLANKHERE\r\n\r\n", "127.0.0.1 sent a bogus request line, dropping."},
        {"POST / HTTP/1.0\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx",
         "127.0.0.1 sent more than one Content-Length header! Dropping."},
        {"POST / HTTP/1.0\r\nContent-Length: 12abc\r\n\r\n", "127.0.0.1 sent a bogus Content-Length! Dropping."},
        {"POST / HTTP/1.0\r\nContent-Length: 524260\r\n\r\n",
         "127.0.0.1 wants to send too much data! Dropping."},
    };
    for (const Case& c : cases) {
        take_log();
        int fd = connect_client();
        send_text(fd, c.bytes);
        EXPECT_EQ(read_until_closed(fd), "") << c.bytes;
        std::vector<LoggedLine> lines = take_log(LOG_LEVEL_ERROR);
        ASSERT_EQ(lines.size(), 1u) << c.bytes;
        EXPECT_EQ(lines[0], (LoggedLine{LOG_LEVEL_ERROR, "HTTPServer", c.logged}));
    }
}

TEST_F(HttpServerSockets, ARequestOfExactlyTheLimitIsTakenAndOneByteMoreIsNot) {
    for (uint32_t total : {kHttpServerMaxRequest, kHttpServerMaxRequest + 1}) {
        std::string head = "POST /big HTTP/1.0\r\nContent-Length: ";
        // The header's own digits count too: find the body size that makes the total.
        std::string request;
        for (size_t body = total - head.size() - 10; body < total; body++) {
            request = head + std::to_string(body) + "\r\n\r\n";
            if (request.size() + body == total) {
                request += std::string(body, 'b');
                break;
            }
        }
        ASSERT_EQ(request.size(), total);
        take_log();
        int fd = connect_client();
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            sent = true;
        });
        HttpServerRequest* r = nullptr;
        bool accepted = false;
        for (int i = 0; i < 150000 && !r; i++) {
            r = http_server_poll(&server, now);
            // Dropped: the connection is gone once it was accepted (the
            // sender returns once the server took it all or dropped it).
            if ((accepted || sent) && server.connection_count == 0) break;
            accepted |= server.connection_count > 0;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        sender.join();
        if (total == kHttpServerMaxRequest) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->body_length + (r->body - r->method), total);
            http_server_respond(&server, r, 200, nullptr, 0, "", 0, now);
        } else {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(log_lines_mentioning("wants to send too much data"), 1);
        }
    }
}

TEST_F(HttpServerSockets, ASilentPeerIsDroppedOnceItsIdleTimeHasPassed) {
    connect_client();
    // Accepted (the test's clock stands still meanwhile), then left silent.
    for (int i = 0; i < 30000 && server.connection_count == 0; i++) poll_times(1);
    ASSERT_EQ(server.connection_count, 1);
    now += kHttpServerIdleMs;
    poll_times(2);
    EXPECT_EQ(server.connection_count, 1);
    take_log();
    now += 1;
    poll_times(2);
    EXPECT_EQ(server.connection_count, 0);
    EXPECT_EQ(log_lines_mentioning("127.0.0.1 appears to have stalled out, dropping."), 1);
}

TEST_F(HttpServerSockets, APeerThatResetsBeforeTheAnswerCostsOnlyALogLine) {
    int fd = connect_client();
    send_text(fd, "GET / HTTP/1.0\r\n\r\n");
    HttpServerRequest* r = poll_for_request();
    ASSERT_NE(r, nullptr);
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    close(fd);
    clients.clear();
    // The server's end of the connection has seen the reset.
    ASSERT_NE(server.connections, nullptr);
    pollfd reset{server.connections->socket, POLLRDHUP, 0};
    for (int i = 0; i < 30000 && !(reset.revents & (POLLERR | POLLHUP | POLLRDHUP)); i++) {
        ::poll(&reset, 1, 1);
    }
    ASSERT_NE(reset.revents & (POLLERR | POLLHUP | POLLRDHUP), 0) << reset.revents;
    take_log();
    // Without MSG_NOSIGNAL the write to the reset socket would kill this process.
    std::string body(200000, 'x');
    http_server_respond(&server, r, 200, nullptr, 0, body.data(), body.size(), now);
    poll_times(5);
    EXPECT_EQ(server.connection_count, 0);
    EXPECT_EQ(log_lines_mentioning("socket write error"), 1);
}

TEST_F(HttpServerSockets, ShutdownAnswersWhatWaitsWith503) {
    // Closing polls on the engine's clock: the connections' times must be on
    // it too, or a long-running test program makes them look long idle.
    now = SDL_GetTicks64();
    int waiting = connect_client();
    send_text(waiting, "GET /held HTTP/1.0\r\n\r\n");
    ASSERT_NE(poll_for_request(), nullptr);
    // Accepted, not yet read whole. A busy machine may take more than a few
    // polls to bring the connection through the kernel's queue.
    int fresh = connect_client();
    for (int i = 0; i < 30000 && server.connection_count < 2; i++) poll_times(1);
    ASSERT_EQ(server.connection_count, 2);
    send_text(fresh, "GET /new HTTP/1.0\r\n\r\n");
    take_log();
    http_server_close(&server);
    EXPECT_FALSE(server.initialised);
    EXPECT_EQ(server.connection_count, 0);
    for (int fd : {waiting, fresh}) {
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), 0)) > 0;) got.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(got.substr(0, 23), "HTTP/1.0 503 sad face\r\n");
        EXPECT_NE(got.find("\r\n\r\nThis server is shutting down, sorry.\n"), std::string::npos);
    }
}

TEST_F(HttpServerSockets, ConnectionsBeyondTheCapWaitInTheKernelQueue) {
    // Each sends its whole request: none is unfinished, so none makes room.
    std::vector<HttpServerRequest*> waiting;
    for (int i = 0; i < kHttpServerMaxConnections + 3; i++) {
        int fd = connect_client();
        send_text(fd, "GET /w HTTP/1.0\r\n\r\n");
        for (int p = 0; p < 3; p++) {
            for (HttpServerRequest* r = http_server_poll(&server, now); r; r = r->next) waiting.push_back(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    for (int p = 0; p < 20; p++) {
        for (HttpServerRequest* r = http_server_poll(&server, now); r; r = r->next) waiting.push_back(r);
    }
    EXPECT_EQ(server.connection_count, kHttpServerMaxConnections);
    EXPECT_EQ(waiting.size(), static_cast<size_t>(kHttpServerMaxConnections));
    // Answered ones leave; the waiting ones are taken then.
    for (int i = 0; i < 10; i++) http_server_respond(&server, waiting[i], 200, nullptr, 0, "", 0, now);
    waiting.erase(waiting.begin(), waiting.begin() + 10);
    for (int p = 0; p < 200 && waiting.size() < static_cast<size_t>(kHttpServerMaxConnections) - 7; p++) {
        for (HttpServerRequest* r = http_server_poll(&server, now); r; r = r->next) waiting.push_back(r);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(waiting.size(), static_cast<size_t>(kHttpServerMaxConnections) - 7);
    EXPECT_EQ(server.connection_count, kHttpServerMaxConnections - 7);
}

// Many connections that trickle their headers a byte at a time (a slow
// client attack) keep no whole request out: each real request is read in
// the poll that accepts it, and the trickling ones make way for it.
TEST_F(HttpServerSockets, TricklingClientsDoNotLockOutRealRequests) {
    std::vector<int> slow;
    const std::string partial = "GET /slow HTTP/1.0\r\nX-Pad: ";
    for (int i = 0; i < 70; i++) {
        int fd = connect_client();
        send_text(fd, partial);
        slow.push_back(fd);
        now += 100;
        http_server_poll(&server, now);
    }
    int answered = 0;
    for (int round = 0; round < 20; round++) {
        // A byte from every slow client a "second" (they never finish)...
        now += 1000;
        for (int fd : slow) send(fd, "x", 1, MSG_NOSIGNAL);
        // ... and a real request among them, answered.
        int fd = connect_client();
        send_text(fd, "GET /real HTTP/1.0\r\nHost: localhost\r\n\r\n");
        HttpServerRequest* r = poll_for_request(200);
        ASSERT_NE(r, nullptr) << "round " << round;
        EXPECT_STREQ(r->path, "/real");
        EXPECT_EQ(r->next, nullptr);
        http_server_respond(&server, r, 200, nullptr, 0, "ok", 2, now);
        std::string got = read_until_closed(fd);
        EXPECT_EQ(got.substr(0, 24), "HTTP/1.0 200 happy face\r") << "round " << round;
        answered += got.size() > 2 && got.substr(got.size() - 2) == "ok";
        int unfinished = 0;
        for (HttpServerConnection* c = server.connections; c; c = c->next) {
            unfinished += c->state == HTTP_CONN_READING_HEADERS || c->state == HTTP_CONN_READING_BODY;
        }
        EXPECT_LE(unfinished, kHttpServerUnfinishedPerClient + 3) << "round " << round;
    }
    EXPECT_EQ(answered, 20);
}

// However fast connections come and go, a request sent right after its
// connect is never the one closed to make room: only connections past a
// short grace count against their client.
TEST_F(HttpServerSockets, AFreshConnectionIsNotClosedForOthersEvenBeforeItSends) {
    const int old = 2 * kHttpServerUnfinishedPerClient;
    for (int i = 0; i < old; i++) {
        send_text(connect_client(), "GET /old HTTP/1.0\r\n");
        now += 10;
        poll_times(2);
    }
    ASSERT_EQ(server.connection_count, old);
    now += kHttpServerSendGraceMs;
    // Connected, accepted (closing the oldest overdue one) and read once
    // before it sends anything...
    int real = connect_client();
    for (int i = 0; i < 2000 && server.connections && server.connections->accepted_at != now; i++) poll_times(1);
    ASSERT_EQ(server.connection_count, old);
    // ... while others keep arriving, each closing an overdue one, until
    // none is left but those still in their grace.
    for (int i = 0; i < 3 * kHttpServerUnfinishedPerClient; i++) {
        send_text(connect_client(), "GET /churn HTTP/1.0\r\n");
        now += 5;
        poll_times(1);
    }
    send_text(real, "GET /real HTTP/1.0\r\n\r\n");
    HttpServerRequest* r = poll_for_request(2000);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->path, "/real");
    http_server_respond(&server, r, 200, nullptr, 0, "", 0, now);
    EXPECT_EQ(read_until_closed(real).substr(0, 24), "HTTP/1.0 200 happy face\r");
}

// A connection that keeps sending but never finishes is dropped once its
// request is overdue; one that sends nothing once it has been idle.
TEST_F(HttpServerSockets, AnUnfinishedRequestIsDroppedWhenOverdueWhateverItSends) {
    int fd = connect_client();
    send_text(fd, "GET / HTTP/1.0\r\n");
    poll_times(3);
    ASSERT_EQ(server.connection_count, 1);
    take_log();
    const uint64_t accepted = now;
    while (now <= accepted + kHttpServerRequestMs) {
        send_text(fd, "X");
        poll_times(2);
        if (now + 1000 <= accepted + kHttpServerRequestMs) EXPECT_EQ(server.connection_count, 1) << now - accepted;
        now += 1000;
    }
    poll_times(2);
    EXPECT_EQ(server.connection_count, 0);
    EXPECT_EQ(log_lines_mentioning("127.0.0.1 took too long to send its request, dropping."), 1);
    EXPECT_LE(kHttpServerIdleMs, 5000u);
    EXPECT_LE(kHttpServerRequestMs, 10000u);
}

// What the socket holds is read in one poll, not a kilobyte at a time.
TEST_F(HttpServerSockets, AllTheSocketHoldsIsReadInOnePoll) {
    const std::string head = "POST /big HTTP/1.0\r\nContent-Length: 30000\r\n\r\n";
    const std::string request = head + std::string(30000, 'b');
    int fd = connect_client();
    for (int i = 0; i < 2000 && !server.connections; i++) poll_times(1);
    ASSERT_NE(server.connections, nullptr);
    send_text(fd, request);
    // Everything has reached the server's side of the connection...
    HttpServerConnection* c = server.connections;
    int pending = 0;
    for (int i = 0; i < 5000; i++) {
        ASSERT_EQ(ioctl(c->socket, FIONREAD, &pending), 0);
        if (static_cast<size_t>(pending) == request.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(static_cast<size_t>(pending), request.size());
    // ... and one poll takes it all.
    HttpServerRequest* r = http_server_poll(&server, now);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->body_length, 30000u);
    http_server_respond(&server, r, 200, nullptr, 0, "", 0, now);
}

// Headers that never end, sent a byte a poll into a large buffer: each poll
// looks only at the new byte, so the server's work stays small.
TEST_F(HttpServerSockets, AHalfSentLargeHeaderCostsLittleAPoll) {
    int fd = connect_client();
    std::string bulk = "GET / HTTP/1.0\r\nX-Big: " + std::string(450000, 'h');
    std::thread sender([&] { send(fd, bulk.data(), bulk.size(), MSG_NOSIGNAL); });
    for (int i = 0; i < 5000 && (!server.connections || server.connections->used < bulk.size()); i++) {
        http_server_poll(&server, now);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sender.join();
    ASSERT_NE(server.connections, nullptr);
    ASSERT_EQ(server.connections->used, bulk.size());
    // A rescan of the whole buffer each poll: 2,000 polls would look at
    // 900 MB. Measured on this thread's own clock, whatever the load.
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    for (int i = 0; i < 2000; i++) {
        send(fd, "h", 1, MSG_NOSIGNAL);
        http_server_poll(&server, now);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    double seconds = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(seconds, 0.15);
    EXPECT_EQ(server.connection_count, 1);
}

// Two Host headers: answered 400 by the server itself, never handed on.
TEST_F(HttpServerSockets, ARequestWithTwoHostHeadersIsAnswered400AndNotHandedOn) {
    int fd = connect_client();
    send_text(fd, "GET / HTTP/1.0\r\nHost: localhost\r\nhost: attacker.example\r\n\r\n");
    std::string got;
    for (int i = 0; i < 2000 && got.empty(); i++) {
        EXPECT_EQ(http_server_poll(&server, now), nullptr);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1) > 0) got = read_until_closed(fd);
    }
    EXPECT_EQ(got.substr(0, 22), "HTTP/1.0 400 sad face\r");
    EXPECT_NE(got.find("\r\n\r\nBad Request: more than one Host header.\n"), std::string::npos) << got;
    EXPECT_EQ(log_lines_mentioning("127.0.0.1 sent more than one Host header; answered 400."), 1);
}

TEST_F(HttpServerSockets, OnlyTheLoopbackInterfacesListenByDefault) {
    ASSERT_GE(server.listener_count, 1);
    for (int i = 0; i < server.listener_count; i++) {
        sockaddr_storage address{};
        socklen_t size = sizeof(address);
        ASSERT_EQ(getsockname(server.listeners[i], reinterpret_cast<sockaddr*>(&address), &size), 0);
        if (address.ss_family == AF_INET) {
            EXPECT_EQ(ntohl(reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr), INADDR_LOOPBACK);
        } else {
            EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr));
        }
    }
}

}  // namespace
