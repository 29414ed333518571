// Logging: the queue before and after the second stage, line shaping, the
// throttled call sites and the outputs (file and stdout).
#include <SDL.h>
#include <gtest/gtest.h>
#include <physfs.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/config/cvars.hpp"
#include "engine/core/build_info.hpp"
#include "engine/logging/log.hpp"

namespace {

// One queued entry copied out of the logger's list, with its own strings, so the copy outlives
// log_free_entries.
struct Line {
    int32_t level;
    uint32_t ticks;
    std::string subsystem;
    std::string message;
};

// Drains the whole queue, copying each entry before the list is freed. Afterwards the queue is
// empty, so a second call, or log_take_all, finds nothing until more lines arrive.
std::vector<Line> take_lines() {
    LogEntry* list = log_take_all();
    std::vector<Line> lines;
    for (const LogEntry* e = list; e; e = e->next) lines.push_back({e->level, e->ticks, e->subsystem, e->message});
    log_free_entries(list);
    return lines;
}

std::vector<std::string> messages_of(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const Line& l : lines) out.push_back(l.message);
    return out;
}

bool has_message(const std::vector<Line>& lines, const std::string& message) {
    for (const Line& l : lines) {
        if (l.message == message) return true;
    }
    return false;
}

// Each failed set is reported with the cvar's name. Because this helper returns void, ASSERT_TRUE
// ends only the helper, not the calling test.
void set_cvars(const std::vector<std::pair<const char*, const char*>>& values) {
    for (const auto& [name, value] : values) ASSERT_TRUE(cvar_set(name, value)) << name;
}

// Reads in binary mode so that "\r\n" pairs reach the caller unchanged. A file that cannot be
// opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Each test starts with logging shut down and the cvar registry empty. When a test made a PhysFS
// write directory, that directory is removed again afterwards.
class LogTest : public ::testing::Test {
protected:
    // SDL is started once for the whole suite, with no subsystems, and SDL's error text is printed
    // if that fails.
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(0), 0) << SDL_GetError(); }

    // Other suites keep logging initialised (unstarted) across their tests
    // and capture lines from the queue; each test here starts from nothing
    // and hands that state back afterwards.
    void SetUp() override {
        // Remembered so TearDown can hand back logging in the state the previous suite left it.
        was_initialized_ = log_is_initialized();
        shutdown_quietly();
    }

    void TearDown() override {
        reset();
        // Re-initialising queues the three opening lines again. They are taken and freed at once,
        // so the next suite starts with an empty queue.
        if (was_initialized_ && log_init()) log_free_entries(log_take_all());
    }

    // The shutdown writes to stdout, as the closing "Logging shutting down" line in the file test
    // shows. That output is captured and dropped.
    static void shutdown_quietly() {
        ::testing::internal::CaptureStdout();
        log_shutdown();
        ::testing::internal::GetCapturedStdout();
    }

    // Leaves no logging, cvar or file-system state behind; whatever the
    // shutdown writes to stdout is swallowed.
    void reset() {
        shutdown_quietly();
        // Also drops every cvar a test set or registered, and the locks that log_start put on
        // them.
        cvar_shutdown();
        // PhysFS is only torn down when this fixture started it.
        if (physfs_mine_ && PHYSFS_isInit()) PHYSFS_deinit();
        physfs_mine_ = false;
        if (!temp_dir_.empty()) {
            std::error_code ec;
            // The error_code overload keeps a failed removal from throwing out of the teardown.
            std::filesystem::remove_all(temp_dir_, ec);
            temp_dir_.clear();
        }
    }

    void init_physfs() {
        // On failure, PhysFS's own text for its last error code is printed.
        ASSERT_NE(PHYSFS_init(nullptr), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        physfs_mine_ = true;
    }

    // A fresh write directory with logs/ and out/ in it.
    void init_write_dir() {
        // mkdtemp replaces the trailing XXXXXX in place, which is why a writable std::string
        // buffer is passed.
        std::string templ = (std::filesystem::temp_directory_path() / "korvex_log_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        temp_dir_ = templ;
        ASSERT_NO_FATAL_FAILURE(init_physfs());
        ASSERT_NE(PHYSFS_setWriteDir(temp_dir_.c_str()), 0);
        // Only logs/ is made here. The out/ and out/deeper/ folders are left for the logger to
        // create, which LogFileGetsEveryLineWithCrLf relies on.
        ASSERT_NE(PHYSFS_mkdir("logs"), 0);
    }

    // Empty while no temporary write directory exists; reset() uses that to skip the removal.
    std::filesystem::path temp_dir_;
    bool physfs_mine_ = false;
    bool was_initialized_ = false;
};

// Before log_start no threshold applies. A spam line is queued even though the initial threshold
// is debug.
TEST_F(LogTest, InitQueuesOpeningLinesAndAcceptsEverythingUntilStart) {
    ASSERT_TRUE(log_init());
    EXPECT_TRUE(log_is_initialized());
    EXPECT_FALSE(log_is_started());
    EXPECT_EQ(log_threshold(), LOG_LEVEL_DEBUG);

    log_message(nullptr, LOG_LEVEL_INFO, nullptr);
    log_message("Game", LOG_LEVEL_SPAM, "raw spam is queued before start");
    engine_log_spam("Game", "helper spam %d", 1);  // below the initial debug threshold
    engine_log_debug("Game", "debug %s %d", "text", 7);

    const std::vector<Line> lines = take_lines();
    // Three opening lines from log_init plus the three calls above; the line with two nulls counts
    // as one.
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(lines[i].level, LOG_LEVEL_UNFILTERED);
        EXPECT_EQ(lines[i].subsystem, "Engine");
    }
    // rfind(prefix, 0) == 0 is the starts-with check: it looks only at position 0.
    EXPECT_EQ(lines[0].message.rfind("Log started at ", 0), 0u) << lines[0].message;
    EXPECT_EQ(lines[1].message.rfind(std::string("This copy of the engine is git hash ") + kBuildGitHash + ", built on ", 0),
              0u)
        << lines[1].message;
    EXPECT_EQ(lines[2].message, std::string("Platform: ") + SDL_GetPlatform());

    EXPECT_EQ(lines[3].subsystem, "???");
    EXPECT_EQ(lines[3].message, "(null)");
    EXPECT_EQ(lines[4].message, "raw spam is queued before start");
    EXPECT_EQ(lines[5].message, "debug text 7");
    EXPECT_EQ(lines[5].level, LOG_LEVEL_DEBUG);

    // take_lines above already emptied the queue.
    EXPECT_EQ(log_take_all(), nullptr);
}

// With log.level set to warn, log_start drops the queued info and debug lines as well as later
// ones. Seven lines remain: three unfiltered opening lines, error and warn from before the start,
// and warn and unfiltered from after it.
TEST_F(LogTest, StartAppliesThresholdToEarlierAndLaterLines) {
    // log.stdout is off so nothing is printed while the test runs.
    set_cvars({{"log.level", "warn"}, {"log.stdout", "false"}});
    ASSERT_TRUE(log_init());
    engine_log_info("Engine", "Game Dir: %s", "/games/mygame");
    engine_log_error("Engine", "Metadata file does not have all required fields!");
    log_message("Engine", LOG_LEVEL_DEBUG, "debug before start");
    log_message("Engine", LOG_LEVEL_WARN, "warn before start");
    ASSERT_TRUE(log_start());

    EXPECT_TRUE(log_is_started());
    EXPECT_EQ(log_threshold(), LOG_LEVEL_WARN);
    // Starting locks the file, level and subsystem cvars, while log.timing stays changeable.
    // StdoutFollowsRunTimeSwitches relies on that.
    EXPECT_EQ(cvar_is_locked("log.filename"), 1);
    EXPECT_EQ(cvar_is_locked("log.level"), 1);
    EXPECT_EQ(cvar_is_locked("log.filter_subsystems"), 1);
    EXPECT_EQ(cvar_is_locked("log.timing"), 0);

    engine_log_info("Engine", "info after start");
    log_message("Engine", LOG_LEVEL_INFO, "raw info after start");
    engine_log_warn("Engine", "warn after start");
    log_message("Engine", LOG_LEVEL_UNFILTERED, "unfiltered after start");

    const std::vector<std::string> messages = messages_of(take_lines());
    ASSERT_EQ(messages.size(), 7u);
    EXPECT_EQ(messages[0].rfind("Log started at ", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 3, messages.end()),
              (std::vector<std::string>{"Metadata file does not have all required fields!", "warn before start",
                                        "warn after start", "unfiltered after start"}));
}

// Level names match case-sensitively. An unknown name, including the empty one, yields one Engine
// error line and falls back to the build default: debug in development, info in production.
TEST_F(LogTest, LevelTextSelectsThresholdExactlyWithBuildDefault) {
    struct Case {
        bool production;
        const char* level_text;  // nullptr: leave the default
        int32_t threshold;
        const char* error_line;  // nullptr: none expected
    };
    const Case cases[] = {
        {false, nullptr, LOG_LEVEL_DEBUG, nullptr},
        {true, nullptr, LOG_LEVEL_INFO, nullptr},
        {false, "spam", LOG_LEVEL_SPAM, nullptr},
        {false, "error", LOG_LEVEL_ERROR, nullptr},
        {false, "unfiltered", LOG_LEVEL_UNFILTERED, nullptr},
        {true, "nothing", LOG_LEVEL_NOTHING, nullptr},
        {false, "Info", LOG_LEVEL_DEBUG, "Cvar log.level value 'Info' is unknown. Defaulting to 'debug'."},
        {true, "Info", LOG_LEVEL_INFO, "Cvar log.level value 'Info' is unknown. Defaulting to 'info'."},
        {false, "", LOG_LEVEL_DEBUG, "Cvar log.level value '' is unknown. Defaulting to 'debug'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.production ? "production " : "development ") +
                     (c.level_text ? c.level_text : "(default)"));
        if (c.production) {
            // Registering game_metadata.deployment as true makes this a production build. reset()
            // at the end of the case drops it again through cvar_shutdown.
            ASSERT_TRUE(cvar_register("game_metadata.deployment", CVAR_TYPE_BOOL, "True if this is a production build",
                                      nullptr, "true"));
        }
        if (c.level_text) set_cvars({{"log.level", c.level_text}});
        ASSERT_TRUE(log_init());
        ASSERT_TRUE(log_start());
        EXPECT_EQ(log_threshold(), c.threshold);

        const auto stdout_value = cvar_get_value("log.stdout");
        ASSERT_TRUE(stdout_value.has_value());
        // log.stdout's default follows the build kind too: 1 in development, 0 in production.
        EXPECT_EQ(stdout_value->integer, c.production ? 0 : 1);

        const std::vector<Line> lines = take_lines();
        bool found = false;
        for (const Line& l : lines) {
            // Only lines starting with the error text are checked, so the opening lines never
            // match.
            if (l.message.rfind("Cvar log.level value", 0) != 0) continue;
            found = true;
            ASSERT_NE(c.error_line, nullptr) << l.message;
            EXPECT_EQ(l.message, c.error_line);
            EXPECT_EQ(l.level, LOG_LEVEL_ERROR);
            EXPECT_EQ(l.subsystem, "Engine");
        }
        EXPECT_EQ(found, c.error_line != nullptr);
        reset();
    }
}

// Names in the filter match subsystems case-insensitively, and empty items are skipped. A tab is
// not trimmed, so "\tRender" matches nothing and every line is kept.
TEST_F(LogTest, SubsystemFilterIgnoresCaseAndTrimsOnlySpaces) {
    // Every test line carries the message "line"; subsystems in emission order.
    const std::vector<const char*> before = {"HTTPServer", "httpserver", "Render", "RENDER", "Game", nullptr};
    // The filter applies both to lines queued before log_start and to lines logged after it.
    const std::vector<const char*> after = {"render", "Game", "HTTPServer"};
    struct Case {
        const char* filter;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"HTTPServer, Render", {"Game", "???", "Game"}},
        {" render ,HTTPSERVER,, ", {"Game", "???", "Game"}},
        {"\tRender", {"HTTPServer", "httpserver", "Render", "RENDER", "Game", "???", "render", "Game", "HTTPServer"}},
        // Lines without a subsystem are never filtered.
        {"???,Game", {"HTTPServer", "httpserver", "Render", "RENDER", "???", "render", "HTTPServer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("filter '") + c.filter + "'");
        set_cvars({{"log.filter_subsystems", c.filter}, {"log.stdout", "false"}});
        ASSERT_TRUE(log_init());
        for (const char* s : before) log_message(s, LOG_LEVEL_INFO, "line");
        ASSERT_TRUE(log_start());
        for (const char* s : after) engine_log_info(s, "line");

        std::vector<std::string> kept;
        for (const Line& l : take_lines()) {
            // Opening lines and any error lines are left out by checking for the shared message
            // "line".
            if (l.message == "line") kept.push_back(l.subsystem);
        }
        EXPECT_EQ(kept, c.kept);
        reset();
    }
}

// Parts are, in order: the level character, the tick count, and the subsystem in brackets. Each
// part is followed by one space. The tick count is whole seconds, zero-padded to at least six
// digits.
TEST_F(LogTest, FormatLineBuildsEnabledParts) {
    struct Case {
        int32_t level;
        uint32_t ticks;
        LogLineParts parts;
        unsigned out_size;
        const char* expected;
    };
    // Ticks are cut, not rounded, so 12999 gives 000012. 4294967295 / 1000 = 4294967 is seven
    // digits, wider than the padding. Level 77 has no character of its own and shares debug's '?'.
    // With out_size 9 the eight characters "- 000012" and a terminator fit, so the output is cut
    // there and still ends in a NUL.
    const Case cases[] = {
        {LOG_LEVEL_INFO, 12000, {true, true, true}, 256, "- 000012 [Engine] Game ID: mygame"},
        {LOG_LEVEL_INFO, 12999, {false, true, true}, 256, "000012 [Engine] Game ID: mygame"},
        {LOG_LEVEL_INFO, 12000, {true, false, true}, 256, "- [Engine] Game ID: mygame"},
        {LOG_LEVEL_INFO, 12000, {true, true, false}, 256, "- 000012 Game ID: mygame"},
        {LOG_LEVEL_INFO, 12000, {false, false, false}, 256, "Game ID: mygame"},
        {LOG_LEVEL_SPAM, 0, {true, true, true}, 256, ". 000000 [Engine] Game ID: mygame"},
        {LOG_LEVEL_DEBUG, 999, {true, false, false}, 256, "? Game ID: mygame"},
        {LOG_LEVEL_WARN, 0, {true, false, false}, 256, "# Game ID: mygame"},
        {LOG_LEVEL_ERROR, 0, {true, false, false}, 256, "! Game ID: mygame"},
        {LOG_LEVEL_UNFILTERED, 0, {true, false, false}, 256, "* Game ID: mygame"},
        {77, 0, {true, false, false}, 256, "? Game ID: mygame"},
        {LOG_LEVEL_INFO, 4294967295u, {true, true, false}, 256, "- 4294967 Game ID: mygame"},
        {LOG_LEVEL_INFO, 12000, {true, true, true}, 9, "- 000012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const LogEntry entry{c.level, c.ticks, "Engine", "Game ID: mygame", nullptr};
        char out[256];
        // Filling with 'x' makes a missing terminator show up as a failed string comparison.
        memset(out, 'x', sizeof out);
        log_format_line(entry, c.parts, out, c.out_size);
        EXPECT_STREQ(out, c.expected);
    }
}

// The strings are SGR parameters, the same ones the stdout test sees inside "\x1b[...m". Only the
// six named levels have one; everything else gives nullptr.
TEST_F(LogTest, LevelColoursOnlyForNamedLevels) {
    const std::pair<int32_t, const char*> cases[] = {
        {LOG_LEVEL_SPAM, "90"}, {LOG_LEVEL_DEBUG, "92"},      {LOG_LEVEL_INFO, "97"},
        {LOG_LEVEL_WARN, "93"}, {LOG_LEVEL_ERROR, "91"},      {LOG_LEVEL_UNFILTERED, "96"},
        {LOG_LEVEL_NOTHING, nullptr}, {5, nullptr},          {-1, nullptr},
    };
    for (const auto& [level, colour] : cases) {
        SCOPED_TRACE(level);
        if (colour) {
            EXPECT_STREQ(log_level_color(level), colour);
        } else {
            EXPECT_EQ(log_level_color(level), nullptr);
        }
    }
}

// Each counter is one call site. The first 30 calls are logged, the 31st call logs only the notice
// at the call's level and subsystem, and later calls log nothing. The counter stops at 30.
TEST_F(LogTest, ThrottledCallSiteLogsThirtyLinesThenNotice) {
    const std::string notice = "(Too many logs entries like this, not logging it again.)";
    ASSERT_TRUE(log_init());
    // Drops the three opening lines so that only throttled lines are counted.
    take_lines();

    int counter = 0;
    for (int i = 0; i < 100; i++) log_throttled(&counter, "Engine", LOG_LEVEL_ERROR, "fail %d", i);
    std::vector<Line> lines = take_lines();
    ASSERT_EQ(lines.size(), 31u);
    for (int i = 0; i < 30; i++) EXPECT_EQ(lines[i].message, "fail " + std::to_string(i));
    EXPECT_EQ(lines[30].message, notice);
    EXPECT_EQ(lines[30].level, LOG_LEVEL_ERROR);
    EXPECT_EQ(lines[30].subsystem, "Engine");

    // Several threads sharing one call site, with unrelated lines racing in:
    // still exactly 30 + 1, and nothing lands between the 30th and the notice.
    int shared = 0;
    std::vector<std::thread> threads;
    // Four threads make 800 attempts on one counter, interleaved with 800 unrelated lines.
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 200; i++) {
                log_throttled(&shared, "Janitor", LOG_LEVEL_WARN, "submit failed");
                log_message("Other", LOG_LEVEL_INFO, "noise");
            }
        });
    }
    for (std::thread& t : threads) t.join();
    lines = take_lines();
    int throttled = 0, notices = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].message == "submit failed") throttled++;
        if (lines[i].message == notice) {
            notices++;
            // Guarantees lines[i - 1] exists before it is read.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(lines[i - 1].message, "submit failed");
            EXPECT_EQ(lines[i].subsystem, "Janitor");
            EXPECT_EQ(lines[i].level, LOG_LEVEL_WARN);
        }
    }
    EXPECT_EQ(throttled, 30);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(shared, 30);
}

TEST_F(LogTest, FsErrorAppendsFileSystemReason) {
    ASSERT_NO_FATAL_FAILURE(init_physfs());
    ASSERT_TRUE(log_init());
    take_lines();

    // PHYSFS_getLastErrorCode also clears the code it returns. Together these leave PhysFS
    // reporting no error for the first call.
    PHYSFS_setErrorCode(PHYSFS_ERR_OK);
    PHYSFS_getLastErrorCode();
    // log_fs_error appends the PhysFS text for the current error code in parentheses and logs at
    // error level under Engine.
    log_fs_error("Failed to read '%s'", "a.txt");
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
    log_fs_error("Failed to read '%s'", "b.txt");

    const std::vector<Line> lines = take_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "Failed to read 'a.txt' (no error)");
    EXPECT_EQ(lines[1].message,
              std::string("Failed to read 'b.txt' (") + PHYSFS_getErrorByCode(PHYSFS_ERR_NOT_FOUND) + ")");
    for (const Line& l : lines) {
        EXPECT_EQ(l.level, LOG_LEVEL_ERROR);
        EXPECT_EQ(l.subsystem, "Engine");
    }
}

// A bare name goes into logs/, while a name with a folder is taken relative to the write
// directory. log.timing is off so lines carry no tick column and exact substrings can be matched.
TEST_F(LogTest, LogFileGetsEveryLineWithCrLf) {
    const std::pair<const char*, const char*> cases[] = {
        {"my.log", "logs/my.log"},
        // Missing folders are made on the way.
        {"out/my.log", "out/my.log"},
        {"out/deeper/my.log", "out/deeper/my.log"},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(init_write_dir());
        set_cvars({{"log.filename", name}, {"log.stdout", "false"}, {"log.timing", "false"}});
        ASSERT_TRUE(log_init());
        engine_log_info("Engine", "queued before start");
        ASSERT_TRUE(log_start());
        engine_log_warn("Render", "hello %s", "file");
        // Shutting down closes the file, so its contents are complete before they are read. It
        // also appends the "Logging shutting down" line.
        log_shutdown();

        const std::filesystem::path dir = temp_dir_;
        for (const char* other : {"logs/my.log", "out/my.log", "out/deeper/my.log"}) {
            // The file must exist only at its own path, not at any of the other candidates.
            if (std::string(other) != path) EXPECT_FALSE(std::filesystem::exists(dir / other)) << other;
        }
        const std::string content = read_file(dir / path);
        const std::string platform_line = std::string("* [Engine] Platform: ") + SDL_GetPlatform() + "\r\n";
        EXPECT_NE(content.find(platform_line), std::string::npos) << content;
        EXPECT_NE(content.find("\r\n- [Engine] queued before start\r\n# [Render] hello file\r\n"), std::string::npos)
            << content;
        const std::string last = "\r\n* [Engine] Logging shutting down\r\n";
        ASSERT_GE(content.size(), last.size());
        EXPECT_EQ(content.substr(content.size() - last.size()), last);
        // The file must use "\r\n" throughout; any '\n' without a '\r' in front fails here.
        for (size_t i = 0; i < content.size(); i++) {
            if (content[i] == '\n') EXPECT_TRUE(i > 0 && content[i - 1] == '\r') << "bare newline at " << i;
        }
        reset();
    }
}

TEST_F(LogTest, UnopenableLogFileIsReportedAndLoggingContinues) {
    ASSERT_NO_FATAL_FAILURE(init_write_dir());
    // A file stands where the folder would have to be.
    std::ofstream(temp_dir_ / "missing") << "in the way";
    set_cvars({{"log.filename", "missing/dir.log"}, {"log.stdout", "false"}});
    ASSERT_TRUE(log_init());
    ASSERT_TRUE(log_start());
    engine_log_info("Engine", "still logging");

    const std::vector<Line> lines = take_lines();
    ASSERT_GE(lines.size(), 3u);
    const size_t n = lines.size();
    const std::string prefix = "Failed to open logfile 'missing/dir.log' (";
    EXPECT_EQ(lines[n - 3].message.rfind(prefix, 0), 0u) << lines[n - 3].message;
    // The reason in parentheses must be a real error text, not PhysFS's "no error".
    EXPECT_NE(lines[n - 3].message, prefix + "no error)");
    EXPECT_EQ(lines[n - 3].message.back(), ')');
    // The failure report is followed by this error-level notice, and later lines are still queued.
    EXPECT_EQ(lines[n - 2].message, "Continuing on without log file, hoping this log info is going elsewhere, too.");
    EXPECT_EQ(lines[n - 2].level, LOG_LEVEL_ERROR);
    EXPECT_EQ(lines[n - 1].message, "still logging");
}

TEST_F(LogTest, LogFilePathsThatLeaveTheWriteDirectoryAreRefused) {
    // Covered: a leading "..", an absolute path, and a ".." that climbs above the write directory
    // after first descending.
    const char* cases[] = {"../escape/my.log", "/tmp/korvex-absolute-log/my.log", "out/../../up.log"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(init_write_dir());
        set_cvars({{"log.filename", name}, {"log.stdout", "false"}});
        ASSERT_TRUE(log_init());
        ASSERT_TRUE(log_start());
        const std::vector<Line> lines = take_lines();
        ASSERT_GE(lines.size(), 2u);
        const size_t n = lines.size();
        EXPECT_EQ(lines[n - 2].message, std::string("Refusing log file '") + name +
                                            "': it must be a relative path inside the write directory.");
        EXPECT_EQ(lines[n - 1].message,
                  "Continuing on without log file, hoping this log info is going elsewhere, too.");
        log_shutdown();
        // No folder or file may appear outside the write directory.
        EXPECT_FALSE(std::filesystem::exists(temp_dir_.parent_path() / "escape"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/korvex-absolute-log"));
        EXPECT_FALSE(std::filesystem::exists(temp_dir_.parent_path() / "up.log"));
        reset();
    }
}

// A log file on a disk that fills up and frees again: what the writer was
// asked to write, the first failure cutting its line in the middle.
struct FullDisk {
    bool full = false;
    bool cut_done = false;
    int calls = 0;
    std::string written;
};
// Global because the write hook is a plain function pointer with no user data.
FullDisk g_disk;

// Acts like a write call that returns the bytes it took and reports an errno value. Outside a full
// disk everything is taken. On a full disk the first call takes half the bytes and reports ENOSPC;
// every later call takes nothing.
int64_t full_disk_write(const void* data, uint64_t len, int* error) {
    g_disk.calls++;
    if (!g_disk.full) {
        g_disk.written.append(static_cast<const char*>(data), len);
        *error = 0;
        return static_cast<int64_t>(len);
    }
    *error = ENOSPC;
    if (g_disk.cut_done) return 0;
    g_disk.cut_done = true;
    g_disk.written.append(static_cast<const char*>(data), len / 2);
    return static_cast<int64_t>(len / 2);
}

// Sends the whole queue to the outputs, then frees it, as the logger's own flushing would.
void write_queued() {
    LogEntry* list = log_take_all();
    log_write_entries(list);
    log_free_entries(list);
}

TEST_F(LogTest, AFullDiskCostsOnlyTheLinesWrittenWhileItWasFullAndTheGapIsMarked) {
    ASSERT_NO_FATAL_FAILURE(init_write_dir());
    set_cvars({{"log.filename", "my.log"}, {"log.stdout", "false"}, {"log.timing", "false"}});
    ASSERT_TRUE(log_init());
    ASSERT_TRUE(log_start());
    // The opening lines go to the real file first, so the hook sees only the lines below. The 0
    // sets a retry interval of 0 ms.
    write_queued();
    g_disk = FullDisk{};
    log_set_file_write_for_testing(full_disk_write, 0);

    g_disk.full = true;
    for (const char* text : {"line a", "line b", "line c"}) engine_log_info("Engine", "%s", text);
    write_queued();
    g_disk.full = false;
    engine_log_info("Engine", "line d");
    write_queued();
    log_set_file_write_for_testing(nullptr, 0);

    const std::string line_a = "- [Engine] line a\r\n";
    // line_a is 19 bytes, so the cut keeps the first 9, "- [Engine". When the disk frees, the
    // logger first ends the cut line, then reports the three lost lines and the failure, then
    // writes line d. The expected text carries the errno number as written.
    const std::string expected = line_a.substr(0, line_a.size() / 2) + "\r\n" +
                                 "# [Engine] 3 lines lost while the disk was full\r\n" +
                                 "! [Engine] Failed to write the log file: " + strerror(ENOSPC) +
                                 " (errno 28). Trying again every 0 ms; the lines meanwhile are counted.\r\n" +
                                 "- [Engine] line d\r\n";
    EXPECT_EQ(g_disk.written, expected);
}

TEST_F(LogTest, AFailingLogFileIsTriedAgainAtABoundedRate) {
    ASSERT_NO_FATAL_FAILURE(init_write_dir());
    set_cvars({{"log.filename", "my.log"}, {"log.stdout", "false"}});
    ASSERT_TRUE(log_init());
    ASSERT_TRUE(log_start());
    write_queued();
    g_disk = FullDisk{};
    g_disk.full = true;
    // Retries are 60000 ms apart. After the first failing call, the remaining 49 lines and the
    // second flush do not reach the hook.
    log_set_file_write_for_testing(full_disk_write, 60000);
    for (int i = 0; i < 50; i++) engine_log_info("Engine", "line %d", i);
    write_queued();
    write_queued();
    log_set_file_write_for_testing(nullptr, 0);
    EXPECT_EQ(g_disk.calls, 1);
}

TEST_F(LogTest, AClosedStandardOutputIsReportedOnceAndNeverEndsTheProcess) {
    set_cvars({{"log.stdout", "true"}});
    ASSERT_TRUE(log_init());
    ASSERT_TRUE(log_start());
    take_lines();
    // Standard output becomes a pipe nobody reads (`| head` after it quit).
    struct sigaction ignore {}, previous {};
    // SIGPIPE is ignored so that writing to the closed pipe fails with EPIPE instead of ending the
    // process.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    // Output still buffered is flushed to the real stdout before the descriptor is swapped.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    // Standard output now points at a pipe whose read end is already closed.
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    for (int batch = 0; batch < 3; batch++) {
        engine_log_info("Engine", "nobody reads this %d", batch);
        LogEntry* list = log_take_all();
        log_write_entries(list);
        log_free_entries(list);
        // The report itself goes to the queue, as any line.
        if (batch == 0) {
            const std::vector<Line> reported = take_lines();
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].level, LOG_LEVEL_ERROR);
            EXPECT_EQ(reported[0].message, std::string("Standard output cannot be written (") + strerror(EPIPE) +
                                               "); log lines go to the log file only.");
        }
    }
    fflush(stdout);
    // Flushing and clearing stdout's error flag keep the failure from carrying over to later
    // tests.
    clearerr(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    sigaction(SIGPIPE, &previous, nullptr);
    // The second and third batches add no further report.
    EXPECT_TRUE(take_lines().empty());
}

// One list is written four times while cvars change between writes. The line parts and the stdout
// switch are read on every write, not fixed at log_start. On stdout, lines end in "\n".
TEST_F(LogTest, StdoutFollowsRunTimeSwitches) {
    set_cvars({{"log.stdout", "true"}, {"log.stdout_color", "true"}});
    ASSERT_TRUE(log_init());
    ASSERT_TRUE(log_start());
    take_lines();
    log_message("Engine", LOG_LEVEL_INFO, "hi");
    // An unknown level still prints, with '?' and no colour.
    log_message("Game", 12345, "odd level");
    LogEntry* list = log_take_all();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);

    char expected[256];
    // Only the named level is wrapped in its colour and the reset. The tick column is the entry's
    // ticks / 1000, padded as in log_format_line.
    snprintf(expected, sizeof expected, "\x1b[97m- %06u [Engine] hi\x1b[m\n? %06u [Game] odd level\n",
             list->ticks / 1000, list->next->ticks / 1000);

    std::vector<std::string> outputs;
    const std::vector<std::vector<std::pair<const char*, const char*>>> steps = {
        {},
        {{"log.timing", "false"}, {"log.stdout_color", "false"}, {"log.level_char", "false"}},
        {{"log.subsystem", "false"}},
        {{"log.stdout", "false"}},
    };
    for (const auto& step : steps) {
        for (const auto& [name, value] : step) EXPECT_TRUE(cvar_set(name, value)) << name;
        ::testing::internal::CaptureStdout();
        log_write_entries(list);
        outputs.push_back(::testing::internal::GetCapturedStdout());
    }
    log_free_entries(list);

    // Expected outputs per step: full coloured lines; then without ticks, colour or level
    // character; then the message only; then nothing once log.stdout is off.
    EXPECT_EQ(outputs, (std::vector<std::string>{expected, "[Engine] hi\n[Game] odd level\n", "hi\nodd level\n", ""}));
}

// After shutdown every entry point drops its line, and the throttle counter is not touched.
TEST_F(LogTest, ShutdownStopsAcceptingLines) {
    ASSERT_TRUE(log_init());
    shutdown_quietly();
    EXPECT_FALSE(log_is_initialized());
    EXPECT_FALSE(log_is_started());

    int counter = 0;
    log_message("Engine", LOG_LEVEL_ERROR, "after shutdown");
    engine_log_error("Engine", "after shutdown %d", 1);
    log_throttled(&counter, "Engine", LOG_LEVEL_ERROR, "after shutdown");
    log_fs_error("after shutdown");
    EXPECT_EQ(log_take_all(), nullptr);
    EXPECT_EQ(counter, 0);

    // A second life starts from a clean queue.
    ASSERT_TRUE(log_init());
    // Only the three opening lines of the new log_init are present; nothing from before survives.
    EXPECT_EQ(take_lines().size(), 3u);
}

}  // namespace
