// The boot sequence: everything between process entry and the first tick, in
// one fixed order. Every failure here is fatal.
#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/audio/audio_engine.hpp"
#include "engine/core/command_buffer.hpp"
#include "engine/config/cvars.hpp"
#include "engine/loop/engine.hpp"
#include "engine/input/input_hook.hpp"
#include "engine/input/input_state.hpp"
#include "engine/core/janitor.hpp"
#include "engine/files/installed_files.hpp"
#include "engine/logging/log.hpp"
#include "engine/platform/platform.hpp"
#include "engine/config/metadata.hpp"
#include "engine/core/timings.hpp"
#include "engine/files/vfs.hpp"

namespace {

// Engine variables read directly from their storage by the main loop and
// the renderer.
CvarStorage g_renderer_fullscreen;
CvarStorage g_renderer_start_headless;
CvarStorage g_renderer_vsync;
CvarStorage g_renderer_background_sleep;
CvarStorage g_controller_config_ui;

bool register_renderer_cvars() {
    return cvar_register("renderer.fullscreen", CVAR_TYPE_BOOL, "True if we should use the whole display",
                         &g_renderer_fullscreen, "false") &&
           cvar_register("renderer.start_headless", CVAR_TYPE_BOOL, "True if we shouldn't show a window at startup",
                         &g_renderer_start_headless, "false") &&
           cvar_register("renderer.vsync", CVAR_TYPE_BOOL, "True if we should sync-to-vblank when presenting",
                         &g_renderer_vsync, "true") &&
           cvar_register("renderer.background_sleep", CVAR_TYPE_UINT,
                         "Milliseconds to sleep per frame when in the background (zero to disable)",
                         &g_renderer_background_sleep, "50");
}

bool register_controller_cvars() {
    return cvar_register("controller.config_ui", CVAR_TYPE_INT,
                         "Use the controller config UI? 0==for unknown joysticks, 1==for all joysticks, -1==for no "
                         "joysticks",
                         &g_controller_config_ui, "0");
}

// Read by the HTTP server when it starts. Off, it listens on the loopback
// interfaces only: its developer routes run code.
bool register_http_server_cvars() {
    return cvar_register("httpserver.all_interfaces", CVAR_TYPE_BOOL,
                         "True if the HTTP server should listen on every interface, not only on this machine's "
                         "loopback (other machines can then reach it)",
                         nullptr, "false");
}

std::string metadata_string(const char* name) {
    auto info = cvar_find(name);
    return info ? cvar_read_string(*info->storage) : std::string();
}

int metadata_int(const char* name) {
    auto info = cvar_find(name);
    return info ? cvar_read_int(*info->storage) : 0;
}

bool metadata_bool(const char* name) {
    auto info = cvar_find(name);
    return info && cvar_read_bool(*info->storage);
}

// Marker files only count when they really exist on some root.
bool marker_present(const char* path) { return vfs_mtime(path) > 0; }

void feed_controller_mappings(const char* path) {
    std::string text;
    if (!vfs_read_whole(path, &text)) return;
    SDL_RWops* rw = SDL_RWFromConstMem(text.data(), static_cast<int>(text.size()));
    if (rw) SDL_GameControllerAddMappingsFromRW(rw, 1);
}

}  // namespace

bool startup_failure_can_show_message_box() {
    if (SDL_getenv("KORVEX_NO_MESSAGEBOX")) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) driver = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0)) return false;
    // With no display server there is nobody to click the box away.
    return SDL_getenv("DISPLAY") != nullptr || SDL_getenv("WAYLAND_DISPLAY") != nullptr;
}

void startup_failure(const char* fmt, ...) {
    if (log_is_initialized() && !log_is_started()) log_start();
    log_shutdown();

    char message[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);

    fprintf(stderr, "\n\n%s:\n%s\n\n", "Startup failure!", message);
    fflush(stderr);
    if (startup_failure_can_show_message_box()) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Startup failure!", message, nullptr);
    }
    vfs_shutdown();
    SDL_Quit();
    exit(1);
}

void runtime_creation_failure() {
    log_shutdown();
    exit(-1);
}

void boot(Engine* engine, std::vector<std::string> args) {
    engine->args = std::move(args);

    // 1. The first tick will wait until the main thread runs its loop.
    SDL_AtomicSet(&engine->flags.go, 0);
    SDL_AtomicSet(&engine->flags.hold, 1);

    // Benchmarks ask for timings through the environment.
    timings_init();

    // 2.
    if (SDL_Init(0) != 0) startup_failure("SDL_Init(0) failed: %s", SDL_GetError());

    // 3.
    if (!log_init()) startup_failure("Failed to initialize logging: %s", SDL_GetError());

    // 4-6.
    if (!register_renderer_cvars()) startup_failure("Failed to register engine cvars: %s", SDL_GetError());
    if (!metadata_register_cvars()) startup_failure("Failed to register engine cvars: %s", SDL_GetError());
    if (!register_controller_cvars()) startup_failure("Failed to register engine cvars: %s", SDL_GetError());
    if (!register_http_server_cvars()) startup_failure("Failed to register engine cvars: %s", SDL_GetError());

    // 7.
    std::string failure;
    if (!scan_command_line(engine->args, &engine->options, &failure)) startup_failure("%s", failure.c_str());

    // 8-9.
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) startup_failure("SDL_Init(SDL_INIT_VIDEO) failed: %s", SDL_GetError());
    // Dropped files and text arrive as heap strings that a copied event
    // batch would leak; the engine does not use them.
    SDL_EventState(SDL_DROPFILE, SDL_IGNORE);
    SDL_EventState(SDL_DROPTEXT, SDL_IGNORE);

    // 10.
    if (!buffer_pool_init()) startup_failure("Thread initialization failed");

    // 11. Never fails: too few processors or failed threads only mean fewer threads.
    janitor_start();

    // 12.
    const char* argv0 = engine->args.empty() ? nullptr : engine->args[0].c_str();
    const char* game_arg = engine->options.game_directory ? engine->options.game_directory->c_str() : nullptr;
    if (!vfs_boot_mount(argv0, game_arg, &engine->installation_dir, &engine->mounted_game_dir, &failure)) {
        startup_failure("%s", failure.c_str());
    }

    // 13. Missing or incomplete metadata only logs.
    metadata_read("metadata/game_metadata.txt");

    // 14-15.
    if (engine->options.production || marker_present("metadata/KORVEX_PRODUCTION_BUILD")) {
        metadata_force_set("game_metadata.deployment", "1");
    }
    if (marker_present("metadata/KORVEX_REMOTE_HOTLOAD")) {
        metadata_force_set("game_metadata.remote_hotload", "1");
    }
    const bool production = metadata_bool("game_metadata.deployment");

    // 16.
    engine_log_info("Engine", "Game Dir: %s",
                    engine->mounted_game_dir.empty() ? "(null)" : engine->mounted_game_dir.c_str());
    engine_log_info("Engine", "Game ID: %s", metadata_string("game_metadata.gameid").c_str());
    engine_log_info("Engine", "Game Title: %s", metadata_string("game_metadata.gametitle").c_str());
    engine_log_info("Engine", "Game Version: %s", metadata_string("game_metadata.version").c_str());
    engine_log_info("Engine", "Game Package ID: %s", metadata_string("game_metadata.packageid").c_str());
    engine_log_info("Engine", "Game Developer ID: %s", metadata_string("game_metadata.devid").c_str());
    engine_log_info("Engine", "Game Developer Title: %s", metadata_string("game_metadata.devtitle").c_str());
    engine_log_info("Engine", "Production Build: %s", production ? "yes" : "no");
    engine_log_info("Engine", "Remote Hotload: %s", metadata_bool("game_metadata.remote_hotload") ? "yes" : "no");
    // Both cases still start (an empty window, or the default game), which
    // leaves a new developer guessing: say what is missing.
    if (engine->mounted_game_dir.empty() && !vfs_exists("app")) {
        engine_log_warn("Engine",
                        "No game folder: put your game in a folder named 'mygame' beside the executable, or name "
                        "its folder on the command line (korvex <folder>).");
    } else if (!vfs_exists("metadata/game_metadata.txt")) {
        engine_log_warn("Engine",
                        "No metadata/game_metadata.txt in the game folder: running as 'hello-SDL' with default "
                        "settings. Add that file (devid, devtitle, gameid, gametitle, version) to name your game.");
    }

    // 17. The game's own file; the player's file follows once the write
    // directory, where a production build keeps it, is mounted.
    if (!cvar_load_file("metadata/cvars.txt", &failure)) startup_failure("%s", failure.c_str());

    // 18-19.
    if (!vfs_boot_write_dir(production, metadata_string("game_metadata.devtitle"),
                            metadata_string("game_metadata.gametitle"), engine->installation_dir,
                            &engine->write_dir, &failure)) {
        startup_failure("%s", failure.c_str());
    }
    if (!cvar_load_file("user_cvars.txt", &failure)) startup_failure("%s", failure.c_str());
    protect_installed_files(engine->installation_dir);

    // 20. The log file goes here; its absence is reported by logging itself.
    vfs_mkdir("logs");

    // 21.
    if (!log_start()) startup_failure("Logging startup failed: %s", SDL_GetError());

    // 22-23.
    feed_controller_mappings("metadata/engine_controller_mappings.txt");
    feed_controller_mappings("metadata/game_controller_mappings.txt");
    feed_controller_mappings("user_controller_mappings.txt");
    SDL_SetHint(SDL_HINT_ACCELEROMETER_AS_JOYSTICK, "0");
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

    // 24.
    mrb_state* mrb = script_host_create_interpreter();
    if (!mrb) startup_failure("Couldn't create the interpreter: %s", "out of memory");
    script_host_attach(&engine->script, mrb);
    engine->script.input = new InputState;

    // 25.
    engine->script.production = production;
    if (production) {
        engine->script.base_directory = engine->write_dir;
        engine->script.game_directory = engine->write_dir;
    } else {
        engine->script.base_directory = engine->installation_dir;
        engine->script.game_directory = engine->options.game_directory
                                            ? *engine->options.game_directory
                                            : engine->installation_dir + "/mygame";
    }

    // A process killed in the middle of a save can leave the temporary the
    // save was written to; nothing else would ever remove it.
    {
        int removed = korvex::platform::remove_stale_replace_temporaries(engine->script.game_directory, 3);
        if (engine->script.base_directory != engine->script.game_directory) {
            removed += korvex::platform::remove_stale_replace_temporaries(engine->script.base_directory + "/logs", 1);
        }
        if (removed > 0) {
            engine_log_info("Engine", "Removed %d unfinished save file(s) left by a process that was stopped while saving.",
                            removed);
        }
    }

    // The development input hook reads its script now, before any tick.
    engine->script.input->hook = input_hook_load_from_environment(production);

    // 26.
    script_host_load_runtime_blob(engine->script.mrb);

    // 27. (The tick method's name was interned when the interpreter was attached.)
    std::vector<std::string> dropped;
    engine->script.command_line = join_command_line_for_script(engine->args, &dropped);
    for (const std::string& arg : dropped) {
        SDL_Log("WARNING: ARGV is too long. The following argument will not be sent over: %s.", arg.c_str());
    }
    engine->script.executable_path = engine->args.empty() ? std::string() : engine->args[0];

    // 28. Attribute names for the native draw path are interned with the draw interface.

    // 29.
    engine->render = render_context_create(render_context_settings_from_cvars());
    if (!engine->render) startup_failure("Couldn't create render context: %s", SDL_GetError());

    engine->script.window = engine->render->window;
    engine->render->screenshot_root = engine->script.game_directory;

    // 30.
    if (!audio_init()) startup_failure("Couldn't initialize audio");

    // 31.
    script_host_define_native_classes(&engine->script);
    RuntimeArguments runtime_arguments;
    runtime_arguments.platform = SDL_GetPlatform();
    runtime_arguments.production = production;
    runtime_arguments.vrmode = metadata_int("game_metadata.vrmode");
    runtime_arguments.logical_width = engine->render->logical_w;
    runtime_arguments.logical_height = engine->render->logical_h;
    runtime_arguments.landscape = engine->render->landscape;
    runtime_arguments.remote_hotload = metadata_bool("game_metadata.remote_hotload");
    if (!script_host_create_runtime(&engine->script, runtime_arguments)) {
        // The exception has been printed; nothing can run without the runtime.
        runtime_creation_failure();
    }
    script_host_install_cvar_listener(&engine->script);
    script_host_define_default_tick(&engine->script);

    // 32. Texture atlases load here for HD games.
    // 33.
    engine_log_info("Engine", "Janitor is using %d threads.", janitor_thread_count());
}
