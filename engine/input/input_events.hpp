// Translation of one SDL event into calls on the runtime's bridge:
// window focus, keys, text, mouse, touch (the first finger doubling as the
// mouse) and the joystick and controller events.
#pragma once

#include <SDL.h>

#include "engine/input/input_bridge.hpp"
#include "engine/input/input_coordinates.hpp"
#include "engine/input/input_state.hpp"

struct InputEventContext {
    InputState* state = nullptr;
    InputBridge* bridge = nullptr;
    InputCanvas canvas;
    uint32_t window_id = 0;
    SDL_atomic_t* keyboard_focus = nullptr;  // may be null (tests)
    SDL_atomic_t* mouse_focus = nullptr;
    int config_ui = 0;                       // controller.config_ui
    bool quit_seen = false;                  // set by an SDL_QUIT
};

void input_deliver_event(InputEventContext* ctx, const SDL_Event& event);
