// `korvex GAME --test FILE` on the real executable: the file's tests run
// once, the outline and the closing count line reach the log, and the exit
// status tells a tool whether every test passed.
#include <algorithm>

#include "engine_fixture.hpp"

namespace {

// The game id "tests" makes the engine log to logs/tests.log, which log() reads back.
class TestSwitch : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        write_file("game/metadata/game_metadata.txt",
                   "devid=t\ndevtitle=T\ngameid=tests\ngametitle=Tests\nversion=1\n");
        // The tests reach the game's code, which main.rb loads through require.
        write_file("game/app/main.rb", "require 'app/counter.rb'\ndef tick args\nend\n");
        write_file("game/app/counter.rb",
                   "class Counter\n  def tick args\n    args.state.count = (args.state.count || 0) + 1\n"
                   "    args.outputs.solids << { x: 0, y: 0, w: 1, h: 1 }\n  end\nend\n");
    }
    // Each call overwrites app/tests.rb, so one fixture can run several sources one after another.
    GameRun run_tests(const std::string& source) {
        write_file("game/app/tests.rb", source);
        return run({.args = {"game", "--test", "app/tests.rb"}, .timeout_seconds = 60});
    }
    std::string log() const { return read_file("logs/tests.log"); }
};

// Counts exact matches only; a line that merely contains `line` is not counted.
size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The test passes because Counter#tick pushes exactly one solid into args.outputs.
const char* kPassing = R"(
def test_one_solid_a_tick args, assert
  Counter.new.tick args
  assert.equal! args.outputs.solids.length, 1
end
)";

TEST_F(TestSwitch, AMixedFileFailsTheRunAndItsOwnStartDoesNotRunItTwice) {
    // The file ends by calling $lumo.tests.start itself. The tests must still run only once, and
    // the start message must appear only once.
    GameRun r = run_tests(std::string(kPassing) + R"(
def test_nothing args, assert
end
def test_fails args, assert
  assert.equal! 1, 2
end
def test_errors args, assert
  raise "* ERROR: the boiler burst"
end
def test_one_param args
end
$lumo.tests.start
)");
    ASSERT_TRUE(r.exited) << r.err;
    // One failing or raising test is enough for exit status 1.
    EXPECT_EQ(r.exit_status, 1) << log();
    const std::vector<std::string> lines = said(log());
    EXPECT_EQ(count_of(lines, "* TEST: lumo.test.start has been invoked."), 1u) << log();
    EXPECT_EQ(count_of(lines, "** Running: test_one_solid_a_tick"), 1u) << log();
    for (const char* line : {"1 test(s) passed.", "**** :test_one_solid_a_tick", "1 test(s) inconclusive.",
                             "**** :test_nothing", "2 test(s) failed.", "**** Test name: :test_fails",
                             "**** Test name: :test_errors", "the boiler burst",
                             "I found a test method called :test_one_param. But it needs to have"}) {
        EXPECT_EQ(count_of(lines, line), 1u) << line << "\n" << log();
    }
    // The closing line counts test_nothing (no assertions) as skipped and test_one_param (one
    // parameter) as having an invalid signature.
    EXPECT_EQ(lines.back(), "1 passed, 2 failed, 1 skipped, 1 with an invalid signature") << log();
}

TEST_F(TestSwitch, TheExitStatusSaysWhetherEveryTestThatRanPassed) {
    struct Case {
        const char* what;
        std::string source;
        int status;
        const char* last_line;  // the last line the game logged
    };
    // A skipped test still exits 0, but a wrong signature exits 1 even with no failures. A file
    // with no tests exits 0.
    const Case cases[] = {
        {"all passing", kPassing, 0, "1 passed, 0 failed"},
        {"a test without assertions", std::string(kPassing) + "def test_quiet args, assert\nend\n", 0,
         "1 passed, 0 failed, 1 skipped"},
        {"one failing", std::string(kPassing) + "def test_no args, assert\n  assert.true! false\nend\n", 1,
         "1 passed, 1 failed"},
        {"one with the wrong signature", std::string(kPassing) + "def test_bare\nend\n", 1,
         "1 passed, 0 failed, 1 with an invalid signature"},
        {"no tests", "def helper; end\n", 0, "No tests were found. To create a test. Define a method"},
    };
    for (const Case& c : cases) {
        GameRun r = run_tests(c.source);
        ASSERT_TRUE(r.exited) << c.what << r.err;
        EXPECT_EQ(r.exit_status, c.status) << c.what << "\n" << log();
        const std::vector<std::string> lines = said(log());
        // Checked first because calling back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), c.last_line) << c.what << "\n" << log();
    }
}

}  // namespace
