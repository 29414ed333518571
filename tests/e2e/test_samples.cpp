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
                           "facing=#{args.state.hero.facing}\"");
    const std::string log = read_file("logs/platformer.log");
    expect_clean_run(r, log);
    EXPECT_TRUE(said_line(log, "hero=482,280 on_ground=true coins=2 facing=-1")) << log;
    EXPECT_TRUE(matches_stored_screenshot(shot_path("platformer"), "sample_platformer"));
}

}  // namespace
