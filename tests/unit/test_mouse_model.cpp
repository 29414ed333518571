// The mouse and touch models of the script layer on a real interpreter:
// click and release points, the per-tick reset, the written forms, and the
// touch record.
#include <string>

#include "script_fixture.hpp"

namespace {

// Fixture for the mouse and touch tests; each test runs on the interpreter prepared by ScriptTest,
// with both tick counters set to known values.
class MouseModel : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // With the counters at 7 and 70, every point made in a test records created_at 7 and
        // global_created_at 70, which the expected strings below rely on; the assert stops the
        // test if this setup fails.
        ASSERT_EQ(eval("Kernel.tick_count = 7; Kernel.global_tick_count = 70; nil"), "nil");
    }
};

// A point has no size: w and h are 0, so left and right are both 12, and top and bottom are both
// 34.
TEST_F(MouseModel, APointRemembersWhereAndWhen) {
    EXPECT_EQ(eval("$pt = Lumo::MousePoint.new(12, 34); "
                   "[$pt.x, $pt.y, $pt.point, $pt.w, $pt.h, $pt.left, $pt.right, $pt.top, $pt.bottom, $pt.created_at, "
                   "$pt.global_created_at]"),
              "[12, 34, {:x=>12, :y=>34, :w=>0, :h=>0}, 0, 0, 12, 12, 34, 34, 7, 70]");
    // Moving tick_count from 7 to 10 gives created_at_elapsed 10 - 7 = 3, and serialize keeps the
    // creation ticks but leaves out w and h.
    EXPECT_EQ(eval("Kernel.tick_count = 10; [$pt.created_at_elapsed, $pt.serialize, $pt.to_s == $pt.to_hash.to_s, $pt.inspect]"),
              "[3, {:x=>12, :y=>34, :created_at=>7, :global_created_at=>70}, true, "
              "\"{:x=>12, :y=>34, :created_at=>7, :global_created_at=>70}\"]");
    EXPECT_EQ(eval("Lumo::MousePoint.include?(Lumo::Geometry)"), "true");
}

TEST_F(MouseModel, TheTicksClickBecomesThePreviousClickAndTheRestIsForgotten) {
    // A new mouse reports coordinates and relative motion as 0 and focus as false, while every
    // point, moved and the wheel start as nil.
    EXPECT_EQ(eval("$m = Lumo::Mouse.new; [$m.x, $m.y, $m.previous_x, $m.relative_x, $m.moved, $m.moved_at, $m.click, "
                   "$m.previous_click, $m.up, $m.wheel, $m.has_focus, $m.button_bits, $m.button_left, $m.button_x2]"),
              "[0, 0, nil, 0, nil, nil, nil, nil, nil, nil, false, 0, false, false]");
    // Every field is filled so that the clear below can show which values last past a tick and
    // which are reset.
    ASSERT_EQ(eval("$m.x = 100; $m.y = 200; $m.previous_x = 100; $m.previous_y = 200; $m.relative_x = 5; $m.relative_y = -3; "
                   "$m.moved = true; $m.moved_at = 7; $m.button_bits = 1; $m.button_left = true; $m.has_focus = true; "
                   "$m.click = Lumo::MousePoint.new(100, 200); $m.up = Lumo::MousePoint.new(101, 201); "
                   "$m.wheel = { x: 0, y: 1 }; nil"),
              "nil");
    // down is the same object as click, not a copy; point, position and rect each give a
    // zero-sized hash at the mouse's coordinates.
    EXPECT_EQ(eval("[$m.down.equal?($m.click), $m.point, $m.position, $m.rect, $m.w, $m.h]"),
              "[true, {:x=>100, :y=>200, :w=>0, :h=>0}, {:x=>100, :y=>200, :w=>0, :h=>0}, "
              "{:x=>100, :y=>200, :w=>0, :h=>0}, 0, 0]");
    // The serialized form has the click, down and up points, the position, moved, moved_at and
    // focus, but not the previous or relative values, the buttons or the wheel.
    EXPECT_EQ(eval("$m.serialize"),
              "{:click=>{:x=>100, :y=>200, :created_at=>7, :global_created_at=>70}, "
              ":down=>{:x=>100, :y=>200, :created_at=>7, :global_created_at=>70}, "
              ":up=>{:x=>101, :y=>201, :created_at=>7, :global_created_at=>70}, "
              ":x=>100, :y=>200, :moved=>true, :moved_at=>7, :has_focus=>true}");
    // The previous click is a copy made at clearing time that keeps the click's ticks.
    EXPECT_EQ(eval("c = $m.click; Kernel.tick_count = 9; Kernel.global_tick_count = 99; $m.clear; "
                   "pc = $m.previous_click; [pc.equal?(c), pc.x, pc.y, pc.created_at, pc.global_created_at, "
                   "$m.click, $m.down, $m.up, $m.moved, $m.wheel, $m.relative_x, $m.relative_y]"),
              "[false, 100, 200, 7, 70, nil, nil, nil, nil, nil, 0, 0]");
    // Clearing keeps the position, the previous position, moved_at, the button state and focus;
    // to_s then shows moved as nil.
    EXPECT_EQ(eval("[$m.x, $m.y, $m.previous_x, $m.moved_at, $m.button_bits, $m.button_left, $m.has_focus, $m.to_s]"),
              "[100, 200, 100, 7, 1, true, true, \"{:x=>100, :y=>200, :moved=>nil, :moved_at=>7, :has_focus=>true}\"]");
    // A clear without a click keeps the previous click.
    EXPECT_EQ(eval("$m.clear; $m.previous_click.created_at"), "7");
}

TEST_F(MouseModel, AFingerIsAPointWithItsOwnRecord) {
    // A new finger starts with zeros everywhere and moved false instead of nil.
    EXPECT_EQ(eval("$t = Lumo::FingerTouch.new; $t.serialize"),
              "{:x=>0, :y=>0, :touch_order=>0, :moved=>false, :moved_at=>0, :global_moved_at=>0, :down_at=>0, "
              ":global_down_at=>0}");
    // A finger's point is a two-element array rather than the hash a mouse point gives.
    EXPECT_EQ(eval("[$t.first_tick_down, $t.x = 30, $t.y = 40, $t.point, $t.point.x, $t.point.y, "
                   "$t.position.is_a?(Lumo::Primitive::Point), $t.inspect == $t.serialize.to_s]"),
              "[true, 30, 40, [30, 40], 30, 40, true, true]");
}

// Through the bridge on the runtime's own input models.
TEST_F(MouseModel, ClearingTheInputsRestartsTheTouchOrder) {
    // Finger 2 gets touch_order 1 after finger 1's 0; clearing the inputs restarts the count, so
    // finger 3 gets 0 and becomes finger_one, and with one finger down finger_two and finger_left
    // are nil.
    EXPECT_EQ(eval("$lumo.finger_down(1, 100, 100); $lumo.finger_down(2, 900, 100); i = $lumo.args.inputs; "
                   "r = [i.touch[2].touch_order, i.finger_left.nil?, i.finger_right.nil?]; i.clear; "
                   "$lumo.finger_down(3, 900, 200); "
                   "r + [i.touch.keys, i.touch[3].touch_order, i.finger_one.equal?(i.touch[3]), i.finger_two, i.finger_left]"),
              "[1, false, false, [3], 0, true, nil, nil]");
}

}  // namespace
