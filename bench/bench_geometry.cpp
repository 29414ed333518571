// Cost of the geometry searches per call, through a real interpreter with
// the script layer and the runtime, next to the same searches written in
// Ruby: find_collisions over N rects, find_intersect_rect against N rects
// (a probe that misses every one, so the whole Array is read, and a probe
// that hits about halfway), and the native tree alone without the
// interpreter. Rects are hashes { x:, y:, w:, h: } of 4-40 units on the
// 1280 × 720 canvas, from a seeded generator.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_interpreter.hpp"
#include "engine/render/geometry.hpp"

namespace {

// The Ruby helpers of this program: seeded rects and the searches written
// in Ruby that the native ones are measured against.
const char* const kGeometryHelpers =
    "$seed = 20261213\n"
    "def bench_random(n)\n"
    "  $seed = ($seed * 1103515245 + 12345) % 2147483648\n"
    "  $seed % n\n"
    "end\n"
    "def bench_rects(n)\n"
    "  $seed = 20261213\n"
    "  Array.new(n) { { x: bench_random(1240), y: bench_random(680), w: 4 + bench_random(37), h: 4 + bench_random(37) } }\n"
    "end\n"
    // The overlap test of intersect_rect? in Ruby, reading the rects the way
    // game code does (the Hash readers).
    "def ruby_intersect?(a, b, t = 0.1)\n"
    "  !(t + b.x > a.x + a.w - t || a.x + t > b.x + b.w - t || t + b.y > a.y + a.h - t || a.y + t > b.y + b.h - t)\n"
    "end\n"
    "def ruby_find_intersect_rect(rect, rects)\n"
    "  rects.find { |r| ruby_intersect?(rect, r) }\n"
    "end\n"
    "def ruby_find_collisions(rects)\n"
    "  result = {}\n"
    "  rects.each do |a|\n"
    "    hit = rects.find { |b| !b.equal?(a) && a.x + a.w >= b.x && a.x <= b.x + b.w && a.y + a.h >= b.y && a.y <= b.y + b.h }\n"
    "    result[a] = hit if hit\n"
    "  end\n"
    "  result\n"
    "end\n"
    "$miss = { x: -100, y: -100, w: 10, h: 10 }\n"
    "nil";

// The shared benchmark interpreter with the helpers above loaded once.
struct Interpreter {
    BenchInterpreter& shared = bench_interpreter();
    bool ok = shared.ok && shared.run(kGeometryHelpers);

    bool run(const std::string& code) { return shared.run(code); }
};

Interpreter& interpreter() {
    static Interpreter instance;
    return instance;
}

// Makes $rects of N rects (and $hit, a probe overlapping only the rect in
// the middle of the Array), then times `call` once per iteration.
void time_call(benchmark::State& state, const char* call) {
    Interpreter& in = interpreter();
    if (!in.ok) {
        state.SkipWithError("the interpreter could not be set up");
        return;
    }
    char code[512];
    snprintf(code, sizeof(code),
             "$rects = bench_rects(%lld)\n"
             "middle = $rects[$rects.length / 2]\n"
             "$hit = { x: middle[:x] + 1, y: middle[:y] + 1, w: 1, h: 1 }\n"
             "$rects.each_with_index { |r, i| r[:x] += 2000 if i < $rects.length / 2 && Lumo::Geometry.intersect_rect?(r, $hit) }\n"
             "nil",
             static_cast<long long>(state.range(0)));
    if (!in.run(code)) {
        state.SkipWithError("the rects could not be made");
        return;
    }
    // Compiled once into a method, so the loop times the call alone.
    if (!in.run(std::string("def bench_call\n") + call + "\nend\nnil")) {
        state.SkipWithError("the call could not be compiled");
        return;
    }
    mrb_state* mrb = in.shared.host.mrb;
    for (auto _ : state) {
        int arena = mrb_gc_arena_save(mrb);
        mrb_funcall(mrb, mrb_top_self(mrb), "bench_call", 0);
        bool raised = script_host_print_exception(mrb);
        mrb_gc_arena_restore(mrb, arena);
        if (raised) {
            state.SkipWithError("the call raised");
            return;
        }
    }
}

void BM_FindCollisionsNative(benchmark::State& state) {
    time_call(state, "Lumo::Geometry.find_collisions($rects)");
}
BENCHMARK(BM_FindCollisionsNative)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Every pair, in Ruby: 1,000 rects only (5,000 would take most of a minute).
void BM_FindCollisionsRubyPairs(benchmark::State& state) {
    time_call(state, "ruby_find_collisions($rects)");
}
BENCHMARK(BM_FindCollisionsRubyPairs)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindIntersectRectNativeMiss(benchmark::State& state) {
    time_call(state, "Lumo::Geometry.find_intersect_rect($miss, $rects)");
}
BENCHMARK(BM_FindIntersectRectNativeMiss)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_FindIntersectRectNativeHalfway(benchmark::State& state) {
    time_call(state, "Lumo::Geometry.find_intersect_rect($hit, $rects)");
}
BENCHMARK(BM_FindIntersectRectNativeHalfway)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_FindIntersectRectRubyMiss(benchmark::State& state) {
    time_call(state, "ruby_find_intersect_rect($miss, $rects)");
}
BENCHMARK(BM_FindIntersectRectRubyMiss)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The scan a game writes with the native test per element.
void BM_FindIntersectRectRubyLoopNativeTest(benchmark::State& state) {
    time_call(state, "$rects.find { |r| $miss.intersect_rect?(r) }");
}
BENCHMARK(BM_FindIntersectRectRubyLoopNativeTest)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The quad tree a game builds once for rects that do not move, then
// searches natively.
void BM_FindIntersectRectQuadTree(benchmark::State& state) {
    Interpreter& in = interpreter();
    if (in.ok) in.run("$tree = Lumo::Geometry.quad_tree_create(bench_rects(10000))\n$probe = { x: 600, y: 300, w: 1, h: 1 }\nnil");
    time_call(state, "Lumo::Geometry.find_intersect_rect_quad_tree($probe, $tree)");
}
BENCHMARK(BM_FindIntersectRectQuadTree)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ProbeHashOfRects(benchmark::State& state) {
    time_call(state, "h = {}; $rects.each { |r| h[r] = r }; h");
}
BENCHMARK(BM_ProbeHashOfRects)->Arg(5000)->Unit(benchmark::kMillisecond);

// The native tree alone: no interpreter, no reading of operands.
void BM_FindCollisionsCore(benchmark::State& state) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> x(0, 1239), y(0, 679), size(4, 40);
    std::vector<GeometryCollisionEntry> entries;
    for (int64_t i = 0; i < state.range(0); i++) {
        entries.push_back({{static_cast<float>(x(random)), static_cast<float>(y(random)),
                            static_cast<float>(size(random)), static_cast<float>(size(random))},
                           static_cast<uint64_t>(i)});
    }
    std::vector<int32_t> hits;
    for (auto _ : state) {
        geometry_find_collisions(entries, hits);
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_FindCollisionsCore)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
