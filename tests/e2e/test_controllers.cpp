// Gamepads as a game sees them through args.inputs, end to end: virtual
// pads of the input test hook drive the real executable.
#include "input_game.hpp"

namespace {

// The pad plugged in at tick 2 reaches the game through the main thread's
// event queue; its first press waits for it.
constexpr const char* kUntilThePadIsThere = "  hold_at(10) { args.inputs.controller_one.connected }";

class Controllers : public InputGameTest {};

TEST_F(Controllers, AButtonIsDownInItsFirstTickHeldAfterAndUpInTheReleaseTick) {
    GameRun r = run_script(probe_game(R"rb(
  c = args.inputs.controller_one
  t = Kernel.tick_count
  [c.key_down.a, c.key_held.a, c.key_up.a, c.a ? true : false, c.connected].inspect if t.between?(20, 25)
)rb", 26, "", kUntilThePadIsThere),
                           "2 pad_attach 0 Pad\n20 pad_button 0 a 1\n23 pad_button 0 a 0\n");
    ASSERT_TRUE(r.exited) << r.err;
    // The press polled in tick 20 is read in tick 21, marked with that tick.
    EXPECT_EQ(said(log()), (std::vector<std::string>{
                               "20 [nil, nil, nil, false, true]", "21 [21, nil, nil, true, true]",
                               "22 [nil, 22, nil, true, true]", "23 [nil, 22, nil, true, true]",
                               "24 [nil, nil, 24, false, true]", "25 [nil, nil, nil, false, true]"}))
        << log();
}

TEST_F(Controllers, DirectionsCombineTheKeyboardAndTheFirstPad) {
    GameRun r = run_script(probe_game(R"rb(
  i = args.inputs
  v = i.directional_vector
  v &&= [v[:x].round(4), v[:y].round(4)]
  [i.left ? 1 : 0, i.right ? 1 : 0, i.left_right, i.up_down, v, i.directional_angle].inspect if [11, 14, 21, 32].include?(Kernel.tick_count)
)rb", 33, "", "  hold_at(5) { args.inputs.controller_one.connected }"),
                           "2 pad_attach 0 Pad\n"
                           "10 pad_button 0 dpleft 1\n"
                           "12 pad_button 0 dpup 1\n"
                           "20 key_down Right\n"
                           "30 key_up Right\n30 pad_button 0 dpleft 0\n30 pad_button 0 dpup 0\n");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(said(log()), (std::vector<std::string>{
                               // the pad's left shows from the tick after its press
                               "11 [0, 0, 0, 0, nil, nil]",
                               "14 [1, 0, -1, 1, [-0.7071, 0.7071], 135.0]",
                               // the keyboard's right wins the vector; the pad's left still wins left_right
                               // (and the released table still counts in the tick of the release, 31)
                               "21 [1, 1, -1, 1, [1, 0], 0.0]",
                               "32 [0, 0, 0, 0, nil, nil]"}))
        << log();
}

TEST_F(Controllers, LastActiveFollowsTheDeviceThePlayerUsed) {
    GameRun r = run_script(probe_game(R"rb(
  i = args.inputs
  "#{i.last_active.inspect} #{i.last_active_at.inspect}" if [4, 7, 9, 12, 15, 17].include?(Kernel.tick_count)
)rb", 18, "", "  hold_at(3) { args.inputs.controller_one.connected }"),
                           "2 pad_attach 0 Pad\n"
                           "5 key_down a\n6 key_up a\n"
                           "8 mouse_move 100 100\n"
                           "10 pad_button 0 b 1\n11 pad_button 0 b 0\n"
                           "13 finger_down 1 0.5 0.5\n14 finger_up 1 0.5 0.5\n"
                           "16 pad_axis 0 leftx 30000\n");
    ASSERT_TRUE(r.exited) << r.err;
    // Nothing used yet; then keyboard, mouse, pad button, touch (the mouse
    // events the first finger also makes do not hide it), pad stick.
    EXPECT_EQ(said(log()), (std::vector<std::string>{"4 nil nil", "7 :keyboard 4", "9 :mouse 7", "12 :controller 10",
                                                     "15 :touch 12", "17 :controller 16"}))
        << log();
}

}  // namespace
