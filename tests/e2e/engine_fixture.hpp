// Runs a copy of the real korvex executable on a small game written by the
// test, headless, and hands back what it did.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "slurp.hpp"

struct GameRun {
    int exit_status = -1;   // valid when exited
    bool exited = false;
    int term_signal = 0;    // set when the process died of a signal
    bool timed_out = false;
    std::string out;        // standard output
    std::string err;        // standard error
};

struct RunOptions {
    std::vector<std::string> args;   // after the executable path
    double timeout_seconds = 60;
    // Ask the engine to quit (SIGTERM, which arrives as a quit event) once it
    // has created its log file, i.e. once boot has passed the point where quit
    // requests are honoured.
    bool quit_after_boot = false;
    // Where the log file appears (relative to the root); production builds
    // write below the per-user directory instead of "logs".
    std::string log_dir = "logs";
    // Send signal_to_send once the log files (below log_dir) contain this
    // text signal_when_log_count times.
    std::string signal_when_log_contains;
    int signal_when_log_count = 1;
    int signal_to_send = 15;  // SIGTERM
    // Or once standard error contains this text.
    std::string signal_when_err_contains;
    // Called with the process id just before that signal is sent.
    std::function<void(int pid)> before_signal;
    std::map<std::string, std::string> env;  // extra environment; an empty value unsets
    // The executable to run, relative to the root.
    std::string executable = "korvex";
    // Standard output is a pipe whose reader has gone (as when `| head`
    // has read its lines and quit).
    bool stdout_reader_gone = false;
};

// A pixel of a decoded image, 8 bits per component.
struct PngPixel {
    int r = 0, g = 0, b = 0, a = 255;
    bool operator==(const PngPixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& out, const PngPixel& p);

// A PNG decoded to 8-bit RGBA, whatever the file's own colour type.
struct PngImage {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;  // rows from the top, 4 bytes a pixel
    std::string error;                // why decoding failed; empty when it worked

    bool ok() const { return error.empty(); }
    PngPixel at(unsigned x, unsigned y) const;
    // Every pixel of the rectangle within tolerance of c in each component
    // (alpha included); the first one that is not is named.
    ::testing::AssertionResult area_is(unsigned x, unsigned y, unsigned w, unsigned h, PngPixel c,
                                       int tolerance = 0) const;
};

PngImage decode_png(const std::string& bytes);
// An 8-bit RGBA PNG file of w x h pixels, colour(x, y) from the top-left.
std::string encode_png(unsigned w, unsigned h, const std::function<PngPixel(unsigned x, unsigned y)>& colour);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder holding the copied executable and font; runs start here.
    const std::filesystem::path& root() const { return root_; }
    // Writes a file below the root (parents created).
    void write_file(const std::string& relative_path, const std::string& content);
    bool file_exists(const std::string& relative_path) const;
    std::string read_file(const std::string& relative_path) const;
    // The PNG file below the root, decoded (error set when missing or bad).
    PngImage read_png(const std::string& relative_path) const;
    // A minimal game folder "game" with valid metadata and an empty tick.
    void write_basic_game(const std::string& dir = "game");
    // The game folder "game": metadata naming it game_id and game_title,
    // and app/main.rb made of kSay and main_rb.
    void write_game(const std::string& main_rb);
    // Only the metadata of that game.
    void write_metadata();
    // The log of that game in a development build (logs/<game_id>.log).
    std::string log() const;
    // Runs the game in "game", the extra arguments after it.
    GameRun run_game(const std::vector<std::string>& extra = {}, double timeout_seconds = 60);
    // A release-style executable below the root: a copy of korvex with the
    // archive bytes appended, executable by its owner and everyone else.
    void write_packaged_executable(const std::string& name, const std::string& archive);

    GameRun run(const RunOptions& options);

    // What write_game writes into the metadata; a fixture sets its own.
    std::string game_id = "testgame";
    std::string game_title = "Test Game";

private:
    std::filesystem::path root_;
};

// Ruby defining say(text), which logs text under "Game" for said() to read
// back.
extern const char* const kSay;

// Ruby that logs "[Probe] paused for 30 steps" once the game has been
// paused (after an exception) for 30 engine steps: the positive sign that
// the engine ran on well past the point where a wrongly running game tick
// would have shown. Stop a run on that line instead of waiting a while.
extern const char* const kPausedProbe;
constexpr const char* kPausedProbeLine = "[Probe] paused for 30 steps";

// How often needle occurs in text (occurrences that do not overlap).
size_t count_of(const std::string& text, const std::string& needle);
// How many lines of text hold needle.
size_t count_lines_with(const std::string& text, const std::string& needle);
// How often a line equals line.
size_t count_of(const std::vector<std::string>& lines, const std::string& line);
// Polls the condition (10 ms apart) until it holds; false once the
// deadline (generous: a loaded machine is slow, never wrong) has passed.
bool wait_until(const std::function<bool()>& condition, double seconds = 60);

// The build whose executable, font, images and default game the tests
// copy: KORVEX_E2E_ENGINE_DIR when set (the sanitizer run points this
// program at its instrumented engine), else the build this program is in.
std::filesystem::path engine_build_dir();

// Lines of a text, without their terminators.
std::vector<std::string> text_lines(const std::string& text);

// What the game logged under the subsystem "Game", one entry per line,
// without the line's prefix.
std::vector<std::string> said(const std::string& log);
bool contains_line_with(const std::string& text, const std::string& needle);
