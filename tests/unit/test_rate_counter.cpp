// The frame and tick rate counters: what a rate reads when frames stop, and
// what it reads before there is anything to measure.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/rate_counter.hpp"

namespace {

// Feeds frames at `fps` from `from_ms` for `duration_ms`; returns the time of
// the last frame.
uint32_t feed(RateCounter* counter, uint32_t from_ms, uint32_t duration_ms, uint32_t fps) {
    uint32_t last = from_ms;
    for (uint32_t i = 1; i * 1000 / fps <= duration_ms; i++) {
        last = from_ms + i * 1000 / fps;
        rate_counter_frame(counter, last);
    }
    return last;
}

TEST(RateCounter, TheFirstWindowIsNotReportedAsARate) {
    RateCounter counter;
    rate_counter_start(&counter, 1000);
    // One frame 2 ms after the start once read as 500.
    EXPECT_EQ(rate_counter_frame(&counter, 1002), 0u);
    EXPECT_FALSE(rate_counter_measured(counter, 1002));
    feed(&counter, 1002, 100, 60);
    EXPECT_EQ(rate_counter_rate(counter, 1110), 0u);
    // From the first closed window on the rate is real.
    EXPECT_TRUE(rate_counter_measured(counter, 1130));
    feed(&counter, 1102, 400, 60);
    EXPECT_NEAR(rate_counter_rate(counter, 1502), 60u, 2u);
}

TEST(RateCounter, SteadyRatesReadAsThemselves) {
    for (uint32_t fps : {20u, 30u, 60u, 144u, 240u}) {
        RateCounter counter;
        rate_counter_start(&counter, 0);
        uint32_t last = feed(&counter, 0, 3000, fps);
        EXPECT_NEAR(rate_counter_rate(counter, last), fps, 1u) << fps;
    }
}

TEST(RateCounter, TheRateFallsWhenFramesStop) {
    RateCounter counter;
    rate_counter_start(&counter, 0);
    uint32_t last = feed(&counter, 0, 2000, 60);
    ASSERT_NEAR(rate_counter_rate(counter, last), 60u, 1u);
    // Read without new frames: half a second later about half the frames of
    // the last second are left; a second and more later none are.
    uint32_t half = rate_counter_rate(counter, last + 500);
    EXPECT_GT(half, 20u);
    EXPECT_LT(half, 40u);
    EXPECT_LE(rate_counter_rate(counter, last + 1200), 1u);
    EXPECT_EQ(rate_counter_rate(counter, last + 60000), 0u);
    // Reading does not change the counter.
    EXPECT_NEAR(rate_counter_rate(counter, last), 60u, 1u);

    // A renderer that shows a frame now and then: each frame closes the long
    // window before it, so the rate is what was shown (about 1 a second),
    // not the 60 from before the stall.
    uint32_t now = last;
    for (int i = 0; i < 5; i++) {
        now += 1600;
        rate_counter_frame(&counter, now);
    }
    EXPECT_LE(rate_counter_rate(counter, now), 2u);
}

TEST(RateCounter, FramesAfterALongGapCountFromScratch) {
    RateCounter counter;
    rate_counter_start(&counter, 0);
    uint32_t last = feed(&counter, 0, 1000, 60);
    // Ten seconds without a frame, then 60 fps again: after 1.3 s the
    // rate is 60: nothing of the gap or of the time before it is left once
    // the ring has turned over (eight windows of about 133 ms).
    last = feed(&counter, last + 10000, 1300, 60);
    EXPECT_NEAR(rate_counter_rate(counter, last), 60u, 2u);
}

TEST(RateCounter, AReaderWhoseClockIsBehindTheWindowGetsASaneRate) {
    RateCounter counter;
    rate_counter_start(&counter, 5000);
    uint32_t last = feed(&counter, 5000, 2000, 60);
    // The reader took its clock before the writer moved the window on.
    EXPECT_NEAR(rate_counter_rate(counter, last - 3), 60u, 3u);
    EXPECT_EQ(rate_counter_rate(counter, 4000), rate_counter_rate(counter, counter.window_start));
}

TEST(SharedRateCounter, AReaderOnAnotherThreadSeesTheRateAtItsOwnClock) {
    SharedRateCounter shared;
    shared.start(0);
    std::atomic<uint32_t> written{0};
    std::thread renderer([&] {
        for (uint32_t i = 1; i <= 120; i++) {
            shared.frame(i * 1000 / 60);
            written = i * 1000 / 60;
        }
    });
    // Reads while the renderer counts (a data race here is what the
    // ThreadSanitizer run would report). The reader's clock may lag the
    // frames already counted, so these readings are not checked.
    while (written.load() < 2000) shared.rate(written.load());
    renderer.join();
    EXPECT_NEAR(shared.rate(2000), 60u, 1u);
    // The renderer has stopped; the reader's clock goes on.
    EXPECT_EQ(shared.rate(4000), 0u);
}

}  // namespace
