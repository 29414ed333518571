// HTTPS against a server the test dresses in a self-signed certificate: the
// client refuses it unless told to trust that very certificate.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/command_buffer.hpp"
#include "engine/net/http_client.hpp"
#include "http_probe.hpp"
#include "log_capture.hpp"
#include "test_http_server.hpp"
#include "test_tls.hpp"

namespace {

namespace fs = std::filesystem;

class HttpTls : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_logging();
        take_log();
        setenv("no_proxy", "127.0.0.1", 1);
        ASSERT_TRUE(buffer_pool_init());
        fs::create_directories(dir);
    }
    void TearDown() override {
        buffer_pool_shutdown();
        take_log();
        fs::remove_all(dir);
    }

    // The request's response code and body, with a client trusting ca_bundle
    // (empty: the system's certificates).
    std::pair<int, std::string> get(const std::string& url, const std::string& ca_bundle) {
        HttpClientOptions options;
        options.user_agent = "Korvex-dev-game/1.0 (Linux)";
        options.ca_bundle = ca_bundle;
        HttpClient* client = http_client_create(options);
        HttpProbe probe;
        HttpRequestDetails details;
        details.url = url.c_str();
        bool started = client && http_client_start(client, &probe.request, details);
        bool done = started && pump_until(client, [&] { return probe.done > 0; });
        http_client_destroy(client);
        if (!done) return {-2, "(did not complete)"};
        return {probe.request.response_code, probe.body};
    }

    fs::path dir = fs::temp_directory_path() / ("korvex-http-tls-" + std::to_string(getpid()));
};

TEST_F(HttpTls, ASelfSignedCertificateIsRefusedUnlessTrusted) {
    TestTls tls(dir);
    TestHttpServer server(tls.stream_factory());
    server.route("/secure", CannedResponse::text("secret page"));
    std::string url = server.url("/secure", "https");

    EXPECT_EQ(get(url, ""), (std::pair<int, std::string>{-1, ""}));
    // The server's side of the refused handshake may be counted a moment
    // after the client gave up.
    const uint64_t deadline = SDL_GetTicks64() + 10000;
    while (tls.failed_handshakes() < 1 && SDL_GetTicks64() < deadline) SDL_Delay(5);
    EXPECT_GE(tls.failed_handshakes(), 1);
    EXPECT_TRUE(server.requests().empty());
    std::vector<LoggedLine> log = take_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const LoggedLine& l) {
        return l.level == LOG_LEVEL_ERROR && l.message.find("request error") != std::string::npos &&
               l.message.find("certificate") != std::string::npos;
    }));

    // The same server and request, the certificate trusted: the server works.
    EXPECT_EQ(get(url, tls.certificate_path()), (std::pair<int, std::string>{200, "secret page"}));
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
