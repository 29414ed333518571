// Field access on primitive hashes in a game's tick: 10,000 hashes, each
// moved by one read-add-write of a field per tick, written four ways: plain
// h[:key], dot access (h.px, the native field methods that dot access
// defines on first use), the same through the native a_each, and the
// primitive readers of the well-known fields (h.x, h.dx, script methods).
//
// Reported: "per_hash" (time per hash and tick) next to the usual figures.
#include <benchmark/benchmark.h>

#include <mruby.h>

#include "bench_interpreter.hpp"

namespace {

const char* const kSetup =
    "$hashes = Array.new(10000) { |i| { x: i % 1280, y: 0, dx: 1, px: i % 1280, speed: 1, w: 8, h: 8 } }\n"
    "def tick_brackets; $hashes.each { |h| h[:px] = h[:px] + h[:speed] }; nil; end\n"
    "def tick_dot_access; $hashes.each { |h| h.px = h.px + h.speed }; nil; end\n"
    "def tick_dot_access_a_each; $hashes.a_each { |h| h.px = h.px + h.speed }; nil; end\n"
    "def tick_primitive_readers; $hashes.each { |h| h.x = h.x + h.dx }; nil; end\n"
    // The first use of each name goes through method_missing; the ticks
    // measure the calls after it.
    "tick_dot_access\n";

void tick(benchmark::State& state, const char* method) {
    BenchInterpreter& in = bench_interpreter();
    static const bool ready = in.ok && in.run(kSetup);
    if (!ready) {
        state.SkipWithError("the interpreter or the hashes could not be set up");
        return;
    }
    mrb_state* mrb = in.host.mrb;
    mrb_sym name = mrb_intern_cstr(mrb, method);
    for (auto _ : state) {
        int arena = mrb_gc_arena_save(mrb);
        mrb_funcall_argv(mrb, mrb_top_self(mrb), name, 0, nullptr);
        mrb_gc_arena_restore(mrb, arena);
        if (mrb->exc) {
            state.SkipWithError("the tick raised");
            mrb->exc = nullptr;
            return;
        }
    }
    state.counters["per_hash"] = benchmark::Counter(
        10000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Brackets(benchmark::State& state) { tick(state, "tick_brackets"); }
BENCHMARK(BM_Brackets)->Unit(benchmark::kMillisecond);

void BM_DotAccess(benchmark::State& state) { tick(state, "tick_dot_access"); }
BENCHMARK(BM_DotAccess)->Unit(benchmark::kMillisecond);

void BM_DotAccessAEach(benchmark::State& state) { tick(state, "tick_dot_access_a_each"); }
BENCHMARK(BM_DotAccessAEach)->Unit(benchmark::kMillisecond);

void BM_PrimitiveReaders(benchmark::State& state) { tick(state, "tick_primitive_readers"); }
BENCHMARK(BM_PrimitiveReaders)->Unit(benchmark::kMillisecond);

}  // namespace
