// The native classes offered to the script layer. This folder is the only
// native code that defines interpreter classes and methods.
//
// A rule for every native method here: the interpreter unwinds errors with
// longjmp, which skips C++ destructors. Read the arguments (mrb_get_args may
// raise) before any C++ object with a destructor exists in the frame, and
// raise only after such objects are gone (format messages into a plain
// buffer, or call ffi_raise_with_text, which copies the text first).
#pragma once

#include <mruby.h>

#include <string>

struct ScriptHost;

// Defines module FFI, every native class of the bridge and their methods.
void ffi_define_classes(ScriptHost* host);

// One definer per class, each in its own file.
void ffi_define_misc(ScriptHost* host);
void ffi_define_input(ScriptHost* host);
void ffi_define_mrb(ScriptHost* host);
void ffi_define_cptr(ScriptHost* host);
void ffi_define_file(ScriptHost* host);
void ffi_define_array_extensions(ScriptHost* host);
void ffi_define_hash_extensions(ScriptHost* host);
void ffi_define_render_queries(ScriptHost* host);
void ffi_define_draw(ScriptHost* host);
void ffi_define_outputs(ScriptHost* host);
void ffi_define_fn(ScriptHost* host);
void ffi_define_geometry(ScriptHost* host);
void ffi_define_matrix(ScriptHost* host);
void ffi_define_data_readers(ScriptHost* host);
void ffi_define_http(ScriptHost* host);

struct CommandBuffer;
struct DrawValue;
// An interpreter value as the draw encoder's conversions see it.
DrawValue ffi_draw_value(mrb_state* mrb, mrb_value value);

// Queues a sprite (or sprite triangle) record for a hash primitive, with the
// same conversions FFI::Draw#draw_sprite_hash applies. False when nothing was
// queued (transparent, or not drawable).
bool ffi_draw_queue_sprite_hash(mrb_state* mrb, CommandBuffer* frame, mrb_value hash);

// Raises RuntimeError with the text; the std::string is released first.
[[noreturn]] void ffi_raise_runtime_error(mrb_state* mrb, std::string&& text);

// Runs build under the interpreter's protection. When it raises, the
// exception comes back as the result with *raised set instead of unwinding
// past the caller: the caller lets its native buffers go out of scope and
// then raises it with mrb_exc_raise. For turning native data into many
// interpreter objects, where any one allocation may raise.
mrb_value ffi_build_protected(mrb_state* mrb, mrb_value (*build)(mrb_state*, void*), void* data, bool* raised);

// An interpreter string from bytes.
mrb_value ffi_string(mrb_state* mrb, const std::string& text);
