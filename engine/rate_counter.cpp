/*
 * Reports a frame rate from a ring of eight closed windows, keeping running sums so each call
 * divides total frames by total milliseconds over the ring plus the open window.
 */
#include "engine/rate_counter.hpp"

void rate_counter_start(RateCounter* counter, uint32_t now_ms) {
    *counter = RateCounter{};
    counter->window_start = now_ms;
}

uint32_t rate_counter_frame(RateCounter* c, uint32_t now_ms) {
    c->count++;
    uint32_t elapsed = now_ms - c->window_start;
    // The frame that reaches 125 ms closes the window and counts in it; its slot's old values
    // leave the sums.
    if (elapsed > 124) {
        c->length_sum -= c->lengths[c->slot];
        c->frame_sum -= c->frames[c->slot];
        c->lengths[c->slot] = elapsed;
        c->frames[c->slot] = c->count;
        c->length_sum += elapsed;
        c->frame_sum += c->count;
        c->slot = (c->slot + 1) % RateCounter::kSlots;
        c->window_start = now_ms;
        c->count = 0;
        elapsed = 0;
    }
    // In floating point: the very first window has no length yet.
    double seconds = (static_cast<double>(elapsed) + static_cast<double>(c->length_sum)) / 1000.0;
    if (seconds <= 0.0) return 0;
    return static_cast<uint32_t>(static_cast<double>(c->count + c->frame_sum) / seconds + 0.5);
}
