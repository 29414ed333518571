/*
 * Maps one controller reading to pressed key indices and runs the per-key state machine that turns
 * pressed bits into down, held and up reports. controller_pressed_keys feeds controller_keys_poll,
 * which folds the bits into the stored states. controller_keys_deliver then reports them and
 * advances down to held and up to none, so a poll must come between two deliveries for a state to
 * change.
 */
#include "engine/input/controller_keys.hpp"

#include <SDL.h>

bool controller_stick_beyond(int value, bool positive) { return positive ? value > 20000 : value < -20000; }

bool controller_trigger_pressed(int value) {
    // Some drivers report triggers over the whole signed range; the wrap
    // makes "beyond 20000" hold in either direction.
    return static_cast<uint16_t>(value + 20000) > 40000;
}

ControllerPressed controller_pressed_keys(const ControllerReading& r) {
    ControllerPressed p{};
    auto button = [&](SDL_GameControllerButton b) { return r.buttons[b]; };
    const int lx = r.axes[SDL_CONTROLLER_AXIS_LEFTX], ly = r.axes[SDL_CONTROLLER_AXIS_LEFTY];
    const int rx = r.axes[SDL_CONTROLLER_AXIS_RIGHTX], ry = r.axes[SDL_CONTROLLER_AXIS_RIGHTY];
    // The four directions take the D-pad or either stick; indices 24 to 27 below take the D-pad
    // alone.
    p[kKeyIndexUp] = button(SDL_CONTROLLER_BUTTON_DPAD_UP) || controller_stick_beyond(ly, false) ||
                     controller_stick_beyond(ry, false);
    p[kKeyIndexDown] = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || controller_stick_beyond(ly, true) ||
                       controller_stick_beyond(ry, true);
    p[kKeyIndexLeft] = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || controller_stick_beyond(lx, false) ||
                       controller_stick_beyond(rx, false);
    p[kKeyIndexRight] = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || controller_stick_beyond(lx, true) ||
                        controller_stick_beyond(rx, true);
    p[kKeyIndexStart] = button(SDL_CONTROLLER_BUTTON_START);
    p[kKeyIndexB] = button(SDL_CONTROLLER_BUTTON_B);
    p[kKeyIndexA] = button(SDL_CONTROLLER_BUTTON_A);
    p[kKeyIndexX] = button(SDL_CONTROLLER_BUTTON_X);
    p[kKeyIndexY] = button(SDL_CONTROLLER_BUTTON_Y);
    p[kKeyIndexL1] = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    p[kKeyIndexR1] = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    p[kKeyIndexL3] = button(SDL_CONTROLLER_BUTTON_LEFTSTICK);
    p[kKeyIndexR3] = button(SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    p[kKeyIndexL2] = controller_trigger_pressed(r.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT]);
    p[kKeyIndexR2] = controller_trigger_pressed(r.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT]);
    p[kKeyIndexDirectionalUp] = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
    p[kKeyIndexDirectionalDown] = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    p[kKeyIndexDirectionalLeft] = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    p[kKeyIndexDirectionalRight] = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    p[kKeyIndexSelect] = button(SDL_CONTROLLER_BUTTON_BACK);
    p[kKeyIndexHome] = button(SDL_CONTROLLER_BUTTON_GUIDE);
    return p;
}

void controller_keys_poll(ControllerKeyStates* states, const ControllerPressed& pressed) {
    for (int i = 0; i < kControllerKeyCount; i++) {
        int32_t& s = (*states)[i];
        if (pressed[i]) {
            // A press while the key is down or up makes it down again, so a key released and
            // pressed again between deliveries reports down, not up.
            if (s != kKeyHeld) s = kKeyDown;
        } else if (s == kKeyHeld) {
            s = kKeyUp;
        }
    }
}

std::vector<ControllerKeyReport> controller_keys_deliver(ControllerKeyStates* states) {
    std::vector<ControllerKeyReport> reports;
    for (int i = 0; i < kControllerKeyCount; i++) {
        int32_t& s = (*states)[i];
        // Each delivery of a held key reports it again; a key in state none produces no report.
        switch (s) {
            case kKeyDown:
                reports.push_back({kKeyDown, i});
                s = kKeyHeld;
                break;
            case kKeyHeld:
                reports.push_back({kKeyHeld, i});
                break;
            case kKeyUp:
                reports.push_back({kKeyUp, i});
                s = kKeyNone;
                break;
            default:
                break;
        }
    }
    return reports;
}
