/*
 * Dispatches each SDL event by type into named bridge calls, converting mouse and touch positions
 * to canvas units on the way. Window focus changes also set the shared atomic flags when they are
 * present. Touches are kept in the state's record list, each stamped with a rising order number
 * that the script sees instead of SDL's finger id. The first finger down while no finger owns the
 * mouse also drives mouse_move and button 1, and SDL's own synthetic mouse events for touches are
 * dropped so each press is reported once.
 */
#include "engine/input/input_events.hpp"

#include <algorithm>

#include "engine/input/input_controllers.hpp"

namespace {

using Args = std::vector<BridgeArg>;
BridgeArg I(int64_t v) { return BridgeArg::integer(v); }
BridgeArg B(bool v) { return BridgeArg::boolean(v); }

void set_flag(SDL_atomic_t* flag, int value) {
    if (flag) SDL_AtomicSet(flag, value);
}

void window_event(InputEventContext* ctx, const SDL_WindowEvent& w) {
    // Events for other windows are ignored, so the focus flags track only this window.
    if (w.windowID != ctx->window_id) return;
    switch (w.event) {
        case SDL_WINDOWEVENT_ENTER:
            set_flag(ctx->mouse_focus, 1);
            ctx->bridge->call("window_mouse_focus_changed", {B(true)});
            break;
        case SDL_WINDOWEVENT_LEAVE:
            set_flag(ctx->mouse_focus, 0);
            ctx->bridge->call("window_mouse_focus_changed", {B(false)});
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            set_flag(ctx->keyboard_focus, 1);
            ctx->bridge->call("window_keyboard_focus_changed", {B(true)});
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            set_flag(ctx->keyboard_focus, 0);
            ctx->bridge->call("window_keyboard_focus_changed", {B(false)});
            break;
        default:
            break;
    }
}

TouchRecord* find_touch(InputState* s, SDL_TouchID touch, SDL_FingerID finger) {
    for (TouchRecord& r : s->touches) {
        if (r.touch == touch && r.finger == finger) return &r;
    }
    return nullptr;
}

// True only for the finger that currently stands in for the mouse; a match needs both the device
// id and the finger id.
bool is_mouse_finger(const InputState* s, const SDL_TouchFingerEvent& f) {
    return s->has_mouse_finger && s->mouse_touch == f.touchId && s->mouse_finger == f.fingerId;
}

void finger_event(InputEventContext* ctx, const SDL_TouchFingerEvent& f) {
    InputState* s = ctx->state;
    InputBridge* b = ctx->bridge;
    CanvasPoint p = input_touch_to_canvas(ctx->canvas, f.x, f.y);
    if (f.type == SDL_FINGERDOWN) {
        // The mouse's own touches are already reported as mouse events.
        if (f.touchId == SDL_MOUSE_TOUCHID) return;
        // The record takes the current order number. The counter wraps from INT32_MAX back to 1,
        // so orders stay positive; after 3 the next one is 4.
        TouchRecord r{f.touchId, f.fingerId, s->touch_order};
        s->touch_order = s->touch_order == INT32_MAX ? 1 : s->touch_order + 1;
        // Inserted at the front, so the list runs newest first.
        s->touches.insert(s->touches.begin(), r);
        b->call("finger_down", {I(r.order), I(p.x), I(p.y)});
        // Only one finger owns the mouse at a time. Fingers already down when it lifts do not take
        // over; only the next new finger does.
        if (!s->has_mouse_finger) {
            s->has_mouse_finger = true;
            s->mouse_touch = f.touchId;
            s->mouse_finger = f.fingerId;
            b->call("mouse_move", {I(p.x), I(p.y)});
            b->call("mouse_button_pressed", {I(1)});
        }
        return;
    }
    TouchRecord* r = find_touch(s, f.touchId, f.fingerId);
    // Motion or release of a finger never seen going down, such as one of the mouse's own touches,
    // is dropped.
    if (!r) return;
    // Copied because the erase below would leave r pointing at a moved element.
    const int32_t order = r->order;
    if (f.type == SDL_FINGERMOTION) {
        if (is_mouse_finger(s, f)) b->call("mouse_move", {I(p.x), I(p.y)});
        b->call("finger_move", {I(order), I(p.x), I(p.y)});
    } else {
        if (is_mouse_finger(s, f)) {
            s->has_mouse_finger = false;
            b->call("mouse_button_up", {I(1)});
        }
        // The pointer's distance from data() gives the record's index in the list.
        s->touches.erase(s->touches.begin() + (r - s->touches.data()));
        b->call("finger_up", {I(order)});
    }
}

}  // namespace

void input_deliver_event(InputEventContext* ctx, const SDL_Event& e) {
    InputBridge* b = ctx->bridge;
    switch (e.type) {
        case SDL_QUIT:
            ctx->quit_seen = true;
            break;
        case SDL_WINDOWEVENT:
            window_event(ctx, e.window);
            break;
        case SDL_KEYDOWN:
            b->call("key_down_raw", {I(static_cast<int32_t>(e.key.keysym.sym)), I(e.key.keysym.mod)});
            break;
        case SDL_KEYUP:
            b->call("key_up_raw", {I(static_cast<int32_t>(e.key.keysym.sym)), I(e.key.keysym.mod)});
            break;
        case SDL_TEXTINPUT:
            b->call("textinput", {BridgeArg::text(e.text.text)});
            break;
        case SDL_MOUSEMOTION:
            // Touches already produce mouse calls through finger_event, so SDL's touch-made mouse
            // events are skipped here, as they are for buttons and the wheel.
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            {
                CanvasPoint p = input_mouse_to_canvas(ctx->canvas, e.motion.x, e.motion.y);
                b->call("mouse_move_relative", {I(p.x), I(p.y), I(e.motion.xrel), I(e.motion.yrel)});
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which != SDL_TOUCH_MOUSEID) b->call("mouse_button_pressed", {I(e.button.button)});
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID) b->call("mouse_button_up", {I(e.button.button)});
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.which != SDL_TOUCH_MOUSEID) {
                // The third argument tells the script whether the platform reports the wheel
                // direction as flipped.
                b->call("mouse_wheel", {I(e.wheel.x), I(e.wheel.y), B(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)});
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            finger_event(ctx, e.tfinger);
            break;
        case SDL_JOYAXISMOTION:
            b->call("rawjoystick_axis", {I(e.jaxis.which), I(e.jaxis.axis), I(e.jaxis.value)});
            break;
        case SDL_JOYHATMOTION:
            b->call("rawjoystick_hat", {I(e.jhat.which), I(e.jhat.hat), I(e.jhat.value)});
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            b->call("rawjoystick_button", {I(e.jbutton.which), I(e.jbutton.button), B(e.jbutton.state == SDL_PRESSED)});
            break;
        case SDL_JOYDEVICEADDED:
            input_raw_joystick_added(ctx->bridge, e.jdevice.which, ctx->config_ui);
            break;
        case SDL_JOYDEVICEREMOVED:
            input_raw_joystick_removed(ctx->bridge, e.jdevice.which);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            input_controller_added(ctx->state, ctx->bridge, e.cdevice.which, ctx->config_ui);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            input_controller_removed(ctx->state, ctx->bridge, e.cdevice.which);
            break;
        default:
            break;
    }
}
