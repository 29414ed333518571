// The framerate monitor and the log API on the real engine: a slow game's
// warning, the on-screen overlay, the render rate of a stalled renderer, and
// what the development log writes to "logs/log.txt" in development and in a
// production build.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// The numbers that follow `prefix` on the lines that have it.
std::vector<double> numbers_after(const std::string& text, const std::string& prefix) {
    std::vector<double> numbers;
    for (const auto& line : text_lines(text)) {
        auto at = line.find(prefix);
        if (at != std::string::npos) numbers.push_back(std::stod(line.substr(at + prefix.size())));
    }
    return numbers;
}

class FramerateAndLog : public EngineTest {
protected:
    FramerateAndLog() {
        game_id = "fr";
        game_title = "Framerate Test";
    }
    // Every file named log.txt below the root.
    std::vector<std::string> log_txt_files() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            if (entry.path().filename() == "log.txt") found.push_back(fs::relative(entry.path(), root()).string());
        }
        return found;
    }
};

// Fast up to game tick 600 (ten steps per engine call), then 30 ms of busy
// work in every tick until the warning has come, then fast again for a
// while: a steady slow game is warned once, and recovering says nothing.
TEST_F(FramerateAndLog, ASlowGameIsWarnedOnceWithTheDiagnostics) {
    write_game(R"(
def busy(ms)
  start = Time.now.to_f
  while (Time.now.to_f - start) * 1000 < ms; end
end

def tick args
  t = Kernel.tick_count
  args.outputs.solids << [0, 0, 10, 10]
  args.outputs.solids << [20, 0, 10, 10, 255, 0, 0]
  args.outputs.sprites << { x: 0, y: 20, w: 4, h: 4, path: :pixel }
  args.outputs.static_solids << { x: 40, y: 0, w: 4, h: 4 } if t == 0
  # The slow part starts here; what came before does not count.
  args.lumo.reset_framerate_calculation if t == 600
  if t >= 600 && !$warned_at
    busy(30)
    $warned_at = t if (args.lumo.instance_variable_get(:@last_framerate) || 60) < 60
  end
  $lumo.request_quit if $warned_at && t >= $warned_at + 300
  # A warning that never comes ends the run all the same.
  $lumo.request_quit if t >= 600 + 700
end
)");
    GameRun r = run({.args = {"game", "--speed", "10"}, .timeout_seconds = 90});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string text = log();
    ASSERT_EQ(count_of(text, "Your average framerate dropped below 60 fps for two seconds."), 1u) << text;
    EXPECT_TRUE(contains_line_with(text, "[Game] * WARNING:")) << text;
    const auto averages = numbers_after(text, "The average FPS was ");
    ASSERT_EQ(averages.size(), 1u) << text;
    EXPECT_LT(averages[0], 40) << text;
    EXPECT_GT(averages[0], 2) << text;
    // The counts are those of the tick the warning came after.
    for (const char* line : {"** How To Disable Warning", "  args.lumo.log_level = :off", "* INFO: Framerate Diagnostics",
                             "  3 times invoked.", "  2 Array Primitives.", "solids:     2, 1", "sprites:    1, 0",
                             "reserved:   0, 0"}) {
        EXPECT_TRUE(contains_line_with(text, line)) << line << "\n" << text;
    }
}

TEST_F(FramerateAndLog, TheOverlayDrawsAtTheTopLeftOfTheCanvas) {
    write_game(R"(
def tick args
  args.outputs.solids << { x: 0, y: 0, w: 1280, h: 720, r: 200, g: 0, b: 0 }
  args.outputs.debug << args.lumo.framerate_diagnostics_primitives
  if Kernel.tick_count == 5
    args.outputs.screenshots << { path: 'shots/overlay.png', x: 0, y: 0, w: 1280, h: 720, a: 255 }
  end
  $lumo.request_quit if Kernel.tick_count == 25
end
)");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 60});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err << log();
    PngImage shot = read_png("game/shots/overlay.png");
    ASSERT_TRUE(shot.ok()) << shot.error << "\n" << log();
    ASSERT_EQ(shot.width, 1280u);
    ASSERT_EQ(shot.height, 720u);
    const PngPixel red{200, 0, 0};
    const PngPixel shaded{100, 0, 0};
    // The half-transparent black box: 500 x 93 in the top-left corner (its
    // right end is clear of text; the bottom-left corner is the runtime's
    // notification logo).
    EXPECT_TRUE(shot.area_is(470, 0, 30, 93, shaded, 2));
    EXPECT_TRUE(shot.area_is(500, 0, 780, 93, red));
    EXPECT_TRUE(shot.area_is(0, 93, 1280, 580, red));
    auto white_pixels = [&](unsigned top, unsigned bottom, unsigned left, unsigned right) {
        int n = 0;
        for (unsigned y = top; y < bottom; y++) {
            for (unsigned x = left; x < right; x++) {
                PngPixel p = shot.at(x, y);
                n += p.r > 200 && p.g > 200 && p.b > 200;
            }
        }
        return n;
    };
    // Five lines of white text inside the box, 15 units apart from 5 below
    // the top, starting at x 5.
    EXPECT_EQ(white_pixels(0, 720, 0, 5), 0);
    EXPECT_EQ(white_pixels(93, 720, 0, 1280), 0);
    std::vector<unsigned> line_tops;
    for (unsigned y = 0; y < 93; y++) {
        bool text = white_pixels(y, y + 1, 0, 500) > 0;
        bool above = y > 0 && white_pixels(y - 1, y, 0, 500) > 0;
        if (text && !above) line_tops.push_back(y);
    }
    ASSERT_EQ(line_tops.size(), 5u);
    EXPECT_GE(line_tops[0], 5u);
    EXPECT_LE(line_tops[0], 12u);
    for (size_t i = 1; i < line_tops.size(); i++) EXPECT_EQ(line_tops[i] - line_tops[i - 1], 15u) << i;
}

// Frames that take the renderer seconds to draw: the render rate the game
// is told falls to nearly nothing, where it used to stay at its last value.
TEST_F(FramerateAndLog, AStalledRendererReportsALowRenderRate) {
    write_game(R"(
HEAVY = Array.new(800) { { x: 0, y: 0, w: 1280, h: 720, path: :pixel, r: 10, g: 20, b: 30, a: 100 } }
def tick args
  t = Kernel.tick_count
  say "before #{$lumo.current_framerate_render}" if t == 120
  args.outputs.sprites << HEAVY if t > 120 && t <= 300
  say "stalled #{$lumo.current_framerate_render}" if t == 270
  $lumo.request_quit if t == 330
end
)");
    GameRun r = run({.args = {"game", "--set", "log.level", "spam"}, .timeout_seconds = 120});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string text = log();
    const auto before = numbers_after(text, "[Game] before ");
    const auto stalled = numbers_after(text, "[Game] stalled ");
    ASSERT_EQ(before.size(), 1u) << text;
    ASSERT_EQ(stalled.size(), 1u) << text;
    EXPECT_GE(before[0], 10) << text;
    EXPECT_LE(stalled[0], 5) << text;
    // The engine's own once-a-second lines tell the same, and the first of
    // them is a measured rate, not 500.
    const auto rates = numbers_after(text, "[Render] Render fps: ");
    ASSERT_GE(rates.size(), 3u) << text;
    EXPECT_LE(rates.front(), 120) << text;
    EXPECT_LE(*std::min_element(rates.begin(), rates.end()), 5) << text;
    for (double rate : numbers_after(text, "[Engine] Simulation fps: ")) EXPECT_LE(rate, 120) << text;
}

const char* kLoggingGame = R"(
def tick args
  if Kernel.tick_count == 0
    log "id", "text"
    log_info "Done."
    log_error "bad", "x\ny"
    log_once :hint, "  a hint  "
    log_once :hint, "  a hint  "
    log_red "warn"
    args.lumo.log_level = :off
    log "quiet"
    $lumo.log_info "loud", "Mine"
    $lumo.log_warn "nul\0gone"
  end
  $lumo.request_quit if Kernel.tick_count == 2
end
)";

TEST_F(FramerateAndLog, TheDevelopmentLogWritesLogTxtAndFiltersTheEngineLog) {
    write_game(kLoggingGame);
    GameRun r = run({.args = {"game"}, .timeout_seconds = 60});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const auto files = log_txt_files();
    ASSERT_EQ(files, std::vector<std::string>{"logs/log.txt"});
    EXPECT_EQ(read_file(files[0]),
              "text\n"
              "* INFO: Done.\n"
              "* ERROR: bad\n  #+BEGIN:\n  x\n  y\n  #+END:\n  \n\n"
              "\na hint\n\n[Message ID: [:hint]]\n\n"
              "\x1b[31m\nwarn\n\x1b[0m\n"
              "* IMPORTANT: Log level has been changed to: [off] from [on].\n"
              "quiet\n");
    const std::string text = log();
    // Continuation lines of a multi-line message carry no prefix; only the
    // lines that start an entry are compared.
    for (const char* line : {"[Game] text", "[Game] * INFO: Done.", "[Game] * ERROR: bad", "[Game] a hint",
                             "[Game] [Message ID: [:hint]]", "[Game] warn",
                             "[Game] * IMPORTANT: Log level has been changed to: [off] from [on].", "[Mine] loud",
                             "[Game] nulgone"}) {
        EXPECT_TRUE(contains_line_with(text, line)) << line << "\n" << text;
    }
    EXPECT_EQ(count_of(text, "[Game] a hint"), 1u) << text;
    EXPECT_FALSE(contains_line_with(text, "quiet")) << text;
    // The colour sequences go to standard output only.
    EXPECT_NE(r.out.find("\x1b[31m"), std::string::npos);
}

TEST_F(FramerateAndLog, AProductionBuildLogsOnlyThroughTheLevelOperations) {
    write_game(kLoggingGame);
    GameRun r = run({.args = {"game", "--production", "--set", "log.stdout", "true"},
                     .timeout_seconds = 60,
                     .log_dir = ".local/share/T/logs"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(log_txt_files(), std::vector<std::string>{});
    EXPECT_TRUE(contains_line_with(r.out, "[Mine] loud")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Game] nulgone")) << r.out;
    for (const char* absent : {"text", "Done.", "bad", "hint", "warn", "IMPORTANT", "quiet", "\x1b[31m"}) {
        EXPECT_FALSE(contains_line_with(r.out, std::string("[Game] ") + absent)) << absent << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("\x1b[31m"), std::string::npos) << r.out;
}

}  // namespace
