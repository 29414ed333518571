// The input script of the development test hook (KORVEX_INPUT_SCRIPT): one
// input event per line, each due at a game tick (or, written "gN", at a
// global tick). This file only reads the
// text; engine/input/input_hook.* plays it. Plain C++ apart from SDL's name
// tables for keys and controller parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class InputScriptOp {
    KeyDown, KeyUp, Text,
    MouseMove, MouseDown, MouseUp, Wheel,
    FingerDown, FingerMove, FingerUp,
    FocusLost, FocusGained,
    PadAttach, PadButton, PadAxis, PadDetach,
    JoyAttach, JoyButton, JoyAxis, JoyHat, JoyDetach,
};

struct InputScriptEvent {
    int64_t tick = 0;
    // Written "gN": due at global tick N, which also counts the steps a
    // paused game does not tick (so input can reach a paused game's console).
    bool global_tick = false;
    int line = 0;  // 1-based, for messages
    InputScriptOp op = InputScriptOp::KeyDown;
    int32_t key = 0;      // SDL key code
    std::string text;     // text input, or a device name (may be empty)
    int x = 0, y = 0;     // mouse position or wheel amounts
    int button = 0;       // mouse button (1 left, 2 middle, 3 right), pad button or joystick button/axis/hat index
    int value = 0;        // pressed (0/1), axis value or hat value
    int64_t finger = 0;
    float fx = 0, fy = 0; // finger position, 0..1
    int slot = 0;         // virtual device slot 0..7
    int axes = 0, buttons = 0, hats = 0;  // joy_attach
    uint16_t vendor = 0, product = 0;     // optional vendor=0x.. product=0x.. on attach lines
};

struct InputScriptError {
    int line = 0;
    std::string message;
};

struct InputScript {
    std::vector<InputScriptEvent> events;  // in file order
    std::vector<InputScriptError> errors;  // one per unreadable line
};

constexpr int kInputScriptSlots = 8;

InputScript input_script_parse(const std::string& text);
