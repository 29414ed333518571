// TLS for the test HTTP server: a fresh key and a self-signed certificate
// for 127.0.0.1, made in memory when the test starts (nothing to fetch, no
// files checked in), and the stream factory that wraps connections in it.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "test_http_server.hpp"

typedef struct ssl_ctx_st SSL_CTX;

class TestTls {
public:
    // Writes the certificate (PEM) into the directory, for clients to trust.
    explicit TestTls(const std::filesystem::path& directory);
    ~TestTls();

    const std::string& certificate_path() const { return certificate_path_; }
    TestHttpServer::StreamFactory stream_factory();
    // Connections whose handshake did not complete (the client refused us).
    int failed_handshakes() const { return failed_handshakes_; }

private:
    SSL_CTX* context_ = nullptr;
    std::string certificate_path_;
    std::atomic<int> failed_handshakes_{0};
};
