// The log as a developer reads it: the file under logs/, standard output,
// filtering, and lines that survive a crash.
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine_fixture.hpp"

namespace {

class Logging : public EngineTest {};

TEST_F(Logging, FileAndPipedStdoutCarryTheWholeRun) {
    write_basic_game();
    GameRun r = run({.args = {"game"}, .signal_when_log_contains = "Janitor is using"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;

    std::string log = read_file("logs/testgame.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.rfind("* 000000 [Engine] Log started at ", 0), 0u) << log;
    // Every line ends in "\r\n"; no bare "\n".
    for (size_t i = log.find('\n'); i != std::string::npos; i = log.find('\n', i + 1)) {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(log[i - 1], '\r') << "bare newline at " << i;
    }
    const std::string last = "[Engine] Logging shutting down\r\n";
    EXPECT_EQ(log.substr(log.size() - last.size()), last);

    // Piped standard output: the same lines, "\n" ends, no colour codes.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_TRUE(contains_line_with(r.out, "- 000000 [Engine] Janitor is using 0 threads.")) << r.out;
}

TEST_F(Logging, LevelsAndSubsystemFiltersApplyToBootLines) {
    write_basic_game();
    struct Case {
        std::vector<std::string> sets;  // --set pairs
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {{"log.filter_subsystems", "render, Nothing"},
         {"[Engine] Game ID: testgame"},
         {"[Render]"}},
        {{"log.filter_subsystems", "ENGINE"}, {"[Render] Using SDL renderer backend"}, {"[Engine]"}},
        {{"log.level", "Info"},
         {"! 000000 [Engine] Cvar log.level value 'Info' is unknown. Defaulting to 'debug'.",
          "? 000000 [Engine] Loading cvars from file"},
         {}},
        {{"log.level", "error"}, {"[Engine] Log started at"}, {"Game ID", "Loading cvars"}},
        {{"log.level", "nothing"}, {}, {"Log started at", "Game ID"}},
    };
    for (const Case& c : cases) {
        RunOptions options{.args = {"game"}, .quit_after_boot = true};
        for (size_t i = 0; i + 1 < c.sets.size(); i += 2) {
            options.args.insert(options.args.end(), {"--set", c.sets[i], c.sets[i + 1]});
        }
        // The metadata file names no cvars file: add one so the debug lines exist.
        write_file("game/metadata/cvars.txt", "# nothing\n");
        GameRun r = run(options);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exit_status, 0);
        std::string log = read_file("logs/testgame.log");
        for (const auto& text : c.present) {
            EXPECT_TRUE(contains_line_with(r.out, text)) << c.sets[1] << ": " << text << "\n" << r.out;
            EXPECT_NE(log.find(text), std::string::npos) << text;
        }
        for (const auto& text : c.absent) {
            EXPECT_FALSE(contains_line_with(r.out, text)) << c.sets[1] << ": " << text << "\n" << r.out;
        }
    }
}

TEST_F(Logging, LinesReachTheFileWhileTheGameRuns) {
    write_basic_game();
    // Killed outright: nothing gets a chance to flush at exit, so whatever the
    // file holds was written during the run.
    GameRun r = run({.args = {"game"}, .signal_when_log_contains = "Janitor is using", .signal_to_send = SIGKILL});
    EXPECT_EQ(r.term_signal, SIGKILL);
    std::string log = read_file("logs/testgame.log");
    EXPECT_NE(log.find("[Engine] Game ID: testgame\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[Render] Using SDL renderer backend"), std::string::npos) << log;
    EXPECT_EQ(log.find("Logging shutting down"), std::string::npos);
}

TEST_F(Logging, EveryJanitorPoolSizeWritesTheSameOrderedLog) {
    write_basic_game();
    for (int processors : {2, 4, 5, 6, 7}) {
        GameRun r = run({.args = {"game"},
                         .signal_when_log_contains = "Janitor is using",
                         .env = {{"KORVEX_JANITOR_PROCESSORS", std::to_string(processors)}}});
        ASSERT_TRUE(r.exited) << processors;
        EXPECT_EQ(r.exit_status, 0) << processors;
        int threads = processors <= 3 ? 0 : std::min(processors - 3, 4);
        std::string log = read_file("logs/testgame.log");
        EXPECT_NE(log.find("Janitor is using " + std::to_string(threads) + " threads."), std::string::npos)
            << processors << "\n" << log;
        // Boot order is kept: the file's lines come in the order they were logged.
        size_t game_dir = log.find("Game Dir:");
        size_t backend = log.find("Using SDL renderer backend");
        size_t janitor = log.find("Janitor is using");
        size_t last = log.find("Logging shutting down");
        EXPECT_LT(game_dir, backend);
        EXPECT_LT(backend, janitor);
        EXPECT_LT(janitor, last);
        EXPECT_EQ(log.find("Logging shutting down"), log.rfind("Logging shutting down"));
    }
}

// The log's folder on a small file system of its own, which the game fills
// and the test then frees. Needs the right to mount (root in a container
// that allows it); skipped elsewhere.
TEST_F(Logging, ADiskThatFillsUpAndFreesAgainCostsOnlyTheLinesInBetween) {
    const std::filesystem::path logs = root() / "logs";
    std::filesystem::create_directories(logs);
    if (mount("tmpfs", logs.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{logs};
    // Most of it taken already.
    std::ofstream(logs / "filler", std::ios::binary) << std::string(200 * 1024, 'f');

    write_basic_game();
    write_file("game/app/main.rb",
               "def tick args\n"
               "  $lumo.log_info(\"tick #{args.tick_count}\", 'Game')\n"
               "  return if args.tick_count >= 60\n"
               "  20.times { |i| $lumo.log_info(\"tick #{args.tick_count} line #{i} \" + 'x' * 100, 'Game') }\n"
               "end\n");
    // Once the disk is full, the filler goes: the log must pick up again.
    std::atomic<bool> done{false};
    std::atomic<bool> freed{false};
    std::thread freer([&] {
        while (!done) {
            struct statvfs fs {};
            if (statvfs(logs.c_str(), &fs) == 0 && fs.f_bavail == 0) {
                // Let a few batches fail first.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::filesystem::remove(logs / "filler");
                freed = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    GameRun r = run({.args = {"game"}, .timeout_seconds = 60, .signal_when_log_contains = "while the disk was full"});
    done = true;
    freer.join();
    ASSERT_TRUE(freed);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    const std::string log = read_file("logs/testgame.log");
    // The real reason, on standard output while the file cannot take it.
    EXPECT_TRUE(contains_line_with(r.out, "Failed to write the log file: No space left on device (errno 28)")) << r.out;
    // The gap is one line; the line cut by the failure is ended before it,
    // and the log goes on to its end.
    bool gap_seen = false;
    for (const std::string& line : text_lines(log)) {
        if (line.find("lines lost while the disk was full") == std::string::npos) continue;
        gap_seen = true;
        EXPECT_EQ(line.rfind("# ", 0), 0u) << line;
    }
    EXPECT_TRUE(gap_seen);
    const std::string last = "[Engine] Logging shutting down\r\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

}  // namespace
