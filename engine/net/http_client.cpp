// The request side of the HTTP client: starting requests and applying the
// worker's events, both on the simulation thread, and the client's life.
#include "engine/net/http_client.hpp"

#include <mutex>

#include "engine/config/cvars.hpp"
#include "engine/logging/log.hpp"
#include "engine/net/http_client_state.hpp"
#include "engine/net/http_events.hpp"
#include "engine/net/http_text.hpp"
#include "engine/net/http_transfer.hpp"

namespace {

// The process's client, behind http_start. It is made at the first request and cleared by
// http_shutdown, and a later request builds a new one.
HttpClient* g_client = nullptr;

// Pushes the record onto the head of the intrusive doubly linked live list, which only the
// simulation thread touches. A started request is linked once in http_client_start and unlinked on
// its DONE event or in http_client_destroy, so live_count follows the list's length.
void link_live(HttpClient* client, HttpRequest* r) {
    r->live_prev = nullptr;
    r->live_next = client->live;
    if (client->live) client->live->live_prev = r;
    client->live = r;
    client->live_count++;
}

// Removes the record from any position: its neighbours are joined, and the head moves on when the
// record was first. The record's own links are cleared afterwards.
void unlink_live(HttpClient* client, HttpRequest* r) {
    if (r->live_prev) r->live_prev->live_next = r->live_next;
    if (r->live_next) r->live_next->live_prev = r->live_prev;
    if (client->live == r) client->live = r->live_next;
    r->live_prev = r->live_next = nullptr;
    client->live_count--;
}

// Clears whatever an earlier run of the same record left, so a record can be reused. binding and
// the callbacks are left as the owner set them. The abort flag is reset atomically because the
// worker reads it.
void reset_progress(HttpRequest* r, int32_t kind) {
    r->complete = false;
    r->response_code = 0;
    r->request_written = r->request_total = 0;
    r->response_read = r->response_total = 0;
    r->data = r->key = nullptr;
    r->data_length = r->key_length = 0;
    r->error[0] = '\0';
    r->kind = kind;
    SDL_AtomicSet(&r->abort_requested, 0);
    r->aborted = false;
    r->live_prev = r->live_next = nullptr;
}

// For a request that never reached the worker. It is never linked, so no DONE event and no
// callback follow, and the caller sees complete with code -1 at once.
void fail_record(HttpRequest* r) {
    r->complete = true;
    r->response_code = -1;
}

// An abort from inside a callback only sets flags and wakes the worker. The record stays valid
// until its DONE event arrives.
void apply_callback_abort(HttpClient* client, HttpRequest* r) {
    engine_log_error("HTTP", "[%p] Callback abort!", static_cast<void*>(r));
    http_client_abort(client, r);
}

// Applies one event to its record. Once the record is aborted, progress, header, data and saved
// events are ignored, so no data callback runs after an abort. ERROR and DONE still apply, and
// DONE alone unlinks the record and calls on_done.
void apply(HttpClient* client, const HttpEvent& event) {
    HttpRequest* r = event.request;
    void* id = r;
    switch (event.type) {
        case HTTP_EVENT_WRITTEN:
            if (!r->aborted) r->request_written += event.number;
            break;
        case HTTP_EVENT_STATUS:
            if (!r->aborted) r->response_code = static_cast<int32_t>(event.number);
            break;
        case HTTP_EVENT_LENGTH:
            if (!r->aborted) r->response_total = event.number;
            break;
        case HTTP_EVENT_HEADER: {
            if (r->aborted) break;
            r->key = event.name;
            // A header whose name was sent as length -1 reaches the callback as a null key with
            // length 0.
            r->key_length = event.name ? static_cast<size_t>(event.name_length) : 0;
            r->data = event.bytes;
            r->data_length = event.bytes ? static_cast<size_t>(event.bytes_length) : 0;
            std::string name = event.name ? std::string(event.name, r->key_length) : std::string();
            engine_log_debug("HTTP", "[%p] Response header: '%s: %s'", id, name.c_str(),
                             http_header_value_for_log(name, std::string_view(r->data ? r->data : "", r->data_length))
                                 .c_str());
            // A missing callback counts as carrying on.
            bool go_on = !r->on_header || r->on_header(r);
            // key and data point into the pooled buffer, which goes back to the pool once the pump
            // has read it, so they are cleared as soon as the callback returns.
            r->key = r->data = nullptr;
            r->key_length = r->data_length = 0;
            if (!go_on) apply_callback_abort(client, r);
            break;
        }
        case HTTP_EVENT_DATA: {
            if (r->aborted) break;
            r->data = event.bytes;
            r->data_length = static_cast<size_t>(event.bytes_length);
            // The count grows before on_data runs. For example, chunks of 100 and then 50 bytes
            // show 150 during the second callback.
            r->response_read += event.bytes_length;
            engine_log_spam("HTTP", "[%p] Response data, %d bytes more", id, event.bytes_length);
            bool go_on = !r->on_data || r->on_data(r);
            r->data = nullptr;
            r->data_length = 0;
            if (!go_on) apply_callback_abort(client, r);
            break;
        }
        case HTTP_EVENT_SAVED: {
            if (r->aborted) break;
            r->response_read += event.number;
            engine_log_spam("HTTP", "[%p] Response data, %lld bytes more saved", id,
                            static_cast<long long>(event.number));
            bool go_on = !r->on_progress || r->on_progress(r);
            if (!go_on) apply_callback_abort(client, r);
            break;
        }
        case HTTP_EVENT_ERROR:
            // Copied into the record and cut to its 256 bytes, because the event's text lives in a
            // buffer that returns to the pool.
            SDL_strlcpy(r->error, event.bytes, sizeof(r->error));
            break;
        case HTTP_EVENT_DONE:
            // Unlinked before on_done, because on_done may free the record; r is not used after
            // the callback.
            unlink_live(client, r);
            r->complete = true;
            engine_log_info("HTTP", "[%p] Response complete! (response code: %d)", id, r->response_code);
            if (r->on_done) r->on_done(r);  // may free the record
            break;
        default:
            break;
    }
}

// curl_global_init must run before any curl handle is made. call_once keeps a client created after
// http_shutdown from running it again.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A variable that is missing or not a string gives an empty text rather than failing.
std::string cvar_text(const char* name) {
    std::optional<CvarValue> value = cvar_get_value(name);
    return value && value->type == CVAR_TYPE_STRING ? value->text : std::string();
}

}  // namespace

const char* http_kind_name(int32_t kind) {
    switch (kind) {
        case HTTP_KIND_GET:
            return "GET";
        case HTTP_KIND_POST_FORM:
            return "POST";
        case HTTP_KIND_POST_BODY:
            return "POST (with body)";
        case HTTP_KIND_PUT:
            return "PUT";
        case HTTP_KIND_HEAD:
            return "HEAD";
        default:
            return "(unknown)";
    }
}

// Each resource needs the one before it: the mutex, then the multi handle, then the worker thread
// that uses both. On any failure, those already made are released and null is returned.
HttpClient* http_client_create(const HttpClientOptions& options) {
    init_curl_once();
    auto* client = new HttpClient;
    client->options = options;
    if (!buffer_queue_init(&client->events)) {
        engine_log_error("HTTP", "threadstream queue creation failed.");
        delete client;
        return nullptr;
    }
    engine_log_debug("HTTP", "User agent: '%s'", options.user_agent.c_str());
    client->incoming_lock = SDL_CreateMutex();
    // The multi handle is only attempted when the mutex exists, and the thread only when the multi
    // handle exists, so a null worker covers all three failures.
    client->multi = client->incoming_lock ? curl_multi_init() : nullptr;
    if (client->multi) client->worker = SDL_CreateThread(http_worker_main, "http", client);
    if (!client->worker) {
        engine_log_error("HTTP", "Couldn't start the HTTP client: %s", SDL_GetError());
        if (client->multi) curl_multi_cleanup(client->multi);
        if (client->incoming_lock) SDL_DestroyMutex(client->incoming_lock);
        buffer_queue_destroy(&client->events);
        delete client;
        return nullptr;
    }
    return client;
}

void http_client_destroy(HttpClient* client) {
    if (!client) return;
    // The worker goes first: nothing may write to the queue or read a
    // record once they are released below.
    SDL_AtomicSet(&client->stop, 1);
    curl_multi_wakeup(client->multi);
    SDL_WaitThread(client->worker, nullptr);
    client->worker = nullptr;
    while (CommandBuffer* buffer = buffer_queue_pop(&client->events)) buffer_pool_return(buffer);
    while (HttpRequest* r = client->live) {
        unlink_live(client, r);
        // on_discard, not on_done, so no script runs during teardown. The record is unlinked first
        // because on_discard may free it.
        if (r->on_discard) r->on_discard(r);
    }
    buffer_queue_destroy(&client->events);
    curl_multi_cleanup(client->multi);
    SDL_DestroyMutex(client->incoming_lock);
    delete client;
}

bool http_client_start(HttpClient* client, HttpRequest* record, const HttpRequestDetails& details) {
    const char* kind_name = http_kind_name(details.kind);
    engine_log_info("HTTP", "[%p] Starting HTTP %s for '%s'", static_cast<void*>(record), kind_name,
                    details.url ? http_url_for_log(details.url).c_str() : "(null)");
    if (!record) {
        engine_log_error("HTTP", "[%p] callback struct is NULL.", static_cast<void*>(record));
        return false;
    }
    // Reset before any check, so even a refused request leaves the record in a known state:
    // complete with code -1.
    reset_progress(record, details.kind);
    if (!details.url) {
        engine_log_error("HTTP", "[%p] Bogus URL requested.", static_cast<void*>(record));
        fail_record(record);
        return false;
    }
    // The kinds are contiguous from GET (0) to HEAD (4), so this range is exactly the set
    // http_kind_name can name.
    if (details.kind < HTTP_KIND_GET || details.kind > HTTP_KIND_HEAD) {
        engine_log_error("HTTP", "[%p] Unknown request kind %d.", static_cast<void*>(record), details.kind);
        fail_record(record);
        return false;
    }
    // A null client takes the same failure path as a transfer that could not be made.
    HttpTransfer* transfer = client ? http_transfer_create(client, client->options, record, details) : nullptr;
    if (!transfer) {
        fail_record(record);
        return false;
    }
    // Linked before the worker can see the transfer, so its DONE event always finds the record on
    // the list.
    link_live(client, record);
    // incoming is the one list both threads touch, under this lock. The wakeup makes the worker
    // notice the new transfer instead of waiting out curl's poll.
    SDL_LockMutex(client->incoming_lock);
    client->incoming.push_back(transfer);
    SDL_UnlockMutex(client->incoming_lock);
    curl_multi_wakeup(client->multi);
    return true;
}

void http_client_pump(HttpClient* client) {
    if (!client) return;
    // Only what is queued now: a busy transfer cannot keep one step here.
    CommandBuffer* buffers = buffer_queue_take_all(&client->events);
    // Buffers are detached one at a time and go back to the pool singly, after all their events
    // are applied in the order the worker wrote them.
    while (buffers) {
        CommandBuffer* buffer = buffers;
        buffers = buffer->next;
        buffer->next = nullptr;
        HttpEvent event;
        while (http_event_read(buffer, &event)) apply(client, event);
        buffer_pool_return(buffer);
    }
    // The worker paused downloads because too many events were queued. Now that the queue is
    // drained, the pump clears the flag and wakes the worker once so they resume.
    if (SDL_AtomicGet(&client->waiting_for_room)) {
        SDL_AtomicSet(&client->waiting_for_room, 0);
        curl_multi_wakeup(client->multi);
    }
}

void http_client_abort(HttpClient* client, HttpRequest* record) {
    // Does nothing for a record that is already finished or aborted. The code becomes -1 at once,
    // so the script sees the failure before DONE arrives.
    if (record->aborted || record->complete) return;
    record->aborted = true;
    record->response_code = -1;
    // Atomic because the worker reads this flag on its own thread.
    SDL_AtomicSet(&record->abort_requested, 1);
    curl_multi_wakeup(client->multi);
}

// A null client counts as none live.
int http_client_live_count(HttpClient* client) { return client ? client->live_count : 0; }

std::string http_default_user_agent() {
    return http_user_agent(cvar_text("game_metadata.devid"), cvar_text("game_metadata.gameid"),
                           cvar_text("game_metadata.version"), SDL_GetPlatform());
}

bool http_start(HttpRequest* record, const HttpRequestDetails& details) {
    if (!g_client) {
        HttpClientOptions options;
        options.user_agent = http_default_user_agent();
        g_client = http_client_create(options);
    }
    // When creation fails, the request is still logged and its record marked failed. Every later
    // call tries to create the client again.
    if (!g_client) {
        engine_log_info("HTTP", "[%p] Starting HTTP %s for '%s'", static_cast<void*>(record),
                        http_kind_name(details.kind), details.url ? http_url_for_log(details.url).c_str() : "(null)");
        if (record) fail_record(record);
        return false;
    }
    return http_client_start(g_client, record, details);
}

void http_pump() { http_client_pump(g_client); }

// http_client_destroy returns at once on null, so shutting down before any request does nothing.
void http_shutdown() {
    http_client_destroy(g_client);
    g_client = nullptr;
}
