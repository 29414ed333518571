// Hot reload on the real engine: a running game is edited from a helper
// thread, as a developer's editor would, and the game reports what it runs.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "engine_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class HotReload : public EngineTest {
protected:
    HotReload() {
        game_id = "hr";
        game_title = "Hot Reload Test";
    }

    // Saves a file the way editors do: written beside it, then moved over
    // it, so the engine never reads half a file.
    void save(const std::string& relative_path, const std::string& content) {
        fs::path path = root() / relative_path;
        fs::create_directories(path.parent_path());
        fs::path temporary = path;
        temporary += ".saving";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << content;
        }
        fs::rename(temporary, path);
    }

    // Polls the log until it holds the text; false once the deadline passed.
    bool wait_for_log(const std::string& text, double seconds = 20) const {
        auto start = Clock::now();
        while (seconds_since(start) < seconds) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    bool wait_for_log_count(const std::string& text, size_t count, double seconds = 20) const {
        auto start = Clock::now();
        while (seconds_since(start) < seconds) {
            if (count_of(log(), text) >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Runs the game while the editor works on its files from another thread.
    GameRun run_while_editing(const std::function<void()>& editor, std::vector<std::string> extra = {},
                              const std::string& log_dir = "logs") {
        std::vector<std::string> args = {"game"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The editor waits for lines of this run's log, not an earlier one's.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root() / log_dir, ec)) {
            if (entry.path().extension() == ".log") fs::remove(entry.path(), ec);
        }
        std::thread editing(editor);
        GameRun r = run({.args = args, .timeout_seconds = 60, .log_dir = log_dir});
        editing.join();
        return r;
    }
};

// v1 of a game that counts its ticks in args.state and announces itself;
// v2 changes one method body and quits once it has run.
const char* kCounterV1 = R"(
def version; 1; end
def tick args
  args.state.count ||= 0
  args.state.count += 1
  say "v1 ready" if Kernel.tick_count == 10
end
)";

const char* kCounterV2 = R"(
def version; 2; end
def tick args
  args.state.count ||= 0
  args.state.count += 1
  unless $announced
    $announced = true
    say "v2 live with count #{args.state.count}"
    $lumo.request_quit
  end
end
)";

TEST_F(HotReload, ANewMethodBodyIsLiveWithinSecondsWithTheStateKept) {
    write_game(kCounterV1);
    double latency = -1;
    GameRun r = run_while_editing([&] {
        if (!wait_for_log("v1 ready")) return;
        auto saved = Clock::now();
        save("game/app/main.rb", std::string(kSay) + kCounterV2);
        if (wait_for_log("v2 live")) latency = seconds_since(saved);
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    std::string text = log();
    ASSERT_GE(latency, 0) << text;
    std::printf("hot reload latency: %.3f s\n", latency);
    // About a second is the scan interval; a loaded machine gets slack.
    EXPECT_LT(latency, 6.0) << text;
    auto lines = said(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    // The state survived: the count went on from v1's ticks.
    int count = std::atoi(lines[1].substr(lines[1].rfind(' ') + 1).c_str());
    EXPECT_GT(count, 11) << lines[1];
    for (const char* line : {"[Engine] ** INFO: =app/main.rb= queued to load via ~require~. (",
                             "[Engine] Marked app/main.rb for reload. (", "[Engine] * INFO: =app/main.rb= reloaded. ("}) {
        // Once at start, once for the edit.
        EXPECT_EQ(count_of(text, line), 2u) << line << "\n" << text;
    }
}

TEST_F(HotReload, EditsRightAfterALoadAndInTheFirstSecondAllEndUpLive) {
    const std::string game = std::string(kSay) + R"(
def a; "A1"; end
def b; "B1"; end
def tick args
  say "ready" if Kernel.tick_count == 0
  if a + b == "A2B2"
    say "live #{a}#{b}"
    $lumo.request_quit
  end
end
)";
    auto edited = [&](std::vector<std::pair<std::string, std::string>> changes) {
        std::string text = game;
        for (const auto& [from, to] : changes) text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string first = edited({{"\"A1\"", "\"A2\""}});
    const std::string both = edited({{"\"A1\"", "\"A2\""}, {"\"B1\"", "\"B2\""}});
    ASSERT_EQ(first.size(), both.size());
    // Modification times inside one whole second, in the past.
    const time_t second = time(nullptr) - 10;
    auto stamp = [&](long nanoseconds) {
        struct timespec times[2] = {{second, nanoseconds}, {second, nanoseconds}};
        utimensat(AT_FDCWD, (root() / "game/app/main.rb").c_str(), times, 0);
    };
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        // The second save comes right after the first was queued, inside
        // the window in which a file is not queued again; it has the same
        // size and the same whole second, so only the finer time shows it.
        {"saved again right after a load",
         [&] {
             if (!wait_for_log("ready")) return;
             save("game/app/main.rb", first);
             stamp(100000000);
             if (!wait_for_log_count("Marked app/main.rb for reload.", 2)) return;
             save("game/app/main.rb", both);
             stamp(300000000);
         }},
        {"saved in the first second",
         [&] {
             if (!wait_for_log("~Lumo::Runtime#load_status~ set to ~:ready~")) return;
             save("game/app/main.rb", both);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_game("");
        write_file("game/app/main.rb", game);
        GameRun r = run_while_editing(c.edit);
        EXPECT_TRUE(r.exited) << r.err;
        std::string text = log();
        EXPECT_TRUE(contains_line_with(text, "[Game] live A2B2")) << text;
    }
}

TEST_F(HotReload, RequiredFilesLoadAfterTheRequiringFileInTheSameEngineCall) {
    write_file("game/app/enemy.rb", std::string(kSay) + "class Enemy; end\nsay \"enemy loaded at #{$lumo.sdl_tick}\"\n");
    struct Case {
        const char* main_top;  // after the require line and tick
        std::vector<std::string> expected;
        const char* log_text;
    };
    const Case cases[] = {
        {"say \"main loaded at #{$lumo.sdl_tick}, Enemy known: #{Object.const_defined?(:Enemy)}\"\n",
         {"main loaded at $T, Enemy known: false", "enemy loaded at $T", "tick sees Enemy"},
         "[Engine] ** INFO: =app/enemy.rb= queued to load via ~require~. (-1, -1)"},
        // Using the class at the top of the requiring file is too early.
        {"Enemy.new\n", {"enemy loaded at $T", "tick sees Enemy"},
         "* RELOAD EXCEPTION: ~require~ order might not be valid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main_top);
        write_game("require 'app/enemy.rb'\n"
                   "def tick args\n  if Kernel.tick_count == 1\n    say 'tick sees Enemy' if Enemy.new\n"
                   "    $lumo.request_quit\n  end\nend\n" +
                   std::string(c.main_top));
        GameRun r = run({.args = {"game"}, .timeout_seconds = 30});
        ASSERT_TRUE(r.exited) << r.err;
        std::string text = log();
        auto lines = said(text);
        ASSERT_EQ(lines.size(), c.expected.size()) << text;
        // Both files ran in one engine call: they saw the same engine time.
        std::string engine_time;
        for (size_t i = 0; i < lines.size(); i++) {
            std::string expected = c.expected[i];
            size_t t = expected.find("$T");
            if (t != std::string::npos) {
                size_t end = lines[i].find_first_not_of("0123456789", t);
                std::string seen = lines[i].substr(t, end == std::string::npos ? std::string::npos : end - t);
                if (engine_time.empty()) engine_time = seen;
                expected.replace(t, 2, engine_time);
            }
            EXPECT_EQ(lines[i], expected) << text;
        }
        EXPECT_TRUE(contains_line_with(text, c.log_text)) << text;
        EXPECT_LT(text.find("=app/main.rb= queued"), text.find("=app/enemy.rb= queued")) << text;
    }
}

// With the runtime's own sources beside it (development), they are watched
// first; an executable named "korvex" would stand where their folder goes.
TEST_F(HotReload, TheRuntimesOwnSourcesAreWatchedWhenPresent) {
    write_game("require 'app/enemy.rb'\ndef tick args; end\n");
    write_file("game/app/enemy.rb", "class Enemy; end\n");
    write_file("game/app/probe.rb", std::string(kSay) + "say $lumo.files_to_reload.inspect\n");
    write_packaged_executable("kx", "");
    struct Case {
        bool sources_present;
        const char* expected;
    };
    for (const Case& c : {Case{false, ""}, Case{true, "\"korvex/runtime/hotload.rb\", \"korvex/top_level.rb\", "}}) {
        if (c.sources_present) {
            fs::remove(root() / "korvex");
            write_file("korvex/top_level.rb", "# the runtime's sources\n");
            write_file("korvex/runtime/hotload.rb", "# the runtime's sources\n");
            write_file("korvex/notes.txt", "not a source\n");
        }
        GameRun r = run({.args = {"game", "--eval", "app/probe.rb", "--no-tick"}, .timeout_seconds = 30,
                         .executable = "kx"});
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(said(log()), (std::vector<std::string>{
                                   std::string("[") + c.expected +
                                   "\"repl.rb\", \"app/main.rb\", \"app/repl.rb\", \"app/tests.rb\", \"app/test.rb\", "
                                   "\"app/stdin.rb\", \"app/enemy.rb\"]"}))
            << log();
    }
}

TEST_F(HotReload, CompiledFilesArePreferredWhenPresent) {
    // The sources say one thing, the compiled files another.
    write_game("require 'app/enemy.rb'\nsay 'main from source'\n");
    write_file("game/app/enemy.rb", std::string(kSay) + "say 'enemy from source'\n");
    write_file("build_src/main.rb", std::string(kSay) +
                                        "require 'app/enemy.rb'\nsay 'main compiled'\n"
                                        "def tick args\n  $lumo.request_quit if Kernel.tick_count == 2\nend\n");
    write_file("build_src/enemy.rb", std::string(kSay) + "say 'enemy compiled'\n");
    for (const char* name : {"main", "enemy"}) {
        std::string command = std::string(KORVEX_MRBC) + " -o '" + (root() / "game/app" / name).string() +
                              ".rbc' '" + (root() / "build_src" / name).string() + ".rb'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    GameRun r = run({.args = {"game"}, .timeout_seconds = 30});
    ASSERT_TRUE(r.exited) << r.err;
    std::string text = log();
    EXPECT_EQ(said(text), (std::vector<std::string>{"main compiled", "enemy compiled"})) << text;
    EXPECT_TRUE(contains_line_with(text, "[Engine] * INFO: =app/main.rbc= reloaded.")) << text;
    EXPECT_TRUE(contains_line_with(text, "[Engine] * INFO: =app/enemy.rbc= reloaded.")) << text;
}

TEST_F(HotReload, MissingFilesAndSyntaxErrorsAreReportedOnceInTheLogFile) {
    struct Case {
        const char* name;
        const char* main_rb;
        const char* report;        // the one report, in the log file
        bool main_load_failed;     // then "=app/main.rb= reloaded." would be a lie
        const char* where;         // the developer's line in the report, if any
    };
    const Case cases[] = {
        {"syntax error at first load", "def tick args\n  x = (\nend\n",
         "** Failed to reload app/main.rb.\nline 4:3: syntax error", true, nullptr},
        {"missing require at first load", "require 'app/missing.rb'\ndef tick args; end\n",
         "app/missing.rb does not exist.", true, "*** app/main.rb:2 (-1)"},
        {"missing require in tick", "def tick args\n  require 'app/missing.rb' if Kernel.tick_count == 3\nend\n",
         "app/missing.rb does not exist.", false, "*** app/main.rb:3:in tick"},
        {"syntax error in a required file", "def tick args\n  require 'app/broken.rb' if Kernel.tick_count == 3\nend\n",
         "** Failed to load app/broken.rb.\nline ", false, "*** app/main.rb:3:in tick"},
        // Queued without the runtime's own check, the engine finds the error;
        // a queued file that does not exist is passed over without a word.
        {"files queued as they are",
         "def tick args\n  if Kernel.tick_count == 3\n    $lumo.mark_ruby_file_for_reload('app/gone.rb')\n"
         "    $lumo.mark_ruby_file_for_reload('app/broken.rb')\n  end\nend\n",
         "* Failed to reload app/broken.rb\nline ", false, nullptr},
    };
    write_file("game/app/broken.rb", "x = (\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_game(c.main_rb);
        GameRun r = run({.args = {"game"}, .timeout_seconds = 30, .signal_when_log_contains = c.report});
        ASSERT_TRUE(r.exited) << r.err;
        std::string text = log();
        EXPECT_EQ(count_of(text, c.report), 1u) << text;
        EXPECT_EQ(count_of(r.err, "Failed to"), 0u) << r.err;
        EXPECT_EQ(contains_line_with(text, "=app/main.rb= reloaded."), !c.main_load_failed) << text;
        EXPECT_FALSE(contains_line_with(text, "=app/broken.rb= reloaded.")) << text;
        EXPECT_FALSE(contains_line_with(text, "=app/gone.rb= reloaded.")) << text;
        EXPECT_FALSE(contains_line_with(text, "app/gone.rb does not exist")) << text;
        // The developer's file and line; not the runtime's require, nor the
        // line where the last file loaded happened to stop (main.rb's line 2).
        if (c.where) EXPECT_TRUE(contains_line_with(text, c.where)) << text;
        EXPECT_FALSE(contains_line_with(text, ":in require")) << text;
        EXPECT_EQ(count_of(text, "*** app/main.rb:2"), std::string(c.name) == "missing require at first load") << text;
    }
}

TEST_F(HotReload, ABrokenEditPausesAndExportsAndTheFixResumes) {
    write_game(R"(
def tick args
  args.state.count ||= 0
  args.state.count += 1
  say "v1 at #{Kernel.global_tick_count - Kernel.tick_count}" if Kernel.tick_count == 10
end
)");
    GameRun r = run_while_editing([&] {
        if (!wait_for_log("v1 at")) return;
        save("game/app/main.rb", std::string(kSay) + "def tick args\nargs.state.count += (\nend\n");
        if (!wait_for_log("** Failed to reload app/main.rb.")) return;
        save("game/app/main.rb", std::string(kSay) + R"(
def tick args
  args.state.count += 1
  say "v2 at #{Kernel.global_tick_count - Kernel.tick_count} with count #{args.state.count}"
  $lumo.request_quit
end
)");
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_FALSE(r.timed_out);
    std::string text = log();
    auto lines = said(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    // While paused the game tick stood still and the global tick went on.
    int gap_before = std::atoi(lines[0].substr(6).c_str());
    int gap_after = std::atoi(lines[1].substr(6).c_str());
    EXPECT_GE(gap_after - gap_before, 30) << text;
    // The state went on from where the game paused.
    EXPECT_GT(std::atoi(lines[1].substr(lines[1].rfind(' ') + 1).c_str()), 11) << lines[1];
    EXPECT_EQ(count_of(text, "** Failed to reload app/main.rb.\nline 4:"), 1u) << text;
    EXPECT_FALSE(contains_line_with(text, "Backtrace")) << text;
    std::string exported = read_file("logs/exceptions/current.txt");
    EXPECT_NE(exported.find("# ** Failed to reload app/main.rb."), std::string::npos) << exported;
    EXPECT_NE(exported.find("Game State:"), std::string::npos) << exported;
    // Loaded at start and after the fix; the broken version never was.
    EXPECT_EQ(count_of(text, "=app/main.rb= reloaded."), 2u) << text;
}

TEST_F(HotReload, MailboxCodeRunsOnceAndIsArchived) {
    // The mailbox is looked at every 3 engine calls with suppress_mailbox off.
    write_game(R"(
$lumo.suppress_mailbox = false
def tick args
  say "ready" if Kernel.tick_count == 0
  $lumo.write_file("app/mailbox.rb", "say 'from write_file'") if Kernel.tick_count == 5
  $quit_at ||= Kernel.tick_count + 120 if $runs.to_i >= 3
  $lumo.request_quit if $quit_at && Kernel.tick_count >= $quit_at
end
)");
    GameRun r = run_while_editing([&] {
        if (!wait_for_log("from write_file")) return;
        // An outside tool drops code in twice; the second comes after the first was taken.
        save("game/app/mailbox.rb", "say 'from a tool'; $runs = 2\n");
        if (!wait_for_log("from a tool")) return;
        save("game/app/mailbox.rb", "say 'from a tool again'; $runs = 3\n");
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_FALSE(r.timed_out);
    std::string text = log();
    for (const char* line : {"[Game] from write_file", "[Game] from a tool", "[Game] from a tool again"}) {
        EXPECT_EQ(count_of(text, std::string(line) + "\r\n"), 1u) << line << "\n" << text;
    }
    EXPECT_FALSE(file_exists("game/app/mailbox.rb"));
    std::vector<std::string> archived;
    for (const auto& entry : fs::directory_iterator(root() / "game/app/mailbox-processed")) {
        archived.push_back(read_file(fs::relative(entry.path(), root()).string()));
        EXPECT_EQ(entry.path().filename().string().rfind("mailbox-", 0), 0u) << entry.path();
    }
    std::sort(archived.begin(), archived.end());
    EXPECT_EQ(archived, (std::vector<std::string>{"say 'from a tool again'; $runs = 3\n",
                                                  "say 'from a tool'; $runs = 2\n", "say 'from write_file'"}));
}

TEST_F(HotReload, AMailboxThatCannotBeTakenIsReportedAndNotRun) {
    write_game(R"(
$lumo.suppress_mailbox = false
def tick args
  say "ready" if Kernel.tick_count == 0
  $lumo.request_quit if Kernel.tick_count == 60
end
)");
    // The archive folder's name is taken by a file.
    write_file("game/app/mailbox-processed", "not a folder");
    GameRun r = run_while_editing([&] {
        if (!wait_for_log("ready")) return;
        save("game/app/mailbox.rb", "say 'must not run'\n");
    });
    ASSERT_TRUE(r.exited) << r.err;
    std::string text = log();
    EXPECT_EQ(count_of(text, "* ERROR: The mailbox =app/mailbox.rb= could not be moved to "
                             "=app/mailbox-processed/mailbox-"),
              1u)
        << text;
    EXPECT_FALSE(contains_line_with(text, "must not run")) << text;
}

std::string backup_key_line_pattern(const std::string& text) {
    // "tmp/src_backup/src_backup_app_main.rb, 1700000000, app/main.rb"
    std::string digits_replaced;
    bool in_digits = false;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            if (!in_digits) digits_replaced += "N";
            in_digits = true;
        } else {
            digits_replaced += ch;
            in_digits = false;
        }
    }
    return digits_replaced;
}

TEST_F(HotReload, LoadedSourcesAreBackedUpWithEscapedListingsAndNotInProduction) {
    const std::string main_rb = std::string(kSay) +
                                "require 'app/r&d<1>.rb'\n"
                                "def tick args\n  $lumo.request_quit if Kernel.tick_count == 2\nend\n";
    write_game("");
    write_file("game/app/main.rb", main_rb);
    write_file("game/app/r&d<1>.rb", "$rd = 1\n");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 30});
    ASSERT_TRUE(r.exited) << r.err;
    const std::string dir = "tmp/src_backup/";
    EXPECT_EQ(read_file(dir + "src_backup_app_main.rb"), main_rb);
    EXPECT_EQ(read_file(dir + "src_backup_app_r&d<1>.rb"), "$rd = 1\n");
    std::vector<std::string> archived;
    for (const auto& entry : fs::directory_iterator(root() / dir / "archived")) {
        archived.push_back(backup_key_line_pattern(entry.path().filename().string()));
    }
    std::sort(archived.begin(), archived.end());
    EXPECT_EQ(archived, (std::vector<std::string>{"src_backup_app_main_N.rb", "src_backup_app_r&d<N>_N.rb"}));
    EXPECT_EQ(backup_key_line_pattern(read_file(dir + "src_backup_changes.txt")),
              "tmp/src_backup/src_backup_app_main.rb, N, app/main.rb\n"
              "tmp/src_backup/src_backup_app_r&d<N>.rb, N, app/r&d<N>.rb\n");
    std::string page = read_file(dir + "src_backup_changes.html");
    EXPECT_NE(page.find("<title>Korvex Source Code Backup</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("Recently Changed"), std::string::npos) << page;
    EXPECT_NE(page.find("$lumo.open_game_dir \\\"../tmp/src_backup/archived\\\""), std::string::npos) << page;
    EXPECT_NE(page.find(">app/r&amp;d&lt;1&gt;.rb</a>"), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"src_backup_app_r%26d%3C1%3E.rb\""), std::string::npos) << page;
    EXPECT_EQ(page.find("r&d<1>"), std::string::npos) << page;
    EXPECT_TRUE(file_exists(dir + "src_backup.css"));
    EXPECT_TRUE(file_exists(dir + "src_backup_index.html"));
    EXPECT_EQ(backup_key_line_pattern(read_file(dir + "boot.txt")), "N");

}

TEST_F(HotReload, AReleasedGameWatchesNothingReadsNoMailboxAndKeepsNoBackups) {
    // The test says when it has edited by leaving a file the game looks for.
    write_game(R"(
def tick args
  say "v1 ready" if Kernel.tick_count == 0
  $quit_at ||= Kernel.tick_count + 240 if $lumo.ffi_file.path_exists("app/edited.txt")
  $lumo.request_quit if $quit_at && Kernel.tick_count >= $quit_at
end
)");
    const std::string user_dir = ".local/share/Hot Reload Test";
    GameRun r = run_while_editing(
        [&] {
            auto start = Clock::now();
            while (seconds_since(start) < 20 &&
                   read_file(user_dir + "/logs/hr.log").find("v1 ready") == std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            save("game/app/main.rb", std::string(kSay) + "def tick args\n  say 'v2 live'\nend\n");
            save("game/app/mailbox.rb", "say 'mailbox ran'\n");
            save("game/app/edited.txt", "");
        },
        {"--production"}, user_dir + "/logs");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_FALSE(r.timed_out);
    std::string text = read_file(user_dir + "/logs/hr.log");
    // Four seconds after the edits: a development build takes them in one or two.
    EXPECT_EQ(said(text), (std::vector<std::string>{"v1 ready"})) << text;
    EXPECT_TRUE(file_exists("game/app/mailbox.rb"));
    EXPECT_FALSE(file_exists("tmp/src_backup"));
    EXPECT_FALSE(file_exists(user_dir + "/tmp/src_backup"));
}

}  // namespace
