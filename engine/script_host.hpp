// The engine's record of the interpreter: the state, the runtime object and
// the strings the script layer is handed at start.
#pragma once

#include <mruby.h>

#include <string>
#include <vector>

struct ScriptHost {
    mrb_state* mrb = nullptr;
    mrb_value runtime = mrb_nil_value();
    std::string command_line;     // the joined arguments
    std::string executable_path;  // the first argument whole
    bool production = false;
    std::string base_directory;
    std::string game_directory;
};

// Creates the interpreter with its core classes and gems, allocating through
// the C library (or the given allocator). nullptr when it cannot be created.
mrb_state* script_host_create_interpreter(mrb_allocf allocator = nullptr, void* allocator_data = nullptr);

// Runs the script layer's compiled bytecode, linked into the executable.
// Returns false when running it raised (the exception is printed).
bool script_host_load_runtime_blob(mrb_state* mrb);

// Prints a pending exception's inspect text through SDL's log and clears it.
// True when there was one.
bool script_host_print_exception(mrb_state* mrb);

void script_host_close(ScriptHost* host);
