// Recording and replay of input in the script layer: the recording file,
// reading it back, feeding a replay step by step, and the calls that are
// refused. Files live in a table here; the engine's own files are covered
// by the end-to-end tests.
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

// Files in memory (a name starting with "readonly/" cannot be written);
// $steps.call(n) runs n simulation steps' worth of recording work.
const char* const kRecordingSetup = R"rb(
$files = {}
def $lumo.write_file(name, text)
  return false if name.start_with?("readonly/")
  $files[name] = text
  true
end
def $lumo.read_file(name)
  $files[name]
end
$resets = 0
def reset(*); $resets += 1; end
$steps = lambda do |n|
  n.times { $recording.stage_replay_values; $recording.tick }
end
$in = $lumo.args.inputs
nil
)rb";

// Recording runs the base setup and then installs in-memory files, a reset counter and $steps. It
// drains the log so that each test sees only its own messages.
class Recording : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(eval(kRecordingSetup), "nil");
        take_log();
    }
    // The messages logged since the last call.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        // Only the message text of each line that take_log(LOG_LEVEL_INFO) returns is kept.
        for (const LoggedLine& l : take_log(LOG_LEVEL_INFO)) out.push_back(l.message);
        return out;
    }
    // logged consumes the log, so a second call sees only messages logged after the first.
    bool logged(const std::string& text) {
        for (const std::string& m : messages())
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
};

// The saved header gives the version, stopped_at 11 (5+4+2 steps) and the seed. Then comes
// recorded_at, then one literal per event. Each literal ends with a running event number (1 to 7)
// and the step it happened at: 5 for the key down, 9 for the rest. finger_up is written with 0, 0
// as padding.
TEST_F(Recording, ARecordingIsSavedAsTheHeaderAndOneLiteralPerEventInBothFiles) {
    ASSERT_EQ(eval("$recording.start_recording(100); $steps.call(5); "
                   "$lumo.key_down_raw(97, 0); $steps.call(4); $lumo.key_up_raw(97, 0); "
                   "$lumo.mouse_move(12.5, 0.375); $lumo.mouse_wheel(0, -2, true); $lumo.mouse_wheel(1, 0); "
                   "$lumo.finger_down(3, 640, 361); $lumo.finger_up(3); $steps.call(2); "
                   "[$recording.is_recording?, $recording.stop_recording('replay.txt'), $recording.is_recording?]"),
              "[true, true, false]");
    // stop_recording also writes the same text to last_replay.txt.
    EXPECT_EQ(eval("$files['replay.txt'] == $files['last_replay.txt']"), "true");
    std::string text = eval("$files['replay.txt']");
    std::string header = eval("$files['replay.txt'].split(\"\\n\")[0, 3]");
    EXPECT_EQ(header, "[\"replay_version 2.0\", \"stopped_at 11\", \"seed 100\"]");
    // recorded_at YYYY-MM-DD HH:MM:SS +HHMM
    EXPECT_EQ(eval("w = $files['replay.txt'].split(\"\\n\")[3].split(' '); "
                   "[w[0], w[1].split('-').map(&:size), w[2].split(':').map(&:size), w[3].size, '+-'.include?(w[3][0])]"),
              "[\"recorded_at\", [4, 2, 2], [2, 2, 2], 5, true]");
    EXPECT_EQ(eval("$files['replay.txt'].split(\"\\n\")[4..-1]"),
              "[\"[:key_down_raw, 97, 0, 2, 1, 5]\", \"[:key_up_raw, 97, 0, 2, 2, 9]\", "
              "\"[:mouse_move, 12.5, 0.375, 2, 3, 9]\", \"[:mouse_wheel, 0, -2, 3, 4, 9]\", "
              "\"[:mouse_wheel, 1, 0, 2, 5, 9]\", \"[:finger_down, 3, 640, 361, 6, 9]\", "
              "\"[:finger_up, 3, 0, 0, 7, 9]\"]")
        << text;
    EXPECT_EQ(eval("$files['replay.txt'].end_with?(\"]\\n\")"), "true");
    // Saving ends the recording and resets the game (once when it began, once now).
    EXPECT_EQ(eval("$resets"), "2");
    EXPECT_TRUE(logged("The recording has been saved successfully at replay.txt."));
}

TEST_F(Recording, ARecordedGameReplaysTheSameValuesOnTheSameStepsWithTheSameSeed) {
    // srand(1) after stopping means a matching first rand can only come from the replay restoring
    // the seed.
    ASSERT_EQ(eval("$recording.start_recording(4242); $first_rand = rand; $steps.call(3); "
                   "$lumo.key_down_raw(97, 0); $lumo.mouse_move(12.5, 0.1); $lumo.mouse_wheel(2, -1, true); "
                   "$lumo.finger_down(3, 900, 100); $steps.call(2); "
                   "$lumo.finger_move(3, 901.25, 99); $steps.call(1); $recording.stop('r.txt'); srand(1); nil"),
              "nil");
    // Each step's events, as the game sees them after the step's feeding.
    ASSERT_EQ(eval(R"rb(
      $seen = []
      class << $lumo
        def replay_input_event(name, *values)
          $seen << [$recording.tick_count, name, *values]
          super
        end
      end
      [$lumo.start_replay('r.txt'), rand == $first_rand, $recording.is_replaying?]
    )rb"),
              "[nil, true, true]");
    // The events come back at the steps they were recorded at: 3 for the first group, 5 for
    // finger_move.
    EXPECT_EQ(eval("$steps.call(6); $seen"),
              "[[3, :key_down_raw, 97, 0, 2], [3, :mouse_move, 12.5, 0.1, 2], [3, :mouse_wheel, 2, -1, 3], "
              "[3, :finger_down, 3, 900, 100], [5, :finger_move, 3, 901.25, 99]]");
    // Integers come back as Integers, floats exactly; the wheel keeps its inversion, the touch its y.
    EXPECT_EQ(eval("m = $in.mouse; t = $in.touch[3]; [m.wheel[:x], m.wheel[:inverted], t.x, t.y]"),
              "[2, true, 901.25, 621.0]");
    EXPECT_EQ(eval("[$in.mouse.x, $in.mouse.y]"), "[12.5, 719.9]");
    // The live game is ignored meanwhile.
    EXPECT_EQ(eval("$lumo.key_down_raw(98, 0); $lumo.mouse_move(1, 1); [$in.mouse.x, $recording.is_replaying?]"),
              "[12.5, true]");
    // stopped_at is 6: the sixth step completes the replay and resets the game.
    EXPECT_EQ(eval("r = $resets; $steps.call(1); [$recording.is_replaying?, $replay_data, $resets - r]"), "[false, nil, 1]");
    EXPECT_TRUE(logged("Replay completed [r.txt]. To rerun, bring up the Console and press enter."));
}

// Events are replayed in event-number order, not file order. Event 2 is fed at step 1, then events
// 3 and 4 at step 61.
TEST_F(Recording, AHandWrittenFileReplaysInOrderNumberOrderWithTheCountdown) {
    ASSERT_EQ(eval(R"rb(
      $files['hand.txt'] = "replay_version 2.0\nstopped_at 130\nseed 7\nrecorded_at 2024-03-05 14:07:31 +0100\n" \
        "\n[:key_up_raw, 97, 0, 2, 4, 61]\n[:key_down_raw, 98, 0, 2, 3, 61]\n[:key_down_raw, 97, 0, 2, 2, 1]\n"
      $calls = []
      class << $lumo
        def replay_input_event(name, v1, v2, count)
          $calls << "#{$recording.tick_count}:#{name}(#{v1})"
        end
      end
      $lumo.start_replay('hand.txt')
    )rb"),
              "nil");
    EXPECT_EQ(eval("$replay_data[:recorded_at]"), "\"2024-03-05 14:07:31 +0100\"");
    // This drains the messages logged by start_replay, so only the countdown lines are collected
    // below.
    messages();
    ASSERT_EQ(eval("$steps.call(130); $calls"),
              "[\"1:key_down_raw(97)\", \"61:key_down_raw(98)\", \"61:key_up_raw(97)\"]");
    std::vector<std::string> countdown;
    for (const std::string& m : messages())
        if (m.find("Replay ends in") != std::string::npos) countdown.push_back(m);
    EXPECT_EQ(countdown, (std::vector<std::string>{"* INFO: Replay ends in 2 second(s).",
                                                   "* INFO: Replay ends in 1 second(s).",
                                                   "* INFO: Replay ends in 0 second(s)."}));
    // One step past stopped_at ends the replay.
    EXPECT_EQ(eval("$steps.call(1); $recording.is_replaying?"), "false");
}

// Each bad file makes start_replay raise; the fixture's eval reports that as text containing
// "raised: ". Nothing is left half started: no replay, no data, no file name, no reset and no quit
// request.
TEST_F(Recording, FilesThatAreNoRecordingAreRefusedWithTheirReasonAndRunNothing) {
    struct Case {
        const char* content;
        const char* error;
    };
    const std::string header = "replay_version 2.0\\nstopped_at 9\\nseed 1\\n";
    const Case cases[] = {
        {"replay_version 1.0\\nseed 1\\n",
         "The replay file bad.txt is not compatible with this version of Korvex Lumo. Please recreate the replay (sorry)."},
        {"", "The replay file bad.txt is not compatible"},
        {"replay_version 2.0\\nstopped_at 9\\nseed 1\\nhello\\n",
         "Replay data seems corrupt. I don't know how to parse hello\n."},
        // Only the bridge's input callbacks can be named by a replay.
        {"replay_version 2.0\\nstopped_at 9\\nseed 1\\n[:request_quit, 0, 0, 0, 1, 0]\\n",
         "Replay data seems corrupt. I don't know how to parse [:request_quit, 0, 0, 0, 1, 0]\n."},
        {"replay_version 2.0\\nstopped_at 9\\nseed 1\\n[:key_down_raw, 97, 0, 2, 1]\\n",
         "Replay data seems corrupt. I don't know how to parse [:key_down_raw, 97, 0, 2, 1]\n."},
        {"replay_version 2.0\\nstopped_at 9\\n[:key_down_raw, 97, 0, 2, 1, 0]\\n",
         "Replay data seems corrupt. The replay file bad.txt has no seed line, so it cannot be replayed."},
        {"replay_version 2.0\\nseed 3\\n", "The replay file bad.txt has no stopped_at line"},
        // Numbers no recording writes: beyond the integers, beyond the finite floats.
        {"replay_version 2.0\\nstopped_at 99999999999999999999\\nseed 1\\n",
         "Replay data seems corrupt. I don't know how to parse stopped_at 99999999999999999999\n."},
        {"replay_version 2.0\\nstopped_at 9\\nseed -99999999999999999999\\n",
         "Replay data seems corrupt. I don't know how to parse seed -99999999999999999999\n."},
        {"replay_version 2.0\\nstopped_at 9\\nseed 1\\n[:key_down_raw, 97, 0, 2, 1, 99999999999999999999]\\n",
         "Replay data seems corrupt. I don't know how to parse [:key_down_raw, 97, 0, 2, 1, 99999999999999999999]\n."},
        {"replay_version 2.0\\nstopped_at 9\\nseed 1\\n[:key_down_raw, 123456789012345678901234567890, 0, 2, 1, 0]\\n",
         "I don't know how to parse [:key_down_raw, 123456789012345678901234567890, 0, 2, 1, 0]\n."},
        {"replay_version 2.0\\nstopped_at 9\\nseed 1\\n[:mouse_move, 1e400, 2.0, 2, 1, 0]\\n",
         "I don't know how to parse [:mouse_move, 1e400, 2.0, 2, 1, 0]\n."},
    };
    for (const Case& c : cases) {
        // The content's \\n escapes become newlines inside the Ruby string literal.
        std::string result = eval(std::string("$files['bad.txt'] = \"") + c.content +
                                  "\"; $resets = 0; $lumo.start_replay('bad.txt')");
        EXPECT_NE(result.find("raised: "), std::string::npos) << c.content;
        EXPECT_NE(result.find(c.error), std::string::npos) << result;
        EXPECT_EQ(eval("[$recording.is_replaying?, $replay_data, $recording.replay_file_name, $resets, $lumo.quit_requested?]"),
                  "[false, nil, nil, 0, false]")
            << c.content;
    }
    // A file that cannot be read: false, no message, nothing changes.
    messages();
    // An unreadable file returns false without logging and without resetting.
    EXPECT_EQ(eval("[$lumo.start_replay('missing.txt'), $recording.is_replaying?, $resets]"), "[false, false, 0]");
    EXPECT_TRUE(messages().empty());
}

// Each case first stops any recording or replay, runs its setup, zeroes $resets and drains the
// messages. Then it checks the call's return value, the message it logged and the state
// afterwards.
TEST_F(Recording, WrongCallsSayWhyAndChangeNothing) {
    struct Case {
        const char* setup;  // run first, its messages dropped
        const char* call;
        const char* message;
        const char* after;  // [recording?, replaying?, resets]
        // answer defaults to "nil", so only the calls that return false need to set it.
        const char* answer = "nil";  // what the call returns
    };
    const Case cases[] = {
        {"", "$recording.start_recording", "To start recording, you must provide an integer value", "[false, false, 0]"},
        {"$recording.start 1", "$recording.start 2", "You are already recording, first cancel (or stop)",
         "[true, false, 0]"},
        {"$recording.start 1", "$recording.stop", "To please specify a file name when calling:\n$recording.stop FILE_NAME",
         "[true, false, 0]", "false"},
        {"", "$recording.stop 'x.txt'", "You are not currently recording. Use start_recording(seed_number)",
         "[false, false, 0]", "false"},
        // Cancelling nothing leaves the game running as it is.
        {"", "$recording.cancel", "You are not currently recording, so there is no recording to cancel.",
         "[false, false, 0]"},
        {"", "$recording.start_replay", "Please provide a file name to $recording.start.", "[false, false, 0]"},
        // A replay during a recording would run on the recording's seed.
        {"$recording.start 1", "$replay.start 'r.txt'", "You are currently recording, first stop (or cancel)",
         "[true, false, 0]"},
        {"", "$replay.stop", "No replay is currently running. Call $replay.start FILE_NAME", "[false, false, 0]"},
        {"$replay.start 'r.txt'", "$recording.start 5", "You are currently replaying a recording, first stop the replay.",
         "[false, true, 0]"},
        // A save that fails keeps the recording and its events.
        {"$recording.start 1; $lumo.key_down_raw(97, 0)", "$recording.stop 'readonly/r.txt'",
         "The recording could not be saved to readonly/r.txt", "[true, false, 0]", "false"},
    };
    // r.txt is a valid header-only recording for the replay cases.
    ASSERT_EQ(eval("$files['r.txt'] = \"replay_version 2.0\\nstopped_at 500\\nseed 3\\n\"; nil"), "nil");
    for (const Case& c : cases) {
        ASSERT_EQ(eval(std::string("$recording.stop_recording_core if $recording.is_recording?; "
                                   "$recording.stop_replay if $recording.is_replaying?; ") +
                       c.setup + "; $resets = 0; nil"),
                  "nil");
        messages();
        EXPECT_EQ(eval(c.call), c.answer) << c.call;
        bool found = false;
        for (const std::string& m : messages()) found = found || m.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.call << " should say: " << c.message;
        EXPECT_EQ(eval("[$recording.is_recording?, $recording.is_replaying?, $resets]"), c.after) << c.call;
    }
    // The failed save lost nothing: the next one holds the event.
    EXPECT_EQ(eval("[$recording.stop('ok.txt'), $files['ok.txt'].split(\"\\n\")[4]]"),
              "[true, \"[:key_down_raw, 97, 0, 2, 1, 0]\"]");
    EXPECT_EQ(eval("$files.key?('readonly/r.txt')"), "false");
}

TEST_F(Recording, TheSeedOfARecordingAndOfItsReplayCannotBeChangedAndAReplacedReplayUsesItsOwn) {
    ASSERT_EQ(eval("$files['a.txt'] = \"replay_version 2.0\\nstopped_at 500\\nseed 11\\n\"; "
                   "$files['b.txt'] = \"replay_version 2.0\\nstopped_at 500\\nseed 22\\n\"; nil"),
              "nil");
    // set_rng during a recording leaves the recording's seed at 33.
    EXPECT_EQ(eval("$recording.start 33; $lumo.set_rng(1); s = $lumo.seed; $recording.cancel; s"), "33");
    // Starting b.txt over a.txt reseeds to 22. Each rand equals the first rand after srand with
    // that file's seed.
    EXPECT_EQ(eval("$replay.start 'a.txt'; a = [$lumo.seed, rand]; $replay.start 'b.txt'; b = [$lumo.seed, rand]; "
                   "srand(11); a1 = rand; srand(22); b1 = rand; [a == [11, a1], b == [22, b1]]"),
              "[true, true]");
}

TEST_F(Recording, BothBeginFromTheSameInputStateWithTheMouseAndSticksWhereTheyWere) {
    // Live input before the recording: a key and a button down, a stick pushed, the mouse moved.
    ASSERT_EQ(eval("$lumo.key_down_raw(97, 0); $lumo.mouse_move(100, 200); $lumo.mouse_button_pressed(1); "
                   "$lumo.left_analog_x_player_1(16500); $lumo.finger_down(1, 10, 10); nil"),
              "nil");
    const char* probe =
        "m = $in.mouse; c = $in.controller_one; "
        "[$in.keyboard.key_down.truthy_keys, $in.keyboard.key_held.truthy_keys, m.x, m.y, m.button_bits, "
        "c.left_analog_x_raw, $in.touch.size]";
    // Starting a recording clears the keys, buttons and touches, but keeps the mouse (y 720 - 200
    // = 520.0) and the stick, which reads 16000.
    EXPECT_EQ(eval("$recording.start 5; " + std::string(probe)), "[[], [], 100.0, 520.0, 0, 16000, 0]");
    // The kept mouse and stick are saved as step-0 events, so a replay can rebuild them.
    EXPECT_EQ(eval("$steps.call(2); $recording.stop 's.txt'; $files['s.txt'].split(\"\\n\")[4..-1]"),
              "[\"[:mouse_move, 100, 200, 2, 1, 0]\", \"[:left_analog_x_player_1, 16000, 0, 1, 2, 0]\"]");
    // Whatever the live input did since, the replay starts from the same state.
    ASSERT_EQ(eval("$lumo.mouse_move(5, 5); $lumo.key_down_raw(98, 0); $lumo.right_analog_y_player_2(-9000); nil"),
              "nil");
    // After later live input, the replay's first step restores the same state, and the second
    // controller's stick reads 0.
    EXPECT_EQ(eval("$replay.start 's.txt'; $steps.call(1); " + std::string(probe) + " + [$in.controller_two.right_analog_y_raw]"),
              "[[], [], 100.0, 520.0, 0, 16000, 0, 0]");
}

// [:char, :raw_key] are subtracted so that only the named keys are compared.
TEST_F(Recording, AReplayStartedDuringAStepFeedsItsFirstTickBeforeThatStepsGameTick) {
    ASSERT_EQ(eval("$files['r.txt'] = \"replay_version 2.0\\nstopped_at 50\\nseed 3\\n"
                   "[:key_down_raw, 97, 0, 2, 1, 0]\\n[:key_down_raw, 98, 0, 2, 2, 1]\\n\"; nil"),
              "nil");
    // From the console: this step's events were fed already, and the
    // recording tick moves past 0 before the step's game tick.
    EXPECT_EQ(eval("$recording.stage_replay_values; $replay.start 'r.txt'; $in.keyboard.key_down.truthy_keys - [:char, :raw_key]"),
              "[:a]");
    EXPECT_EQ(eval("$recording.tick; $recording.stage_replay_values; $in.keyboard.key_down.truthy_keys - [:char, :raw_key]"),
              "[:a, :b]");
    // Between steps (the command line), tick 0 waits for the next step.
    EXPECT_EQ(eval("$recording.tick; $replay.stop; $replay.start 'r.txt'; $in.keyboard.key_down.truthy_keys"), "[]");
    EXPECT_EQ(eval("$recording.stage_replay_values; $in.keyboard.key_down.truthy_keys - [:char, :raw_key]"), "[:a]");
}

TEST_F(Recording, TheReplayedMouseIsDrawnOnlyWhileReplayingWithARingAfterAClick) {
    const char* borders = "$lumo.args.outputs.borders.map { |b| [b[:x], b[:y], b[:w], b[:r], b[:a]] }";
    // Outside a replay, render_replay_mouse draws nothing.
    EXPECT_EQ(eval(std::string("$lumo.mouse_move(100, 100); $lumo.render_replay_mouse; ") + borders), "[]");
    ASSERT_EQ(eval("$files['r.txt'] = \"replay_version 2.0\\nstopped_at 50\\nseed 3\\n\"; "
                   "$replay.start 'r.txt'; Kernel.tick_count = 10; nil"),
              "nil");
    // Clicked at tick 10, the mouse draws a 10-wide box at 100 - 5, 620 - 5 (y flipped from 100)
    // with a 12-wide outline. Two 0-wide rings at the cursor have alpha 0 at the click tick.
    EXPECT_EQ(eval(std::string("$lumo.mouse_move(100, 100, :replay); $lumo.mouse_button_pressed(1, :replay); "
                               "$lumo.render_replay_mouse; ") + borders),
              "[[95.0, 615.0, 10, 0, 255], [94.0, 614.0, 12, 255, 255], [100.0, 620.0, 0.0, 0, 0], [100.0, 620.0, 0.0, 255, 0]]");
    // Half way through the ring's 12 ticks, after the click itself is gone.
    EXPECT_EQ(eval(std::string("$lumo.args.outputs.borders.clear; $in.mouse.clear; Kernel.tick_count = 16; "
                               "$lumo.render_replay_mouse; ") + borders + "[2..-1]"),
              "[[90.0, 610.0, 20.0, 0, 127], [89.5, 609.5, 21.0, 255, 127]]");
    // Thirteen ticks after the click the ring is gone, so only the two cursor borders are left.
    EXPECT_EQ(eval(std::string("$lumo.args.outputs.borders.clear; Kernel.tick_count = 23; "
                               "$lumo.render_replay_mouse; ") + borders + ".size"),
              "2");
}

// Each case resets recording and replay, advances global_tick_count, hides the console and clears
// the prompt. It then checks the prompt's text and whether the console is visible.
TEST_F(Recording, TheConsolePromptHoldsTheCommandThatCorrectsOrRepeatsACall) {
    struct Case {
        const char* setup;
        const char* call;
        const char* prompt;   // what the console's prompt holds afterwards
        const char* visible;  // whether the console is open
    };
    const Case cases[] = {
        {"", "$recording.start", "$recording.start SEED_NUMBER", "true"},
        {"$recording.start 1", "$recording.start 2", "$recording.cancel", "true"},
        {"$recording.start 1", "$recording.stop", "$recording.stop 'replay.txt'", "true"},
        {"", "$recording.stop 'x.txt'", "$recording.start", "true"},
        {"", "$recording.start_replay", "$replay.start 'replay.txt'", "false"},
        {"", "$replay.stop", "$replay.start 'replay.txt'", "true"},
        // After a reset the console is closed, the command waiting in it.
        {"", "$recording.start 3", "$recording.stop 'replay.txt'", "false"},
        {"$recording.start 3", "$recording.stop 'saved.txt'", "$replay.start 'saved.txt'", "false"},
        {"$replay.start 'r.txt'", "$replay.stop", "$replay.start 'r.txt'", "false"},
    };
    ASSERT_EQ(eval("$files['r.txt'] = \"replay_version 2.0\\nstopped_at 500\\nseed 3\\n\"; nil"), "nil");
    for (const Case& c : cases) {
        ASSERT_EQ(eval(std::string("$recording.stop_recording_core if $recording.is_recording?; "
                                   "$recording.stop_replay if $recording.is_replaying?; ") +
                       c.setup + "; Kernel.global_tick_count += 1; $console.hide; $console.prompt.current_input_str = ''; nil"),
                  "nil");
        eval(c.call);
        EXPECT_EQ(eval("[$console.prompt.current_input_str, $console.visible?]"),
                  std::string("[\"") + c.prompt + "\", " + c.visible + "]")
            << c.setup << " / " << c.call;
    }
}

}  // namespace
