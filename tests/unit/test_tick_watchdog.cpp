// The rules by which the main thread judges a tick that does not return.
#include <gtest/gtest.h>

#include "engine/loop/tick_watchdog.hpp"

namespace {

// With no tick begun, even a current time of 100000 ms gives no warning. Once a tick begins at
// 1000, the elapsed time is now minus 1000: one ms short of kTickWarnAfterMs stays quiet, and 5 ms
// past it warns with elapsed = kTickWarnAfterMs + 5.
TEST(TickWatchdog, WarnsOncePerLongTick) {
    TickStamps stamps;
    TickWatchdog watchdog;
    uint64_t elapsed = 0;
    EXPECT_FALSE(tick_watchdog_should_warn(&watchdog, stamps, 100000, &elapsed)) << "between ticks";

    tick_stamps_begin(&stamps, 1000);
    EXPECT_FALSE(tick_watchdog_should_warn(&watchdog, stamps, 1000 + kTickWarnAfterMs - 1, &elapsed));
    EXPECT_TRUE(tick_watchdog_should_warn(&watchdog, stamps, 1000 + kTickWarnAfterMs + 5, &elapsed));
    EXPECT_EQ(elapsed, kTickWarnAfterMs + 5);
    EXPECT_FALSE(tick_watchdog_should_warn(&watchdog, stamps, 1000 + 10 * kTickWarnAfterMs, &elapsed))
        << "one warning per tick";

    // Ending the tick clears the running state, so a much later time gives no warning.
    tick_stamps_end(&stamps);
    EXPECT_FALSE(tick_watchdog_should_warn(&watchdog, stamps, 1000 + 20 * kTickWarnAfterMs, &elapsed));
    // The next long tick is a new one and warns again; one that starts at
    // the clock's origin still counts as running.
    tick_stamps_begin(&stamps, 0);
    // A start stamp of 0 must not be read as "no tick running". The warning fires again here, so
    // the once-per-tick flag was reset for this new tick.
    EXPECT_TRUE(tick_watchdog_should_warn(&watchdog, stamps, kTickWarnAfterMs + 1, &elapsed));
}

TEST(TickWatchdog, QuitEndsTheProcessOnlyWhenTheSimulationDoesNotStop) {
    struct Case {
        const char* name;
        int requests;
        bool stopped;
        uint64_t after_first_ms;
        bool force;
    };
    const Case cases[] = {
        {"no request", 0, false, 60000, false},
        {"within the grace period", 1, false, kQuitGraceMs - 1, false},
        {"grace period over", 1, false, kQuitGraceMs, true},
        {"simulation stopped", 1, true, kQuitGraceMs * 10, false},
        {"second request", 2, false, 1, true},
        {"second request, simulation stopped", 2, true, 1, false},
    };
    for (const Case& c : cases) {
        TickWatchdog watchdog;
        // Every request is stamped at 5000 ms, so after_first_ms is the time since the requests.
        // Zero requests never force an exit.
        for (int i = 0; i < c.requests; i++) tick_watchdog_quit_requested(&watchdog, 5000);
        // For one request and no stop, 5000 + kQuitGraceMs - 1 gives false and 5000 + kQuitGraceMs
        // gives true, so the grace period ends inclusively at kQuitGraceMs. A second request
        // forces an exit after 1 ms. A stopped simulation never forces one, even at ten grace
        // periods.
        EXPECT_EQ(tick_watchdog_should_force_exit(watchdog, c.stopped, 5000 + c.after_first_ms), c.force) << c.name;
    }
}

}  // namespace
