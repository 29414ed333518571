// The main thread's loop: events in, frames out, present; and the orderly
// shutdown that ends the process.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "engine/audio/audio_engine.hpp"
#include "engine/core/command_buffer.hpp"
#include "engine/config/cvars.hpp"
#include "engine/loop/engine.hpp"
#include "engine/core/janitor.hpp"
#include "engine/input/input_controllers.hpp"
#include "engine/input/input_hook.hpp"
#include "engine/logging/log.hpp"
#include "engine/logging/log_publish.hpp"
#include "engine/host/script_location.hpp"
#include "engine/platform/platform.hpp"
#include "engine/net/http_client.hpp"
#include "engine/net/http_server.hpp"
#include "engine/core/timings.hpp"
#include "engine/render/canvas.hpp"
#include "engine/render/frame_executor.hpp"
#include "engine/files/vfs.hpp"

namespace {

struct MainLoopState {
    CommandBuffer* kept_frame = nullptr;  // executed last; re-executed when nothing newer came
    bool presented_once = false;
    // renderer.background_sleep, found once: records live until shutdown,
    // so the loop reads the value without walking the registry each time.
    const CvarStorage* background_sleep = nullptr;
    TickWatchdog watchdog;
};

uint32_t background_sleep_ms(const MainLoopState& state) {
    return state.background_sleep ? cvar_read_uint(*state.background_sleep) : 0;
}

// Collects events into a pooled batch; reacts at once to the few that
// concern the main thread. Returns how many were polled.
int64_t poll_events(Engine* engine, MainLoopState* state) {
    RenderContext* ctx = engine->render;
    // A hangup ends the game as SIGTERM does: through a quit event, which
    // the game sees and the watchdog counts.
    if (korvex::platform::take_hangup_request()) {
        engine_log_info("Engine", "Hangup received (SIGHUP); quitting.");
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    CommandBuffer* batch = buffer_pool_take();
    if (batch) command_buffer_write_i64(batch, 0);
    int64_t count = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                // Still delivered to the simulation as any event; counted
                // here in case the simulation never takes it.
                tick_watchdog_quit_requested(&state->watchdog, SDL_GetTicks64());
                break;
            case SDL_APP_WILLENTERBACKGROUND:
                SDL_AtomicSet(&engine->flags.background, 1);
                SDL_AtomicSet(&engine->flags.reset_schedule, 0);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                SDL_AtomicSet(&engine->flags.background, 0);
                SDL_AtomicSet(&engine->flags.reset_schedule, 1);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.windowID == ctx->window_id && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    SDL_AtomicSet(&engine->flags.resize_occurred, 1);
                    SDL_GetWindowSize(ctx->window, &ctx->window_w, &ctx->window_h);
                    canvas_compute_scaling(ctx);
                    SDL_AtomicSet(&ctx->canvas_changed, 1);
                }
                break;
            default:
                break;
        }
        if (batch) command_buffer_write(batch, &event, sizeof(event));
        count++;
    }
    if (batch) {
        command_buffer_patch(batch, 0, &count, sizeof(count));
        // A batch that could not grow still carries the events written before
        // the failure, so it is queued all the same.
        if (count > 0) {
            buffer_queue_push(&ctx->event_queue, batch);
        } else {
            buffer_pool_return(batch);
        }
    }
    return count;
}

void render_iteration(Engine* engine, MainLoopState* state) {
    RenderContext* ctx = engine->render;
    int64_t events = poll_events(engine, state);
    SDL_AtomicSet(&engine->flags.go, 1);

    if (buffer_queue_count(&ctx->frame_queue) == 0 && state->presented_once) {
        // Nothing new to show: wait briefly for a frame instead of presenting
        // the same picture again and again, which would starve the
        // simulation thread of a core.
        SDL_SemWaitTimeout(ctx->frame_ready, 1);
    }
    // Taken all at once: the simulation thread drops superseded frames from
    // the queue, so a count read earlier may no longer hold.
    CommandBuffer* frames = buffer_queue_take_all(&ctx->frame_queue);

    bool draw = false;
    uint64_t render_start = SDL_GetPerformanceCounter();
    if (frames) {
        // Older frames only catch up on lasting state; the newest is drawn.
        while (frames) {
            CommandBuffer* frame = frames;
            frames = frame->next;
            frame->next = nullptr;
            bool newest = frames == nullptr;
            if (newest || frame->lasting_effects) render_execute_frame(ctx, frame, !newest);
            if (newest) {
                if (state->kept_frame) buffer_pool_return(state->kept_frame);
                state->kept_frame = frame;
            } else {
                buffer_pool_return(frame);
            }
        }
        while (SDL_SemTryWait(ctx->frame_ready) == 0) {
        }
        draw = true;
    } else if (!state->presented_once) {
        render_clear_black(ctx);
        draw = true;
    } else if (events > 0 && state->kept_frame) {
        // Something happened to the window: show the last frame again.
        render_execute_frame(ctx, state->kept_frame, false);
        draw = true;
    }
    if (draw) {
        SDL_RenderPresent(ctx->renderer);
        state->presented_once = true;
        timings_add(TimingSeries::RenderFrame, timings_elapsed_ms(render_start, SDL_GetPerformanceCounter()));
        timings_mark_present();
    }

    uint32_t sleep_ms = background_sleep_ms(*state);
    if (!SDL_AtomicGet(&ctx->keyboard_focus) && sleep_ms != 0) SDL_Delay(sleep_ms);

    // The render rate counts pictures shown, not the short waits between
    // them; its reader sees the time without pictures as it passes.
    if (draw) ctx->render_rate.frame(static_cast<uint32_t>(SDL_GetTicks64()));
}

// Lets the runtime finish (quit! saves what the game keeps) and reads the
// exit status it asks for: a test run with failures, or a script that could
// not start, reports it that way.
int finish_runtime(ScriptHost* host) {
    int status = 0;
    if (host->mrb && !mrb_nil_p(host->runtime)) {
        script_call(host, host->runtime, "quit!");
        mrb_value requested = script_call(host, host->runtime, "exit_status");
        if (mrb_integer_p(requested)) status = static_cast<int>(mrb_integer(requested));
    }
    return status;
}

// Releases everything boot made, in order, and ends the process.
[[noreturn]] void shutdown_and_exit(Engine* engine, MainLoopState* state) {
    // The HTTP worker is stopped and joined before its queue and the
    // unfinished requests are released.
    http_shutdown();
    ScriptHost* host = &engine->script;
    const int status = finish_runtime(host);
    audio_quit();
    if (state->kept_frame) buffer_pool_return(state->kept_frame);
    state->kept_frame = nullptr;
    render_context_destroy(engine->render);
    engine->render = nullptr;
    // What quit! answered is sent; what still waits hears 503.
    http_server_close(http_server_instance());
    if (host->input) {
        input_close_controllers(host->input);
        input_hook_free(host->input->hook);
        host->input->hook = nullptr;
    }
    // The interpreter lives until the process ends; it is not closed.
    janitor_stop();
    timings_write_summary();
    buffer_pool_shutdown();
    cvar_shutdown();
    log_shutdown();
    SDL_Quit();
    vfs_shutdown();
    exit(status);
}

// A tick that runs for seconds is named with the place the interpreter is
// at; a quit request the simulation cannot answer ends the process here,
// with the log written out, instead of leaving it to SIGKILL.
void watch_simulation(Engine* engine, MainLoopState* state) {
    const uint64_t now = SDL_GetTicks64();
    uint64_t elapsed = 0;
    if (tick_watchdog_should_warn(&state->watchdog, engine->tick_stamps, now, &elapsed)) {
        const std::string place = script_location_describe(engine->script.mrb);
        engine_log_warn("Engine", "A tick has been running for %llu s; the game is at %s.",
                        static_cast<unsigned long long>(elapsed / 1000), place.c_str());
        // The simulation thread publishes the log after each tick; this one
        // may never end.
        log_flush_now(200);
    }
    const bool stopped = SDL_AtomicGet(&engine->flags.quit) != 0;
    if (!tick_watchdog_should_force_exit(state->watchdog, stopped, now)) return;
    const std::string place = script_location_describe(engine->script.mrb);
    engine_log_error("Engine",
                     "Quit requested but the game's tick has not returned (the game is at %s); ending the "
                     "process without it.",
                     place.c_str());
    log_flush_now(500, 64 * 1024);
    fflush(stdout);
    fflush(stderr);
    // The simulation thread still runs game code: nothing it uses may be
    // torn down under it, so the process ends without running destructors.
    _exit(1);
}

}  // namespace

void main_loop_run(Engine* engine) {
    MainLoopState state;
    engine->render->render_rate.start(static_cast<uint32_t>(SDL_GetTicks64()));
    if (auto info = cvar_find("renderer.background_sleep")) state.background_sleep = info->storage;

    // The first iteration sets the go flag before the simulation thread exists.
    render_iteration(engine, &state);
    SDL_Thread* simulation = SDL_CreateThread(simulation_thread_main, "simulation", engine);
    if (!simulation) startup_failure("Couldn't create simulation thread: %s", SDL_GetError());

    while (!SDL_AtomicGet(&engine->flags.quit)) {
        render_iteration(engine, &state);
        watch_simulation(engine, &state);
        // Without janitor threads their shared work runs here.
        if (janitor_thread_count() == 0) janitor_run_shared();
    }
    SDL_WaitThread(simulation, nullptr);
    render_iteration(engine, &state);
    shutdown_and_exit(engine, &state);
}
