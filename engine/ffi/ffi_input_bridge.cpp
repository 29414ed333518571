/*
 * Forwards input events to the runtime object as method calls and reads the game's tick counters.
 * RuntimeBridge::call turns each BridgeArg into an interpreter value on the stack and calls
 * through script_call_sym. The tick readers use a protected call on Kernel and report failure
 * instead of raising.
 */
#include "engine/ffi/ffi_input_bridge.hpp"

#include <mruby/string.h>

#include "engine/host/script_host.hpp"

void RuntimeBridge::call(const char* method, const std::vector<BridgeArg>& args) {
    mrb_state* mrb = host_->mrb;
    mrb_sym sym = mrb_intern_cstr(mrb, method);
    // device_and_render_sizes has the most arguments, twelve.
    constexpr size_t kMaxArgs = 16;
    mrb_value argv[kMaxArgs];
    // Arguments past the sixteenth are dropped, not reported.
    const size_t argc = args.size() < kMaxArgs ? args.size() : kMaxArgs;
    for (size_t i = 0; i < argc; i++) {
        const BridgeArg& a = args[i];
        switch (a.kind) {
            case BridgeArg::Int: argv[i] = mrb_int_value(mrb, static_cast<mrb_int>(a.i)); break;
            // Any nonzero integer becomes true.
            case BridgeArg::Bool: argv[i] = mrb_bool_value(a.i != 0); break;
            case BridgeArg::Float: argv[i] = mrb_float_value(mrb, a.f); break;
            case BridgeArg::Str: argv[i] = mrb_str_new(mrb, a.s.data(), a.s.size()); break;
        }
    }
    script_call_sym(host_, host_->runtime, sym, static_cast<mrb_int>(argc), argv);
}

namespace {

bool kernel_counter(ScriptHost* host, const char* name, int64_t* tick) {
    mrb_state* mrb = host->mrb;
    bool raised = false;
    mrb_value kernel = mrb_obj_value(mrb->kernel_module);
    mrb_value value = script_protected_call(mrb, kernel, mrb_intern_cstr(mrb, name), 0, nullptr, &raised);
    // A raise or a non-Integer result, such as a Float or nil, returns false and leaves *tick
    // unchanged.
    if (raised || !mrb_integer_p(value)) return false;
    *tick = mrb_integer(value);
    return true;
}

}  // namespace

bool ffi_game_tick_count(ScriptHost* host, int64_t* tick) { return kernel_counter(host, "tick_count", tick); }

bool ffi_global_tick_count(ScriptHost* host, int64_t* tick) {
    return kernel_counter(host, "global_tick_count", tick);
}
