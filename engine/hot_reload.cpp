/*
 * Reloads the scripts the runtime lists as changed into the running interpreter, one file at a
 * time. hot_reload_pass asks the runtime for its list and shifts paths off it until it is empty.
 * It reads each path through the virtual file system and sends it to load_compiled or load_source
 * by extension. Both run the code under mrb_protect_error, settle the top level and pass any
 * exception to report_exception, which prefers the runtime's __load_exception__ hook over
 * printing. Parse errors never reach the runtime; they go to the log as text built by
 * hot_reload_error_text.
 */
#include "engine/hot_reload.hpp"

#include <SDL.h>
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/compile.h>
#include <mruby/error.h>
#include <mruby/irep.h>
#include <mruby/proc.h>
#include <mruby/string.h>

#include <cstdio>

#include "engine/script_host.hpp"
#include "engine/vfs.hpp"

namespace {

// Carries the procedure through mrb_protect_error's single void pointer to run_body.
struct RunRequest {
    RProc* proc;
};

mrb_value run_body(mrb_state* mrb, void* data) {
    auto* request = static_cast<RunRequest*>(data);
    return mrb_top_run(mrb, request->proc, mrb_top_self(mrb), 0);
}

struct IrepRequest {
    const std::string* bytes;
};

mrb_value irep_body(mrb_state* mrb, void* data) {
    auto* request = static_cast<IrepRequest*>(data);
    return mrb_load_irep_buf(mrb, request->bytes->data(), request->bytes->size());
}

// A file's own exception is reported at once, through the runtime so that it
// reaches the log file (and a script run can fail on it); the rest of the
// list still loads.
void report_exception(ScriptHost* host, const std::string& path, mrb_bool raised,
                      mrb_value result) {
    mrb_state* mrb = host->mrb;
    // If raised is false but an exception is still pending in mrb->exc, that exception is reported
    // as if it had been raised.
    if (!raised && mrb->exc) {
        result = mrb_obj_value(mrb->exc);
        raised = TRUE;
    }
    // Cleared in every case, so the hook call and the next file start with no pending exception.
    mrb->exc = nullptr;
    if (!raised) return;
    mrb_sym hook = mrb_intern_lit(mrb, "__load_exception__");
    if (!mrb_nil_p(host->runtime) && mrb_respond_to(mrb, host->runtime, hook)) {
        mrb_value hook_args[2] = {mrb_str_new(mrb, path.data(), path.size()), result};
        script_call_sym(host, host->runtime, hook, 2, hook_args);
        return;
    }
    // Without a runtime that answers the hook, the exception is put back in mrb->exc before the
    // print call, which is given only the interpreter state.
    mrb->exc = mrb_obj_ptr(result);
    script_host_print_exception(mrb);
}

void load_compiled(ScriptHost* host, const std::string& path, const std::string& bytes) {
    mrb_state* mrb = host->mrb;
    // Bytes that are not valid compiled code are skipped without a message.
    if (bytes.size() < 8 || bytes.compare(0, 4, "RITE") != 0) return;
    IrepRequest request{&bytes};
    mrb_bool raised = FALSE;
    mrb_value result = mrb_protect_error(mrb, irep_body, &request, &raised);
    script_host_settle_top_level(mrb);
    report_exception(host, path, raised, result);
}

void load_source(ScriptHost* host, const std::string& path, const std::string& source) {
    mrb_state* mrb = host->mrb;
    mrbc_context* context = mrbc_context_new(mrb);
    // Errors are collected in the parser's error_buffer rather than printed, so they can be
    // formatted below; the filename set next is the one the generated code's file and line
    // information carries.
    context->capture_errors = TRUE;
    mrbc_filename(mrb, context, path.c_str());
    mrb_parser_state* parser = mrb_parse_nstring(mrb, source.data(), source.size(), context);
    if (!parser) {
        mrbc_context_free(mrb, context);
        return;
    }
    if (parser->nerr > 0) {
        // At most ten errors are reported: with 14 parse errors, count is 10 and the other four
        // are dropped.
        ParseErrorLine lines[10];
        size_t count = parser->nerr < 10 ? parser->nerr : 10;
        for (size_t i = 0; i < count; i++) {
            lines[i] = {parser->error_buffer[i].lineno, parser->error_buffer[i].column,
                        parser->error_buffer[i].message};
        }
        std::string text = hot_reload_error_text(lines, count);
        SDL_Log("* Failed to reload %s\n%s", path.c_str(), text.c_str());
    } else {
        RProc* proc = mrb_generate_code(mrb, parser);
        if (proc) {
            // Definitions replace earlier ones; the runtime's objects stay.
            RunRequest request{proc};
            mrb_bool raised = FALSE;
            mrb_value result = mrb_protect_error(mrb, run_body, &request, &raised);
            script_host_settle_top_level(mrb);
            report_exception(host, path, raised, result);
        }
    }
    mrb_parser_free(parser);
    mrbc_context_free(mrb, context);
}

}  // namespace

bool hot_reload_is_compiled_path(std::string_view path) {
    // Only the text from the last dot on counts, case-insensitively: "main.RBC" is compiled, while
    // "main.rbcx" (five bytes) and "rbc" (no dot) are not.
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = path.substr(dot);
    return extension.size() == 4 && SDL_strncasecmp(extension.data(), ".rbc", 4) == 0;
}

std::string hot_reload_error_text(const ParseErrorLine* errors, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) {
        // A formatted line longer than 254 characters is cut by snprintf, and the joined text is
        // then capped at 2999 bytes.
        char line[255];
        snprintf(line, sizeof(line), "line %d:%d: %s\n", errors[i].line, errors[i].column,
                 errors[i].message ? errors[i].message : "syntax error");
        text += line;
    }
    if (text.size() > 2999) text.resize(2999);
    return text;
}

int hot_reload_pass(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    // The outer mark releases the list and all temporaries when the pass ends; the per-item mark
    // keeps one file's temporaries from piling up over a long list.
    int arena = mrb_gc_arena_save(mrb);
    mrb_value list = script_call(host, host->runtime, "get_ruby_reload_list");
    if (!mrb_array_p(list)) {
        mrb_gc_arena_restore(mrb, arena);
        return 0;
    }
    mrb_gc_protect(mrb, list);
    // The count returned is the list's length at the start; files appended during the pass are
    // loaded but not counted.
    int initial = static_cast<int>(RARRAY_LEN(list));
    // The length is read again before every element: a file that requires
    // another appends to this very list, and that file loads in this pass.
    while (RARRAY_LEN(list) > 0) {
        int item_arena = mrb_gc_arena_save(mrb);
        mrb_value first = script_call(host, list, "shift");
        mrb_value path_value = script_call(host, first, "to_s");
        if (mrb_string_p(path_value)) {
            std::string path(RSTRING_PTR(path_value), RSTRING_LEN(path_value));
            std::string bytes;
            if (vfs_read_whole(path.c_str(), &bytes)) {
                if (hot_reload_is_compiled_path(path)) {
                    load_compiled(host, path, bytes);
                } else {
                    load_source(host, path, bytes);
                }
            }
        }
        mrb_gc_arena_restore(mrb, item_arena);
    }
    mrb_gc_arena_restore(mrb, arena);
    return initial;
}
