// Array additions that sit on per-frame paths: Array#value (indexed read for
// the engine's draw path), the block walks a_map and a_each, and Array#+,
// which hands a non-array argument to the script layer for its explanation.
#include <mruby.h>
#include <mruby/array.h>

#include "engine/ffi/ffi.hpp"
#include "engine/host/script_host.hpp"

namespace {

mrb_value array_value(mrb_state* mrb, mrb_value self) {
    mrb_int index = 0;
    mrb_get_args(mrb, "i", &index);
    mrb_int length = RARRAY_LEN(self);
    if (index < 0) index += length;
    if (index < 0 || index >= length) return mrb_nil_value();
    return RARRAY_PTR(self)[index];
}

// The walks take the number of elements once, before the first call, so a
// block that appends does not make them run on. A block that removes
// elements makes the later ones read as nil, as self[i] would: the element
// is looked up again on every step.
//
// The interpreter cannot return across a native call: `return` in the block
// only leaves the block (as `next` would) and the walk goes on; `break`
// ends it. Array#map and #each are script loops without that limit.
mrb_value element_or_nil(mrb_value array, mrb_int index) {
    return index < RARRAY_LEN(array) ? RARRAY_PTR(array)[index] : mrb_nil_value();
}

mrb_value array_a_map(mrb_state* mrb, mrb_value self) {
    mrb_value block;
    mrb_get_args(mrb, "&!", &block);
    const mrb_int count = RARRAY_LEN(self);
    mrb_value result = mrb_ary_new_capa(mrb, count);
    int arena = mrb_gc_arena_save(mrb);
    for (mrb_int i = 0; i < count; i++) {
        mrb_ary_push(mrb, result, mrb_yield(mrb, block, element_or_nil(self, i)));
        mrb_gc_arena_restore(mrb, arena);
    }
    return result;
}

mrb_value array_a_each(mrb_state* mrb, mrb_value self) {
    mrb_value block;
    mrb_get_args(mrb, "&!", &block);
    const mrb_int count = RARRAY_LEN(self);
    int arena = mrb_gc_arena_save(mrb);
    for (mrb_int i = 0; i < count; i++) {
        mrb_yield(mrb, block, element_or_nil(self, i));
        mrb_gc_arena_restore(mrb, arena);
    }
    return mrb_nil_value();
}

// Array + Array stays a native concatenation; anything else goes to the
// script layer's __plus_non_array__ (Enumerables are converted there, other
// values are refused with an explanation).
mrb_value array_plus(mrb_state* mrb, mrb_value self) {
    mrb_value other = mrb_get_arg1(mrb);
    if (!mrb_array_p(other)) {
        return mrb_funcall_argv(mrb, self, mrb_intern_lit(mrb, "__plus_non_array__"), 1, &other);
    }
    mrb_value result = mrb_ary_new_capa(mrb, RARRAY_LEN(self) + RARRAY_LEN(other));
    mrb_ary_concat(mrb, result, self);
    mrb_ary_concat(mrb, result, other);
    return result;
}

}  // namespace

void ffi_define_array_extensions(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* array = mrb->array_class;
    mrb_define_method(mrb, array, "value", array_value, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, array, "a_map", array_a_map, MRB_ARGS_BLOCK());
    mrb_define_method(mrb, array, "a_each", array_a_each, MRB_ARGS_BLOCK());
    mrb_define_method(mrb, array, "+", array_plus, MRB_ARGS_REQ(1));
}
