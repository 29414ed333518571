// The script layer travels inside the executable: a copy of the executable
// in a folder of its own, far from the project's script/ sources, runs the
// runtime. The project's tree is never touched.
#include <filesystem>

#include "engine_fixture.hpp"

namespace {

namespace fs = std::filesystem;

class ScriptLayer : public EngineTest {};

TEST_F(ScriptLayer, RunsFromTheExecutableWithoutItsSources) {
    write_file("game/metadata/game_metadata.txt",
               "devid=t\ndevtitle=T\ngameid=layer\ngametitle=Layer\nversion=1\n");
    write_file("game/app/main.rb", "def tick args; end\n");
    write_file("game/app/probe.rb",
               "$lumo.ffi_misc.log('Game', 2, \"runtime #{LUMO_VERSION} #{$lumo.class} #{Lumo::Args}\")\n");
    // Nothing beside the copy holds the runtime's sources.
    ASSERT_FALSE(fs::exists(root() / "script"));
    ASSERT_FALSE(fs::exists(root() / "korvex" / "top_level.rb"));
    GameRun r = run({.args = {"game", "--eval", "app/probe.rb", "--no-tick"}, .timeout_seconds = 30});
    ASSERT_TRUE(r.exited);
    // A runtime that could not be built ends the process with -1 (255).
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    // Nothing was raised while the script layer loaded or the runtime was built.
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    EXPECT_TRUE(contains_line_with(read_file("logs/layer.log"), "[Game] runtime 4.5 Lumo::Runtime Lumo::Args"))
        << read_file("logs/layer.log");
}


TEST_F(ScriptLayer, AGameWalksASquareWithVectorsAndMatrices) {
    game_id = "layer";
    game_title = "Layer";
    write_game(R"(
class Walker
  include MatrixFunctions
  def initialize
    @quarter_turn = mat2(0, -1, 1, 0)  # anticlockwise
  end
  def step(position, heading)
    [position + heading * 10, mul(heading, @quarter_turn)]
  end
end
$walker = Walker.new
def tick args
  args.state.position ||= Matrix.vec2(100, 100)
  args.state.heading ||= Matrix.vec2(1, 0)
  args.state.position, args.state.heading = $walker.step(args.state.position, args.state.heading)
  say "#{Kernel.tick_count} #{args.state.position.class} #{args.state.position}"
  $lumo.request_quit if Kernel.tick_count == 3
end
)");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 30});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string log = read_file("logs/layer.log");
    EXPECT_EQ(said(log), (std::vector<std::string>{
                             "0 Vec2 {:x=>110.0, :y=>100.0}",
                             "1 Vec2 {:x=>110.0, :y=>110.0}",
                             "2 Vec2 {:x=>100.0, :y=>110.0}",
                             "3 Vec2 {:x=>100.0, :y=>100.0}",
                         }))
        << log;
}

}  // namespace
