// FFI::CPtr: a script-held reference to an engine object. Each kind of
// object has its own interpreter data type, and the reference goes through
// the engine's handle table, so it can neither dangle nor be mistaken for an
// object of another kind.
#pragma once

#include <mruby.h>

#include "engine/core/handle_table.hpp"

struct ScriptHost;

// A new FFI::CPtr for the object (registered in engine_handles()); the
// handle is also returned so the engine can release it with the object.
mrb_value ffi_cptr_wrap(mrb_state* mrb, HandleKind kind, void* object, Handle* handle_out);

// The object behind a value, or nullptr for anything that is not a live
// FFI::CPtr of that kind (nil, other classes, empty, stale, other kinds).
void* ffi_cptr_unwrap(mrb_state* mrb, mrb_value value, HandleKind kind);
