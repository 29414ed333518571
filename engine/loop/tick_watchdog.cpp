/*
 * Lets the simulation thread stamp when each tick starts and ends, and lets the main thread decide
 * from those stamps when to warn about a long tick and when unanswered quit requests should end
 * the process. The shared TickStamps are atomics; TickWatchdog belongs to the main thread alone.
 */
#include "engine/loop/tick_watchdog.hpp"

void tick_stamps_begin(TickStamps* stamps, uint64_t now_ms) {
    stamps->serial.fetch_add(1);
    // 0 means "between ticks", so a tick that starts at the clock's origin
    // is stamped one millisecond late.
    stamps->started_ms.store(now_ms == 0 ? 1 : now_ms);
}

void tick_stamps_end(TickStamps* stamps) { stamps->started_ms.store(0); }

bool tick_watchdog_should_warn(TickWatchdog* watchdog, const TickStamps& stamps, uint64_t now_ms,
                               uint64_t* elapsed_ms) {
    const uint64_t serial = stamps.serial.load();
    const uint64_t started = stamps.started_ms.load();
    // A clock reading earlier than the start is ignored, so the unsigned subtraction below cannot
    // wrap; a tick already warned about keeps its serial in warned_serial.
    if (started == 0 || now_ms < started || serial == watchdog->warned_serial) return false;
    const uint64_t elapsed = now_ms - started;
    if (elapsed < kTickWarnAfterMs) return false;
    watchdog->warned_serial = serial;
    if (elapsed_ms) *elapsed_ms = elapsed;
    return true;
}

void tick_watchdog_quit_requested(TickWatchdog* watchdog, uint64_t now_ms) {
    // Post-increment, so only the first request records its time.
    if (watchdog->quit_requests++ == 0) watchdog->first_quit_ms = now_ms;
}

bool tick_watchdog_should_force_exit(const TickWatchdog& watchdog, bool simulation_stopped, uint64_t now_ms) {
    if (simulation_stopped || watchdog.quit_requests == 0) return false;
    if (watchdog.quit_requests >= 2) return true;
    // With the first quit at 10000 ms and now at 12000 ms, 2000 meets kQuitGraceMs.
    return now_ms >= watchdog.first_quit_ms && now_ms - watchdog.first_quit_ms >= kQuitGraceMs;
}
