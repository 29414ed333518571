// A request record for tests of the HTTP client: remembers what each
// callback saw, and the progress fields at that moment.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/http_client.hpp"

struct HttpProgress {
    bool complete = false;
    int32_t code = 0;
    int64_t written = 0, total = 0, read = 0, response_total = 0;
};

struct HttpProbe {
    HttpRequest request{};
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::string> calls;  // "header", "data", "done" in order
    std::vector<HttpProgress> seen;  // the progress at each call
    int done = 0;
    int discarded = 0;
    bool refuse_headers = false;

    HttpProbe() {
        request.binding = this;
        request.on_header = [](HttpRequest* r) {
            auto* p = of(r);
            p->note("header");
            p->headers.emplace_back(std::string(r->key, r->key_length), std::string(r->data, r->data_length));
            return !p->refuse_headers;
        };
        request.on_data = [](HttpRequest* r) {
            auto* p = of(r);
            p->note("data");
            p->body.append(r->data, r->data_length);
            return true;
        };
        request.on_done = [](HttpRequest* r) {
            of(r)->note("done");
            of(r)->done++;
        };
        request.on_discard = [](HttpRequest* r) { of(r)->discarded++; };
    }
    HttpProbe(const HttpProbe&) = delete;
    HttpProbe& operator=(const HttpProbe&) = delete;

    std::string header(const std::string& name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) return v;
        }
        return "(none)";
    }

private:
    static HttpProbe* of(HttpRequest* r) { return static_cast<HttpProbe*>(r->binding); }
    void note(const char* what) {
        calls.push_back(what);
        seen.push_back({request.complete, request.response_code, request.request_written, request.request_total,
                        request.response_read, request.response_total});
    }
};

// Pumps the client until the condition holds; false after the deadline
// (generous: a loaded machine is slow, never wrong).
inline bool pump_until(HttpClient* client, const std::function<bool()>& condition, double seconds = 30) {
    uint64_t deadline = SDL_GetTicks64() + static_cast<uint64_t>(seconds * 1000);
    for (;;) {
        http_client_pump(client);
        if (condition()) return true;
        if (SDL_GetTicks64() > deadline) return false;
        SDL_Delay(2);
    }
}
