/*
 * Creates and closes the interpreter, runs the linked script layer, builds the runtime object and
 * sets the convention for every call from the engine into scripts. The runtime object can only be
 * created after the runtime blob has defined LumoRuntime, and the class handles looked up in
 * script_host_define_native_classes stay null if those classes are not yet defined.
 * script_host_attach stores the host in the interpreter's user data, which is how script_host_of
 * and the cvar listener find it. Each call into scripts goes through script_protected_call, which
 * always leaves no exception pending; script_call_sym adds logging and turns a raise into nil.
 * Closing removes the cvar listener before the interpreter goes away.
 */
#include "engine/host/script_host.hpp"

#include <SDL.h>
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/error.h>
#include <mruby/compile.h>
#include <mruby/hash.h>
#include <mruby/irep.h>
#include <mruby/proc.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include <cstdio>
#include <cstdlib>

#include "engine/config/cvars.hpp"
#include "engine/ffi/ffi.hpp"
#include "engine/logging/log.hpp"
#include "engine/host/script_location.hpp"

extern "C" {
// Generated at build time from script/*.rb.
extern const uint8_t lumo_runtime_blob[];
}

namespace {

// The interpreter's heap comes straight from the C library, apart from the
// engine's SDL-managed memory.
// Where the interpreter was when an allocation last failed. The error the
// interpreter raises then ("Out of memory") is a shared object without a
// backtrace, so the place is kept here for the report. Only the thread
// that runs the interpreter writes it.
char g_out_of_memory_place[256] = "";

// Follows the interpreter's allocator contract: a size of 0 frees and returns null; otherwise
// realloc. On failure the script location is recorded. Building that text allocates and may throw,
// so the catch keeps an exception from leaving the allocator. snprintf cuts the place to 255
// characters.
void* c_library_allocator(mrb_state* mrb, void* p, size_t size, void*) {
    if (size == 0) {
        free(p);
        return nullptr;
    }
    void* result = realloc(p, size);
    if (!result && mrb) {
        try {
            const std::string place = script_location_describe(mrb);
            std::snprintf(g_out_of_memory_place, sizeof g_out_of_memory_place, "%s", place.c_str());
        } catch (...) {
            std::snprintf(g_out_of_memory_place, sizeof g_out_of_memory_place, "%s", "an unknown place");
        }
    }
    return result;
}

// Checks that the constant exists first, since mrb_const_get raises on a missing one. A constant
// holding a non-class value yields nullptr, so its handle stays null.
RClass* class_under_or_null(mrb_state* mrb, RClass* outer, const char* name) {
    if (!outer || !mrb_const_defined(mrb, mrb_obj_value(outer), mrb_intern_cstr(mrb, name))) return nullptr;
    mrb_value v = mrb_const_get(mrb, mrb_obj_value(outer), mrb_intern_cstr(mrb, name));
    if (mrb_type(v) != MRB_TT_CLASS && mrb_type(v) != MRB_TT_MODULE) return nullptr;
    return mrb_class_ptr(v);
}

// Returns without effect while the interpreter, the $cvars hash or the LumoCvar class is missing;
// a cvar registered at such a time is not mirrored by this call.
void cvar_listener(void* context, const char* name, const char* description, CvarType type) {
    auto* host = static_cast<ScriptHost*>(context);
    mrb_state* mrb = host->mrb;
    const char* type_name = cvar_type_name(type);
    if (!mrb || !type_name) return;
    mrb_value cvars = mrb_gv_get(mrb, mrb_intern_lit(mrb, "$cvars"));
    if (!mrb_hash_p(cvars)) return;
    mrb_value object = mrb_obj_value(mrb->object_class);
    if (!mrb_const_defined(mrb, object, mrb_intern_lit(mrb, "LumoCvar"))) return;
    // The three strings and the new object are protected only until the arena restore below; once
    // stored in $cvars they are reachable through it.
    int arena = mrb_gc_arena_save(mrb);
    mrb_value cvar_class = mrb_const_get(mrb, object, mrb_intern_lit(mrb, "LumoCvar"));
    mrb_value args[3] = {mrb_str_new_cstr(mrb, name), mrb_str_new_cstr(mrb, description),
                         mrb_str_new_cstr(mrb, type_name)};
    // Called from inside cvar registration: the interpreter must not unwind
    // through it, so the constructor's failures stay here.
    mrb_value cvar = script_call(host, cvar_class, "new", 3, args);
    // script_call returns nil when the constructor raised (already logged), so a failed cvar is
    // left out of $cvars instead of being stored as nil.
    if (!mrb_nil_p(cvar)) {
        mrb_value store_args[2] = {args[0], cvar};
        script_call(host, cvars, "[]=", 2, store_args);
    }
    mrb_gc_arena_restore(mrb, arena);
}

}  // namespace

// Copies, then clears, so each failure place is handed out once.
std::string script_host_take_out_of_memory_place() {
    std::string place = g_out_of_memory_place;
    g_out_of_memory_place[0] = '\0';
    return place;
}

mrb_state* script_host_create_interpreter(mrb_allocf allocator, void* allocator_data) {
    // Core classes and gems initialise under the interpreter's own protection.
    return mrb_open_allocf(allocator ? allocator : c_library_allocator, allocator_data);
}

// Native methods find the host only through mrb->ud, so this must run before any of them can be
// called.
void script_host_attach(ScriptHost* host, mrb_state* mrb) {
    host->mrb = mrb;
    mrb->ud = host;
    host->sym_sdl_tick = mrb_intern_lit(mrb, "__sdl_tick__");
}

ScriptHost* script_host_of(mrb_state* mrb) { return static_cast<ScriptHost*>(mrb->ud); }

namespace {

struct CallRequest {
    mrb_value receiver;
    mrb_sym method;
    mrb_int argc;
    const mrb_value* argv;
};

mrb_value call_body(mrb_state* mrb, void* data) {
    auto* call = static_cast<CallRequest*>(data);
    return mrb_funcall_argv(mrb, call->receiver, call->method, call->argc, call->argv);
}

mrb_value protected_call(mrb_state* mrb, mrb_value receiver, mrb_sym method, mrb_int argc, const mrb_value* argv,
                         mrb_bool* raised) {
    bool failed = false;
    mrb_value result = script_protected_call(mrb, receiver, method, argc, argv, &failed);
    *raised = failed ? TRUE : FALSE;
    return result;
}

// The text is copied into out before the arena is restored, so the inspect string does not stay
// protected after the return.
std::string exception_text(mrb_state* mrb, mrb_value exc) {
    int arena = mrb_gc_arena_save(mrb);
    mrb_bool raised = FALSE;
    mrb_value text = protected_call(mrb, exc, mrb_intern_lit(mrb, "inspect"), 0, nullptr, &raised);
    std::string out;
    if (raised || !mrb_string_p(text)) {
        // An exception whose inspect itself fails still deserves a line.
        out = std::string("#<") + mrb_obj_classname(mrb, exc) + ">";
    } else {
        out.assign(RSTRING_PTR(text), RSTRING_LEN(text));
    }
    mrb_gc_arena_restore(mrb, arena);
    return out;
}

}  // namespace

// mrb_protect_error catches a raise; the second check also catches an exception left in mrb->exc
// without one. mrb->exc is always cleared, so the exception survives only as the returned value
// and the next call starts with none pending.
mrb_value script_protected_call(mrb_state* mrb, mrb_value receiver, mrb_sym method, mrb_int argc,
                                const mrb_value* argv, bool* raised) {
    CallRequest call{receiver, method, argc, argv};
    mrb_bool error = FALSE;
    mrb_value result = mrb_protect_error(mrb, call_body, &call, &error);
    if (!error && mrb->exc) {
        result = mrb_obj_value(mrb->exc);
        error = TRUE;
    }
    mrb->exc = nullptr;
    *raised = error;
    return result;
}

// The exception is held in a local before the clear; the inspect call that follows clears mrb->exc
// by itself.
std::string script_host_take_exception_text(mrb_state* mrb) {
    if (!mrb || !mrb->exc) return std::string();
    mrb_value exc = mrb_obj_value(mrb->exc);
    mrb->exc = nullptr;
    return exception_text(mrb, exc);
}

// Does nothing unless the interpreter is at its outermost frame (ci equals cibase), so it has no
// effect when called from inside a running method.
void script_host_settle_top_level(mrb_state* mrb) {
    if (!mrb || !mrb->c || !mrb->c->cibase || mrb->c->ci != mrb->c->cibase) return;
    mrb_callinfo* top = mrb->c->cibase;
    REnv* env = mrb_vm_ci_env(top);
    if (env && MRB_ENV_ONSTACK_P(env)) {
        // Detached first: the interpreter never copies the outermost
        // frame's own environment.
        mrb_vm_ci_env_set(top, nullptr);
        mrb_env_unshare(mrb, env);
    }
    // A frame without a position is left out of backtraces.
    top->pc = nullptr;
}

// Returns true whenever an exception was pending, even if its text came out empty.
bool script_host_print_exception(mrb_state* mrb) {
    if (!mrb || !mrb->exc) return false;
    std::string text = script_host_take_exception_text(mrb);
    SDL_Log("%s", text.c_str());
    return true;
}

// On a raise, the exception's text is logged and nil is returned, so a caller cannot tell a raise
// from a method that returned nil.
mrb_value script_call_sym(ScriptHost* host, mrb_value receiver, mrb_sym method, mrb_int argc,
                          const mrb_value* argv) {
    mrb_state* mrb = host->mrb;
    mrb_bool raised = FALSE;
    // The result stays protected in the caller's arena until the caller
    // restores it (the engine's loops restore once per iteration).
    mrb_value result = protected_call(mrb, receiver, method, argc, argv, &raised);
    if (raised) {
        std::string text = exception_text(mrb, result);
        SDL_Log("%s", text.c_str());
        return mrb_nil_value();
    }
    return result;
}

mrb_value script_call(ScriptHost* host, mrb_value receiver, const char* method, mrb_int argc,
                      const mrb_value* argv) {
    return script_call_sym(host, receiver, mrb_intern_cstr(host->mrb, method), argc, argv);
}

// An exception raised while the blob runs is left pending in mrb->exc; the final print reports and
// clears it, and the result is its negation.
bool script_host_load_runtime_blob(mrb_state* mrb) {
    int arena = mrb_gc_arena_save(mrb);
    mrb_load_irep(mrb, lumo_runtime_blob);
    script_host_settle_top_level(mrb);
    mrb_gc_arena_restore(mrb, arena);
    return !script_host_print_exception(mrb);
}

// The class lookups find only what the runtime blob has already defined; "Lumo" is defined if
// absent, so module_lumo is never null.
void script_host_define_native_classes(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    int arena = mrb_gc_arena_save(mrb);
    host->module_lumo = mrb_define_module(mrb, "Lumo");
    host->class_open_entity = class_under_or_null(mrb, host->module_lumo, "OpenEntity");
    host->class_strict_entity = class_under_or_null(mrb, host->module_lumo, "StrictEntity");
    host->class_vec2 = class_under_or_null(mrb, mrb->object_class, "Vec2");
    host->class_vec3 = class_under_or_null(mrb, mrb->object_class, "Vec3");
    host->class_vec4 = class_under_or_null(mrb, mrb->object_class, "Vec4");
    host->class_mat2 = class_under_or_null(mrb, mrb->object_class, "Mat2");
    host->class_mat3 = class_under_or_null(mrb, mrb->object_class, "Mat3");
    host->class_mat4 = class_under_or_null(mrb, mrb->object_class, "Mat4");
    ffi_define_classes(host);
    mrb_gc_arena_restore(mrb, arena);
}

bool script_host_create_runtime(ScriptHost* host, const RuntimeArguments& a) {
    mrb_state* mrb = host->mrb;
    int arena = mrb_gc_arena_save(mrb);
    mrb_value object = mrb_obj_value(mrb->object_class);
    // The message matches the inspect text of the NameError the interpreter would raise and goes
    // to standard output, like the failure text below.
    if (!mrb_const_defined(mrb, object, mrb_intern_lit(mrb, "LumoRuntime"))) {
        printf("#<NameError: uninitialized constant LumoRuntime>\n");
        fflush(stdout);
        mrb_gc_arena_restore(mrb, arena);
        return false;
    }
    mrb_value runtime_class = mrb_const_get(mrb, object, mrb_intern_lit(mrb, "LumoRuntime"));
    mrb_value args[10] = {
        mrb_str_new_cstr(mrb, a.platform.c_str()),
        mrb_bool_value(a.production),
        mrb_int_value(mrb, a.vrmode),
        mrb_int_value(mrb, a.logical_width),
        mrb_int_value(mrb, a.logical_height),
        mrb_str_new(mrb, host->command_line.data(), host->command_line.size()),
        mrb_str_new(mrb, host->executable_path.data(), host->executable_path.size()),
        mrb_float_value(mrb, -43.0),
        mrb_symbol_value(mrb_intern_cstr(mrb, a.landscape ? "landscape" : "portrait")),
        mrb_bool_value(a.remote_hotload),
    };
    mrb_bool raised = FALSE;
    mrb_value runtime = protected_call(mrb, runtime_class, mrb_intern_lit(mrb, "new"), 10, args, &raised);
    mrb_value draw = mrb_nil_value();
    // Tracks whichever call raised, so the report names the exception of the step that failed.
    mrb_value failure = runtime;
    if (!raised) {
        draw = protected_call(mrb, runtime, mrb_intern_lit(mrb, "ffi_draw"), 0, nullptr, &raised);
        failure = draw;
    }
    if (raised) {
        // Nothing can run without the runtime object. The reason goes to the
        // log too, which may be all a player sends in.
        {
            const std::string text = exception_text(mrb, failure);
            printf("%s\n", text.c_str());
            fflush(stdout);
            engine_log_error("Engine", "Couldn't create the runtime: %s", text.c_str());
        }
        mrb_gc_arena_restore(mrb, arena);
        return false;
    }
    host->runtime = runtime;
    // Registered with the collector because the host holds them outside any arena; without this
    // they could be freed after the arena restore below.
    mrb_gc_register(mrb, runtime);
    host->ffi_draw = draw;
    mrb_gc_register(mrb, draw);
    mrb_gc_arena_restore(mrb, arena);
    return true;
}

void script_host_install_cvar_listener(ScriptHost* host) { cvar_set_listener(cvar_listener, host); }

// Runs at top level, so tick becomes a method on Object; a tick the game defines afterwards
// replaces it.
void script_host_define_default_tick(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    int arena = mrb_gc_arena_save(mrb);
    mrb_load_string(mrb, "def tick args; end;");
    script_host_settle_top_level(mrb);
    script_host_print_exception(mrb);
    mrb_gc_arena_restore(mrb, arena);
}

// The listener is removed first so that a cvar registered later never reaches a closed
// interpreter. The fields are reset, so a second close does nothing.
void script_host_close(ScriptHost* host) {
    if (host->mrb) {
        cvar_set_listener(nullptr, nullptr);
        mrb_close(host->mrb);
    }
    host->mrb = nullptr;
    host->runtime = mrb_nil_value();
    host->ffi_draw = mrb_nil_value();
}
