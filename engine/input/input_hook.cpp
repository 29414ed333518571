/*
 * Loads the input script named by the environment and splits its lines into game-tick and
 * global-tick queues, each sorted by tick, then plays them forward one call at a time. Keyboard,
 * text, mouse, wheel, touch and focus lines become synthetic SDL events appended for the caller to
 * deliver. Pad and joystick lines act at once on virtual SDL devices held in numbered slots. The
 * hook carries state across calls: the two queue cursors, the last scripted mouse position for
 * relative motion, and the modifier bits left by earlier key lines. input_hook_update_devices must
 * run before polling so a tick sees the device state its lines set, and input_hook_free detaches
 * every virtual device.
 */
#include "engine/input/input_hook.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/logging/log.hpp"

namespace {

// The touch device the script's fingers belong to; any id but SDL's mouse one.
constexpr SDL_TouchID kScriptTouchDevice = 1;

// Builds a virtual device description. A controller gets every standard axis, the buttons up to
// DPAD_RIGHT and no hats; a joystick gets the counts from its line. An empty name falls back to a
// default. Returns null, after logging SDL's error, when attaching or opening fails.
SDL_Joystick* attach(const InputScriptEvent& e, bool controller) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = controller ? SDL_CONTROLLER_AXIS_MAX : e.axes;
    desc.nbuttons = controller ? SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1 : e.buttons;
    desc.nhats = controller ? 0 : e.hats;
    desc.vendor_id = e.vendor;
    desc.product_id = e.product;
    desc.name = e.text.empty() ? (controller ? "Virtual Controller" : "Virtual Joystick") : e.text.c_str();
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        engine_log_error("Engine", "Input script line %d: couldn't attach a virtual device: %s", e.line, SDL_GetError());
        return nullptr;
    }
    SDL_Joystick* js = SDL_JoystickOpen(index);
    if (!js) engine_log_error("Engine", "Input script line %d: couldn't open the virtual device: %s", e.line, SDL_GetError());
    return js;
}

// SDL detaches virtual devices by device index, not by the opened handle, so the index is found by
// matching instance ids before the handle is closed. The slot is then cleared, so a second detach
// does nothing.
void detach(SDL_Joystick*& js) {
    if (!js) return;
    SDL_JoystickID jid = SDL_JoystickInstanceID(js);
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
        if (SDL_JoystickGetDeviceInstanceID(i) == jid) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    SDL_JoystickClose(js);
    js = nullptr;
}

// A line addressing an empty slot is logged and skipped rather than failing.
SDL_Joystick* device(InputHook* hook, const InputScriptEvent& e) {
    SDL_Joystick* js = hook->devices[e.slot];
    if (!js) engine_log_warn("Engine", "Input script line %d: no device attached in slot %d", e.line, e.slot);
    return js;
}

// The modifier bit a key sets while it is down, as SDL keeps it.
uint16_t modifier_of(SDL_Keycode key) {
    switch (key) {
        case SDLK_LCTRL: return KMOD_LCTRL;
        case SDLK_RCTRL: return KMOD_RCTRL;
        case SDLK_LSHIFT: return KMOD_LSHIFT;
        case SDLK_RSHIFT: return KMOD_RSHIFT;
        case SDLK_LALT: return KMOD_LALT;
        case SDLK_RALT: return KMOD_RALT;
        case SDLK_LGUI: return KMOD_LGUI;
        case SDLK_RGUI: return KMOD_RGUI;
        case SDLK_MODE: return KMOD_MODE;
        default: return KMOD_NONE;
    }
}

// The lock a key toggles on each press.
uint16_t lock_of(SDL_Keycode key) {
    switch (key) {
        case SDLK_NUMLOCKCLEAR: return KMOD_NUM;
        case SDLK_CAPSLOCK: return KMOD_CAPS;
        case SDLK_SCROLLLOCK: return KMOD_SCROLL;
        default: return KMOD_NONE;
    }
}

// SDL stamps every key event with the modifier state after the key itself
// counted (a Shift press already carries Shift); the script's keys do the same.
uint16_t modifiers_after(InputHook* hook, SDL_Keycode key, bool down) {
    // Lock keys toggle only on press; releasing one leaves the bits alone, because modifier_of
    // returns KMOD_NONE for it. Example: a Left Shift press sets KMOD_LSHIFT, so that press and
    // every key after it carry the bit until its release clears it.
    if (down && lock_of(key)) {
        hook->key_modifiers ^= lock_of(key);
    } else if (down) {
        hook->key_modifiers |= modifier_of(key);
    } else {
        hook->key_modifiers &= static_cast<uint16_t>(~modifier_of(key));
    }
    return hook->key_modifiers;
}

void play(InputHook* hook, const InputScriptEvent& e, uint32_t window_id, const InputHookWindow& window,
          std::vector<SDL_Event>* events) {
    // Zeroed so every field the switch leaves alone reads zero. In particular, which stays 0
    // rather than SDL_TOUCH_MOUSEID, so delivery treats scripted mouse events as real ones.
    SDL_Event ev;
    SDL_zero(ev);
    const uint32_t now = SDL_GetTicks();
    switch (e.op) {
        case InputScriptOp::KeyDown:
        case InputScriptOp::KeyUp:
            ev.type = e.op == InputScriptOp::KeyDown ? SDL_KEYDOWN : SDL_KEYUP;
            ev.key.timestamp = now;
            ev.key.windowID = window_id;
            ev.key.state = e.op == InputScriptOp::KeyDown ? SDL_PRESSED : SDL_RELEASED;
            ev.key.keysym.sym = e.key;
            ev.key.keysym.scancode = SDL_GetScancodeFromKey(e.key);
            ev.key.keysym.mod = modifiers_after(hook, e.key, e.op == InputScriptOp::KeyDown);
            break;
        case InputScriptOp::Text:
            ev.type = SDL_TEXTINPUT;
            ev.text.timestamp = now;
            ev.text.windowID = window_id;
            // Copies the terminator too; the parser has already kept the text shorter than the
            // event's buffer.
            std::memcpy(ev.text.text, e.text.c_str(), e.text.size() + 1);
            break;
        case InputScriptOp::MouseMove:
            ev.type = SDL_MOUSEMOTION;
            ev.motion.timestamp = now;
            ev.motion.windowID = window_id;
            {
                InputHookPoint now_at = input_hook_window_to_logical(window, e.x, e.y);
                // The relative motion is taken between the two positions after conversion, so it
                // is in logical units like x and y. The stored position stays in window units.
                InputHookPoint before = input_hook_window_to_logical(window, hook->mouse_x, hook->mouse_y);
                ev.motion.x = now_at.x;
                ev.motion.y = now_at.y;
                ev.motion.xrel = now_at.x - before.x;
                ev.motion.yrel = now_at.y - before.y;
            }
            hook->mouse_x = e.x;
            hook->mouse_y = e.y;
            break;
        case InputScriptOp::MouseDown:
        case InputScriptOp::MouseUp:
            ev.type = e.op == InputScriptOp::MouseDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            ev.button.timestamp = now;
            ev.button.windowID = window_id;
            ev.button.button = static_cast<Uint8>(e.button);
            ev.button.state = e.op == InputScriptOp::MouseDown ? SDL_PRESSED : SDL_RELEASED;
            ev.button.clicks = 1;
            {
                InputHookPoint at = input_hook_window_to_logical(window, e.x, e.y);
                ev.button.x = at.x;
                ev.button.y = at.y;
            }
            break;
        case InputScriptOp::Wheel:
            ev.type = SDL_MOUSEWHEEL;
            ev.wheel.timestamp = now;
            ev.wheel.windowID = window_id;
            ev.wheel.x = e.x;
            ev.wheel.y = e.y;
            ev.wheel.preciseX = static_cast<float>(e.x);
            ev.wheel.preciseY = static_cast<float>(e.y);
            ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            break;
        case InputScriptOp::FingerDown:
        case InputScriptOp::FingerMove:
        case InputScriptOp::FingerUp:
            ev.type = e.op == InputScriptOp::FingerDown   ? SDL_FINGERDOWN
                      : e.op == InputScriptOp::FingerMove ? SDL_FINGERMOTION
                                                          : SDL_FINGERUP;
            ev.tfinger.timestamp = now;
            // A fixed device id other than SDL_MOUSE_TOUCHID, so finger_event tracks these fingers
            // instead of dropping them as mouse touches.
            ev.tfinger.touchId = kScriptTouchDevice;
            ev.tfinger.fingerId = e.finger;
            ev.tfinger.x = e.fx;
            ev.tfinger.y = e.fy;
            ev.tfinger.pressure = e.op == InputScriptOp::FingerUp ? 0.0f : 1.0f;
            ev.tfinger.windowID = window_id;
            break;
        case InputScriptOp::FocusLost:
        case InputScriptOp::FocusGained:
            ev.type = SDL_WINDOWEVENT;
            ev.window.timestamp = now;
            ev.window.windowID = window_id;
            ev.window.event = e.op == InputScriptOp::FocusLost ? SDL_WINDOWEVENT_FOCUS_LOST : SDL_WINDOWEVENT_FOCUS_GAINED;
            break;
        case InputScriptOp::PadAttach:
        case InputScriptOp::JoyAttach:
            // Re-attaching an occupied slot first removes the old device.
            detach(hook->devices[e.slot]);
            hook->devices[e.slot] = attach(e, e.op == InputScriptOp::PadAttach);
            // Device lines return here and never append an event.
            return;
        case InputScriptOp::PadDetach:
        case InputScriptOp::JoyDetach:
            detach(hook->devices[e.slot]);
            return;
        case InputScriptOp::PadButton:
        case InputScriptOp::JoyButton:
            if (SDL_Joystick* js = device(hook, e)) SDL_JoystickSetVirtualButton(js, e.button, static_cast<Uint8>(e.value));
            return;
        case InputScriptOp::PadAxis:
        case InputScriptOp::JoyAxis:
            if (SDL_Joystick* js = device(hook, e)) SDL_JoystickSetVirtualAxis(js, e.button, static_cast<Sint16>(e.value));
            return;
        case InputScriptOp::JoyHat:
            if (SDL_Joystick* js = device(hook, e)) SDL_JoystickSetVirtualHat(js, e.button, static_cast<Uint8>(e.value));
            return;
    }
    events->push_back(ev);
}

}  // namespace

InputHook* input_hook_load_from_environment(bool production) {
    const char* path = SDL_getenv("KORVEX_INPUT_SCRIPT");
    // An unset or empty variable means no script, and production builds refuse one even when it is
    // set.
    if (!path || !*path) return nullptr;
    if (production) {
        engine_log_info("Engine", "KORVEX_INPUT_SCRIPT is ignored in a production build.");
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        engine_log_error("Engine", "Couldn't read the input script '%s'", path);
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // SDL drops joystick presses while no window has keyboard focus, and a
    // headless window never gets it: scripted devices must count regardless.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The caller owns the hook and releases it with input_hook_free.
    auto* hook = new InputHook;
    hook->script = input_script_parse(text.str());
    for (const InputScriptError& error : hook->script.errors) {
        engine_log_warn("Engine", "Input script line %d skipped: %s", error.line, error.message.c_str());
    }
    auto& events = hook->script.events;
    // stable_partition keeps file order on both sides while moving the global-tick lines to the
    // end, where they are moved out and erased.
    auto global_begin = std::stable_partition(events.begin(), events.end(),
                                              [](const InputScriptEvent& e) { return !e.global_tick; });
    hook->global_events.assign(std::make_move_iterator(global_begin), std::make_move_iterator(events.end()));
    events.erase(global_begin, events.end());
    auto by_tick = [](const InputScriptEvent& a, const InputScriptEvent& b) { return a.tick < b.tick; };
    // stable_sort keeps lines that share a tick in file order.
    std::stable_sort(events.begin(), events.end(), by_tick);
    std::stable_sort(hook->global_events.begin(), hook->global_events.end(), by_tick);
    engine_log_info("Engine", "Input script '%s': %zu events", path,
                    hook->script.events.size() + hook->global_events.size());
    return hook;
}

InputHookPoint input_hook_window_to_logical(const InputHookWindow& window, int x, int y) {
    const int ww = window.window_w, wh = window.window_h, lw = window.logical_w, lh = window.logical_h;
    // With any unknown size, the position passes through unchanged.
    if (ww <= 0 || wh <= 0 || lw <= 0 || lh <= 0) return {x, y};
    const float want_aspect = static_cast<float>(lw) / static_cast<float>(lh);
    const float real_aspect = static_cast<float>(ww) / static_cast<float>(wh);
    float scale = 0;
    int offset_x = 0, offset_y = 0;
    // Within 0.0001 the aspects count as equal and no offset is used. Otherwise the tighter
    // dimension sets the scale and the other is centred. Example: a 1920x1200 window with a
    // 1280x720 logical size gives scale 1.5 and offset_y (1200 - 1080) / 2 = 60, so window (960,
    // 660) becomes (640, 400).
    if (std::fabs(want_aspect - real_aspect) < 0.0001f) {
        scale = static_cast<float>(ww) / static_cast<float>(lw);
    } else if (want_aspect > real_aspect) {
        scale = static_cast<float>(ww) / static_cast<float>(lw);
        offset_y = (wh - static_cast<int>(std::floor(static_cast<float>(lh) * scale))) / 2;
    } else {
        scale = static_cast<float>(wh) / static_cast<float>(lh);
        offset_x = (ww - static_cast<int>(std::floor(static_cast<float>(lw) * scale))) / 2;
    }
    return {static_cast<int>(std::lround(static_cast<float>(x - offset_x) / scale)),
            static_cast<int>(std::lround(static_cast<float>(y - offset_y) / scale))};
}

void input_hook_play(InputHook* hook, int64_t game_tick, int64_t global_tick, uint32_t window_id,
                     const InputHookWindow& window, std::vector<SDL_Event>* events) {
    auto& all = hook->script.events;
    // Each line plays once, because the cursor only advances; a game_tick lower than before
    // replays nothing. All due game-tick lines run before any global-tick line.
    while (hook->next < all.size() && all[hook->next].tick <= game_tick) {
        play(hook, all[hook->next], window_id, window, events);
        hook->next++;
    }
    auto& global = hook->global_events;
    while (hook->next_global < global.size() && global[hook->next_global].tick <= global_tick) {
        play(hook, global[hook->next_global], window_id, window, events);
        hook->next_global++;
    }
}

void input_hook_update_devices(InputHook* hook) {
    // The main thread's event pump updates joysticks too, but at its own
    // pace; a tick must read the state its own script lines set.
    SDL_JoystickUpdate();
}

void input_hook_free(InputHook* hook) {
    if (!hook) return;
    // Every slot is passed to detach, which ignores empty ones.
    for (SDL_Joystick*& js : hook->devices) detach(js);
    delete hook;
}
