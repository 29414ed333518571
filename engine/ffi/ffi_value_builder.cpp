#include "engine/ffi/ffi_value_builder.hpp"

#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/object.h>
#include <mruby/string.h>

ScriptValueBuilder::ScriptValueBuilder(mrb_state* mrb, Frames* frames)
    : mrb_(mrb), keep_(mrb_ary_new(mrb)), arena_(mrb_gc_arena_save(mrb)), result_(mrb_nil_value()), open_(*frames) {
    open_.clear();
}

// Every value is referenced by its container (or kept) before the arena is
// reset, so a document of any size leaves the arena as it found it.
void ScriptValueBuilder::add(mrb_value value) {
    if (open_.empty()) {
        result_ = value;
        mrb_ary_push(mrb_, keep_, value);
    } else {
        Frame& frame = open_.back();
        if (!frame.is_hash) {
            mrb_ary_push(mrb_, frame.container, value);
        } else if (!frame.has_key) {
            if (mrb_string_p(value) && !mrb_frozen_p(mrb_str_ptr(value))) MRB_SET_FROZEN_FLAG(mrb_str_ptr(value));
            frame.key = value;
            frame.has_key = true;
            mrb_ary_push(mrb_, keep_, value);
        } else {
            mrb_hash_set(mrb_, frame.container, frame.key, value);
            frame.has_key = false;
            mrb_ary_pop(mrb_, keep_);
        }
    }
    mrb_gc_arena_restore(mrb_, arena_);
}

void ScriptValueBuilder::open(mrb_value container, bool is_hash) {
    // A container that is a Hash key stays incomplete until its member's
    // value comes, so every open container is kept, not only the reachable.
    add(container);
    mrb_ary_push(mrb_, keep_, container);
    open_.push_back(Frame{container, is_hash, false, mrb_nil_value()});
}

void ScriptValueBuilder::open_array() { open(mrb_ary_new(mrb_), false); }
void ScriptValueBuilder::open_hash() { open(mrb_hash_new(mrb_), true); }

void ScriptValueBuilder::close() {
    open_.pop_back();
    mrb_ary_pop(mrb_, keep_);
}
