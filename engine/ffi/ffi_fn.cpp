// Iteration helpers on module Fn for script code that walks many primitives
// per frame: the loop runs here instead of in a script block. Each walk
// reads the length on every step, so a callee that shrinks the array ends
// the walk instead of reading past it.
#include <mruby.h>
#include <mruby/array.h>

#include "engine/ffi/ffi.hpp"
#include "engine/host/script_host.hpp"

namespace {

// Walks an array natively, handing each element to a block or to a method on a receiver, so
// scripts skip per-element block overhead. Each step brackets its call with a save and restore of
// the collector's arena, so objects made for one step are not held for the whole loop. The element
// pointer is fetched again each step, since a callee that grows the array can move its storage.
// Every walk returns the array it was given, except map, which returns a new one.
void require_block(mrb_state* mrb, mrb_value block) {
    if (mrb_nil_p(block)) mrb_raise(mrb, E_ARGUMENT_ERROR, "no block given");
}

// Fn.each_send(array, receiver, method): receiver.method(element).
mrb_value fn_each_send(mrb_state* mrb, mrb_value) {
    mrb_value array, receiver;
    mrb_sym method;
    mrb_get_args(mrb, "Aon", &array, &receiver, &method);
    for (mrb_int i = 0; i < RARRAY_LEN(array); i++) {
        // Restored after the call, so the arena holds only what this one call made, however long
        // the array is.
        int arena = mrb_gc_arena_save(mrb);
        mrb_value element = RARRAY_PTR(array)[i];
        mrb_funcall_argv(mrb, receiver, method, 1, &element);
        mrb_gc_arena_restore(mrb, arena);
    }
    return array;
}

// Fn.each_with_index_send(array, receiver, method): receiver.method(element, index).
mrb_value fn_each_with_index_send(mrb_state* mrb, mrb_value) {
    mrb_value array, receiver;
    mrb_sym method;
    mrb_get_args(mrb, "Aon", &array, &receiver, &method);
    for (mrb_int i = 0; i < RARRAY_LEN(array); i++) {
        int arena = mrb_gc_arena_save(mrb);
        mrb_value arguments[2] = {RARRAY_PTR(array)[i], mrb_int_value(mrb, i)};
        mrb_funcall_argv(mrb, receiver, method, 2, arguments);
        mrb_gc_arena_restore(mrb, arena);
    }
    return array;
}

mrb_value fn_each(mrb_state* mrb, mrb_value) {
    mrb_value array, block;
    mrb_get_args(mrb, "A&", &array, &block);
    require_block(mrb, block);
    for (mrb_int i = 0; i < RARRAY_LEN(array); i++) {
        int arena = mrb_gc_arena_save(mrb);
        mrb_yield(mrb, block, RARRAY_PTR(array)[i]);
        mrb_gc_arena_restore(mrb, arena);
    }
    return array;
}

mrb_value fn_each_with_index(mrb_state* mrb, mrb_value) {
    mrb_value array, block;
    mrb_get_args(mrb, "A&", &array, &block);
    require_block(mrb, block);
    for (mrb_int i = 0; i < RARRAY_LEN(array); i++) {
        int arena = mrb_gc_arena_save(mrb);
        mrb_value arguments[2] = {RARRAY_PTR(array)[i], mrb_int_value(mrb, i)};
        mrb_yield_argv(mrb, block, 2, arguments);
        mrb_gc_arena_restore(mrb, arena);
    }
    return array;
}

mrb_value fn_map(mrb_state* mrb, mrb_value) {
    mrb_value array, block;
    mrb_get_args(mrb, "A&", &array, &block);
    require_block(mrb, block);
    // Capacity is only the starting length. If the block shrinks the array, the result is shorter:
    // with three elements and a first call that removes the last, two results come back.
    mrb_value result = mrb_ary_new_capa(mrb, RARRAY_LEN(array));
    // Saved after result is made, so result stays protected. Each yielded value becomes reachable
    // through result once pushed, so restoring drops nothing still needed.
    int arena = mrb_gc_arena_save(mrb);
    for (mrb_int i = 0; i < RARRAY_LEN(array); i++) {
        mrb_ary_push(mrb, result, mrb_yield(mrb, block, RARRAY_PTR(array)[i]));
        mrb_gc_arena_restore(mrb, arena);
    }
    return result;
}

}  // namespace

void ffi_define_fn(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    // Fn must already be defined as a module when this runs, since this lookup does not create it.
    RClass* fn = mrb_module_get(mrb, "Fn");
    mrb_define_class_method(mrb, fn, "each_send", fn_each_send, MRB_ARGS_REQ(3));
    mrb_define_class_method(mrb, fn, "each_with_index_send", fn_each_with_index_send, MRB_ARGS_REQ(3));
    mrb_define_class_method(mrb, fn, "each", fn_each, MRB_ARGS_REQ(1) | MRB_ARGS_BLOCK());
    mrb_define_class_method(mrb, fn, "each_with_index", fn_each_with_index, MRB_ARGS_REQ(1) | MRB_ARGS_BLOCK());
    mrb_define_class_method(mrb, fn, "map", fn_map, MRB_ARGS_REQ(1) | MRB_ARGS_BLOCK());
}
