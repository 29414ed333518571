// Recording and replay on the real executable: input played through the
// development input hook is recorded with --record (or from the game), and
// replayed with --replay, where the same game must end in the same state.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "input_game.hpp"

namespace {

class Recording : public InputGameTest {
protected:
    std::vector<std::string> lines_with(const std::string& text) {
        std::vector<std::string> out;
        for (const std::string& line : said(log()))
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }
};

// The step's recording tick an event arrived on, as the game can tell:
// the tick has moved on by one when the game's tick runs.
const char* const kArrivedAt = "def arrived_at; $recording.tick_count - 1; end\n";

TEST_F(Recording, AScriptedKeyPressIsSavedAsTheHeaderAndOneLinePerEventInBothFiles) {
    const std::string game = std::string(kInputGamePrelude) + kArrivedAt + R"rb(
def tick args
  kb = args.inputs.keyboard
  say "down #{arrived_at}" if kb.key_down.a
  say "up #{arrived_at}" if kb.key_up.a
  if Kernel.tick_count == 15 && !$saved
    $saved = true
    say "stopped_at #{$recording.tick_count}"
    $recording.stop 'replay.txt'
  end
  $lumo.request_quit if $saved && Kernel.tick_count == 2
end
)rb";
    GameRun r = run_script(game, "5 key_down a\n9 key_up a\n", {"--record", "--seed", "100"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    auto value_of = [&](const std::string& word) {
        std::vector<std::string> found;
        for (const std::string& line : said(log()))
            if (line.rfind(word + " ", 0) == 0) found.push_back(line.substr(word.size() + 1));
        return found.size() == 1 ? found[0] : std::string("(missing)");
    };
    const std::string text = read_file("game/replay.txt");
    std::vector<std::string> lines = text_lines(text);
    ASSERT_EQ(lines.size(), 6u) << text;
    EXPECT_EQ(lines[0], "replay_version 2.0");
    EXPECT_EQ(lines[1], "stopped_at " + value_of("stopped_at"));
    EXPECT_EQ(lines[2], "seed 100");
    EXPECT_EQ(lines[3].rfind("recorded_at 20", 0), 0u) << lines[3];
    EXPECT_EQ(lines[3].size(), std::string("recorded_at 2024-03-05 14:07:31 +0100").size()) << lines[3];
    EXPECT_EQ(lines[4], "[:key_down_raw, 97, 0, 2, 1, " + value_of("down") + "]");
    EXPECT_EQ(lines[5], "[:key_up_raw, 97, 0, 2, 2, " + value_of("up") + "]");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(read_file("game/last_replay.txt"), text);
    EXPECT_TRUE(contains_line_with(log(), "--record switch found. Recording will be started with a seed value of 100 (--seed)."))
        << log();
    EXPECT_TRUE(contains_line_with(log(), "The recording has been saved successfully at replay.txt.")) << log();
    // Saved and stopped, the recording was not saved again at shutdown.
    EXPECT_FALSE(contains_line_with(log(), "saved successfully at replay_")) << log();
}

// Logs every input callback call with the recording tick it came in at and
// its sender, and what the game's keyboard saw.
const std::string kReplayProbe = std::string(kInputGamePrelude) + kArrivedAt + R"rb(
class Lumo::Runtime
  %i[key_down_raw key_up_raw].each do |name|
    alias_method :"probed_#{name}", name
    define_method(name) do |key, modifier, sender = false|
      say "call #{$recording.tick_count} #{name}(#{key.inspect}, #{modifier.inspect}, #{sender.inspect})"
      __send__(:"probed_#{name}", key, modifier, sender)
    end
  end
end
def tick args
  keys = args.inputs.keyboard.key_down.truthy_keys - [:char, :raw_key]
  say "sees #{arrived_at} #{keys.inspect}" unless keys.empty?
  say "seed #{$lumo.seed}" if Kernel.tick_count == 0 && $recording.is_replaying?
  $replayed ||= $recording.is_replaying?
  $lumo.request_quit if $replayed && !$recording.is_replaying? && Kernel.tick_count == 1
end
)rb";

TEST_F(Recording, AHandWrittenFileReplaysAtItsTicksInOrderNumberOrderAndIgnoresLiveKeys) {
    write_file("game/hand.txt",
               "replay_version 2.0\nstopped_at 130\nseed 42\nrecorded_at 2024-03-05 14:07:31 +0100\n"
               "[:key_up_raw, 97, 0, 2, 4, 70]\n"
               "[:key_down_raw, 98, 0, 2, 3, 70]\n"
               "\n"
               "[:key_down_raw, 97, 0, 2, 1, 20]\n");
    GameRun r = run_script(kReplayProbe, "30 key_down c\n31 key_up c\n", {"--replay", "hand.txt"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains_line_with(log(), "--replay switch found. Replay will be started using file [hand.txt] "
                                          "(--replay FILENAME) with replay speed [1] (--speed SPEED)."))
        << log();
    EXPECT_EQ(lines_with("seed "), (std::vector<std::string>{"seed 42"})) << log();
    // Replayed calls carry the replay sender, with the numbers as written.
    EXPECT_EQ(lines_with(":replay)"),
              (std::vector<std::string>{"call 20 key_down_raw(97, 0, :replay)", "call 70 key_down_raw(98, 0, :replay)",
                                        "call 70 key_up_raw(97, 0, :replay)"}))
        << log();
    // The live key c reached the bridge, and the game never saw it.
    EXPECT_EQ(lines_with("key_down_raw(99, 0, false)").size(), 1u) << log();
    EXPECT_EQ(lines_with("sees "), (std::vector<std::string>{"sees 20 [:a]", "sees 70 [:b]"})) << log();
    EXPECT_EQ(lines_with("Replay ends in"),
              (std::vector<std::string>{"* INFO: Replay ends in 2 second(s).", "* INFO: Replay ends in 1 second(s).",
                                        "* INFO: Replay ends in 0 second(s)."}))
        << log();
    EXPECT_TRUE(contains_line_with(
        log(), "* INFO: Replay completed [hand.txt]. To rerun, bring up the Console and press enter."))
        << log();
}

TEST_F(Recording, TheConsoleKeyStopsAReplayAndEnterInTheConsoleStartsItAgain) {
    write_file("game/long.txt", "replay_version 2.0\nstopped_at 6000\nseed 1\n[:key_down_raw, 97, 0, 2, 1, 3]\n");
    // Global ticks: the stopped replay resets the game's own tick.
    const std::string script =
        "g10 key_down `\n"
        "g11 key_up `\n"
        "g40 key_down Return\n"
        "g41 key_up Return\n";
    const std::string game = kReplayProbe + "def tick args\n  $lumo.request_quit if Kernel.global_tick_count == 60\nend\n";
    GameRun r = run_script(game, script, {"--replay", "long.txt"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The live backtick reached the bridge, stopped the replay and then counted as a press.
    EXPECT_EQ(lines_with("key_down_raw(96, 0, false)").size(), 1u) << log();
    EXPECT_EQ(lines_with("* INFO: Replay has been stopped.").size(), 1u) << log();
    // It opened the console, whose prompt held the replay, and Enter ran it.
    EXPECT_TRUE(contains_line_with(log(), "$replay.start 'long.txt'")) << log();
    EXPECT_EQ(lines_with("* INFO: Replay has been started.").size(), 2u) << log();
    std::vector<std::string> replayed = lines_with("key_down_raw(97, 0, :replay)");
    EXPECT_EQ(replayed.size(), 2u) << log();
}

// A game whose state is built from every kind of recorded input and from
// random numbers; at tick 45 it writes its state to state_<mode>.txt.
const std::string kDeterminismGame = std::string(kInputGamePrelude) + R"rb(
def tick args
  s = args.state
  inputs = args.inputs
  m = inputs.mouse
  s.rolls ||= []
  s.seen ||= []
  s.rolls << rand(1_000_000) if Kernel.tick_count % 5 == 0
  s.rolls << rand if Kernel.tick_count == 1
  say "first roll #{s.rolls[0]}" if Kernel.tick_count == 0
  s.seen << [Kernel.tick_count, inputs.serialize.to_s] if Kernel.tick_count.between?(1, 24) && Kernel.tick_count.even?
  s.seen << [:touch, inputs.touch.map { |id, t| [id, t.x, t.y] }] unless inputs.touch.empty?
  s.seen << [:controller, inputs.controller_one.left_analog_x_perc, inputs.controller_one.key_held.truthy_keys]
  s.seen << [:wheel, m.wheel] if m.wheel
  s.seen << [:mouse, m.x, m.y, m.button_bits] if m.moved || m.click || m.up
  if Kernel.tick_count == 45
    mode = $lumo.cli_arguments.key?(:replay) ? "replay" : "record"
    $lumo.write_file("state_#{mode}.txt", $lumo.serialize_state(s))
    $lumo.request_quit
  end
end
)rb";

TEST_F(Recording, AGamePlayedWhileRecordingEndsInTheSameStateWhenReplayed) {
    const std::string played =
        "0 pad_attach 0\n"
        "3 key_down a\n"
        "4 mouse_move 512 288\n"
        "5 mouse_down left 512 288\n"
        "6 key_down Left Shift\n"
        "6 key_down b\n"
        "7 mouse_up left 512 288\n"
        "7 key_up b\n"
        "8 key_up Left Shift\n"
        "8 wheel 0 -2\n"
        "9 wheel 1 0\n"
        "10 pad_button 0 a 1\n"
        "12 pad_axis 0 leftx 20000\n"
        "14 pad_button 0 a 0\n"
        "15 finger_down 1 0.25 0.5\n"
        "17 finger_move 1 0.75 0.25\n"
        "19 finger_up 1 0.75 0.25\n"
        "20 mouse_move 100 100\n"
        "21 key_up a\n"
        "30 key_down Space\n";
    GameRun recorded = run_script(kDeterminismGame, played, {"--record", "--seed", "7"});
    ASSERT_TRUE(recorded.exited) << recorded.err;
    EXPECT_EQ(recorded.exit_status, 0) << recorded.err;
    const std::string recorded_log = log();
    const std::string recorded_state = read_file("game/state_record.txt");
    ASSERT_FALSE(recorded_state.empty()) << recorded_log;
    // Saved at shutdown under --record.
    EXPECT_TRUE(contains_line_with(recorded_log, "The recording has been saved successfully at replay_")) << recorded_log;
    const std::string replay = read_file("game/last_replay.txt");
    for (const char* kind : {":key_down_raw", ":mouse_button_pressed", ":mouse_wheel", ":key_down_player_one",
                             ":key_held_player_one", ":left_analog_x_player_1", ":finger_down", ":finger_move",
                             ":finger_up"})
        EXPECT_NE(replay.find(kind), std::string::npos) << kind << "\n" << replay;

    // Live input during the replay is different and must not count.
    GameRun replayed = run_script(kDeterminismGame, "2 key_down z\n4 mouse_move 10 10\n5 mouse_down right 10 10\n",
                                  {"--replay"});
    ASSERT_TRUE(replayed.exited) << replayed.err;
    EXPECT_EQ(replayed.exit_status, 0) << replayed.err;
    EXPECT_TRUE(contains_line_with(log(), "* INFO: Replay has been started.")) << log();
    EXPECT_EQ(read_file("game/state_replay.txt"), recorded_state);
    // The same seed gives the same first random number.
    std::vector<std::string> first = lines_with("first roll ");
    ASSERT_EQ(first.size(), 1u) << log();
    EXPECT_TRUE(contains_line_with(recorded_log, first[0])) << recorded_log;

    // Three steps per engine call: the same steps, sooner.
    std::filesystem::remove(root() / "game" / "state_replay.txt");
    GameRun fast = run_script(kDeterminismGame, "", {"--replay", "last_replay.txt", "--speed", "3"});
    ASSERT_TRUE(fast.exited) << fast.err;
    EXPECT_TRUE(contains_line_with(log(), "with replay speed [3] (--speed SPEED).")) << log();
    EXPECT_EQ(read_file("game/state_replay.txt"), recorded_state);
}

TEST_F(Recording, ABadReplayFileIsReportedAndRunsNothing) {
    struct Case {
        const char* content;
        const char* error;
    };
    const Case cases[] = {
        {"replay_version 1.0\nstopped_at 60\nseed 1\n",
         "The replay file bad.txt is not compatible with this version of Korvex Lumo. Please recreate the replay (sorry)."},
        {"replay_version 2.0\nstopped_at 60\nseed 1\n[:request_quit, 0, 0, 0, 1, 3]\n",
         "Replay data seems corrupt. I don't know how to parse [:request_quit, 0, 0, 0, 1, 3]"},
    };
    // Thirty ticks on, a replay would long have started.
    const std::string game = std::string(kInputGamePrelude) +
                             "def tick args\n  $lumo.ffi_misc.log('Probe', 2, 'tick 30') if Kernel.tick_count == 30\nend\n";
    for (const Case& c : cases) {
        write_file("game/bad.txt", c.content);
        GameRun r = run_script(game, "", {"--replay", "bad.txt"}, "[Probe] tick 30");
        EXPECT_TRUE(r.exited) << r.err;
        EXPECT_TRUE(contains_line_with(log(), c.error)) << log();
        EXPECT_FALSE(contains_line_with(log(), "Replay has been started.")) << log();
        // The file's request_quit was never called: the engine was stopped from outside.
        EXPECT_FALSE(contains_line_with(log(), "Quit requested")) << log();
    }
    // A file that is not there: the game simply runs.
    GameRun r = run_script(game + "def tick args\n  $lumo.request_quit if Kernel.tick_count == 3\nend\n", "",
                           {"--replay", "missing.txt"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_FALSE(contains_line_with(log(), "Replay has been started.")) << log();
}

}  // namespace
