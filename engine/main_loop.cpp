// The main thread's loop and the orderly shutdown that ends the process.
#include <SDL.h>

#include <cstdlib>

#include "engine/cvars.hpp"
#include "engine/engine.hpp"
#include "engine/janitor.hpp"
#include "engine/log.hpp"
#include "engine/log_publish.hpp"
#include "engine/vfs.hpp"

namespace {

// Releases everything boot made, in reverse dependency order.
[[noreturn]] void shutdown_and_exit(Engine* engine) {
    render_context_destroy(engine->render);
    engine->render = nullptr;
    // The interpreter lives until the process ends; it is not closed.
    janitor_stop();
    cvar_shutdown();
    log_shutdown();
    SDL_Quit();
    vfs_shutdown();
    exit(0);
}

}  // namespace

void main_loop_run(Engine* engine) {
    // Until the simulation thread exists the main thread keeps the window
    // alive: it drains events and presents the cleared canvas until asked to
    // quit (window closed, SIGINT or SIGTERM).
    bool quit = false;
    while (!quit) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) quit = true;
        }
        SDL_SetRenderDrawColor(engine->render->renderer, 0, 0, 0, 255);
        SDL_RenderClear(engine->render->renderer);
        SDL_RenderPresent(engine->render->renderer);
        // Log lines reach the console and the log file once per tick.
        log_publish(nullptr, nullptr);
        // Without janitor threads their shared work runs here.
        janitor_run_shared();
        SDL_Delay(16);
    }
    shutdown_and_exit(engine);
}
