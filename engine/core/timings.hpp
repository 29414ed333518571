// Opt-in measurements for benchmarks: with KORVEX_TIMINGS=path in the
// environment the engine records how long each simulation tick, its draw
// dispatch and each presented frame took, and writes a JSON summary to that
// path at shutdown. Without the variable nothing is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TimingSeries { SimulationTick, DrawDispatch, RenderFrame, Count };

// Reads the environment once at boot.
void timings_init();

// Durations in milliseconds. Each series is written by one thread only.
void timings_add(TimingSeries series, double milliseconds);

// Records that a frame was presented now (main thread only), so a benchmark
// can count the frames shown within any window of the run.
void timings_mark_present();

// Milliseconds between two performance-counter readings.
double timings_elapsed_ms(uint64_t start_counter, uint64_t end_counter);

struct TimingSummary {
    size_t count = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
};
TimingSummary timings_summarize(std::vector<double> samples);

// Writes the summary (all series, frames presented and when, CPU seconds,
// peak resident memory) to the path from the environment.
void timings_write_summary();
