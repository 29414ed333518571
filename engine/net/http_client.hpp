// The asynchronous HTTP client. Requests run on one worker thread (libcurl's
// multi interface); what happens to them comes back as event records through
// the client's event queue, and is applied to the request records — and
// through their callbacks to the script layer — only by http_client_pump on
// the simulation thread. The worker never touches a record's fields.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum HttpRequestKind : int32_t {
    HTTP_KIND_GET = 0,
    HTTP_KIND_POST_FORM = 1,
    HTTP_KIND_POST_BODY = 2,
    HTTP_KIND_PUT = 3,
    HTTP_KIND_HEAD = 4,
};

// A response body longer than this fails its request unless the request
// raised the limit: an endless response must not fill the game's memory.
constexpr int64_t kHttpDefaultMaxBodyBytes = 64LL * 1024 * 1024;

// "GET", "POST", "POST (with body)", "PUT", "HEAD".
const char* http_kind_name(int32_t kind);

// One request, allocated zeroed by its owner (the script binding) and kept
// until on_done or on_discard, which release it. Every field is read and
// written on the simulation thread only.
struct HttpRequest {
    void* binding;
    // A response header (key, data) / body chunk (data); false aborts.
    bool (*on_header)(HttpRequest* request);
    bool (*on_data)(HttpRequest* request);
    // Called once when the request is over; the record may be freed in it.
    void (*on_done)(HttpRequest* request);
    // Called instead of on_done for a request still running when the
    // client is destroyed: release the record, call no script.
    void (*on_discard)(HttpRequest* request);
    // Optional: body bytes went to the download file (response_read has
    // grown); false aborts.
    bool (*on_progress)(HttpRequest* request);

    bool complete;
    int32_t response_code;    // 0 until known, -1 after any failure or abort
    int64_t request_written;  // upload bytes sent (PUT)
    int64_t request_total;    // body bytes to send
    int64_t response_read;    // body bytes received
    int64_t response_total;   // Content-Length of the response, or 0
    const char* data;         // header value or body chunk, during a callback
    size_t data_length;
    const char* key;          // header name, during on_header
    size_t key_length;
    int32_t kind;
    // Why the request failed, when the client knows better than a -1 can
    // say (the body was over its limit, the download file failed); "" else.
    char error[256];

    // The client's bookkeeping.
    SDL_atomic_t abort_requested;  // the worker drops the transfer at its next look
    bool aborted;
    HttpRequest* live_prev;
    HttpRequest* live_next;
};

// What to send. body is the POST body; form_fields the flat [key, value, ...]
// list of a POST form; upload_path the virtual file a PUT streams.
struct HttpRequestDetails {
    int32_t kind = HTTP_KIND_GET;
    const char* url = nullptr;
    std::vector<std::string> headers;  // complete lines "Name: value"
    std::string body;
    std::vector<std::string> form_fields;
    std::string upload_path;
    // Body bytes accepted before the request fails (above 0).
    int64_t max_body_bytes = kHttpDefaultMaxBodyBytes;
    // When set, the body goes to this file (below download_root, under the
    // rules of the game's own file writes) instead of to on_data.
    std::string download_root;
    std::string download_path;
};

struct HttpClientOptions {
    std::string user_agent;
    // Certificates to trust instead of the system's store (empty: the system's).
    std::string ca_bundle;
    // A transfer that moves no byte for this long fails, as does a connection
    // not made in connect_timeout_seconds: a server that never answers must
    // not hold a request forever.
    long stall_seconds = 30;
    long connect_timeout_seconds = 60;
    // Events waiting for the simulation thread beyond which downloads pause
    // until it catches up (in the background it pumps nothing, and pooled
    // buffers are kept for good once made). About 8 KB each.
    int max_queued_events = 512;
};

struct HttpClient;

// Starts the worker. Null (logged) on failure.
HttpClient* http_client_create(const HttpClientOptions& options);
// Stops the worker and waits for it, then drops what is still queued and
// discards the requests that never completed (on_discard).
void http_client_destroy(HttpClient* client);

// Starts a request (simulation thread). False when it cannot start: the
// record is then complete with response code -1, and no callback follows.
bool http_client_start(HttpClient* client, HttpRequest* record, const HttpRequestDetails& details);

// Applies the queued events (simulation thread), calling the records'
// callbacks. The queue's lock is never held during a callback.
void http_client_pump(HttpClient* client);

// Asks the worker to drop a running request; its completion (code -1)
// arrives through the events.
void http_client_abort(HttpClient* client, HttpRequest* record);

// How many requests have started and not yet completed.
int http_client_live_count(HttpClient* client);

// ---- The engine's client --------------------------------------------------------

// The process's client, made at the first request with the user agent of
// the game's metadata and SDL's platform name.
bool http_start(HttpRequest* record, const HttpRequestDetails& details);
// Once per simulation step; nothing to do before the first request.
void http_pump();
// At shutdown, before the interpreter goes; a later request makes a new client.
void http_shutdown();

// The user agent from the game_metadata.* variables and SDL's platform.
std::string http_default_user_agent();
