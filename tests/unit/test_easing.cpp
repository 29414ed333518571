// Easing: the named functions, progress through a span of ticks, chains and
// procedures, cubic Bézier splines, and the tick-time helpers on numbers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

class EasingTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The tick counters come from the tick pipeline; here they are
        // globals the test sets.
        ASSERT_EQ(eval("module Kernel\n"
                       "  def self.tick_count; $test_tick; end\n"
                       "  def self.global_tick_count; $test_global_tick; end\n"
                       "end\n"
                       "$test_tick = 0; $test_global_tick = 0; :ok"),
                  ":ok");
    }
};

TEST_F(EasingTest, FunctionsFollowTheirFormulasUnclamped) {
    expect_cases({
        {"Lumo::Easing.identity(0.25)", "0.25"},
        {"Lumo::Easing.flip(0.25)", "0.75"},
        {"Lumo::Easing.quad(0.5)", "0.25"},
        {"Lumo::Easing.cube(0.5)", "0.125"},
        // Five and six factors of x.
        {"Lumo::Easing.quart(0.5)", "0.03125"},
        {"Lumo::Easing.quint(0.5)", "0.015625"},
        {"Lumo::Easing.smooth_start_quad(0.5)", "0.25"},
        {"Lumo::Easing.smooth_stop_quad(0.5)", "0.75"},
        {"Lumo::Easing.smooth_start_cube(0.5)", "0.125"},
        {"Lumo::Easing.smooth_stop_cube(0.5)", "0.875"},
        {"Lumo::Easing.smooth_start_quart(0.5)", "0.03125"},
        {"Lumo::Easing.smooth_stop_quart(0.5)", "0.96875"},
        {"Lumo::Easing.smooth_start_quint(0.5)", "0.015625"},
        {"Lumo::Easing.smooth_stop_quint(0.5)", "0.984375"},
        {"Lumo::Easing.smooth_stop_quad(0.25)", "0.4375"},
        // Called directly the functions do not clamp.
        {"Lumo::Easing.flip(1.5)", "-0.5"},
        {"Lumo::Easing.cube(2)", "8"},
        {"Easing.equal?(Lumo::Easing)", "true"},
    });
}

TEST_F(EasingTest, ProgressThroughASpan) {
    expect_cases({
        {"Lumo::Easing.ease(0, 50, 100, :identity)", "0.5"},
        {"Lumo::Easing.ease(0, 10, 100, :flip)", "0.9"},
        {"Lumo::Easing.ease(0, 50, 100, :quad)", "0.25"},
        {"Lumo::Easing.ease(0, 50, 100, :quart)", "0.03125"},
        {"Lumo::Easing.ease(0, 50, 100, :quint)", "0.015625"},
        {"Lumo::Easing.ease(1000, 1025, 100)", "0.25"},
        // Chains apply left to right, nested lists flattened.
        {"Lumo::Easing.ease(0, 50, 100, :flip, :quad, :flip)", "0.75"},
        {"Lumo::Easing.ease(0, 50, 100, [[:flip], [:quad, [:flip]]])", "0.75"},
        {"Lumo::Easing.ease(0, 50, 100, :smooth_stop_quad)", "0.75"},
        {"Lumo::Easing.ease(0, 50, 100, :quad, :flip)", "0.75"},
        {"Lumo::Easing.ease(0, 50, 100, :flip, :quad)", "0.25"},
        // Before the start and after the end the progress is 0 and 1, then
        // shaped by the definitions.
        {"Lumo::Easing.ease(100, 50, 100, :quad)", "0.0"},
        {"Lumo::Easing.ease(100, 50, 100, :flip)", "1.0"},
        {"Lumo::Easing.ease(0, 500, 100, :quad)", "1.0"},
        {"Lumo::Easing.ease(0, 500, 100, :flip)", "0.0"},
        // A span of no length is complete from its own tick on.
        {"Lumo::Easing.ease(10, 9, 0)", "0.0"},
        {"Lumo::Easing.ease(10, 10, 0)", "1.0"},
        {"Lumo::Easing.ease(10, 11, 0)", "1.0"},
        // The two defaults are accepted and play no part.
        {"Lumo::Easing.ease_extended(0, 25, 100, 0.9, 0.9, :quad)", "0.0625"},
        {"Lumo::Easing.ease_extended(0, 500, 100, :x, :y)", "1.0"},
    });
}

TEST_F(EasingTest, ProceduresGetTheirArgumentsAndAreClamped) {
    // ease first runs the last definition for its initial and final values,
    // then once with the progress.
    EXPECT_EQ(eval("$seen = []; r = Lumo::Easing.ease(7, 57, 100, ->(x, s, d) { $seen << [x, s, d]; x * 3 }); [r, $seen]"),
              "[1.0, [[0, 0, 10], [1.0, 0, 10], [0.5, 7, 100]]]");
    expect_cases({
        {"Lumo::Easing.ease(0, 50, 100, ->(x, s, d) { x - 2 })", "0.0"},
        {"Lumo::Easing.ease(0, 50, 100, :quad, proc { |x| x * 2 })", "0.5"},
        {"Lumo::Easing.exec_definition(:flip, 0, 10, 0.25)", "0.75"},
        {"Lumo::Easing.exec_definition(:cube, 0, 10, 2)", "1.0"},
        {"Lumo::Easing.initial_value(:flip)", "1"},
        {"Lumo::Easing.final_value(:flip)", "0.0"},
        {"Lumo::Easing.initial_value", "0"},
        {"Lumo::Easing.final_value", "1.0"},
        {"Lumo::Easing.final_value([:quad], [[:flip]])", "0.0"},
    });
}

TEST_F(EasingTest, UnusableDefinitionsRaise) {
    expect_cases({
        {"Lumo::Easing.ease(0, 1, 10, 'quad')",
         "raised: * ERROR:\nI don't know how to execute easing function with definition quad.\n\n (RuntimeError)"},
        {"Lumo::Easing.exec_definition(42, 0, 10, 0.5)",
         "raised: * ERROR:\nI don't know how to execute easing function with definition 42.\n\n (RuntimeError)"},
        {"begin; Lumo::Easing.ease(0, 1, 10, :wobble); rescue NoMethodError => e; e.name; end", ":wobble"},
        {"begin; Lumo::Easing.ease(0, 1, 10, ->(x, s, d) { 'far' }); :no; rescue ArgumentError; :raised; end",
         ":raised"},
    });
}

TEST_F(EasingTest, SplinesShareTheSpanAndExtrapolateBeforeIt) {
    expect_cases({
        {"Lumo::Easing.ease_spline(0, 50, 100, [[0, 0, 1, 1]])", "0.5"},
        {"Lumo::Easing.ease_spline(0, 50, 100, [[0, 1, 2, 4]])", "1.625"},
        {"Lumo::Easing.ease_spline_extended(0, 25, 100, [[0, 1, 2, 4]])", "0.765625"},
        // At and after the end: exactly the last control value.
        {"Lumo::Easing.ease_spline(0, 100, 100, [[0, 0, 1, 1], [1, 1, 0.3, 7]])", "7"},
        {"Lumo::Easing.ease_spline(0, 400, 100, [[0, 0, 1, 1], [1, 1, 0.3, 7]])", "7"},
        // Two curves: the second half runs the second curve from its start.
        {"Lumo::Easing.ease_spline(0, 25, 100, [[0, 0, 0, 0], [10, 10, 20, 20]])", "0.0"},
        {"Lumo::Easing.ease_spline(0, 50, 100, [[0, 0, 0, 0], [10, 10, 20, 20]])", "10.0"},
        {"Lumo::Easing.ease_spline(0, 75, 100, [[0, 0, 0, 0], [10, 10, 20, 20]])", "15.0"},
        // Before the start the first curve is extrapolated, then curves are
        // taken from the end of the spline, wrapping round past its front.
        {"Lumo::Easing.ease_spline(0, -50, 100, [[0, 0, 1, 1]])", "1.0"},
        {"Lumo::Easing.ease_spline(0, -75, 100, [[0, 0, 0, 0], [5, 5, 5, 5]])", "5.0"},
        {"Lumo::Easing.ease_spline(0, -125, 100, [[0, 0, 0, 0], [5, 5, 5, 5]])", "0.0"},
        {"Lumo::Easing.ease_spline(0, -175, 100, [[0, 0, 0, 0], [5, 5, 5, 5]])", "5.0"},
        // A span of no length: first value before it, last value from it on.
        {"Lumo::Easing.ease_spline(10, 5, 0, [[2, 3, 4, 5]])", "2"},
        {"Lumo::Easing.ease_spline(10, 10, 0, [[2, 3, 4, 5]])", "5"},
    });
}

TEST_F(EasingTest, NumbersEaseFromTheirStartTick) {
    expect_cases({
        {"$test_tick = 50; 0.ease(100, :quad)", "0.25"},
        {"$test_tick = 50; 40.ease(20, :flip, :quad, :flip)", "0.75"},
        {"$test_tick = 50; 100.ease(100, :flip)", "1.0"},
        {"$test_tick = 50; $test_global_tick = 10; 0.global_ease(100, :flip)", "0.9"},
        {"$test_tick = 50; 0.ease_extended(75, 100, nil, nil, :identity)", "0.75"},
        {"$test_tick = 50; 0.ease_spline(100, [[0, 0, 1, 1]])", "0.5"},
        {"$test_tick = 50; $test_global_tick = 100; 0.global_ease_spline(100, [[0, 0, 1, 3]])", "3"},
        {"$test_tick = 50; 0.ease_spline_extended(25, 100, [[0, 1, 2, 4]])", "0.765625"},
    });
}

TEST_F(EasingTest, NumbersAnswerTickTimeQuestions) {
    expect_cases({
        {"[5.percentage_of(10), 15.percentage_of(10), -5.percentage_of(10), 0.percentage_of(0), 3.percentage_of(0)]",
         "[0.5, 1.0, 0.0, 1.0, 1.0]"},
        {"[5.cap_min_max(0, 3), -1.cap_min_max(0, 3), 2.cap_min_max(0, 3), 2.5.cap_min_max(0, 3)]", "[3, 0, 2, 2.5]"},
        {"$test_tick = 50; [20.elapsed_time, 20.elapsed_time(25), 20.5.elapsed_time]", "[30, 5, 29.5]"},
        {"$test_tick = 50; [20.elapsed_time_percent(60), 20.elapsed_time_percent(10), 60.elapsed_time_percent(10)]",
         "[0.5, 1.0, 0.0]"},
        {"$test_tick = 50; [50.new?, 49.new?]", "[true, false]"},
        {"$test_tick = 50; [49.elapsed?, 50.elapsed?, 40.elapsed?(10), 40.elapsed?(9), 40.elapsed?(0, 41), 40.elapsed?(0, 40)]",
         "[true, false, false, true, true, false]"},
    });
}

TEST_F(EasingTest, FrameIndexCountsHeldFrames) {
    expect_cases({
        {"$test_tick = 23; 0.frame_index(4, 5, true)", "0"},
        {"$test_tick = 7; 0.frame_index(4, 5, true)", "1"},
        {"$test_tick = 19; 0.frame_index(4, 5, false)", "3"},
        // A one-shot animation is over once its length has passed.
        {"$test_tick = 20; 0.frame_index(4, 5, false)", "nil"},
        {"$test_tick = 23; 0.frame_index(4, 5, nil)", "nil"},
        {"$test_tick = 23; 0.frame_index(count: 4, hold_for: 5, repeat: true)", "0"},
        {"$test_tick = 23; 0.frame_index(count: 4, hold_for: 5)", "nil"},
        {"$test_tick = 23; 0.frame_index(4, 5, true, 12)", "2"},
        {"$test_tick = 0; 0.frame_index(count: 4, hold_for: 5, tick_count_override: 16)", "3"},
        // Not started by the game's clock: nil whatever the override says.
        {"$test_tick = 5; 10.frame_index(4, 5, true)", "nil"},
        {"$test_tick = 5; 10.frame_index(4, 5, true, 30)", "nil"},
    });
    // Failures inside come back with the arguments that caused them.
    EXPECT_EQ(eval("$test_tick = 23; begin; 0.frame_index(4, nil, true); rescue RuntimeError => e; "
                   "e.message.start_with?(\"* ERROR:\\n[4, nil, true]\\n\") && e.message.end_with?(\"\\n\"); end"),
              "true");
    EXPECT_EQ(eval("$test_tick = 23; begin; 0.frame_index(4, 0, true); rescue => e; [e.class, e.message]; end"),
              "[RuntimeError, \"* ERROR:\\n[4, 0, true]\\nInfinity\\n\"]");
}

}  // namespace
