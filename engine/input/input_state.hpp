// Input state the simulation thread keeps between ticks: the four player
// controller slots with their key states and stick values, and the touches
// that are down. Only the simulation thread touches it after boot.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/input/controller_keys.hpp"

constexpr int kPlayerCount = 4;

struct TouchRecord {
    SDL_TouchID touch = 0;
    SDL_FingerID finger = 0;
    int32_t order = 0;
};

struct InputHook;  // engine/input/input_hook.hpp

struct InputState {
    std::array<SDL_GameController*, kPlayerCount> players{};
    std::array<ControllerKeyStates, kPlayerCount> keys{};
    std::array<std::array<int16_t, 4>, kPlayerCount> analog{};  // left x, left y, right x, right y

    // Newest first, as they went down.
    std::vector<TouchRecord> touches;
    int32_t touch_order = 0;
    bool has_mouse_finger = false;
    SDL_TouchID mouse_touch = 0;
    SDL_FingerID mouse_finger = 0;

    InputHook* hook = nullptr;  // development test hook; null when unused
};
