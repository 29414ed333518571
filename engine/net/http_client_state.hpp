// The client's inner state, shared by the request side (simulation thread),
// the worker and the transfers.
#pragma once

#include <SDL.h>
#include <curl/curl.h>

#include <vector>

#include "engine/core/command_buffer.hpp"
#include "engine/net/http_client.hpp"

struct HttpTransfer;

struct HttpClient {
    HttpClientOptions options;
    CURLM* multi = nullptr;
    // Worker to simulation thread: the HTTP event queue.
    BufferQueue events;

    SDL_Thread* worker = nullptr;
    SDL_atomic_t stop{};
    // Simulation thread to worker: transfers to begin.
    SDL_mutex* incoming_lock = nullptr;
    std::vector<HttpTransfer*> incoming;
    // The worker's own: transfers in the multi handle.
    std::vector<HttpTransfer*> active;
    // Set by the worker when a download paused for a full queue; the pump
    // then wakes it once it has made room.
    SDL_atomic_t waiting_for_room{};

    // Simulation thread's own: requests started and not yet complete.
    HttpRequest* live = nullptr;
    int live_count = 0;
};

// The worker thread's body.
int http_worker_main(void* client);
