// Field methods for hash dot access (`h.speed`, `h.speed = 3`). The script
// layer's Hash#method_missing decides which names are fields and, on a
// name's first use, asks for a method here; every hash answers that name
// directly from then on, without the fallback and without a singleton class
// per hash. Each method carries its key (`count_` reads :count), so a call
// is one hash lookup, the same lookup as the interpreter's own h[key] (which
// does not go through a subclass's [] either).
//
// A call the field methods do not take (a block, more than one argument, a
// writer without its value) goes back to method_missing with the same
// arguments, which reports it as an undefined method, exactly as before the
// method existed.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/hash.h>
#include <mruby/proc.h>

#include "engine/ffi/ffi.hpp"
#include "engine/host/script_host.hpp"

namespace {

mrb_value refuse(mrb_state* mrb, mrb_value self) {
    const mrb_value* argv = nullptr;
    mrb_int argc = 0;
    mrb_value block = mrb_nil_value();
    mrb_get_args(mrb, "*&", &argv, &argc, &block);
    mrb_value arguments = mrb_ary_new_capa(mrb, argc + 1);
    mrb_ary_push(mrb, arguments, mrb_symbol_value(mrb_get_mid(mrb)));
    for (mrb_int i = 0; i < argc; i++) mrb_ary_push(mrb, arguments, argv[i]);
    return mrb_funcall_with_block(mrb, self, mrb_intern_lit(mrb, "method_missing"), RARRAY_LEN(arguments),
                                  RARRAY_PTR(arguments), block);
}

// A reading name called with one argument ignores the argument.
mrb_value field_read(mrb_state* mrb, mrb_value self) {
    if (mrb_get_argc(mrb) > 1 || mrb_block_given_p(mrb)) return refuse(mrb, self);
    return mrb_hash_get(mrb, self, mrb_proc_cfunc_env_get(mrb, 0));
}

mrb_value field_write(mrb_state* mrb, mrb_value self) {
    if (mrb_get_argc(mrb) != 1 || mrb_block_given_p(mrb)) return refuse(mrb, self);
    mrb_value value = mrb_get_argv(mrb)[0];
    mrb_hash_set(mrb, self, mrb_proc_cfunc_env_get(mrb, 0), value);
    return value;
}

void define_field_method(mrb_state* mrb, mrb_func_t body) {
    mrb_sym name;
    mrb_sym key;
    mrb_get_args(mrb, "nn", &name, &key);
    mrb_value env[1] = {mrb_symbol_value(key)};
    RProc* proc = mrb_proc_new_cfunc_with_env(mrb, body, 1, env);
    mrb_method_t method;
    MRB_METHOD_FROM_PROC(method, proc);
    mrb_define_method_raw(mrb, mrb->hash_class, name, method);
}

// Hash.__define_field_reader__(name, key) and
// Hash.__define_field_writer__(name, key).
mrb_value define_field_reader(mrb_state* mrb, mrb_value) {
    define_field_method(mrb, field_read);
    return mrb_nil_value();
}

mrb_value define_field_writer(mrb_state* mrb, mrb_value) {
    define_field_method(mrb, field_write);
    return mrb_nil_value();
}

}  // namespace

void ffi_define_hash_extensions(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    mrb_define_class_method(mrb, mrb->hash_class, "__define_field_reader__", define_field_reader, MRB_ARGS_REQ(2));
    mrb_define_class_method(mrb, mrb->hash_class, "__define_field_writer__", define_field_writer, MRB_ARGS_REQ(2));
}
