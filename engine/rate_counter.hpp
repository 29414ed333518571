// Frames (or ticks) per second over roughly the last second: eight finished
// windows of at least 125 ms each plus the window in progress.
#pragma once

#include <cstdint>

struct RateCounter {
    static constexpr int kSlots = 8;
    uint32_t count = 0;         // frames in the current window
    uint32_t window_start = 0;  // SDL milliseconds
    uint32_t lengths[kSlots] = {};
    uint32_t frames[kSlots] = {};
    uint64_t length_sum = 0;
    uint64_t frame_sum = 0;
    int slot = 0;
};

void rate_counter_start(RateCounter* counter, uint32_t now_ms);
// Counts one frame at now_ms and returns the current rate (0 before any time
// has passed).
uint32_t rate_counter_frame(RateCounter* counter, uint32_t now_ms);
