// Throughput of the draw command records: writing solids and sprites into a
// frame (as plain records, and through the script-value conversion the
// native bridge uses) and reading a frame of them back.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include "engine/core/command_buffer.hpp"
#include "engine/render/draw_commands.hpp"
#include "engine/render/frame_executor.hpp"

namespace {

constexpr int kRecordsPerFrame = 1000;

// A frame buffer reused across iterations, as the pool reuses them: after
// the first frame it has grown to its working size and nothing allocates.
struct Frame {
    CommandBuffer buffer;
    Frame() = default;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame() { SDL_free(buffer.data); }

    void begin() {
        command_buffer_reset(&buffer);
        command_buffer_write_i32(&buffer, 0);
        command_buffer_write_i32(&buffer, kFrameFormatVersion);
        draw_write_pass_block(&buffer, {1, false});
        draw_write_pass_header(&buffer, {});
    }
    void end() { draw_write_end_pass(&buffer); }
};

DrawSolid solid_at(int i) { return {float(i % 1280), float(i % 720), 0, 16, 16, i & 255, 128, 64, 255, 1}; }

DrawSprite sprite_at(int i) {
    DrawSprite s;
    s.path = "sprites/hero.png";
    s.x = float(i % 1280);
    s.y = float(i % 720);
    s.w = 32;
    s.h = 32;
    s.angle = float(i % 360);
    return s;
}

void fill_solids(Frame& frame) {
    frame.begin();
    for (int i = 0; i < kRecordsPerFrame; i++) draw_write_solid(&frame.buffer, solid_at(i));
    frame.end();
}

void fill_sprites(Frame& frame) {
    frame.begin();
    for (int i = 0; i < kRecordsPerFrame; i++) draw_write_sprite(&frame.buffer, sprite_at(i));
    frame.end();
}

void report(benchmark::State& state, const Frame& frame) {
    state.SetItemsProcessed(state.iterations() * kRecordsPerFrame);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.buffer.used));
}

void BM_EncodeSolid(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) {
        fill_solids(frame);
        benchmark::DoNotOptimize(frame.buffer.data);
    }
    report(state, frame);
}
BENCHMARK(BM_EncodeSolid);

void BM_EncodeSprite(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) {
        fill_sprites(frame);
        benchmark::DoNotOptimize(frame.buffer.data);
    }
    report(state, frame);
}
BENCHMARK(BM_EncodeSprite);

// The path the native bridge takes for draw_sprite_4: 23 script values
// through the conversion rules and path resolution, then the record.
void BM_QueueSpriteFromScriptValues(benchmark::State& state) {
    Frame frame;
    DrawSpriteArgs args;
    args.path = DrawValue::string("sprites/hero.png");
    args.w = DrawValue::integer_value(32);
    args.h = DrawValue::integer_value(32);
    args.a = DrawValue::integer_value(255);
    args.angle_anchor_x = DrawValue::real_value(0.5);
    args.flip_horizontally = DrawValue::boolean(true);
    args.blend = DrawValue::integer_value(1);
    for (auto _ : state) {
        frame.begin();
        for (int i = 0; i < kRecordsPerFrame; i++) {
            args.x = DrawValue::integer_value(i % 1280);
            args.y = DrawValue::real_value(double(i % 720) + 0.5);
            draw_queue_sprite(&frame.buffer, args);
        }
        frame.end();
        benchmark::DoNotOptimize(frame.buffer.data);
    }
    report(state, frame);
}
BENCHMARK(BM_QueueSpriteFromScriptValues);

void decode(benchmark::State& state, Frame& frame) {
    DrawRecord record;
    for (auto _ : state) {
        DrawFrameReader reader(&frame.buffer);
        int64_t count = 0;
        while (reader.next(&record) == DrawReadStatus::Record) count++;
        if (count != kRecordsPerFrame + 3) state.SkipWithError("the frame did not read back whole");
        benchmark::DoNotOptimize(record);
    }
    report(state, frame);
}

void BM_DecodeSolid(benchmark::State& state) {
    Frame frame;
    fill_solids(frame);
    decode(state, frame);
}
BENCHMARK(BM_DecodeSolid);

void BM_DecodeSprite(benchmark::State& state) {
    Frame frame;
    fill_sprites(frame);
    decode(state, frame);
}
BENCHMARK(BM_DecodeSprite);

}  // namespace
