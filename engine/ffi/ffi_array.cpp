// Array#value: indexed read for the engine's draw path, nil when out of range.
#include <mruby.h>
#include <mruby/array.h>

#include "engine/ffi/ffi.hpp"
#include "engine/script_host.hpp"

namespace {

mrb_value array_value(mrb_state* mrb, mrb_value self) {
    mrb_int index = 0;
    mrb_get_args(mrb, "i", &index);
    mrb_int length = RARRAY_LEN(self);
    if (index < 0) index += length;
    if (index < 0 || index >= length) return mrb_nil_value();
    return RARRAY_PTR(self)[index];
}

}  // namespace

void ffi_define_array_extensions(ScriptHost* host) {
    mrb_define_method(host->mrb, host->mrb->array_class, "value", array_value, MRB_ARGS_REQ(1));
}
