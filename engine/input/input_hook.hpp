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
    InputScript script;       // game-tick events sorted by tick, file order kept within one
    std::vector<InputScriptEvent> global_events;  // the "gN" lines, sorted the same way
    size_t next = 0;          // first event not yet played
    size_t next_global = 0;   // first global-tick event not yet played
    std::array<SDL_Joystick*, kInputScriptSlots> devices{};
    int mouse_x = 0, mouse_y = 0;  // for the relative motion of the next move
    uint16_t key_modifiers = 0;    // SDL modifier bits the script's keys have set
};

// Reads the file named by KORVEX_INPUT_SCRIPT; null when unset, in a
// production build, or when the file cannot be read (logged). Unreadable
// lines are logged once each with their number and skipped.
InputHook* input_hook_load_from_environment(bool production);

// The window and the renderer's logical size, for placing mouse positions.
struct InputHookWindow {
    int window_w = 0, window_h = 0;    // window units
    int logical_w = 0, logical_h = 0;  // the renderer's logical size
};

struct InputHookPoint {
    int x = 0, y = 0;
};

// Where SDL's renderer puts a real mouse event at window position (x, y):
// the logical size is scaled to fit the window and centred in it
// (letterboxed or pillarboxed); rounded to the nearest logical unit, so a
// script's positions land where its author computed them. Computed here
// rather than asked of the renderer, which belongs to the render thread
// (and changes its own scale while it draws labels).
InputHookPoint input_hook_window_to_logical(const InputHookWindow& window, int x, int y);

// Plays every event due by game_tick (and every "gN" event due by
// global_tick, after them): device operations happen at once,
// input events are appended to events for this tick's delivery.
// Mouse positions are window pixels in the script; they reach the engine in
// the renderer's logical units, as SDL's real mouse events do.
void input_hook_play(InputHook* hook, int64_t game_tick, int64_t global_tick, uint32_t window_id,
                     const InputHookWindow& window, std::vector<SDL_Event>* events);

// Brings virtual device state into SDL's joystick state before polling.
void input_hook_update_devices(InputHook* hook);

void input_hook_free(InputHook* hook);
