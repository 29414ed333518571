/*
 * A loopback HTTP test server. The constructor binds and starts an accept thread, which hands each
 * connection to its own worker thread running serve. serve reads one request, records it and looks
 * up its canned response under the shared mutex, then writes the response outside the lock. One
 * mutex guards the routes, gates, requests, open sockets, workers and the stopping flag, and one
 * condition variable announces every change to both wait_for_requests and held responses. The
 * destructor joins the acceptor before the workers, because the acceptor may still add workers.
 */
#include "test_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// The stream used when no factory is given; read passes recv's result straight through.
class PlainStream : public TestStream {
public:
    explicit PlainStream(int fd) : fd_(fd) {}
    long read(void* into, size_t size) override { return ::recv(fd_, into, size, 0); }
    // Loops because send may take fewer bytes than asked; on 0 or an error it returns false with
    // part of the data already sent.
    bool write_all(const void* bytes, size_t size) override {
        auto* p = static_cast<const char*>(bytes);
        while (size > 0) {
            ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

// Header names are compared byte by byte, ignoring ASCII letter case; different lengths never
// match.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Trailing carriage returns are trimmed too, so " text/plain \r" gives "text/plain"; an all-blank
// value gives "".
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The chunk size line in lowercase hex without a prefix, e.g. 300 gives "12c".
std::string hex(size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

}  // namespace

// When a name is repeated, the first occurrence in received order wins.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (same_name(n, name)) return v;
    }
    return "";
}

bool RecordedRequest::has_header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (same_name(n, name)) return true;
    }
    return false;
}

// Any status but 200 gets the reason "Status"; framing stays Length.
CannedResponse CannedResponse::text(const std::string& body, int status) {
    CannedResponse r;
    r.status = status;
    r.reason = status == 200 ? "OK" : "Status";
    r.headers = {"Content-Type: text/plain"};
    r.pieces = {body};
    return r;
}

CannedResponse CannedResponse::redirect(const std::string& location, int status) {
    CannedResponse r;
    r.status = status;
    r.reason = "Moved";
    r.headers = {"Location: " + location, "X-Hop: redirect"};
    r.pieces = {"moved along"};
    return r;
}

std::string CannedResponse::body() const {
    std::string all;
    for (const std::string& p : pieces) all += p;
    return all;
}

// Port 0 lets the kernel pick a free port, read back with getsockname; a failed bind or listen
// aborts the test.
TestHttpServer::TestHttpServer(StreamFactory wrap) : wrap_(std::move(wrap)) {
    // A client that goes away mid-response must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        std::abort();
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started only once the listener is listening.
    acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // shutdown rather than close: each worker closes its own fd, and shutdown wakes any read
        // or write blocked on it.
        for (int fd : open_sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes responses waiting in wait_gate, which give up once stopping_ is set.
    changed_.notify_all();
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Joined outside the lock, because every worker takes mutex_ at the end of serve; joining
        // while holding it would deadlock.
        workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
    ::close(listener_);
}

std::string TestHttpServer::url(const std::string& path, const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::route(const std::string& path, CannedResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(response);
}

void TestHttpServer::open_gate(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_gates_.insert(name);
    }
    changed_.notify_all();
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool TestHttpServer::wait_for_requests(size_t count, double seconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return requests_.size() >= count; });
}

int TestHttpServer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

// poll with a 50 ms timeout means stopping_ is rechecked at least that often instead of blocking
// in accept.
void TestHttpServer::accept_loop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked again under the lock: the destructor's shutdown pass may already have run, and a
        // socket added now would never be shut down.
        if (stopping_) {
            ::close(fd);
            return;
        }
        connections_++;
        open_sockets_.insert(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void TestHttpServer::serve(int fd) {
    {
        // A factory returning null closes the connection without recording or answering anything.
        std::unique_ptr<TestStream> stream = wrap_ ? wrap_(fd) : std::make_unique<PlainStream>(fd);
        RecordedRequest request;
        if (stream && read_request(*stream, &request)) {
            // Only the route lookup drops the query: "/a?x=1" looks up "/a", while the target is
            // recorded unchanged.
            std::string path = request.target.substr(0, request.target.find('?'));
            CannedResponse response = CannedResponse::text("not found", 404);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded before the response is sent, so wait_for_requests can return while the
                // response is still written or held.
                requests_.push_back(request);
                auto found = routes_.find(path);
                // Copied out, so writing and waiting at gates happen without the lock.
                if (found != routes_.end()) response = found->second;
            }
            changed_.notify_all();
            respond(*stream, request, response);
            // Opens only after respond returns, whether the response was sent whole or abandoned.
            if (!response.opens_gate.empty()) open_gate(response.opens_gate);
        }
    }
    // Erasing and closing under the lock keeps the destructor from shutting down an fd that was
    // already closed.
    std::lock_guard<std::mutex> lock(mutex_);
    open_sockets_.erase(fd);
    ::close(fd);
}

// Reads until the blank line; bytes past it begin the body, which is then read up to
// Content-Length and cut there. Without that header strtoull gives 0 and the body is empty.
bool TestHttpServer::read_request(TestStream& stream, RecordedRequest* request) {
    std::string data;
    size_t header_end = std::string::npos;
    char buffer[4096];
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
        long n = stream.read(buffer, sizeof buffer);
        if (n <= 0) return false;
        data.append(buffer, static_cast<size_t>(n));
        // Not HTTP at all (a TLS handshake, say): answered as a bad request.
        if (data[0] < 'A' || data[0] > 'Z') {
            const char* refusal = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
            stream.write_all(refusal, std::strlen(refusal));
            return false;
        }
    }
    // Keeps the last header's CRLF so that the loop below finds an end for every line.
    std::string head = data.substr(0, header_end + 2);
    std::string body = data.substr(header_end + 4);
    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    size_t first = request_line.find(' ');
    size_t second = request_line.find(' ', first + 1);
    // A request line needs two spaces; "GET /" without a version is refused.
    if (first == std::string::npos || second == std::string::npos) return false;
    request->method = request_line.substr(0, first);
    request->target = request_line.substr(first + 1, second - first - 1);
    for (size_t at = line_end + 2; at < head.size();) {
        size_t end = head.find("\r\n", at);
        std::string line = head.substr(at, end - at);
        at = end + 2;
        size_t colon = line.find(':');
        // Lines without a colon are dropped.
        if (colon == std::string::npos) continue;
        request->headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    size_t length = static_cast<size_t>(std::strtoull(request->header("Content-Length").c_str(), nullptr, 10));
    while (body.size() < length) {
        long n = stream.read(buffer, sizeof buffer);
        if (n <= 0) return false;
        body.append(buffer, static_cast<size_t>(n));
    }
    request->body = body.substr(0, length);
    return true;
}

bool TestHttpServer::wait_gate(const std::string& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || open_gates_.count(name) > 0; });
    return !stopping_;
}

// hold_after -1 waits before the status line is written.
void TestHttpServer::respond(TestStream& stream, const RecordedRequest& request, const CannedResponse& response) {
    bool held = !response.hold_gate.empty();
    if (held && response.hold_after < 0 && !wait_gate(response.hold_gate)) return;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const std::string& line : response.headers) head += line + "\r\n";
    std::string body = response.body();
    // UntilClose sends neither header, so the body ends only when the connection closes.
    if (response.framing == CannedResponse::Framing::Length) {
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    } else if (response.framing == CannedResponse::Framing::Chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (!stream.write_all(head.data(), head.size())) return;
    // HEAD gets the header block only, with the Content-Length of the body it would have had.
    if (request.method == "HEAD") return;
    for (size_t i = 0; i < response.pieces.size(); i++) {
        // hold_after i waits before piece i: with 1, the first piece goes out, then the response
        // waits.
        if (held && static_cast<int>(i) == response.hold_after && !wait_gate(response.hold_gate)) return;
        // On reaching the last piece, all pieces are sent again and again, unframed, until a write
        // fails or the server stops. Pieces {"a","b"} give "a", then "ab" repeated.
        if (response.endless && i + 1 == response.pieces.size()) {
            std::string round;
            for (const std::string& p : response.pieces) round += p;
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (stopping_) return;
                }
                if (!stream.write_all(round.data(), round.size())) return;
            }
        }
        const std::string& piece = response.pieces[i];
        std::string framed = piece;
        if (response.framing == CannedResponse::Framing::Chunked) {
            if (piece.empty()) continue;  // an empty chunk would end the body
            framed = hex(piece.size()) + "\r\n" + piece + "\r\n";
        }
        if (!stream.write_all(framed.data(), framed.size())) return;
    }
    // hold_after at or past the piece count holds after the whole body, before the chunked
    // terminator.
    if (held && response.hold_after >= static_cast<int>(response.pieces.size()) && !wait_gate(response.hold_gate)) {
        return;
    }
    // The zero-size chunk that ends a chunked body.
    if (response.framing == CannedResponse::Framing::Chunked) stream.write_all("0\r\n\r\n", 5);
}
