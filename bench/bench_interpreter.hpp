// The interpreter as boot sets it up (runtime blob, native classes, runtime
// object, default tick), made once per benchmark program.
#pragma once

#include <SDL.h>
#include <mruby/compile.h>

#include <string>

#include "engine/config/cvars.hpp"
#include "engine/logging/log.hpp"
#include "engine/config/metadata.hpp"
#include "engine/host/script_host.hpp"

struct BenchInterpreter {
    ScriptHost host;
    bool ok = false;

    BenchInterpreter() {
        SDL_Init(0);
        if (!log_is_initialized()) log_init();
        if (!metadata_register_cvars()) return;
        mrb_state* mrb = script_host_create_interpreter();
        if (!mrb) return;
        script_host_attach(&host, mrb);
        host.command_line = "./korvex game ";
        host.executable_path = "./korvex";
        if (!script_host_load_runtime_blob(mrb)) return;
        script_host_define_native_classes(&host);
        RuntimeArguments arguments;
        arguments.platform = "Linux";
        if (!script_host_create_runtime(&host, arguments)) return;
        script_host_define_default_tick(&host);
        ok = true;
    }

    // Runs code at top level; false when it raised (the exception is printed).
    bool run(const std::string& code) {
        mrb_state* mrb = host.mrb;
        int arena = mrb_gc_arena_save(mrb);
        mrb_load_nstring(mrb, code.data(), code.size());
        bool raised = script_host_print_exception(mrb);
        mrb_gc_arena_restore(mrb, arena);
        return !raised;
    }
};

inline BenchInterpreter& bench_interpreter() {
    static BenchInterpreter instance;
    return instance;
}
