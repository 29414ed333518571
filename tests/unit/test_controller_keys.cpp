// Controller key indices from buttons, sticks and triggers, and the
// down / held / up state machine.
#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/input/controller_keys.hpp"

namespace {

// Walks every key index in ascending order and keeps those marked pressed, so each case compares
// against a sorted list; a reading with nothing pressed gives an empty vector.
std::vector<int> pressed_indices(const ControllerReading& r) {
    ControllerPressed p = controller_pressed_keys(r);
    std::vector<int> out;
    for (int i = 0; i < kControllerKeyCount; i++)
        if (p[i]) out.push_back(i);
    return out;
}

TEST(ControllerKeys, SticksAndTriggersCountBeyondTwentyThousand) {
    struct Case {
        int axis, value;
        std::vector<int> expected;
    };
    // An axis counts only when its magnitude is strictly above 20000: 20000 and -20000 give
    // nothing, while 20001 and -20001 give the key. Both sticks share the same direction keys:
    // positive X is right, negative X is left, negative Y is up and positive Y is down. Triggers
    // also go by magnitude, so -20001 on the right trigger still presses R2.
    const std::vector<Case> cases = {
        {SDL_CONTROLLER_AXIS_LEFTX, 20000, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, 20001, {kKeyIndexRight}},
        {SDL_CONTROLLER_AXIS_LEFTX, -20000, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, -20001, {kKeyIndexLeft}},
        {SDL_CONTROLLER_AXIS_RIGHTX, 32767, {kKeyIndexRight}},
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, {kKeyIndexUp}},
        {SDL_CONTROLLER_AXIS_RIGHTY, 20001, {kKeyIndexDown}},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000, {}},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20001, {kKeyIndexL2}},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -20001, {kKeyIndexR2}},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -20000, {}},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0, {}},
    };
    for (const Case& c : cases) {
        ControllerReading r;
        // Each case builds its own reading and sets just the one axis under test.
        r.axes[c.axis] = static_cast<int16_t>(c.value);
        EXPECT_EQ(pressed_indices(r), c.expected) << "axis " << c.axis << " value " << c.value;
    }
}

TEST(ControllerKeys, ButtonsMapToTheirIndicesAndTheDpadToBothDirectionKeys) {
    struct Case {
        SDL_GameControllerButton button;
        std::vector<int> expected;
    };
    // Face, menu, shoulder and stick-click buttons each give one index. Each D-pad direction gives
    // two: a direction index from 1 to 4 and a second index from 24 to 27.
    const std::vector<Case> cases = {
        {SDL_CONTROLLER_BUTTON_A, {15}},          {SDL_CONTROLLER_BUTTON_B, {14}},
        {SDL_CONTROLLER_BUTTON_X, {16}},          {SDL_CONTROLLER_BUTTON_Y, {17}},
        {SDL_CONTROLLER_BUTTON_START, {13}},      {SDL_CONTROLLER_BUTTON_BACK, {28}},
        {SDL_CONTROLLER_BUTTON_GUIDE, {29}},      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {18}},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {19}}, {SDL_CONTROLLER_BUTTON_LEFTSTICK, {20}},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, {21}}, {SDL_CONTROLLER_BUTTON_DPAD_UP, {1, 24}},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, {2, 25}}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, {3, 26}},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {4, 27}},
    };
    for (const Case& c : cases) {
        ControllerReading r;
        r.buttons[c.button] = true;
        EXPECT_EQ(pressed_indices(r), c.expected) << SDL_GameControllerGetStringForButton(c.button);
    }
}

// Polls then delivers, tick by tick, as the simulation does (delivery of a
// tick comes before its poll).
std::vector<std::string> run(const std::vector<bool>& a_pressed) {
    // Delivery comes before polling within each tick, so a press polled at tick t is reported at
    // t+1. The loop runs one tick past the input so the last release can still be delivered. For
    // {false,true,true,true,false}: the press polled at tick 1 is delivered as down at 2, the
    // polls at ticks 2 and 3 give held at 3 and 4, and the release polled at 4 gives up at 5.
    ControllerKeyStates states{};
    std::vector<std::string> out;
    for (size_t tick = 0; tick <= a_pressed.size(); tick++) {
        for (const auto& r : controller_keys_deliver(&states)) {
            out.push_back(std::to_string(tick) + (r.kind == kKeyDown ? " down " : r.kind == kKeyHeld ? " held " : " up ") +
                          std::to_string(r.index));
        }
        ControllerPressed p{};
        // Past the end of the input the key reads as released, which produces the final up.
        if (tick < a_pressed.size()) p[kKeyIndexA] = a_pressed[tick];
        controller_keys_poll(&states, p);
    }
    return out;
}

TEST(ControllerKeys, AKeyHeldForNTicksGivesOneDownNMinusOneHeldsAndOneUpATickLater) {
    EXPECT_EQ(run({false, true, true, true, false}),
              (std::vector<std::string>{"2 down 15", "3 held 15", "4 held 15", "5 up 15"}));
    // A one-tick press gives a down followed directly by an up, with no held in between.
    EXPECT_EQ(run({true, false, true, false}), (std::vector<std::string>{"1 down 15", "2 up 15", "3 down 15", "4 up 15"}));
    // A key that is never pressed yields no reports at all.
    EXPECT_TRUE(run({false, false}).empty());
}

}  // namespace
