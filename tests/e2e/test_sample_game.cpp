// The default game the README's first command runs must keep running and
// drawing as the engine changes.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine_fixture.hpp"

namespace {

namespace fs = std::filesystem;

class SampleGame : public EngineTest {};

TEST_F(SampleGame, MygameRunsAndDraws) {
    fs::copy(fs::path(KORVEX_BUILD_DIR) / "mygame", root() / "mygame", fs::copy_options::recursive);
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

}  // namespace
