// The runtime's per-call rules, reset and seeds, serialization and the
// smaller game-facing operations, on a real interpreter.
#include <string>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

using RuntimePipeline = ScriptTest;

// Steps are counted instead of run, so only the timing rules are seen.
const char* kCountSteps =
    "class Lumo::Runtime; def calc_wrapper; $steps += 1; end; end; "
    "def steps_per_call(times); times.map { |ms| before = $steps; $lumo.__sdl_tick__(ms); $steps - before }; end; "
    "$steps = 0; nil";

// Traced with a 15 ms step: the call at 1000 only records the time. At 1010 only 10 ms have
// passed, so there is no step. At 1016 it steps. 1020 and 1030 are 4 and 14 ms after that step, so
// neither steps. 1031 steps. At 1100, 69 ms late, it still runs a single step, because missed
// steps are not made up.
TEST_F(RuntimePipeline, TheFirstCallNeverStepsAndStepsAreFifteenMillisecondsApart) {
    ASSERT_EQ(eval(kCountSteps), "nil");
    // Each element is the number of calc_wrapper runs one __sdl_tick__ call caused, so the timing
    // is seen without running a game step.
    EXPECT_EQ(eval("steps_per_call([1000, 1010, 1016, 1020, 1030, 1031, 1100])"), "[0, 0, 1, 0, 0, 1, 1]");
}

// The speed multiplies the steps in a due call, not how often calls are due. 5000 only records the
// time. 5016 runs 3 steps. 5020 is 4 ms later and runs none. 5040 is 24 ms after 5016 and runs 3
// again.
TEST_F(RuntimePipeline, SpeedRunsThatManyStepsInEachDueCall) {
    ASSERT_EQ(eval(kCountSteps), "nil");
    // The speed is read from command_line on each call, so setting it after the counter is
    // installed is enough.
    ASSERT_EQ(eval("$lumo.command_line.simulation_speed = 3; nil"), "nil");
    EXPECT_EQ(eval("steps_per_call([5000, 5016, 5020, 5040])"), "[0, 3, 0, 3]");
}

// A reset while paused also unpauses the game, leaves tick_count at -1 and applies the given seed.
TEST_F(RuntimePipeline, ResetIsIgnoredInTheFirstTickUnlessTheGameIsPaused) {
    // In the game's first tick a reset would only restart that tick.
    EXPECT_EQ(eval("Kernel.tick_count = 0; $lumo.unpause!; [$lumo.reset, Kernel.tick_count]"), "[nil, 0]");
    // After an exception on that tick (paused) the offered reset is the way out.
    EXPECT_EQ(eval("Kernel.tick_count = 0; $lumo.pause!; $lumo.reset(seed: 31); "
                   "[Kernel.tick_count, $lumo.paused?, $lumo.seed]"),
              "[-1, false, 31]");
}

// set_rng(9) makes 9 the current seed, and tick_count 5 keeps every reset past the first-tick
// rule. A positional argument is the override, the seed: keyword beats it, and with neither the
// current seed stays.
TEST_F(RuntimePipeline, AnExplicitSeedWinsThenTheOverrideThenTheCurrentSeed) {
    struct Case {
        const char* call;
        const char* seed;
    };
    const Case cases[] = {
        {"$lumo.reset(123)", "123"},
        {"$lumo.reset(123, seed: 77)", "77"},
        {"$lumo.reset", "9"},
        {"$lumo.reset(seed: 5)", "5"},
    };
    for (const Case& c : cases) {
        // Naming the call on failure tells the four otherwise identical assertions apart.
        EXPECT_EQ(eval(std::string("$lumo.set_rng(9); Kernel.tick_count = 5; ") + c.call + "; $lumo.seed"), c.seed)
            << c.call;
    }
    // The same rule when the reset is deferred to the next tick.
    EXPECT_EQ(eval("$lumo.set_rng(9); $lumo.reset_next_tick(44); $lumo.instance_variable_get(:@reset_next_tick)"),
              "{:rng_override=>44, :seed=>nil}");
}

TEST_F(RuntimePipeline, SerializeKeepsLiteralValuesAndRefusesOtherObjectsOnce) {
    ensure_logging();
    // Draining the log first leaves only the warnings from the next two evals to be counted.
    take_log();
    // Literal values serialize to themselves; a class serializes to its name as a string.
    EXPECT_EQ(eval("['a'.serialize, 1.serialize, 2.5.serialize, [1, :b].serialize, {a: 1}.serialize, nil.serialize, "
                   "true.serialize, :s.serialize, String.serialize]"),
              "[\"a\", 1, 2.5, [1, :b], {:a=>1}, nil, true, :s, \"String\"]");
    // Both instances give nil, but the warning below must appear just once for the class.
    EXPECT_EQ(eval("class Widget; attr_accessor :size; end; [Widget.new.serialize, Widget.new.serialize]"), "[nil, nil]");
    auto lines = take_log();
    int help = 0;
    for (const auto& line : lines) {
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (line.message.rfind("* WARNING: Widget does not support serialization. Returning nil.\n", 0) == 0) {
            help++;
            // The warning's hint builds a hash from the class's own accessor, here size.
            EXPECT_NE(line.message.find("{ size: size }"), std::string::npos) << line.message;
        }
    }
    // Exactly one match shows the second Widget did not repeat the warning.
    EXPECT_EQ(help, 1);
    // The mixin: instance variables without "@", nil and false left out,
    // enumerables as arrays, nested objects by their own serialize.
    EXPECT_EQ(eval("class Snapshot; include Lumo::Serialize; def initialize; @a = 1; @b = nil; @c = false; "
                   "@d = (1..3); @e = 'x'; end; end; Snapshot.new.serialize == {a: 1, d: [1, 2, 3], e: 'x'}"),
              "true");
}

TEST_F(RuntimePipeline, ArgsSerializeMemberByMember) {
    // The keys come in this fixed order. State entities export their values, so score reads back
    // as 42, and grid exports as a Hash.
    EXPECT_EQ(eval("$args.state.score = 42; s = $args.serialize; [s.keys, s[:state][:score], s[:grid].class]"),
              "[[:state, :temp_state, :inputs, :passes, :outputs, :grid], 42, Hash]");
    // A member that fails is replaced in the export; the others stay.
    EXPECT_EQ(eval("class << $args.outputs; def serialize; raise 'broken outputs'; end; end; "
                   "t = $lumo.send(:serialized_args); "
                   "[t.include?(':score=>42'), t.include?('outputs could not be serialized: RuntimeError: broken "
                   "outputs'), t.include?(':grid=>{')]"),
              "[true, true, true]");
}

TEST_F(RuntimePipeline, DeprecatedCallsRaiseTheirReplacements) {
    struct Case {
        const char* call;
        const char* text;
    };
    const Case cases[] = {
        {"$lumo.current_framerate_raw", "current_framerate_raw has been deprecated, use current_framerate instead."},
        {"$lumo.on_tick(5) { }",
         "* ERROR: lumo.on_tick TICKCOUNT { BLOCK } has been deprecated. Use lumo.schedule_callback TICKCOUNT "
         "{ BLOCK } instead."},
        {"$lumo.on_ticks", "* ERROR: lumo.on_ticks has been deprecated. Use lumo.scheduled_callbacks instead."},
        {"$lumo.suppress_framerate_warning = true",
         "* ERROR: lumo.suppress_framerate_warning has been deprecated. Use lumo.log_level = :off."},
        {"$lumo.take_screenshot = true", "* ERROR: lumo.take_screenshot= has been deprecated."},
    };
    for (const Case& c : cases) {
        // A raised error turns into its message. A call that does not raise yields :no_error,
        // which contains none of the texts and fails the check.
        std::string result = eval(std::string("begin; ") + c.call + "; :no_error; rescue => e; e.message; end");
        EXPECT_NE(result.find(c.text), std::string::npos) << c.call << " -> " << result;
    }
}

TEST_F(RuntimePipeline, GameDirectoryUrlIsAFileUrlWithEscapedBlanks) {
    std::string url = eval("$lumo.get_game_dir_url('my saves')");
    // eval returns the inspected string, so the URL starts after an opening quote.
    EXPECT_EQ(url.rfind("\"file:///", 0), 0u) << url;
    EXPECT_NE(url.find("/my%20saves\""), std::string::npos) << url;
    // The blank in the folder name must only appear escaped as %20.
    EXPECT_EQ(url.find(' '), std::string::npos) << url;
}

TEST_F(RuntimePipeline, NilCoercionCanBeTurnedOff) {
    // By default a missing nested entity such as player is created on first use.
    EXPECT_EQ(eval("$args.state.player.x = 3; $args.state.player.x"), "3");
    // With coercion off, enemy is nil, so assigning x on it raises NoMethodError.
    EXPECT_EQ(eval("$lumo.disable_nil_coersion!; "
                   "begin; $args.state.enemy.x = 3; :assigned; rescue NoMethodError; :refused; end"),
              ":refused");
    // The refused assignment left no enemy behind.
    EXPECT_EQ(eval("$args.state.enemy"), "nil");
}

TEST_F(RuntimePipeline, TweetSizedProgramsDrawIntoASmallSceneShownFullSize) {
    // bg!(10) expands one grey value to an opaque RGBA colour. The 160 by 90 scene target is then
    // drawn as a final sprite covering 1280 by 720.
    EXPECT_EQ(eval("TICK { |args| bg!(10); sld!(1, 2, 3, 4, 255, 0, 0) }; tick($args); "
                   "scene = $args.outputs[:scene]; "
                   "[scene.width, scene.height, scene.instance_variable_get(:@background_color), scene.solids.length, "
                   "$args.outputs.sprites.to_a.last]"),
              "[160, 90, [10, 10, 10, 255], 1, {:x=>0, :y=>0, :w=>1280, :h=>720, :path=>:scene}]");
    // The short names are the top-level object's only.
    EXPECT_EQ(eval("[respond_to?(:sld!, true), Object.new.respond_to?(:sld!, true)]"), "[true, false]");
}

TEST_F(RuntimePipeline, AnUninitializedConstantDuringAPendingReloadExplainsRequireOrder) {
    // A pending reload turns an uninitialized-constant NameError into a hint about require order.
    EXPECT_EQ(eval("$lumo.mark_ruby_file_for_reload('app/enemy.rb'); e = NameError.new('uninitialized constant "
                   "Enemy'); $lumo.__pretty_print_exception__(e).lines.first"),
              "\"* RELOAD EXCEPTION: ~require~ order might not be valid.\\n\"");
    // Once the engine has loaded the file (emptying the list) the plain text is back.
    EXPECT_EQ(eval("$lumo.get_ruby_reload_list.clear; $lumo.reload_complete; e = NameError.new('uninitialized constant "
                   "Enemy'); $lumo.__pretty_print_exception__(e)"),
              "\"* EXCEPTION: uninitialized constant Enemy\\n\"");
}

TEST_F(RuntimePipeline, RemoteHotloadIsAnnouncedOnceTheGameRuns) {
    // With the flag set and the global tick count at 60, one call to the private
    // tick_remote_hotload posts the notice.
    EXPECT_EQ(eval("$lumo.instance_variable_set(:@remote_hotload_enabled, true); Kernel.global_tick_count = 60; "
                   "$lumo.send(:tick_remote_hotload); $lumo.instance_variable_get(:@notification)[:message]"),
              "\"Remote hotload enabled.\"");
}

TEST_F(RuntimePipeline, AnExceptionWhoseOwnMethodsRaiseIsStillReportedAndOpensTheConsole) {
    ensure_logging();
    // Every way to read this exception's text or backtrace raises, so the reporter must work
    // around each one.
    ASSERT_EQ(eval("class HostileError < StandardError\n"
                   "  def message; raise ArgumentError, 'message refuses'; end\n"
                   "  def to_s; raise ArgumentError, 'to_s refuses'; end\n"
                   "  def inspect; raise ArgumentError, 'inspect refuses'; end\n"
                   "  def backtrace; raise ArgumentError, 'backtrace refuses'; end\n"
                   "end\n"
                   "def tick(args); raise HostileError, 'the real reason' if Kernel.tick_count == 1; end\n"
                   "Kernel.tick_count = 0; $lumo.unpause!; nil"),
              "nil");
    // Drain the log so only the report of this exception is read below.
    take_log();
    // One step that raises, run the way the engine runs it.
    ASSERT_EQ(eval("$lumo.handle_game_exception(begin; raise HostileError, 'the real reason'; rescue Exception => e; e; "
                   "end); nil"),
              "nil");
    std::string report;
    // Only error-level lines make up the report.
    for (const LoggedLine& line : take_log(LOG_LEVEL_ERROR)) report += line.message + "\n";
    // What can be known: the class, the stored text, the secondary error
    // and the backtrace that the interpreter recorded.
    EXPECT_NE(report.find("HostileError \"the real reason\" (its message raised ArgumentError: message refuses)"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("*** (its backtrace raised ArgumentError: backtrace refuses)"), std::string::npos) << report;
    // The report never falls back to saying that reporting failed.
    EXPECT_EQ(report.find("reporting it failed"), std::string::npos) << report;
    // Handling the exception pauses the game and opens the console with :exception as the reason.
    EXPECT_EQ(eval("[$lumo.paused?, $lumo.console.visible?, $lumo.console.show_reason]"), "[true, true, :exception]");
}

// exit and abort do not end the interpreter; they set a quit request and an exit status on the
// runtime.
TEST_F(RuntimePipeline, ExitAndAbortInAGameRequestAQuit) {
    ensure_logging();
    struct Case {
        const char* call;
        const char* status;
    };
    // true maps to 0 and false to 1, and abort without text gives 1. The instance_eval case shows
    // exit works from any object, not only the top level.
    const Case cases[] = {{"exit", "0"}, {"exit(true)", "0"}, {"exit(false)", "1"}, {"exit 3", "3"},
                          {"Object.new.instance_eval { exit }", "0"}, {"abort", "1"}};
    for (const Case& c : cases) {
        // Both values persist across evals, so each case starts cleared.
        ASSERT_EQ(eval("$lumo.instance_variable_set(:@quit_requested, false); "
                       "$lumo.instance_variable_set(:@exit_status, 0); nil"),
                  "nil");
        EXPECT_EQ(eval(std::string(c.call) + "; [$lumo.quit_requested?, $lumo.exit_status.to_s]"),
                  std::string("[true, \"") + c.status + "\"]")
            << c.call;
    }
    take_log();
    // abort with a message still requests the quit and logs that message as one error line.
    EXPECT_EQ(eval("abort('the save is gone'); $lumo.quit_requested?"), "true");
    const std::vector<LoggedLine> errors = take_log(LOG_LEVEL_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "the save is gone");
}

}  // namespace
