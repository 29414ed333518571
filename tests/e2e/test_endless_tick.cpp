// A game whose tick never returns: the watchdog names where it is stuck,
// and a quit request still ends the process, with the log written out.
#include <signal.h>

#include <chrono>

#include "engine_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the two signal tests, which both start from write_spinning_game and differ only in how
// the quit is sent.
class EndlessTick : public EngineTest {
protected:
    // Ticks 0 to 2 return at once so the game starts normally; at tick 3 it logs one line and then
    // loops forever, so the watchdog and the quit handling both face a tick that never returns.
    void write_spinning_game() {
        write_basic_game();
        write_file("game/app/main.rb",
                   "def tick args\n"
                   "  return if args.tick_count < 3\n"
                   "  $lumo.log_info('spinning from here on', 'Game')\n"
                   "  x = 0\n"
                   "  while true\n"
                   "    x += 1\n"
                   "  end\n"
                   "end\n");
    }
};

TEST_F(EndlessTick, WatchdogNamesThePlaceAndAQuitSignalEndsTheRun) {
    write_spinning_game();
    for (int sig : {SIGTERM, SIGINT}) {
        Clock::time_point signalled;
        GameRun r = run({.args = {"game"},
                         .timeout_seconds = 60,
                         .signal_when_log_contains = "A tick has been running for",
                         .signal_to_send = sig,
                         .before_signal = [&](int) { signalled = Clock::now(); }});
        // The clock starts just before the signal is sent, so this measures how long the process
        // takes to exit while the tick is still spinning.
        const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
        ASSERT_TRUE(r.exited) << sig << " timed out: " << r.timed_out << " signal " << r.term_signal;
        EXPECT_EQ(r.exit_status, 1) << sig;
        EXPECT_LT(seconds, 3.0) << sig;
        const std::string log = read_file("logs/testgame.log");
        // The line the game logged inside the endless tick was written out
        // although no tick ever finished to publish it.
        EXPECT_TRUE(contains_line_with(log, "[Game] spinning from here on")) << log;
        EXPECT_TRUE(contains_line_with(log, "the game is at app/main.rb:6 in 'tick'") ||
                    contains_line_with(log, "the game is at app/main.rb:5 in 'tick'"))
            << log;
        EXPECT_TRUE(contains_line_with(log, "Quit requested but the game's tick has not returned")) << log;
    }
}

TEST_F(EndlessTick, SecondSignalEndsTheRunAtOnce) {
    write_spinning_game();
    Clock::time_point signalled;
    GameRun r = run({.args = {"game"},
                     .timeout_seconds = 60,
                     .signal_when_log_contains = "spinning from here on",
                     .before_signal = [&](int pid) {
                         // The first request is seen (and logged) before the second comes.
                         kill(pid, SIGTERM);
                         // The clock starts only once the first quit request has been logged. The
                         // 1.5-second limit therefore times the second signal, which run sends
                         // after this callback returns.
                         wait_until([&] {
                             return contains_line_with(read_file("logs/testgame.log"),
                                                       "Quit requested but the game's tick has not returned");
                         });
                         signalled = Clock::now();
                     }});
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_LT(seconds, 1.5);
    EXPECT_TRUE(contains_line_with(read_file("logs/testgame.log"),
                                   "Quit requested but the game's tick has not returned"));
}

// Each line is '0123456789 ' (11 bytes) repeated 2,800,000 times, which is 30,800,000 bytes. It is
// printed twice per tick from tick 3 on while the console is open.
TEST_F(EndlessTick, ThirtyMegabyteLinesWithTheConsoleOpenKeepTheGameResponsive) {
    write_basic_game();
    write_file("game/app/main.rb",
               "def tick args\n"
               "  $lumo.console.show if args.tick_count == 1\n"
               "  return if args.tick_count < 3\n"
               "  line = '0123456789 ' * 2_800_000\n"
               "  puts line\n"
               "  puts line\n"
               "  $lumo.log_info(\"printed #{args.tick_count}\", 'Game')\n"
               "end\n");
    Clock::time_point signalled;
    GameRun r = run({.args = {"game"},
                     .timeout_seconds = 90,
                     .signal_when_log_contains = "printed 4",
                     .before_signal = [&](int) { signalled = Clock::now(); }});
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    ASSERT_TRUE(r.exited) << " timed out: " << r.timed_out << " signal " << r.term_signal;
    // The run must end within 5 seconds of "printed 4", so writing the huge lines cannot block the
    // signal handling.
    EXPECT_LT(seconds, 5.0);
    // puts.txt and the log keep the head of each line.
    const std::string puts = read_file("logs/puts.txt");
    EXPECT_LT(puts.size(), 1000000u);
    // 30,800,000 - 30,734,464 = 65,536 bytes of each line are kept in puts.txt.
    EXPECT_NE(puts.find("... (30734464 more bytes)"), std::string::npos);
    // 30,800,000 - 29,751,424 = 1,048,576 bytes of each line reach the log.
    EXPECT_TRUE(contains_line_with(read_file("logs/testgame.log"), "... (29751424 more bytes not logged)"));
}

}  // namespace
