// Arguments past the length of the line the script layer is given reach
// neither the engine nor the script: a --no-tick after a huge --eval path
// once made the engine headless while the script ticked on, a run that
// showed nothing and never ended.
#include "engine_fixture.hpp"

namespace {

class LongArguments : public EngineTest {};

TEST_F(LongArguments, ASwitchPastTheLimitIsIgnoredByBothSides) {
    write_basic_game();
    write_file("game/app/main.rb",
               "def tick args\n"
               "  $lumo.ffi_misc.log('Game', 2, \"ticked #{$lumo.ffi_misc.cvar_get('renderer.start_headless')}\")\n"
               "  $lumo.request_quit\n"
               "end\n");
    const std::string long_path(100000, 'x');
    GameRun r = run({.args = {"game", "--eval", long_path, "--no-tick"}, .timeout_seconds = 60});
    ASSERT_TRUE(r.exited) << "timed out: " << r.timed_out;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(said(read_file("logs/testgame.log")), std::vector<std::string>{"ticked false"});
    EXPECT_TRUE(contains_line_with(r.err, "WARNING: ARGV is too long. The following argument will not be sent over: --no-tick."))
        << r.err.substr(0, 2000);
}

}  // namespace
