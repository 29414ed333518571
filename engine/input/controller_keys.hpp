// The per-player controller key state machine: which of the 30 key indices
// a controller's buttons, D-pad, sticks and triggers press, and how pressed
// bits become the down / held / up states delivered to the script layer.
// Pure functions: no SDL state, no interpreter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

constexpr int kControllerKeyCount = 30;

enum ControllerKeyState : int32_t { kKeyNone = 0, kKeyDown = 1, kKeyHeld = 2, kKeyUp = 3 };

// Key indices the script layer names (up = 1 ... home = 29); 0 and 5-12 are
// never set.
enum ControllerKeyIndex : int {
    kKeyIndexUp = 1, kKeyIndexDown = 2, kKeyIndexLeft = 3, kKeyIndexRight = 4,
    kKeyIndexStart = 13, kKeyIndexB = 14, kKeyIndexA = 15, kKeyIndexX = 16, kKeyIndexY = 17,
    kKeyIndexL1 = 18, kKeyIndexR1 = 19, kKeyIndexL3 = 20, kKeyIndexR3 = 21, kKeyIndexL2 = 22, kKeyIndexR2 = 23,
    kKeyIndexDirectionalUp = 24, kKeyIndexDirectionalDown = 25, kKeyIndexDirectionalLeft = 26,
    kKeyIndexDirectionalRight = 27, kKeyIndexSelect = 28, kKeyIndexHome = 29,
};

using ControllerKeyStates = std::array<int32_t, kControllerKeyCount>;
using ControllerPressed = std::array<bool, kControllerKeyCount>;

// What a controller reads at one poll, in SDL's terms: buttons indexed by
// SDL_GameControllerButton (A first), axes by SDL_GameControllerAxis
// (left x, left y, right x, right y, left trigger, right trigger).
struct ControllerReading {
    std::array<bool, 15> buttons{};
    std::array<int16_t, 6> axes{};
};

// A stick counts beyond 20000 either way (20001 and -20001, not 20000).
bool controller_stick_beyond(int value, bool positive);
// A trigger counts when value + 20000, wrapped into 16 bits, exceeds 40000.
bool controller_trigger_pressed(int value);

ControllerPressed controller_pressed_keys(const ControllerReading& reading);

// Folds one poll into the states: pressed turns anything but held into down,
// released turns held into up.
void controller_keys_poll(ControllerKeyStates* states, const ControllerPressed& pressed);

// What delivery reports, in index order, advancing each state: down -> held,
// up -> none; held is reported again and stays.
struct ControllerKeyReport {
    int32_t kind;  // kKeyDown, kKeyHeld or kKeyUp
    int index;
};
std::vector<ControllerKeyReport> controller_keys_deliver(ControllerKeyStates* states);
