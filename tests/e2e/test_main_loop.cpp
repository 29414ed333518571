// The two-thread main loop as a running process: threads, rates, quitting.
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "engine_fixture.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> thread_names(int pid) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        names.push_back(name);
    }
    return names;
}

class MainLoop : public EngineTest {};

TEST_F(MainLoop, QuitSignalsEndTheRunCleanly) {
    write_basic_game();
    // A hangup (the terminal went away) is a quit request like the others.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::vector<std::string> names;
        GameRun r = run({.args = {"game", "--set", "log.level", "spam"},
                         .signal_when_log_contains = "Render fps:",
                         .signal_to_send = sig,
                         .before_signal = [&](int pid) { names = thread_names(pid); }});
        ASSERT_TRUE(r.exited) << sig;
        EXPECT_EQ(r.exit_status, 0) << sig << r.err;
        EXPECT_NE(std::find(names.begin(), names.end(), "simulation"), names.end()) << sig;
        std::string log = read_file("logs/testgame.log");
        // The log must end with this line, so shutdown ran to its end and nothing was logged after
        // it.
        const std::string last = "[Engine] Logging shutting down\r\n";
        ASSERT_GE(log.size(), last.size());
        EXPECT_EQ(log.substr(log.size() - last.size()), last) << sig;
    }
}

TEST_F(MainLoop, AStandardOutputNobodyReadsIsReportedOnceAndTheRunGoesOn) {
    write_basic_game();
    // Waiting for the render rate line stamped second 2 keeps the engine logging for a while with
    // standard output broken, so a notice sent once per line would show up as a count above one.
    RunOptions o{.args = {"game", "--set", "log.level", "spam"}, .signal_when_log_contains = "000002 [Render] Render fps:"};
    o.stdout_reader_gone = true;
    GameRun r = run(o);
    ASSERT_TRUE(r.exited) << "signal " << r.term_signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string log = read_file("logs/testgame.log");
    EXPECT_EQ(count_lines_with(log, "Standard output cannot be written (Broken pipe); log lines go to the log file only."),
              1u)
        << log;
    const std::string last = "[Engine] Logging shutting down\r\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

TEST_F(MainLoop, RatesAreLoggedOnceASecondAtSpamLevel) {
    write_basic_game();
    GameRun r = run({.args = {"game", "--set", "log.level", "spam"},
                     .signal_when_log_contains = "000003 [Render] Render fps:"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    std::string log = read_file("logs/testgame.log");
    size_t simulation = count_lines_with(log, "[Engine] Simulation fps: ");
    size_t render = count_lines_with(log, "[Render] Render fps: ");
    EXPECT_GE(simulation, 3u);
    EXPECT_LE(simulation, 4u);
    EXPECT_EQ(simulation, render);
    for (int second = 1; second <= 3; second++) {
        // Stamps look like ". 000002 [Engine]"; building them with a single digit works only for
        // seconds 1 to 9, and each of the first three seconds must hold exactly one simulation
        // rate line.
        std::string stamp = ". 00000" + std::to_string(second) + " [Engine] Simulation fps: ";
        EXPECT_EQ(count_lines_with(log, stamp), 1u) << stamp << "\n" << log;
    }
    // The simulation holds its 60 Hz grid.
    for (const auto& line : text_lines(log)) {
        auto at = line.find("Simulation fps: ");
        if (at == std::string::npos) continue;
        // 16 is the length of "Simulation fps: ", so stoi reads the number that follows it.
        int fps = std::stoi(line.substr(at + 16));
        EXPECT_GE(fps, 50) << line;
        EXPECT_LE(fps, 70) << line;
    }
}

TEST_F(MainLoop, NoRateLinesWithoutSpam) {
    // 120 ticks take 1.8 seconds at least (steps come 15 ms apart or more):
    // at spam level rate lines would have been logged by then.
    write_game("def tick args\n  $lumo.request_quit if Kernel.tick_count == 120\nend\n");
    GameRun r = run_game();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(contains_line_with(log(), "Quit requested")) << log();
    // At the default log level, no rate line from either thread may appear anywhere in the log.
    EXPECT_EQ(log().find("fps:"), std::string::npos);
}

}  // namespace
