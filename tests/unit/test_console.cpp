// The console's parts on a real interpreter: prompt editing by character,
// the history's one order, the evaluator's persistent locals, the ":name"
// allow-list, log text (wrapping, repeats, colours), system commands
// without a shell, toasts and the candidate table.
#include <string>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

// A console of its own whose printed lines are collected in $printed and
// whose history file is a string in $history_file.
const char* kConsole = R"RUBY(
$printed = []
$history_file = nil
class FakeHistoryFile
  def read(path); $history_file; end
  def replace_root_private(path, text); $history_file = text; true; end
end
$c = Lumo::Console.new
$c.instance_variable_set(:@history_file_bridge, FakeHistoryFile.new)
def $c.puts(*lines); $printed.concat(lines.map(&:to_s)); nil; end
nil
)RUBY";

class ConsoleParts : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(eval(kConsole), "nil");
    }
};

TEST_F(ConsoleParts, ThePromptEditsWholeCharactersNeverBytes) {
    struct Case {
        const char* steps;
        const char* text;
        int cursor;
    };
    const Case cases[] = {
        // Two steps left from the end of "héllo", then Backspace: the "l".
        {"p << 'héllo'; p.move_cursor_left; p.move_cursor_left; p.backspace", "hélo", 2},
        // Backspace after "é" takes both of its bytes.
        {"p << 'hé'; p.backspace", "h", 1},
        {"p << 'aé€b'; p.move_cursor_home; p.move_cursor_right; p.delete", "a€b", 1},
        {"p << 'ab'; p.move_cursor_home; p << '→'", "→ab", 1},
        {"p << 'x'; p.move_cursor_left; p.move_cursor_left; p.backspace", "x", 0},
        // Words end at delimiters: left over "baz", then over "bar".
        {"p << 'foo.bar baz'; p.move_cursor_left_word; p.move_cursor_left_word", "foo.bar baz", 4},
        {"p << 'foo.bar baz'; p.move_cursor_home; p.move_cursor_right_word; p.move_cursor_right_word",
         "foo.bar baz", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        const std::string code = std::string("p = Lumo::Console::Prompt.new($c); ") + c.steps +
                                 "; [p.current_input_str == '" + c.text + "', p.cursor_position]";
        EXPECT_EQ(eval(code), "[true, " + std::to_string(c.cursor) + "]");
    }
    // A stray byte is one character of its own, never dropped.
    EXPECT_EQ(eval("\"a\\xFFb\".utf8_chars.size"), "3");
}

TEST_F(ConsoleParts, TheHistoryIsNewestFirstInMemoryAndOldestFirstInTheFile) {
    EXPECT_EQ(eval("$history_file = \"one\\ntwo\\r\\none\\n\\nthree\\n\"; $c.load_history; $c.history"),
              "[\"three\", \"one\", \"two\"]");
    EXPECT_EQ(eval("$c.set_command_silent('four'); [$c.history, $history_file, $c.prompt.current_input_str]"),
              "[[\"four\", \"three\", \"one\", \"two\"], \"two\\none\\nthree\\nfour\", \"four\"]");
    // Up walks back from the newest, keeping what was typed; Down returns to it.
    EXPECT_EQ(eval("$c.prompt.current_input_str = 'typed'; $c.history_back; a = $c.prompt.current_input_str; "
                   "$c.history_back; b = $c.prompt.current_input_str; $c.history_forward; $c.history_forward; "
                   "[a, b, $c.prompt.current_input_str]"),
              "[\"four\", \"three\", \"typed\"]");
    // The newest max_history commands are kept when the file holds more.
    EXPECT_EQ(eval("$c.max_history = 2; $history_file = \"a\\nb\\nc\"; $c.load_history; $c.history"),
              "[\"c\", \"b\"]");
    EXPECT_EQ(eval("$c.remember_command('d'); $c.history"), "[\"d\", \"c\"]");
}

TEST_F(ConsoleParts, AHistoryThatCannotBeSavedAnswersFalseAndSaysWhy) {
    ensure_logging();
    ASSERT_EQ(eval("class FullDiskHistoryFile\n"
                   "  def read(path); nil; end\n"
                   "  def replace_root_private(path, text); false; end\n"
                   "  def last_error; 'No space left on device'; end\n"
                   "end\n"
                   "$c.remember_command('x = 1'); nil"),
              "nil");
    take_log();
    EXPECT_EQ(eval("$c.instance_variable_set(:@history_file_bridge, FullDiskHistoryFile.new); $c.save_history"),
              "false");
    const std::vector<LoggedLine> errors = take_log(LOG_LEVEL_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message,
              "* ERROR: The console history could not be saved to logs/console_history.txt: No space left on device.");
    EXPECT_EQ(eval("$c.instance_variable_set(:@history_file_bridge, FakeHistoryFile.new); [$c.save_history, "
                   "$history_file]"),
              "[true, \"x = 1\"]");
}

TEST_F(ConsoleParts, LocalsPersistBetweenCommandsAndUnderscoreIsTheLastValue) {
    EXPECT_EQ(eval("e = Lumo::ConsoleEvaluator; [e.evaluate('x = 5'), e.evaluate('x + 1'), e.evaluate('_ * 2'), "
                   "e.evaluate('[1, 2].map { |q| q * x }'), e.evaluate('lumo.equal?($lumo)')]"),
              "[5, 6, 12, [5, 10], true]");
    // A command that raises still keeps what it assigned before raising.
    EXPECT_EQ(eval("e = Lumo::ConsoleEvaluator; begin; e.evaluate('y = 7; raise \"no\"'); rescue; end; e.evaluate('y')"),
              "7");
    // The evaluator's own variables are out of reach.
    EXPECT_EQ(eval("begin; Lumo::ConsoleEvaluator.evaluate('cmd'); rescue NameError => e; e.class; end"),
              "NoMethodError");
}

TEST_F(ConsoleParts, ColonCommandsReachOnlyTheConsolesOwnCommands) {
    EXPECT_EQ(eval("$c.prompt.current_input_str = ':clear'; $c.eval_the_set_command; $c.log"), "[]");
    EXPECT_EQ(eval("$c.scroll_by(0); $c.instance_variable_set(:@log_offset, 3); "
                   "$c.prompt.current_input_str = ':scroll-to-bottom'; $c.eval_the_set_command; $c.log_offset"),
              "0");
    EXPECT_EQ(eval("$printed.clear; $c.prompt.current_input_str = ':disable!'; $c.eval_the_set_command; "
                   "[$c.disabled?, $printed[0].start_with?('* ERROR: :disable! is not a console command')]"),
              "[false, true]");
    EXPECT_EQ(eval("$printed.clear; $c.prompt.current_input_str = ':instance_variable_set'; "
                   "$c.eval_the_set_command; $printed.size"),
              "1");
}

TEST_F(ConsoleParts, HugeLogTextIsHeldToABoundedSizePerLineAndInTotal) {
    // One word of 3 MB, 3 MB of words, and half a million short lines.
    EXPECT_EQ(eval("$c.clear; $c.add_text('w' * 3_000_000, 2); "
                   "[$c.log.size <= 2, $c.log[0].bytesize <= 1100, $c.log[0].end_with?('more bytes)')]"),
              "[true, true, true]");
    EXPECT_EQ(eval("$c.clear; $c.add_text('word ' * 600_000); "
                   "[$c.log.map(&:bytesize).sum <= 20_000, $c.log.join(' ').include?('more bytes)')]"),
              "[true, true]");
    EXPECT_EQ(eval("$c.clear; $c.add_text(\"line\\n\" * 500_000); [$c.log.size < 4000, $c.log[0]]"),
              "[true, \"line\"]");
    // Nothing is cut inside a character (three bytes each here).
    EXPECT_EQ(eval("$c.clear; $c.add_text(\"\\u20ac\" * 20_000); "
                   "l = $c.log[0]; [l.index('... (').nil?, l[0, l.index('... (').to_i].bytesize % 3]"),
              "[false, 0]");
}

TEST_F(ConsoleParts, LogTextWrapsRepeatsAndIsColouredByLevelAndContent) {
    EXPECT_EQ(eval("$c.clear; 3.times { $c.add_text('same', 2) }; $c.add_text('other'); $c.add_text('same', 2); $c.log"),
              "[\"!c!2same (3)\", \"other\", \"!c!2same\"]");
    EXPECT_EQ(eval("$c.clear; $c.add_text('word ' * 100); $c.log.size > 1 && $c.log.all? { |l| l.size <= $c.console_text_width }"),
              "true");
    EXPECT_EQ(eval("$c.clear; 1005.times { |i| $c.add_text(\"line #{i}\") }; [$c.log.size <= 1001, $c.log[-1]]"),
              "[true, \"line 1004\"]");
    struct Case {
        const char* line;
        const char* colour;
    };
    const Case cases[] = {
        {"!c!0spam", "spam_color"},         {"!c!1debug", "debug_color"},
        {"!c!3warn", "warn_color"},         {"!c!4error", "error_color"},
        {"!c!5everything", "unfiltered_color"},
        {"!c!2* EXCEPTION: broke", "error_color"},
        {":clear", "code_color"},           {"# a comment", "comment_color"},
        {"| cell |", "text_color"},         {"undefined method 'x'", "error_color"},
        {"* INFO: =app/main.rb= reloaded.", nullptr},
        {"* TOAST: :hi", "header_color"},   {"** hi", "header_2_color"},
        {"==== part", "header_color"},      {"plain", "text_color"},
        {"* in app/main.rb", "text_color"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string colour = eval(std::string("$c.color_for_log_entry(%q{") + c.line + "}).to_a");
        std::string expected = c.colour ? eval(std::string("$c.") + c.colour + ".to_a") : "[255, 255, 255, 127]";
        EXPECT_EQ(colour, expected);
    }
}

TEST_F(ConsoleParts, SystemCommandsOpenThroughTheSystemNeverAShell) {
    EXPECT_EQ(eval("$c.set_system_command('/tmp/a b\";rm -rf x;\"'); $c.prompt.current_input_str"),
              "\"$lumo.openurl(\\\"file:///tmp/a b\\\\\\\";rm -rf x;\\\\\\\"\\\")\"");
    EXPECT_EQ(eval("$c.set_command_extended(command: '$lumo.system(\"x\")', force: true); "
                   "$c.set_system_command('https://example.com/?q=#{1}'); $c.prompt.current_input_str"),
              "\"$lumo.system(\\\"x\\\")\"");
    EXPECT_EQ(eval("$c.set_system_command('https://example.com/?q=#{1}', :x); $c.history[0]"),
              "\"$lumo.openurl(\\\"https://example.com/?q=\\\\\\#{1}\\\")\"");
}

TEST_F(ConsoleParts, AToastNeedsASymbolAndShowsOncePerId) {
    EXPECT_EQ(eval("begin; $c.toast('hello', 'x'); rescue ArgumentError => e; e.message.lines[1]; end"),
              "\"args.lumo.console.toast has the following signature:\\n\"");
    EXPECT_EQ(eval("$c.toast(:hi, 'there'); $c.hide; $c.toast(:hi, 'again'); [$c.visible?, $c.toast_ids]"),
              "[false, [:hi]]");
    EXPECT_EQ(eval("$c.clear_toast_ids; $c.toast(:hi, 'again'); [$c.visible?, $c.show_reason, $c.prompt.current_input_str]"),
              "[true, :toast, \"$lumo.console.hide\"]");
}

// A console whose own step fails turns itself off and says so, instead of
// failing the game's step; a disabled console ignores its keys.
TEST_F(ConsoleParts, AConsoleThatFailsDisablesItselfAndTheStepGoesOn) {
    EXPECT_EQ(eval("$c.show; def $c.render(args); raise 'drawing broke'; end; "
                   "r = $c.tick($args); [r, $c.disabled?, $c.visible?]"),
              "[nil, true, false]");
    EXPECT_EQ(eval("$args.inputs.keyboard.key_down.set([:backtick]); $c.tick($args); $c.visible?"), "false");
}

// The cursor shows while the console is open and is hidden again on
// closing only when the game had hidden it.
TEST_F(ConsoleParts, TheCursorShowsWhileOpenAndGoesBackToWhatTheGameHadSet) {
    EXPECT_EQ(eval("$lumo.hide_cursor; $c.show; a = $lumo.cursor_shown?; $c.hide; [a, $lumo.cursor_shown?]"),
              "[true, false]");
    EXPECT_EQ(eval("$lumo.show_cursor; $c.show; $c.hide; $lumo.cursor_shown?"), "true");
}

// The first Tab lists the candidates, each further one puts the next in
// place of the text after the last "."; a setter gets " = ".
TEST_F(ConsoleParts, TabListsCandidatesThenCyclesThroughThem) {
    EXPECT_EQ(eval("p = $c.prompt; def p.puts(*l); $printed.concat(l); end; $printed.clear; "
                   "p.current_input_str = '$lumo.console.animation_dur'; p.autocomplete; "
                   "listed = $printed[0].start_with?('* AUTOCOMPLETE CANDIDATES: $lumo.console.animation_dur..'); "
                   "same = p.current_input_str; p.autocomplete; a = p.current_input_str; p.autocomplete; "
                   "b = p.current_input_str; p.autocomplete; [listed, same, a, b, p.current_input_str]"),
              "[true, \"$lumo.console.animation_dur\", \"$lumo.console.animation_duration\", "
              "\"$lumo.console.animation_duration = \", \"$lumo.console.animation_duration\"]");
    // Nothing to complete: nothing changes, nothing is printed.
    EXPECT_EQ(eval("$printed.clear; p = $c.prompt; p.current_input_str = '$lumo.zzz_none'; p.autocomplete; "
                   "[p.current_input_str, $printed]"),
              "[\"$lumo.zzz_none\", []]");
}

TEST_F(ConsoleParts, CandidatesArePrintedAsAFramedTable) {
    EXPECT_EQ(eval("Lumo::Console.candidate_table(%w[ab abcd abc], 30)"),
              "\"+--------+--------+--------+\\n| ab     | abcd   | abc    |\\n+--------+--------+--------+\"");
    // Two columns fit in 20 characters; the last row is padded.
    EXPECT_EQ(eval("Lumo::Console.candidate_table(%w[ab abcd abc], 20)"),
              "\"+--------+--------+\\n| ab     | abcd   |\\n| abc    |        |\\n+--------+--------+\"");
    EXPECT_EQ(eval("Lumo::Console.candidate_table([], 30)"), "\"+--------+\\n| (none) |\\n+--------+\"");
}

// A production build's console takes no Ruby from the keyboard unless the
// game opted in: the toggle key stays the game's, nothing typed is run or
// completed, no button shows; what the game opens is still shown.
TEST_F(ConsoleParts, AProductionConsoleIsLockedUnlessTheGameOptedIn) {
    ASSERT_EQ(eval("$lumo.instance_variable_set(:@production, true); $c.locked?"), "true");
    EXPECT_EQ(eval("$args.inputs.keyboard.key_down.set([:backtick]); $c.tick($args); "
                   "[$c.visible?, $args.inputs.keyboard.key_down.backtick ? true : false]"),
              "[false, true]");
    EXPECT_EQ(eval("$ran = nil; $c.show(:exception); $c.prompt.current_input_str = '$ran = 1'; "
                   "$c.eval_the_set_command; $c.prompt.autocomplete; "
                   "$args.inputs.text << 'x'; $c.tick($args); "
                   "[$ran, $c.visible?, $c.prompt.current_input_str, $c.menu.buttons(23).size]"),
              "[nil, true, \"$ran = 1\", 0]");
    // Drawn without a prompt: no cursor colour among the primitives.
    EXPECT_EQ(eval("$args.outputs.reserved.clear; $c.render($args); "
                   "$args.outputs.reserved.any? { |p| p.is_a?(Hash) && p[:r] == 187 && p[:g] == 21 }"),
              "false");
    // Opted in (boot's call, or the metadata key): the console works.
    EXPECT_EQ(eval("$lumo.allow_production_console!; $c.locked?"), "false");
    EXPECT_EQ(eval("$c.eval_the_set_command; [$ran, $c.menu.buttons(23).map(&:id)]"),
              "[1, [:record_gameplay, :start_replay]]");
    EXPECT_EQ(eval("$lumo.instance_variable_set(:@production, false); "
                   "$lumo.instance_variable_set(:@production_console_allowed, nil); $c.locked?"),
              "false");
}

}  // namespace
