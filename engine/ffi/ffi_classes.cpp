// Defines the native bridge classes, all of them in one place: the binding
// files of the subsystems add their methods, and the script layer reopens
// the classes.
#include <mruby.h>
#include <mruby/error.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include <cstring>

#include "engine/ffi/ffi.hpp"
#include "engine/ffi/ffi_http_server.hpp"
#include "engine/host/script_host.hpp"

void ffi_raise_runtime_error(mrb_state* mrb, std::string&& text) {
    char message[1024];
    size_t n = std::min(text.size(), sizeof(message) - 1);
    memcpy(message, text.data(), n);
    message[n] = '\0';
    { std::string released = std::move(text); }
    mrb_raise(mrb, E_RUNTIME_ERROR, message);
    __builtin_unreachable();
}

mrb_value ffi_build_protected(mrb_state* mrb, mrb_value (*build)(mrb_state*, void*), void* data, bool* raised) {
    mrb_bool error = FALSE;
    mrb_value result = mrb_protect_error(mrb, build, data, &error);
    *raised = error != FALSE;
    return result;
}

mrb_value ffi_string(mrb_state* mrb, const std::string& text) { return mrb_str_new(mrb, text.data(), text.size()); }

namespace {

bool constant_defined(mrb_state* mrb, RClass* outer, const char* name) {
    return mrb_const_defined_at(mrb, mrb_obj_value(outer), mrb_intern_cstr(mrb, name));
}

// The script layer loads first and may already have defined the class with
// its own superclass: reopen it then, define it under Object otherwise.
RClass* define_or_reopen_class(mrb_state* mrb, RClass* outer, const char* name) {
    if (constant_defined(mrb, outer, name)) return mrb_class_get_under(mrb, outer, name);
    return mrb_define_class_under(mrb, outer, name, mrb->object_class);
}

RClass* define_or_reopen_module(mrb_state* mrb, RClass* outer, const char* name) {
    if (constant_defined(mrb, outer, name)) return mrb_module_get_under(mrb, outer, name);
    return mrb_define_module_under(mrb, outer, name);
}

}  // namespace

void ffi_define_classes(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    host->module_ffi = define_or_reopen_module(mrb, mrb->object_class, "FFI");
    RClass* ffi = host->module_ffi;
    host->class_ffi_file = define_or_reopen_class(mrb, ffi, "File");
    host->class_ffi_misc = define_or_reopen_class(mrb, ffi, "Misc");
    host->class_ffi_mrb = define_or_reopen_class(mrb, ffi, "MRB");
    host->class_ffi_compiler = define_or_reopen_class(mrb, ffi, "Compiler");
    host->class_ffi_draw = define_or_reopen_class(mrb, ffi, "Draw");

    // Homes of methods the rendering, geometry and matrix natives add.
    define_or_reopen_module(mrb, mrb->object_class, "Fn");
    define_or_reopen_module(mrb, mrb->object_class, "MatrixFunctions");
    define_or_reopen_class(mrb, host->module_lumo, "OutputsArray");
    define_or_reopen_module(mrb, host->module_lumo, "Geometry");

    ffi_define_misc(host);
    ffi_define_input(host);
    ffi_define_mrb(host);
    ffi_define_cptr(host);
    ffi_define_file(host);
    ffi_define_array_extensions(host);
    ffi_define_hash_extensions(host);
    ffi_define_render_queries(host);
    ffi_define_draw(host);
    ffi_define_outputs(host);
    ffi_define_fn(host);
    ffi_define_geometry(host);
    ffi_define_matrix(host);
    ffi_define_data_readers(host);
    ffi_define_http(host);
    ffi_define_http_server(host);
}
