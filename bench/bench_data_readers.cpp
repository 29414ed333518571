// The data readers as games call them, on the game's thread: parse_json on
// documents of 4 MB and 40 MB (an array of ones, and an array of small
// objects), and deserialize_state on a 1 MB save. Each figure is the whole
// call: reading the text and building every script value. The JSON reader
// alone (its own value tree, no interpreter) is measured beside them.
//
// Reported per run: "MB/s" of input next to the usual figures.
#include <benchmark/benchmark.h>

#include <mruby.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include <string>

#include "bench_interpreter.hpp"
#include "engine/net/json_reader.hpp"

namespace {

// "[1,1,...]" of about the given size in bytes.
std::string ones(size_t bytes) {
    std::string text = "[";
    text.reserve(bytes + 2);
    while (text.size() + 2 < bytes) text += "1,";
    text += "1]";
    return text;
}

// An array of {"id":n,"name":"item n","x":1.5,"tags":["a","b"],"on":true}.
std::string objects(size_t bytes) {
    std::string text = "[";
    text.reserve(bytes + 100);
    for (int i = 0; text.size() < bytes; i++) {
        if (i) text += ',';
        std::string n = std::to_string(i);
        text += "{\"id\":" + n + ",\"name\":\"item " + n + "\",\"x\":1.5,\"tags\":[\"a\",\"b\"],\"on\":true}";
    }
    return text + "]";
}

// The text of saved state of about the given size, as the writer writes
// it: the state entity holding an array of records, each one a plain hash
// or (entities) an entity of its own, which loading rebuilds as one.
std::string save(size_t bytes, bool entities) {
    std::string text = "{:entity_id=>1, :entity_keys_by_ref=>{}, :tick_count=>100, :enemies=>[";
    for (int i = 0; text.size() < bytes; i++) {
        if (i) text += ", ";
        std::string n = std::to_string(i);
        text += entities ? "{:entity_id=>" + n + ", :entity_keys_by_ref=>{}, " : std::string("{");
        text += ":x=>" + n + ".25, :y=>-3.0e-05, :hp=>" + n +
                ", :kind=>:goblin, :name=>\"goblin \\\"" + n + "\\\"\\n\", :path=>[[1, 2], [3, 4]], :alive=>true}";
    }
    return text + "]}";
}

void set_text(mrb_state* mrb, const std::string& text) {
    mrb_gv_set(mrb, mrb_intern_lit(mrb, "$bench_text"), mrb_str_new(mrb, text.data(), text.size()));
}

void call(benchmark::State& state, const std::string& text, const char* code) {
    BenchInterpreter& in = bench_interpreter();
    if (!in.ok) {
        state.SkipWithError("the interpreter could not be set up");
        return;
    }
    mrb_state* mrb = in.host.mrb;
    set_text(mrb, text);
    if (!in.run(std::string("$bench_check = (") + code + ")") ||
        mrb_nil_p(mrb_gv_get(mrb, mrb_intern_lit(mrb, "$bench_check")))) {
        state.SkipWithError("the call gave nothing");
        return;
    }
    in.run("$bench_check = nil; GC.start");
    for (auto _ : state) {
        in.run(std::string("$bench_result = (") + code + "); nil");
        state.PauseTiming();
        in.run("$bench_result = nil; GC.start");
        state.ResumeTiming();
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    set_text(mrb, "");
    in.run("GC.start");
}

constexpr size_t kMB = 1000 * 1000;

void BM_ParseJsonOnes(benchmark::State& state) {
    call(state, ones(static_cast<size_t>(state.range(0)) * kMB), "$lumo.parse_json($bench_text)");
}
BENCHMARK(BM_ParseJsonOnes)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseJsonObjects(benchmark::State& state) {
    call(state, objects(static_cast<size_t>(state.range(0)) * kMB), "$lumo.parse_json($bench_text)");
}
BENCHMARK(BM_ParseJsonObjects)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeserializeState(benchmark::State& state) {
    call(state, save(static_cast<size_t>(state.range(0)) * kMB, state.range(1) != 0),
         "$lumo.deserialize_state($bench_text)");
}
// Second argument: 0 records are plain hashes, 1 records are entities.
BENCHMARK(BM_DeserializeState)->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// The saved state reader alone: the values, without rebuilding entities.
void BM_ReadLiteral(benchmark::State& state) {
    call(state, save(static_cast<size_t>(state.range(0)) * kMB, true), "Lumo::LiteralReader.read($bench_text)");
}
BENCHMARK(BM_ReadLiteral)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader and its own tree, without the interpreter.
void BM_JsonReaderTree(benchmark::State& state) {
    std::string text = objects(static_cast<size_t>(state.range(0)) * kMB);
    for (auto _ : state) benchmark::DoNotOptimize(json_parse(text));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_JsonReaderTree)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
