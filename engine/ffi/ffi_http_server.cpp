// FFI::Misc#httpserver_init, #http_respond, #httpserver_token,
// #httpserver_token_valid? and #httpserver_port, and the delivery of
// completed requests to the runtime's new_http_request once per tick.
#include "engine/ffi/ffi_http_server.hpp"

#include <SDL.h>
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>
#include <physfs.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/config/cvars.hpp"
#include "engine/ffi/ffi.hpp"
#include "engine/ffi/ffi_cptr.hpp"
#include "engine/logging/log.hpp"
#include "engine/net/devserver_token.hpp"
#include "engine/net/http_server.hpp"
#include "engine/host/script_host.hpp"

namespace {

bool all_interfaces_wanted() {
    auto info = cvar_find("httpserver.all_interfaces");
    return info && cvar_read_bool(*info->storage);
}

// A development build gets a fresh token each run; production builds serve
// no developer routes, so there is nothing for a token to open.
void start_token(ScriptHost* host, uint16_t port) {
    // Production hosts return before anything is generated, so httpserver_token returns nil there
    // and httpserver_token_valid? compares against an empty token.
    if (host && host->production) return;
    std::string token = devserver_token_generate();
    if (token.empty()) {
        engine_log_error("HTTPServer", "No randomness for the developer server's token: its actions stay closed.");
        return;
    }
    // The token is set in memory before the file is written, so httpserver_token_valid? works even
    // when the write below fails.
    devserver_token_set(token);
    const char* dir = PHYSFS_getWriteDir();
    if (!dir || !devserver_token_write_file(dir, token)) {
        engine_log_error("HTTPServer", "Couldn't write logs/devserver-token; the token is only in this log.");
    }
    engine_log_info("HTTPServer",
                    "Developer server token: %s (also in logs/devserver-token). Pages: "
                    "http://127.0.0.1:%u/?token=%s",
                    token.c_str(), port, token.c_str());
}

mrb_value misc_httpserver_init(mrb_state* mrb, mrb_value) {
    mrb_int port = 0;
    mrb_get_args(mrb, "i", &port);
    HttpServer* server = http_server_instance();
    // A second call returns at once: the server keeps the port and options of the first successful
    // open.
    if (server->initialised) return mrb_nil_value();
    HttpServerOptions options;
    // The cast keeps only the low 16 bits, so 70000 becomes 4464; 0 is passed on as given.
    options.port = static_cast<uint16_t>(port);
    // Read on each open from the httpserver.all_interfaces cvar; a missing cvar counts as false,
    // giving loopback only.
    options.all_interfaces = all_interfaces_wanted();
    if (!http_server_open(server, options)) return mrb_nil_value();
    // Logs server->port, the same value httpserver_port returns and the token's page link uses,
    // not the requested option.
    engine_log_info("HTTPServer", "Listening on port %u (%s).", server->port,
                    options.all_interfaces ? "every interface" : "loopback only");
    start_token(script_host_of(mrb), server->port);
    return mrb_nil_value();
}

mrb_value misc_httpserver_port(mrb_state* mrb, mrb_value) {
    HttpServer* server = http_server_instance();
    // Nil until an open has succeeded, including after a failed httpserver_init.
    return server->initialised ? mrb_int_value(mrb, server->port) : mrb_nil_value();
}

mrb_value misc_httpserver_token(mrb_state* mrb, mrb_value) {
    const std::string& token = devserver_token();
    // Nil whenever no token was set: before init, in production, or when generation gave an empty
    // string.
    if (token.empty()) return mrb_nil_value();
    char copy[64];
    SDL_strlcpy(copy, token.c_str(), sizeof(copy));
    return mrb_str_new_cstr(mrb, copy);
}

mrb_value misc_httpserver_token_valid(mrb_state* mrb, mrb_value) {
    mrb_value given = mrb_nil_value();
    mrb_get_args(mrb, "o", &given);
    // A non-String (nil included) answers false instead of raising.
    if (!mrb_string_p(given)) return mrb_false_value();
    // Length comes from RSTRING_LEN, so bytes after an embedded NUL still take part in the
    // comparison.
    std::string_view text(RSTRING_PTR(given), static_cast<size_t>(RSTRING_LEN(given)));
    return mrb_bool_value(devserver_token_matches(text, devserver_token()));
}

// http_respond(reqcptr, code, body, headers): answers and frees the request.
mrb_value misc_http_respond(mrb_state* mrb, mrb_value) {
    mrb_value cptr = mrb_nil_value(), body = mrb_nil_value(), headers = mrb_nil_value();
    mrb_int code = 0;
    // The request handle and status code are required; body and headers default to nil when
    // omitted.
    mrb_get_args(mrb, "oi|oo", &cptr, &code, &body, &headers);
    // Unwrap checks the handle kind; when it yields no request, nothing is sent and nil is
    // returned.
    auto* request = static_cast<HttpServerRequest*>(ffi_cptr_unwrap(mrb, cptr, HandleKind::ServerRequest));
    if (!request) return mrb_nil_value();
    // A nil or non-String body is sent as zero bytes.
    const char* body_bytes = mrb_string_p(body) ? RSTRING_PTR(body) : nullptr;
    size_t body_length = mrb_string_p(body) ? static_cast<size_t>(RSTRING_LEN(body)) : 0;
    // Nothing below can raise: the interpreter's strings are only read.
    {
        // All header strings are copied first; pointers are taken only afterwards, because growing
        // this vector may move the strings and invalidate earlier c_str() results.
        std::vector<std::string> lines;
        if (mrb_array_p(headers)) {
            for (mrb_int i = 0; i < RARRAY_LEN(headers); i++) {
                mrb_value line = RARRAY_PTR(headers)[i];
                // Entries that are not Strings are dropped without error.
                if (!mrb_string_p(line)) continue;
                lines.emplace_back(RSTRING_PTR(line), static_cast<size_t>(RSTRING_LEN(line)));
            }
        }
        std::vector<const char*> pointers;
        for (const std::string& line : lines) pointers.push_back(line.c_str());
        http_server_respond(http_server_instance(), request, static_cast<int>(code), pointers.data(),
                            pointers.size(), body_bytes, body_length, SDL_GetTicks64());
    }
    return mrb_nil_value();
}

// "Name: value" → "Name" => "value"; blanks after the colon are skipped.
void add_header(mrb_state* mrb, mrb_value hash, const char* line) {
    // The first colon splits the line, so "Host: a:b" gives "Host" => "a:b"; trailing blanks stay
    // in the value.
    const char* colon = std::strchr(line, ':');
    if (!colon) {
        // A line with no colon becomes a key with an empty value.
        mrb_hash_set(mrb, hash, mrb_str_new_cstr(mrb, line), mrb_str_new_lit(mrb, ""));
        return;
    }
    const char* value = colon + 1;
    while (*value == ' ' || *value == '\t') value++;
    // mrb_hash_set replaces an existing key, so with repeated header names only the last value
    // remains.
    mrb_hash_set(mrb, hash, mrb_str_new(mrb, line, colon - line), mrb_str_new_cstr(mrb, value));
}

// Carries the host and the request through the single void* that ffi_build_protected passes to
// deliver.
struct Delivery {
    ScriptHost* host;
    HttpServerRequest* request;
};

// Runs under ffi_build_protected, so a raise while building the arguments or inside
// new_http_request comes back to the delivery loop instead of unwinding past it.
mrb_value deliver(mrb_state* mrb, void* data) {
    auto* d = static_cast<Delivery*>(data);
    HttpServerRequest* r = d->request;
    mrb_value headers = mrb_hash_new_capa(mrb, r->header_count);
    for (int32_t i = 0; i < r->header_count; i++) add_header(mrb, headers, r->headers[i]);
    mrb_value args[6] = {
        mrb_str_new_cstr(mrb, r->address),
        mrb_str_new_cstr(mrb, r->method),
        mrb_str_new_cstr(mrb, r->path),
        headers,
        mrb_str_new(mrb, r->body, static_cast<mrb_int>(r->body_length)),
        ffi_cptr_wrap(mrb, HandleKind::ServerRequest, r, &r->handle),
    };
    return mrb_funcall_argv(mrb, d->host->runtime, mrb_intern_lit(mrb, "new_http_request"), 6, args);
}

}  // namespace

void ffi_http_server_deliver(ScriptHost* host) {
    HttpServer* server = http_server_instance();
    if (!server->initialised) return;
    mrb_state* mrb = host->mrb;
    // Poll returns the completed requests as a list linked through next, or null when there are
    // none.
    HttpServerRequest* request = http_server_poll(server, SDL_GetTicks64());
    while (request) {
        // next is read before delivery, because the script may answer, and so free, the request
        // inside new_http_request.
        HttpServerRequest* next = request->next;
        // The arena is restored after each request so objects made for one delivery do not pile up
        // over a long batch.
        int arena = mrb_gc_arena_save(mrb);
        Delivery delivery{host, request};
        bool raised = false;
        mrb_value result = ffi_build_protected(mrb, deliver, &delivery, &raised);
        if (raised) {
            // The raised object is made the interpreter's pending exception again so it can be
            // printed.
            mrb->exc = mrb_obj_ptr(result);
            script_host_print_exception(mrb);
            // Nobody will answer it now; the client hears so at once.
            const char* type = "Content-Type: text/plain; charset=utf-8";
            const char* text = "This request could not be handed to the game.\n";
            // A failed hand-over is answered with 500 here; otherwise the client would wait for a
            // reply that no script will send.
            http_server_respond(server, request, 500, &type, 1, text, std::strlen(text), SDL_GetTicks64());
        }
        mrb_gc_arena_restore(mrb, arena);
        request = next;
    }
}

void ffi_define_http_server(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* c = host->class_ffi_misc;
    mrb_define_method(mrb, c, "httpserver_init", misc_httpserver_init, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "httpserver_port", misc_httpserver_port, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "httpserver_token", misc_httpserver_token, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "httpserver_token_valid?", misc_httpserver_token_valid, MRB_ARGS_REQ(1));
    // http_respond takes two required and two optional arguments, matching the "oi|oo" format it
    // reads.
    mrb_define_method(mrb, c, "http_respond", misc_http_respond, MRB_ARGS_ARG(2, 2));
}
