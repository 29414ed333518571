// The HTTP worker thread: runs every transfer on one libcurl multi handle,
// waking when the network has something, when libcurl's timers are due, or
// when the simulation thread hands over a request or asks to drop one.
#include <algorithm>
#include <vector>

#include "engine/logging/log.hpp"
#include "engine/net/http_client_state.hpp"
#include "engine/net/http_transfer.hpp"

namespace {

// Without a wake-up the worker still looks around this often.
constexpr int kIdleWaitMs = 1000;

void take_incoming(HttpClient* client) {
    std::vector<HttpTransfer*> incoming;
    SDL_LockMutex(client->incoming_lock);
    incoming.swap(client->incoming);
    SDL_UnlockMutex(client->incoming_lock);
    for (HttpTransfer* t : incoming) {
        CURLMcode added = curl_multi_add_handle(client->multi, t->easy);
        if (added != CURLM_OK) {
            engine_log_error("HTTP", "[%p] Can't start the transfer: %s", static_cast<void*>(t->request),
                             curl_multi_strerror(added));
            http_transfer_finish(t, CURLE_FAILED_INIT);
            continue;
        }
        client->active.push_back(t);
    }
}

// Downloads paused for a full queue go on once it is half empty.
void resume_paused(HttpClient* client) {
    if (buffer_queue_count(&client->events) > client->options.max_queued_events / 2) return;
    std::vector<HttpTransfer*> paused;
    for (HttpTransfer* t : client->active) {
        if (t->paused) paused.push_back(t);
    }
    for (HttpTransfer* t : paused) {
        t->paused = false;
        curl_easy_pause(t->easy, CURLPAUSE_CONT);
    }
}

void end_transfer(HttpClient* client, HttpTransfer* t, CURLcode result) {
    client->active.erase(std::find(client->active.begin(), client->active.end(), t));
    curl_multi_remove_handle(client->multi, t->easy);
    http_transfer_finish(t, result);
}

void drop_aborted(HttpClient* client) {
    std::vector<HttpTransfer*> aborted;
    for (HttpTransfer* t : client->active) {
        if (http_transfer_abort_requested(t)) aborted.push_back(t);
    }
    for (HttpTransfer* t : aborted) end_transfer(client, t, CURLE_ABORTED_BY_CALLBACK);
}

void end_finished(HttpClient* client) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(client->multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* data = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &data);
        CURLcode result = message->data.result;
        end_transfer(client, static_cast<HttpTransfer*>(data), result);
    }
}

// The client is going away: nobody waits for these any more.
void drop_everything(HttpClient* client) {
    for (HttpTransfer* t : client->active) {
        curl_multi_remove_handle(client->multi, t->easy);
        http_transfer_drop(t);
    }
    client->active.clear();
    SDL_LockMutex(client->incoming_lock);
    std::vector<HttpTransfer*> incoming;
    incoming.swap(client->incoming);
    SDL_UnlockMutex(client->incoming_lock);
    for (HttpTransfer* t : incoming) http_transfer_drop(t);
}

}  // namespace

int http_worker_main(void* data) {
    auto* client = static_cast<HttpClient*>(data);
    while (!SDL_AtomicGet(&client->stop)) {
        take_incoming(client);
        drop_aborted(client);
        resume_paused(client);
        int running = 0;
        CURLMcode performed = curl_multi_perform(client->multi, &running);
        if (performed != CURLM_OK) {
            engine_log_error("HTTP", "Transfers failed: %s", curl_multi_strerror(performed));
        }
        end_finished(client);
        curl_multi_poll(client->multi, nullptr, 0, kIdleWaitMs, nullptr);
    }
    drop_everything(client);
    return 0;
}
