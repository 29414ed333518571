/*
 * Lists the method names the engine calls on the runtime object and checks, against a live
 * interpreter, that the runtime and a few other script-layer classes answer them. The name list is
 * the fixed names followed by names generated per controller player; it is built once, on first
 * use, and kept for the life of the process. The check walks that list with the host's runtime
 * object, which must already exist, and then the class methods, resolving each class path from the
 * top level, and stops at the first miss.
 */
#include "engine/host/runtime_entry_points.hpp"

#include <mruby.h>
#include <mruby/class.h>
#include <mruby/variable.h>

#include <algorithm>

#include "engine/host/script_host.hpp"

namespace {

// The check reports in this order, so the first absent name here is the one boot names.
const char* const kFixedNames[] = {
    // The tick, its reports and shutdown (engine/loop/).
    "__sdl_tick__", "current_fps", "new_log_entry", "quit_requested?", "quit!", "exit_status", "ffi_draw",
    // Reloads (engine/host/hot_reload.cpp).
    "get_ruby_reload_list", "reload_complete", "__load_exception__", "__load_failed__",
    // Window and input events (engine/input/input_events.cpp).
    "window_mouse_focus_changed", "window_keyboard_focus_changed", "key_down_raw", "key_up_raw", "textinput",
    "mouse_move_relative", "mouse_move", "mouse_button_pressed", "mouse_button_up", "mouse_wheel", "finger_down",
    "finger_move", "finger_up", "rawjoystick_axis", "rawjoystick_hat", "rawjoystick_button",
    // Joysticks and controllers (engine/input/input_controllers.cpp).
    "rawjoystick_connected", "rawjoystick_disconnected", "controller_key_down", "controller_key_held",
    "controller_key_up", "left_controller_position", "right_controller_position", "headset_position",
    // Canvas changes (engine/loop/simulation.cpp).
    "device_and_render_sizes", "set_resize_occurred",
    // The draw dispatch (engine/ffi/ffi_draw_dispatch.cpp).
    "draw_solid", "draw_sprite", "draw_label", "draw_line", "draw_border", "draw_primitive", "draw_screenshots",
    "pixel_arrays", "passes", "take_screenshot", "target", "render_width", "render_height", "render_transient",
    "pause_for_draw_failure!",
    // Audio and the developer server.
    "audio", "new_http_request",
};

// Methods of other script-layer classes that native code calls on their
// instances: class path (from the top level), method.
struct ClassMethod {
    const char* class_path;
    const char* method;
};
// Checked only once every runtime name has passed; each row resolves its class again, so the three
// HTTPCallbacks rows resolve it three times.
const ClassMethod kClassMethods[] = {
    {"Lumo::OutputsArray", "mark_and_id!"},         // engine/ffi/ffi_outputs.cpp
    {"Array", "__plus_non_array__"},                // engine/ffi/ffi_array.cpp
    {"Lumo::Runtime::HTTPCallbacks", "http_response_header"},  // engine/ffi/ffi_http.cpp
    {"Lumo::Runtime::HTTPCallbacks", "http_response_data"},
    {"Lumo::Runtime::HTTPCallbacks", "http_done"},
};

// The class at a path such as "Lumo::Runtime::HTTPCallbacks", or nullptr.
RClass* class_at(mrb_state* mrb, const std::string& path) {
    // Walks from Object one segment at a time: "Lumo::Runtime::HTTPCallbacks" looks up "Lumo"
    // (start becomes 6), then "Runtime" (start becomes 15), then "HTTPCallbacks", where find
    // returns npos and that class is returned.
    RClass* scope = mrb->object_class;
    size_t start = 0;
    while (scope) {
        size_t end = path.find("::", start);
        std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        mrb_sym sym = mrb_intern(mrb, name.data(), name.size());
        // Tested first because mrb_const_get raises on an undefined constant.
        if (!mrb_const_defined_at(mrb, mrb_obj_value(scope), sym)) return nullptr;
        mrb_value value = mrb_const_get(mrb, mrb_obj_value(scope), sym);
        // A constant holding any other value ends the walk with nullptr instead of being used as a
        // scope.
        if (mrb_type(value) != MRB_TT_CLASS && mrb_type(value) != MRB_TT_MODULE) return nullptr;
        scope = mrb_class_ptr(value);
        if (end == std::string::npos) return scope;
        start = end + 2;
    }
    return nullptr;
}

// Each of the four players adds six names after the fixed ones, 24 in all: player 2 adds
// "controller_two_connected", "controller_two_disconnected" and "left_analog_x_player_2" through
// "right_analog_y_player_2".
std::vector<std::string> make_names() {
    std::vector<std::string> names(std::begin(kFixedNames), std::end(kFixedNames));
    // One family per player: connection changes by number word, the four
    // stick axes by number.
    static const char* const kWords[] = {"one", "two", "three", "four"};
    static const char* const kAxes[] = {"left_analog_x_player_", "left_analog_y_player_", "right_analog_x_player_",
                                        "right_analog_y_player_"};
    for (int player = 1; player <= 4; player++) {
        names.push_back(std::string("controller_") + kWords[player - 1] + "_connected");
        names.push_back(std::string("controller_") + kWords[player - 1] + "_disconnected");
        for (const char* axis : kAxes) names.push_back(axis + std::to_string(player));
    }
    return names;
}

}  // namespace

// Built on the first call. The reference stays valid for the whole program, which is what lets
// runtime_missing_entry_point return name.c_str().
const std::vector<std::string>& runtime_entry_points() {
    static const std::vector<std::string> names = make_names();
    return names;
}

// A linear scan over the whole list.
bool runtime_entry_point_listed(const std::string& name) {
    const std::vector<std::string>& names = runtime_entry_points();
    return std::find(names.begin(), names.end(), name) != names.end();
}

const char* runtime_missing_entry_point(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    for (const std::string& name : runtime_entry_points()) {
        if (!mrb_respond_to(mrb, host->runtime, mrb_intern(mrb, name.data(), name.size()))) return name.c_str();
    }
    // Static so the returned pointer outlives the call; a later call that finds another missing
    // method overwrites it, so the text must be copied before calling again.
    static std::string missing;
    for (const ClassMethod& m : kClassMethods) {
        RClass* klass = class_at(mrb, m.class_path);
        // mrb_obj_respond_to asks whether the class's instances answer the method. A class that
        // does not resolve is reported the same way, e.g. "Lumo::OutputsArray#mark_and_id!".
        if (!klass || !mrb_obj_respond_to(mrb, klass, mrb_intern_cstr(mrb, m.method))) {
            missing = std::string(m.class_path) + "#" + m.method;
            return missing.c_str();
        }
    }
    return nullptr;
}
