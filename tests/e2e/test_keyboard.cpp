// The keyboard as a game sees it through args.inputs.keyboard, with keys
// played by the input hook through the real engine: names and text of
// keys with modifiers, the life of a key over ticks, directions, the
// read-and-clear names, and releases that leave nothing held.
#include "input_game.hpp"

namespace {

class Keyboard : public InputGameTest {};

// The tables in one line, for ticks where any of them holds a key.
const char* const kTablesProbe =
    "  d = kb.key_down.truthy_keys; h = kb.key_held.truthy_keys; u = kb.key_up.truthy_keys\n"
    "  return nil if d.empty? && h.empty? && u.empty?\n"
    "  \"down=#{d} held=#{h} up=#{u}\"";

TEST_F(Keyboard, KeysWithModifiersGiveTheirNamesAndText) {
    const std::string script =
        "10 key_down Left Shift\n"
        "11 key_down 1\n"
        "12 key_up 1\n"
        "12 key_up Left Shift\n"
        "13 key_down 1\n"
        "14 key_up 1\n"
        // Num Lock on does not undo Shift.
        "15 key_down Numlock\n"
        "15 key_up Numlock\n"
        "16 key_down Right Shift\n"
        "17 key_down a\n"
        "18 key_up a\n"
        "18 key_down 3\n"
        "19 key_up 3\n"
        "19 key_down -\n"
        "20 key_up -\n"
        // Shift with Ctrl types the plain character.
        "20 key_down Left Ctrl\n"
        "21 key_down 1\n"
        "22 key_up 1\n"
        "22 key_up Left Ctrl\n"
        "22 key_up Right Shift\n"
        // Caps Lock alone does not shift.
        "23 key_down CapsLock\n"
        "24 key_down a\n"
        "25 key_up a\n"
        "25 key_down -\n"
        "26 key_up -\n"
        "26 key_down Left\n"
        "27 key_up Left\n"
        "27 key_down Return\n"
        "28 key_up Return\n"
        "28 key_down ²\n"
        "29 key_up ²\n"
        // No names: function keys, the keypad, characters without a name.
        "30 key_down F1\n"
        "31 key_down Keypad 1\n"
        "32 key_down é\n";
    const std::string probe =
        "  d = kb.key_down\n"
        "  d.truthy_keys.empty? ? nil : \"#{d.truthy_keys - [:char, :raw_key]} #{d.char.inspect}\"";
    // "²" is one of the console's keys: a disabled console leaves it to the game.
    GameRun r = run_script(probe_game(probe, 34, "$lumo.disable_console\n"), script);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(said(log()), (std::vector<std::string>{
                               "10 [:shift_left, :shift] nil",
                               "11 [:exclamation_point] \"!\"",
                               "13 [:one] \"1\"",
                               "16 [:shift, :shift_right] nil",
                               "17 [:a] \"A\"",
                               "18 [:hash] \"#\"",
                               "19 [:underscore] \"_\"",
                               "20 [:control_left, :control] nil",
                               "21 [:one] \"1\"",
                               "24 [:a] \"a\"",
                               "25 [:hyphen, :minus] \"-\"",
                               "26 [:left] nil",
                               "27 [:enter] \"\\r\"",
                               "28 [:superscript_two] \"\\xc2\\xb2\"",  // "²" in UTF-8
                           }))
        << log();
}

TEST_F(Keyboard, AKeyIsDownInItsFirstTickHeldAfterAndUpInTheTickOfItsRelease) {
    const std::string script =
        "10 key_down a\n"
        "12 key_down a\n"  // auto-repeat
        "13 key_up a\n"
        // Pressed and released between the same two ticks: only released.
        "20 key_down b\n"
        "20 key_up b\n";
    GameRun r = run_script(probe_game(std::string(kTablesProbe) + " + \" a=#{kb.key_down.a || kb.key_held.a || kb.key_up.a}\"", 24),
                           script);
    ASSERT_TRUE(r.exited) << r.err;
    // The tables hold the game tick at which the key was set: the press is
    // set before tick 10 runs (tick 9), the hold at the end of tick 10.
    EXPECT_EQ(said(log()), (std::vector<std::string>{
                               "10 down=[:char, :raw_key, :a] held=[] up=[] a=9",
                               "11 down=[] held=[:char, :raw_key, :a] up=[] a=10",
                               // The repeat refreshes the text and code of the last key only.
                               "12 down=[:char, :raw_key] held=[:char, :raw_key, :a] up=[] a=10",
                               "13 down=[] held=[] up=[:a, :char, :raw_key] a=12",
                               "20 down=[] held=[] up=[:char, :raw_key, :b] a=false",
                           }))
        << log();
}

TEST_F(Keyboard, DirectionsComeFromArrowsAndWasd) {
    const std::string script =
        "10 key_down Left\n"
        "13 key_up Left\n"
        "20 key_down Left\n"
        "20 key_down Up\n"
        "23 key_up Left\n"
        "23 key_up Up\n"
        "30 key_down d\n"
        "31 key_down s\n"
        "32 key_up d\n"
        "32 key_up s\n"
        "40 key_down Left\n"
        "40 key_down Right\n"
        "42 key_up Left\n"
        "42 key_up Right\n";
    const std::string probe =
        "  return nil if kb.left_right == 0 && kb.up_down == 0 && kb.key_down.truthy_keys.empty?\n"
        "  v = kb.directional_vector\n"
        "  \"#{kb.left_right} #{kb.up_down} #{(v && [v.x.round(4), v.y.round(4)]).inspect} #{kb.directional_angle.inspect} \" \\\n"
        "  \"#{[kb.left_arrow, kb.up_arrow, kb.right_arrow, kb.down_arrow].map { |k| k ? 1 : 0 }.join}\"";
    GameRun r = run_script(probe_game(probe, 44), script);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(said(log()), (std::vector<std::string>{
                               // An arrow counts from the tick after its press through its release.
                               "10 0 0 nil nil 0000",
                               "11 -1 0 [-1, 0] 180.0 1000",
                               "12 -1 0 [-1, 0] 180.0 1000",
                               "13 -1 0 [-1, 0] 180.0 1000",
                               "20 0 0 nil nil 0000",
                               "21 -1 1 [-0.7071, 0.7071] 135.0 1100",
                               "22 -1 1 [-0.7071, 0.7071] 135.0 1100",
                               "23 -1 1 [-0.7071, 0.7071] 135.0 1100",
                               // A letter counts from its press, and not in the tick of its release.
                               "30 1 0 [1, 0] 0.0 0000",
                               "31 1 -1 [0.7071, -0.7071] -45.0 0000",
                               "40 0 0 nil nil 0000",
                               "41 -1 0 [-1, 0] 180.0 1010",
                               "42 -1 0 [-1, 0] 180.0 1010",
                           }))
        << log();
}

TEST_F(Keyboard, BangNamesReadOnceCtrlNamesNeedControlAndUnknownNamesAreExplained) {
    const std::string script =
        "10 key_down a\n"
        "11 key_up a\n"
        "20 key_down Left Ctrl\n"
        "22 key_down s\n"
        "23 key_up s\n"
        "24 key_down s\n"
        "25 key_up Left Ctrl\n"
        "26 key_up s\n"
        "27 key_down s\n"
        "28 key_up s\n";
    const std::string probe =
        "  if Kernel.tick_count == 10\n"
        "    return \"#{[kb.key_down.a!, kb.key_down.a!, kb.key_down.a, kb.a, kb.key_down.any?([:a!])]}\"\n"
        "  end\n"
        "  if Kernel.tick_count == 5\n"
        "    texts = [-> { kb.key_down.spacebar }, -> { kb.spacebar }, -> { args.keyboard.key_held.shi! }].map do |f|\n"
        "      begin; f.call; rescue => e; e.message.lines.last(2).join.inspect; end\n"
        "    end\n"
        "    return texts.join(' | ')\n"
        "  end\n"
        "  kb.ctrl_s ? \"ctrl_s #{kb.control.inspect}\" : nil";
    GameRun r = run_script(probe_game(probe, 30), script);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(said(log()),
              (std::vector<std::string>{
                  "5 \"There is no key on the keyboard called :spacebar. Did you mean :space (\\\"\\\")?.\\n"
                  "Full list of available keys =:points_up:=.\\n\" | "
                  "\"There is no key on the keyboard called :spacebar. Did you mean :space (\\\"\\\")?.\\n"
                  "Full list of available keys =:points_up:=.\\n\" | "
                  "\"There is no key on the keyboard called :shi. Did you mean :shift_left (raw_key == 1073742049), "
                  ":shift (raw_key == 1073742049), :shift_right (raw_key == 1073742053)?.\\n"
                  "Full list of available keys =:points_up:=.\\n\"",
                  "10 [9, false, false, nil, false]",
                  // Only the ticks in which s goes down while Ctrl is down or held.
                  "22 ctrl_s 20",
                  "24 ctrl_s 20",
              }))
        << log();
}

TEST_F(Keyboard, ReleasesLeaveNothingHeldWhateverTheModifiersDidMeanwhile) {
    const std::string script =
        // Shift down, 1 down ("!"), Shift up, 1 up.
        "10 key_down Left Shift\n"
        "11 key_down 1\n"
        "12 key_up Left Shift\n"
        "13 key_up 1\n"
        // 1 down, Shift down while 1 repeats ("!"), 1 up, Shift up.
        "20 key_down 1\n"
        "21 key_down Left Shift\n"
        "21 key_down 1\n"
        "22 key_up 1\n"
        "23 key_up Left Shift\n"
        // Both Shift keys: shift stays while either is down.
        "30 key_down Left Shift\n"
        "30 key_down Right Shift\n"
        "32 key_up Left Shift\n"
        "34 key_up Right Shift\n"
        // The window loses focus with a key down: nothing stays held.
        "40 key_down a\n"
        "42 focus_lost\n"
        "44 focus_gained\n";
    GameRun r = run_script(probe_game(std::string("  return \"focus=#{kb.has_focus}\" if Kernel.tick_count == 45\n") +
                                          kTablesProbe,
                                      46),
                           script);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(said(log()), (std::vector<std::string>{
                               "10 down=[:raw_key, :shift_left, :shift] held=[] up=[]",
                               "11 down=[:char, :raw_key, :exclamation_point] held=[:raw_key, :shift_left, :shift] up=[]",
                               "12 down=[] held=[:raw_key, :char, :exclamation_point] up=[:shift_left, :shift]",
                               "13 down=[] held=[] up=[:exclamation_point, :char, :raw_key]",
                               "20 down=[:char, :raw_key, :one] held=[] up=[]",
                               "21 down=[:char, :raw_key, :shift_left, :shift, :exclamation_point] held=[:raw_key, :char, :one] up=[]",
                               "22 down=[] held=[:shift_left, :shift] up=[:exclamation_point, :char, :raw_key, :one]",
                               "23 down=[] held=[] up=[:shift_left, :shift]",
                               "30 down=[:raw_key, :shift_left, :shift, :shift_right] held=[] up=[]",
                               "31 down=[] held=[:raw_key, :shift_left, :shift, :shift_right] up=[]",
                               "32 down=[] held=[:raw_key, :shift, :shift_right] up=[:shift_left]",
                               "33 down=[] held=[:raw_key, :shift, :shift_right] up=[]",
                               "34 down=[] held=[] up=[:shift, :char, :raw_key, :shift_right]",
                               "40 down=[:char, :raw_key, :a] held=[] up=[]",
                               "41 down=[] held=[:raw_key, :char, :a] up=[]",
                               // Focus lost in tick 42: nothing held from then on, though a never came up.
                               "45 focus=true",
                           }))
        << log();
}

}  // namespace
