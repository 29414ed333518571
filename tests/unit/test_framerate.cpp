// The script layer's framerate monitor on a real interpreter, with its wall
// clock replaced by a counter the test moves: the average, the latched
// warning and its gates, resets, the diagnostics text and the overlay.
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

// steps(n, per_second) runs n measurements spaced 1/per_second apart on the
// test's clock ($ms, in milliseconds), which stands in for the wall clock.
const char* kClock = R"RUBY(
$ms = 1_000_000
class << Time
  def now; Time.at($ms / 1000.0); end
end
def steps(n, per_second)
  n.times do
    $ms += 1000.0 / per_second
    $lumo.check_framerate
  end
  nil
end
def warnings
  $lumo.instance_variable_get(:@last_framerate)
end
$lumo.reset_framerate_calculation
nil
)RUBY";

const char* kWarningStart =
    "* WARNING:\nYour average framerate dropped below 60 fps for two seconds.\n\nThe average FPS was ";

class Framerate : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ensure_logging();
        ASSERT_EQ(eval(kClock), "nil");
        take_log(0);
    }
    int warnings_logged() {
        int n = 0;
        for (const auto& line : take_log(0)) n += line.message.rfind(kWarningStart, 0) == 0;
        return n;
    }
};

TEST_F(Framerate, TheRateIsStepsPerSecondOverTheLastSecondOfStepsAndReadsSixtyAboveFiftyEight) {
    // Right after a reset there is no measurement.
    EXPECT_EQ(eval("[$lumo.current_framerate, $lumo.delta_framerate]"), "[60, 60]");
    EXPECT_EQ(eval("steps(300, 60); $lumo.current_framerate"), "60");
    // 59 a second is above 58: still 60.
    EXPECT_EQ(eval("$lumo.reset_framerate_calculation; steps(59 * 5, 59); $lumo.current_framerate"), "60");
    // Below that, the rate itself, wherever the seconds of the clock fall.
    for (int rate : {45, 30, 10}) {
        const std::string run = "$lumo.reset_framerate_calculation; $ms += 700; steps(" + std::to_string(rate) +
                                " * 20, " + std::to_string(rate) + "); ($lumo.current_framerate - " +
                                std::to_string(rate) + ").abs < 0.01";
        EXPECT_EQ(eval(run), "true") << rate;
    }
    // A wall clock set back is not time running backwards.
    EXPECT_EQ(eval("$lumo.reset_framerate_calculation; steps(30, 60); $ms -= 5000; steps(30, 60); "
                   "$lumo.current_framerate"),
              "60");
    EXPECT_EQ(eval("begin; $lumo.current_framerate_raw; rescue => e; e.message; end"),
              "\"  * ERROR:\\n  current_framerate_raw has been deprecated, use current_framerate instead.\\n\\n\"");
}

// An average of whole-second differences since the reset read a steady 60
// as 14 fifteen steps after a second boundary, and a steady 45 as 60 or 30.
TEST_F(Framerate, TheReadingIsRightFromTheFirstStepsAfterAReset) {
    struct Case {
        int rate, steps;
        const char* expected;
    };
    const Case cases[] = {{60, 15, "60"}, {60, 61, "60"}, {60, 130, "60"}, {45, 46, "45"}, {45, 100, "45"},
                          {20, 21, "20"}};
    for (const Case& c : cases) {
        const std::string run = "$lumo.reset_framerate_calculation; $ms = 1_000_900; steps(" +
                                std::to_string(c.steps) + ", " + std::to_string(c.rate) +
                                "); $lumo.current_framerate.round";
        EXPECT_EQ(eval(run), c.expected) << c.rate << " a second, " << c.steps << " steps";
    }
    // A game that slows down is seen within a second.
    EXPECT_EQ(eval("$lumo.reset_framerate_calculation; steps(600, 60); steps(60, 30); $lumo.current_framerate.round"),
              "30");
}

TEST_F(Framerate, ASlowGameWarnsOnceAndAgainOnlyBelowTheLevelOfTheLastWarning) {
    ASSERT_EQ(eval("Kernel.tick_count = 700; nil"), "nil");
    // The first 120 steps only accumulate, even at 5 a second.
    EXPECT_EQ(eval("steps(120, 5); warnings"), "nil");
    EXPECT_EQ(warnings_logged(), 0);

    ASSERT_EQ(eval("$lumo.reset_framerate_calculation; steps(30 * 20, 30); nil"), "nil");
    EXPECT_EQ(warnings_logged(), 1);
    EXPECT_EQ(eval("warnings.round"), "30");
    // Steady at 30: the average never goes below the level of the warning.
    ASSERT_EQ(eval("steps(30 * 20, 30); nil"), "nil");
    EXPECT_EQ(warnings_logged(), 0);
    // Slower still: each new low warns again, once a second while the rate
    // slides down.
    ASSERT_EQ(eval("steps(20 * 20, 20); nil"), "nil");
    const int lows = warnings_logged();
    EXPECT_GE(lows, 1);
    EXPECT_LE(lows, 2);
    EXPECT_EQ(eval("warnings < 30"), "true");
}

TEST_F(Framerate, TheWarningNeedsTickSixHundredAndIsHeldBackByConsoleReplayAndLogLevel) {
    struct Case {
        const char* setup;
        const char* undo;
    };
    const Case gates[] = {
        {"Kernel.tick_count = 600", "Kernel.tick_count = 700"},
        {"class ShownConsole; def visible?; true; end; end; $kept = $lumo.console; "
         "$lumo.instance_variable_set(:@console, ShownConsole.new)",
         "$lumo.instance_variable_set(:@console, $kept)"},
        {"class RunningReplay; def is_replaying?; true; end; end; $kept = $lumo.recording; "
         "$lumo.instance_variable_set(:@recording, RunningReplay.new)",
         "$lumo.instance_variable_set(:@recording, $kept)"},
        {"$lumo.log_level = :off", "$lumo.log_level = :on"},
    };
    for (const Case& gate : gates) {
        ASSERT_EQ(eval(std::string("Kernel.tick_count = 700; $lumo.instance_variable_set(:@last_framerate, nil); ") +
                       gate.setup + "; take_log = nil; nil"),
                  "nil");
        take_log(0);
        ASSERT_EQ(eval("$lumo.reset_framerate_calculation; steps(30 * 20, 30); nil"), "nil");
        EXPECT_EQ(warnings_logged(), 0) << gate.setup;
        // The level still moves, except before tick 600 where nothing holds.
        bool quiet_start = std::string(gate.setup).rfind("Kernel", 0) == 0;
        EXPECT_EQ(eval("warnings.nil? || warnings == 60"), quiet_start ? "true" : "false") << gate.setup;
        ASSERT_EQ(eval(std::string(gate.undo) + "; nil"), "nil");
        take_log(0);
    }
    // With every gate open again the same game warns.
    ASSERT_EQ(eval("Kernel.tick_count = 700; $lumo.instance_variable_set(:@last_framerate, nil); "
                   "$lumo.reset_framerate_calculation; steps(30 * 20, 30); nil"),
              "nil");
    EXPECT_EQ(warnings_logged(), 1);
}

TEST_F(Framerate, PausesResetsAndErrorsStartTheMeasurementAgain) {
    ASSERT_EQ(eval("Kernel.tick_count = 700; nil"), "nil");
    // Measuring: the count grows.
    EXPECT_EQ(eval("steps(50, 60); $lumo.instance_variable_get(:@tick_speed_count)"), "49");
    // Paused: nothing is measured, and a long pause is no slowdown: after
    // unpausing, the time spent paused does not count.
    EXPECT_EQ(eval("$lumo.pause!; steps(10, 60); $ms += 30_000; $lumo.instance_variable_get(:@tick_speed_count)"), "0");
    EXPECT_EQ(eval("$lumo.unpause!; steps(60 * 4, 60); $lumo.current_framerate"), "60");
    EXPECT_EQ(warnings_logged(), 0);
    // The game's reset and the end of a reload reset it too.
    for (const char* reset : {"$lumo.__reset__", "$lumo.instance_variable_set(:@is_reloading, true); $lumo.reload_complete"}) {
        ASSERT_EQ(eval(std::string("steps(10, 60); ") + reset + "; $lumo.instance_variable_get(:@tick_speed_count)"),
                  "0")
            << reset;
    }
    // An error inside a measurement never escapes; the calculation restarts.
    EXPECT_EQ(eval("steps(10, 60); $lumo.instance_variable_set(:@tick_speed_count, :broken); steps(1, 60); "
                   "[$lumo.instance_variable_get(:@tick_speed_count), $lumo.current_framerate]"),
              "[0, 60]");
    EXPECT_EQ(eval("$lumo.instance_variable_set(:@tick_speed_sum, :broken); $lumo.current_framerate"), "60");
    // last_framerate survives every reset of the calculation.
    EXPECT_EQ(eval("$lumo.instance_variable_set(:@last_framerate, 12); $lumo.reset_framerate_calculation; "
                   "$lumo.__reset__; warnings"),
              "12");
}

// Stand-ins for the keyboard and mouse the diagnostics read.
const char* kInputs = R"RUBY(
class FocusKeyboard; attr_accessor :has_focus; end
class PointedMouse; def point; { x: 12, y: 34 }; end; end
$keyboard = FocusKeyboard.new
$lumo.args.inputs.instance_variable_set(:@keyboard, $keyboard)
$lumo.args.inputs.instance_variable_set(:@mouse, PointedMouse.new)
nil
)RUBY";

TEST_F(Framerate, DiagnosticsRequestedFromTheConsoleAreLoggedAtTheEndOfTheStep) {
    ASSERT_EQ(eval(kInputs), "nil");
    const std::string rule(32, '=');
    for (bool focus : {true, false}) {
        ASSERT_EQ(eval(std::string("$keyboard.has_focus = ") + (focus ? "true" : "false") + "; nil"), "nil");
        EXPECT_EQ(eval("$lumo.framerate_diagnostics"), "true");
        // Nothing before the step ends; once at its end; not again.
        EXPECT_TRUE(take_log(0).empty());
        ASSERT_EQ(eval("steps(2, 60)"), "nil");
        const auto lines = take_log(0);
        ASSERT_EQ(lines.size(), focus ? 2u : 1u) << focus;
        EXPECT_EQ(lines[0], (LoggedLine{LOG_LEVEL_INFO, "Game", rule}));
        if (focus) EXPECT_EQ(lines[1].message.rfind("* INFO: Framerate Diagnostics\n", 0), 0u) << lines[1];
    }
}

TEST_F(Framerate, TheDiagnosticsCountPushesArrayPrimitivesAndEachCollection) {
    ASSERT_EQ(eval(R"RUBY(
o = $lumo.args.outputs
$perf_counter_outputs_push_count = 0
$perf_counter_primitive_is_array = 0
o.solids << [0, 0, 10, 10]
o.solids << [0, 0, 10, 10, 255, 0, 0]
o.sprites << { x: 0, y: 0, w: 1, h: 1, path: 'a.png' }
o.labels << [[5, 5, 'one'], [5, 25, 'two']]
o.static_solids << { x: 1, y: 1, w: 1, h: 1 }
o.debug << { x: 0, y: 0, text: 'dbg' }
o.static_reserved << { x: 0, y: 0, w: 1, h: 1, path: 'r.png' }
nil
)RUBY"),
              "nil");
    std::string text = eval("$lumo.framerate_get_diagnostics");
    const char* expected[] = {
        "\\n  7 times invoked.\\n",
        "\\n  4 Array Primitives.\\n",
        "PRIMITIVE   COUNT, STATIC COUNT\\n"
        "solids:     2, 1\\n"
        "sprites:    1, 0\\n"
        "primitives: 0, 0\\n"
        "labels:     2, 0\\n"
        "lines:      0, 0\\n"
        "borders:    0, 0\\n"
        "debug:      1, 0\\n"
        "reserved:   0, 1\\n\\n** Additional Help\\n",
        "    args.outputs.debug << args.lumo.framerate_diagnostics_primitives\\n",
        "    $lumo.warn_array_primitives!\\n",
    };
    EXPECT_EQ(text.rfind("\"* INFO: Framerate Diagnostics\\nYou can display these diagnostics using:\\n\\n#+begin_src\\n", 0),
              0u)
        << text;
    for (const char* part : expected) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

    // The warning wraps the same diagnostics.
    std::string warning = eval("$lumo.framerate_warning_message");
    EXPECT_NE(warning.find("** How To Disable Warning\\nIf this warning is getting annoying put the following in your "
                           "tick method:\\n\\n#+begin_src\\n  args.lumo.log_level = :off\\n#+end_src\\n\\n* INFO: "
                           "Framerate Diagnostics\\n"),
              std::string::npos)
        << warning;
    EXPECT_NE(warning.find("The average FPS was 60.\\n"), std::string::npos) << warning;
}

TEST_F(Framerate, TheOverlayIsSixPrimitivesMeasuredFromTheTop) {
    ASSERT_EQ(eval(kInputs), "nil");
    ASSERT_EQ(eval("$perf_counter_outputs_push_count = 7; $perf_counter_primitive_is_array = 3; "
                   "steps(61, 30.5); nil"),
              "nil");
    EXPECT_EQ(eval("$lumo.framerate_diagnostics_primitives.map { |p| [p.primitive_marker, p.x, p.y] }"),
              "[[:solid, 0, 627], [:label, 5, 715], [:label, 5, 700], [:label, 5, 685], [:label, 5, 670], "
              "[:label, 5, 655]]");
    EXPECT_EQ(eval("p = $lumo.framerate_diagnostics_primitives; [p[0].w, p[0].h, p[0].r, p[0].g, p[0].b, p[0].a]"),
              "[500, 93, 0, 0, 0, 128]");
    EXPECT_EQ(eval("$lumo.current_framerate_primitives.drop(1).map { |p| [p.text, p.r, p.g, p.b, p.size_enum] }"),
              "[[\"More Info via Korvex Console: $lumo.framerate_diagnostics\", 255, 255, 255, -2], "
              "[\"FPS: 30.50\", 255, 255, 255, -2], [\"Draw Calls: 7\", 255, 255, 255, -2], "
              "[\"Array Primitives: 3\", 255, 255, 255, -2], [\"Mouse: {:x=>12, :y=>34}\", 255, 255, 255, -2]]");
    // The edge is the grid's: with the origin moved the overlay follows.
    EXPECT_EQ(eval("$lumo.args.grid.top = 360; $lumo.framerate_diagnostics_primitives.map(&:y)"),
              "[267, 355, 340, 325, 310, 295]");
}

}  // namespace
