// The breakout sample, played for a second through scripted keys: launched
// with the space bar, the ball breaks the brick above it while the paddle
// moves right under the held arrow key.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "input_game.hpp"

namespace {

namespace fs = std::filesystem;

class SampleBreakout : public EngineTest {};

TEST_F(SampleBreakout, BreaksABrickAndMovesThePaddle) {
    fs::copy(fs::path(KORVEX_SOURCE_DIR) / "samples" / "breakout", root() / "breakout", fs::copy_options::recursive);
    std::ifstream in(root() / "breakout" / "app" / "main.rb");
    std::stringstream source;
    source << in.rdbuf();
    write_file("breakout/app/main.rb", source.str() + kInputGamePrelude + R"(
alias sample_tick_before_probe tick
def tick args
  sample_tick_before_probe args
  if Kernel.tick_count == 60
    args.outputs.screenshots << { path: "probe.png", x: 0, y: 0, w: 1280, h: 720 }
    s = args.state
    say "score=#{s.score} balls=#{s.lives} bricks=#{s.bricks.length} launched=#{s.launched} " \
        "paddle_x=#{s.paddle.x.round} falling=#{s.ball.dy < 0}"
  end
  $lumo.request_quit if Kernel.tick_count == 70
end
)");
    write_file("input.txt",
               "5 key_down Space\n"
               "6 key_up Space\n"
               "10 key_down Right\n"
               "40 key_up Right\n");
    GameRun r = run({.args = {"breakout"},
                     .timeout_seconds = 40,
                     .env = {{"KORVEX_INPUT_SCRIPT", (root() / "input.txt").string()}}});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string log = read_file("logs/breakout.log");
    EXPECT_FALSE(contains_line_with(log, "EXCEPTION")) << log;
    // One brick broken and the ball on its way back down; the paddle moved
    // 12 a tick from x 560 for the 30 ticks Right was held.
    std::vector<std::string> lines = said(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "score=10 balls=3 bricks=59 launched=true paddle_x=920 falling=true"),
              lines.end())
        << log;

    PngImage shot = read_png("breakout/probe.png");
    ASSERT_TRUE(shot.ok()) << shot.error;
    const PngPixel background{20, 24, 36}, blue{80, 150, 230}, paddle{220, 220, 230};
    // The bottom row of bricks spans canvas y 317 to 341 (379 to 403 from
    // the top): the brick the ball flew into (x 748 to 848) is gone, its
    // neighbours stand.
    EXPECT_TRUE(shot.area_is(752, 383, 92, 16, background));
    EXPECT_TRUE(shot.area_is(648, 383, 92, 16, blue));
    EXPECT_TRUE(shot.area_is(856, 383, 92, 16, blue));
    // The paddle (canvas y 40 to 56) is at x 920 to 1080, no longer centred.
    EXPECT_TRUE(shot.area_is(924, 666, 152, 8, paddle));
    EXPECT_TRUE(shot.area_is(564, 666, 152, 8, background));
}

}  // namespace
