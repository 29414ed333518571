// A tiny HTTP/1.1 server for tests: listens on 127.0.0.1 on a port of its
// own, serves canned responses by path, one request per connection, each
// connection on its own thread, and records every request it read whole.
// Responses can be held part-way until the test (or another request) opens
// a gate, which makes slow servers without sleeping.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The bytes of one connection; plain TCP unless the server is given a
// factory that wraps the socket (TLS).
class TestStream {
public:
    virtual ~TestStream() = default;
    // Like recv: bytes read, 0 at the end, negative on error.
    virtual long read(void* into, size_t size) = 0;
    virtual bool write_all(const void* bytes, size_t size) = 0;
};

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent, query included
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of a header (name compared without letter case), "" when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

struct CannedResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::string> headers;  // extra lines "Name: value"
    // How the body is framed: a Content-Length, chunks, or the end of the
    // connection.
    enum class Framing { Length, Chunked, UntilClose } framing = Framing::Length;
    // The body, sent in these pieces (one chunk each when chunked).
    std::vector<std::string> pieces;
    // When hold_gate is set, the response stops after hold_after pieces (0:
    // after the header block, -1: before anything) until that gate opens.
    std::string hold_gate;
    int hold_after = 0;
    // Requesting this path opens the named gate (after the response).
    std::string opens_gate;
    // The pieces are sent again and again until the client goes away: a
    // body without end.
    bool endless = false;

    static CannedResponse text(const std::string& body, int status = 200);
    static CannedResponse redirect(const std::string& location, int status = 302);
    std::string body() const;
};

class TestHttpServer {
public:
    using StreamFactory = std::function<std::unique_ptr<TestStream>(int fd)>;

    // Starts listening at once. A factory returning null drops the connection.
    explicit TestHttpServer(StreamFactory wrap = {});
    // Opens every gate, closes every connection and waits for the threads.
    ~TestHttpServer();

    int port() const { return port_; }
    // "<scheme>://127.0.0.1:<port><path>".
    std::string url(const std::string& path, const std::string& scheme = "http") const;

    // Serves the response for the path (query ignored); unknown paths get 404.
    void route(const std::string& path, CannedResponse response);
    void open_gate(const std::string& name);

    std::vector<RecordedRequest> requests() const;
    // Waits until this many requests have been read whole; false after the deadline.
    bool wait_for_requests(size_t count, double seconds = 20) const;
    // How many connections were accepted (read whole or not).
    int connections() const;

private:
    void accept_loop();
    void serve(int fd);
    bool read_request(TestStream& stream, RecordedRequest* request);
    void respond(TestStream& stream, const RecordedRequest& request, const CannedResponse& response);
    bool wait_gate(const std::string& name);

    StreamFactory wrap_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, CannedResponse> routes_;
    std::set<std::string> open_gates_;
    std::vector<RecordedRequest> requests_;
    std::set<int> open_sockets_;
    std::vector<std::thread> workers_;
    int connections_ = 0;
};
