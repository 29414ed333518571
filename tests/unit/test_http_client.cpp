// The native HTTP client against a server the test runs on 127.0.0.1: what
// reaches the server, what comes back through the events, failures, aborts,
// concurrency and shutdown. Also run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <physfs.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/core/command_buffer.hpp"
#include "engine/net/http_client.hpp"
#include "engine/net/http_client_state.hpp"
#include "http_probe.hpp"
#include "log_capture.hpp"
#include "test_http_server.hpp"

namespace {

namespace fs = std::filesystem;

// Sent as the User-Agent by every client the fixture makes; a request that sets no User-Agent line
// of its own must arrive with exactly this text.
constexpr const char* kAgent = "Korvex-dev-game/1.0 (Linux)";

// Gives each test a fresh buffer pool, a client built with kAgent, a local test server and an
// emptied log capture.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_logging();
        // Drops lines left in the capture by earlier tests, so a later take_log sees only this
        // test's lines.
        take_log();
        // The test server is local; a proxy from the environment must not
        // stand in between.
        setenv("no_proxy", "127.0.0.1", 1);
        // The pool comes up before the client and, in TearDown, goes down only after the client is
        // destroyed; the download test counts the client's queued data through
        // buffer_pool_allocated.
        ASSERT_TRUE(buffer_pool_init());
        HttpClientOptions options;
        options.user_agent = kAgent;
        client = http_client_create(options);
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override {
        // A test that destroys the client itself sets client to nullptr, so this call then
        // receives null.
        http_client_destroy(client);
        client = nullptr;
        buffer_pool_shutdown();
        take_log();
    }

    // Starts a request and pumps until it is over.
    void run(HttpProbe& probe, HttpRequestDetails details) {
        // A request that fails to start aborts the test at once; otherwise pump_until would wait
        // out its deadline for a done that never comes.
        ASSERT_TRUE(http_client_start(client, &probe.request, details)) << details.url;
        ASSERT_TRUE(pump_until(client, [&] { return probe.done > 0; })) << details.url;
    }

    // The returned details hold only the c_str pointer of the URL, so the text is kept by the
    // fixture for as long as the request may need it.
    HttpRequestDetails request_details(int32_t kind, const std::string& url, std::vector<std::string> headers = {}) {
        // Each URL gets its own heap string behind a unique_ptr, so growing the vector moves only
        // the pointers and every c_str handed out earlier stays valid.
        urls.push_back(std::make_unique<std::string>(url));
        HttpRequestDetails s;
        s.kind = kind;
        s.url = urls.back()->c_str();
        s.headers = std::move(headers);
        return s;
    }

    TestHttpServer server;
    HttpClient* client = nullptr;
    std::vector<std::unique_ptr<std::string>> urls;
};

TEST_F(HttpClientTest, GetDeliversStatusLengthAndHeadersBeforeTheBodyThenCompletes) {
    CannedResponse hello = CannedResponse::text("hello world");
    // The value is padded with spaces on both sides; the check below expects "one", so the client
    // must strip them.
    hello.headers.push_back("X-Thing:   one  ");
    server.route("/hello", hello);
    HttpProbe probe;
    ASSERT_TRUE(http_client_start(client, &probe.request, request_details(HTTP_KIND_GET, server.url("/hello"))));
    // Nothing has come back at start: the request is not complete and its code is still 0.
    EXPECT_FALSE(probe.request.complete);
    EXPECT_EQ(probe.request.response_code, 0);
    ASSERT_TRUE(pump_until(client, [&] { return probe.done > 0; }));

    EXPECT_TRUE(probe.request.complete);
    EXPECT_EQ(probe.request.response_code, 200);
    // 11 is the length of "hello world", known from Content-Length before any body arrives.
    EXPECT_EQ(probe.request.response_total, 11);
    EXPECT_EQ(probe.request.response_read, 11);
    EXPECT_EQ(probe.body, "hello world");
    EXPECT_EQ(probe.header("X-Thing"), "one");
    EXPECT_EQ(probe.header("Content-Length"), "11");
    EXPECT_EQ(probe.done, 1);
    EXPECT_EQ(http_client_live_count(client), 0);
    // Every header before any body, the end last; the status and length
    // are known at the first header, and the last chunk is counted when its
    // callback runs.
    ASSERT_GE(probe.calls.size(), 3u);
    EXPECT_EQ(probe.calls.front(), "header");
    EXPECT_EQ(probe.calls.back(), "done");
    size_t first_data = 0;
    while (first_data < probe.calls.size() && probe.calls[first_data] == "header") first_data++;
    for (size_t i = first_data; i + 1 < probe.calls.size(); i++) EXPECT_EQ(probe.calls[i], "data");
    // The first snapshot is taken at the first header callback: code and total are already set,
    // nothing has been read.
    EXPECT_EQ(probe.seen.front().code, 200);
    EXPECT_EQ(probe.seen.front().response_total, 11);
    EXPECT_EQ(probe.seen.front().read, 0);
    // The snapshot just before done belongs to the last data callback: all 11 bytes are counted
    // but complete is still false.
    EXPECT_EQ(probe.seen[probe.calls.size() - 2].read, 11);
    EXPECT_FALSE(probe.seen[probe.calls.size() - 2].complete);
    EXPECT_TRUE(probe.seen.back().complete);

    ASSERT_EQ(server.requests().size(), 1u);
    RecordedRequest sent = server.requests()[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/hello");
    EXPECT_EQ(sent.header("User-Agent"), kAgent);
    // Without a Content-Type line of its own even a GET carries application/octet-stream.
    EXPECT_EQ(sent.header("Content-Type"), "application/octet-stream");
    EXPECT_FALSE(sent.has_header("Expect"));
}

TEST_F(HttpClientTest, EachRequestFormSendsItsVerbBodyAndHeaders) {
    server.route("/echo", CannedResponse::text("hello world"));
    struct Case {
        const char* name;
        int32_t kind;
        std::string url;
        std::vector<std::string> headers;
        std::vector<std::string> form;
        std::string body;
        // Expected at the server, and in the record.
        const char* method;
        std::string sent_body;
        const char* content_type;
        int64_t request_total;
        int64_t response_read;
        std::pair<std::string, std::string> sent_header;
    };
    // Built with an explicit length so the NUL and 0xff bytes stay in; a body measured up to its
    // first NUL would be just "a".
    const std::string binary("a\0b\xff", 4);
    std::string with_user = server.url("/echo");
    with_user.insert(7, "user:secret@");
    // request_total is the body length: the form "a=x%20y&b=1%262" is 7 + 1 + 7 = 15 bytes, the
    // binary body 4 and "words" 5; response_read is 11 except for HEAD, which reads 0 though its
    // total is still 11.
    std::vector<Case> cases = {
        {"form fields are percent-encoded in order", HTTP_KIND_POST_FORM, server.url("/echo"), {},
         {"a", "x y", "b", "1&2"}, "", "POST", "a=x%20y&b=1%262", "application/x-www-form-urlencoded", 15, 11, {}},
        {"a binary body goes by its length", HTTP_KIND_POST_BODY, server.url("/echo"), {}, {}, binary, "POST",
         binary, "application/octet-stream", 4, 11, {}},
        {"a lower-case content-type line replaces the default", HTTP_KIND_POST_BODY, server.url("/echo"),
         {"content-type: text/plain"}, {}, "words", "POST", "words", "text/plain", 5, 11, {}},
        {"a header line replaces the engine's own", HTTP_KIND_GET, server.url("/echo"),
         {"User-Agent: mine/2", "Accept: x/y"}, {}, "", "GET", "", "application/octet-stream", 0, 11,
         {"User-Agent", "mine/2"}},
        {"HEAD reads the length but no body", HTTP_KIND_HEAD, server.url("/echo"), {}, {}, "", "HEAD", "",
         "application/octet-stream", 0, 0, {"Accept", "*/*"}},
        {"a user name and password become Basic credentials", HTTP_KIND_GET, with_user, {}, {}, "", "GET", "",
         "application/octet-stream", 0, 11, {"Authorization", "Basic dXNlcjpzZWNyZXQ="}},
    };
    // Counts the requests the server should have seen so far; each case waits for one more before
    // reading back().
    size_t served = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpProbe probe;
        HttpRequestDetails s = request_details(c.kind, c.url, c.headers);
        s.form_fields = c.form;
        s.body = c.body;
        run(probe, s);
        EXPECT_EQ(probe.request.request_total, c.request_total);
        EXPECT_EQ(probe.request.response_code, 200);
        EXPECT_EQ(probe.request.response_total, 11);
        EXPECT_EQ(probe.request.response_read, c.response_read);
        ASSERT_TRUE(server.wait_for_requests(++served));
        RecordedRequest sent = server.requests().back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.body, c.sent_body);
        EXPECT_EQ(sent.header("Content-Type"), c.content_type);
        int content_types = 0;
        // Counts Content-Type lines by name regardless of case, so a header given in lower case
        // must replace the default rather than sit beside it.
        for (const auto& h : sent.headers) content_types += strcasecmp(h.first.c_str(), "Content-Type") == 0 ? 1 : 0;
        EXPECT_EQ(content_types, 1);
        // Cases with an empty sent_header check no extra header.
        if (!c.sent_header.first.empty()) EXPECT_EQ(sent.header(c.sent_header.first), c.sent_header.second);
    }
}

TEST_F(HttpClientTest, PutStreamsAVirtualFileAndCountsTheBytesWritten) {
    // The process id keeps the folders of concurrent test runs apart.
    fs::path dir = fs::temp_directory_path() / ("korvex-http-put-" + std::to_string(getpid()));
    fs::create_directories(dir / "data");
    std::string content(20000, '\0');
    // Values follow (i*7)%251, so the file holds NUL bytes and any shift or lost byte shows up as
    // a mismatch.
    for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<char>((i * 7) % 251);
    std::ofstream(dir / "data" / "upload.bin", std::ios::binary) << content;
    // The upload is read through PhysicsFS, so the folder is mounted as the search root and
    // upload_path is relative to it.
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(PHYSFS_mount(dir.c_str(), nullptr, 0), 0);
    server.route("/store", CannedResponse::text("stored"));

    HttpProbe probe;
    HttpRequestDetails s = request_details(HTTP_KIND_PUT, server.url("/store"));
    s.upload_path = "data/upload.bin";
    ASSERT_TRUE(http_client_start(client, &probe.request, s));
    // The total is known from the file size as soon as the request starts, before anything has
    // been written.
    EXPECT_EQ(probe.request.request_total, 20000);
    EXPECT_EQ(probe.request.request_written, 0);
    ASSERT_TRUE(pump_until(client, [&] { return probe.done > 0; }));
    EXPECT_EQ(probe.request.response_code, 200);
    EXPECT_EQ(probe.request.request_written, 20000);
    EXPECT_EQ(probe.seen.front().written, 20000);  // all sent before the response came
    EXPECT_EQ(probe.body, "stored");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "PUT");
    EXPECT_EQ(server.requests()[0].header("Content-Length"), "20000");
    // Compared with == inside EXPECT_TRUE so a failure does not print both 20000-byte strings.
    EXPECT_TRUE(server.requests()[0].body == content);

    HttpProbe missing;
    HttpRequestDetails m = request_details(HTTP_KIND_PUT, server.url("/store"));
    m.upload_path = "data/none.bin";
    // A missing upload file fails at start, leaving the request complete with -1 like any request
    // that cannot start.
    EXPECT_FALSE(http_client_start(client, &missing.request, m));
    EXPECT_TRUE(missing.request.complete);
    EXPECT_EQ(missing.request.response_code, -1);
    PHYSFS_deinit();
    fs::remove_all(dir);
    // Still one connection: the failed PUT never reached the server.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(HttpClientTest, ChunkedAndUnsizedBodiesGrowWithoutATotal) {
    // Neither framing sends a Content-Length, so response_total stays 0 while response_read grows.
    for (auto framing : {CannedResponse::Framing::Chunked, CannedResponse::Framing::UntilClose}) {
        SCOPED_TRACE(framing == CannedResponse::Framing::Chunked ? "chunked" : "until close");
        CannedResponse pieces = CannedResponse::text("");
        pieces.framing = framing;
        pieces.pieces = {"first ", std::string(10000, 'x'), " third"};
        server.route("/pieces", pieces);
        HttpProbe probe;
        run(probe, request_details(HTTP_KIND_GET, server.url("/pieces")));
        EXPECT_EQ(probe.request.response_code, 200);
        EXPECT_EQ(probe.request.response_total, 0);
        // 6 bytes of "first " plus 10000 plus 6 of " third" make 10012.
        EXPECT_EQ(probe.request.response_read, 10012);
        EXPECT_EQ(probe.body, pieces.body());
        EXPECT_EQ(probe.header("Content-Length"), "(none)");
    }
}

TEST_F(HttpClientTest, ARefusingCallbackEndsAHeldResponseWithoutWaitingForIt) {
    CannedResponse held = CannedResponse::text("");
    held.pieces = {"part one", "part two"};
    // The gate named "never" is not opened in this test, so the rest of the response would wait
    // forever; run returning at all shows the client did not wait for it.
    held.hold_gate = "never";
    held.hold_after = 1;
    server.route("/held", held);
    HttpProbe probe;
    // The probe's header callback returns false, so the request ends with -1 right after that
    // first header and no data reaches the probe.
    probe.refuse_headers = true;
    run(probe, request_details(HTTP_KIND_GET, server.url("/held")));
    EXPECT_TRUE(probe.request.complete);
    EXPECT_EQ(probe.request.response_code, -1);
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"header", "done"}));
    EXPECT_EQ(probe.body, "");
    EXPECT_EQ(probe.done, 1);
}

TEST_F(HttpClientTest, ADownloadWaitsForThePumpInsteadOfFillingMemory) {
    // Replaces the fixture's client with one whose event queue holds at most 16 events.
    http_client_destroy(client);
    HttpClientOptions options;
    options.user_agent = kAgent;
    options.max_queued_events = 16;
    client = http_client_create(options);
    ASSERT_NE(client, nullptr);
    CannedResponse big = CannedResponse::text("");
    big.pieces.clear();
    // 64 pieces of 65536 bytes, 4194304 in all, far more than 16 queued events can hold; the
    // letter changes with each piece so misordered chunks fail the body check.
    for (int i = 0; i < 64; i++) big.pieces.push_back(std::string(65536, static_cast<char>('a' + i % 26)));
    server.route("/big", big);

    HttpProbe probe;
    ASSERT_TRUE(http_client_start(client, &probe.request, request_details(HTTP_KIND_GET, server.url("/big"))));
    // Nobody pumps (as in the background): the worker fills the queue to
    // its limit and then stops taking the body in.
    // Once the download has paused for room, nothing more is taken in.
    uint64_t deadline = SDL_GetTicks64() + 30000;
    while (!SDL_AtomicGet(&client->waiting_for_room) && SDL_GetTicks64() < deadline) SDL_Delay(5);
    // Polls for up to 30 seconds, with nothing pumping, until the worker reports that it is
    // waiting for room.
    ASSERT_TRUE(SDL_AtomicGet(&client->waiting_for_room));
    // With the queue full the pool holds at least the 16 queued buffers and at most 8 more in
    // flight.
    EXPECT_GE(buffer_pool_allocated(), 16u);
    EXPECT_LE(buffer_pool_allocated(), 16u + 8u);
    // Pumping drains the queue so the worker can resume until the whole body is in.
    ASSERT_TRUE(pump_until(client, [&] { return probe.done > 0; }));
    EXPECT_EQ(probe.request.response_code, 200);
    EXPECT_EQ(probe.request.response_read, 64 * 65536);
    EXPECT_TRUE(probe.body == big.body());
    // While the pump works through one queue-full the worker may fill the
    // next: two at most, not the 512 buffers the body would take.
    EXPECT_LE(buffer_pool_allocated(), 2 * 16u + 8u);
}

// An endless body, or one announced too long, ends its request with -1 and
// a reason once the limit is passed; the limit is the request's own.
TEST_F(HttpClientTest, ABodyPastItsLimitFailsTheRequestWithAReason) {
    // UntilClose with endless set keeps sending 65536-byte pieces with no length and no end.
    CannedResponse endless = CannedResponse::text("");
    endless.framing = CannedResponse::Framing::UntilClose;
    endless.pieces = {std::string(65536, 'e')};
    endless.endless = true;
    server.route("/endless", endless);
    server.route("/announced", CannedResponse::text(std::string(5000, 'a')));
    server.route("/fits", CannedResponse::text(std::string(4096, 'f')));

    struct Case {
        const char* path;
        int64_t limit;
        int32_t code;
        bool over;
    };
    // The first case stops only when reading would pass 1 << 20 = 1048576 bytes; the second is
    // refused by its Content-Length of 5000 against a limit of 1000; the third, 4096 bytes against
    // 4096, fits, so a body exactly at the limit is allowed.
    const Case cases[] = {
        {"/endless", 1 << 20, -1, true},
        // Refused from its Content-Length: no byte of it is taken.
        {"/announced", 1000, -1, true},
        {"/fits", 4096, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpProbe probe;
        HttpRequestDetails details = request_details(HTTP_KIND_GET, server.url(c.path));
        details.max_body_bytes = c.limit;
        run(probe, details);
        EXPECT_EQ(probe.request.response_code, c.code);
        // In every case the bytes counted and the bytes delivered stay within the limit.
        EXPECT_LE(probe.request.response_read, c.limit);
        EXPECT_LE(static_cast<int64_t>(probe.body.size()), c.limit);
        std::string expected = c.over ? "response body is larger than the limit of " + std::to_string(c.limit) +
                                            " bytes (a request can raise it with max_body_bytes)"
                                      : "";
        EXPECT_EQ(std::string(probe.request.error), expected);
        if (std::string(c.path) == "/announced") EXPECT_EQ(probe.request.response_read, 0);
        // Taking the log also clears it, so each case counts only its own error lines: exactly one
        // for a failing case, none for the one that fits.
        std::vector<LoggedLine> log = take_log(LOG_LEVEL_ERROR);
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [&](const LoggedLine& l) {
                                    return !expected.empty() && l.message.find(expected) != std::string::npos;
                                }),
                  c.over ? 1 : 0);
    }
    // Without a limit of its own a request takes 64 MB.
    EXPECT_EQ(HttpRequestDetails{}.max_body_bytes, 64 * 1024 * 1024);
}

// Asked for, the body goes to a file as it arrives instead of into events;
// the counts still grow, and the limit still holds.
TEST_F(HttpClientTest, ABodyCanBeStreamedIntoAFileBelowTheRoot) {
    std::string body;
    CannedResponse big = CannedResponse::text("");
    big.pieces.clear();
    // 40 pieces of 32768 bytes, 1310720 in all.
    for (int i = 0; i < 40; i++) big.pieces.push_back(std::string(32768, static_cast<char>('a' + i % 26)));
    body = big.body();
    server.route("/big", big);
    CannedResponse endless = CannedResponse::text("");
    endless.framing = CannedResponse::Framing::UntilClose;
    endless.pieces = {std::string(65536, 'e')};
    endless.endless = true;
    server.route("/endless", endless);
    fs::path root = fs::temp_directory_path() / ("korvex-download-" + std::to_string(getpid()));
    // Removed first so a file left by an earlier run with the same pid cannot satisfy the checks.
    fs::remove_all(root);
    fs::create_directories(root);

    HttpProbe probe;
    // Static so the capture-free lambda can count; reset here because a static keeps its value
    // across repeated runs.
    static int progress_calls;
    progress_calls = 0;
    probe.request.on_progress = [](HttpRequest*) {
        progress_calls++;
        return true;
    };
    HttpRequestDetails details = request_details(HTTP_KIND_GET, server.url("/big"));
    details.download_root = root.string();
    details.download_path = "downloads/big.bin";
    run(probe, details);
    EXPECT_GT(progress_calls, 0);
    EXPECT_EQ(probe.request.response_code, 200);
    EXPECT_EQ(probe.request.response_read, static_cast<int64_t>(body.size()));
    EXPECT_EQ(probe.calls.back(), "done");
    // With a download path the body goes only to the file; no data event reaches the probe.
    EXPECT_EQ(std::count(probe.calls.begin(), probe.calls.end(), "data"), 0);
    std::ifstream saved(root / "downloads/big.bin", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == body) << got.size();

    HttpProbe endless_probe;
    HttpRequestDetails capped = request_details(HTTP_KIND_GET, server.url("/endless"));
    capped.download_root = root.string();
    capped.download_path = "endless.bin";
    // 2 << 20 = 2097152, the number the error text must carry.
    capped.max_body_bytes = 2 << 20;
    run(endless_probe, capped);
    EXPECT_EQ(endless_probe.request.response_code, -1);
    EXPECT_NE(std::string(endless_probe.request.error).find("larger than the limit of 2097152 bytes"),
              std::string::npos);
    // The file may hold part of the endless body but never more than the limit.
    EXPECT_LE(fs::file_size(root / "endless.bin"), 2u << 20);

    // A name that leaves the root is refused before anything is sent.
    HttpProbe outside;
    HttpRequestDetails escaping = request_details(HTTP_KIND_GET, server.url("/big"));
    escaping.download_root = root.string();
    escaping.download_path = "../escaped.bin";
    // "../" leaves the root, so start fails and no file appears in the root's parent.
    EXPECT_FALSE(http_client_start(client, &outside.request, escaping));
    EXPECT_FALSE(fs::exists(root.parent_path() / "escaped.bin"));
    fs::remove_all(root);
}

TEST_F(HttpClientTest, AnAbortBeforeAnyResponseEndsTheRequest) {
    CannedResponse silent = CannedResponse::text("never sent");
    // With hold_after at -1 not even the headers are sent, so the abort comes before any response
    // and the calls show only done.
    silent.hold_gate = "never";
    silent.hold_after = -1;
    server.route("/silent", silent);
    HttpProbe probe;
    ASSERT_TRUE(http_client_start(client, &probe.request, request_details(HTTP_KIND_GET, server.url("/silent"))));
    // Waiting until the server holds the request makes the abort hit a request that is really in
    // flight.
    ASSERT_TRUE(server.wait_for_requests(1));
    http_client_abort(client, &probe.request);
    ASSERT_TRUE(pump_until(client, [&] { return probe.done > 0; }));
    EXPECT_EQ(probe.request.response_code, -1);
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"done"}));
}

TEST_F(HttpClientTest, TwoRequestsRunSideBySide) {
    CannedResponse slow = CannedResponse::text("slow body");
    slow.hold_gate = "go";
    // hold_after 0 lets the headers out but holds the body behind the "go" gate, so the slow
    // request gets its 200 and then stalls.
    slow.hold_after = 0;
    server.route("/slow", slow);
    server.route("/fast", CannedResponse::text("fast body"));
    HttpProbe slow_probe, fast_probe;
    ASSERT_TRUE(http_client_start(client, &slow_probe.request, request_details(HTTP_KIND_GET, server.url("/slow"))));
    ASSERT_TRUE(http_client_start(client, &fast_probe.request, request_details(HTTP_KIND_GET, server.url("/fast"))));
    EXPECT_EQ(http_client_live_count(client), 2);
    // Waits for the fast request to finish while the slow one is stalled at its code, proving one
    // stalled request does not block another.
    ASSERT_TRUE(pump_until(client, [&] { return fast_probe.done > 0 && slow_probe.request.response_code == 200; }));
    EXPECT_EQ(fast_probe.body, "fast body");
    EXPECT_EQ(slow_probe.done, 0);
    EXPECT_FALSE(slow_probe.request.complete);
    // Only now can the slow body arrive.
    server.open_gate("go");
    ASSERT_TRUE(pump_until(client, [&] { return slow_probe.done > 0; }));
    EXPECT_EQ(slow_probe.body, "slow body");
    EXPECT_EQ(http_client_live_count(client), 0);
}

TEST_F(HttpClientTest, RequestsThatCannotStartFailAtOnceAndReachNoServer) {
    struct Case {
        const char* name;
        std::string url;
        std::vector<std::string> headers;
    };
    // Each fails inside http_client_start: a scheme other than http or https, a URL with no
    // scheme, text that is no URL, and a header value whose CR LF would add a second header.
    std::vector<Case> cases = {
        {"ftp", server.url("/x", "ftp"), {}},
        {"file", "file:///etc/passwd", {}},
        {"no scheme", "127.0.0.1:" + std::to_string(server.port()) + "/x", {}},
        {"not a URL", "not a url at all", {}},
        {"a header smuggling another", server.url("/x"), {"X-One: 1\r\nX-Two: 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpProbe probe;
        EXPECT_FALSE(http_client_start(client, &probe.request, request_details(HTTP_KIND_GET, c.url, c.headers)));
        EXPECT_TRUE(probe.request.complete);
        EXPECT_EQ(probe.request.response_code, -1);
    }
    HttpProbe no_url;
    HttpRequestDetails s = request_details(HTTP_KIND_GET, "");
    // A null url here, and a null request below, are refused the same way.
    s.url = nullptr;
    EXPECT_FALSE(http_client_start(client, &no_url.request, s));
    EXPECT_FALSE(http_client_start(client, nullptr, request_details(HTTP_KIND_GET, server.url("/x"))));
    EXPECT_EQ(http_client_live_count(client), 0);
    // Nothing was queued for any of them.
    http_client_pump(client);
    EXPECT_EQ(server.connections(), 0);
    std::vector<LoggedLine> log = take_log();
    // Each message must appear at least once at error level; the check does not tie messages to
    // particular cases.
    for (const char* text : {"callback struct is NULL.", "Bogus URL requested.", "Only http and https URLs",
                             "Request header with a line break refused"}) {
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const LoggedLine& l) {
            return l.level == LOG_LEVEL_ERROR && l.message.find(text) != std::string::npos;
        })) << text;
    }
}

TEST_F(HttpClientTest, FailuresAfterStartingEndWithMinusOne) {
    server.route("/to-ftp", CannedResponse::redirect(server.url("/x", "ftp")));
    server.route("/to-file", CannedResponse::redirect("file:///etc/passwd"));
    // Binding to port 0 on loopback lets the system pick a free port, read back through
    // getsockname; closing the socket without listening leaves a port that refuses connections.
    int closed_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(closed_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(closed_socket, reinterpret_cast<sockaddr*>(&address), &length);
    std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    ::close(closed_socket);
    server.route("/plain", CannedResponse::text("plain"));

    // Two redirects to refused schemes, a refused connection, and https spoken to the plain test
    // server, whose handshake fails; all four start and then fail.
    for (const std::string& url : {server.url("/to-ftp"), server.url("/to-file"), refused,
                                   server.url("/plain", "https")}) {
        SCOPED_TRACE(url);
        HttpProbe probe;
        run(probe, request_details(HTTP_KIND_GET, url));
        EXPECT_TRUE(probe.request.complete);
        EXPECT_EQ(probe.request.response_code, -1);
        // The refused redirect's own headers never reach the game either.
        EXPECT_EQ(probe.calls, (std::vector<std::string>{"done"}));
        // Taking the log clears it, so each URL must produce its own "request error:" line under
        // HTTP.
        std::vector<LoggedLine> log = take_log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const LoggedLine& l) {
            return l.level == LOG_LEVEL_ERROR && l.subsystem == "HTTP" &&
                   l.message.find("request error:") != std::string::npos;
        }));
    }
}

TEST_F(HttpClientTest, ARedirectToAnotherLocalPathDeliversOnlyTheFinalResponse) {
    // A relative Location is followed on the same server.
    server.route("/moved", CannedResponse::redirect("/target"));
    server.route("/target", CannedResponse::text("arrived"));
    HttpProbe probe;
    run(probe, request_details(HTTP_KIND_GET, server.url("/moved")));
    EXPECT_EQ(probe.request.response_code, 200);
    EXPECT_EQ(probe.body, "arrived");
    EXPECT_EQ(probe.request.response_total, 7);
    // Location belongs only to the redirect response; its absence shows only the final response's
    // headers reached the probe.
    EXPECT_EQ(probe.header("X-Hop"), "(none)");
    EXPECT_EQ(probe.header("Location"), "(none)");
    // The server saw both the first request and the followed one.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/target");
}

TEST_F(HttpClientTest, TheLogKeepsCredentialsQueriesAndCookiesOut) {
    CannedResponse page = CannedResponse::text("page");
    page.headers.push_back("Set-Cookie: sid=set-cookie-secret");
    server.route("/x", page);
    std::string url = server.url("/x?token=query-secret#fragment-secret");
    url.insert(7, "user:password-secret@");
    HttpProbe probe;
    run(probe, request_details(HTTP_KIND_GET, url,
                               {"Authorization: Bearer header-secret", "Cookie: c=cookie-secret",
                                "x-korvex-token: token-secret"}));
    EXPECT_EQ(probe.header("Set-Cookie"), "sid=set-cookie-secret");  // the game still gets it
    RecordedRequest sent = server.requests().at(0);
    // The query reaches the server; the fragment does not.
    EXPECT_EQ(sent.target, "/x?token=query-secret");
    EXPECT_EQ(sent.header("Cookie"), "c=cookie-secret");

    // Read at LOG_LEVEL_SPAM so even the most detailed lines are searched.
    std::vector<LoggedLine> log = take_log(LOG_LEVEL_SPAM);
    auto logged = [&](const std::string& text) {
        return std::any_of(log.begin(), log.end(),
                           [&](const LoggedLine& l) { return l.message.find(text) != std::string::npos; });
    };
    // No line may hold any of the secrets: not the credentials, query, fragment, request header
    // values or the Set-Cookie value.
    EXPECT_FALSE(logged("secret"));
    // The logged URL is the bare one, without credentials, query or fragment.
    EXPECT_TRUE(logged("Starting HTTP GET for '" + server.url("/x") + "'"));
    // Header names are kept while these values, the custom token header's included, are replaced
    // with [redacted].
    EXPECT_TRUE(logged("Request header: 'Authorization: [redacted]'"));
    EXPECT_TRUE(logged("Request header: 'Cookie: [redacted]'"));
    EXPECT_TRUE(logged("Request header: 'x-korvex-token: [redacted]'"));
    EXPECT_TRUE(logged("Response header: 'Set-Cookie: [redacted]'"));
    EXPECT_TRUE(logged("Response complete! (response code: 200)"));
}

TEST_F(HttpClientTest, DestroyingTheClientMidRequestStopsTheWorkerAndDiscardsTheRequest) {
    CannedResponse silent = CannedResponse::text("never sent");
    silent.hold_gate = "never";
    silent.hold_after = -1;
    server.route("/silent", silent);
    server.route("/fast", CannedResponse::text("fast"));
    HttpProbe held, unpumped;
    ASSERT_TRUE(http_client_start(client, &held.request, request_details(HTTP_KIND_GET, server.url("/silent"))));
    ASSERT_TRUE(http_client_start(client, &unpumped.request, request_details(HTTP_KIND_GET, server.url("/fast"))));
    // Both requests must be in flight at the server before the client goes away.
    ASSERT_TRUE(server.wait_for_requests(2));
    http_client_destroy(client);
    client = nullptr;
    // Destroying the client discards each live request once and never reports it done.
    EXPECT_EQ(held.discarded, 1);
    EXPECT_EQ(held.done, 0);
    EXPECT_EQ(unpumped.discarded, 1);
    EXPECT_EQ(unpumped.done, 0);
    // The fast response may have arrived, but without a pump nothing was delivered to the probe.
    EXPECT_TRUE(unpumped.calls.empty());
}

}  // namespace
