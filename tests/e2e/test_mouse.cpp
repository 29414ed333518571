// The mouse and touch as a game sees them through args.inputs, with input
// played by the input hook through the real engine: clicks, buttons and
// the wheel over ticks, positions in game coordinates whatever the origin
// and the window, the written forms, and touches.
#include "input_game.hpp"

namespace {

class Mouse : public InputGameTest {};

TEST_F(Mouse, ClicksButtonsAndTheWheelLastAsLongAsTheyShould) {
    // Script lines are "<tick> <event> <arguments>" in window pixels; 512 288 is the middle of the
    // 1024 x 576 window, which at the 0.8 scale is game point 640 360 (512 / 0.8, and 720 - 288 /
    // 0.8 with y counted upwards).
    const std::string script =
        "10 mouse_move 512 288\n"
        "11 mouse_down left 512 288\n"
        "13 mouse_down right 512 288\n"
        "15 mouse_up left 512 288\n"
        "17 mouse_up right 512 288\n"
        "20 wheel 0 -2\n"
        "20 wheel 1 0\n";
    // The probe yields a line for ticks 10 to 21 and nil elsewhere, so only those ticks are said;
    // same checks that args.mouse and mouse.down are the very objects mouse and mouse.click.
    const std::string probe =
        "  return nil unless Kernel.tick_count.between?(10, 21)\n"
        "  c = mouse.click; pc = mouse.previous_click; u = mouse.up; w = mouse.wheel\n"
        "  same = args.mouse.equal?(mouse) && mouse.down.equal?(c)\n"
        "  \"moved=#{mouse.moved.inspect} click=#{(c && [c.x, c.y, c.created_at, c.global_created_at]).inspect} \" \\\n"
        "  \"args.click=#{args.click.inspect} prev=#{(pc && [pc.x, pc.y, pc.created_at]).inspect} \" \\\n"
        "  \"up=#{(u && [u.x, u.y]).inspect} bits=#{mouse.button_bits} #{mouse.button_left} #{mouse.button_right} \" \\\n"
        "  \"wheel=#{(w && [w[:x], w[:y]]).inspect} #{same}\"";
    // Worked bits: left held gives 1, right held gives 4, and both give 5 at ticks 13 and 14. up
    // is set only in the tick the release lands in, prev keeps the last click after click clears,
    // and the two wheel events of tick 20 add up to [1, -2].
    GameRun r = run_script(probe_game(probe, 22), script);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    // The events arrive before the tick's counter moves on: a click read in
    // tick 11 was made at game tick 10.
    EXPECT_EQ(said(log()), (std::vector<std::string>{
                               "10 moved=true click=nil args.click=nil prev=nil up=nil bits=0 false false wheel=nil true",
                               "11 moved=nil click=[640.0, 360.0, 10, 10] args.click={:x=>640.0, :y=>360.0, :w=>0, :h=>0} "
                               "prev=nil up=nil bits=1 true false wheel=nil true",
                               "12 moved=nil click=nil args.click=nil prev=[640.0, 360.0, 10] up=nil bits=1 true false "
                               "wheel=nil true",
                               "13 moved=nil click=[640.0, 360.0, 12, 12] args.click={:x=>640.0, :y=>360.0, :w=>0, :h=>0} "
                               "prev=[640.0, 360.0, 10] up=nil bits=5 true true wheel=nil true",
                               "14 moved=nil click=nil args.click=nil prev=[640.0, 360.0, 12] up=nil bits=5 true true "
                               "wheel=nil true",
                               "15 moved=nil click=nil args.click=nil prev=[640.0, 360.0, 12] up=[640.0, 360.0] bits=4 "
                               "false true wheel=nil true",
                               "16 moved=nil click=nil args.click=nil prev=[640.0, 360.0, 12] up=nil bits=4 false true "
                               "wheel=nil true",
                               "17 moved=nil click=nil args.click=nil prev=[640.0, 360.0, 12] up=[640.0, 360.0] bits=0 "
                               "false false wheel=nil true",
                               "18 moved=nil click=nil args.click=nil prev=[640.0, 360.0, 12] up=nil bits=0 false false "
                               "wheel=nil true",
                               "19 moved=nil click=nil args.click=nil prev=[640.0, 360.0, 12] up=nil bits=0 false false "
                               "wheel=nil true",
                               "20 moved=nil click=nil args.click=nil prev=[640.0, 360.0, 12] up=nil bits=0 false false "
                               "wheel=[1, -2] true",
                               "21 moved=nil click=nil args.click=nil prev=[640.0, 360.0, 12] up=nil bits=0 false false "
                               "wheel=nil true",
                           }))
        << log();
}

// Window pixels in, game coordinates out: y grows upwards from the grid's
// origin, the canvas is scaled into the window and, in a window of another
// shape, letterboxed in it.
TEST_F(Mouse, PositionsAreGameCoordinatesWhateverTheOriginAndTheWindow) {
    struct Case {
        std::vector<std::string> args;
        const char* corner;  // window pixels of the canvas's top-left corner
        const char* point;   // and of the canvas point (320, 180) from the top left
    };
    // The dummy window is 1024 x 576 showing the canvas at 0.8; fullscreen on
    // the dummy display is 1024 x 768, with bars of 96 pixels above and below.
    const Case cases[] = {{{}, "0 0", "256 144"}, {{"--fullscreen"}, "0 96", "256 240"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        // Both points are visited twice, before and after the probe moves the origin to the centre
        // at tick 12, so each coordinate system is checked.
        const std::string script = std::string("10 mouse_move ") + c.corner + "\n" +
                                   "11 mouse_move " + c.point + "\n" +
                                   "13 mouse_move " + c.corner + "\n" +
                                   "14 mouse_move " + c.point + "\n";
        const std::string probe =
            "  args.grid.origin_center! if Kernel.tick_count == 12\n"
            "  mouse.moved ? \"#{[mouse.x, mouse.y, mouse.relative_x, mouse.relative_y]}\" : nil";
        // run_script gets the setup's switches, so the fullscreen run uses the same script and
        // probe as the windowed one.
        GameRun r = run_script(probe_game(probe, 15), script, c.args);
        ASSERT_TRUE(r.exited) << r.err;
        // Identical results for both setups show the bars are taken off. relative values are the
        // difference from the position reported at the previous move, even across the origin
        // change, so at tick 13 x gives -640 - 320 = -960.
        EXPECT_EQ(said(log()), (std::vector<std::string>{
                                   "10 [0.0, 720.0, 0.0, 0.0]",
                                   "11 [320.0, 540.0, 320.0, -180.0]",
                                   // Measured from the middle of the canvas.
                                   "13 [-640.0, 360.0, -960.0, -180.0]",
                                   "14 [-320.0, 180.0, 320.0, -180.0]",
                               }))
            << log();
    }
}

// The mouse is a point of size zero: inside a rectangle around it, and not
// inside one beside it; so are its click points.
TEST_F(Mouse, TheMouseAndItsClickAnswerGeometryQuestions) {
    // near is a 10 x 10 square centred on the mouse, and far is one whose corner sits 5 pixels
    // right of and above it, since y grows up. The circle of radius 4 centred 3 pixels away holds
    // the point; the one centred 5 away does not.
    const std::string probe =
        "  return nil unless mouse.click\n"
        "  near = { x: mouse.x - 5, y: mouse.y - 5, w: 10, h: 10 }\n"
        "  far = { x: mouse.x + 5, y: mouse.y + 5, w: 10, h: 10 }\n"
        "  [mouse.inside_rect?(near), mouse.inside_rect?(far), mouse.intersect_rect?(near), mouse.intersect_rect?(far),\n"
        "   mouse.inside_circle?({ x: mouse.x + 3, y: mouse.y }, 4), mouse.inside_circle?({ x: mouse.x + 5, y: mouse.y }, 4),\n"
        "   mouse.click.inside_rect?(near), mouse.click.inside_rect?(far)].inspect";
    // Window 256 144 is game point (320, 540); the probe answers only in the tick the click is
    // seen.
    GameRun r = run_script(probe_game(probe, 12), "10 mouse_move 256 144\n10 mouse_down left 256 144\n");
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(said(log()), (std::vector<std::string>{"10 [true, false, true, false, true, false, true, false]"})) << log();
}

TEST_F(Mouse, TheWrittenFormsListTheirFieldsInOrderAndTheExportOfTheGameStateHoldsThem) {
    const std::string script =
        "10 mouse_move 512 288\n"
        "11 mouse_down left 512 288\n"
        "11 mouse_up left 512 288\n"
        "11 key_down a\n";
    // The game raises at tick 12 so the engine exports its state, which is read back from
    // logs/exceptions/current.txt below.
    const std::string game = std::string(kInputGamePrelude) + kPausedProbe + R"(
def tick args
  mouse = args.inputs.mouse
  say "11 #{mouse.serialize.keys} #{args.inputs.serialize.keys}" if Kernel.tick_count == 11
  say "12 #{mouse.serialize.keys}" if Kernel.tick_count == 12
  raise "export me" if Kernel.tick_count == 12
end
)";
    GameRun r = run_script(game, script, {}, kPausedProbeLine);
    ASSERT_TRUE(r.exited) << r.err;
    // The click, down and up keys appear only in tick 11, the tick both button events land in; a
    // tick later only the position fields remain.
    EXPECT_EQ(said(log()), (std::vector<std::string>{
                               "11 [:click, :down, :up, :x, :y, :moved, :moved_at, :has_focus] "
                               "[:controller_one, :controller_two, :controller_three, :controller_four, :keyboard, "
                               ":mouse, :text]",
                               "12 [:x, :y, :moved, :moved_at, :has_focus]",
                           }))
        << log();
    const std::string state = read_file("logs/exceptions/current.txt");
    EXPECT_NE(state.find(":inputs=>{:controller_one=>{"), std::string::npos) << state;
    // moved_at is 9 for the move scripted at tick 10, stamped a tick earlier, like the clicks.
    EXPECT_NE(state.find(":mouse=>{:x=>640.0, :y=>360.0, :moved=>nil, :moved_at=>9, :has_focus=>"), std::string::npos)
        << state;
    EXPECT_NE(state.find(":key_held=>{:char=>11, :raw_key=>11, :a=>11, :truthy_keys=>[:char, :raw_key, :a]}"),
              std::string::npos)
        << state;
}

TEST_F(Mouse, AFingerIsNewForOneTickAndMarksItsHalfOfTheScreen) {
    // Finger positions are fractions of the window: 0.25 0.5 is game (320, 360), and 0.75 0.25 is
    // (960, 540), since 0.25 from the top is 720 - 180 counted upwards.
    const std::string script =
        "10 finger_down 1 0.25 0.5\n"
        "12 finger_down 2 0.75 0.25\n"
        "14 finger_move 2 0.5 0.25\n"
        "16 finger_up 1 0.25 0.5\n"
        "18 finger_up 2 0.5 0.25\n"
        "20 finger_down 3 0.75 0.75\n";
    const std::string probe =
        "  i = args.inputs\n"
        "  return nil if i.touch.empty? && !i.finger_left && !i.finger_right && Kernel.tick_count != 18\n"
        "  touches = i.touch.values.map { |t| [t.x, t.y, t.touch_order, t.first_tick_down] }\n"
        "  one = i.finger_one && i.finger_one.touch_order; two = i.finger_two && i.finger_two.touch_order\n"
        "  \"#{touches} one=#{one.inspect} two=#{two.inspect} left=#{i.finger_left.inspect} right=#{i.finger_right.inspect}\"";
    GameRun r = run_script(probe_game(probe, 21), script);
    ASSERT_TRUE(r.exited) << r.err;
    // Lifting finger 1 at tick 16 clears finger_one and left, but finger 2 stays finger_two with
    // its order of 1.
    EXPECT_EQ(said(log()), (std::vector<std::string>{
                               "10 [[320.0, 360.0, 0, true]] one=0 two=nil left={:x=>320.0, :y=>360.0, :w=>1, :h=>1} "
                               "right=nil",
                               "11 [[320.0, 360.0, 0, false]] one=0 two=nil left={:x=>320.0, :y=>360.0, :w=>1, :h=>1} "
                               "right=nil",
                               "12 [[320.0, 360.0, 0, false], [960.0, 540.0, 1, true]] one=0 two=1 "
                               "left={:x=>320.0, :y=>360.0, :w=>1, :h=>1} right={:x=>960.0, :y=>540.0, :w=>1, :h=>1}",
                               "13 [[320.0, 360.0, 0, false], [960.0, 540.0, 1, false]] one=0 two=1 "
                               "left={:x=>320.0, :y=>360.0, :w=>1, :h=>1} right={:x=>960.0, :y=>540.0, :w=>1, :h=>1}",
                               // On the middle line the finger marks neither half.
                               "14 [[320.0, 360.0, 0, false], [640.0, 540.0, 1, false]] one=0 two=1 "
                               "left={:x=>320.0, :y=>360.0, :w=>1, :h=>1} right={:x=>960.0, :y=>540.0, :w=>1, :h=>1}",
                               "15 [[320.0, 360.0, 0, false], [640.0, 540.0, 1, false]] one=0 two=1 "
                               "left={:x=>320.0, :y=>360.0, :w=>1, :h=>1} right={:x=>960.0, :y=>540.0, :w=>1, :h=>1}",
                               "16 [[640.0, 540.0, 1, false]] one=nil two=1 left=nil right={:x=>960.0, :y=>540.0, :w=>1, :h=>1}",
                               "17 [[640.0, 540.0, 1, false]] one=nil two=1 left=nil right={:x=>960.0, :y=>540.0, :w=>1, :h=>1}",
                               "18 [] one=nil two=nil left=nil right=nil",
                               // Every finger lifted: the next one is finger one again.
                               "20 [[960.0, 180.0, 0, true]] one=0 two=nil left=nil right={:x=>960.0, :y=>180.0, :w=>1, :h=>1}",
                               "21 [[960.0, 180.0, 0, false]] one=0 two=nil left=nil right={:x=>960.0, :y=>180.0, :w=>1, :h=>1}",
                           }))
        << log();
}

}  // namespace
