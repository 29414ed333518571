// Cost of the frame walk per primitive: a real interpreter with the script
// layer and the runtime, one output collection filled with N primitives of
// one form, and the walk run over it again and again into a reused frame.
// The per-frame work (pixel arrays, passes, headers, sixteen collections) is
// included and spread over the N primitives.
//
// Reported: "per_primitive" (time per primitive) next to the usual figures.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <string>

#include "bench_interpreter.hpp"
#include "engine/core/command_buffer.hpp"
#include "engine/render/draw_dispatch.hpp"
#include "engine/render/frame_executor.hpp"

namespace {

// Fills the main output's collection with N primitives made by `make` (a
// Ruby expression of i) and makes the main output the frame's only pass.
void walk(benchmark::State& state, const char* collection, const char* make) {
    BenchInterpreter& in = bench_interpreter();
    if (!in.ok) {
        state.SkipWithError("the interpreter could not be set up");
        return;
    }
    const int64_t count = state.range(0);
    char code[1024];
    snprintf(code, sizeof(code),
             "$args.passes.clear\n$args.outputs.clear\n"
             "%lld.times { |i| $args.outputs.%s << (%s) }\n"
             "$args.outputs.tick\n$args.passes << $args.outputs\nnil",
             static_cast<long long>(count), collection, make);
    if (!in.run(code)) {
        state.SkipWithError("the primitives could not be made");
        return;
    }
    CommandBuffer frame;
    int64_t records = 0;
    for (auto _ : state) {
        command_buffer_reset(&frame);
        command_buffer_write_i32(&frame, 0);
        command_buffer_write_i32(&frame, kFrameFormatVersion);
        in.host.current_frame = &frame;
        draw_dispatch_frame(&in.host, &frame);
        in.host.current_frame = nullptr;
        benchmark::DoNotOptimize(frame.data);
        records = static_cast<int64_t>(frame.used);
    }
    in.host.current_frame = nullptr;
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_primitive"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    state.counters["frame_bytes"] = static_cast<double>(records);
    SDL_free(frame.data);
    in.run("$args.passes.clear\n$args.outputs.clear\nnil");
}

void BM_HashSprites(benchmark::State& state) {
    walk(state, "sprites", "{ x: i % 1280, y: i % 720, w: 32, h: 32, path: 'sprites/hero.png' }");
}
BENCHMARK(BM_HashSprites)->Arg(1000)->Arg(10000);

void BM_HashSolids(benchmark::State& state) {
    walk(state, "solids", "{ x: i % 1280, y: i % 720, w: 8, h: 8, r: 200, g: 100, b: 50 }");
}
BENCHMARK(BM_HashSolids)->Arg(1000)->Arg(10000);

void BM_ArraySprites(benchmark::State& state) {
    walk(state, "sprites", "[i % 1280, i % 720, 32, 32, 'sprites/hero.png']");
}
BENCHMARK(BM_ArraySprites)->Arg(1000)->Arg(10000);

void BM_OpenEntitySprites(benchmark::State& state) {
    walk(state, "sprites",
         "$args.state.new_entity(:sprite, x: i % 1280, y: i % 720, w: 32, h: 32, path: 'sprites/hero.png')");
}
BENCHMARK(BM_OpenEntitySprites)->Arg(1000)->Arg(10000);

void BM_StrictEntitySprites(benchmark::State& state) {
    walk(state, "sprites",
         "$args.state.new_entity_strict(:sprite, x: i % 1280, y: i % 720, w: 32, h: 32, path: 'sprites/hero.png')");
}
BENCHMARK(BM_StrictEntitySprites)->Arg(1000)->Arg(10000);

void BM_HashLabels(benchmark::State& state) {
    walk(state, "labels", "{ x: i % 1280, y: i % 720, text: 'score', size_enum: 2, r: 255 }");
}
BENCHMARK(BM_HashLabels)->Arg(1000)->Arg(10000);

void BM_HashLines(benchmark::State& state) {
    walk(state, "lines", "{ x: i % 1280, y: i % 720, x2: 100, y2: 100, r: 255 }");
}
BENCHMARK(BM_HashLines)->Arg(1000)->Arg(10000);

}  // namespace
