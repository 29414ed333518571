// FFI::Misc: odds and ends the script layer needs from the engine — the
// clipboard and window title, console variables, logging and native
// extensions. Methods of other subsystems join this class in their own files.
#include <SDL.h>
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/string.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/config/cvars.hpp"
#include "engine/core/float_text.hpp"
#include "engine/ffi/ffi.hpp"
#include "engine/logging/log.hpp"
#include "engine/platform/platform.hpp"
#include "engine/host/script_host.hpp"

namespace {

mrb_value misc_getclipboard(mrb_state* mrb, mrb_value) {
    char* text = SDL_GetClipboardText();
    mrb_value result = mrb_str_new_cstr(mrb, text ? text : "");
    SDL_free(text);
    return result;
}

mrb_value misc_set_window_title(mrb_state* mrb, mrb_value) {
    const char* title = nullptr;
    mrb_get_args(mrb, "z", &title);
    ScriptHost* host = script_host_of(mrb);
    if (host && host->window) SDL_SetWindowTitle(host->window, title);
    return mrb_nil_value();
}

// The device's own screen size is a mobile notion; desktops report none.
mrb_value misc_device_size(mrb_state* mrb, mrb_value) { return mrb_ary_new(mrb); }

mrb_value misc_get_local_ip_address(mrb_state*, mrb_value) { return mrb_nil_value(); }

bool plain_library_name(const char* name) {
    if (!name || !*name || std::strlen(name) > 64) return false;
    for (const char* p = name; *p; p++) {
        bool ok = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_' ||
                  *p == '-';
        if (!ok) return false;
    }
    return true;
}

using ExtensionInit = void (*)(mrb_state*);

// Loads "<game directory>/native/<name>.so" and calls its
// lumo_extension_init(mrb_state*). Only plain names are accepted, so a game
// can never be talked into loading a library from anywhere else.
mrb_value misc_lumo_dlopen(mrb_state* mrb, mrb_value) {
    const char* name = nullptr;
    mrb_get_args(mrb, "z", &name);
    char message[1024];
    if (!plain_library_name(name)) {
        SDL_snprintf(message, sizeof(message),
                     "lumo_dlopen: '%s' is not a plain library name (letters, digits, '_' and '-' only).", name);
        mrb_raise(mrb, E_ARGUMENT_ERROR, message);
    }
    ExtensionInit init = nullptr;
    {
        ScriptHost* host = script_host_of(mrb);
        std::string path = (host ? host->game_directory : std::string(".")) + "/native/" + name +
                           korvex::platform::kLibrarySuffix;
        std::string error;
        void* library = korvex::platform::open_library(path, &error);
        if (!library) {
            SDL_snprintf(message, sizeof(message), "lumo_dlopen: couldn't load '%s': %s", path.c_str(),
                         error.c_str());
        } else {
            init = reinterpret_cast<ExtensionInit>(korvex::platform::library_symbol(library, "lumo_extension_init"));
            if (!init) {
                SDL_snprintf(message, sizeof(message), "lumo_dlopen: '%s' has no lumo_extension_init function.",
                             path.c_str());
            }
        }
    }
    if (!init) mrb_raise(mrb, E_RUNTIME_ERROR, message);
    init(mrb);
    return mrb_true_value();
}

mrb_value misc_cvar_register(mrb_state* mrb, mrb_value) {
    const char *name = nullptr, *description = nullptr, *type_name = nullptr, *default_text = nullptr;
    mrb_get_args(mrb, "zzzz", &name, &description, &type_name, &default_text);
    auto type = cvar_type_from_name(type_name);
    if (!type) {
        engine_log_error("Engine",
                         "Can't register cvar '%s' with unknown type '%s' (try 'string', 'int', 'uint', 'float', "
                         "or 'bool').",
                         name, type_name);
        return mrb_false_value();
    }
    return mrb_bool_value(cvar_register(name, *type, description, nullptr, default_text));
}

mrb_value build_string(mrb_state* mrb, void* text) { return ffi_string(mrb, *static_cast<std::string*>(text)); }

// The value is copied out of the registry natively; a string value becomes
// an interpreter string under protection, so the copy is freed even when
// that raises.
mrb_value misc_cvar_get(mrb_state* mrb, mrb_value) {
    const char* name = nullptr;
    mrb_get_args(mrb, "z", &name);
    CvarType type = CVAR_TYPE_STRING;
    int64_t integer = 0;
    double real = 0.0;
    bool raised = false;
    mrb_value text = mrb_nil_value();
    {
        std::optional<CvarValue> value = cvar_get_value(name);
        if (!value) return mrb_nil_value();
        type = value->type;
        integer = value->integer;
        real = value->real;
        if (type == CVAR_TYPE_STRING) text = ffi_build_protected(mrb, build_string, &value->text, &raised);
    }
    if (raised) mrb_exc_raise(mrb, text);
    switch (type) {
        case CVAR_TYPE_STRING:
            return text;
        case CVAR_TYPE_INT:
        case CVAR_TYPE_UINT:
            return mrb_int_value(mrb, integer);
        case CVAR_TYPE_FLOAT:
            return mrb_float_value(mrb, real);
        case CVAR_TYPE_BOOL:
            return mrb_bool_value(integer != 0);
    }
    return mrb_nil_value();
}

mrb_value misc_cvar_set(mrb_state* mrb, mrb_value) {
    const char *name = nullptr, *text = nullptr;
    mrb_get_args(mrb, "zz", &name, &text);
    return mrb_bool_value(cvar_set(name, text));
}

mrb_value misc_cvar_islocked(mrb_state* mrb, mrb_value) {
    const char* name = nullptr;
    mrb_get_args(mrb, "z", &name);
    return mrb_bool_value(cvar_is_locked(name) != 0);
}

// Messages may carry any bytes (an exception text built from game data);
// a NUL would end the line early, so it is written as "\0".
std::string log_text_escaping_nul(const char* text, mrb_int length) {
    if (!std::memchr(text, '\0', static_cast<size_t>(length))) return std::string(text, static_cast<size_t>(length));
    std::string escaped;
    escaped.reserve(static_cast<size_t>(length));
    for (mrb_int i = 0; i < length; i++) {
        if (text[i] == '\0') {
            escaped += "\\0";
        } else {
            escaped += text[i];
        }
    }
    return escaped;
}

mrb_value misc_log(mrb_state* mrb, mrb_value) {
    const char* subsystem = nullptr;
    mrb_int level = 0;
    const char* text = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "z!is!", &subsystem, &level, &text, &length);
    // A line of megabytes (a game printing a whole level) costs every
    // output it goes to, on threads a quitting engine waits for: its head
    // is what a reader can use.
    constexpr mrb_int kMaxLoggedBytes = 1024 * 1024;
    mrb_int kept = length > kMaxLoggedBytes ? kMaxLoggedBytes : length;
    // Not inside a character.
    while (text && kept < length && kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) kept--;
    const mrb_int left_out = length - kept;
    std::string message = text ? log_text_escaping_nul(text, kept) : std::string();
    if (left_out > 0) message += "... (" + std::to_string(left_out) + " more bytes not logged)";
    log_message(subsystem ? subsystem : "Game", static_cast<int32_t>(level),
                text ? message.c_str() : nullptr);
    return mrb_nil_value();
}

// The text of a float that reads back as the same float (saved state).
mrb_value misc_float_text(mrb_state* mrb, mrb_value) {
    mrb_float value = 0;
    mrb_get_args(mrb, "f", &value);
    char text[64];
    {
        std::string exact = float_round_trip_text(value);
        std::snprintf(text, sizeof text, "%s", exact.c_str());
    }
    return mrb_str_new_cstr(mrb, text);
}

// The nearest float to a decimal text; nil when the text is no number.
mrb_value misc_float_parse(mrb_state* mrb, mrb_value) {
    const char* text = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &text, &length);
    double value = 0;
    if (!float_from_text(std::string_view(text, static_cast<size_t>(length)), &value)) return mrb_nil_value();
    return mrb_float_value(mrb, value);
}

}  // namespace

void ffi_define_misc(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* c = host->class_ffi_misc;
    mrb_define_method(mrb, c, "getclipboard", misc_getclipboard, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "set_window_title", misc_set_window_title, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "device_size", misc_device_size, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "get_local_ip_address", misc_get_local_ip_address, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "lumo_dlopen", misc_lumo_dlopen, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "cvar_register", misc_cvar_register, MRB_ARGS_REQ(4));
    mrb_define_method(mrb, c, "cvar_get", misc_cvar_get, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "cvar_set", misc_cvar_set, MRB_ARGS_REQ(2));
    mrb_define_method(mrb, c, "cvar_islocked", misc_cvar_islocked, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "log", misc_log, MRB_ARGS_REQ(3));
    mrb_define_method(mrb, c, "float_text", misc_float_text, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "float_parse", misc_float_parse, MRB_ARGS_REQ(1));
}
