// Frames (or ticks) per second over roughly the last second: eight finished
// windows of at least 125 ms each plus the window in progress.
#pragma once

#include <cstdint>
#include <mutex>

struct RateCounter {
    static constexpr int kSlots = 8;
    static constexpr uint32_t kWindowMs = 125;
    uint32_t count = 0;         // frames in the current window
    uint32_t window_start = 0;  // SDL milliseconds
    uint32_t lengths[kSlots] = {};
    uint32_t frames[kSlots] = {};
    uint64_t length_sum = 0;
    uint64_t frame_sum = 0;
    int slot = 0;
};

void rate_counter_start(RateCounter* counter, uint32_t now_ms);
// Counts one frame at now_ms and returns the rate at that moment.
uint32_t rate_counter_frame(RateCounter* counter, uint32_t now_ms);
// The rate at now_ms, without counting a frame: time that passes without
// frames lowers it, so a counter that is no longer fed falls towards 0.
// Until the first window has closed the rate is 0: a few milliseconds with
// one frame in them say nothing about a rate (they would read as 500).
uint32_t rate_counter_rate(const RateCounter& counter, uint32_t now_ms);
// Whether a first window has closed by now_ms, i.e. the rate means something.
bool rate_counter_measured(const RateCounter& counter, uint32_t now_ms);

// A counter fed by one thread and read by another: the render loop counts
// the frames it presents, the simulation thread reads the rate at its own
// clock, so a render loop stuck in one call still shows as a falling rate.
class SharedRateCounter {
public:
    void start(uint32_t now_ms);
    void frame(uint32_t now_ms);
    uint32_t rate(uint32_t now_ms) const;

private:
    mutable std::mutex lock_;
    RateCounter counter_;
};
