#include "engine/core/rate_counter.hpp"

namespace {

// Milliseconds from start to now; 0 when now is earlier, which happens when
// a reader took its clock just before the writer moved the window on.
uint32_t since(uint32_t start_ms, uint32_t now_ms) {
    uint32_t elapsed = now_ms - start_ms;
    return static_cast<int32_t>(elapsed) < 0 ? 0 : elapsed;
}

void close_window(RateCounter* c, uint32_t length) {
    c->length_sum -= c->lengths[c->slot];
    c->frame_sum -= c->frames[c->slot];
    c->lengths[c->slot] = length;
    c->frames[c->slot] = c->count;
    c->length_sum += length;
    c->frame_sum += c->count;
    c->slot = (c->slot + 1) % RateCounter::kSlots;
    c->window_start += length;
    c->count = 0;
}

// Closes every window that is due by now. A window normally closes on the
// first frame after 124 ms; a longer gap (no frames, or a reader asking long
// after the last one) is cut into empty windows of 125 ms, exactly as if the
// counter had been fed all along, so the frames from before the gap age out
// of the ring. Past a full ring of empty windows more cutting changes nothing.
void advance(RateCounter* c, uint32_t now_ms) {
    const uint32_t window = RateCounter::kWindowMs;
    for (int i = 0; i <= RateCounter::kSlots && since(c->window_start, now_ms) >= window; i++) {
        uint32_t elapsed = since(c->window_start, now_ms);
        close_window(c, elapsed < 2 * window ? elapsed : window);
    }
    uint32_t left = since(c->window_start, now_ms);
    if (left >= window) c->window_start = now_ms - left % window;
}

uint32_t rate_of(const RateCounter& c, uint32_t now_ms) {
    if (c.length_sum == 0) return 0;
    double seconds = (static_cast<double>(since(c.window_start, now_ms)) + static_cast<double>(c.length_sum)) / 1000.0;
    return static_cast<uint32_t>(static_cast<double>(c.count + c.frame_sum) / seconds + 0.5);
}

}  // namespace

void rate_counter_start(RateCounter* counter, uint32_t now_ms) {
    *counter = RateCounter{};
    counter->window_start = now_ms;
}

uint32_t rate_counter_frame(RateCounter* c, uint32_t now_ms) {
    advance(c, now_ms);
    c->count++;
    return rate_of(*c, now_ms);
}

uint32_t rate_counter_rate(const RateCounter& counter, uint32_t now_ms) {
    RateCounter at_now = counter;
    advance(&at_now, now_ms);
    return rate_of(at_now, now_ms);
}

bool rate_counter_measured(const RateCounter& counter, uint32_t now_ms) {
    return counter.length_sum > 0 || since(counter.window_start, now_ms) >= RateCounter::kWindowMs;
}

void SharedRateCounter::start(uint32_t now_ms) {
    std::lock_guard<std::mutex> hold(lock_);
    rate_counter_start(&counter_, now_ms);
}

void SharedRateCounter::frame(uint32_t now_ms) {
    std::lock_guard<std::mutex> hold(lock_);
    rate_counter_frame(&counter_, now_ms);
}

uint32_t SharedRateCounter::rate(uint32_t now_ms) const {
    RateCounter copy;
    {
        std::lock_guard<std::mutex> hold(lock_);
        copy = counter_;
    }
    return rate_counter_rate(copy, now_ms);
}
