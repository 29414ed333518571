// Keeps a tick that never returns from making the engine unkillable.
//
// The simulation thread stamps the start and end of every tick; the main
// thread, which keeps polling events whatever the game does, reads the
// stamps. After kTickWarnAfterMs in one tick it warns (once per tick), and
// once a quit request (SIGINT, SIGTERM, the window's close button) has gone
// unanswered for kQuitGraceMs, or a second one arrives while the first is
// still unanswered, the process ends without waiting for the tick.
//
// Plain records and functions: no interpreter, no SDL, so the rules are
// testable with made-up clocks.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint64_t kTickWarnAfterMs = 3000;
constexpr uint64_t kQuitGraceMs = 2000;

// Written by the simulation thread, read by the main thread.
struct TickStamps {
    // Milliseconds at the start of the running tick; 0 between ticks.
    std::atomic<uint64_t> started_ms{0};
    // Counts ticks begun, so a warning is tied to one tick.
    std::atomic<uint64_t> serial{0};
};

void tick_stamps_begin(TickStamps* stamps, uint64_t now_ms);
void tick_stamps_end(TickStamps* stamps);

// The main thread's side: what it has warned about and the quit requests
// it has seen.
struct TickWatchdog {
    uint64_t warned_serial = 0;   // the tick already warned about (0: none)
    uint64_t first_quit_ms = 0;   // when the first quit request was polled
    int quit_requests = 0;
};

// True once per tick, when that tick has run kTickWarnAfterMs or longer.
bool tick_watchdog_should_warn(TickWatchdog* watchdog, const TickStamps& stamps, uint64_t now_ms,
                               uint64_t* elapsed_ms);

// Records one quit request polled at now_ms.
void tick_watchdog_quit_requested(TickWatchdog* watchdog, uint64_t now_ms);

// True when the process should end without the simulation thread: a quit
// was requested, the simulation has not stopped, and either the grace
// period has passed or a second request came.
bool tick_watchdog_should_force_exit(const TickWatchdog& watchdog, bool simulation_stopped, uint64_t now_ms);
