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
#include "engine/config/metadata.hpp"
#include "engine/core/timings.hpp"
#include "engine/ffi/ffi_texture_atlas.hpp"
#include "engine/files/vfs.hpp"
#include "engine/files/written_files.hpp"
#include "engine/host/runtime_entry_points.hpp"
#include "engine/platform/platform.hpp"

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

    // From here nothing answers quit events (the box least of all): a quit
    // signal ends the process with the failure's status instead of leaving
    // it to SIGKILL.
    korvex::platform::exit_on_quit_signals(1);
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

void require_runtime_entry_points(ScriptHost* host) {
    if (const char* missing = runtime_missing_entry_point(host)) {
        startup_failure("The runtime object has no method %s, which the engine calls.", missing);
    }
}

namespace {

// SDL's core, logging, the engine's own console variables and the command
// line: what every later phase reports through or reads from.
void start_logging_and_configuration(Engine* engine) {
    if (SDL_Init(0) != 0) startup_failure("SDL_Init(0) failed: %s", SDL_GetError());
    if (!log_init()) startup_failure("Failed to initialize logging: %s", SDL_GetError());
    if (!register_renderer_cvars() || !metadata_register_cvars() || !register_controller_cvars() ||
        !register_http_server_cvars()) {
        startup_failure("Failed to register engine cvars: %s", SDL_GetError());
    }
    std::string failure;
    if (!scan_command_line(engine->args, &engine->options, &failure)) startup_failure("%s", failure.c_str());
}

// Video comes up before the window exists so that the display can be asked
// for its size; the buffer pool and janitor threads carry the log lines and
// frames from here on.
void start_video_and_threads() {
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) startup_failure("SDL_Init(SDL_INIT_VIDEO) failed: %s", SDL_GetError());
    // Dropped files and text arrive as heap strings that a copied event
    // batch would leak; the engine does not use them.
    SDL_EventState(SDL_DROPFILE, SDL_IGNORE);
    SDL_EventState(SDL_DROPTEXT, SDL_IGNORE);
    if (!buffer_pool_init()) startup_failure("Thread initialization failed");
    // Never fails: too few processors or failed threads only mean fewer threads.
    janitor_start();
}

// Mounts the installation and the game, reads the game's metadata and
// decides whether this is a production build (a switch or a marker file).
// Missing or incomplete metadata only logs.
bool mount_game(Engine* engine) {
    std::string failure;
    const char* argv0 = engine->args.empty() ? nullptr : engine->args[0].c_str();
    const char* game_arg = engine->options.game_directory ? engine->options.game_directory->c_str() : nullptr;
    if (!vfs_boot_mount(argv0, game_arg, &engine->installation_dir, &engine->mounted_game_dir, &failure)) {
        startup_failure("%s", failure.c_str());
    }
    metadata_read("metadata/game_metadata.txt");
    if (engine->options.production || marker_present("metadata/KORVEX_PRODUCTION_BUILD")) {
        metadata_force_set("game_metadata.deployment", "1");
    }
    if (marker_present("metadata/KORVEX_REMOTE_HOTLOAD")) {
        metadata_force_set("game_metadata.remote_hotload", "1");
    }
    return metadata_bool("game_metadata.deployment");
}

// Who the game is, in the log's opening lines, and a hint when the game
// folder or its metadata is missing: both cases still start (an empty
// window, or the default game), which leaves a new developer guessing.
void log_game_identity(const Engine* engine, bool production) {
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
    if (engine->mounted_game_dir.empty() && !vfs_exists("app")) {
        engine_log_warn("Engine",
                        "No game folder: put your game in a folder named 'mygame' beside the executable, or name "
                        "its folder on the command line (korvex <folder>).");
    } else if (!vfs_exists("metadata/game_metadata.txt")) {
        engine_log_warn("Engine",
                        "No metadata/game_metadata.txt in the game folder: running as 'hello-SDL' with default "
                        "settings. Add that file (devid, devtitle, gameid, gametitle, version) to name your game.");
    }
}

// The game's cvars, then the write directory (the player's folder in a
// production build) and the player's own cvars kept there, then the log
// file inside it. The log file's absence is reported by logging itself.
void open_write_directory_and_log(Engine* engine, bool production) {
    std::string failure;
    if (!cvar_load_file("metadata/cvars.txt", &failure)) startup_failure("%s", failure.c_str());
    if (!vfs_boot_write_dir(production, metadata_string("game_metadata.devtitle"),
                            metadata_string("game_metadata.gametitle"), engine->installation_dir,
                            &engine->write_dir, &failure)) {
        startup_failure("%s", failure.c_str());
    }
    if (!cvar_load_file("user_cvars.txt", &failure)) startup_failure("%s", failure.c_str());
    protect_installed_files(engine->installation_dir);
    vfs_mkdir("logs");
    if (!log_start()) startup_failure("Logging startup failed: %s", SDL_GetError());
}

// Mappings from the engine, the game and the player, in that order so the
// player's own configuration wins; then the controller subsystem opens the
// pads already attached with them.
void load_controller_mappings() {
    feed_controller_mappings("metadata/engine_controller_mappings.txt");
    feed_controller_mappings("metadata/game_controller_mappings.txt");
    feed_controller_mappings("user_controller_mappings.txt");
    SDL_SetHint(SDL_HINT_ACCELEROMETER_AS_JOYSTICK, "0");
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// A process killed in the middle of a save can leave the temporary the save
// was written to; nothing else would ever remove it.
void remove_unfinished_saves(const ScriptHost& script) {
    int removed = korvex::platform::remove_stale_replace_temporaries(script.game_directory, 3);
    if (script.base_directory != script.game_directory) {
        removed += korvex::platform::remove_stale_replace_temporaries(script.base_directory + "/logs", 1);
    }
    if (removed > 0) {
        engine_log_info("Engine", "Removed %d unfinished save file(s) left by a process that was stopped while saving.",
                        removed);
    }
}

// The interpreter with the script layer loaded, and what the script host
// hands the runtime: where game files are read and written, the input hook
// of a development run, and the command line (arguments too long for the
// script layer are dropped with a warning).
void create_interpreter(Engine* engine, bool production) {
    mrb_state* mrb = script_host_create_interpreter();
    if (!mrb) startup_failure("Couldn't create the interpreter: %s", "out of memory");
    script_host_attach(&engine->script, mrb);
    engine->script.input = new InputState;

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
    // What a development run writes into the game folder is listed there,
    // so that packaging leaves it out.
    written_files_track(production ? std::string() : engine->script.game_directory);
    remove_unfinished_saves(engine->script);
    // The development input hook reads its script now, before any tick.
    engine->script.input->hook = input_hook_load_from_environment(production);

    script_host_load_runtime_blob(engine->script.mrb);

    std::vector<std::string> dropped;
    engine->script.command_line = join_command_line_for_script(engine->args, &dropped);
    for (const std::string& arg : dropped) {
        SDL_Log("WARNING: ARGV is too long. The following argument will not be sent over: %s.", arg.c_str());
    }
    engine->script.executable_path = engine->args.empty() ? std::string() : engine->args[0];
}

// The window, the renderer and the audio device: the last things that can
// fail for reasons outside the game.
void open_window_and_audio(Engine* engine) {
    engine->render = render_context_create(render_context_settings_from_cvars());
    if (!engine->render) startup_failure("Couldn't create render context: %s", SDL_GetError());
    engine->script.window = engine->render->window;
    engine->render->screenshot_root = engine->script.game_directory;
    if (!audio_init()) startup_failure("Couldn't initialize audio");
}

// The native classes and the single runtime object the engine drives the
// game through. An exception while creating it has been printed already;
// nothing can run without the runtime.
void create_runtime(Engine* engine, bool production) {
    script_host_define_native_classes(&engine->script);
    RuntimeArguments runtime_arguments;
    runtime_arguments.platform = SDL_GetPlatform();
    runtime_arguments.production = production;
    runtime_arguments.vrmode = metadata_int("game_metadata.vrmode");
    runtime_arguments.logical_width = engine->render->logical_w;
    runtime_arguments.logical_height = engine->render->logical_h;
    runtime_arguments.landscape = engine->render->landscape;
    runtime_arguments.remote_hotload = metadata_bool("game_metadata.remote_hotload");
    if (!script_host_create_runtime(&engine->script, runtime_arguments)) runtime_creation_failure();
    require_runtime_entry_points(&engine->script);
    script_host_install_cvar_listener(&engine->script);
    script_host_define_default_tick(&engine->script);
}

// HD games draw the scaled variants of their images ("hero@200.png") at the
// scale percents they were made for; the table is built once, here.
void load_texture_atlases(Engine* engine) {
    if (!metadata_bool("game_metadata.hd")) return;
    engine->texture_atlases.scale_percent = &engine->render->scale_percent;
    const int loaded = ffi_texture_atlas_load(&engine->script, metadata_string("game_metadata.sprites_directory"),
                                              &engine->texture_atlases);
    texture_atlas_install(&engine->texture_atlases);
    engine_log_debug("Engine", "Texture atlases: %d images with scaled variants.", loaded);
}

}  // namespace

void boot(Engine* engine, std::vector<std::string> args) {
    engine->args = std::move(args);

    // The first tick waits until the main thread has rendered once.
    SDL_AtomicSet(&engine->flags.go, 0);
    SDL_AtomicSet(&engine->flags.hold, 1);

    // Benchmarks ask for timings through the environment.
    timings_init();

    start_logging_and_configuration(engine);
    start_video_and_threads();
    const bool production = mount_game(engine);
    log_game_identity(engine, production);
    open_write_directory_and_log(engine, production);
    load_controller_mappings();
    create_interpreter(engine, production);
    open_window_and_audio(engine);
    create_runtime(engine, production);
    load_texture_atlases(engine);

    engine_log_info("Engine", "Janitor is using %d threads.", janitor_thread_count());
}
