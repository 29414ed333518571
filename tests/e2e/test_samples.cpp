// Smoke tests of the samples a newcomer copies from: each is played for a
// few seconds through scripted input, what it reports is checked, and its
// screenshot is compared with the stored one.
#include <algorithm>

#include "sample_run.hpp"
#include "screenshot_compare.hpp"

namespace {

class Samples : public SampleTest {
protected:
    void expect_clean_run(const GameRun& r, const std::string& log) {
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_FALSE(contains_line_with(log, "EXCEPTION")) << log;
    }
    static bool said_line(const std::string& log, const std::string& line) {
        std::vector<std::string> lines = said(log);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Runs right on the keyboard and jumps with Space onto the first platform,
// taking its coin; then the plugged-in controller's stick and A button carry
// the hero up to the next platform and its coin; a tap of Left turns it.
TEST_F(Samples, PlatformerRunsAndJumpsWithTheKeyboardAndAController) {
    GameRun r = run_sample("platformer",
                           "2 pad_attach 0 Pad\n"
                           "5 key_down Right\n"
                           "12 key_down Space\n"
                           "13 key_up Space\n"
                           "40 key_up Right\n"
                           "70 pad_axis 0 leftx 32767\n"
                           "71 pad_button 0 a 1\n"
                           "73 pad_button 0 a 0\n"
                           "102 pad_axis 0 leftx 0\n"
                           "120 key_down Left\n"
                           "123 key_up Left\n",
                           150,
                           "\"hero=#{args.state.hero.x.round},#{args.state.hero.y.round} "
                           "on_ground=#{args.state.hero.on_ground} coins=#{args.state.collected} "
                           "facing=#{args.state.hero.facing}\"",
                           // Before the hero moves, the pad plugged in at tick 2 is waited for.
                           "  hold_at(3) { args.inputs.controller_one.connected }");
    const std::string log = read_file("logs/platformer.log");
    expect_clean_run(r, log);
    EXPECT_TRUE(said_line(log, "hero=482,280 on_ground=true coins=2 facing=-1")) << log;
    EXPECT_TRUE(matches_stored_screenshot(shot_path("platformer"), "sample_platformer"));
}

}  // namespace

namespace {

class PuzzleSample : public SampleTest {};

// Window pixels: the dummy window shows the canvas at 0.8, y down. Cell
// (1, 1) is centred on canvas (520, 460), (3, 3) on (760, 220), (0, 4) on
// (880, 580) and (4, 0) on (400, 100).
TEST_F(PuzzleSample, ClicksSwitchLampsAndTheRightButtonUndoes) {
    GameRun r = run_sample("lights_puzzle",
                           "5 mouse_move 416 208\n"
                           "5 mouse_down left 416 208\n"
                           "6 mouse_up left 416 208\n"
                           "10 mouse_move 608 400\n"
                           "10 mouse_down left 608 400\n"
                           "11 mouse_up left 608 400\n"
                           "15 mouse_move 704 112\n"
                           "15 mouse_down left 704 112\n"
                           "16 mouse_up left 704 112\n"
                           "20 mouse_down right 704 112\n"
                           "21 mouse_up right 704 112\n"
                           // A click between two cells changes nothing.
                           "25 mouse_move 464 300\n"
                           "25 mouse_down left 464 300\n"
                           "26 mouse_up left 464 300\n"
                           "30 mouse_move 320 496\n",
                           // After the development build's start-up notification has faded.
                           80,
                           "\"moves=#{args.state.moves.inspect} lit=#{args.state.lit.flatten.count(true)}\"");
    const std::string log = read_file("logs/lights_puzzle.log");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_FALSE(contains_line_with(log, "EXCEPTION")) << log;
    // Two of the five presses that solve it are made; what is left lit is
    // what the other three would put out.
    std::vector<std::string> lines = said(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "moves=[[1, 1], [3, 3]] lit=11"), lines.end()) << log;
    EXPECT_TRUE(matches_stored_screenshot(shot_path("lights_puzzle"), "sample_lights_puzzle"));
}

}  // namespace

namespace {

class LakeSample : public SampleTest {};

// The boat sails right for a second; the render target shows it in the
// landscape and, rippled, in the reflection.
TEST_F(LakeSample, TheSceneTargetIsDrawnScaledAndMirrored) {
    GameRun r = run_sample("lake_reflection",
                           "5 key_down Right\n"
                           "65 key_up Right\n",
                           90, "\"boat_x=#{args.state.boat_x} calm=#{args.state.calm.inspect}\"");
    const std::string log = read_file("logs/lake_reflection.log");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_FALSE(contains_line_with(log, "EXCEPTION")) << log;
    std::vector<std::string> lines = said(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "boat_x=100 calm=nil"), lines.end()) << log;
    EXPECT_TRUE(matches_stored_screenshot(shot_path("lake_reflection"), "sample_lake_reflection"));
}

}  // namespace

namespace {

// The samples earlier work added, each played briefly and compared with its
// stored screenshot (their own tests in test_sample_game.cpp,
// test_sample_breakout.cpp and test_audio.cpp check their rules).
struct SmokeCase {
    const char* sample;
    const char* input;
    int shot_tick;
    const char* report;    // Ruby, said at the shot
    const char* expected;  // what it says
};

class SampleSmoke : public SampleTest, public ::testing::WithParamInterface<SmokeCase> {};

TEST_P(SampleSmoke, PlaysAndDrawsAsStored) {
    const SmokeCase& c = GetParam();
    GameRun r = run_sample(c.sample, c.input, c.shot_tick, c.report);
    const std::string log = read_file(std::string("logs/") + c.sample + ".log");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_FALSE(contains_line_with(log, "EXCEPTION")) << log;
    std::vector<std::string> lines = said(log);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), c.expected) != lines.end()) << log;
    EXPECT_TRUE(matches_stored_screenshot(shot_path(c.sample), std::string("sample_") + c.sample));
}

INSTANTIATE_TEST_SUITE_P(
    EarlierSamples, SampleSmoke,
    ::testing::Values(
        SmokeCase{"breakout", "5 key_down Space\n6 key_up Space\n10 key_down Left\n30 key_up Left\n", 90,
                  "\"score=#{args.state.score} paddle_x=#{args.state.paddle.x.round}\"", "score=10 paddle_x=320"},
        SmokeCase{"flower_garden",
                  "5 key_down Up\n25 key_up Up\n30 mouse_move 200 200\n30 mouse_down left 200 200\n"
                  "31 mouse_up left 200 200\n40 mouse_move 600 300\n",
                  80, "\"flowers=#{args.state.flowers.size} y=#{args.state.gardener[:y].round}\"",
                  "flowers=1 y=440"},
        SmokeCase{"save_load",
                  "5 key_down Right\n25 key_up Right\n30 mouse_move 300 300\n30 mouse_down left 300 300\n"
                  "31 mouse_up left 300 300\n40 key_down s\n41 key_up s\n",
                  80, "\"steps=#{args.state.explorer.steps} markers=#{args.state.markers.size}\"",
                  "steps=20 markers=1"},
        SmokeCase{"sound_toy",
                  "5 key_down t\n6 key_up t\n10 key_down Left\n11 key_up Left\n12 key_down Up\n13 key_up Up\n"
                  "40 key_down t\n41 key_up t\n",
                  100, "\"pan=#{args.state.pan} pitch=#{args.state.pitch} playing=#{args.audio.size}\"",
                  "pan=-0.25 pitch=1.25 playing=0"}),
    [](const ::testing::TestParamInfo<SmokeCase>& info) { return std::string(info.param.sample); });

}  // namespace

namespace {

class ConsoleSample : public SampleTest {};

// The walkthrough's second step, played: the backtick opens the console,
// a typed line sets the speed in the running game, and the console closes
// again over the faster balls.
TEST_F(ConsoleSample, ACommandTypedInTheConsoleChangesTheRunningGame) {
    GameRun r = run_sample("console_walkthrough",
                           "10 key_down `\n"
                           "11 key_up `\n"
                           "40 text state.speed = 12\n"
                           "45 key_down Return\n"
                           "46 key_up Return\n"
                           "60 key_down `\n"
                           "61 key_up `\n",
                           200, "\"speed=#{args.state.speed} balls=#{args.state.balls.length}\"");
    const std::string log = read_file("logs/console_walkthrough.log");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_FALSE(contains_line_with(log, "EXCEPTION")) << log;
    std::vector<std::string> lines = said(log);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "speed=12 balls=2") != lines.end()) << log;
    EXPECT_TRUE(matches_stored_screenshot(shot_path("console_walkthrough"), "sample_console_walkthrough"));
}

}  // namespace
