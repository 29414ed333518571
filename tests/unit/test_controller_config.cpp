// The controller configuration screen (Lumo::Controller::Config) on a real
// interpreter with the compiled script layer. The engine functions, the
// runtime and the game's args are small doubles, and each test steps the
// screen as the tick pipeline does: one global tick, fresh outputs, the
// keys pressed in that tick, then Config#tick.
#include <string>

#include "script_fixture.hpp"

namespace {

const char* kDoubles = R"RUBY(
class FakeMisc
  attr_accessor :calls, :accept
  def initialize; @calls = []; @accept = true; end
  def add_controller_config(line); @calls << [:add, line]; @accept; end
  def convert_rawjoystick_to_controller(jid); @calls << [:convert, jid]; nil; end
  def close_raw_joystick(jid); @calls << [:close, jid]; nil; end
end

class FakeRuntime
  attr_reader :ffi_misc, :platform, :logical_width, :logical_height
  def initialize; @ffi_misc = FakeMisc.new; @platform = "Linux"; @logical_width = 1280; @logical_height = 720; end
end

class FakeKeys
  attr_accessor :escape, :backspace, :space
end

class FakeArgs
  attr_reader :inputs, :outputs
  def initialize
    keyboard = Struct.new(:key_down).new(FakeKeys.new)
    @inputs = Struct.new(:keyboard).new(keyboard)
    @outputs = Struct.new(:primitives).new([])
  end
end

GUID = "03000000aaaa0000bbbb000000000000"
JID = 3

def fresh(runtime = FakeRuntime.new)
  $runtime = runtime
  $misc = $runtime.ffi_misc
  $config = Lumo::Controller::Config.new($runtime)
  $args = FakeArgs.new
  Kernel.global_tick_count = 1000
  nil
end

# One pipeline step; keys are those pressed in it.
def step(*keys)
  Kernel.global_tick_count += 1
  $args.outputs.primitives.clear
  down = $args.inputs.keyboard.key_down
  down.escape = keys.include?(:escape)
  down.backspace = keys.include?(:backspace)
  down.space = keys.include?(:space)
  $config.tick($args)
  nil
end

def steps(n, *keys); n.times { step(*keys) }; end

def drawn(marker); $args.outputs.primitives.select { |p| p[:primitive_marker] == marker }; end
def texts; drawn(:label).map { |l| l[:text] }; end
def page_alpha; (drawn(:solid).first || {})[:a]; end
def frames; drawn(:border).map { |b| [b[:x], b[:y], b[:w], b[:h]] }; end

# Plugged in and faded in: the screen is asking for the first part.
def asking(name = "Old Stick", guid = GUID)
  $config.rawjoystick_connected(JID, name, guid) unless $config.waiting_joysticks.key?(JID)
  steps(91)
  nil
end

# One input as the player gives it, for the part being asked:
#   "b3"   button 3 pressed and released
#   "-a0"  axis 0 from rest at 0 to the far left and back ("+a0": right)
#   "t2"   trigger axis 2 resting at -32768, pulled fully and let go
#   "h0.4" hat 0 pushed down and centred
#   :skip, :back  Space and Backspace
def give(input)
  if input == :skip then step(:space)
  elsif input == :back then step(:backspace)
  else
    kind = input[0]
    if kind == "b"
      [true, false].each { |pressed| $config.rawjoystick_button(JID, input[1..-1].to_i, pressed) }
    elsif kind == "t"
      [-32768, 32767, -32768].each { |v| $config.rawjoystick_axis(JID, input[1..-1].to_i, v) }
    elsif kind == "h"
      hat, value = input[1..-1].split(".").map(&:to_i)
      [value, 0].each { |v| $config.rawjoystick_hat(JID, hat, v) }
    else
      [0, kind == "-" ? -32768 : 32767, 0].each { |v| $config.rawjoystick_axis(JID, input[2..-1].to_i, v) }
    end
    step
  end
end

# The whole walk: every input in turn, the parts left skipped, then Space
# while playing around. Answers the line handed to the engine.
def configure(inputs, name = "Old Stick")
  asking(name)
  inputs.each { |i| give(i) }
  step(:space) until $config.playing_around
  step(:space)
  adds = $misc.calls.select { |c| c[0] == :add }
  adds.length == 1 ? adds[0][1] : adds
end

fresh
)RUBY";

class ControllerConfig : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(eval(kDoubles), "nil");
    }
};

// Buttons, whole sticks one of them inverted, triggers, hat directions.
const char* kFullWalk =
    "['b0', 'b1', 'b2', 'b3', '-a0', '+a0', '-a1', '+a1', 'b9', '+a3', '-a3', '+a4', '-a4', 'b10', "
    "'b4', 't2', 'b5', 't5', 'h0.1', 'h0.2', 'h0.4', 'h0.8', 'b6', 'b8', 'b7']";

TEST_F(ControllerConfig, TheWholeWalkSavesTheMappingLineAndHandsTheJoystickToAPlayer) {
    EXPECT_EQ(eval(std::string("configure(") + kFullWalk + ")"),
              "\"03000000aaaa0000bbbb000000000000,Old Stick,platform:Linux,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,"
              "leftstick:b9,rightx:a3~,righty:a4~,rightstick:b10,leftshoulder:b4,lefttrigger:+a2,"
              "rightshoulder:b5,righttrigger:+a5,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,back:b6,"
              "guide:b8,start:b7,\"");
    EXPECT_EQ(eval("[$misc.calls.drop(1), $config.target[0], $config.fading, $config.should_tick?]"),
              "[[[:convert, 3]], -1, -1, true]");
    // The fade-out ends the screen without closing what is now a gamepad.
    EXPECT_EQ(eval("steps(90); [$config.should_tick?, $misc.calls.any? { |c| c[0] == :close }]"), "[false, false]");
}

TEST_F(ControllerConfig, LineVariants) {
    struct Case {
        const char* inputs;
        const char* line_after_platform;
    };
    const Case cases[] = {
        // Halves of two different axes stay two entries.
        {"['b0', :skip, :skip, :skip, '-a0', '+a3']", "a:b0,-leftx:-a0,+leftx:+a3,"},
        // A negative half without its positive half stays a half.
        {"[:skip] * 4 + ['-a1', :skip, '+a1']", "-leftx:-a1,-lefty:+a1,"},
        // Backspace forgets the previous part's binding, which is free again.
        {"['b0', 'b1', :back, 'b5', 'b1']", "a:b0,b:b5,x:b1,"},
        // The same input twice is refused: the prompt stays on its part.
        {"['b0', 'b0', 'b2']", "a:b0,b:b2,"},
        // A diagonal hat binds nothing; a single direction does.
        {"[:skip] * 18 + ['h0.3', 'h0.1']", "dpup:h0.1,"},
        // An inverted axis last is followed by a comma like every entry.
        {"[:skip] * 11 + ['+a4', '-a4']", "righty:a4~,"},
        // Nothing bound at all.
        {"[:skip] * 25", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval("fresh"), "nil");
        EXPECT_EQ(eval(std::string("configure(") + c.inputs + ")"),
                  std::string("\"03000000aaaa0000bbbb000000000000,Old Stick,platform:Linux,") +
                      c.line_after_platform + "\"")
            << c.inputs;
    }
}

TEST_F(ControllerConfig, CommasAndLineBreaksOfTheNameBecomeBlanks) {
    EXPECT_EQ(eval("configure(['b0'] + [:skip] * 24, \"Pad, Deluxe\\r\\n2\").split(',')"),
              "[\"03000000aaaa0000bbbb000000000000\", \"Pad  Deluxe  2\", \"platform:Linux\", \"a:b0\"]");
}

TEST_F(ControllerConfig, AxesBindOnlyAfterGoingFarAndComingBack) {
    struct Case {
        const char* values;  // axis 1, from its first report on
        const char* bound;   // the first part's binding afterwards
    };
    const Case cases[] = {
        {"[0, 16000, 10000]", "\"+a1\""},     // far enough, back within 10000
        {"[0, 15999, 0]", "nil"},             // never far enough
        {"[0, -32768, -10001]", "nil"},       // not back yet
        {"[0, -32768, -10000]", "\"-a1\""},
        {"[-32768, 32767, -32768]", "\"+a1\""},  // a trigger at rest is its start
        {"[5000, -20000, 0]", "\"-a1\""},     // measured from the start, signed by the far value
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval("fresh; asking"), "nil");
        EXPECT_EQ(eval(std::string(c.values) + ".each { |v| $config.rawjoystick_axis(JID, 1, v) }; $config.bindings[0]"),
                  c.bound)
            << c.values;
    }
    // A new part starts afresh: an axis that went far for the last part and
    // is let back now binds nothing for this one.
    ASSERT_EQ(eval("fresh; asking; [0, 32767].each { |v| $config.rawjoystick_axis(JID, 1, v) }; give('b0'); nil"), "nil");
    EXPECT_EQ(eval("$config.rawjoystick_axis(JID, 1, 0); [$config.current_part, $config.bindings]"), "[1, [\"b0\"]]");
}

TEST_F(ControllerConfig, TheScreenFadesInBeforeAskingAndIgnoresTheJoystickMeanwhile) {
    EXPECT_EQ(eval("step; [$config.should_tick?, $args.outputs.primitives]"), "[false, []]");
    ASSERT_EQ(eval("$config.rawjoystick_connected(JID, 'Old Stick', GUID); step; nil"), "nil");
    EXPECT_EQ(eval("[$config.should_tick?, $config.fading, page_alpha, texts]"),
              "[true, 1, 0, [\"Old Stick\", \"We don't recognize this controller, so tell us about it!\"]]");
    EXPECT_EQ(eval("$config.rawjoystick_button(JID, 0, true); $config.bindings"), "[]");
    // The page grows more opaque each step and is whole after 90 steps.
    EXPECT_EQ(eval("a = []; 89.times { step; a << page_alpha }; [a.each_cons(2).all? { |x, y| y >= x }, a.last < 255, "
                   "$config.fading]"),
              "[true, true, 1]");
    EXPECT_EQ(eval("step; [page_alpha, $config.fading, texts]"),
              "[255, 0, [\"Old Stick\", \"We don't recognize this controller, so tell us about it!\", "
              "\"Please press the A button.\", \"[ESCAPE]: Ignore controller, [BACKSPACE]: Go back one button, "
              "[SPACE]: Skip this button\"]]");
    // The picture fills the page; the current part is framed three times.
    EXPECT_EQ(eval("s = drawn(:sprite).first; [s[:path], s[:x], s[:y], s[:w], s[:h], s[:a]]"),
              "[\"korvex-controller.png\", 0, 0, 1280, 720, 255]");
    EXPECT_EQ(eval("frames"), "[[919, 282, 41, 41], [918, 281, 43, 43], [917, 280, 45, 45]]");
    EXPECT_EQ(eval("give('b0'); frames.first"), "[960, 323, 41, 41]");
}

TEST_F(ControllerConfig, TheFrameOfTheCurrentPartPulses) {
    ASSERT_EQ(eval("asking; nil"), "nil");
    // The frame drawn in a step carries the opacity before that step's pulse.
    EXPECT_EQ(eval("a = []; 54.times { step; a << drawn(:border).first[:a] }; a.values_at(0, 1, 24, 25, 26, 50, 51, 52)"),
              "[10, 20, 250, 255, 245, 5, 0, 10]");
}

TEST_F(ControllerConfig, EscapeFadesOutAndThenClosesTheJoystickOnce) {
    ASSERT_EQ(eval("asking; give('b0'); step(:escape); nil"), "nil");
    EXPECT_EQ(eval("[$config.fading, texts]"), "[-1, [\"Old Stick\"]]");
    EXPECT_EQ(eval("$config.rawjoystick_button(JID, 1, true); $config.bindings"), "[\"b0\"]");
    EXPECT_EQ(eval("n = 0; n += 1 while (step; $config.should_tick?); [n < 90, $misc.calls, $config.target]"),
              "[true, [[:close, 3]], nil]");
    EXPECT_EQ(eval("steps(100); $misc.calls"), "[[:close, 3]]");
}

TEST_F(ControllerConfig, UnpluggingTheJoystickBeingConfiguredEndsTheScreenAtOnce) {
    // Fading in, asking, fading out after Escape, asking a later part.
    for (const char* before : {"step", "steps(91)", "steps(91); step(:escape); steps(5)", "steps(91); give('b0')"}) {
        ASSERT_EQ(eval("fresh; $config.rawjoystick_connected(JID, 'Old Stick', GUID); nil"), "nil");
        ASSERT_EQ(eval(std::string(before) + "; nil"), "nil");
        EXPECT_EQ(eval("$config.rawjoystick_disconnected(JID); [$config.should_tick?, $misc.calls]"),
                  "[false, [[:close, 3]]]")
            << before;
        EXPECT_EQ(eval("steps(100); [$args.outputs.primitives, $misc.calls]"), "[[], [[:close, 3]]]") << before;
    }
}

TEST_F(ControllerConfig, WaitingJoysticksAreTakenInArrivalOrder) {
    ASSERT_EQ(eval("$config.rawjoystick_connected(-1, 'Nobody', GUID); "
                   "$config.rawjoystick_connected(7, 'Seven', nil); "
                   "$config.rawjoystick_connected(5, 'Five', GUID); "
                   "$config.rawjoystick_connected(6, 'Six', 'other'); "
                   "$config.rawjoystick_connected(8, 'Eight', 'more'); nil"),
              "nil");
    EXPECT_EQ(eval("$config.waiting_joysticks.keys"), "[7, 5, 6, 8]");
    // An unplugged waiting joystick is closed and forgotten.
    EXPECT_EQ(eval("$config.rawjoystick_disconnected(8); $config.rawjoystick_disconnected(-1); "
                   "[$config.waiting_joysticks.keys, $misc.calls]"),
              "[[7, 5, 6], [[:close, 8]]]");
    // One without a GUID is passed over.
    EXPECT_EQ(eval("step; [$config.target, $config.waiting_joysticks.keys]"),
              "[[5, {:name=>\"Five\", :guid=>\"03000000aaaa0000bbbb000000000000\"}], [6]]");
}

TEST_F(ControllerConfig, SavingConvertsWaitingTwinsWhichAreNeverAskedForNorClosed) {
    ASSERT_EQ(eval("$config.rawjoystick_connected(JID, 'Twin', GUID); $config.rawjoystick_connected(4, 'Twin', GUID); "
                   "$config.rawjoystick_connected(6, 'Other', 'x'); $config.rawjoystick_connected(9, 'Twin', GUID); nil"),
              "nil");
    EXPECT_EQ(eval("configure(['b0'] + [:skip] * 24).class"), "String");
    EXPECT_EQ(eval("$misc.calls.drop(1)"), "[[:convert, 3], [:convert, 4], [:convert, 9]]");
    EXPECT_EQ(eval("$config.rawjoystick_disconnected(4); steps(100); [$config.target[0], $misc.calls.length]"),
              "[6, 4]");
}

TEST_F(ControllerConfig, ARefusedSaveConvertsNothingAndTheJoystickIsClosedAsIfIgnored) {
    ASSERT_EQ(eval("$misc.accept = false; $config.rawjoystick_connected(JID, 'Twin', GUID); "
                   "$config.rawjoystick_connected(4, 'Twin', GUID); nil"),
              "nil");
    ASSERT_EQ(eval("configure(['b0'] + [:skip] * 24).class"), "String");
    EXPECT_EQ(eval("steps(90); [$misc.calls.drop(1), $config.should_tick?]"), "[[[:close, 3]], true]");
    // The twin, unconverted, gets a screen of its own.
    EXPECT_EQ(eval("$config.target[0]"), "4");
}

TEST_F(ControllerConfig, PlayingAroundFramesThePartsOfHeldInputsAndBindsNothingNew) {
    ASSERT_EQ(eval(std::string("asking; ") + kFullWalk + ".each { |i| give(i) }; nil"), "nil");
    EXPECT_EQ(eval("[$config.playing_around, texts]"),
              "[true, [\"Old Stick\", \"Now play around with the controller, and make sure it feels right!\", "
              "\"[ESCAPE]: Reconfigure, [SPACE]: Save this configuration\"]]");
    EXPECT_EQ(eval("frames"), "[]");
    // B held, hat 0 up-right, the left stick pushed right, an unbound button.
    EXPECT_EQ(eval("$config.rawjoystick_button(JID, 1, true); $config.rawjoystick_hat(JID, 0, 3); "
                   "$config.rawjoystick_axis(JID, 0, 20000); $config.rawjoystick_button(JID, 12, true); step; "
                   "frames.each_slice(3).map(&:first)"),
              "[[497, 246, 41, 41], [318, 365, 41, 41], [360, 322, 41, 41], [960, 323, 41, 41]]");
    EXPECT_EQ(eval("[$config.bindings.length, $config.bindings.last, $config.used_bindings.key?('b12')]"),
              "[25, \"b7\", false]");
}

TEST_F(ControllerConfig, EscapeWhilePlayingAroundStartsAgainFromTheFirstPart) {
    ASSERT_EQ(eval(std::string("asking; ") + kFullWalk + ".each { |i| give(i) }; nil"), "nil");
    // A stick swung while trying the mapping must not bind the first part
    // once the player starts again.
    ASSERT_EQ(eval("[0, -32768].each { |v| $config.rawjoystick_axis(JID, 0, v) }; step; nil"), "nil");
    EXPECT_EQ(eval("step(:escape); [$config.playing_around, $config.current_part, $config.bindings, "
                   "$config.used_bindings, texts.length]"),
              "[false, 0, [], {}, 3]");
    EXPECT_EQ(eval("$config.rawjoystick_axis(JID, 0, 0); step; [$config.bindings, texts[2]]"),
              "[[], \"Please press the A button.\"]");
    EXPECT_EQ(eval("give('b3'); $config.bindings"), "[\"b3\"]");
}

TEST_F(ControllerConfig, OtherJoysticksAndNonsenseIndicesAreIgnored) {
    ASSERT_EQ(eval("asking; nil"), "nil");
    EXPECT_EQ(eval("$config.rawjoystick_button(JID + 1, 0, true); $config.rawjoystick_button(JID, -1, true); "
                   "$config.rawjoystick_button(JID, 256, true); $config.rawjoystick_hat(JID, 1000000, 1); "
                   "[$config.bindings, $config.joystick_state.hats.length, $config.joystick_state.buttons.length]"),
              "[[], 0, 0]");
}

TEST_F(ControllerConfig, ThePageFollowsTheGridsOrigin) {
    ASSERT_EQ(eval("class FakeArgs; def grid; Struct.new(:left, :bottom).new(-640.0, -360.0); end; end; asking; nil"),
              "nil");
    EXPECT_EQ(eval("s = drawn(:solid).first; l = drawn(:label).first; [s[:x], s[:y], l[:x], l[:y], frames.first]"),
              "[-640.0, -360.0, 0.0, 340.0, [279.0, -78.0, 41, 41]]");
}

}  // namespace
