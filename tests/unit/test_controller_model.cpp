// The controller model and the inputs aggregate on a real interpreter with
// the compiled script layer.
#include <string>

#include "script_fixture.hpp"

namespace {

class ControllerModel : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The game tick is set to 10 so that every mark the tests expect, 11 and 13, is the
        // current tick plus one.
        ASSERT_EQ(eval("Kernel.tick_count = 10; Kernel.global_tick_count = 100; $c = Lumo::Controller.new; nil"),
                  "nil");
    }
};

TEST_F(ControllerModel, AKeyIsMarkedWithTheTickTheGameSeesNext) {
    // A down report sets only key_down, marked with tick_count + 1 = 11.
    EXPECT_EQ(eval("$c.activate_down(:a); [$c.key_down.a, $c.key_held.a, $c.key_up.a]"), "[11, nil, nil]");
    // A held key keeps the tick of its first held report.
    EXPECT_EQ(eval("$c.activate_held(:a); Kernel.tick_count = 11; $c.activate_held(:a); "
                   "[$c.key_down.a, $c.key_held.a, $c.key_up.a]"),
              "[nil, 11, nil]");
    // At tick 12 the up mark is 13, and the earlier down and held marks are cleared.
    EXPECT_EQ(eval("Kernel.tick_count = 12; $c.activate_up(:a); [$c.key_down.a, $c.key_held.a, $c.key_up.a]"),
              "[nil, nil, 13]");
}

TEST_F(ControllerModel, TablesListTheirKeysInLabelOrderAndAliasBackAndGuide) {
    EXPECT_EQ(eval("Lumo::Controller::Keys::LABELS.size"), "21");
    // truthy_keys lists keys in label order, not in the order they were activated. Assigning back
    // and guide reads back through select and home.
    EXPECT_EQ(eval("k = $c.key_held; k.activate(:directional_left); k.back = 3; k.activate(:a); k.guide = 4; "
                   "[k.truthy_keys, k.select, k.home]"),
              "[[:a, :select, :home, :directional_left], 3, 4]");
}

TEST_F(ControllerModel, DirectionsReadTheReleasedAndHeldTablesOnly) {
    // The directions ignore key_down: left stays nil until a held report, then keeps 11 through
    // the up report.
    EXPECT_EQ(eval("$c.activate_down(:left); [$c.left, $c.right]"), "[nil, nil]");
    EXPECT_EQ(eval("$c.activate_held(:left); [$c.left, $c.right]"), "[11, nil]");
    EXPECT_EQ(eval("$c.activate_up(:left); $c.left"), "11");
    // After clear_edges, both left and the held table read empty.
    EXPECT_EQ(eval("$c.clear_edges; [$c.left, $c.key_held.truthy_keys]"), "[nil, []]");
}

TEST_F(ControllerModel, SerializeGivesTheActiveKeysOfEachTable) {
    // Only active keys appear, each mapped to its tick, and a table with none serializes as {}.
    EXPECT_EQ(eval("$c.activate_down(:b); $c.activate_held(:x); $c.serialize"),
              "{:key_down=>{:b=>11}, :key_held=>{:x=>11}, :key_up=>{}}");
}

TEST_F(ControllerModel, TheAggregateHoldsFourControllersAndClearsThem) {
    // A fresh aggregate holds four controllers, with controller_four being the same object as
    // controllers[3]. The controllers start disconnected, text and touch start empty, and the
    // headset starts at the origin.
    EXPECT_EQ(eval("i = Lumo::Inputs.new; [i.controllers.size, i.controller_four.equal?(i.controllers[3]), "
                   "i.controller_one.connected, i.text, i.touch, i.headset[:position]]"),
              "[4, true, false, [], {}, {:x=>0, :y=>0, :z=>0}]");
    EXPECT_EQ(eval("i = Lumo::Inputs.new; i.controller_two.activate_held(:start); i.text << 'a'; "
                   "i.touch[3] = :finger; i.finger_left = { x: 1 }; i.touch_count = 2; i.clear; "
                   "[i.controller_two.key_held.start, i.touch, i.finger_left, i.touch_count, i.text]"),
              // Clearing forgets every press and touch; the typed text goes with the tick instead.
              "[nil, {}, nil, 0, [\"a\"]]");
}

}  // namespace
