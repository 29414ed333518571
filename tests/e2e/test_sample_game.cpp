// The default game the README's first command runs must keep running and
// drawing as the engine changes.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine_fixture.hpp"
#include "input_game.hpp"

namespace {

namespace fs = std::filesystem;

class SampleGame : public EngineTest {};

TEST_F(SampleGame, MygameRunsAndDraws) {
    fs::copy(engine_build_dir() / "mygame", root() / "mygame", fs::copy_options::recursive);
    std::ifstream in(root() / "mygame" / "app" / "main.rb");
    std::stringstream source;
    source << in.rdbuf();
    // The probe wraps the game's own tick: a screenshot at tick 20, then quit.
    write_file("mygame/app/main.rb", source.str() + R"(
alias sample_tick_before_probe tick
def tick args
  sample_tick_before_probe args
  args.outputs.screenshots << { path: "probe.png", x: 0, y: 0, w: 1280, h: 720 } if Kernel.tick_count == 20
  $lumo.request_quit if Kernel.tick_count == 30
end
)");
    GameRun r = run({.args = {}, .timeout_seconds = 30});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_FALSE(contains_line_with(r.out, "EXCEPTION")) << r.out;
    PngImage shot = read_png("mygame/probe.png");
    ASSERT_TRUE(shot.ok()) << shot.error;
    // The background colour fills the corners; the orange square is somewhere.
    PngPixel corner = shot.at(1279, 0);
    EXPECT_EQ(corner.r, 30);
    EXPECT_EQ(corner.g, 30);
    EXPECT_EQ(corner.b, 40);
    bool orange = false;
    for (unsigned y = 0; y < shot.height && !orange; y += 4) {
        for (unsigned x = 0; x < shot.width && !orange; x += 4) {
            PngPixel p = shot.at(x, y);
            orange = p.r == 240 && p.g == 120 && p.b == 40;
        }
    }
    EXPECT_TRUE(orange);
}

// The keyboard and mouse sample, played through the input hook: the
// gardener walks right and then up, three clicks plant three flowers and
// Backspace pulls up the newest.
TEST_F(SampleGame, FlowerGardenWalksWithTheKeyboardAndPlantsWhereClicked) {
    fs::copy(fs::path(KORVEX_SOURCE_DIR) / "samples" / "flower_garden", root() / "garden",
             fs::copy_options::recursive);
    std::ifstream in(root() / "garden" / "app" / "main.rb");
    std::stringstream source;
    source << in.rdbuf();
    write_file("garden/app/main.rb", source.str() + kInputGamePrelude + R"(
alias sample_tick_before_probe tick
def tick args
  sample_tick_before_probe args
  args.outputs.screenshots << { path: "probe.png", x: 0, y: 0, w: 1280, h: 720 } if Kernel.tick_count == 40
  $lumo.request_quit if Kernel.tick_count == 45
end
)");
    // Window pixels; the dummy window shows the canvas at 0.8.
    write_file("input.txt",
               "5 key_down Right\n"
               "25 key_up Right\n"    // held ticks 6 to 25: 20 steps of 5
               "26 key_down w\n"
               "29 key_up w\n"        // ticks 26 to 28: 3 steps up
               "30 mouse_move 256 144\n"
               "30 mouse_down left 256 144\n"
               "31 mouse_up left 256 144\n"
               "32 mouse_move 768 432\n"
               "32 mouse_down left 768 432\n"
               "33 mouse_up left 768 432\n"
               "34 mouse_move 512 100\n"
               "34 mouse_down left 512 100\n"
               "35 mouse_up left 512 100\n"
               "36 key_down Backspace\n"
               "37 key_up Backspace\n"
               "38 mouse_move 80 80\n");
    GameRun r = run({.args = {"garden"},
                     .timeout_seconds = 40,
                     .env = {{"KORVEX_INPUT_SCRIPT", (root() / "input.txt").string()}}});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string log = read_file("logs/flower_garden.log");
    EXPECT_FALSE(contains_line_with(log, "EXCEPTION")) << log;
    PngImage shot = read_png("garden/probe.png");
    ASSERT_TRUE(shot.ok()) << shot.error;
    // A rectangle in game coordinates (y up), shrunk by 2 so edges may round either way.
    auto game_area_is = [&](int x, int y, int w, int h, PngPixel c) {
        return shot.area_is(x + 2, 720 - y - h + 2, w - 4, h - 4, c);
    };
    const PngPixel grass{60, 120, 60, 255};
    // The gardener left (620, 340) for (720, 355).
    EXPECT_TRUE(game_area_is(720, 355, 40, 40, PngPixel{40, 80, 200, 255}));
    EXPECT_TRUE(game_area_is(620, 340, 40, 40, grass));
    // Flowers centred on the clicks at game (320, 540) and (960, 180); the
    // third, at (640, 595), was pulled up.
    EXPECT_TRUE(game_area_is(308, 528, 24, 24, PngPixel{230, 60, 90, 255}));
    EXPECT_TRUE(game_area_is(948, 168, 24, 24, PngPixel{250, 200, 40, 255}));
    EXPECT_TRUE(game_area_is(628, 583, 24, 24, grass));
}

}  // namespace

namespace {

// What the sample's probe said, without the save's own log lines.
std::vector<std::string> game_lines(const std::string& log) {
    std::vector<std::string> lines;
    for (const auto& line : said(log))
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') lines.push_back(line);
    return lines;
}

// The save and load sample: walk, save with S, walk on and drop a marker,
// load with L (back to the saved spot and the saved tick, marker gone); a
// second run loads the same save from the file.
TEST_F(SampleGame, SaveLoadRestoresTheSavedStateInThisRunAndTheNext) {
    fs::copy(fs::path(KORVEX_SOURCE_DIR) / "samples" / "save_load", root() / "saves", fs::copy_options::recursive);
    std::ifstream in(root() / "saves" / "app" / "main.rb");
    std::stringstream source;
    source << in.rdbuf();
    const std::string probe = source.str() + kInputGamePrelude + R"(
alias sample_tick_before_probe tick
def tick args
  sample_tick_before_probe args
  e = args.state.explorer
  say "#{Kernel.tick_count} #{e.x} #{e.y} #{e.steps} #{args.state.markers.size} #{args.state.message}" if [19, 26, 33].include?(Kernel.tick_count)
  args.outputs.screenshots << { path: "probe.png", x: 0, y: 0, w: 1280, h: 720 } if Kernel.tick_count == 33
  $lumo.request_quit if Kernel.tick_count == 35
end
)";
    write_file("saves/app/main.rb", probe);
    write_file("input.txt",
               "5 key_down Right\n15 key_up Right\n"  // right ticks 6 to 15: ten steps of 6
               "18 key_down s\n19 key_up s\n"
               "20 key_down Up\n25 key_up Up\n"       // up ticks 21 to 25
               "26 mouse_move 400 300\n26 mouse_down left 400 300\n27 mouse_up left 400 300\n"
               "30 key_down l\n31 key_up l\n");
    RunOptions options{.args = {"saves"}, .timeout_seconds = 40,
                       .env = {{"KORVEX_INPUT_SCRIPT", (root() / "input.txt").string()}}};
    GameRun first = run(options);
    ASSERT_TRUE(first.exited) << first.err;
    const std::string log = read_file("logs/save_load.log");
    // Loading at tick 30 puts the game back at tick 18, so ticks 19 and 26 come twice.
    EXPECT_EQ(game_lines(log), (std::vector<std::string>{"19 660 340 10 0 Saved at tick 18.",
                                                         "26 660 370 15 1 Saved at tick 18.",
                                                         "19 660 340 10 0 Loaded the save from tick 18.",
                                                         "26 660 340 10 0 Loaded the save from tick 18.",
                                                         "33 660 340 10 0 Loaded the save from tick 18."}))
        << log;
    EXPECT_TRUE(file_exists("saves/game_state.txt"));
    PngImage shot = read_png("saves/probe.png");
    ASSERT_TRUE(shot.ok()) << shot.error;
    // The explorer is back at (660, 340) in game coordinates, y up.
    EXPECT_TRUE(shot.area_is(662, 720 - 340 - 40 + 2, 36, 36, PngPixel{90, 200, 120, 255}));

    write_file("input.txt", "3 key_down l\n4 key_up l\n");
    write_file("saves/app/main.rb", source.str() + kInputGamePrelude + R"(
alias sample_tick_before_probe tick
def tick args
  sample_tick_before_probe args
  e = args.state.explorer
  if Kernel.tick_count >= 18
    say "#{e.x} #{e.y} #{e.steps} #{args.state.message}"
    $lumo.request_quit
  end
end
)");
    GameRun second = run(options);
    ASSERT_TRUE(second.exited) << second.err;
    EXPECT_EQ(game_lines(read_file("logs/save_load.log")),
              std::vector<std::string>{"660 340 10 Loaded the save from tick 18."});
}

}  // namespace
