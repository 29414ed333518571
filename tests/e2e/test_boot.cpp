// Boot as a game developer meets it: the command line, metadata, the
// configuration files and the startup failure report, on the real executable.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine_fixture.hpp"

namespace {

namespace fs = std::filesystem;

const char* kFailureBanner = "\n\nStartup failure!:\n";

class Boot : public EngineTest {};

TEST_F(Boot, EvalOrTestBeforeTheGameDirectoryIsAStartupFailure) {
    write_basic_game();
    for (const char* sw : {"--eval", "--test"}) {
        GameRun r = run({.args = {sw, "x.rb", "game"}, .timeout_seconds = 30});
        ASSERT_TRUE(r.exited) << sw;
        EXPECT_EQ(r.exit_status, 1) << sw;
        std::string expected = std::string(kFailureBanner) +
                               "The game directory must be provided as the first argument to ./korvex if you want "
                               "to use " +
                               sw + ".\n\n";
        EXPECT_EQ(r.err, expected) << sw;
        // The queued boot lines still reach standard output.
        EXPECT_TRUE(contains_line_with(r.out, "[Engine] Log started at")) << r.out;
        EXPECT_TRUE(contains_line_with(r.out, "Logging shutting down")) << r.out;
    }
}

TEST_F(Boot, EvalAfterTheGameDirectoryStartsNormally) {
    write_basic_game();
    write_file("game/app/repl.rb", "puts 1\n");
    GameRun r = run({.args = {"game", "--eval", "app/repl.rb"}, .quit_after_boot = true});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains_line_with(r.out, "- 000000 [Engine] Game Dir: game")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Game ID: testgame")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Render] Using SDL renderer backend: software")) << r.out;
    // The log file holds the same lines with "\r\n" and ends with the shutdown line.
    std::string log = read_file("logs/testgame.log");
    EXPECT_NE(log.find("Game Title: Test Game\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - std::string("Logging shutting down\r\n").size()), "Logging shutting down\r\n");
}

TEST_F(Boot, SetTable) {
    write_basic_game();
    // The game reports the vsync setting the renderer was made with.
    write_file("game/app/main.rb", R"(
def tick args
  $lumo.write_file('vsync.txt', $cvars['renderer.vsync'].value.inspect) if Kernel.tick_count == 0
  $lumo.request_quit if Kernel.tick_count == 1
end
)");
    struct Case {
        std::vector<std::string> args;
        const char* present;  // a line that must be logged
        const char* absent;   // a line that must not be (nullptr: none)
        const char* vsync;    // renderer.vsync as the game sees it
    };
    const Case cases[] = {
        // Missing arguments set nothing and boot goes on.
        {{"game", "--set"}, "- 000000 [Engine] Game Dir: game", nullptr, "true"},
        {{"game", "--set", "renderer.vsync"}, "- 000000 [Engine] Game Dir: game", nullptr, "true"},
        {{"game", "--set", "renderer.vsync", "false"}, "- 000000 [Engine] Game Dir: game", nullptr, "false"},
        // Locked: refused with an error line, boot goes on.
        {{"game", "--set", "game_metadata.hd", "true"},
         "! 000000 [Engine] Refusing to set locked cvar 'game_metadata.hd' to 'true'", nullptr, "true"},
        // Registered only when logging starts: pending until then, then applied.
        {{"game", "--set", "log.level", "warn", "--set", "log.timing", "false", "--set", "game_metadata.hd", "1"},
         "! [Engine] Refusing to set locked cvar 'game_metadata.hd' to '1'", "Game Dir:", "true"},
    };
    for (const Case& c : cases) {
        fs::remove(root() / "game/vsync.txt");
        GameRun r = run({.args = c.args, .timeout_seconds = 30});
        ASSERT_TRUE(r.exited) << c.args.size();
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err.find("Startup failure"), std::string::npos) << r.err;
        EXPECT_TRUE(contains_line_with(r.out, c.present)) << r.out;
        if (c.absent) EXPECT_FALSE(contains_line_with(r.out, c.absent)) << r.out;
        EXPECT_EQ(read_file("game/vsync.txt"), c.vsync) << c.args.size();
    }
}

TEST_F(Boot, ConfigurationFilesOverrideTheCommandLineInOrder) {
    write_basic_game();
    // Command line says warn, the game's file says error, the user's file says info: info wins.
    write_file("game/metadata/cvars.txt", "log.level = error\nlog.level_char=false\n");
    write_file("user_cvars.txt", "# the user's own settings\nlog.level=info\n");
    GameRun r = run({.args = {"game", "--set", "log.level", "warn"}, .quit_after_boot = true});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains_line_with(r.out, "000000 [Engine] Game ID: testgame")) << r.out;
    // Debug lines are below info.
    EXPECT_FALSE(contains_line_with(r.out, "Loading cvars from file")) << r.out;
    // log.level_char=false from the game's file: lines start with the time.
    for (const auto& line : text_lines(r.out)) {
        if (line.empty()) continue;
        EXPECT_EQ(line.rfind("000", 0), 0u) << line;
    }
}

TEST_F(Boot, LockedMetadataCannotBeSetFromTheGamesCvarFile) {
    write_file("game/metadata/game_metadata.txt",
               "devid=a\ndevtitle=b\ngameid=c\ngametitle=d\nversion=1\nhd=false\n");
    write_file("game/metadata/cvars.txt", "game_metadata.hd=true\n");
    GameRun r = run({.args = {"game"}, .quit_after_boot = true});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Refusing to set locked cvar 'game_metadata.hd' to 'true'"))
        << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Game Package ID: org.a.c")) << r.out;
    EXPECT_TRUE(file_exists("logs/c.log"));
}

TEST_F(Boot, MetadataProblemsAreLoggedWithLineNumbersAndBootGoesOn) {
    // Mixed line ends: lines 1-2 end in \r\n, line 3 in \r, line 4 in \n.
    write_file("game/metadata/game_metadata.txt",
               "devid=a\r\nGameTitle = My Game \r=oops\rno equals here\ndeployment=true\nflavor=mint\n");
    GameRun r = run({.args = {"game"}, .quit_after_boot = true});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains_line_with(r.out, "# 000000 [Engine] Invalid metadata on line 3, ignored")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Invalid metadata on line 4, ignored")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Unknown game metadata key 'deployment', ignoring")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Unknown game metadata key 'flavor', ignoring")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "! 000000 [Engine] Metadata file does not have all required fields!"))
        << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Game Title: My Game")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Production Build: no")) << r.out;
    // gameid kept its default, which names the log file.
    EXPECT_TRUE(file_exists("logs/hello-SDL.log"));
}

TEST_F(Boot, LogLevelWarnHidesInfoButKeepsErrors) {
    write_file("game/metadata/game_metadata.txt", "");
    write_file("game/metadata/cvars.txt", "log.level=warn\n");
    GameRun r = run({.args = {"game"}, .quit_after_boot = true});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_FALSE(contains_line_with(r.out, "Game Dir:")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "Metadata file does not have all required fields!")) << r.out;
    // Unfiltered lines pass every level but "nothing".
    EXPECT_TRUE(contains_line_with(r.out, "Log started at")) << r.out;
}

TEST_F(Boot, DefaultGameFolderBesideTheExecutable) {
    write_basic_game("mygame");
    GameRun r = run({.args = {}, .quit_after_boot = true});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains_line_with(r.out, "Game Dir: " + (root() / "mygame").string())) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "Game ID: testgame")) << r.out;
}

TEST_F(Boot, NoGameAnywhereStillBoots) {
    GameRun r = run({.args = {}, .quit_after_boot = true});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains_line_with(r.out, "Game Dir: (null)")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "Game ID: hello-SDL")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out,
                                   "# 000000 [Engine] No game folder: put your game in a folder named 'mygame' beside "
                                   "the executable, or name its folder on the command line (korvex <folder>)."))
        << r.out;
    EXPECT_FALSE(contains_line_with(r.out, "No metadata/game_metadata.txt")) << r.out;
}

TEST_F(Boot, MissingMetadataOrGameFolderIsExplainedOnce) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        bool write_game;
        bool write_metadata;
        const char* explained;  // nullptr: nothing to explain
    };
    const char* kNoMetadata =
        "[Engine] No metadata/game_metadata.txt in the game folder: running as 'hello-SDL' with default settings. "
        "Add that file (devid, devtitle, gameid, gametitle, version) to name your game.";
    const Case cases[] = {
        {"folder without metadata", {"game"}, true, false, kNoMetadata},
        {"complete game", {"game"}, true, true, nullptr},
    };
    for (const Case& c : cases) {
        fs::remove_all(root() / "game");
        if (c.write_game) write_file("game/app/main.rb", "def tick args\nend\n");
        if (c.write_metadata) write_basic_game();
        GameRun r = run({.args = c.args, .quit_after_boot = true});
        ASSERT_TRUE(r.exited) << c.label;
        EXPECT_EQ(r.exit_status, 0) << c.label << r.err;
        int explained = 0;
        for (const std::string& line : text_lines(r.out)) {
            explained += line.find("No metadata/") != std::string::npos || line.find("No game folder") != std::string::npos;
        }
        EXPECT_EQ(explained, c.explained ? 1 : 0) << c.label << "\n" << r.out;
        if (c.explained) EXPECT_TRUE(contains_line_with(r.out, c.explained)) << c.label << "\n" << r.out;
    }
}

TEST_F(Boot, MissingGameDirectoryIsAStartupFailure) {
    GameRun r = run({.args = {"no-such-game"}});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, std::string(kFailureBanner) + "Couldn't mount 'no-such-game' directory: not found\n\n");
    // The failure text itself is not logged, but the boot lines before it are.
    EXPECT_TRUE(contains_line_with(r.out, "Platform: Linux")) << r.out;
    EXPECT_FALSE(contains_line_with(r.out, "Couldn't mount")) << r.out;
    // No write directory exists yet, so no log file is tried.
    EXPECT_FALSE(contains_line_with(r.out, "Failed to open logfile")) << r.out;
    EXPECT_FALSE(contains_line_with(r.out, "without log file")) << r.out;
}

// An X server of the test's own (Xvfb), for the one case that needs a real
// display; stopped with the test.
class OwnXServer {
public:
    OwnXServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        char buffer[16] = {};
        ssize_t n = read(fds[0], buffer, sizeof(buffer) - 1);
        close(fds[0]);
        if (n > 0) display_ = ":" + std::string(buffer, strcspn(buffer, "\n"));
    }
    ~OwnXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The failure's box answers no quit event; it used to outlive every SIGTERM.
TEST_F(Boot, AQuitSignalClosesTheStartupFailureBox) {
    OwnXServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    for (int quit_signal : {SIGTERM, SIGINT, SIGHUP}) {
        GameRun r = run({.args = {"no-such-game"},
                         .timeout_seconds = 60,
                         .signal_to_send = quit_signal,
                         .signal_when_err_contains = "Couldn't mount",
                         .env = {{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"KORVEX_NO_MESSAGEBOX", ""}}});
        EXPECT_FALSE(r.timed_out) << quit_signal;
        ASSERT_TRUE(r.exited) << quit_signal << " ended it by signal " << r.term_signal;
        EXPECT_EQ(r.exit_status, 1) << quit_signal;
    }
}

TEST_F(Boot, ProductionMarkerMovesWritesToThePerUserDirectory) {
    write_file("game/metadata/game_metadata.txt",
               "devid=dev\ndevtitle=Dev Co\ngameid=prod\ngametitle=../Evil/Title\nversion=2\n");
    write_file("game/metadata/KORVEX_PRODUCTION_BUILD", "");
    // The title is reduced to one safe directory name below the per-user folder.
    const std::string user_dir = ".local/share/___Evil_Title";
    GameRun r = run({.args = {"game"}, .quit_after_boot = true, .log_dir = user_dir + "/logs"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(file_exists(user_dir + "/logs/prod.log")) << r.out;
    EXPECT_FALSE(file_exists("logs/prod.log"));
    // Production builds keep standard output quiet by default; the file has the lines.
    EXPECT_TRUE(r.out.empty()) << r.out;
    std::string log = read_file(user_dir + "/logs/prod.log");
    EXPECT_NE(log.find("Production Build: yes"), std::string::npos) << log;
}

TEST_F(Boot, ProductionSwitchWithoutMarker) {
    write_basic_game();
    GameRun r = run({.args = {"game", "--production", "--set", "log.stdout", "true"},
                     .quit_after_boot = true,
                     .log_dir = ".local/share/Test Game/logs"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains_line_with(r.out, "Production Build: yes")) << r.out;
}

TEST_F(Boot, ProductionBuildsReadThePlayersCvarFileFromTheirOwnFolder) {
    write_basic_game();
    write_file("game/metadata/cvars.txt", "log.level=error\n");
    // The player's file lives in the per-user write directory and wins over the game's.
    write_file(".local/share/Test Game/user_cvars.txt", "log.stdout=true\nlog.level=info\n");
    GameRun r = run({.args = {"game", "--production"},
                     .quit_after_boot = true,
                     .log_dir = ".local/share/Test Game/logs"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Production Build: yes")) << r.out;
}

TEST_F(Boot, OverlongCommandLineWarnsForEachDroppedArgument) {
    write_basic_game();
    std::string long_arg = "--pad=" + std::string(240, 'x');
    GameRun r = run({.args = {"game", long_arg, "--last"}, .quit_after_boot = true});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(contains_line_with(
        r.err, "WARNING: ARGV is too long. The following argument will not be sent over: " + long_arg + "."))
        << r.err;
    EXPECT_TRUE(contains_line_with(r.err, "The following argument will not be sent over: --last.")) << r.err;
}

}  // namespace
