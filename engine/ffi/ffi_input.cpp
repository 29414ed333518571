// FFI::Misc methods of the controller configuration screen: closing raw
// joysticks, adding mappings, and turning a configured joystick into a
// player's game controller.
#include <mruby.h>
#include <mruby/string.h>

#include "engine/ffi/ffi.hpp"
#include "engine/ffi/ffi_input_bridge.hpp"
#include "engine/input/input_controllers.hpp"
#include "engine/host/script_host.hpp"

namespace {

mrb_value misc_close_raw_joystick(mrb_state* mrb, mrb_value) {
    mrb_int jid = 0;
    mrb_get_args(mrb, "i", &jid);
    input_close_raw_joystick(static_cast<SDL_JoystickID>(jid));
    return mrb_nil_value();
}

// True when SDL took the mapping and it was saved for the next start.
mrb_value misc_add_controller_config(mrb_state* mrb, mrb_value) {
    const char* line = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &line, &length);
    ScriptHost* host = script_host_of(mrb);
    bool ok = host && input_add_controller_mapping(host->base_directory, std::string(line, static_cast<size_t>(length)));
    return mrb_bool_value(ok);
}

mrb_value misc_convert_rawjoystick_to_controller(mrb_state* mrb, mrb_value) {
    mrb_int jid = 0;
    mrb_get_args(mrb, "i", &jid);
    ScriptHost* host = script_host_of(mrb);
    if (host && host->input) {
        RuntimeBridge bridge(host);
        input_convert_raw_joystick(host->input, &bridge, static_cast<SDL_JoystickID>(jid));
    }
    return mrb_nil_value();
}

}  // namespace

void ffi_define_input(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* c = host->class_ffi_misc;
    mrb_define_method(mrb, c, "close_raw_joystick", misc_close_raw_joystick, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "add_controller_config", misc_add_controller_config, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "convert_rawjoystick_to_controller", misc_convert_rawjoystick_to_controller,
                      MRB_ARGS_REQ(1));
}
