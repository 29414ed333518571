/*
 * Handles controller and joystick plugging, per-tick polling and mapping storage, and reaches the
 * script layer only through InputBridge calls. A new device either takes one of the player slots
 * in InputState through input_controller_open_and_assign or, depending on controller.config_ui,
 * goes the raw joystick path. On that path the script layer may later convert or close it by
 * instance id. Each tick input_poll_controllers reads the slots into key states and stick values.
 * The deliver functions then report them, keys as the previous poll left them.
 */
#include "engine/input/input_controllers.hpp"

#include <cstdio>

#include "engine/config/cvars.hpp"
#include "engine/logging/log.hpp"

namespace {

using Args = std::vector<BridgeArg>;
BridgeArg I(int64_t v) { return BridgeArg::integer(v); }

// Slot words used in runtime method names: slot 1 gives controller_two_connected.
const char* const kNumberWords[kPlayerCount] = {"one", "two", "three", "four"};

std::string guid_text(SDL_JoystickGUID guid) {
    // Room for the 32 hex digits of the GUID string plus the terminator.
    char text[33];
    SDL_JoystickGetGUIDString(guid, text, sizeof(text));
    return text;
}

const char* or_empty(const char* s) { return s ? s : ""; }

}  // namespace

int input_config_ui() {
    auto info = cvar_find("controller.config_ui");
    // A missing cvar reads as 0.
    return info ? cvar_read_int(*info->storage) : 0;
}

void input_raw_joystick_added(InputBridge* bridge, int device_index, int config_ui) {
    if (config_ui < 0) {
        engine_log_info("Engine",
                        "New non-controller joystick connected, but cvar_controller_config_ui is set to not configure "
                        "them. Ignoring.");
        return;
    }
    // With config_ui 0, a device SDL knows as a controller is left to the controller path; any
    // other device, or every device once config_ui is 1 or more, continues here.
    if (config_ui == 0 && SDL_IsGameController(device_index)) return;
    const char* name = SDL_JoystickNameForIndex(device_index);
    const Uint16 vendor = SDL_JoystickGetDeviceVendor(device_index);
    const Uint16 product = SDL_JoystickGetDeviceProduct(device_index);
    // A 3D mouse that presents itself as a joystick and would only confuse
    // the configuration screen.
    const bool ignore = vendor == 0x46D && product == 0xC626;
    engine_log_info("Engine", "New non-controller joystick connected! idx=%d name='%s' vendor=0x%X, product=0x%X, ignore=%s",
                    device_index, or_empty(name), vendor, product, ignore ? "true" : "false");
    if (ignore) return;
    // The joystick stays open after the report, until input_close_raw_joystick or
    // input_convert_raw_joystick closes it by instance id.
    SDL_Joystick* joystick = SDL_JoystickOpen(device_index);
    if (!joystick) {
        engine_log_error("Engine", "Failed to open joystick idx %d ('%s'): %s", device_index, or_empty(name),
                         SDL_GetError());
        return;
    }
    SDL_JoystickID jid = SDL_JoystickInstanceID(joystick);
    // A negative instance id marks failure, and the joystick is closed since no id can be reported
    // for it.
    if (jid < 0) {
        engine_log_error("Engine", "Failed get jid for joystick idx %d ('%s'): %s", device_index, or_empty(name),
                         SDL_GetError());
        SDL_JoystickClose(joystick);
        return;
    }
    std::string guid = guid_text(SDL_JoystickGetDeviceGUID(device_index));
    engine_log_info("Engine", "Opened joystick '%s': idx=%d jid=%u guid='%s'", or_empty(name), device_index,
                    static_cast<unsigned>(jid), guid.c_str());
    // A null name becomes an empty string and is then cleaned before the runtime receives it as
    // text.
    bridge->call("rawjoystick_connected",
                 {I(jid), BridgeArg::text(input_clean_device_name(or_empty(name))), BridgeArg::text(guid)});
}

void input_raw_joystick_removed(InputBridge* bridge, SDL_JoystickID jid) {
    engine_log_info("Engine", "Joystick jid %u disconnected.", static_cast<unsigned>(jid));
    bridge->call("rawjoystick_disconnected", {I(jid)});
}

void input_controller_open_and_assign(InputState* state, InputBridge* bridge, int device_index) {
    SDL_GameController* gc = SDL_GameControllerOpen(device_index);
    if (!gc) {
        engine_log_error("Engine", "Failed to open new controller! (%s)", SDL_GetError());
        return;
    }
    SDL_Joystick* js = SDL_GameControllerGetJoystick(gc);
    SDL_JoystickGUID guid = SDL_JoystickGetGUID(js);
    // The mapping text is allocated by SDL and released with SDL_free after it is logged.
    char* mapping = SDL_GameControllerMappingForGUID(guid);
    engine_log_info("Engine", "New controller info:");
    engine_log_info("Engine", "  Instance: %d", static_cast<int>(SDL_JoystickInstanceID(js)));
    engine_log_info("Engine", "  Device name: %s", or_empty(SDL_GameControllerName(gc)));
    engine_log_info("Engine", "  Player index: %d", SDL_GameControllerGetPlayerIndex(gc));
    engine_log_info("Engine", "  GUID: %s", guid_text(guid).c_str());
    engine_log_info("Engine", "  USB Vendor: 0x%X", SDL_GameControllerGetVendor(gc));
    engine_log_info("Engine", "  USB Product: 0x%X", SDL_GameControllerGetProduct(gc));
    engine_log_info("Engine", "  USB Product version: 0x%X", SDL_GameControllerGetProductVersion(gc));
    engine_log_info("Engine", "  Controller Mapping: %s", or_empty(mapping));
    SDL_free(mapping);
    // The first empty slot wins, and the connected call goes out before the slot is filled: with
    // players one and three taken, the controller becomes player two.
    for (int p = 0; p < kPlayerCount; p++) {
        if (state->players[p]) continue;
        bridge->call((std::string("controller_") + kNumberWords[p] + "_connected").c_str(), {});
        state->players[p] = gc;
        engine_log_info("Engine", "  Assigned to: player %d", p + 1);
        return;
    }
    engine_log_info("Engine", "No available controller slots, ignoring.");
    // With all four slots taken, the controller is closed again and no handle is kept for it.
    SDL_GameControllerClose(gc);
}

void input_controller_added(InputState* state, InputBridge* bridge, int device_index, int config_ui) {
    engine_log_info("Engine", "Game controller connect: idx=%d (%s)", device_index,
                    or_empty(SDL_GameControllerNameForIndex(device_index)));
    // With the configuration screen in charge of every device, it arrives
    // through the raw joystick path instead.
    if (config_ui < 1) input_controller_open_and_assign(state, bridge, device_index);
}

void input_controller_removed(InputState* state, InputBridge* bridge, SDL_JoystickID jid) {
    SDL_GameController* gc = SDL_GameControllerFromInstanceID(jid);
    // An instance id with no open controller is only logged.
    if (!gc) {
        engine_log_info("Engine", "Game controller disconnect: instance=%d (%s)", static_cast<int>(jid),
                        "[don't know name?]");
        return;
    }
    engine_log_info("Engine", "Game controller disconnect: instance=%d (%s)", static_cast<int>(jid),
                    or_empty(SDL_GameControllerName(gc)));
    bool assigned = false;
    // The loop does not stop at the first match, so every slot holding this controller is cleared
    // and each gets its disconnected call.
    for (int p = 0; p < kPlayerCount; p++) {
        if (state->players[p] != gc) continue;
        assigned = true;
        engine_log_info("Engine", "This was player %s's controller.", kNumberWords[p]);
        bridge->call((std::string("controller_") + kNumberWords[p] + "_disconnected").c_str(), {});
        state->players[p] = nullptr;
    }
    if (!assigned) engine_log_info("Engine", "This controller was not assigned to a player.");
    // The controller is closed whether or not a player held it.
    SDL_GameControllerClose(gc);
}

void input_deliver_controller_keys(InputState* state, InputBridge* bridge) {
    for (int p = 0; p < kPlayerCount; p++) {
        // Player numbers go out 1-based: player index 0 with key 15 down becomes
        // controller_key_down(1, 15).
        for (const ControllerKeyReport& r : controller_keys_deliver(&state->keys[p])) {
            const char* method = r.kind == kKeyDown   ? "controller_key_down"
                                 : r.kind == kKeyHeld ? "controller_key_held"
                                                      : "controller_key_up";
            bridge->call(method, {I(p + 1), I(r.index)});
        }
    }
}

void input_poll_controllers(InputState* state) {
    for (int p = 0; p < kPlayerCount; p++) {
        // Stick values reset every tick, so an empty slot reports zeros; its pressed set stays all
        // false, which turns held keys into up.
        state->analog[p] = {};
        ControllerPressed pressed{};
        if (SDL_GameController* gc = state->players[p]) {
            ControllerReading reading;
            // Buttons are read in SDL's enum order, as many as ControllerReading holds.
            for (int b = 0; b < static_cast<int>(reading.buttons.size()); b++) {
                reading.buttons[b] = SDL_GameControllerGetButton(gc, static_cast<SDL_GameControllerButton>(b)) != 0;
            }
            for (int a = 0; a < static_cast<int>(reading.axes.size()); a++) {
                reading.axes[a] = SDL_GameControllerGetAxis(gc, static_cast<SDL_GameControllerAxis>(a));
            }
            // Only the first four axes, the sticks, are kept as analog values; the triggers count
            // only as keys.
            for (int a = 0; a < 4; a++) state->analog[p][a] = reading.axes[a];
            pressed = controller_pressed_keys(reading);
        }
        controller_keys_poll(&state->keys[p], pressed);
    }
}

void input_deliver_analogs_and_poses(const InputState* state, InputBridge* bridge) {
    static const char* const kAxes[4] = {"left_analog_x_player_", "left_analog_y_player_", "right_analog_x_player_",
                                         "right_analog_y_player_"};
    for (int p = 0; p < kPlayerCount; p++) {
        for (int a = 0; a < 4; a++) {
            // Sixteen calls per tick, from left_analog_x_player_1 to right_analog_y_player_4, each
            // with one integer.
            std::string method = kAxes[a] + std::to_string(p + 1);
            bridge->call(method.c_str(), {I(state->analog[p][a])});
        }
    }
    // No VR on this platform: the poses stay at the origin.
    const std::vector<BridgeArg> origin(6, BridgeArg::real(0.0));
    bridge->call("left_controller_position", origin);
    bridge->call("right_controller_position", origin);
    bridge->call("headset_position", origin);
}

void input_close_raw_joystick(SDL_JoystickID jid) {
    // Once converted the same instance id names a player's gamepad, whose
    // joystick SDL closes with the controller: closing it here as well would
    // close it twice.
    if (SDL_GameControllerFromInstanceID(jid)) return;
    if (SDL_Joystick* js = SDL_JoystickFromInstanceID(jid)) SDL_JoystickClose(js);
}

void input_convert_raw_joystick(InputState* state, InputBridge* bridge, SDL_JoystickID jid) {
    SDL_Joystick* js = SDL_JoystickFromInstanceID(jid);
    if (!js) return;
    // The raw handle is closed, then the device is found again by instance id and reopened as a
    // controller; a device SDL does not know as a controller is only closed.
    SDL_JoystickClose(js);
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
        if (SDL_JoystickGetDeviceInstanceID(i) != jid) continue;
        if (SDL_IsGameController(i)) input_controller_open_and_assign(state, bridge, i);
        return;
    }
}

std::string input_clean_device_name(const std::string& name) {
    constexpr size_t kMax = 64;
    std::string out = name;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        // "Pad,\tX" becomes "Pad  X" before the length check.
        if (u < 0x20 || u == 0x7F || c == ',') c = ' ';
    }
    if (out.size() > kMax) {
        // The cut moves back over continuation bytes: with a two-byte character at bytes 63 and
        // 64, cut stops at 63 and 63 bytes remain.
        size_t cut = kMax;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) cut--;
        out.resize(cut);
    }
    return out;
}

std::string input_clean_mapping_line(const std::string& line) {
    std::string out = line;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    // The name is the second field, between the first and second commas; a line with fewer than
    // two commas comes back with only its control bytes blanked.
    size_t first = out.find(',');
    if (first == std::string::npos) return out;
    size_t second = out.find(',', first + 1);
    if (second == std::string::npos) return out;
    std::string name = out.substr(first + 1, second - first - 1);
    // Inside the field a comma cannot occur, so only the length needs care.
    return out.substr(0, first + 1) + input_clean_device_name(name) + out.substr(second);
}

bool input_add_controller_mapping(const std::string& directory, const std::string& line) {
    std::string clean = input_clean_mapping_line(line);
    if (SDL_GameControllerAddMapping(clean.c_str()) < 0) {
        engine_log_error("Engine", "Controller mapping refused: %s", SDL_GetError());
        return false;
    }
    std::string path = directory;
    // A slash is added only when the directory lacks one; an empty directory leaves a bare file
    // name.
    if (!path.empty() && path.back() != '/') path += '/';
    path += "user_controller_mappings.txt";
    FILE* f = std::fopen(path.c_str(), "ab");
    bool ok = f && std::fputs(clean.c_str(), f) >= 0 && std::fputs("\r\n", f) >= 0;
    // The close runs even after a failed write, and a failing close also counts as failure.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) engine_log_error("Engine", "Couldn't save the controller mapping to '%s'", path.c_str());
    return ok;
}

void input_close_controllers(InputState* state) {
    for (SDL_GameController*& gc : state->players) {
        if (gc) SDL_GameControllerClose(gc);
        // Every slot ends null, so a later poll sees no controllers.
        gc = nullptr;
    }
}
