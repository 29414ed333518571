#include "engine/host/hot_reload.hpp"

#include <SDL.h>
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/compile.h>
#include <mruby/error.h>
#include <mruby/irep.h>
#include <mruby/proc.h>
#include <mruby/string.h>

#include <cstdio>

#include "engine/logging/log.hpp"
#include "engine/host/script_host.hpp"
#include "engine/files/vfs.hpp"

extern "C" mrb_irep* mrb_read_irep_buf(mrb_state* mrb, const void* buf, size_t bufsize);

namespace {

struct RunRequest {
    RProc* proc;
};

mrb_value run_body(mrb_state* mrb, void* data) {
    auto* request = static_cast<RunRequest*>(data);
    return mrb_top_run(mrb, request->proc, mrb_top_self(mrb), 0);
}

// Reading the compiled code allocates and may raise; it runs protected and
// hands the code back wrapped in a proc that the interpreter owns.
struct ReadRequest {
    const std::string* bytes;
    RProc* proc;
};

mrb_value read_body(mrb_state* mrb, void* data) {
    auto* request = static_cast<ReadRequest*>(data);
    mrb_irep* irep = mrb_read_irep_buf(mrb, request->bytes->data(), request->bytes->size());
    if (!irep) return mrb_nil_value();
    RProc* proc = mrb_proc_new(mrb, irep);
    proc->c = nullptr;
    mrb_irep_decref(mrb, irep);
    request->proc = proc;
    return mrb_obj_value(proc);
}

// A file's own exception is reported at once, through the runtime so that it
// reaches the log file (and a script run can fail on it); the rest of the
// list still loads.
void report_exception(ScriptHost* host, const std::string& path, mrb_bool raised,
                      mrb_value result) {
    mrb_state* mrb = host->mrb;
    if (!raised && mrb->exc) {
        result = mrb_obj_value(mrb->exc);
        raised = TRUE;
    }
    mrb->exc = nullptr;
    if (!raised) return;
    mrb_sym hook = mrb_intern_lit(mrb, "__load_exception__");
    if (!mrb_nil_p(host->runtime)) {
        mrb_value hook_args[2] = {mrb_str_new(mrb, path.data(), path.size()), result};
        script_call_sym(host, host->runtime, hook, 2, hook_args);
        return;
    }
    mrb->exc = mrb_obj_ptr(result);
    script_host_print_exception(mrb);
}

// A file that was not loaded (unreadable, not compiled code, or with syntax
// errors: error_text then holds the parser's lines) is named to the runtime,
// so that its completion is not announced as a reload. The runtime answers
// true when it reports the failure itself (the first load of the main file,
// whose failure the first game tick raises); otherwise syntax errors go to
// the log here, once.
void report_not_loaded(ScriptHost* host, const std::string& path, const std::string* error_text) {
    mrb_state* mrb = host->mrb;
    mrb_sym hook = mrb_intern_lit(mrb, "__load_failed__");
    bool reported = false;
    if (!mrb_nil_p(host->runtime)) {
        mrb_value hook_args[2] = {mrb_str_new(mrb, path.data(), path.size()),
                                  error_text ? mrb_str_new(mrb, error_text->data(), error_text->size())
                                             : mrb_nil_value()};
        reported = mrb_test(script_call_sym(host, host->runtime, hook, 2, hook_args));
    }
    if (reported || !error_text) return;
    std::string text = *error_text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    engine_log_error("Engine", "* Failed to reload %s\n%s", path.c_str(), text.c_str());
}

void load_compiled(ScriptHost* host, const std::string& path, const std::string& bytes) {
    mrb_state* mrb = host->mrb;
    // Bytes that are not valid compiled code are skipped without a message.
    ReadRequest read{&bytes, nullptr};
    if (bytes.size() >= 8 && bytes.compare(0, 4, "RITE") == 0) {
        mrb_bool read_raised = FALSE;
        mrb_protect_error(mrb, read_body, &read, &read_raised);
        mrb->exc = nullptr;
    }
    if (!read.proc) {
        report_not_loaded(host, path, nullptr);
        return;
    }
    RunRequest request{read.proc};
    mrb_bool raised = FALSE;
    mrb_value result = mrb_protect_error(mrb, run_body, &request, &raised);
    script_host_settle_top_level(mrb);
    report_exception(host, path, raised, result);
}

void load_source(ScriptHost* host, const std::string& path, const std::string& source) {
    mrb_state* mrb = host->mrb;
    mrbc_context* context = mrbc_context_new(mrb);
    context->capture_errors = TRUE;
    mrbc_filename(mrb, context, path.c_str());
    mrb_parser_state* parser = mrb_parse_nstring(mrb, source.data(), source.size(), context);
    if (!parser) {
        mrbc_context_free(mrb, context);
        report_not_loaded(host, path, nullptr);
        return;
    }
    if (parser->nerr > 0) {
        ParseErrorLine lines[10];
        size_t count = parser->nerr < 10 ? parser->nerr : 10;
        for (size_t i = 0; i < count; i++) {
            lines[i] = {parser->error_buffer[i].lineno, parser->error_buffer[i].column,
                        parser->error_buffer[i].message};
        }
        std::string text = hot_reload_error_text(lines, count);
        // The parser's state goes first: the runtime's answer may run code.
        mrb_parser_free(parser);
        mrbc_context_free(mrb, context);
        report_not_loaded(host, path, &text);
        return;
    }
    RProc* proc = mrb_generate_code(mrb, parser);
    if (proc) {
        // Definitions replace earlier ones; the runtime's objects stay.
        RunRequest request{proc};
        mrb_bool raised = FALSE;
        mrb_value result = mrb_protect_error(mrb, run_body, &request, &raised);
        script_host_settle_top_level(mrb);
        report_exception(host, path, raised, result);
    } else if (mrb->exc) {
        // The code generator's own limits (too many locals, and the like).
        report_exception(host, path, FALSE, mrb_nil_value());
    } else {
        report_not_loaded(host, path, nullptr);
    }
    mrb_parser_free(parser);
    mrbc_context_free(mrb, context);
}

}  // namespace

bool hot_reload_is_compiled_path(std::string_view path) {
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = path.substr(dot);
    return extension.size() == 4 && SDL_strncasecmp(extension.data(), ".rbc", 4) == 0;
}

std::string hot_reload_error_text(const ParseErrorLine* errors, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) {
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
    int arena = mrb_gc_arena_save(mrb);
    mrb_value list = script_call(host, host->runtime, "get_ruby_reload_list");
    if (!mrb_array_p(list)) {
        mrb_gc_arena_restore(mrb, arena);
        return 0;
    }
    mrb_gc_protect(mrb, list);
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
            if (!vfs_read_whole(path.c_str(), &bytes)) {
                report_not_loaded(host, path, nullptr);
            } else if (hot_reload_is_compiled_path(path)) {
                load_compiled(host, path, bytes);
            } else {
                load_source(host, path, bytes);
            }
        }
        mrb_gc_arena_restore(mrb, item_arena);
    }
    mrb_gc_arena_restore(mrb, arena);
    return initial;
}
