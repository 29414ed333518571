/*
 * Sets up, runs and tears down the mruby interpreter the engine's scripts live in. Creation falls
 * back to a realloc-based allocator. Loading reports any raised exception through SDL's log.
 * Closing resets the host, so a second close does nothing.
 */
#include "engine/script_host.hpp"

#include <SDL.h>

#include <cstdlib>
#include <mruby/irep.h>
#include <mruby/string.h>

extern "C" {
// Generated at build time from script/*.rb.
extern const uint8_t lumo_runtime_blob[];
}

namespace {

// The interpreter's heap comes straight from the C library, apart from the
// engine's SDL-managed memory.
void* c_library_allocator(mrb_state*, void* p, size_t size, void*) {
    // A zero size is a request to free, so the block is released and nullptr returned rather than
    // left to realloc's own handling of size 0.
    if (size == 0) {
        free(p);
        return nullptr;
    }
    return realloc(p, size);
}

}  // namespace

mrb_state* script_host_create_interpreter(mrb_allocf allocator, void* allocator_data) {
    return mrb_open_allocf(allocator ? allocator : c_library_allocator, allocator_data);
}

bool script_host_print_exception(mrb_state* mrb) {
    if (!mrb || !mrb->exc) return false;
    mrb_value exc = mrb_obj_value(mrb->exc);
    mrb->exc = nullptr;
    mrb_value text = mrb_inspect(mrb, exc);
    SDL_Log("%s", mrb_string_value_cstr(mrb, &text));
    mrb->exc = nullptr;
    return true;
}

bool script_host_load_runtime_blob(mrb_state* mrb) {
    // Restoring the arena after the load unpins the objects created while loading, so the garbage
    // collector can reclaim them.
    int arena = mrb_gc_arena_save(mrb);
    mrb_load_irep(mrb, lumo_runtime_blob);
    mrb_gc_arena_restore(mrb, arena);
    // Failure is read from the pending exception, which printing also clears.
    return !script_host_print_exception(mrb);
}

void script_host_close(ScriptHost* host) {
    if (host->mrb) mrb_close(host->mrb);
    host->mrb = nullptr;
    host->runtime = mrb_nil_value();
}
