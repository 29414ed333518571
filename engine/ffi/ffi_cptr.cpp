#include "engine/ffi/ffi_cptr.hpp"

#include <mruby.h>
#include <mruby/class.h>
#include <mruby/data.h>
#include <mruby/string.h>

#include <cstdio>

#include "engine/ffi/ffi.hpp"
#include "engine/host/script_host.hpp"

namespace {

// Handles come from mrb_malloc, so they go back through the interpreter's
// own allocator, whatever allocator that is.
void free_handle(mrb_state* mrb, void* data) { mrb_free(mrb, data); }

// One data type per kind: the interpreter itself then refuses to hand a
// pointer of one kind to code expecting another.
const mrb_data_type kTypes[static_cast<int>(HandleKind::Count)] = {
    {"FFI::CPtr(empty)", free_handle},
    {"FFI::CPtr(audio source)", free_handle},
    {"FFI::CPtr(server request)", free_handle},
};

RClass* g_cptr_class = nullptr;

Handle* new_handle(mrb_state* mrb, const Handle& value) {
    auto* handle = static_cast<Handle*>(mrb_malloc(mrb, sizeof(Handle)));
    *handle = value;
    return handle;
}

// FFI::CPtr.new: an empty reference that names no object.
mrb_value cptr_initialize(mrb_state* mrb, mrb_value self) {
    if (DATA_PTR(self)) free_handle(mrb, DATA_PTR(self));
    mrb_data_init(self, nullptr, &kTypes[0]);
    mrb_data_init(self, new_handle(mrb, Handle{}), &kTypes[0]);
    return self;
}

// "#<FFI::CPtr(audio source)>": games print their audio hash, and the
// interpreter's default text would only add a hint that helps nobody.
mrb_value cptr_inspect(mrb_state* mrb, mrb_value self) {
    const mrb_data_type* type = DATA_TYPE(self);
    const char* name = "FFI::CPtr(empty)";
    for (const mrb_data_type& candidate : kTypes) {
        if (type == &candidate) name = candidate.struct_name;
    }
    char text[64];
    snprintf(text, sizeof(text), "#<%s>", name);
    return mrb_str_new_cstr(mrb, text);
}

// A handle names an engine object of this run only: saved state leaves it out.
mrb_value cptr_serialize(mrb_state*, mrb_value) { return mrb_nil_value(); }

}  // namespace

mrb_value ffi_cptr_wrap(mrb_state* mrb, HandleKind kind, void* object, Handle* handle_out) {
    Handle handle = engine_handles().add(kind, object);
    if (handle_out) *handle_out = handle;
    auto* data = new_handle(mrb, handle);
    RData* wrapped = mrb_data_object_alloc(mrb, g_cptr_class, data, &kTypes[static_cast<int>(handle.kind)]);
    return mrb_obj_value(wrapped);
}

void* ffi_cptr_unwrap(mrb_state* mrb, mrb_value value, HandleKind kind) {
    if (kind == HandleKind::None || kind >= HandleKind::Count || mrb_type(value) != MRB_TT_DATA) return nullptr;
    auto* handle = static_cast<Handle*>(mrb_data_check_get_ptr(mrb, value, &kTypes[static_cast<int>(kind)]));
    if (!handle) return nullptr;
    return engine_handles().get(*handle, kind);
}

void ffi_define_cptr(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* ffi = host->module_ffi;
    g_cptr_class = mrb_class_defined_under(mrb, ffi, "CPtr") ? mrb_class_get_under(mrb, ffi, "CPtr")
                                                                : mrb_define_class_under(mrb, ffi, "CPtr", mrb->object_class);
    MRB_SET_INSTANCE_TT(g_cptr_class, MRB_TT_DATA);
    host->class_ffi_cptr = g_cptr_class;
    mrb_define_method(mrb, g_cptr_class, "initialize", cptr_initialize, MRB_ARGS_NONE());
    mrb_define_method(mrb, g_cptr_class, "inspect", cptr_inspect, MRB_ARGS_NONE());
    mrb_define_method(mrb, g_cptr_class, "to_s", cptr_inspect, MRB_ARGS_NONE());
    mrb_define_method(mrb, g_cptr_class, "serialize", cptr_serialize, MRB_ARGS_NONE());
}
