// The thread "simulation": owns the interpreter and runs one tick sixty
// times a second on a fixed time grid.
#include <SDL.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/loop/engine.hpp"
#include "engine/ffi/ffi_audio.hpp"
#include "engine/ffi/ffi_http_server.hpp"
#include "engine/ffi/ffi_input_bridge.hpp"
#include "engine/host/hot_reload.hpp"
#include "engine/input/input_controllers.hpp"
#include "engine/input/input_events.hpp"
#include "engine/input/input_hook.hpp"
#include "engine/logging/log.hpp"
#include "engine/logging/log_publish.hpp"
#include "engine/net/http_client.hpp"
#include "engine/core/rate_counter.hpp"
#include "engine/core/timings.hpp"
#include "engine/render/draw_commands.hpp"
#include "engine/render/frame_executor.hpp"
#include "engine/render/draw_dispatch.hpp"
#include "engine/render/render_pass.hpp"

namespace {

// How far tick starts land from the 60 Hz grid, for the shutdown summary.
struct GridStatistics {
    static constexpr size_t kSamples = 4096;
    double late_us[kSamples] = {};
    size_t count = 0;  // ticks measured (the ring keeps the last kSamples)
    uint64_t first_counter = 0;
    uint64_t last_counter = 0;

    void add(uint64_t start, uint64_t target, uint64_t frequency) {
        if (count == 0) first_counter = start;
        last_counter = start;
        double late = start >= target ? double(start - target) : -double(target - start);
        late_us[count % kSamples] = late * 1e6 / double(frequency);
        count++;
    }
};

struct SimulationState {
    Engine* engine = nullptr;
    RateCounter tick_rate;
    uint64_t next_fps_log_ms = 1000;
    bool first_frame_done = false;
    uint64_t first_frame_ms = 0;
    bool quit_event_seen = false;
    GridStatistics grid;
};

void log_grid_statistics(const GridStatistics& grid, uint64_t frequency) {
    if (grid.count < 2) return;
    size_t n = grid.count < GridStatistics::kSamples ? grid.count : GridStatistics::kSamples;
    std::vector<double> samples(grid.late_us, grid.late_us + n);
    std::sort(samples.begin(), samples.end());
    double seconds = double(grid.last_counter - grid.first_counter) / double(frequency);
    engine_log_spam("Engine",
                    "Simulation ran %zu ticks in %.2f s (%.2f per second); tick start after the grid: median %.0f "
                    "us, p99 %.0f us, max %.0f us",
                    grid.count, seconds, seconds > 0 ? double(grid.count - 1) / seconds : 0.0,
                    samples[n / 2], samples[std::min(n - 1, n * 99 / 100)], samples[n - 1]);
}

void publish_log_entry(void* context, const LogEntry* entry) {
    auto* engine = static_cast<Engine*>(context);
    ScriptHost* host = &engine->script;
    mrb_state* mrb = host->mrb;
    mrb_value args[4] = {mrb_int_value(mrb, entry->level), mrb_int_value(mrb, entry->ticks),
                         mrb_str_new_cstr(mrb, entry->subsystem), mrb_str_new_cstr(mrb, entry->message)};
    script_call(host, host->runtime, "new_log_entry", 4, args);
}

// The canvas transform as input translation reads it this tick.
InputCanvas input_canvas(RenderContext* ctx) {
    RenderPassState* pass = render_pass_state(ctx);
    InputCanvas c;
    c.scale = ctx->scale > 0 ? ctx->scale : 1.0f;
    c.offset_x = ctx->offset_x;
    c.offset_y = ctx->offset_y;
    c.output_w = pass->output_w;
    c.output_h = pass->output_h;
    c.scale_percent = ctx->scale_percent;
    c.logical_w = ctx->logical_w;
    c.logical_h = ctx->logical_h;
    return c;
}

// Delivers every queued event batch, oldest first, and returns the buffers
// to the pool.
void deliver_event_batches(RenderContext* ctx, InputEventContext* input) {
    while (CommandBuffer* batch = buffer_queue_pop(&ctx->event_queue)) {
        int64_t count = 0;
        if (command_buffer_read(batch, &count, sizeof(count))) {
            for (int64_t i = 0; i < count; i++) {
                SDL_Event event;
                if (!command_buffer_read(batch, &event, sizeof(event))) break;
                input_deliver_event(input, event);
            }
        }
        buffer_pool_return(batch);
    }
}

// Everything from outside that the tick's step will see, all through the
// runtime's bridge: controller key states, then the queued events (and the
// test hook's), then sticks and poses, the developer server's requests, the
// canvas sizes and the resize flag.
void deliver_input(SimulationState* state, RuntimeBridge* bridge) {
    Engine* engine = state->engine;
    RenderContext* ctx = engine->render;
    ScriptHost* host = &engine->script;
    InputState* input = host->input;

    // The test hook's events due by the game tick this tick will run (the
    // runtime counts the tick up just before calling the game).
    std::vector<SDL_Event> scripted;
    if (input->hook) {
        int64_t game_tick = 0, global_tick = 0;
        if (ffi_game_tick_count(host, &game_tick) && ffi_global_tick_count(host, &global_tick)) {
            RenderPassState* pass = render_pass_state(ctx);
            InputHookWindow window{ctx->window_w, ctx->window_h, pass->output_w, pass->output_h};
            input_hook_play(input->hook, game_tick + 1, global_tick + 1, ctx->window_id, window, &scripted);
        }
    }

    input_deliver_controller_keys(input, bridge);

    InputEventContext events;
    events.state = input;
    events.bridge = bridge;
    events.canvas = input_canvas(ctx);
    events.window_id = ctx->window_id;
    events.keyboard_focus = &ctx->keyboard_focus;
    events.mouse_focus = &ctx->mouse_focus;
    events.config_ui = input_config_ui();
    deliver_event_batches(ctx, &events);
    for (const SDL_Event& event : scripted) input_deliver_event(&events, event);
    if (events.quit_seen) state->quit_event_seen = true;

    if (input->hook) input_hook_update_devices(input->hook);
    input_poll_controllers(input);
    input_deliver_analogs_and_poses(input, bridge);

    ffi_http_server_deliver(host);

    // Only once the renderer has seen a grid: before that the sizes have no
    // origin to be measured from.
    RenderPassState* pass = render_pass_state(ctx);
    if (pass->grid_known && SDL_AtomicGet(&ctx->canvas_changed)) {
        SDL_AtomicSet(&ctx->canvas_changed, 0);
        DeviceAndRenderSizes sizes = input_device_and_render_sizes(events.canvas, pass->allscreen, pass->centred_grid != 0);
        std::vector<BridgeArg> args;
        for (int v : sizes.ints) args.push_back(BridgeArg::integer(v));
        args.push_back(BridgeArg::real(sizes.native_scale));
        args.push_back(BridgeArg::integer(sizes.native_scale_enum));
        bridge->call("device_and_render_sizes", args);
    }

    const bool resized = SDL_AtomicGet(&engine->flags.resize_occurred) != 0;
    SDL_AtomicSet(&engine->flags.resize_occurred, 0);
    bridge->call("set_resize_occurred", {BridgeArg::boolean(resized)});
}

// Frames with lasting effects cannot be dropped; when the renderer falls
// this far behind on them, the simulation waits for it instead of letting
// the queue (and memory) grow without end.
constexpr int kMaxQueuedFrames = 8;

void wait_for_renderer(Engine* engine, int queued) {
    RenderContext* ctx = engine->render;
    while (queued > kMaxQueuedFrames && !SDL_AtomicGet(&engine->flags.quit)) {
        SDL_Delay(1);
        queued = buffer_queue_count(&ctx->frame_queue);
    }
}

// A fresh frame from the pool with its header, and the grid origin the
// game changed since the last frame; null when the pool is exhausted.
CommandBuffer* start_frame(ScriptHost* host) {
    CommandBuffer* frame = buffer_pool_take();
    if (!frame) return nullptr;
    command_buffer_write_i32(frame, 0);
    command_buffer_write_i32(frame, kFrameFormatVersion);
    host->current_frame = frame;
    if (host->grid_origin_pending) {
        draw_write_grid_origin(frame, {host->grid_origin_x, host->grid_origin_y, host->grid_origin_y_direction});
        host->grid_origin_pending = false;
    }
    return frame;
}

// Counts this tick, logs both rates once a second and hands them to the
// runtime. A log timer that fell behind restarts from now rather than firing
// in a burst; the first line waits until the rates have been measured over
// a window, since before that there is nothing to say.
void report_frame_rates(SimulationState* state) {
    Engine* engine = state->engine;
    ScriptHost* host = &engine->script;
    uint64_t now = SDL_GetTicks64();
    uint32_t simulation_fps = rate_counter_frame(&state->tick_rate, static_cast<uint32_t>(now));
    uint32_t render_fps = engine->render->render_rate.rate(static_cast<uint32_t>(now));
    if (now >= state->next_fps_log_ms && rate_counter_measured(state->tick_rate, static_cast<uint32_t>(now))) {
        engine_log_spam("Engine", "Simulation fps: %u", simulation_fps);
        engine_log_spam("Render", "Render fps: %u", render_fps);
        state->next_fps_log_ms += 1000;
        if (state->next_fps_log_ms <= now) state->next_fps_log_ms = now + 1000;
    }
    mrb_value fps[2] = {mrb_int_value(host->mrb, simulation_fps), mrb_int_value(host->mrb, render_fps)};
    script_call(host, host->runtime, "current_fps", 2, fps);
}

// The runtime's step on the millisecond clock: it runs the due simulation
// steps (the game's tick among them). After a hot reload the runtime hears
// that the files it asked for are in.
void run_script_step(ScriptHost* host, int reloaded) {
    mrb_value ticks = mrb_int_value(host->mrb, static_cast<mrb_int>(SDL_GetTicks64()));
    script_call_sym(host, host->runtime, host->sym_sdl_tick, 1, &ticks);
    if (reloaded > 0) script_call(host, host->runtime, "reload_complete");
}

// Walks the outputs into the frame, stamps it with its time since the first
// frame and queues it for the main thread. A frame that overflowed its
// buffer is dropped whole rather than drawn in part.
void dispatch_frame(SimulationState* state, CommandBuffer* frame) {
    Engine* engine = state->engine;
    RenderContext* ctx = engine->render;
    ScriptHost* host = &engine->script;
    uint64_t dispatch_start = SDL_GetPerformanceCounter();
    draw_dispatch_frame(host, frame);
    timings_add(TimingSeries::DrawDispatch, timings_elapsed_ms(dispatch_start, SDL_GetPerformanceCounter()));

    host->current_frame = nullptr;
    uint64_t finished = SDL_GetTicks64();
    if (!state->first_frame_done) {
        state->first_frame_done = true;
        state->first_frame_ms = finished;
    }
    int32_t elapsed = static_cast<int32_t>(finished - state->first_frame_ms);
    command_buffer_patch(frame, 0, &elapsed, sizeof(elapsed));
    if (frame->overflow) {
        buffer_pool_return(frame);
    } else {
        // Frames the renderer has not reached and that only draw are
        // superseded by this one; what remains queued is bounded below.
        int queued = buffer_queue_push_superseding(&ctx->frame_queue, frame);
        SDL_SemPost(ctx->frame_ready);
        wait_for_renderer(engine, queued);
    }
}

// What follows the frame: the sounds reconciled with `args.audio`, the HTTP
// client's events delivered to their requests, the log's queued lines
// published to the runtime. True when the game asked to quit.
bool finish_tick(SimulationState* state) {
    ScriptHost* host = &state->engine->script;
    audio_sync_sources(host);
    http_pump();
    mrb_value quit = script_call(host, host->runtime, "quit_requested?");
    log_publish(publish_log_entry, state->engine);
    return mrb_test(quit);
}

// One tick; false ends the simulation loop.
bool run_tick(SimulationState* state) {
    Engine* engine = state->engine;
    ScriptHost* host = &engine->script;

    // In the background nothing runs and events stay queued.
    if (SDL_AtomicGet(&engine->flags.background)) return true;

    CommandBuffer* frame = start_frame(host);
    if (!frame) return false;

    // Every interpreter object this tick makes is released at its end.
    int arena = mrb_gc_arena_save(host->mrb);
    int reloaded = hot_reload_pass(host);
    report_frame_rates(state);
    RuntimeBridge bridge(host);
    deliver_input(state, &bridge);
    run_script_step(host, reloaded);
    dispatch_frame(state, frame);
    bool quit_requested = finish_tick(state);
    mrb_gc_arena_restore(host->mrb, arena);

    return !(state->quit_event_seen || quit_requested);
}

}  // namespace

int simulation_thread_main(void* data) {
    auto* engine = static_cast<Engine*>(data);
    LoopFlags& flags = engine->flags;
    // The thread keeps the ordinary priority. Raised above the render thread
    // (and the renderer's own worker threads, which run at the ordinary
    // priority), a busy simulation starves them on a machine with few cores:
    // frames pile up unshown while ticks run back to back.

    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t period = frequency / 60;
    const uint64_t millisecond = frequency / 1000;
    uint64_t base = SDL_GetPerformanceCounter();

    SimulationState state;
    state.engine = engine;
    rate_counter_start(&state.tick_rate, static_cast<uint32_t>(SDL_GetTicks64()));
    state.next_fps_log_ms = 1000;

    if (SDL_AtomicGet(&flags.quit)) {
        SDL_AtomicSet(&flags.quit, 1);
        return 0;
    }
    uint64_t target = base;
    for (;;) {
        // The first tick waits until the main thread runs its loop.
        if (SDL_AtomicGet(&flags.hold) == 1) {
            SDL_AtomicSet(&flags.go, 0);
            while (SDL_AtomicGet(&flags.go) == 0) SDL_Delay(1);
            SDL_AtomicSet(&flags.hold, 0);
            SDL_Delay(1);
            target = SDL_GetPerformanceCounter();
        }
        state.grid.add(SDL_GetPerformanceCounter(), target, frequency);
        uint64_t tick_start = SDL_GetPerformanceCounter();
        tick_stamps_begin(&engine->tick_stamps, SDL_GetTicks64());
        bool keep_going = run_tick(&state);
        tick_stamps_end(&engine->tick_stamps);
        timings_add(TimingSeries::SimulationTick, timings_elapsed_ms(tick_start, SDL_GetPerformanceCounter()));
        if (!keep_going) break;

        if (SDL_AtomicGet(&flags.reset_schedule)) {
            target = SDL_GetPerformanceCounter() - millisecond;
            SDL_AtomicSet(&flags.reset_schedule, 0);
        } else {
            target = base + period;
        }
        // Sleep while the target is 2 ms or more away, then wait out the
        // rest yielding the core to any thread that wants it. A target in
        // the past means the next tick follows at once: ticks catch up on
        // the grid, none is skipped.
        for (;;) {
            uint64_t now = SDL_GetPerformanceCounter();
            if (now >= target) break;
            if (target - now >= 2 * millisecond) {
                SDL_Delay(1);
            } else {
                std::this_thread::yield();
            }
        }
        base = target;
        if (SDL_AtomicGet(&flags.quit)) break;
    }
    SDL_AtomicSet(&flags.quit, 1);
    log_grid_statistics(state.grid, frequency);
    return 0;
}
