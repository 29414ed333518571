// The engine's record of the interpreter: the state, the runtime object, the
// class handles and the strings the script layer is handed at start. After
// boot only the simulation thread touches it.
#pragma once

#include <mruby.h>

#include <string>

struct SDL_Window;
struct InputState;

struct ScriptHost {
    mrb_state* mrb = nullptr;
    mrb_value runtime = mrb_nil_value();
    mrb_value ffi_draw = mrb_nil_value();
    mrb_sym sym_sdl_tick = 0;

    // Class handles; null while the script layer does not define them.
    RClass* module_ffi = nullptr;
    RClass* class_ffi_file = nullptr;
    RClass* class_ffi_misc = nullptr;
    RClass* class_ffi_mrb = nullptr;
    RClass* class_ffi_compiler = nullptr;
    RClass* class_ffi_cptr = nullptr;
    RClass* class_ffi_draw = nullptr;
    RClass* module_lumo = nullptr;
    RClass* class_open_entity = nullptr;
    RClass* class_strict_entity = nullptr;
    // The vector and matrix value classes (Hash subclasses).
    RClass* class_vec2 = nullptr;
    RClass* class_vec3 = nullptr;
    RClass* class_vec4 = nullptr;
    RClass* class_mat2 = nullptr;
    RClass* class_mat3 = nullptr;
    RClass* class_mat4 = nullptr;

    std::string command_line;     // the joined arguments
    std::string executable_path;  // the first argument whole
    bool production = false;
    std::string base_directory;
    std::string game_directory;

    SDL_Window* window = nullptr;  // for the window title

    // Player controller slots, key states and touches (engine/input/).
    InputState* input = nullptr;

    // The frame the current tick writes its draw records into (owned by the
    // simulation thread during the tick; null outside a tick).
    struct CommandBuffer* current_frame = nullptr;
    // True while the draw dispatch writes the pass block: only then may the
    // drawing calls of FFI::Draw add records (elsewhere they would land
    // between frame-level requests and spoil the frame).
    bool drawing_passes = false;

    // A grid origin set outside a tick (the runtime's constructor sets the
    // first one) waits here and opens the next frame.
    bool grid_origin_pending = false;
    float grid_origin_x = 0;
    float grid_origin_y = 0;
    int32_t grid_origin_y_direction = 0;
};

// What the engine hands the runtime's constructor.
struct RuntimeArguments {
    std::string platform;
    bool production = false;
    int vrmode = 0;
    int logical_width = 1280;
    int logical_height = 720;
    bool landscape = true;
    bool remote_hotload = false;
};

// Creates the interpreter with its core classes and gems, allocating through
// the C library (or the given allocator). Initialisation runs protected: a
// failure leaves no interpreter (nullptr) instead of aborting.
mrb_state* script_host_create_interpreter(mrb_allocf allocator = nullptr, void* allocator_data = nullptr);

// The script place ("app/main.rb:12 in 'tick'") where the default allocator
// last failed, or "" when it has not since the last call; the call clears it.
std::string script_host_take_out_of_memory_place();

// Attaches the host to its interpreter so native methods can find it.
void script_host_attach(ScriptHost* host, mrb_state* mrb);
ScriptHost* script_host_of(mrb_state* mrb);

// Runs the script layer's compiled bytecode, linked into the executable.
// Returns false when running it raised (the exception is printed).
bool script_host_load_runtime_blob(mrb_state* mrb);

// Defines the native classes and their methods.
void script_host_define_native_classes(ScriptHost* host);

// LumoRuntime.new with the ten arguments, then ffi_draw. False when it raised;
// the exception's inspect text has been written to standard output.
bool script_host_create_runtime(ScriptHost* host, const RuntimeArguments& arguments);

// Mirrors every registered cvar (now and later) into $cvars as LumoCvar.
void script_host_install_cvar_listener(ScriptHost* host);

// Top-level "def tick args; end;", so a game without tick still runs.
void script_host_define_default_tick(ScriptHost* host);

// The engine's call convention: calls the method, then prints a pending
// exception's inspect text through SDL's log and clears it. The protection
// arena is restored, so temporaries become collectable.
mrb_value script_call(ScriptHost* host, mrb_value receiver, const char* method, mrb_int argc = 0,
                      const mrb_value* argv = nullptr);
mrb_value script_call_sym(ScriptHost* host, mrb_value receiver, mrb_sym method, mrb_int argc = 0,
                          const mrb_value* argv = nullptr);

// Calls under the interpreter's own protection, so an exception never
// unwinds through engine frames, whoever called. Returns the exception
// object with *raised set when the call raised; nothing is printed.
mrb_value script_protected_call(mrb_state* mrb, mrb_value receiver, mrb_sym method, mrb_int argc,
                                const mrb_value* argv, bool* raised);

// Prints a pending exception's inspect text through SDL's log and clears it.
// True when there was one.
bool script_host_print_exception(mrb_state* mrb);

// Tidies the interpreter's outermost frame after code ran at top level (a
// loaded file, the runtime blob). Closures that code made share the frame's
// registers; the next top-level run would drop them from the frame without
// giving them a copy, and once the register stack grows and moves they would
// point at freed memory. They get their own copy now. The frame's position
// is also forgotten, or every later backtrace would end with the line where
// the last file loaded happened to stop.
void script_host_settle_top_level(mrb_state* mrb);

// The inspect text of the pending exception (cleared), or "" when none.
std::string script_host_take_exception_text(mrb_state* mrb);

void script_host_close(ScriptHost* host);
