// The development test hook: with KORVEX_INPUT_SCRIPT=FILE (ignored in
// production builds) the engine plays the input script in FILE, so tests of
// a headless run see input exactly as a player's. Events due at a game tick
// join that tick's delivery through the same translation as SDL's own;
// virtual game controllers and joysticks are driven through SDL so their
// state is what the tick's polling reads.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/input/input_script.hpp"

struct InputHook {
    InputScript script;       // events sorted by tick, file order kept within one
    size_t next = 0;          // first event not yet played
    std::array<SDL_Joystick*, kInputScriptSlots> devices{};
    int mouse_x = 0, mouse_y = 0;  // for the relative motion of the next move
    uint16_t key_modifiers = 0;    // SDL modifier bits the script's keys have set
};

// Reads the file named by KORVEX_INPUT_SCRIPT; null when unset, in a
// production build, or when the file cannot be read (logged). Unreadable
// lines are logged once each with their number and skipped.
InputHook* input_hook_load_from_environment(bool production);

// Plays every event due by game_tick: device operations happen at once,
// input events are appended to events for this tick's delivery.
// Mouse positions are window pixels in the script; the renderer maps them
// into its logical units as SDL does for real mouse events.
void input_hook_play(InputHook* hook, int64_t game_tick, uint32_t window_id, SDL_Renderer* renderer,
                     std::vector<SDL_Event>* events);

// Brings virtual device state into SDL's joystick state before polling.
void input_hook_update_devices(InputHook* hook);

void input_hook_free(InputHook* hook);
