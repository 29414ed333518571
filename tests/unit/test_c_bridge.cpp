// The input bridge callbacks on a real interpreter with the compiled script
// layer, called as the engine calls them: on the runtime, which hands them to
// its input bridge. The input models are stood in for by small doubles
// defined in each test's own interpreter, which note what the bridge writes
// and calls; they answer everything the real models answer that the bridge
// uses.
#include <cstdio>
#include <string>

#include "script_fixture.hpp"

namespace {

// Doubles of the models the bridge writes: the keyboard and its key tables,
// the mouse, controllers, touches, the inputs aggregate, the recorder and the
// key-name functions (a small table: backtick/tilde, space, letters).
const char* kDoubles = R"RUBY(
module Lumo
  class FingerTouch
    attr_accessor :x, :y, :moved, :moved_at, :global_moved_at, :down_at, :global_down_at,
                  :touch_order, :first_tick_down
  end

  class MousePoint
    attr_accessor :x, :y
    def initialize(x, y); @x = x; @y = y; end
    def inspect; "#<MousePoint #{x},#{y}>"; end
  end

  class KeyboardKeys
    NAMES = { "`" => [:backtick], "~" => [:tilde], " " => [:space] }
    def self.char_with_shift(raw_key, modifier)
      return nil if raw_key < 0 || raw_key > 255
      return "~" if raw_key == 96 && (modifier & 1) != 0
      raw_key.chr
    end
    def self.char_to_method(char, int = nil)
      return NAMES[char].dup if NAMES[char]
      char ? [char.to_sym] : [int]
    end
    def self.sdl_to_key(raw_key, modifier)
      return nil if raw_key == 0 || raw_key > 255
      char_to_method(char_with_shift(raw_key, modifier), raw_key)
    end
  end
end

class FakeKeyTable
  attr_accessor :char, :raw_key, :sets
  def initialize; @sets = []; @truthy = []; end
  def set(keys, value); @sets << keys; @truthy |= keys if value; end
  def truthy_keys; @truthy; end
  def clear; @truthy = []; end
end

class FakeKeyboard
  attr_accessor :key_down, :key_held, :key_up, :has_focus
  def initialize; @key_down = FakeKeyTable.new; @key_held = FakeKeyTable.new; @key_up = FakeKeyTable.new; end
  def clear; [@key_down, @key_held, @key_up].each(&:clear); end
  def remember_key_down(raw_key, names); end
  def names_released_by(raw_key, names); names; end
end

class FakeMouse
  attr_accessor :x, :y, :previous_x, :previous_y, :relative_x, :relative_y, :moved, :moved_at,
                :global_moved_at, :click, :previous_click, :up, :wheel, :has_focus, :button_bits,
                :button_left, :button_middle, :button_right, :button_x1, :button_x2
  def initialize; @x = 0; @y = 0; @relative_x = 0; @relative_y = 0; @button_bits = 0; end
end

class FakeController
  attr_accessor :connected, :calls,
                :left_analog_x_raw, :left_analog_y_raw, :right_analog_x_raw, :right_analog_y_raw,
                :left_analog_x_perc, :left_analog_y_perc, :right_analog_x_perc, :right_analog_y_perc
  def initialize; @calls = []; end
  def activate_down(key); @calls << [:down, key]; end
  def activate_held(key); @calls << [:held, key]; end
  def activate_up(key); @calls << [:up, key]; end
  def left_hand; @left_hand ||= { position: { x: 0, y: 0, z: 0 }, orientation: { x: 0, y: 0, z: 0 } }; end
  def right_hand; @right_hand ||= { position: { x: 0, y: 0, z: 0 }, orientation: { x: 0, y: 0, z: 0 } }; end
end

class FakeInputs
  attr_accessor :keyboard, :mouse, :controllers, :touch, :text, :cleared, :touch_count,
                :finger_one, :finger_two, :finger_left, :finger_right, :headset,
                :last_active, :last_active_at, :last_active_global_at
  def initialize
    @keyboard = FakeKeyboard.new; @mouse = FakeMouse.new
    @controllers = [FakeController.new, FakeController.new, FakeController.new, FakeController.new]
    @touch = {}; @text = []; @cleared = 0; @touch_count = 0
    @headset = { position: { x: 0, y: 0, z: 0 }, orientation: { x: 0, y: 0, z: 0 } }
  end
  def mark_active(kind); @last_active = kind; @last_active_global_at = Kernel.global_tick_count; end
  def clear; @cleared += 1; @mouse.wheel = nil; @touch.clear; @finger_one = nil; @finger_two = nil; @touch_count = 0; end
end

class FakeRecording
  attr_accessor :replaying, :history, :stopped
  def initialize; @replaying = false; @history = []; @stopped = 0; end
  def is_replaying?; @replaying; end
  def record_input_history(name, value_1, value_2, count, clear_cache = false)
    @history << [name, value_1, value_2, count] unless @replaying
  end
  def stop_replay; @replaying = false; @stopped += 1; end
end

$in = FakeInputs.new
$rec = FakeRecording.new
$lumo.input_bridge.stick_values.clear
$lumo.args.inputs = $in
$lumo.instance_variable_set(:@recording, $rec)
Kernel.tick_count = 7
Kernel.global_tick_count = 70
nil
)RUBY";

class CBridge : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(eval(kDoubles), "nil");
    }
};

TEST_F(CBridge, LiveInputIsIgnoredWhileReplayingAndReplayedInputIsApplied) {
    // Each call, live and then with the replay sender; the probe reads what it changed.
    struct Case {
        const char* call;
        const char* probe;
        const char* untouched;
        const char* applied;
    };
    const Case cases[] = {
        {"$lumo.mouse_move(100, 200%s)", "[$in.mouse.x, $in.mouse.moved]", "[0, nil]", "[100.0, true]"},
        {"$lumo.mouse_button_pressed(1%s)", "$in.mouse.button_bits", "0", "1"},
        {"$lumo.mouse_wheel(1, 2, false%s)", "$in.mouse.wheel && $in.mouse.wheel[:y]", "nil", "2"},
        {"$lumo.key_down_raw(97, 0%s)", "$in.keyboard.key_down.sets", "[]", "[[:a]]"},
        {"$lumo.key_up_raw(97, 0%s)", "$in.keyboard.key_up.sets", "[]", "[[:a]]"},
        {"$lumo.controller_key_down(2, 15%s)", "$in.controllers[1].calls", "[]", "[[:down, :a]]"},
        {"$lumo.key_held_player_three(17%s)", "$in.controllers[2].calls", "[]", "[[:held, :y]]"},
        {"$lumo.left_analog_x_player_1(16000%s)", "$in.controllers[0].left_analog_x_perc", "nil", "0.5"},
        {"$lumo.finger_down(4, 10, 20%s)", "$in.touch.keys", "[]", "[4]"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval(kDoubles), "nil");
        ASSERT_EQ(eval("$rec.replaying = true; nil"), "nil");
        char live[256];
        char replayed[256];
        snprintf(live, sizeof live, c.call, "");
        snprintf(replayed, sizeof replayed, c.call, ", :replay");
        EXPECT_EQ(eval(std::string(live) + "; [" + c.probe + ", $rec.replaying]"),
                  std::string("[") + c.untouched + ", true]")
            << live;
        EXPECT_EQ(eval(std::string(replayed) + "; [" + c.probe + ", $rec.replaying]"),
                  std::string("[") + c.applied + ", true]")
            << replayed;
    }
}

TEST_F(CBridge, TheConsoleKeyStopsAReplayAndThenCountsAsAPress) {
    ASSERT_EQ(eval("$rec.replaying = true; nil"), "nil");
    // Another live key is swallowed and the replay goes on.
    EXPECT_EQ(eval("[$lumo.key_down_raw(32, 0), $in.keyboard.key_down.sets, $rec.stopped, $rec.replaying]"),
              "[nil, [], 0, true]");
    // The backtick stops the replay, is recorded as a live press and reaches the keyboard.
    EXPECT_EQ(eval("$lumo.key_down_raw(96, 0); [$in.keyboard.key_down.sets, $in.keyboard.key_down.char, "
                   "$rec.stopped, $rec.replaying, $rec.history]"),
              "[[[:backtick]], \"`\", 1, false, [[:key_down_raw, 96, 0, 2]]]");
    // With shift it is the tilde, also a console key.
    ASSERT_EQ(eval("$rec.replaying = true; nil"), "nil");
    EXPECT_EQ(eval("$lumo.key_down_raw(96, 1); [$in.keyboard.key_down.sets.last, $rec.stopped]"), "[[:tilde], 2]");
    // The console's own list decides when there is a console.
    ASSERT_EQ(eval("class FakeConsole; def console_toggle_keys; [:space!]; end; def add_text(*a); end; end; "
                   "$lumo.instance_variable_set(:@console, FakeConsole.new); $rec.replaying = true; nil"),
              "nil");
    EXPECT_EQ(eval("[$lumo.key_down_raw(96, 0), $rec.stopped, $rec.replaying]"), "[nil, 2, true]");
    EXPECT_EQ(eval("$lumo.key_down_raw(32, 0); [$in.keyboard.key_down.sets.last, $rec.stopped, $rec.replaying]"),
              "[[:space], 3, false]");
}

TEST_F(CBridge, AHeldKeyIsNotPressedAgainButRefreshesCharAndCode) {
    EXPECT_EQ(eval("$lumo.key_down_raw(97, 0); $in.keyboard.key_held.set([:a], true); "
                   "$lumo.key_down_raw(97, 0); $lumo.key_down_raw(98, 0); "
                   "[$in.keyboard.key_down.sets, $in.keyboard.key_down.char, $in.keyboard.key_down.raw_key]"),
              "[[[:a], [], [:b]], \"b\", 98]");
    // Codes without a key name change nothing and are still recorded as received.
    EXPECT_EQ(eval("[$lumo.key_down_raw(0, 0), $lumo.key_up_raw(300, 0), $in.keyboard.key_down.sets.size, "
                   "$in.keyboard.key_up.sets, $rec.history.last]"),
              "[nil, nil, 3, [], [:key_up_raw, 300, 0, 2]]");
    EXPECT_EQ(eval("$lumo.textinput('ab'); $lumo.textinput('x'); $in.text"), "[\"ab\", \"x\"]");
}

TEST_F(CBridge, SticksAreQuantisedAndOnlyChangesAreAppliedAndRecorded) {
    EXPECT_EQ(eval("[0, 7999, 8000, 15999, 16000, 24000, 31999, 32000, 32768, -7999, -8000, -16001, -32768]"
                   ".map { |v| $lumo.analog_to_perc(v) }"),
              "[0.0, 0.0, 0.25, 0.25, 0.5, 0.75, 0.75, 1.0, 1.0, 0.0, -0.25, -0.5, -1.0]");
    struct Case {
        const char* value;
        const char* raw_and_perc;  // x axis: as quantised; y axis: sign inverted
    };
    const Case cases[] = {
        {"1200", "[1000, 0.0, -1000, 0.0]"},     {"1999", "[1000, 0.0, -1000, 0.0]"},
        {"-1", "[-1000, 0.0, 1000, 0.0]"},       {"8999", "[8000, 0.25, -8000, -0.25]"},
        {"-8001", "[-9000, -0.25, 9000, 0.25]"}, {"32767", "[32000, 1.0, -32000, -1.0]"},
        {"-32768", "[-33000, -1.0, 33000, 1.0]"}, {"16000.7", "[16000, 0.5, -16000, -0.5]"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval(kDoubles), "nil");
        EXPECT_EQ(eval(std::string("$lumo.right_analog_x_player_3(") + c.value + "); $lumo.right_analog_y_player_3(" +
                       c.value + "); ctl = $in.controllers[2]; "
                       "[ctl.right_analog_x_raw, ctl.right_analog_x_perc, ctl.right_analog_y_raw, ctl.right_analog_y_perc]"),
                  c.raw_and_perc)
            << c.value;
    }
    // A stick resting at 1200 and drifting to 1900 changes things once; each axis remembers on its own.
    ASSERT_EQ(eval(kDoubles), "nil");
    EXPECT_EQ(eval("$lumo.left_analog_x_player_1(1200); $in.controllers[0].left_analog_x_raw = :untouched; "
                   "$lumo.left_analog_x_player_1(1900); $lumo.left_analog_y_player_1(1900); "
                   "$lumo.left_analog_x_player_2(1900); $lumo.left_analog_x_player_1(2000); "
                   "[$in.controllers[0].left_analog_x_raw, $in.controllers[1].left_analog_x_raw, $rec.history, "
                   "$lumo.input_bridge.stick_values[:left_analog_y_player_1]]"),
              "[2000, 1000, [[:left_analog_x_player_1, 1000, 0, 1], [:left_analog_y_player_1, 1000, 0, 1], "
              "[:left_analog_x_player_2, 1000, 0, 1], [:left_analog_x_player_1, 2000, 0, 1]], 1000]");
    // Left stick y pushed fully up.
    EXPECT_EQ(eval("$lumo.left_analog_y_player_4(-32768); c = $in.controllers[3]; [c.left_analog_y_raw, c.left_analog_y_perc]"),
              "[33000, 1.0]");
}

TEST_F(CBridge, MouseMotionIsMeasuredInGameCoordinatesFromTheLastMove) {
    // The engine's y grows downwards; the game's grows upwards from the bottom of the 720-high canvas.
    EXPECT_EQ(eval("$lumo.mouse_move(100, 200); m = $in.mouse; [m.x, m.y, m.relative_x, m.relative_y, m.moved, "
                   "m.moved_at, m.global_moved_at]"),
              "[100.0, 520.0, 0.0, 0.0, true, 7, 70]");
    // The engine's own deltas (window pixels) are not used.
    EXPECT_EQ(eval("$lumo.mouse_move_relative(110, 190, 999, -999); m = $in.mouse; "
                   "[m.x, m.y, m.relative_x, m.relative_y, m.previous_x, m.previous_y]"),
              "[110.0, 530.0, 10.0, 10.0, 110.0, 530.0]");
    EXPECT_EQ(eval("$rec.history"), "[[:mouse_move, 100, 200, 2], [:mouse_move, 110, 190, 2]]");
    // Buttons: bits, flags and the click and release points at the mouse position.
    EXPECT_EQ(eval("$lumo.mouse_button_pressed(1); $lumo.mouse_button_pressed(3); m = $in.mouse; "
                   "[m.button_bits, m.button_left, m.button_middle, m.button_right, m.click]"),
              "[5, true, false, true, #<MousePoint 110.0,530.0>]");
    EXPECT_EQ(eval("$lumo.mouse_up(0, 0); $lumo.mouse_button_pressed(0); m = $in.mouse; "
                   "[m.button_bits, m.button_left, m.button_right, m.up]"),
              "[4, false, true, #<MousePoint 110.0,530.0>]");
}

TEST_F(CBridge, WheelEventsOfOneTickAddUp) {
    EXPECT_EQ(eval("$lumo.mouse_wheel(1, 2); Kernel.tick_count = 8; $lumo.mouse_wheel(2, -5, true); $in.mouse.wheel"),
              "{:x=>3, :y=>-3, :inverted=>false, :created_at=>8, :global_created_at=>70}");
    // An inverted wheel is recorded with its flag as a third value (count 3).
    EXPECT_EQ(eval("$rec.history"), "[[:mouse_wheel, 1, 2, 2], [:mouse_wheel, 2, -5, 3]]");
    // After the tick's clearing a new record starts.
    EXPECT_EQ(eval("$in.mouse.wheel = nil; $lumo.mouse_wheel(0, 1, true); $in.mouse.wheel[:inverted]"), "true");
}

TEST_F(CBridge, TouchesAreNumberedInOrderUntilTheLastIsReleased) {
    EXPECT_EQ(eval("$lumo.finger_down(10, 100, 700); $lumo.finger_down(11, 1000, 20); t = $in.touch; "
                   "[t[10].touch_order, t[11].touch_order, $in.finger_one.equal?(t[10]), $in.finger_two.equal?(t[11]), "
                   "$in.finger_left, $in.finger_right, t[10].down_at, t[10].global_down_at]"),
              "[0, 1, true, true, {:x=>100.0, :y=>20.0, :w=>1, :h=>1}, {:x=>1000.0, :y=>700.0, :w=>1, :h=>1}, 7, 70]");
    // A move updates position and shortcuts only; an unknown touch is ignored.
    EXPECT_EQ(eval("Kernel.tick_count = 9; $lumo.finger_move(10, 200, 600); $lumo.finger_move(99, 1, 1); t = $in.touch[10]; "
                   "[t.x, t.y, t.moved_at, t.down_at, $in.finger_left, $in.touch.keys]"),
              "[200.0, 120.0, 9, 7, {:x=>200.0, :y=>120.0, :w=>1, :h=>1}, [10, 11]]");
    // Releasing the first finger frees its shortcuts; the next finger keeps counting.
    EXPECT_EQ(eval("$lumo.finger_up(10); $lumo.finger_down(12, 50, 50); "
                   "[$in.finger_one, $in.finger_left.nil?, $in.finger_right.nil?, $in.touch[12].touch_order]"),
              "[nil, false, false, 2]");
    // Releasing the last one restarts the numbering: the next touch is finger one again.
    EXPECT_EQ(eval("$lumo.finger_up(11); $lumo.finger_up(12); "
                   "r = [$in.touch.size, $in.finger_one, $in.finger_two, $in.finger_left, $in.finger_right]; "
                   "$lumo.finger_down(13, 5, 5); r + [$in.touch[13].touch_order, $in.finger_one.equal?($in.touch[13])]"),
              "[0, nil, nil, nil, nil, 0, true]");
    EXPECT_EQ(eval("$rec.history.first(3) + [$rec.history.last]"),
              "[[:finger_down, 10, 100, 700], [:finger_down, 11, 1000, 20], [:finger_move, 10, 200, 600], "
              "[:finger_down, 13, 5, 5]]");
    EXPECT_EQ(eval("$rec.history.select { |e| e[0] == :finger_up }"),
              "[[:finger_up, 10, 0, 0], [:finger_up, 11, 0, 0], [:finger_up, 12, 0, 0]]");
}

TEST_F(CBridge, FingersAreSplitAtTheMiddleOfTheCanvasInEveryLayout) {
    struct Case {
        const char* setup;
        int middle;  // canvas x of the middle, which belongs to neither side
        int canvas_x;
        const char* side;     // the shortcut set by a finger at canvas_x, and the game x stored in it
        const char* cleared;  // [finger_left cleared, finger_right cleared] by its release
    };
    const Case cases[] = {
        {"", 640, 639, "[:left, 639.0]", "[true, false]"},
        {"", 640, 640, "[nil, nil]", "[false, false]"},
        {"", 640, 641, "[:right, 641.0]", "[false, true]"},
        // Portrait: the middle is at 360.
        {"$lumo.instance_variable_set(:@logical_width, 720)", 360, 359, "[:left, 359.0]", "[true, false]"},
        {"$lumo.instance_variable_set(:@logical_width, 720)", 360, 360, "[nil, nil]", "[false, false]"},
        {"$lumo.instance_variable_set(:@logical_width, 720)", 360, 500, "[:right, 500.0]", "[false, true]"},
        // Centre origin: game x is measured from the middle.
        {"$lumo.args.grid.origin_center!", 640, 600, "[:left, -40.0]", "[true, false]"},
        {"$lumo.args.grid.origin_center!", 640, 700, "[:right, 60.0]", "[false, true]"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval(kDoubles), "nil");
        eval(std::string(c.setup) + "; nil");
        const std::string x = std::to_string(c.canvas_x);
        const std::string middle = std::to_string(c.middle);
        EXPECT_EQ(eval("$lumo.finger_down(1, " + x + ", 100); "
                       "l = $in.finger_left; r = $in.finger_right; "
                       "[l && r, l ? [:left, l[:x]] : (r ? [:right, r[:x]] : [nil, nil])]"),
                  std::string("[nil, ") + c.side + "]")
            << c.setup << " x=" << c.canvas_x;
        // A second finger on the middle keeps a touch down, so the release of the
        // first one is seen clearing its own side only.
        EXPECT_EQ(eval("$lumo.finger_down(2, " + middle + ", 5); "
                       "$in.finger_left ||= :other; $in.finger_right ||= :other; "
                       "$lumo.finger_up(1); [$in.finger_left.nil?, $in.finger_right.nil?]"),
                  c.cleared)
            << c.setup << " x=" << c.canvas_x;
        eval("$lumo.args.grid.origin_bottom_left!; $lumo.instance_variable_set(:@logical_width, 1280); nil");
    }
}

TEST_F(CBridge, ControllerEventsReachTheirPlayerAndUnknownOnesRaise) {
    EXPECT_EQ(eval("$lumo.controller_key_down(1, 24); $lumo.key_held_player_one(24); $lumo.controller_key_up(4, 29); "
                   "$lumo.key_up_player_two(1); [$in.controllers.map(&:calls), $rec.history]"),
              "[[[[:down, :directional_up], [:held, :directional_up]], [[:up, :up]], [], [[:up, :home]]], "
              "[[:key_down_player_one, 24, 0, 1], [:key_held_player_one, 24, 0, 1], [:key_up_player_four, 29, 0, 1], "
              "[:key_up_player_two, 1, 0, 1]]]");
    EXPECT_EQ(eval("begin; $lumo.controller_key_event(2, 15, :key_pressed); rescue => e; [e.class, e.message]; end"),
              "[RuntimeError, \"  * ERROR:\\n  Layout#set_key failed for player_num: 2, raw_key: 15, event: key_pressed.\\n\\n\"]");
    EXPECT_EQ(eval("begin; $lumo.controller_key_down(1, 7); rescue => e; e.class; end"), "KeyError");
    // Neither failure reached a controller or the recording.
    EXPECT_EQ(eval("[$in.controllers.map { |c| c.calls.size }, $rec.history.size]"), "[[2, 1, 0, 1], 4]");
    EXPECT_EQ(eval("$lumo.controller_two_connected; $lumo.controller_four_connected; $lumo.controller_four_disconnected; "
                   "$in.controllers.map(&:connected)"),
              "[nil, true, nil, false]");
    EXPECT_EQ(eval("$lumo.left_controller_position(1.0, 2.0, 3.0, 4.0, 5.0, 6.0); $in.controllers[0].left_hand"),
              "{:position=>{:x=>1.0, :y=>2.0, :z=>3.0}, :orientation=>{:x=>4.0, :y=>5.0, :z=>6.0}}");
}

TEST_F(CBridge, WindowInformationReachesTheRuntimeGridAndModels) {
    EXPECT_EQ(eval("$lumo.current_fps(58, 61); [$lumo.current_framerate_calc, $lumo.current_framerate_render]"),
              "[58, 61]");
    EXPECT_EQ(eval("$lumo.window_keyboard_focus_changed(true); $lumo.window_mouse_focus_changed(false); "
                   "[$in.keyboard.has_focus, $in.mouse.has_focus]"),
              "[true, false]");
    EXPECT_EQ(eval("$lumo.set_resize_occurred(true); $lumo.args.events[:resize_occurred]"), "true");
    EXPECT_EQ(eval("$lumo.device_and_render_sizes(-40, 1320, 740, -20, 1360, 760, 40, 20, 2720, 1520, 2.0, 200); "
                   "g = $lumo.args.grid; [g.allscreen_left, g.allscreen_right, g.allscreen_top, g.allscreen_bottom, "
                   "g.allscreen_width, g.allscreen_height, g.allscreen_offset_x, g.allscreen_offset_y, "
                   "g.native_width, g.native_height, g.native_scale, g.native_scale_enum]"),
              "[-40, 1320, 740, -20, 1360, 760, 40, 20, 2720, 1520, 2.0, 200]");
    EXPECT_EQ(eval("$lumo.args.outputs.background_color = [10, 20, 30]; "
                   "[$lumo.background_color, $lumo.background_color == $lumo.args.outputs.background_color]"),
              "[[0, 0, 0], true]");
    EXPECT_EQ(eval("$lumo.instance_variable_set(:@load_status, :ready); $lumo.background_color"), "[10, 20, 30, 255]");
    EXPECT_EQ(eval("[$lumo.untransform_mouse_x(30), $lumo.untransform_mouse_y(20), $lumo.print_help_when_mouse_clicked]"),
              "[30.0, 700.0, nil]");
    // None of these is input to record.
    EXPECT_EQ(eval("$rec.history"), "[]");
}

TEST_F(CBridge, AReplayReachesOnlyTheBridgesEntryPointsWithNumbers) {
    // Names outside the entry points are refused whatever they are.
    EXPECT_EQ(eval("[:request_quit, :instance_eval, :send, :clear_inputs_for_recording!, 'exec', :mouse_pressed, 42, nil]"
                   ".map { |n| $lumo.replay_input_event(n, 1.0, 0.0, 1) } + [$lumo.quit_requested?]"),
              "[false, false, false, false, false, false, false, false, false]");
    // Entry points get numbers only (text from a file reads as a number) and the replay sender.
    ASSERT_EQ(eval("$rec.replaying = true; nil"), "nil");
    EXPECT_EQ(eval("r = [$lumo.replay_input_event(:key_down_raw, '97', 0.0, 2), "
                   "$lumo.replay_input_event('mouse_move', 100.0, [1], 2), "
                   "$lumo.replay_input_event(:mouse_button_pressed, 3.0, 0.0, 1), "
                   "$lumo.replay_input_event(:mouse_wheel, 2.0, -1.0, 2), "
                   "$lumo.replay_input_event(:key_down_player_two, 15.0, 0.0, 1), "
                   "$lumo.replay_input_event(:right_analog_x_player_2, 8000.0, 0.0, 1)]; "
                   "m = $in.mouse; r + [$in.keyboard.key_down.sets, m.x, m.y, m.button_bits, m.wheel[:x], m.wheel[:inverted], "
                   "$in.controllers[1].calls, $in.controllers[1].right_analog_x_perc]"),
              "[true, true, true, true, true, true, [[:a]], 100.0, 720.0, 4, 2.0, false, [[:down, :a]], 0.25]");
    // Touches carry y in the count field; a release names only the touch.
    EXPECT_EQ(eval("$lumo.replay_input_event(:finger_down, 3.0, 900.0, 100); t = $in.touch[3]; "
                   "r = [t.x, t.y, $in.finger_right]; $lumo.replay_input_event(:finger_up, 3.0, 0.0, 0); r + [$in.touch]"),
              "[900.0, 620.0, {:x=>900.0, :y=>620.0, :w=>1, :h=>1}, {}]");
}

TEST_F(CBridge, ReplayedFloatsAreTurnedIntoIntegersWhereTablesAreIndexed) {
    ASSERT_EQ(eval("$rec.replaying = true; nil"), "nil");
    EXPECT_EQ(eval("$lumo.key_down_raw(97.0, 0.0, :replay); $lumo.key_up_raw(98.0, 0.0, :replay); "
                   "k = $in.keyboard; [k.key_down.raw_key, k.key_down.char, k.key_up.sets]"),
              "[97, \"a\", [[:b]]]");
    EXPECT_EQ(eval("$lumo.mouse_button_pressed(2.0, :replay); $lumo.mouse_button_up(2.0, :replay); "
                   "$lumo.mouse_button_pressed(5.0, :replay); [$in.mouse.button_bits, $in.mouse.button_x2]"),
              "[16, true]");
    EXPECT_EQ(eval("$lumo.controller_key_held(3.0, 16.0, :replay); $lumo.key_up_player_four(28.0, :replay); "
                   "[$in.controllers[2].calls, $in.controllers[3].calls]"),
              "[[[:held, :x]], [[:up, :select]]]");
    // Live and replayed numbering of a touch is the same touch.
    EXPECT_EQ(eval("$lumo.finger_down(1.0, 10.0, 10.0, :replay); k = $in.touch.keys; "
                   "$lumo.finger_up(1.0, :replay); [k, $in.touch.size]"),
              "[[1], 0]");
    // A replayed stick value equal to the remembered one is no change.
    EXPECT_EQ(eval("$lumo.left_analog_x_player_1(1500.0, :replay); $in.controllers[0].left_analog_x_raw = :kept; "
                   "$lumo.left_analog_x_player_1(1000, :replay); $lumo.input_bridge.stick_values[:left_analog_x_player_1]"),
              "1000");
    EXPECT_EQ(eval("$in.controllers[0].left_analog_x_raw"), ":kept");
}

TEST_F(CBridge, StartingOrStoppingARecordingOrReplayClearsInputsAndStickMemories) {
    EXPECT_EQ(eval("$lumo.left_analog_x_player_1(5000); $lumo.right_analog_y_player_4(-9000); "
                   "$lumo.mouse_move(100, 100); $lumo.mouse_button_pressed(1); $lumo.finger_down(1, 100, 100); "
                   "$lumo.finger_down(2, 900, 100); $in.keyboard.key_held.set([:a], true); "
                   "$lumo.clear_inputs_for_recording!; m = $in.mouse; "
                   "[$in.cleared, m.button_bits, m.button_left, m.previous_x, $in.touch, $in.finger_one, $in.finger_two, "
                   "$in.finger_left, $in.finger_right, $in.keyboard.key_held.truthy_keys]"),
              "[1, 0, false, nil, {}, nil, nil, nil, nil, []]");
    // The sticks report (and record) their value again, and touches count from 0.
    EXPECT_EQ(eval("$rec.history.clear; $lumo.left_analog_x_player_1(5000); $lumo.right_analog_y_player_4(-9000); "
                   "$lumo.finger_down(3, 100, 100); [$rec.history.map(&:first), $in.touch[3].touch_order]"),
              "[[:left_analog_x_player_1, :right_analog_y_player_4, :finger_down], 0]");
    // The first move after clearing has no relative motion.
    EXPECT_EQ(eval("$lumo.mouse_move(300, 300); [$in.mouse.relative_x, $in.mouse.relative_y]"), "[0.0, 0.0]");
}

// Every input call the engine makes reaches the bridge through the runtime,
// and the bridge keeps its own memories (the sticks and the last mouse
// position, which a recording starts from) apart from the runtime's state.
TEST_F(CBridge, TheRuntimeHandsInputToItsBridgeWhichKeepsItsOwnMemories) {
    EXPECT_EQ(eval("$lumo.left_analog_x_player_2(3000); $lumo.right_analog_y_player_1(-9000); $lumo.mouse_move(7, 8); "
                   "[$lumo.input_bridge.stick_values, $lumo.input_snapshot_events, "
                   "$lumo.instance_variables.select { |v| v.to_s.include?('analog') }]"),
              "[{:left_analog_x_player_2=>3000, :right_analog_y_player_1=>-9000}, "
              "[[:mouse_move, 7, 8], [:right_analog_y_player_1, -9000], [:left_analog_x_player_2, 3000]], []]");
}

}  // namespace
