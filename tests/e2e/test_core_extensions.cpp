// A game that leans on the core class extensions and args.fn, run by the
// real executable: dot access on primitive hashes moved every tick, the
// native walks feeding the outputs, and a few number and string helpers.
#include "engine_fixture.hpp"

namespace {

class CoreExtensions : public EngineTest {};

TEST_F(CoreExtensions, AGameMovesHashesWithDotAccessAndFn) {
    game_id = "core";
    game_title = "Core";
    write_game(R"(
def tick args
  args.state.dots ||= 3.map_with_index { |i| { x: i * 10, y: 0, w: 4, h: 4, speed: i + 1 } }
  args.state.dots.a_each { |d| d.y += d.speed }
  args.outputs.solids << args.state.dots.a_map { |d| d.merge(r: 255) }
  ys = args.state.dots.map(&:y)
  total = args.fn.add(ys, nil)
  say "#{Kernel.tick_count} #{ys} #{total} #{args.fn.gt(0, total, 100) ? 'rising' : 'done'}"
  if Kernel.tick_count == 2
    say "#{'one two three'.wrap(7).inspect} #{5.seconds} #{3.remap(0, 10, 0, 100)} #{-7.idiv(2)}"
    say args.fn.pretty_format(args.state.dots.first).strip.inspect
    $lumo.request_quit
  end
end
)");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 30});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string log = read_file("logs/core.log");
    EXPECT_EQ(said(log), (std::vector<std::string>{
                             "0 [1, 2, 3] 6 rising",
                             "1 [2, 4, 6] 12 rising",
                             "2 [3, 6, 9] 18 rising",
                             "\"one two\\nthree\" 300 30 -3",
                             "\"{:x 0\\n :y 3\\n :w 4\\n :h 4\\n :speed 1}\"",
                         }))
        << log;
}

}  // namespace
