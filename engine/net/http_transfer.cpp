/*
 * Turns one request into a configured libcurl easy handle and turns what libcurl reports back into
 * events on the client's event queue. http_transfer_create runs on the simulation thread: it
 * checks the header lines and URL, opens the upload or download file, builds the POST body and
 * sets every option. The callbacks then run on the worker: header lines are collected until the
 * final response's block ends, body bytes go to the download file or into data events, and upload
 * bytes are streamed from the file. Any callback that cannot queue an event or breaks a limit sets
 * failed, and every later callback then stops libcurl. http_transfer_finish queues the last events
 * and the completion, and frees the transfer.
 */
#include "engine/net/http_transfer.hpp"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/core/command_buffer.hpp"
#include "engine/logging/log.hpp"
#include "engine/net/http_client_state.hpp"
#include "engine/net/http_events.hpp"
#include "engine/net/http_text.hpp"
#include "engine/files/direct_write.hpp"
#include "engine/files/vfs.hpp"

namespace {

// Reads and writes move at most this many bytes each.
constexpr size_t kChunkBytes = 8192;
// Both the first URL and every redirect target are held to these protocols.
constexpr const char* kAllowedSchemes = "http,https";

// ---- Events (worker thread) ---------------------------------------------------

// Queues one record in its own pooled buffer. Without a buffer (or memory
// to fill it) the transfer is marked failed, which ends it.
template <typename Write>
bool queue_event(HttpTransfer* t, Write write) {
    // Each event gets a separate buffer, so a failure here loses only this one record.
    CommandBuffer* buffer = buffer_pool_take();
    // A write that returns false and a buffer that overflowed while being filled count alike, and
    // neither buffer is queued.
    if (buffer && write(buffer) && !buffer->overflow) {
        buffer_queue_push(&t->client->events, buffer);
        return true;
    }
    if (buffer) buffer_pool_return(buffer);
    engine_log_error("HTTP", "[%p] Out of memory queueing a response event!", static_cast<void*>(t->request));
    t->failed = true;
    return false;
}

bool queue_number(HttpTransfer* t, HttpEventType type, int64_t number) {
    return queue_event(t, [&](CommandBuffer* b) { return http_event_write_number(b, t->request, type, number); });
}

// Every callback checks this first, so once one event is lost, or the game aborts, the next
// callback ends the transfer.
bool stopping(const HttpTransfer* t) { return t->failed || http_transfer_abort_requested(t); }

// Ends the transfer with a reason the game is told along with the -1.
bool fail_because(HttpTransfer* t, std::string reason) {
    // Only the first reason is kept; later failures that follow from it do not replace it.
    if (t->failure.empty()) t->failure = std::move(reason);
    t->failed = true;
    return false;
}

std::string over_limit_text(const HttpTransfer* t) {
    char text[160];
    std::snprintf(text, sizeof(text),
                  "response body is larger than the limit of %lld bytes (a request can raise it with max_body_bytes)",
                  static_cast<long long>(t->max_body));
    return text;
}

// Loops over partial writes and retries a write interrupted by a signal. A write of zero bytes
// counts as a failure, so the loop cannot spin forever.
bool write_whole(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The status, length and header lines of the response the game gets.
bool deliver_headers(HttpTransfer* t) {
    // Marked before anything is queued, so a failure part-way is not retried by a later body
    // callback or by finish.
    t->headers_delivered = true;
    t->holding_redirect = false;
    HttpResponseHeaders& response = t->response;
    // Announced too long: fail before a byte of it is taken. (A HEAD
    // response announces a body it does not send.)
    if (t->kind != HTTP_KIND_HEAD && response.content_length > t->max_body) return fail_because(t, over_limit_text(t));
    // Status comes first, then the length only when the response announced one (-1 means none was
    // seen).
    if (!queue_number(t, HTTP_EVENT_STATUS, response.status)) return false;
    if (response.content_length >= 0 && !queue_number(t, HTTP_EVENT_LENGTH, response.content_length)) return false;
    for (const auto& [name, value] : response.fields) {
        bool queued = queue_event(t, [&](CommandBuffer* b) {
            return http_event_write_header(b, t->request, name.data(), name.size(), value.data(), value.size());
        });
        if (!queued) return false;
    }
    // The fields are no longer needed once they are queued.
    response.fields.clear();
    return true;
}

// Upload bytes sent since the last report.
bool report_upload(HttpTransfer* t, int64_t sent) {
    // Only PUTs report, and only when the total has grown. For example, with 8192 reported and
    // 20000 sent, one WRITTEN event of 11808 is queued.
    if (t->kind != HTTP_KIND_PUT || sent <= t->upload_reported) return true;
    int64_t more = sent - t->upload_reported;
    t->upload_reported = sent;
    engine_log_spam("HTTP", "[%p] Completed write of %d more bytes of PUT request", static_cast<void*>(t->request),
                    static_cast<int>(more));
    return queue_number(t, HTTP_EVENT_WRITTEN, more);
}

// ---- libcurl callbacks (worker thread) ----------------------------------------

// Called with each line of each response's header block. Only the final
// response reaches the game: informational responses are dropped, and a
// redirect's block is held until libcurl either follows it (a new status
// line arrives) or ends the transfer with it.
size_t on_header_line(char* text, size_t size, size_t count, void* data) {
    // Returning anything but length makes libcurl end the transfer with an error; that is how a
    // failure here stops it.
    auto* t = static_cast<HttpTransfer*>(data);
    size_t length = size * count;
    if (stopping(t)) return 0;
    std::string_view line(text, length);
    // A status line begins a new response (after a 1xx or a followed redirect), so everything
    // collected before it is thrown away.
    int status = http_status_from_line(line);
    if (status >= 0) {
        t->response = HttpResponseHeaders{};
        t->response.status = status;
        t->holding_redirect = false;
        return length;
    }
    if (t->headers_delivered) return length;  // trailers after a chunked body
    // The blank line ends the header block, and the status decides what happens to it.
    if (line == "\r\n" || line == "\n") {
        int code = t->response.status;
        if (code >= 100 && code < 200) {
            t->response = HttpResponseHeaders{};
        } else if (code >= 300 && code < 400 && t->response.location) {
            t->holding_redirect = true;
        } else if (!deliver_headers(t)) {
            return 0;
        }
        return length;
    }
    if (auto field = http_split_header_line(line)) {
        if (http_header_name_is(field->name, "Location")) t->response.location = true;
        // The whole value must be a non-negative number: "1234" gives 1234, while "12x" or "-5"
        // leave the length at -1 (not announced).
        if (http_header_name_is(field->name, "Content-Length")) {
            std::string digits(field->value);
            char* end = nullptr;
            long long value = std::strtoll(digits.c_str(), &end, 10);
            if (end != digits.c_str() && *end == '\0' && value >= 0) t->response.content_length = value;
        }
        // Location and Content-Length are kept as ordinary fields as well, so the game sees them
        // too.
        t->response.fields.emplace_back(field->name, field->value);
    }
    return length;
}

size_t on_body_bytes(char* bytes, size_t size, size_t count, void* data) {
    auto* t = static_cast<HttpTransfer*>(data);
    size_t length = size * count;
    if (stopping(t)) return 0;
    // The first body bytes are what deliver a final response's headers.
    if (!t->headers_delivered && !deliver_headers(t)) return 0;
    // The pause check comes before the limit check and the count. Paused bytes are offered again
    // later, and counting them now would count them twice.
    if (buffer_queue_count(&t->client->events) >= t->client->options.max_queued_events) {
        // libcurl hands the same bytes over again once resumed.
        t->paused = true;
        SDL_AtomicSet(&t->client->waiting_for_room, 1);
        return CURL_WRITEFUNC_PAUSE;
    }
    // For example, with a limit of 1000, 900 bytes taken and 200 more offered, 1100 > 1000 fails
    // the transfer.
    if (t->body_received + static_cast<int64_t>(length) > t->max_body) {
        fail_because(t, over_limit_text(t));
        return 0;
    }
    t->body_received += static_cast<int64_t>(length);
    // A download writes the bytes to the file and sends the game only their count.
    if (t->download_fd >= 0) {
        if (!write_whole(t->download_fd, bytes, length)) {
            fail_because(t, "writing the download to '" + t->download_path + "' failed: " + std::strerror(errno));
            return 0;
        }
        return queue_number(t, HTTP_EVENT_SAVED, static_cast<int64_t>(length)) ? length : 0;
    }
    // A large delivery is split into events of at most kChunkBytes; 20000 bytes become 8192, 8192
    // and 3616. If one fails, the pieces before it have already been queued.
    for (size_t offset = 0; offset < length; offset += kChunkBytes) {
        size_t piece = std::min(kChunkBytes, length - offset);
        engine_log_spam("HTTP", "[%p] read of %d bytes complete", static_cast<void*>(t->request),
                        static_cast<int>(piece));
        bool queued = queue_event(
            t, [&](CommandBuffer* b) { return http_event_write_data(b, t->request, bytes + offset, piece); });
        if (!queued) return 0;
    }
    return length;
}

size_t on_upload_bytes(char* buffer, size_t size, size_t count, void* data) {
    auto* t = static_cast<HttpTransfer*>(data);
    if (stopping(t)) return CURL_READFUNC_ABORT;
    // The smallest of libcurl's buffer, one chunk and what is left of the file.
    size_t wanted = std::min({size * count, kChunkBytes, static_cast<size_t>(t->upload_remaining)});
    // Returning 0 tells libcurl the upload has ended.
    if (wanted == 0 || !t->upload) return 0;
    size_t got = SDL_RWread(t->upload, buffer, 1, wanted);
    // A short read from the file aborts the transfer rather than sending less than the announced
    // size.
    if (got != wanted) {
        engine_log_error("HTTP", "[%p] file i/o error reading outgoing PUT data", static_cast<void*>(t->request));
        t->failed = true;
        return CURL_READFUNC_ABORT;
    }
    engine_log_spam("HTTP", "[%p] Started writing %d more bytes of PUT request", static_cast<void*>(t->request),
                    static_cast<int>(got));
    t->upload_remaining -= static_cast<int64_t>(got);
    // The file is closed as soon as its last byte is read, not at the end of the transfer.
    if (t->upload_remaining == 0) {
        SDL_RWclose(t->upload);
        t->upload = nullptr;
        engine_log_info("HTTP", "[%p] Upload complete.", static_cast<void*>(t->request));
    }
    return got;
}

// Any nonzero return makes libcurl abort the transfer. This callback's only work is the PUT upload
// count.
int on_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<HttpTransfer*>(data);
    if (stopping(t)) return 1;
    return report_upload(t, uploaded) ? 0 : 1;
}

// ---- Setting up (simulation thread) -------------------------------------------

bool scheme_allowed(const char* url) {
    // The URL must parse and have a host, and its scheme must be exactly http or https.
    CURLU* parts = curl_url();
    if (!parts) return false;
    bool allowed = false;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        allowed = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parts);
    return allowed;
}

// The game's header lines, then the default Content-Type unless one of
// them named it, and an empty Expect (no waiting for "100 Continue").
bool build_header_list(HttpTransfer* t, const HttpRequestDetails& details) {
    // Lines are appended in the game's order. On a failed append, the list built so far stays in
    // t->header_list for release to free.
    void* id = t->request;
    bool content_type_given = false;
    bool expect_given = false;
    const char* mimetype = details.kind == HTTP_KIND_POST_FORM ? "application/x-www-form-urlencoded"
                                                            : "application/octet-stream";
    std::string given_mimetype;
    for (const std::string& line : details.headers) {
        // One bad line refuses the whole request, not just that line.
        if (!http_header_line_acceptable(line)) {
            engine_log_error("HTTP", "[%p] Request header with a line break refused: '%s'", id,
                             http_header_line_for_log(line).c_str());
            return false;
        }
        engine_log_debug("HTTP", "[%p] Request header: '%s'", id, http_header_line_for_log(line).c_str());
        if (http_is_content_type_line(line)) {
            content_type_given = true;
            auto field = http_split_header_line(line);
            // This value is only used for the log line below.
            given_mimetype = field ? std::string(field->value) : std::string();
        }
        // Compares the first seven bytes with "Expect:", ignoring letter case.
        if (line.size() >= 7 && http_header_name_is(std::string_view(line).substr(0, 7), "Expect:")) {
            expect_given = true;
        }
        curl_slist* list = curl_slist_append(t->header_list, line.c_str());
        if (!list) return false;
        t->header_list = list;
    }
    engine_log_debug("HTTP", "[%p] Request mimetype: '%s'", id,
                     content_type_given ? given_mimetype.c_str() : mimetype);
    std::vector<std::string> added;
    if (!content_type_given) added.push_back(std::string("Content-Type: ") + mimetype);
    // A header given with nothing after the colon makes libcurl leave that header out instead of
    // sending its own.
    if (!expect_given) added.push_back("Expect:");
    for (const std::string& line : added) {
        curl_slist* list = curl_slist_append(t->header_list, line.c_str());
        if (!list) return false;
        t->header_list = list;
    }
    return true;
}

bool open_upload(HttpTransfer* t, const HttpRequestDetails& details) {
    void* id = t->request;
    // A path with an embedded NUL would be cut short by c_str(), so it is refused along with an
    // empty one.
    bool usable = !details.upload_path.empty() && details.upload_path.find('\0') == std::string::npos;
    t->upload = usable ? vfs_open_rwops(details.upload_path.c_str()) : nullptr;
    if (!t->upload) {
        engine_log_error("HTTP", "[%p] Can't open '%s' to upload it", id, details.upload_path.c_str());
        return false;
    }
    // The size is needed up front for the announced upload size and the request's total.
    Sint64 length = SDL_RWsize(t->upload);
    if (length < 0) {
        engine_log_error("HTTP", "[%p] Can't tell the size of '%s' to upload it", id, details.upload_path.c_str());
        return false;
    }
    t->upload_remaining = length;
    t->request->request_total = length;
    return true;
}

// Every setopt must take; a failure is a setup failure.
struct Options {
    CURL* easy;
    bool ok = true;
    template <typename T>
    void set(CURLoption option, T value) {
        if (ok && curl_easy_setopt(easy, option, value) != CURLE_OK) ok = false;
    }
};

bool configure(HttpTransfer* t, const HttpClientOptions& options, const HttpRequestDetails& details) {
    Options o{t->easy};
    // Lets the worker find the transfer again from the easy handle when libcurl reports it done.
    o.set(CURLOPT_PRIVATE, static_cast<void*>(t));
    o.set(CURLOPT_ERRORBUFFER, t->error);
    // Keeps libcurl from using signals, since it runs on a worker thread.
    o.set(CURLOPT_NOSIGNAL, 1L);
    o.set(CURLOPT_URL, details.url);
    o.set(CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
    o.set(CURLOPT_FOLLOWLOCATION, 1L);
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
    o.set(CURLOPT_MAXREDIRS, 10L);
    o.set(CURLOPT_SSL_VERIFYPEER, 1L);
    o.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_bundle.empty()) o.set(CURLOPT_CAINFO, options.ca_bundle.c_str());
    o.set(CURLOPT_USERAGENT, options.user_agent.c_str());
    o.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    o.set(CURLOPT_HTTPHEADER, t->header_list);
    o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    o.set(CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    // A transfer slower than 1 byte per second for stall_seconds is ended by libcurl.
    o.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    o.set(CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
    o.set(CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes));
    o.set(CURLOPT_HEADERFUNCTION, on_header_line);
    o.set(CURLOPT_HEADERDATA, static_cast<void*>(t));
    o.set(CURLOPT_WRITEFUNCTION, on_body_bytes);
    o.set(CURLOPT_WRITEDATA, static_cast<void*>(t));
    // Turned on so that on_progress is called at all.
    o.set(CURLOPT_NOPROGRESS, 0L);
    o.set(CURLOPT_XFERINFOFUNCTION, on_progress);
    o.set(CURLOPT_XFERINFODATA, static_cast<void*>(t));
    switch (t->kind) {
        case HTTP_KIND_HEAD:
            o.set(CURLOPT_NOBODY, 1L);
            break;
        case HTTP_KIND_POST_FORM:
        case HTTP_KIND_POST_BODY:
            // By length: a body may hold NUL bytes.
            o.set(CURLOPT_POST, 1L);
            // The size is set before the data, so libcurl sends exactly t->body.size() bytes and
            // never looks for a terminator. t->body must stay unchanged until the transfer is
            // freed.
            o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
            o.set(CURLOPT_POSTFIELDS, t->body.data());
            break;
        case HTTP_KIND_PUT:
            o.set(CURLOPT_UPLOAD, 1L);
            o.set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t->upload_remaining));
            o.set(CURLOPT_READFUNCTION, on_upload_bytes);
            o.set(CURLOPT_READDATA, static_cast<void*>(t));
            break;
        default:
            break;
    }
    return o.ok;
}

// Frees whichever resources were acquired, so it can be used on a half-built transfer.
void release(HttpTransfer* t) {
    if (t->download_fd >= 0) close(t->download_fd);
    if (t->easy) curl_easy_cleanup(t->easy);
    if (t->header_list) curl_slist_free_all(t->header_list);
    if (t->upload) SDL_RWclose(t->upload);
    delete t;
}

}  // namespace

bool http_transfer_abort_requested(const HttpTransfer* transfer) {
    return SDL_AtomicGet(&transfer->request->abort_requested) != 0;
}

HttpTransfer* http_transfer_create(HttpClient* client, const HttpClientOptions& options, HttpRequest* record,
                                   const HttpRequestDetails& details) {
    auto* t = new HttpTransfer;
    t->client = client;
    t->request = record;
    t->kind = details.kind;
    // A limit of zero or less means the default.
    t->max_body = details.max_body_bytes > 0 ? details.max_body_bytes : kHttpDefaultMaxBodyBytes;
    void* id = record;
    bool ok = true;
    // Checked in order, and the first failure skips the rest: header lines, URL scheme, PUT file,
    // download file.
    if (!build_header_list(t, details)) {
        ok = false;
    } else if (!scheme_allowed(details.url)) {
        engine_log_error("HTTP", "[%p] Only http and https URLs can be requested: '%s'", id,
                         http_url_for_log(details.url).c_str());
        ok = false;
    } else if (details.kind == HTTP_KIND_PUT && !open_upload(t, details)) {
        ok = false;
    } else if (!details.download_path.empty()) {
        t->download_path = details.download_path;
        // A download needs a root to be opened below; the path is opened only beneath it.
        bool usable = details.download_path.find('\0') == std::string::npos && !details.download_root.empty();
        t->download_fd = usable ? open_file_below_for_writing(details.download_root, details.download_path) : -1;
        if (t->download_fd < 0) {
            engine_log_error("HTTP", "[%p] Can't open '%s' to save the response body in", id,
                             details.download_path.c_str());
            ok = false;
        }
    }
    if (ok) {
        // The body is built only once every check has passed; its size becomes the request's total
        // for progress.
        if (details.kind == HTTP_KIND_POST_FORM) t->body = http_form_body(details.form_fields);
        if (details.kind == HTTP_KIND_POST_BODY) t->body = details.body;
        if (details.kind == HTTP_KIND_POST_FORM || details.kind == HTTP_KIND_POST_BODY) {
            record->request_total = static_cast<int64_t>(t->body.size());
        }
        // The completion buffer is taken here, and the easy handle is made only when one was
        // available.
        t->completion = buffer_pool_take();
        t->easy = t->completion ? curl_easy_init() : nullptr;
        if (!t->easy) {
            engine_log_error("HTTP", "[%p] Out of memory!", id);
            ok = false;
        } else if (!configure(t, options, details)) {
            engine_log_error("HTTP", "[%p] Setting up the request failed", id);
            ok = false;
        }
    }
    // On any failure, nothing is left behind: the completion goes back to the pool and the
    // request's total is reset.
    if (!ok) {
        if (t->completion) buffer_pool_return(t->completion);
        t->completion = nullptr;
        record->request_total = 0;
        release(t);
        return nullptr;
    }
    return t;
}

void http_transfer_finish(HttpTransfer* t, CURLcode result) {
    void* id = t->request;
    bool aborted = http_transfer_abort_requested(t);
    // Success needs all three: libcurl's result, no callback failure and no abort.
    bool ok = result == CURLE_OK && !t->failed && !aborted;
    if (ok && !t->headers_delivered) {
        // A response that ends with its header block (HEAD, an empty body,
        // or a redirect libcurl did not follow).
        if (t->response.status == 0) {
            long code = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
            t->response.status = static_cast<int>(code);
        }
        ok = deliver_headers(t);
    }
    // A final count of uploaded bytes, since progress callbacks can stop before the last bytes are
    // counted.
    if (ok && t->kind == HTTP_KIND_PUT) {
        curl_off_t sent = 0;
        curl_easy_getinfo(t->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        ok = report_upload(t, sent);
    }
    // An aborted request ends silently in the log.
    if (!ok && !aborted) {
        // The transfer's own reason comes first, then libcurl's error buffer, then the generic
        // text for the result code.
        const char* reason = !t->failure.empty() ? t->failure.c_str()
                             : t->error[0]      ? t->error
                                                : curl_easy_strerror(result);
        engine_log_error("HTTP", "[%p] request error: %s", id, reason);
    }
    engine_log_debug("HTTP", "[%p] Handle is closed, cleaning up.", id);
    CommandBuffer* completion = t->completion;
    t->completion = nullptr;
    // A failure always ends with status -1, preceded by an error event when a reason is known. The
    // done record follows in every case.
    if (!ok && !t->failure.empty()) {
        http_event_write_error(completion, t->request, t->failure.data(), t->failure.size());
    }
    if (!ok) http_event_write_number(completion, t->request, HTTP_EVENT_STATUS, -1);
    http_event_write_done(completion, t->request);
    // Saved before release, which deletes t.
    HttpClient* client = t->client;
    release(t);
    // Last: once the completion is queued the request may be freed.
    buffer_queue_push(&client->events, completion);
}

// No events are queued at all; the completion goes back to the pool unused.
void http_transfer_drop(HttpTransfer* t) {
    if (t->completion) buffer_pool_return(t->completion);
    t->completion = nullptr;
    release(t);
}
