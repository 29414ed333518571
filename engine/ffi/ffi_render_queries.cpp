// FFI::Misc#calcspritebox and #calcstringbox: sizes of sprites and text for
// the simulation thread. Both answer from image headers, the texture table's
// recorded sizes and font metrics; neither creates a texture or calls the
// renderer, which belongs to the main thread.
#include <mruby.h>
#include <mruby/array.h>

#include "engine/ffi/ffi.hpp"
#include "engine/render/label_layout.hpp"
#include "engine/render/texture_table.hpp"
#include "engine/render/render_context.hpp"
#include "engine/host/script_host.hpp"

namespace {

// [width, height] in pixels of the texture the path draws as; a file that
// cannot be loaded answers the fallback texture's 256 x 256.
mrb_value misc_calcspritebox(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_get_args(mrb, "z", &path);
    int w = 0, h = 0;
    if (!texture_sprite_box(render_context_current(), path, &w, &h)) return mrb_nil_value();
    mrb_value result = mrb_ary_new_capa(mrb, 2);
    mrb_ary_push(mrb, result, mrb_int_value(mrb, w));
    mrb_ary_push(mrb, result, mrb_int_value(mrb, h));
    return result;
}

// [width, height] of the text as Floats in canvas units at scale 1; nil when
// no font is loaded at all.
mrb_value misc_calcstringbox(mrb_state* mrb, mrb_value) {
    const char* text = nullptr;
    mrb_int length = 0;
    mrb_float size_enum = 0;
    const char* font = nullptr;
    mrb_get_args(mrb, "sf|z!", &text, &length, &size_enum, &font);
    float w = 0, h = 0;
    if (!label_measure(render_context_current(), text, static_cast<size_t>(length), size_enum, font, &w, &h)) {
        return mrb_nil_value();
    }
    mrb_value result = mrb_ary_new_capa(mrb, 2);
    mrb_ary_push(mrb, result, mrb_float_value(mrb, w));
    mrb_ary_push(mrb, result, mrb_float_value(mrb, h));
    return result;
}

}  // namespace

void ffi_define_render_queries(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* c = host->class_ffi_misc;
    mrb_define_method(mrb, c, "calcspritebox", misc_calcspritebox, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "calcstringbox", misc_calcstringbox, MRB_ARGS_ARG(2, 1));
}
