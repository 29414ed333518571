/*
 * Creates the developer server's token, writes it to a file under logs, keeps a copy in g_token
 * and compares tokens given against it. Generation returns an empty string when random bytes
 * cannot be read, and devserver_token_matches rejects an empty token.
 */
#include "engine/net/devserver_token.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_token;

bool random_bytes(unsigned char* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = getrandom(out + got, size - got, 0);
        // A read cut short by a signal is retried; a zero or failed read gives up.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string devserver_token_generate() {
    unsigned char bytes[16];
    if (!random_bytes(bytes, sizeof(bytes))) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // Each byte yields two lowercase hex digits, high nibble first, so 16 bytes give 32
        // characters.
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool devserver_token_write_file(const std::string& dir, const std::string& token) {
    std::string logs = dir + "/logs";
    mkdir(logs.c_str(), 0755);
    std::string path = logs + "/devserver-token";
    // A file left by an earlier run may have looser permissions: start anew.
    unlink(path.c_str());
    // O_EXCL and O_NOFOLLOW make the open fail if the path exists again or is a symlink, rather
    // than writing through it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open is reduced by the umask; fchmod sets 0600 exactly.
    bool ok = fchmod(fd, 0600) == 0;
    std::string text = token + "\n";
    size_t written = 0;
    // Short writes continue from where they stopped until the whole line is out.
    while (ok && written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else written += static_cast<size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    return ok;
}

bool devserver_token_matches(std::string_view given, std::string_view token) {
    if (token.empty() || given.size() != token.size()) return false;
    unsigned char difference = 0;
    // Every byte is compared and the differences are OR'ed together, so the loop runs over the
    // full length wherever the first mismatch lies.
    for (size_t i = 0; i < token.size(); i++) {
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return difference == 0;
}

const std::string& devserver_token() { return g_token; }

void devserver_token_set(const std::string& token) { g_token = token; }
