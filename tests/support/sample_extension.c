/* A native extension as a game would ship it in native/: the engine calls
 * lumo_extension_init with the interpreter once the library is loaded. */
#include <mruby.h>

static mrb_value sample_extension_answer(mrb_state *mrb, mrb_value self) {
  (void)mrb;
  (void)self;
  return mrb_fixnum_value(42);
}

void lumo_extension_init(mrb_state *mrb) {
  mrb_define_method(mrb, mrb->kernel_module, "sample_extension_answer", sample_extension_answer, MRB_ARGS_NONE());
}
