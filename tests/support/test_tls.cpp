#include "test_tls.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Owns its SSL: the destructor sends close_notify, then frees it.
class TlsStream : public TestStream {
public:
    explicit TlsStream(SSL* ssl) : ssl_(ssl) {}
    ~TlsStream() override {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    // SSL_read returns a positive byte count, or zero or less on close or error; size is narrowed
    // to int.
    long read(void* into, size_t size) override { return SSL_read(ssl_, into, static_cast<int>(size)); }
    // Succeeds only when a single call writes the whole buffer.
    bool write_all(const void* bytes, size_t size) override {
        size_t written = 0;
        return SSL_write_ex(ssl_, bytes, size, &written) == 1 && written == size;
    }

private:
    SSL* ssl_;
};

// The certificate is both issuer and subject in the context, as a self-signed one needs;
// X509_add_ext adds a copy, so the local extension is freed.
void add_extension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) std::abort();
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

}  // namespace

TestTls::TestTls(const std::filesystem::path& directory) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) std::abort();
    // Version 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from an hour ago to a day ahead, so small clock differences do not matter.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    // Issuer equals subject, so the certificate is self-signed; with CA:TRUE, clients can load it
    // directly as a trust anchor.
    X509_set_issuer_name(certificate, name);
    // Clients check the address against the subject alternative name.
    add_extension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    if (X509_sign(certificate, key, EVP_sha256()) == 0) std::abort();

    certificate_path_ = (directory / "test-server-cert.pem").string();
    FILE* out = std::fopen(certificate_path_.c_str(), "w");
    if (!out) std::abort();
    PEM_write_X509(out, certificate);
    std::fclose(out);

    // The context takes its own references, so the local ones are released at the end.
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate(context_, certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context_, key) != 1) {
        std::abort();
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
}

TestTls::~TestTls() { SSL_CTX_free(context_); }

TestHttpServer::StreamFactory TestTls::stream_factory() {
    return [this](int fd) -> std::unique_ptr<TestStream> {
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        // On a refused handshake only the SSL is freed, and the caller receives nullptr.
        if (SSL_accept(ssl) != 1) {
            failed_handshakes_++;
            SSL_free(ssl);
            return nullptr;
        }
        return std::make_unique<TlsStream>(ssl);
    };
}
