/*
 * Keeps benchmark timings in memory and writes them out as JSON at shutdown. timings_init must run
 * first: until it finds a non-empty path, g_enabled stays false and every recording call does
 * nothing. Each series and the list of present times stop growing at kMaxSamples.
 * timings_write_summary sorts a copy of each series to get its median, p99 and max.
 */
#include "engine/core/timings.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "engine/platform/platform.hpp"

namespace {

// Enough for several minutes at 60 Hz; later samples are dropped.
constexpr size_t kMaxSamples = 1 << 16;

bool g_enabled = false;
std::string g_path;
std::vector<double> g_series[static_cast<int>(TimingSeries::Count)];
std::vector<uint64_t> g_presented_at_ms;
// Present times are stored as milliseconds since timings_init, not as raw ticks.
uint64_t g_started_ms = 0;

const char* series_name(TimingSeries series) {
    switch (series) {
        case TimingSeries::SimulationTick: return "simulation_tick_ms";
        case TimingSeries::DrawDispatch: return "draw_dispatch_ms";
        case TimingSeries::RenderFrame: return "render_frame_ms";
        case TimingSeries::Count: break;
    }
    return "unknown";
}

}  // namespace

void timings_init() {
    const char* path = SDL_getenv("KORVEX_TIMINGS");
    // A variable that is set but empty counts as unset.
    g_enabled = path && *path;
    if (!g_enabled) return;
    g_path = path;
    for (auto& series : g_series) series.reserve(4096);
    g_presented_at_ms.reserve(4096);
    g_started_ms = SDL_GetTicks64();
}

void timings_mark_present() {
    if (!g_enabled || g_presented_at_ms.size() >= kMaxSamples) return;
    g_presented_at_ms.push_back(SDL_GetTicks64() - g_started_ms);
}

void timings_add(TimingSeries series, double milliseconds) {
    if (!g_enabled) return;
    auto& samples = g_series[static_cast<int>(series)];
    if (samples.size() < kMaxSamples) samples.push_back(milliseconds);
}

// The counters are unsigned, so their difference is taken before converting to double. For
// example, a difference of 2500 at a frequency of 1,000,000 gives 2.5 ms.
double timings_elapsed_ms(uint64_t start_counter, uint64_t end_counter) {
    return double(end_counter - start_counter) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

// The samples are taken by value, so sorting here leaves the recorded series in their order.
TimingSummary timings_summarize(std::vector<double> samples) {
    TimingSummary summary;
    summary.count = samples.size();
    if (samples.empty()) return summary;
    std::sort(samples.begin(), samples.end());
    // With an even count this picks the upper middle: for 4 samples, index 2.
    summary.median = samples[samples.size() / 2];
    // For 200 samples the index is 198. For 10 samples it is 9, which is the max.
    summary.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    summary.max = samples.back();
    return summary;
}

void timings_write_summary() {
    if (!g_enabled) return;
    FILE* out = fopen(g_path.c_str(), "w");
    // If the file cannot be opened, nothing is written and there is no report.
    if (!out) return;
    fprintf(out, "{\n");
    for (int i = 0; i < static_cast<int>(TimingSeries::Count); i++) {
        TimingSummary s = timings_summarize(g_series[i]);
        fprintf(out, "  \"%s\": {\"count\": %zu, \"median\": %.4f, \"p99\": %.4f, \"max\": %.4f},\n",
                series_name(static_cast<TimingSeries>(i)), s.count, s.median, s.p99, s.max);
    }
    // This counts the RenderFrame samples, not the entries in presented_at_ms.
    fprintf(out, "  \"frames_presented\": %zu,\n", g_series[static_cast<int>(TimingSeries::RenderFrame)].size());
    fprintf(out, "  \"presented_at_ms\": [");
    for (size_t i = 0; i < g_presented_at_ms.size(); i++) {
        fprintf(out, "%s%llu", i ? ", " : "", static_cast<unsigned long long>(g_presented_at_ms[i]));
    }
    fprintf(out, "],\n");
    fprintf(out, "  \"cpu_seconds\": %.3f,\n", korvex::platform::process_cpu_seconds());
    fprintf(out, "  \"peak_resident_bytes\": %llu\n}\n",
            static_cast<unsigned long long>(korvex::platform::peak_resident_bytes()));
    fclose(out);
}
