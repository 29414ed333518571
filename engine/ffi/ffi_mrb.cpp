// FFI::MRB (evaluate and syntax-check code at run time) and FFI::Compiler
// (the interpreter's code dump), used by the console and developer tools.
#include <mruby.h>
#include <mruby/compile.h>
#include <mruby/error.h>
#include <mruby/proc.h>
#include <mruby/string.h>

#include <cstdio>

#include "engine/ffi/ffi.hpp"
#include "engine/host/script_host.hpp"

extern "C" void mrb_codedump_all(mrb_state*, struct RProc*);

namespace {

constexpr size_t kParseReportLimit = 3000;

struct LoadRequest {
    const char* code;
    mrb_int length;
    mrbc_context* context;
};

mrb_value load_body(mrb_state* mrb, void* data) {
    auto* request = static_cast<LoadRequest*>(data);
    return mrb_load_nstring_cxt(mrb, request->code, static_cast<size_t>(request->length), request->context);
}

// Runs the code at top level. Exceptions are the caller's to handle: they
// propagate to the script that called eval.
mrb_value mrb_eval(mrb_state* mrb, mrb_value) {
    const char* code = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &code, &length);
    mrbc_context* context = mrbc_context_new(mrb);
    mrbc_filename(mrb, context, "(eval)");
    // Syntax errors become the caller's SyntaxError instead of text on stderr.
    context->capture_errors = TRUE;
    LoadRequest request{code, length, context};
    mrb_bool raised = FALSE;
    mrb_value result = mrb_protect_error(mrb, load_body, &request, &raised);
    mrbc_context_free(mrb, context);
    if (!raised && mrb->exc) {
        result = mrb_obj_value(mrb->exc);
        raised = TRUE;
    }
    mrb->exc = nullptr;
    if (raised) mrb_exc_raise(mrb, result);
    return mrb_nil_value();
}

// "Syntax OK", or one "line L:C: message" line per error.
// Where the interpreter ran out of memory last, or nil.
mrb_value mrb_out_of_memory_place(mrb_state* mrb, mrb_value) {
    char place[256];
    std::snprintf(place, sizeof place, "%s", script_host_take_out_of_memory_place().c_str());
    return place[0] ? mrb_str_new_cstr(mrb, place) : mrb_nil_value();
}

mrb_value mrb_parse(mrb_state* mrb, mrb_value) {
    const char* code = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &code, &length);

    char report[kParseReportLimit + 1];
    size_t used = 0;
    mrbc_context* context = mrbc_context_new(mrb);
    context->capture_errors = TRUE;
    context->no_exec = TRUE;
    mrb_parser_state* parser = mrb_parse_nstring(mrb, code, static_cast<size_t>(length), context);
    bool ok = parser && parser->nerr == 0;
    if (parser && !ok) {
        size_t stored = parser->nerr < 10 ? parser->nerr : 10;
        for (size_t i = 0; i < stored && used < kParseReportLimit; i++) {
            const mrb_parser_message& error = parser->error_buffer[i];
            int n = snprintf(report + used, sizeof(report) - used, "line %d:%d: %s\n", error.lineno, error.column,
                             error.message ? error.message : "syntax error");
            if (n < 0) break;
            used += static_cast<size_t>(n);
            if (used > kParseReportLimit) used = kParseReportLimit;
        }
    }
    if (parser) mrb_parser_free(parser);
    mrbc_context_free(mrb, context);
    if (ok) return mrb_str_new_lit(mrb, "Syntax OK");
    if (!parser) return mrb_str_new_lit(mrb, "line 0:0: out of memory\n");
    return mrb_str_new(mrb, report, static_cast<mrb_int>(used));
}

// Compiles the code and prints the interpreter's dump of it.
mrb_value compiler_dump_codegen(mrb_state* mrb, mrb_value) {
    const char* code = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &code, &length);
    mrbc_context* context = mrbc_context_new(mrb);
    context->capture_errors = TRUE;
    context->no_exec = TRUE;
    mrb_parser_state* parser = mrb_parse_nstring(mrb, code, static_cast<size_t>(length), context);
    if (parser && parser->nerr == 0) {
        RProc* proc = mrb_generate_code(mrb, parser);
        if (proc) {
            mrb_codedump_all(mrb, proc);
            fflush(stdout);
        }
    }
    if (parser) mrb_parser_free(parser);
    mrbc_context_free(mrb, context);
    return mrb_nil_value();
}

}  // namespace

void ffi_define_mrb(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    mrb_define_method(mrb, host->class_ffi_mrb, "eval", mrb_eval, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, host->class_ffi_mrb, "parse", mrb_parse, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, host->class_ffi_mrb, "out_of_memory_place", mrb_out_of_memory_place, MRB_ARGS_NONE());
    mrb_define_method(mrb, host->class_ffi_compiler, "dump_codegen", compiler_dump_codegen, MRB_ARGS_REQ(1));
}
