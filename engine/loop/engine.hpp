// Everything boot creates and shutdown releases, owned by the main thread.
#pragma once

#include <string>
#include <vector>

#include "engine/render/texture_atlas.hpp"
#include "engine/config/command_line.hpp"
#include "engine/render/render_context.hpp"
#include "engine/host/script_host.hpp"
#include "engine/loop/tick_watchdog.hpp"

// The flags the main and simulation threads meet through, besides the two
// queues. 32-bit atomics, read and written with SDL's atomic operations.
struct LoopFlags {
    SDL_atomic_t quit{};             // the simulation loop ended: the main loop stops
    SDL_atomic_t go{};               // the main thread runs its loop
    SDL_atomic_t hold{};             // the first tick waits for go
    SDL_atomic_t background{};       // the application is in the background: ticks skip
    SDL_atomic_t reset_schedule{};   // restart the tick grid from now
    SDL_atomic_t resize_occurred{};  // the window changed size since the last tick
};

struct Engine {
    std::vector<std::string> args;
    StartupOptions options;
    std::string installation_dir;   // SDL's base path, ending in "/"
    std::string mounted_game_dir;   // empty when no game directory was mounted
    std::string write_dir;
    ScriptHost script;
    RenderContext* render = nullptr;
    LoopFlags flags;
    TickStamps tick_stamps;  // the simulation thread stamps its ticks here
    TextureAtlasTable texture_atlases;  // empty unless the game is HD
};

// Runs the boot sequence. Any failure ends the process through
// startup_failure; on return the engine is ready for the main loop.
void boot(Engine* engine, std::vector<std::string> args);

// Reports a fatal boot error and ends the process with status 1.
[[noreturn]] void startup_failure(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with status -1 when the runtime object cannot be made
// (its exception has been printed). Logging is shut down first, so the log
// file holds every line queued up to the failure.
[[noreturn]] void runtime_creation_failure();

// Ends the process through startup_failure, naming the method, when the
// runtime object does not answer one of the methods the engine calls on it.
void require_runtime_entry_points(ScriptHost* host);

// True when a message box could be shown to a person: a real display is in
// use and KORVEX_NO_MESSAGEBOX is not set.
bool startup_failure_can_show_message_box();

// Runs until the game or the system asks to quit, then releases everything
// in order and ends the process with status 0.
[[noreturn]] void main_loop_run(Engine* engine);

// The simulation thread's body (started by the main loop).
int simulation_thread_main(void* engine);
