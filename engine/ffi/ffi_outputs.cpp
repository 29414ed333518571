// The push rules of Lumo::OutputsArray: `<<` is the hottest script call of a
// frame, so accepting, flattening, marking or ignoring a pushed value runs
// here. Hashes, entities and already marked arrays are appended without
// allocating; only unmarked array primitives call back into the script layer
// (mark_and_id!) to be marked.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/proc.h>
#include <mruby/variable.h>

#include "engine/ffi/ffi.hpp"
#include "engine/host/script_host.hpp"

namespace {

// Nesting beyond this is an array that (indirectly) contains itself; the
// walk would otherwise recurse until the stack runs out.
constexpr int kMaxNesting = 256;

mrb_value outputs_resolved_p(mrb_state* mrb, mrb_value self);

RClass* top_level_module(mrb_state* mrb, const char* name) {
    mrb_value object = mrb_obj_value(mrb->object_class);
    mrb_sym sym = mrb_intern_cstr(mrb, name);
    if (!mrb_const_defined(mrb, object, sym)) return nullptr;
    mrb_value value = mrb_const_get(mrb, object, sym);
    if (mrb_type(value) != MRB_TT_MODULE && mrb_type(value) != MRB_TT_CLASS) return nullptr;
    return mrb_class_ptr(value);
}

bool is_numeric(mrb_state* mrb, mrb_value v) {
    switch (mrb_type(v)) {
        case MRB_TT_INTEGER:
        case MRB_TT_FLOAT:
        case MRB_TT_RATIONAL:
        case MRB_TT_COMPLEX:
            return true;
        case MRB_TT_OBJECT:
        case MRB_TT_DATA: {
            RClass* numeric = top_level_module(mrb, "Numeric");
            return numeric && mrb_obj_is_kind_of(mrb, v, numeric);
        }
        default:
            return false;
    }
}

// A scalar is a value whose class includes ValueType: strings, symbols,
// numbers, true and false (nil is not).
bool is_scalar(mrb_state* mrb, mrb_value v) {
    switch (mrb_type(v)) {
        case MRB_TT_STRING:
        case MRB_TT_SYMBOL:
        case MRB_TT_INTEGER:
        case MRB_TT_FLOAT:
        case MRB_TT_RATIONAL:
        case MRB_TT_COMPLEX:
        case MRB_TT_TRUE:
            return true;
        case MRB_TT_FALSE:
            return !mrb_nil_p(v);
        case MRB_TT_ARRAY:
        case MRB_TT_HASH:
        case MRB_TT_STRUCT:
        case MRB_TT_PROC:
            return false;
        default: {
            RClass* value_type = top_level_module(mrb, "ValueType");
            return value_type && mrb_obj_is_kind_of(mrb, v, value_type);
        }
    }
}

// True when the value needs no marking: a hash, an open entity, a struct,
// an object that draws itself, or one whose primitive_marker names a kind.
bool resolved_natively(mrb_state* mrb, mrb_value o) {
    if (mrb_hash_p(o)) return true;
    if (mrb_type(o) == MRB_TT_STRUCT) return true;
    ScriptHost* host = script_host_of(mrb);
    if (host && host->class_open_entity && mrb_obj_is_kind_of(mrb, o, host->class_open_entity)) return true;
    if (mrb_respond_to(mrb, o, mrb_intern_lit(mrb, "draw_override"))) return true;
    mrb_value marker = mrb_funcall_id(mrb, o, mrb_intern_lit(mrb, "primitive_marker"), 0);
    if (!mrb_test(marker)) return false;
    return !(mrb_symbol_p(marker) && mrb_symbol(marker) == mrb_intern_lit(mrb, "pending"));
}

// Whether the collection's class answers resolved? with a method of its own
// (the mixed collections check every value they take).
bool resolved_is_overridden(mrb_state* mrb, mrb_value self) {
    RClass* klass = mrb_class(mrb, self);
    mrb_method_t method = mrb_method_search_vm(mrb, &klass, mrb_intern_lit(mrb, "resolved?"));
    if (MRB_METHOD_UNDEF_P(method)) return false;
    return !(MRB_METHOD_CFUNC_P(method) && MRB_METHOD_CFUNC(method) == outputs_resolved_p);
}

bool resolved_by_collection(mrb_state* mrb, mrb_value self, mrb_value o, bool overridden) {
    if (!overridden) return resolved_natively(mrb, o);
    return mrb_test(mrb_funcall_id(mrb, self, mrb_intern_lit(mrb, "resolved?"), 1, o));
}

bool is_numeric_array(mrb_state* mrb, mrb_value v, mrb_int length) {
    if (!mrb_array_p(v) || RARRAY_LEN(v) != length) return false;
    for (mrb_int i = 0; i < length; i++) {
        if (!is_numeric(mrb, RARRAY_PTR(v)[i])) return false;
    }
    return true;
}

// An array whose elements are the fields of one primitive rather than a
// list of primitives: it holds a scalar, or starts with a point, or has an
// [r, g, b] colour second.
bool array_primitive(mrb_state* mrb, mrb_value os) {
    mrb_int length = RARRAY_LEN(os);
    if (length == 0) return false;
    if (is_scalar(mrb, RARRAY_PTR(os)[length - 1])) return true;
    for (mrb_int i = 0; i < length; i++) {
        if (is_scalar(mrb, RARRAY_PTR(os)[i])) return true;
    }
    if (length >= 2 && is_numeric_array(mrb, RARRAY_PTR(os)[1], 3)) return true;
    return is_numeric_array(mrb, RARRAY_PTR(os)[0], 2);
}

void add_dwim(mrb_state* mrb, mrb_value self, mrb_value other, bool overridden, int depth) {
    if (mrb_nil_p(other)) return;
    if (depth > kMaxNesting) {
        mrb_raise(mrb, E_ARGUMENT_ERROR,
                  "The value pushed into the output collection nests arrays more than 256 levels deep "
                  "(an array that contains itself?).");
    }
    if (!mrb_hash_p(other) && mrb_type(other) != MRB_TT_STRUCT) {
        if (is_scalar(mrb, other)) return;
        if (mrb_array_p(other)) {
            if (RARRAY_LEN(other) == 0) return;
        } else {
            RClass* enumerable = top_level_module(mrb, "Enumerable");
            if (enumerable && mrb_obj_is_kind_of(mrb, other, enumerable)) {
                other = mrb_funcall_id(mrb, other, mrb_intern_lit(mrb, "to_a"), 0);
                mrb_gc_protect(mrb, other);
                if (mrb_nil_p(other)) return;
                if (mrb_array_p(other) && RARRAY_LEN(other) == 0) return;
            }
        }
    }

    // A single value: appended as it is (the mixed collections check it).
    if (!mrb_array_p(other)) {
        if (overridden) resolved_by_collection(mrb, self, other, true);
        mrb_ary_push(mrb, self, other);
        return;
    }
    if (resolved_by_collection(mrb, self, other, overridden)) {
        mrb_ary_push(mrb, self, other);
        return;
    }

    // An unmarked array. A list of complete primitives is concatenated; the
    // length is taken first so pushing a collection into itself ends.
    mrb_int length = RARRAY_LEN(other);
    bool all_resolved = true;
    for (mrb_int i = 0; i < RARRAY_LEN(other); i++) {
        if (!resolved_natively(mrb, mrb_ary_ref(mrb, other, i))) {
            all_resolved = false;
            break;
        }
    }
    if (all_resolved) {
        for (mrb_int i = 0; i < length && i < RARRAY_LEN(other); i++) {
            mrb_value element = mrb_ary_ref(mrb, other, i);
            if (overridden) resolved_by_collection(mrb, self, element, true);
            mrb_ary_push(mrb, self, element);
        }
        return;
    }

    if (array_primitive(mrb, other)) {
        mrb_funcall_id(mrb, self, mrb_intern_lit(mrb, "mark_and_id!"), 1, other);
        mrb_ary_push(mrb, self, other);
        return;
    }

    // A list of lists: each element is pushed by the same rules.
    for (mrb_int i = 0; i < length && i < RARRAY_LEN(other); i++) {
        int arena = mrb_gc_arena_save(mrb);
        add_dwim(mrb, self, mrb_ary_ref(mrb, other, i), overridden, depth + 1);
        mrb_gc_arena_restore(mrb, arena);
    }
}

mrb_value outputs_add_dwim(mrb_state* mrb, mrb_value self) {
    mrb_value other;
    mrb_get_args(mrb, "o", &other);
    add_dwim(mrb, self, other, resolved_is_overridden(mrb, self), 0);
    return self;
}

mrb_value outputs_push(mrb_state* mrb, mrb_value self) {
    mrb_value other;
    mrb_get_args(mrb, "o", &other);
    mrb_sym counter = mrb_intern_lit(mrb, "$perf_counter_outputs_push_count");
    mrb_value count = mrb_gv_get(mrb, counter);
    mrb_gv_set(mrb, counter, mrb_int_value(mrb, (mrb_integer_p(count) ? mrb_integer(count) : 0) + 1));
    if (!mrb_test(other)) return self;
    add_dwim(mrb, self, other, resolved_is_overridden(mrb, self), 0);
    return self;
}

mrb_value outputs_resolved_p(mrb_state* mrb, mrb_value self) {
    mrb_value o;
    mrb_get_args(mrb, "o", &o);
    return mrb_bool_value(resolved_natively(mrb, o));
}

mrb_value outputs_array_primitive_p(mrb_state* mrb, mrb_value self) {
    mrb_value os;
    mrb_get_args(mrb, "o", &os);
    return mrb_bool_value(mrb_array_p(os) && array_primitive(mrb, os));
}

}  // namespace

void ffi_define_outputs(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* outputs_array = mrb_class_get_under(mrb, host->module_lumo, "OutputsArray");
    mrb_define_method(mrb, outputs_array, "<<", outputs_push, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, outputs_array, "add_dwim", outputs_add_dwim, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, outputs_array, "resolved?", outputs_resolved_p, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, outputs_array, "array_primitive?", outputs_array_primitive_p, MRB_ARGS_REQ(1));
}
