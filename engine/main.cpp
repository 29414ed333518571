// Process entry: boot, then the main loop, which ends the process itself.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "engine/loop/engine.hpp"
#include "engine/platform/platform.hpp"

int main(int argc, char** argv) {
    korvex::platform::keep_freed_memory_for_reuse();
    korvex::platform::install_signal_handling();
    SDL_SetMainReady();
    static Engine engine;
    boot(&engine, korvex::platform::utf8_arguments(argc, argv));
    main_loop_run(&engine);
}
