// One request's transfer as the worker runs it: the libcurl handle made from
// the request, the callbacks libcurl calls on the worker thread, and the
// end of the transfer. Made on the simulation thread, then owned by the
// worker alone. A transfer reaches its request only through events, and
// reads nothing of it but the abort flag.
#pragma once

#include <SDL.h>
#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/http_client.hpp"

struct CommandBuffer;

// The header block of the response being received.
struct HttpResponseHeaders {
    int status = 0;
    int64_t content_length = -1;
    bool location = false;
    std::vector<std::pair<std::string, std::string>> fields;
};

struct HttpTransfer {
    HttpClient* client = nullptr;
    HttpRequest* request = nullptr;  // the events' address; only its abort flag is read here
    int32_t kind = HTTP_KIND_GET;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::string body;               // what a POST sends (libcurl reads it in place)
    SDL_RWops* upload = nullptr;    // the file a PUT streams, until it is all read
    int64_t upload_remaining = 0;
    int64_t upload_reported = 0;    // bytes sent that WRITTEN events have told
    // Taken when the transfer is made, so that its end can always be told.
    CommandBuffer* completion = nullptr;
    char error[CURL_ERROR_SIZE] = {};

    HttpResponseHeaders response;
    bool holding_redirect = false;  // a redirect's headers, kept until libcurl follows it or not
    bool headers_delivered = false;
    bool failed = false;            // an event could not be queued, or the upload file failed
    bool paused = false;            // receiving waits for room in the event queue

    int64_t max_body = kHttpDefaultMaxBodyBytes;
    int64_t body_received = 0;      // body bytes taken (queued or saved)
    int download_fd = -1;           // where the body goes instead of events
    std::string download_path;      // its name, for messages
    std::string failure;            // why the transfer failed, told to the game
};

// Builds the transfer for a started request (simulation thread): checks the
// URL (http and https only), opens a PUT's file, sets up the libcurl handle.
// Null when the request cannot start; the reason has been logged.
HttpTransfer* http_transfer_create(HttpClient* client, const HttpClientOptions& options, HttpRequest* record,
                                   const HttpRequestDetails& details);

// The transfer is over (worker thread, after its handle has left the multi
// handle): its last events, the completion, and the transfer freed. The
// request is not touched after this.
void http_transfer_finish(HttpTransfer* transfer, CURLcode result);

// Frees a transfer without telling anyone (the client is being destroyed).
void http_transfer_drop(HttpTransfer* transfer);

// Whether the request asked to be dropped.
bool http_transfer_abort_requested(const HttpTransfer* transfer);
