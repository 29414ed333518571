// Input through the engine's bridge, end to end: the development input hook
// (KORVEX_INPUT_SCRIPT) feeds events and virtual controllers to the real
// executable, and the games below define the bridge methods themselves, so
// what is pinned is the engine's side of the bridge.
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "input_game.hpp"

namespace {

// Logs every call of the named bridge methods as "<game tick> name(args)"
// from the game's tick, so each line shows the tick that saw the call, and
// keeps their names in $seen for `hold` (Ruby run at the end of every tick,
// e.g. hold_at(10) { $seen.include?('x') }); quits at quit_at.
std::string recording_game(const std::vector<std::string>& methods, int quit_at, const std::string& hold = "") {
    // The names go into a %w[] list, which splits on whitespace, so the trailing space does no
    // harm.
    std::string list;
    for (const auto& m : methods) list += m + " ";
    // Each listed method is replaced by one that adds its name to $seen and its call to $calls,
    // with Strings shown raw and other arguments through inspect. The game's tick says and then
    // clears whatever was recorded, so each line carries the number of the first game tick after
    // the call. The hold text runs after the clear, and the game quits on the tick whose count
    // equals quit_at.
    return std::string(kInputGamePrelude) +
           "$calls = []\n"
           "$seen = []\n"
           "class Lumo::Runtime\n"
           "  %w[" + list + "].each do |m|\n"
           "    define_method(m) { |*a| $seen << m; $calls << \"#{m}(#{a.map { |v| v.is_a?(String) ? v : v.inspect }.join(', ')})\" }\n"
           "  end\n"
           "end\n"
           "def tick args\n"
           "  $calls.each { |c| say \"#{Kernel.tick_count} #{c}\" }\n"
           "  $calls.clear\n" + hold + "\n"
           "  $lumo.request_quit if Kernel.tick_count == " + std::to_string(quit_at) + "\n"
           "end\n";
}

// regex_search matches the pattern anywhere in a line; the kept lines stay in log order, and the
// pattern is compiled once for all of them.
std::vector<std::string> matching(const std::vector<std::string>& lines, const std::string& pattern) {
    std::vector<std::string> out;
    std::regex re(pattern);
    for (const auto& l : lines)
        if (std::regex_search(l, re)) out.push_back(l);
    return out;
}

// Only names the fixture: run_script, log and said come from InputGameTest.
class Input : public InputGameTest {};

// Each script line is "<tick> <event> <args>", and a line starting with # is skipped. The repeated
// key_down stands for an auto-repeat and must reach the bridge twice.
TEST_F(Input, KeysTextMouseAndWheelReachTheBridgeInTheTickTheyAreDueAt) {
    const std::string script =
        "# keys, with an auto-repeat\n"
        "3 key_down a\n"
        "3 key_down a\n"
        "4 key_up a\n"
        "4 key_down Left Shift\n"
        "5 text héllo\n"
        "6 mouse_move 512 288\n"
        "6 mouse_down left 512 288\n"
        "7 mouse_up left 512 288\n"
        "7 mouse_move 256 144\n"
        "8 wheel 0 -2\n"
        "8 wheel 1 0\n"
        "9 mouse_down sideways 1 1\n";
    // The game quits at tick 10, after the last event, which is due at tick 9.
    GameRun r = run_script(recording_game({"key_down_raw", "key_up_raw", "textinput", "mouse_move_relative",
                                           "mouse_button_pressed", "mouse_button_up", "mouse_wheel"},
                                          10),
                           script);
    ASSERT_TRUE(r.exited) << r.err;
    // In the expected calls, 97 is the keycode of a, and 1073742049 with modifier 1 is SDL's left
    // shift. The first relative move has a delta equal to its position, as if from 0,0; the second
    // moves from 640,360 to 320,180, giving -320,-180.
    EXPECT_EQ(r.exit_status, 0);
    // The dummy window is 1024 x 576 showing the 1280 x 720 canvas: window
    // pixels are scaled by 1.25 on the way, as SDL does for a real mouse.
    EXPECT_EQ(said(log()), (std::vector<std::string>{
                               "3 key_down_raw(97, 0)", "3 key_down_raw(97, 0)", "4 key_up_raw(97, 0)",
                               "4 key_down_raw(1073742049, 1)", "5 textinput(héllo)",
                               "6 mouse_move_relative(640, 360, 640, 360)", "6 mouse_button_pressed(1)",
                               "7 mouse_button_up(1)", "7 mouse_move_relative(320, 180, -320, -180)",
                               "8 mouse_wheel(0, -2, false)", "8 mouse_wheel(1, 0, false)"}))
        << log();
    // The thirteenth script line, counting the comment, names a button the hook does not know. It
    // is logged and skipped, which is why tick 9 has no call.
    EXPECT_TRUE(contains_line_with(log(), "Input script line 13 skipped: unknown mouse button")) << log();
}

TEST_F(Input, ABridgeMethodThatRaisesDoesNotStopTheEventsAfterIt) {
    // The reopened class overrides only key_down_raw: it raises for 97 and records just the key
    // for anything else.
    std::string game = recording_game({"key_up_raw"}, 6) + R"rb(
class Lumo::Runtime
  def key_down_raw(key, mod)
    raise "no key #{key}" if key == 97
    $calls << "key_down_raw(#{key})"
  end
end
)rb";
    // All three events are due at tick 3, so the press of b and the release of a are handled after
    // the raise in the same batch.
    GameRun r = run_script(game, "3 key_down a\n3 key_down b\n3 key_up a\n");
    ASSERT_TRUE(r.exited) << r.err;
    // The press of a leaves no line because the raise comes before the recording; the later events
    // still arrive in order.
    EXPECT_EQ(said(log()), (std::vector<std::string>{"3 key_down_raw(98)", "3 key_up_raw(97, 0)"})) << log();
    // The Ruby error's message reaches the engine's stderr.
    EXPECT_NE(r.err.find("no key 97"), std::string::npos) << r.err;
}

TEST_F(Input, AProductionBuildIgnoresTheInputScript) {
    // log.stdout sends the log to r.out, where these checks read it.
    GameRun r = run_script(recording_game({"key_down_raw"}, 6), "3 key_down a\n",
                           {"--production", "--set", "log.stdout", "true"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(contains_line_with(r.out, "KORVEX_INPUT_SCRIPT is ignored in a production build.")) << r.out;
    // The recorded method never appearing shows the press was never delivered, while the game
    // still reaches its quit at tick 6.
    EXPECT_FALSE(contains_line_with(r.out, "key_down_raw")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "Quit requested")) << r.out;
}

TEST_F(Input, TheFirstFingerDoublesAsTheMouse) {
    // Finger positions are fractions of the screen, so 0.5, 0.25 and 0.75 land at 640, 320 and 960
    // across the 1280-wide canvas and at 360 or 180 down the 720-high one.
    const std::string script =
        "3 finger_down 1 0.5 0.5\n"
        "4 finger_down 2 0.25 0.25\n"
        "5 finger_up 1 0.5 0.5\n"
        "6 finger_move 2 0.75 0.5\n"
        "6 finger_up 2 0.75 0.5\n";
    GameRun r = run_script(recording_game({"finger_down", "finger_move", "finger_up", "mouse_move",
                                           "mouse_move_relative", "mouse_button_pressed", "mouse_button_up"},
                                          7),
                           script);
    ASSERT_TRUE(r.exited) << r.err;
    // Fingers are numbered 0 and 1 in order of arrival, not by the script's ids. Only finger 0
    // adds a mouse move, press and release, with its release before its finger_up; finger 1 moves
    // no mouse even after finger 0 lifts, and mouse_move_relative is never called.
    EXPECT_EQ(said(log()), (std::vector<std::string>{"3 finger_down(0, 640, 360)", "3 mouse_move(640, 360)",
                                                     "3 mouse_button_pressed(1)", "4 finger_down(1, 320, 180)",
                                                     "5 mouse_button_up(1)", "5 finger_up(0)",
                                                     "6 finger_move(1, 960, 360)", "6 finger_up(1)"}))
        << log();
}

TEST_F(Input, GamepadsTakePlayerSlotsAndReportKeysStickAndTriggerThresholds) {
    // Five pads arrive for four player slots. Pad 1 presses a from tick 20 to 23, pad 0's left
    // stick crosses the threshold both ways, its right trigger goes full and back, and pad 0 is
    // unplugged at tick 50.
    const std::string script =
        "2 pad_attach 0 Pad Zero\n"
        "2 pad_attach 1 Pad One\n"
        "4 pad_attach 2\n"
        "4 pad_attach 3\n"
        "6 pad_attach 4 Pad Five\n"
        "20 pad_button 1 a 1\n"
        "23 pad_button 1 a 0\n"
        "30 pad_axis 0 leftx 20000\n"
        "31 pad_axis 0 leftx 20001\n"
        "32 pad_axis 0 leftx -20001\n"
        "33 pad_axis 0 leftx 0\n"
        "40 pad_axis 0 righttrigger 32767\n"
        "41 pad_axis 0 righttrigger -32768\n"
        "50 pad_detach 0\n";
    // The raw joystick methods are recorded only so their absence can be checked;
    // left_analog_x_player_1 shows the stick values.
    std::vector<std::string> methods = {"controller_key_down", "controller_key_held", "controller_key_up",
                                        "rawjoystick_connected", "rawjoystick_disconnected", "left_analog_x_player_1"};
    for (const char* n : {"one", "two", "three", "four"}) {
        methods.push_back(std::string("controller_") + n + "_connected");
        methods.push_back(std::string("controller_") + n + "_disconnected");
    }
    // The presses wait for the four players; the quit waits for the unplug,
    // which the fifth pad's refusal comes before.
    GameRun r = run_script(recording_game(methods, 60,
                                          "  hold_at(10) { $seen.include?('controller_four_connected') }\n"
                                          "  hold_at(60) { $seen.include?('controller_one_disconnected') }"),
                           script);
    ASSERT_TRUE(r.exited) << r.err;
    const std::string text = log();
    const auto lines = said(text);
    std::vector<std::string> slots;
    // Keeps only the slot connect and disconnect calls, without their tick prefix, so only their
    // order is compared.
    for (const auto& l : matching(lines, "controller_(one|two|three|four)_")) slots.push_back(l.substr(l.find(' ') + 1));
    EXPECT_EQ(slots, (std::vector<std::string>{"controller_one_connected()", "controller_two_connected()",
                                               "controller_three_connected()", "controller_four_connected()",
                                               "controller_one_disconnected()"}))
        << text;
    // Each of the four slots logs its own assignment.
    for (int p = 1; p <= 4; p++) EXPECT_TRUE(contains_line_with(text, "  Assigned to: player " + std::to_string(p)));
    EXPECT_TRUE(contains_line_with(text, "No available controller slots, ignoring.")) << text;
    // Pad 0 ("Pad Zero") took player one, so unplugging it frees slot one.
    EXPECT_TRUE(contains_line_with(text, "This was player one's controller.")) << text;
    EXPECT_TRUE(contains_line_with(text, "(Pad Zero)")) << text;
    // Recognised pads never take the raw joystick path with config_ui 0.
    EXPECT_TRUE(matching(lines, "rawjoystick_connected").empty()) << text;

    // A held for three polls (ticks 20-22), each state a tick later.
    EXPECT_EQ(matching(lines, "controller_key_\\w+\\(2, 15\\)"),
              (std::vector<std::string>{"21 controller_key_down(2, 15)", "22 controller_key_held(2, 15)",
                                        "23 controller_key_held(2, 15)", "24 controller_key_up(2, 15)"}))
        << text;
    // 20000 is not beyond the threshold, 20001 and -20001 are; the trigger
    // at full press counts as r2.
    EXPECT_EQ(matching(lines, "controller_key_\\w+\\(1, (3|4|23)\\)"),
              (std::vector<std::string>{"32 controller_key_down(1, 4)", "33 controller_key_down(1, 3)",
                                        "33 controller_key_up(1, 4)", "34 controller_key_up(1, 3)",
                                        "41 controller_key_down(1, 23)", "42 controller_key_up(1, 23)"}))
        << text;
    // Stick values arrive in the tick that polled them.
    for (const char* expected : {"30 left_analog_x_player_1(20000)", "31 left_analog_x_player_1(20001)",
                                 "32 left_analog_x_player_1(-20001)", "33 left_analog_x_player_1(0)"}) {
        // Each expected line is looked for anywhere, since other calls share those ticks.
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << text;
    }
}

TEST_F(Input, RawJoysticksPassThroughAndTheIgnoredDeviceIsNeverOpened) {
    // The second device is logged with ignore=true and is never opened, so none of its events
    // reach the game.
    const std::string script =
        "2 joy_attach 0 2 4 1 Old Stick\n"
        "3 joy_attach 1 1 1 0 vendor=0x46D product=0xC626 Space Mouse\n"
        "10 joy_button 0 3 1\n"
        "12 joy_axis 0 1 -500\n"
        "14 joy_hat 0 0 1\n"
        "16 joy_button 0 3 0\n"
        "20 joy_detach 0\n";
    // The stick's inputs wait for its arrival; the quit for its departure,
    // which every event of the stick comes before.
    GameRun r = run_script(recording_game({"rawjoystick_connected", "rawjoystick_disconnected", "rawjoystick_axis",
                                           "rawjoystick_hat", "rawjoystick_button"},
                                          30,
                                          "  hold_at(5) { $seen.include?('rawjoystick_connected') }\n"
                                          "  hold_at(30) { $seen.include?('rawjoystick_disconnected') }"),
                           script);
    ASSERT_TRUE(r.exited) << r.err;
    const std::string text = log();
    std::vector<std::string> calls;
    for (const auto& l : said(text)) calls.push_back(l.substr(l.find(' ') + 1));
    ASSERT_FALSE(calls.empty()) << text;
    std::smatch m;
    // The first call is the stick's arrival: its jid in digits, its name and a 32-digit hex GUID.
    ASSERT_TRUE(std::regex_match(calls[0], m, std::regex(R"(rawjoystick_connected\((\d+), Old Stick, ([0-9a-f]{32})\))")))
        << calls[0];
    // The jid is kept as text to pick out this stick's later calls.
    const std::string jid = m[1];
    // Only this stick's calls: the hook itself holds the ignored device open
    // to drive it, so SDL reports that one's resting values too. SDL also
    // reports an axis's resting value before its first movement.
    std::vector<std::string> mine;
    for (const auto& c : calls) {
        // A call belongs to the stick when its arguments start with the jid or are only the jid.
        if (c.find("(" + jid + ",") == std::string::npos && c.find("(" + jid + ")") == std::string::npos) continue;
        // Axis calls with value 0 are resting values and are dropped, as the comment above
        // explains.
        if (std::regex_match(c, std::regex(R"(rawjoystick_axis\(\d+, \d+, 0\))"))) continue;
        mine.push_back(c);
    }
    // Button, axis, hat and release follow the script's ticks in order, and the hat returns to 0
    // just before the disconnect.
    EXPECT_EQ(mine, (std::vector<std::string>{calls[0], "rawjoystick_button(" + jid + ", 3, true)",
                                              "rawjoystick_axis(" + jid + ", 1, -500)",
                                              "rawjoystick_hat(" + jid + ", 0, 1)",
                                              "rawjoystick_button(" + jid + ", 3, false)",
                                              // SDL recentres a device as it goes
                                              "rawjoystick_hat(" + jid + ", 0, 0)",
                                              "rawjoystick_disconnected(" + jid + ")"}))
        << text;
    EXPECT_TRUE(contains_line_with(text, "name='Space Mouse' vendor=0x46D, product=0xC626, ignore=true")) << text;
    // No open line for the ignored device shows the engine left it closed.
    EXPECT_FALSE(contains_line_with(text, "Opened joystick 'Space Mouse'")) << text;
    EXPECT_TRUE(contains_line_with(text, "name='Old Stick' vendor=0x0, product=0x0, ignore=false")) << text;
    EXPECT_TRUE(contains_line_with(text, "Joystick jid " + jid + " disconnected.")) << text;
}

TEST_F(Input, ConfigUiDecidesWhetherAGamepadIsAPlayerOrARawJoystick) {
    // Each case pairs a controller.config_ui value with whether the pad should become player one
    // and whether it should arrive as a raw joystick.
    struct Case {
        const char* config_ui;
        bool player, raw;
    };
    for (const Case& c : {Case{"-1", true, false}, Case{"0", true, false}, Case{"1", false, true}}) {
        // SCOPED_TRACE adds the value to any failure in this iteration.
        SCOPED_TRACE(c.config_ui);
        // SDL reports the pad as a joystick, then as a gamepad; the engine
        // logs the second before it answers it. The run stops there (the
        // game never quits), whenever the pad arrives.
        GameRun r = run_script(recording_game({"controller_one_connected", "rawjoystick_connected"}, -1),
                               "2 pad_attach 0 Pad\n", {"--set", "controller.config_ui", c.config_ui},
                               "Game controller connect:");
        ASSERT_TRUE(r.exited) << r.err;
        const auto lines = said(log());
        // With -1 the pad still becomes player one; only the log line checked below shows
        // configuration was skipped.
        EXPECT_EQ(!matching(lines, "controller_one_connected").empty(), c.player) << log();
        // The raw check requires the name Pad, so other joystick arrivals do not count.
        EXPECT_EQ(!matching(lines, "rawjoystick_connected\\(\\d+, Pad, ").empty(), c.raw) << log();
        if (std::string(c.config_ui) == "-1") {
            EXPECT_TRUE(contains_line_with(log(), "cvar_controller_config_ui is set to not configure them. Ignoring."));
        }
    }
}

TEST_F(Input, ConfigurationScreenCallsSaveMappingsAndTurnAJoystickIntoAPlayer) {
    // The game notes the pad's raw arrival and, at tick 10, tries one malformed and one valid
    // mapping and converts the raw stick to a controller. At tick 11 it closes a jid no device
    // has, and at tick 20 it quits once player one has connected.
    std::string game = std::string(kInputGamePrelude) + R"(
class Lumo::Runtime
  def rawjoystick_connected(jid, name, guid); say "raw #{name}"; $jid = jid; end
  def controller_one_connected; say "player one"; $player_one = true; end
end
def tick args
  # The pad arrives, and the converted joystick returns as a pad, through
  # the main thread's event queue: waited for, however late.
  hold_at(10) { $jid }
  hold_at(20) { $player_one }
  if Kernel.tick_count == 10
    say "refused #{$lumo.ffi_misc.add_controller_config('not a mapping').inspect}"
    say "saved #{$lumo.ffi_misc.add_controller_config("03000000aaaa0000bbbb000000000000,Evil\r\nPad,a:b0,").inspect}"
    $lumo.ffi_misc.convert_rawjoystick_to_controller($jid)
  end
  $lumo.ffi_misc.close_raw_joystick(12345) if Kernel.tick_count == 11
  $lumo.request_quit if Kernel.tick_count == 20
end
)";
    // config_ui 1 makes the pad arrive as a raw joystick first, as the previous test shows.
    GameRun r = run_script(game, "2 pad_attach 0 Pad\n", {"--set", "controller.config_ui", "1"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    // The malformed mapping is refused and the valid one saved. The conversion brings player one,
    // and closing an unknown jid still lets the run exit with status 0.
    EXPECT_EQ(said(log()), (std::vector<std::string>{"raw Pad", "refused false", "saved true", "player one"})) << log();
    EXPECT_TRUE(contains_line_with(log(), "  Assigned to: player 1")) << log();
    // Beside the executable in a development build; the line break in the
    // name would otherwise have made a line of its own.
    EXPECT_EQ(read_file("user_controller_mappings.txt"), "03000000aaaa0000bbbb000000000000,Evil  Pad,a:b0,\r\n");
}

TEST_F(Input, EachTickCallsTheBridgeInOrderBeforeTheGameTick) {
    // The bridge methods are replaced by ones that append their names to $order, and
    // device_and_render_sizes also keeps its arguments. The wrapped __sdl_tick__ says the tick
    // count and the calls since the previous one, then runs the engine's own, so each line lists
    // one iteration's bridge calls.
    std::string game = std::string(kInputGamePrelude) + R"(
$order = []
class Lumo::Runtime
  names = %w[current_fps controller_key_down controller_key_held controller_key_up key_down_raw key_up_raw
             left_controller_position right_controller_position headset_position device_and_render_sizes set_resize_occurred]
  %w[left right].each { |s| %w[x y].each { |a| (1..4).each { |p| names << "#{s}_analog_#{a}_player_#{p}" } } }
  names.each { |m| define_method(m) { |*a| $order << m; $sizes = a if m == 'device_and_render_sizes' } }
  alias_method :sdl_tick_before_order, :__sdl_tick__
  def __sdl_tick__(ms)
    say "#{Kernel.tick_count}: #{$order.join(' ')} __sdl_tick__"
    $order.clear
    sdl_tick_before_order(ms)
  end
end
def tick args
  # The pad's keys (tick 20) wait for the pad.
  hold_at(5) { args.inputs.controller_one.connected }
  args.outputs.solids << [0, 0, 10, 10]
  # A new grid origin is a canvas change the engine reports once.
  $lumo.ffi_draw.set_grid(0, 0, 1) if Kernel.tick_count == 10
  say "sizes #{$sizes.inspect}" if Kernel.tick_count == 40
  $lumo.request_quit if Kernel.tick_count == 40
end
)";
    // start is never released, so its held state runs on into ticks 21 and 22, where the a key
    // arrives; this gives an iteration with both kinds of key.
    GameRun r = run_script(game, "2 pad_attach 0\n20 pad_button 0 start 1\n21 key_down a\n22 key_up a\n");
    ASSERT_TRUE(r.exited) << r.err;
    const std::string text = log();
    std::vector<std::string> analogs;
    for (int p = 1; p <= 4; p++)
        for (const char* a : {"left_analog_x", "left_analog_y", "right_analog_x", "right_analog_y"})
            analogs.push_back(std::string(a) + "_player_" + std::to_string(p));
    // rank places each name in the required order. Any other name gets -1 and fails either the
    // order check or the check that current_fps comes first.
    auto rank = [](const std::string& name) {
        if (name == "current_fps") return 0;
        if (name.rfind("controller_key_", 0) == 0) return 1;
        if (name.rfind("key_", 0) == 0) return 2;
        if (name.find("_analog_") != std::string::npos) return 3;
        if (name.find("_position") != std::string::npos) return 4;
        if (name == "device_and_render_sizes") return 5;
        if (name == "set_resize_occurred") return 6;
        if (name == "__sdl_tick__") return 7;
        return -1;
    };
    int ticks = 0, with_keys_and_events = 0, with_sizes = 0;
    std::vector<std::string> lines = said(text);
    ASSERT_FALSE(lines.empty()) << text;
    // The tick-40 sizes line is said after that tick's order line, so it is the last one.
    EXPECT_EQ(lines.back(), "sizes [0, 1280, 720, 0, 1280, 720, 0, 0, 1280, 720, 1.0, 100]") << text;
    // Removing it leaves only order lines.
    lines.pop_back();
    int sizes_after_grid = 0;
    for (const auto& line : lines) {
        // The names follow the colon after the tick number.
        std::istringstream in(line.substr(line.find(':') + 1));
        std::vector<std::string> names;
        for (std::string n; in >> n;) names.push_back(n);
        ticks++;
        // last starts at -1 so the first name passes; each name must rank no lower than the one
        // before.
        int last = -1;
        std::vector<std::string> seen_analogs, poses;
        for (const auto& n : names) {
            EXPECT_GE(rank(n), last) << line;
            last = rank(n);
            if (rank(n) == 3) seen_analogs.push_back(n);
            if (rank(n) == 4) poses.push_back(n);
        }
        EXPECT_EQ(names.front(), "current_fps") << line;
        // All sixteen analog methods appear every iteration, player by player, each as left x,
        // left y, right x, right y.
        EXPECT_EQ(seen_analogs, analogs) << line;
        EXPECT_EQ(poses, (std::vector<std::string>{"left_controller_position", "right_controller_position",
                                                   "headset_position"}))
            << line;
        // The resize report is called exactly once every iteration, whether or not anything
        // changed.
        EXPECT_EQ(std::count(names.begin(), names.end(), "set_resize_occurred"), 1) << line;
        bool keys = std::find_if(names.begin(), names.end(), [&](auto& n) { return rank(n) == 1; }) != names.end();
        bool events = std::find_if(names.begin(), names.end(), [&](auto& n) { return rank(n) == 2; }) != names.end();
        with_keys_and_events += keys && events;
        const bool sizes = std::count(names.begin(), names.end(), "device_and_render_sizes") > 0;
        with_sizes += sizes;
        // stoi reads the leading tick number and stops at the colon.
        const int game_tick = std::stoi(line);
        // The grid changes at tick 10, and its report is looked for in ticks 10 to 14.
        sizes_after_grid += sizes && game_tick >= 10 && game_tick <= 14;
    }
    // More than 30 order lines means the order was checked across most of the 40 ticks.
    EXPECT_GT(ticks, 30) << text;
    EXPECT_GE(with_keys_and_events, 1) << text;
    // Reported after the renderer has seen the new grid, and not again
    // without a change (the first grid may come before the game's methods).
    EXPECT_EQ(sizes_after_grid, 1) << text;
    // At most two reports in all: one for an early first grid and one after tick 10.
    EXPECT_LE(with_sizes, 2) << text;
}

TEST_F(Input, LosingFocusMakesTheMainLoopSleepInTheBackground) {
    // The game keeps the render rate from current_fps, says it at ticks 100 and 280, and says each
    // focus change; the script takes focus away at tick 101.
    std::string game = std::string(kSay) + R"(
class Lumo::Runtime
  def current_fps(sim, render); $render_fps = render; end
  def window_keyboard_focus_changed(gained); say "focus #{gained}"; end
end
def tick args
  args.outputs.solids << [Kernel.tick_count % 100, 0, 10, 10]
  say "before #{$render_fps}" if Kernel.tick_count == 100
  # The render rate spans the last eight windows of at least 125 ms: three
  # seconds on, none from before the focus went is left.
  say "after #{$render_fps}" if Kernel.tick_count == 280
  $lumo.request_quit if Kernel.tick_count == 280
end
)";
    // renderer.background_sleep is set to 200, which the check below treats as 200 ms of sleep in
    // each iteration without focus.
    GameRun r = run_script(game, "101 focus_lost\n", {"--set", "renderer.background_sleep", "200"});
    ASSERT_TRUE(r.exited) << r.err;
    const auto lines = said(log());
    // Exactly three lines: before, the focus change, and after.
    ASSERT_EQ(lines.size(), 3u) << log();
    EXPECT_EQ(lines[1], "focus false");
    // substr(7) skips "before ", and substr(6) skips "after ".
    const int before = std::stoi(lines[0].substr(7));
    const int after = std::stoi(lines[2].substr(6));
    // 200 ms asleep in every iteration leaves five pictures a second.
    EXPECT_LE(after, 6) << log();
    // With focus, the rate was more than twice the one it ends at.
    EXPECT_GT(before, after * 2) << log();
}

}  // namespace
