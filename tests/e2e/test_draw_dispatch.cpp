// The frame walk on the real engine: games draw, and the frames the
// simulation hands over are read back from the frame dump (KORVEX_FRAME_DUMP
// appends every frame, decoded one record per line).
#include <algorithm>

#include "engine_fixture.hpp"

namespace {

// The dump split into frames, each the list of its record lines.
std::vector<std::vector<std::string>> frames_of(const std::string& dump) {
    std::vector<std::vector<std::string>> frames;
    for (const auto& line : text_lines(dump)) {
        if (line.rfind("frame ", 0) == 0) {
            frames.emplace_back();
        } else if (!frames.empty()) {
            frames.back().push_back(line);
        }
    }
    return frames;
}

bool has_line(const std::vector<std::string>& frame, const std::string& needle) {
    return std::any_of(frame.begin(), frame.end(),
                       [&](const std::string& line) { return line.find(needle) != std::string::npos; });
}

// The records drawn into the main output, without their pass index. The
// runtime's own notification (a development build shows one while the game
// starts) draws from `reserved` and is left out.
std::vector<std::string> drawn_by_game(const std::vector<std::string>& frame) {
    std::vector<std::string> drawn;
    for (const auto& line : frame) {
        if (line.rfind("[0] ", 0) != 0 || line == "[0] end_pass") continue;
        if (line.find("console-logo.png") != std::string::npos) continue;
        drawn.push_back(line.substr(4));
    }
    return drawn;
}

class DrawDispatchEngine : public EngineTest {
protected:
    DrawDispatchEngine() {
        game_id = "dd";
        game_title = "Draw Dispatch Test";
    }
    RunOptions options() {
        return {.args = {"game"},
                .timeout_seconds = 60,
                .env = {{"KORVEX_FRAME_DUMP", (root() / "frames.txt").string()}}};
    }
    std::vector<std::vector<std::string>> frames() const { return frames_of(read_file("frames.txt")); }
};

TEST_F(DrawDispatchEngine, AFrameOfTwentyThousandSolidsKeepsEveryRecordInKindOrder) {
    write_game(R"(
def tick args
  if Kernel.tick_count == 5
    args.outputs.sprites << { x: 1, y: 1, w: 1, h: 1, path: "drawn-second" }
    args.outputs.labels << { x: 2, y: 2, text: "big frame" }
    args.outputs.primitives << { x: 3, y: 3, x2: 4, y2: 4, primitive_marker: :line }
    args.outputs.primitives << { x: 3, y: 3, w: 2, h: 2, r: 7, primitive_marker: :solid }
    20_000.times { |i| args.outputs.solids << { x: i % 1280, y: i.div(1280), w: 1, h: 1, r: i % 256 } }
    args.outputs.solids << { x: 99, y: 98, w: 97, h: 96, r: 1, g: 2, b: 3, a: 4 }
  end
  if Kernel.tick_count == 8
    say "done"
    $lumo.request_quit
  end
end
)");
    GameRun r = run(options());
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(said(log()), std::vector<std::string>{"done"});
    int big_frames = 0;
    for (const auto& frame : frames()) {
        if (!has_line(frame, "text=\"big frame\"")) continue;
        big_frames++;
        std::vector<std::string> drawn = drawn_by_game(frame);
        ASSERT_EQ(drawn.size(), 20'005u);
        for (int i = 0; i < 20'000; i++) {
            std::string expected = "solid x=" + std::to_string(i % 1280) + " y=" + std::to_string(i / 1280) +
                                   " w=1 h=1 rgba=" + std::to_string(i % 256) + ",0,0,255 blend=1";
            ASSERT_EQ(drawn[i], expected) << "solid " << i;
        }
        EXPECT_EQ(drawn[20'000], "solid x=99 y=98 w=97 h=96 rgba=1,2,3,4 blend=1");
        // Kind order: solids, sprites, primitives (in push order), labels.
        EXPECT_EQ(drawn[20'001].rfind("sprite path=\"drawn-second\"", 0), 0u) << drawn[20'001];
        EXPECT_EQ(drawn[20'002], "line x=3 y=3 x2=4 y2=4 rgba=0,0,0,255 blend=1");
        EXPECT_EQ(drawn[20'003], "solid x=3 y=3 w=2 h=2 rgba=7,0,0,255 blend=1");
        EXPECT_EQ(drawn[20'004].rfind("label x=2 y=2 text=\"big frame\"", 0), 0u) << drawn[20'004];
    }
    EXPECT_GE(big_frames, 1);
}

TEST_F(DrawDispatchEngine, ASolidThatFailsIsLoggedAndSkippedWhileTheGameGoesOn) {
    write_game(R"(
class BadSolid
  def primitive_marker; :solid; end
  def w; 1; end
  def h; 1; end
  def x; raise "x is broken"; end
end
def tick args
  args.outputs.solids << { x: 1, y: 1, w: 1, h: 1 }
  args.outputs.solids << BadSolid.new
  args.outputs.solids << { x: 2, y: 1, w: 1, h: 1 }
  args.outputs.labels << { x: 3, y: 1, text: "tick #{Kernel.tick_count}" }
  if Kernel.tick_count == 45
    say "tick 45"
    $lumo.request_quit
  end
end
)");
    GameRun r = run(options());
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string text = log();
    auto lines = said(text);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "tick 45"), lines.end()) << text;
    // One line per failure until the throttle stops them.
    size_t failures = 0;
    for (const auto& line : text_lines(text)) {
        failures += line.find("Failed to convert #<BadSolid") != std::string::npos;
    }
    EXPECT_EQ(failures, 30u) << text;
    EXPECT_NE(text.find("for rendering (solid)."), std::string::npos);
    EXPECT_NE(text.find("x is broken"), std::string::npos);
    // Every frame of the running game draws the solids around the bad one.
    int checked = 0;
    for (const auto& frame : frames()) {
        if (!has_line(frame, "text=\"tick ")) continue;
        checked++;
        std::vector<std::string> drawn = drawn_by_game(frame);
        ASSERT_EQ(drawn.size(), 3u);
        EXPECT_EQ(drawn[0], "solid x=1 y=1 w=1 h=1 rgba=0,0,0,255 blend=1");
        EXPECT_EQ(drawn[1], "solid x=2 y=1 w=1 h=1 rgba=0,0,0,255 blend=1");
    }
    EXPECT_GE(checked, 45);
}

TEST_F(DrawDispatchEngine, AnUnknownMarkerPausesTheGameAndExportsItsState) {
    write_game(std::string(kPausedProbe) + R"(
def tick args
  say "tick #{Kernel.tick_count}"
  args.outputs.primitives << { x: 1, y: 1, w: 1, h: 1, primitive_marker: :hexagon } if Kernel.tick_count == 3
end
)");
    RunOptions o = options();
    // The engine runs on for a while after the pause; then it is stopped.
    o.signal_when_log_contains = kPausedProbeLine;
    GameRun r = run(o);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    std::string text = log();
    // Paused after the frame of tick 3: no game tick after it.
    EXPECT_EQ(said(text), (std::vector<std::string>{"tick 0", "tick 1", "tick 2", "tick 3"})) << text;
    EXPECT_NE(text.find("Failed to convert {:x=>1, :y=>1, :w=>1, :h=>1, :primitive_marker=>:hexagon} for rendering "
                        "(hexagon)."),
              std::string::npos)
        << text;
    std::string current = read_file("logs/exceptions/current.txt");
    EXPECT_NE(current.find("# No contract found for primitive hexagon. The supported primitives are :label, :solid, "
                           ":border, :sprite."),
              std::string::npos)
        << current;
    EXPECT_NE(current.find("\n\nGame State:\n"), std::string::npos) << current;
}

}  // namespace
