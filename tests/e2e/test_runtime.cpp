// The runtime's tick pipeline driven by small games on the real engine.
#include <algorithm>

#include "engine_fixture.hpp"

namespace {

// Each test in this suite runs under the game id and title set in the constructor, which runs
// before any test body writes or runs the game.
class Runtime : public EngineTest {
protected:
    Runtime() {
        game_id = "rt";
        game_title = "Runtime Test";
    }
};

// The game wraps quit! so that its call is logged, then asks to quit on tick 3.
TEST_F(Runtime, GameTicksFromZeroAndQuitsThroughRequestQuit) {
    write_game(R"(
class Lumo::Runtime
  alias_method :quit_before_probe!, :quit!
  def quit!
    say "quit! called"
    quit_before_probe!
  end
end
def tick args
  say "tick #{Kernel.tick_count}"
  $lumo.request_quit if Kernel.tick_count == 3
end
)");
    GameRun r = run_game();
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string text = log();
    // The order shows that request_quit lets tick 3 finish and run only once before quit! runs,
    // and that ticks start at 0.
    EXPECT_EQ(said(text), (std::vector<std::string>{"tick 0", "tick 1", "tick 2", "tick 3", "quit! called"}))
        << text;
    EXPECT_TRUE(contains_line_with(text, "[Engine] * INFO: ~Lumo::Runtime#load_status~ set to ~:ready~.")) << text;
    EXPECT_TRUE(contains_line_with(text, "[Engine] * INFO: Quit requested (3).")) << text;
    // Comparing the tail of the log, CRLF included, checks that the shutdown line is the last
    // thing written.
    const std::string last = "[Engine] Logging shutting down\r\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// The game defines no tick, so only the callback scheduled for tick 2 can speak and quit; a clean
// exit shows the loop runs without a tick method.
TEST_F(Runtime, AGameWithoutTickStillRuns) {
    write_game("$lumo.schedule_callback(2) { say 'callback at 2'; $lumo.request_quit }\n");
    GameRun r = run_game();
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(said(log()), (std::vector<std::string>{"callback at 2"}));
}

// With --eval and --no-tick the probe runs before the first tick and the engine exits, so the
// game's own tick never says anything.
TEST_F(Runtime, EvalWithNoTickRunsTheProbeAndExits) {
    write_game("def tick args\n  say 'game tick'\nend\n");
    // kSay is prepended so that the probe file can call say by itself.
    write_file("game/app/probe.rb", std::string(kSay) + "say \"probe ran, tick #{Kernel.tick_count}\"\n");
    GameRun r = run_game({"--eval", "app/probe.rb", "--no-tick"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string text = log();
    // The probe sees a tick_count of -1, which is the count before tick 0 has run.
    EXPECT_EQ(said(text), (std::vector<std::string>{"probe ran, tick -1"})) << text;
    EXPECT_TRUE(contains_line_with(text, "--eval switch found. Executing code inside of app/probe.rb before first tick executes."));
    EXPECT_TRUE(contains_line_with(text, "--no-tick switch found. Exiting."));
}

// A missing --eval file must end the run with status 1 and a logged error, not leave it waiting
// for the script.
TEST_F(Runtime, EvalOfAMissingFileFailsInsteadOfWaiting) {
    write_game("def tick args; end\n");
    GameRun r = run_game({"--eval", "app/nope.rb", "--no-tick"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains_line_with(log(), "! 000000 [Engine] File does not exist: app/nope.rb")) << log();
}

// The wrapped __sdl_tick__ records how far tick_count moved in one engine call. It skips calls
// that start before tick 0 (before is -1) or end before tick 1. At tick 30 the game reports the
// distinct non-zero step counts.
TEST_F(Runtime, SpeedRunsSeveralStepsPerEngineCall) {
    // Each engine call records the game ticks it ran.
    write_game(R"(
class Lumo::Runtime
  alias_method :sdl_tick_before_probe, :__sdl_tick__
  def __sdl_tick__(ms)
    before = Kernel.tick_count
    sdl_tick_before_probe(ms)
    ($steps ||= []) << Kernel.tick_count - before if Kernel.tick_count > 0 && before >= 0
  end
end
def tick args
  if Kernel.tick_count >= 30
    say "steps per call: #{($steps.uniq - [0]).sort.inspect}"
    $lumo.request_quit
  end
end
)");
    // The same game is rerun for each speed. Speed 3 should give only [3]; speeds 0 and 1 should
    // both give [1]. The 0 entries from catch-up calls are subtracted in Ruby.
    for (const auto& [speed, expected] : std::vector<std::pair<std::string, std::string>>{
             {"3", "[3]"}, {"0", "[1]"}, {"1", "[1]"}}) {
        GameRun r = run_game({"--speed", speed});
        ASSERT_TRUE(r.exited) << r.err;
        auto lines = said(log());
        ASSERT_FALSE(lines.empty()) << speed;
        // A call that is due runs `speed` steps; a catch-up call less than 15 ms
        // after the last step (a busy machine) runs none.
        EXPECT_EQ(lines.back(), "steps per call: " + expected) << speed;
    }
}

// slowmo!(2) is renewed on every tick below 10, so the slowdown message must be logged. At tick 12
// the game reports the global tick count, which counts engine steps and not game ticks.
TEST_F(Runtime, SlowMotionHalvesTheGameTickRate) {
    write_game(R"(
def tick args
  $steps_seen ||= 0
  $lumo.slowmo!(2) if Kernel.tick_count < 10
  if Kernel.tick_count == 12
    say "global #{Kernel.global_tick_count}"
    $lumo.request_quit
  end
end
)");
    GameRun r = run_game();
    ASSERT_TRUE(r.exited) << r.err;
    std::string text = log();
    EXPECT_TRUE(contains_line_with(text, "Simulation loop slowed down to 30 fps. ~args.lumo.slowmo! 2~")) << text;
    auto lines = said(text);
    ASSERT_FALSE(lines.empty()) << text;
    // Ticks 1..10 took two steps each, then one step per tick: global ≈ 12 + 10.
    int global = std::stoi(lines.back().substr(7));
    EXPECT_GE(global, 20) << text;
    EXPECT_LE(global, 23) << text;
}

// A method made in a top-level block of the game's file reads a top-level
// variable of that file, after another file has loaded at top level and deep
// recursion has grown (and moved) the interpreter's stack.
TEST_F(Runtime, TopLevelVariablesOfAGameFileOutliveTheStackGrowing) {
    // The required file runs at top level before the closure is made and sets $second, which the
    // later report reads.
    write_file("game/app/second.rb", "$second = true\n");
    // greet is defined inside a block and captures the top-level greeting. deep(300, ...) carries
    // splat padding to grow the stack, and GC.start runs before the captured variable is read
    // through greet, both directly and from the bottom of the recursion.
    write_game(R"(
require "app/second.rb"
greeting = "hello"
[1].each { Object.define_method(:greet) { greeting } }
def deep(n, *pad); n == 0 ? greet : deep(n - 1, *pad); end
def tick args
  if Kernel.tick_count == 2
    far = deep(300, 1, 2, 3, 4, 5, 6, 7, 8)
    GC.start
    say "#{far} #{greet} #{$second}"
  end
  $lumo.request_quit if Kernel.tick_count == 3
end
)");
    GameRun r = run_game();
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(said(log()), (std::vector<std::string>{"hello hello true"})) << log();
}

// A second schedule_callback for tick 3 raises at load time, and its message is said first. The
// first callback then runs on tick 3, after tick 2's output and before tick 3's own tick.
TEST_F(Runtime, ScheduledCallbacksRunBeforeTheirTickAndRefuseASecond) {
    write_game(R"(
$lumo.schedule_callback(3) { say "callback 3 at #{Kernel.tick_count}" }
begin
  $lumo.schedule_callback(3) { }
rescue => e
  say e.message
end
def tick args
  say "tick #{Kernel.tick_count}" if Kernel.tick_count.between?(2, 3)
  $lumo.request_quit if Kernel.tick_count == 4
end
)");
    GameRun r = run_game();
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(said(log()),
              (std::vector<std::string>{
                  "Callback has already been scheduled for tick 3. If you meant to do this, execute "
                  "$lumo.scheduled_callbacks.clear first.",
                  "tick 2", "callback 3 at 3", "tick 3"}));
}

// The game raises on tick 2. kPausedProbe logs kPausedProbeLine once the game is paused, and the
// harness then signals the engine, which still exits with status 0.
TEST_F(Runtime, AnExceptionInTickPausesTheGameAndExportsItsState) {
    write_game(std::string(kPausedProbe) + R"(
def tick args
  raise "boom at #{Kernel.tick_count}" if Kernel.tick_count == 2
  say "tick #{Kernel.tick_count}"
end
)");
    // The engine runs on for a while after the exception; then it is stopped.
    GameRun r = run({.args = {"game"}, .signal_when_log_contains = kPausedProbeLine});
    // No tick 2 or later is said, because the game stays paused after the exception while the
    // engine keeps stepping.
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    std::string text = log();
    // Paused: the game's tick ran for 0 and 1 only, the engine kept going.
    EXPECT_EQ(said(text), (std::vector<std::string>{"tick 0", "tick 1"})) << text;
    EXPECT_TRUE(contains_line_with(text, "[Engine] Game state and exception will be written to "
                                         "logs/exceptions/game_state_2.txt and logs/exceptions/current.txt."))
        << text;
    EXPECT_TRUE(contains_line_with(text, "! 000000 [Engine] * EXCEPTION: boom at 2")) << text;
    std::string current = read_file("logs/exceptions/current.txt");
    EXPECT_EQ(current, read_file("logs/exceptions/game_state_2.txt"));
    // rfind with position 0 can only match at the start, so this is a prefix check on the exported
    // file.
    EXPECT_EQ(current.rfind("# * EXCEPTION: boom at 2\n# ** Backtrace:\n# *** ", 0), 0u) << current;
    EXPECT_NE(current.find("\n\nGame State:\n"), std::string::npos) << current;
}

// Both message and inspect raise. The report must still name the class and the original text, give
// the message's own error, export the state and open the console.
TEST_F(Runtime, AnExceptionWhoseMessageRaisesIsReportedExportedAndOpensTheConsole) {
    write_game(R"(
class GemError < StandardError
  def message; raise "message is broken too"; end
  def inspect; raise "inspect is broken too"; end
end
class Lumo::Runtime
  alias_method :after_before_probe, :tick_lumo_engine_after
  def tick_lumo_engine_after
    after_before_probe
    if paused? && !$probed
      $probed = true
      say "paused with the console #{console.visible? ? 'open' : 'closed'}"
    end
  end
end
def tick args
  raise GemError, "gem fell" if Kernel.tick_count == 2
  say "tick #{Kernel.tick_count}"
end
)");
    // The hook after each engine step says once whether the console is visible, and that line is
    // the signal to stop.
    GameRun r = run({.args = {"game"}, .timeout_seconds = 30, .signal_when_log_contains = "paused with the console"});
    ASSERT_TRUE(r.exited) << r.err;
    std::string text = log();
    EXPECT_EQ(said(text), (std::vector<std::string>{"tick 0", "tick 1", "paused with the console open"})) << text;
    EXPECT_TRUE(contains_line_with(
        text, "GemError \"gem fell\" (its message raised RuntimeError: message is broken too)"))
        << text;
    std::string current = read_file("logs/exceptions/current.txt");
    EXPECT_NE(current.find("# * EXCEPTION: GemError \"gem fell\""), std::string::npos) << current;
    EXPECT_NE(current.find("\n\nGame State:\n"), std::string::npos) << current;
}

// The game asks for a string of 2**40 characters on tick 2. The backtrace must point into tick in
// app/main.rb and mark the line where memory ran out.
TEST_F(Runtime, RunningOutOfMemoryIsReportedWithTheGamesPlace) {
    // Line 4 of app/main.rb (the say helper is line 1).
    write_game(R"(
def tick args
  args.state.huge = "x" * (2**40) if Kernel.tick_count == 2
  say "tick #{Kernel.tick_count}"
end
)");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 30, .signal_when_log_contains = "where memory ran out"});
    ASSERT_TRUE(r.exited) << r.err;
    std::string text = log();
    EXPECT_EQ(said(text), (std::vector<std::string>{"tick 0", "tick 1"})) << text;
    EXPECT_TRUE(contains_line_with(text, "*** app/main.rb:4 in 'tick' (where memory ran out)")) << text;
}

// Outputs#serialize raises, yet the export must still hold the rest of the state, with a
// placeholder naming the error in place of outputs.
TEST_F(Runtime, TheExportHoldsTheGameStateEvenWhenAMemberCannotBeSerialized) {
    write_game(R"(
class Lumo::Outputs
  def serialize; raise "outputs refuse"; end
end
def tick args
  args.state.score = 42
  args.state.player.name = "ada"
  raise "boom" if Kernel.tick_count == 2
end
)");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 30, .signal_when_log_contains = "game_state_2.txt"});
    ASSERT_TRUE(r.exited) << r.err;
    std::string current = read_file("logs/exceptions/current.txt");
    // If "Game State:" is missing, find gives npos and min clamps it to the size. The substring is
    // then empty, so each expectation fails with its message instead of substr throwing.
    std::string state = current.substr(std::min(current.size(), current.find("Game State:\n")));
    for (const char* expected : {":state=>{", ":score=>42", ":name=>\"ada\"", ":tick_count=>2", ":temp_state=>{}",
                                 ":outputs=>\"(outputs could not be serialized: RuntimeError: outputs refuse)\"",
                                 ":grid=>{", ":native_width=>1280"}) {
        EXPECT_NE(state.find(expected), std::string::npos) << expected << "\n" << state;
    }
}

// The exception message holds a NUL byte. It must reach the log escaped as the two characters
// backslash and 0, and the export must still start its game state.
TEST_F(Runtime, AnExceptionWithANulByteIsReportedAndPausesTheGame) {
    write_game(std::string(kPausedProbe) + R"(
def tick args
  say "tick #{Kernel.tick_count}"
  raise "bad \0 name" if Kernel.tick_count == 1
end
)");
    GameRun r = run({.args = {"game"}, .signal_when_log_contains = kPausedProbeLine});
    ASSERT_TRUE(r.exited) << r.err;
    std::string text = log();
    EXPECT_EQ(said(text), (std::vector<std::string>{"tick 0", "tick 1"})) << text;
    EXPECT_TRUE(contains_line_with(text, "! 000000 [Engine] * EXCEPTION: bad \\0 name")) << text;
    EXPECT_NE(read_file("logs/exceptions/current.txt").find("Game State:\n{:state=>"), std::string::npos);
}

// boot raises after saying "boot". The game then stays paused like a tick failure, so no tick line
// is said, and the export starts with the boot exception.
TEST_F(Runtime, AnExceptionInBootIsHandledLikeOneInTick) {
    write_game(std::string(kPausedProbe) + R"(
def boot args
  say "boot"
  raise "boot failed"
end
def tick args
  say "tick #{Kernel.tick_count}"
end
)");
    GameRun r = run({.args = {"game"}, .signal_when_log_contains = kPausedProbeLine});
    ASSERT_TRUE(r.exited) << r.err;
    std::string text = log();
    // Logged to the file, exported, and the game stays paused.
    EXPECT_EQ(said(text), (std::vector<std::string>{"boot"})) << text;
    EXPECT_TRUE(contains_line_with(text, "! 000000 [Engine] * EXCEPTION: boot failed")) << text;
    EXPECT_EQ(read_file("logs/exceptions/current.txt").rfind("# * EXCEPTION: boot failed", 0), 0u);
}

// Once the game is paused by the tick 0 failure, the engine hook runs reset with seed 7 one time.
// Tick 0 then reruns cleanly, and both ticks report the new seed.
TEST_F(Runtime, TheOfferedResetRecoversFromAnExceptionOnTheFirstTick) {
    // The console's command runs between steps while the game is paused;
    // an engine hook stands in for it here.
    write_game(R"(
class Lumo::Runtime
  alias_method :after_before_probe, :tick_lumo_engine_after
  def tick_lumo_engine_after
    after_before_probe
    if paused? && !$recovered
      $recovered = true
      reset seed: 7
    end
  end
end
def tick args
  if Kernel.tick_count == 0 && !$recovered
    raise "first tick fails"
  end
  say "tick #{Kernel.tick_count} seed #{$lumo.seed}"
  $lumo.request_quit if Kernel.tick_count == 1
end
)");
    GameRun r = run_game();
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(said(log()), (std::vector<std::string>{"tick 0 seed 7", "tick 1 seed 7"})) << log();
}

// A syntax error and a raised exception are each run through --eval and --test. Every run must
// exit with status 1 and log the matching text.
TEST_F(Runtime, ScriptRunsOfBrokenOrFailingFilesExitWithStatusOne) {
    struct Case {
        const char* switch_name;
        const char* file;
        const char* source;
        const char* logged;
    };
    const Case cases[] = {
        {"--eval", "app/bad.rb", "def broken(\n", "syntax error"},
        {"--eval", "app/boom.rb", "raise 'boom from the probe'\n", "* EXCEPTION: boom from the probe"},
        {"--test", "app/bad.rb", "def broken(\n", "syntax error"},
        {"--test", "app/boom.rb", "raise 'boom from the probe'\n", "* EXCEPTION: boom from the probe"},
    };
    write_game("def tick args; end\n");
    for (const Case& c : cases) {
        write_file(std::string("game/") + c.file, c.source);
        std::vector<std::string> extra = {c.switch_name, c.file};
        // Only --eval is given --no-tick; the --test runs are expected to end by themselves.
        if (std::string(c.switch_name) == "--eval") extra.push_back("--no-tick");
        GameRun r = run_game(extra);
        ASSERT_TRUE(r.exited) << c.switch_name << " " << c.file << r.err;
        EXPECT_EQ(r.exit_status, 1) << c.switch_name << " " << c.file;
        EXPECT_TRUE(contains_line_with(log(), c.logged)) << c.switch_name << " " << c.file << "\n" << log();
    }
}

// The game schedules a callback for tick 5. The --eval and --no-tick run must still exit within 20
// seconds without running it, and only the probe's line is said.
TEST_F(Runtime, EvalWithNoTickEndsEvenWhenTheGameSchedulesCallbacks) {
    write_game("$lumo.schedule_callback(5) { say 'callback' }\ndef tick args; end\n");
    write_file("game/app/probe.rb", std::string(kSay) + "say 'probe ran'\n");
    GameRun r = run({.args = {"game", "--eval", "app/probe.rb", "--no-tick"}, .timeout_seconds = 20});
    ASSERT_TRUE(r.exited) << "still running after 20 s";
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(said(log()), (std::vector<std::string>{"probe ran"}));
}

// The RNG is seeded with 42 at load, and three rolls are stored over ticks 0 to 2. At tick 2
// reset_next_tick(seed: 42) starts a fresh state. The globals survive the reset, so the second
// pass at tick 2 reports both roll lists and quits.
TEST_F(Runtime, ResetNextTickWithASeedReplaysRandomnessOnAFreshState) {
    write_game(R"(
def tick args
  args.state.rolls ||= []
  args.state.rolls << rand(1000)
  args.state.runs ||= 0
  if Kernel.tick_count == 2
    $first ||= args.state.rolls.dup
    if $second_run
      say "first #{$first.inspect} second #{args.state.rolls.inspect}"
      $lumo.request_quit
    else
      $second_run = true
      $lumo.reset_next_tick(seed: 42)
    end
  end
end
$lumo.set_rng(42)
)");
    GameRun r = run_game();
    ASSERT_TRUE(r.exited) << r.err;
    auto lines = said(log());
    ASSERT_EQ(lines.size(), 1u) << log();
    // Same seed, fresh state: the second run rolls the same three numbers.
    auto first = lines[0].substr(6, lines[0].find(" second ") - 6);
    auto second = lines[0].substr(lines[0].find(" second ") + 8);
    EXPECT_EQ(first, second) << lines[0];
    // Two commas in the first list mean three rolls, one per tick 0 to 2. So the reset started its
    // state fresh instead of appending to the old rolls.
    EXPECT_EQ(std::count(first.begin(), first.end(), ','), 2) << lines[0];
}

// platform? accepts symbols and strings. The expected array assumes a Linux desktop host: true for
// :desktop, :linux and "Linux", false for :mobile and "Windows".
TEST_F(Runtime, PlatformQueries) {
    write_game(R"(
say [$lumo.platform?(:desktop), $lumo.platform?(:linux), $lumo.platform?(:mobile), $lumo.platform?("Linux"), $lumo.platform?("Windows")].inspect
$lumo.request_quit
)");
    GameRun r = run_game();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(said(log()), (std::vector<std::string>{"[true, true, false, true, false]"}));
}

}  // namespace
