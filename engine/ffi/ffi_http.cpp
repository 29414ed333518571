// FFI::Misc#http_get, #http_head, #http_post, #http_post_body and #http_put:
// start a request of the HTTP client and hand the game its progress Hash.
// The client calls back here on the simulation thread only (from http_pump),
// where the Hash is brought up to date and the callbacks object hears of
// each header, each body chunk and the end.
#include <SDL.h>
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <string>
#include <vector>

#include "engine/ffi/ffi.hpp"
#include "engine/logging/log.hpp"
#include "engine/net/http_client.hpp"
#include "engine/host/script_host.hpp"

namespace {

// The client's record first, then what the script side keeps alive with it.
struct ScriptHttpRequest {
    HttpRequest request;
    mrb_state* mrb;
    mrb_value progress;   // the game's progress Hash
    mrb_value callbacks;  // the Lumo::Runtime::HTTPCallbacks object
};

ScriptHttpRequest* owner_of(HttpRequest* request) { return static_cast<ScriptHttpRequest*>(request->binding); }

mrb_value key(mrb_state* mrb, const char* name) { return mrb_symbol_value(mrb_intern_cstr(mrb, name)); }

void copy_progress(mrb_state* mrb, const HttpRequest* r, mrb_value hash) {
    mrb_hash_set(mrb, hash, key(mrb, "complete"), mrb_bool_value(r->complete));
    mrb_hash_set(mrb, hash, key(mrb, "http_response_code"), mrb_int_value(mrb, r->response_code));
    mrb_hash_set(mrb, hash, key(mrb, "request_written"), mrb_int_value(mrb, r->request_written));
    mrb_hash_set(mrb, hash, key(mrb, "request_total"), mrb_int_value(mrb, r->request_total));
    mrb_hash_set(mrb, hash, key(mrb, "response_read"), mrb_int_value(mrb, r->response_read));
    mrb_hash_set(mrb, hash, key(mrb, "response_total"), mrb_int_value(mrb, r->response_total));
    // Why it failed, when more is known than the -1.
    mrb_hash_set(mrb, hash, key(mrb, "error"), r->error[0] ? mrb_str_new_cstr(mrb, r->error) : mrb_nil_value());
}

enum class Happening { Header, Data, Progress, Done };

struct Delivery {
    ScriptHttpRequest* owner;
    Happening what;
};

// Runs under the interpreter's protection: the Hash may have been frozen,
// a callback may raise, any allocation may fail.
mrb_value deliver(mrb_state* mrb, void* data) {
    auto* d = static_cast<Delivery*>(data);
    HttpRequest* r = &d->owner->request;
    mrb_value callbacks = d->owner->callbacks;
    copy_progress(mrb, r, d->owner->progress);
    switch (d->what) {
        case Happening::Header: {
            if (!r->key || !r->data) return mrb_false_value();
            mrb_value pair[2] = {mrb_str_new(mrb, r->key, static_cast<mrb_int>(r->key_length)),
                                 mrb_str_new(mrb, r->data, static_cast<mrb_int>(r->data_length))};
            return mrb_funcall_argv(mrb, callbacks, mrb_intern_lit(mrb, "http_response_header"), 2, pair);
        }
        case Happening::Data: {
            mrb_value chunk = mrb_str_new(mrb, r->data, static_cast<mrb_int>(r->data_length));
            return mrb_funcall_argv(mrb, callbacks, mrb_intern_lit(mrb, "http_response_data"), 1, &chunk);
        }
        case Happening::Progress:
            // Saved to a file: only the counts changed; the game's cancel holds.
            return mrb_bool_value(!mrb_test(mrb_hash_get(mrb, d->owner->progress, key(mrb, "cancel"))));
        case Happening::Done:
            return mrb_funcall_argv(mrb, callbacks, mrb_intern_lit(mrb, "http_done"), 0, nullptr);
    }
    return mrb_nil_value();
}

// An exception is printed and the request goes on; otherwise the result's
// truthiness decides.
bool run_callback(HttpRequest* request, Happening what) {
    ScriptHttpRequest* owner = owner_of(request);
    mrb_state* mrb = owner->mrb;
    int arena = mrb_gc_arena_save(mrb);
    Delivery delivery{owner, what};
    bool raised = false;
    mrb_value result = ffi_build_protected(mrb, deliver, &delivery, &raised);
    if (!raised && mrb->exc) {
        result = mrb_obj_value(mrb->exc);
        raised = true;
    }
    bool go_on = true;
    if (raised) {
        mrb->exc = mrb_obj_ptr(result);
        script_host_print_exception(mrb);
    } else {
        go_on = mrb_test(result);
    }
    mrb_gc_arena_restore(mrb, arena);
    return go_on;
}

void release(ScriptHttpRequest* owner) {
    mrb_gc_unregister(owner->mrb, owner->progress);
    mrb_gc_unregister(owner->mrb, owner->callbacks);
    SDL_free(owner);
}

bool on_header(HttpRequest* request) { return run_callback(request, Happening::Header); }
bool on_data(HttpRequest* request) { return run_callback(request, Happening::Data); }
bool on_progress(HttpRequest* request) { return run_callback(request, Happening::Progress); }

void on_done(HttpRequest* request) {
    run_callback(request, Happening::Done);
    release(owner_of(request));
}

void on_discard(HttpRequest* request) { release(owner_of(request)); }

// nil, or an Array of Strings.
bool string_list(mrb_value value) {
    if (mrb_nil_p(value)) return true;
    if (!mrb_array_p(value)) return false;
    for (mrb_int i = 0; i < RARRAY_LEN(value); i++) {
        if (!mrb_string_p(RARRAY_PTR(value)[i])) return false;
    }
    return true;
}

std::vector<std::string> strings_of(mrb_value list) {
    std::vector<std::string> out;
    if (mrb_nil_p(list)) return out;
    for (mrb_int i = 0; i < RARRAY_LEN(list); i++) {
        mrb_value s = RARRAY_PTR(list)[i];
        out.emplace_back(RSTRING_PTR(s), static_cast<size_t>(RSTRING_LEN(s)));
    }
    return out;
}

std::string string_of(mrb_value s) { return std::string(RSTRING_PTR(s), static_cast<size_t>(RSTRING_LEN(s))); }

// What the kind's last argument must be.
bool extra_argument_fits(int32_t kind, mrb_value extra) {
    switch (kind) {
        case HTTP_KIND_POST_FORM:
            return string_list(extra);
        case HTTP_KIND_POST_BODY:
        case HTTP_KIND_PUT:
            return mrb_string_p(extra);
        default:
            return true;
    }
}

struct RequestOptions {
    int64_t max_body_bytes = kHttpDefaultMaxBodyBytes;
    std::string to_file;
};

// The options Hash (or nil): max_body_bytes, a positive Integer, and
// to_file, a file name String. Anything else is refused with a log line.
bool read_options(mrb_state* mrb, mrb_value options, int32_t kind, RequestOptions* out) {
    if (mrb_nil_p(options)) return true;
    if (!mrb_hash_p(options)) {
        engine_log_error("HTTP", "HTTP %s not started: the options must be a Hash", http_kind_name(kind));
        return false;
    }
    mrb_value limit = mrb_hash_get(mrb, options, key(mrb, "max_body_bytes"));
    if (!mrb_nil_p(limit)) {
        if (!mrb_integer_p(limit) || mrb_integer(limit) <= 0) {
            engine_log_error("HTTP", "HTTP %s not started: max_body_bytes must be a positive Integer",
                             http_kind_name(kind));
            return false;
        }
        out->max_body_bytes = mrb_integer(limit);
    }
    mrb_value file = mrb_hash_get(mrb, options, key(mrb, "to_file"));
    if (!mrb_nil_p(file)) {
        if (!mrb_string_p(file) || RSTRING_LEN(file) == 0) {
            engine_log_error("HTTP", "HTTP %s not started: to_file must name a file", http_kind_name(kind));
            return false;
        }
        out->to_file = string_of(file);
    }
    return true;
}

// Arguments: callbacks, url, header lines or nil, the kind's own (nil for
// GET and HEAD), then the options Hash or nil.
mrb_value start_request(mrb_state* mrb, int32_t kind) {
    mrb_value callbacks = mrb_nil_value();
    const char* url = nullptr;
    mrb_value headers = mrb_nil_value();
    mrb_value extra = mrb_nil_value();
    mrb_value options_value = mrb_nil_value();
    mrb_get_args(mrb, "oz!|ooo", &callbacks, &url, &headers, &extra, &options_value);
    RequestOptions options;
    if (!read_options(mrb, options_value, kind, &options)) return mrb_nil_value();
    if (!string_list(headers) || !extra_argument_fits(kind, extra)) {
        const char* extra_rule = kind == HTTP_KIND_POST_FORM ? ", form fields an Array of Strings"
                                 : kind == HTTP_KIND_POST_BODY ? ", the body a String"
                                 : kind == HTTP_KIND_PUT       ? ", the file name a String"
                                                               : "";
        engine_log_error("HTTP", "HTTP %s not started: headers must be nil or an Array of Strings%s",
                         http_kind_name(kind), extra_rule);
        return mrb_nil_value();
    }

    // Kept from the collector while the request lives; the record itself is
    // made only once nothing here can raise any more before it is handed on.
    mrb_value progress = mrb_hash_new_capa(mrb, 9);
    mrb_gc_register(mrb, progress);
    mrb_gc_register(mrb, callbacks);
    auto* owner = static_cast<ScriptHttpRequest*>(SDL_calloc(1, sizeof(ScriptHttpRequest)));
    bool started = false;
    if (owner) {
        owner->mrb = mrb;
        owner->progress = progress;
        owner->callbacks = callbacks;
        HttpRequest* r = &owner->request;
        r->binding = owner;
        r->on_header = on_header;
        r->on_data = on_data;
        r->on_done = on_done;
        r->on_discard = on_discard;
        r->on_progress = on_progress;
        HttpRequestDetails details;
        details.kind = kind;
        details.url = url;
        details.headers = strings_of(headers);
        if (kind == HTTP_KIND_POST_FORM) details.form_fields = strings_of(extra);
        if (kind == HTTP_KIND_POST_BODY) details.body = string_of(extra);
        if (kind == HTTP_KIND_PUT) details.upload_path = string_of(extra);
        details.max_body_bytes = options.max_body_bytes;
        if (!options.to_file.empty()) {
            // Where the game's own write_file puts a file of that name.
            ScriptHost* host = script_host_of(mrb);
            details.download_root = host ? host->game_directory : std::string();
            details.download_path = options.to_file;
        }
        started = http_start(r, details);
    }
    if (!started) {
        mrb_gc_unregister(mrb, progress);
        mrb_gc_unregister(mrb, callbacks);
        SDL_free(owner);
        return mrb_nil_value();
    }
    copy_progress(mrb, &owner->request, progress);
    return progress;
}

mrb_value misc_http_get(mrb_state* mrb, mrb_value) { return start_request(mrb, HTTP_KIND_GET); }
mrb_value misc_http_head(mrb_state* mrb, mrb_value) { return start_request(mrb, HTTP_KIND_HEAD); }
mrb_value misc_http_post(mrb_state* mrb, mrb_value) { return start_request(mrb, HTTP_KIND_POST_FORM); }
mrb_value misc_http_post_body(mrb_state* mrb, mrb_value) { return start_request(mrb, HTTP_KIND_POST_BODY); }
mrb_value misc_http_put(mrb_state* mrb, mrb_value) { return start_request(mrb, HTTP_KIND_PUT); }

}  // namespace

void ffi_define_http(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* c = host->class_ffi_misc;
    mrb_define_method(mrb, c, "http_get", misc_http_get, MRB_ARGS_ARG(2, 3));
    mrb_define_method(mrb, c, "http_head", misc_http_head, MRB_ARGS_ARG(2, 3));
    mrb_define_method(mrb, c, "http_post", misc_http_post, MRB_ARGS_ARG(2, 3));
    mrb_define_method(mrb, c, "http_post_body", misc_http_post_body, MRB_ARGS_ARG(2, 3));
    mrb_define_method(mrb, c, "http_put", misc_http_put, MRB_ARGS_ARG(2, 3));
}
