// The script layer's log API on a real interpreter: the runtime's level
// operations, the development log (Lumo::Log) with "logs/log.txt", its
// outline formatting, one-time messages, the :on/:off filter and the
// silence of a production build.
#include <algorithm>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

// What the development log appends to "logs/log.txt" and the notifications
// the runtime starts are noted instead of written and shown.
const char* kCapture = R"RUBY(
$appended = []
$notified = []
class << $lumo
  def append_file_root(name, text); $appended << [name, text]; true; end
  def start_notification(message, duration); $notified << message; end
end
nil
)RUBY";

class LogApi : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ensure_logging();
        ASSERT_EQ(eval(kCapture), "nil");
        take_log(0);
    }
    // The string a Ruby expression gives, byte for byte.
    std::string text_of(const std::string& code) {
        std::string bytes = eval("(" + code + ").to_s.bytes");
        std::string text;
        for (size_t at = bytes.find_first_of("0123456789"); at != std::string::npos;
             at = bytes.find_first_of("0123456789", at)) {
            size_t end = bytes.find_first_not_of("0123456789", at);
            text += static_cast<char>(std::stoi(bytes.substr(at, end - at)));
            at = end;
        }
        return text;
    }
    // The texts appended to logs/log.txt since the last call.
    std::string appended() {
        return text_of("t = $appended.map { |name, text| name == 'logs/log.txt' ? text : \"(#{name})\" }.join; "
                       "$appended.clear; t");
    }
    std::vector<std::string> logged(int32_t min_level = 0) {
        std::vector<std::string> messages;
        for (const auto& line : take_log(min_level)) messages.push_back(line.message);
        return messages;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(LogApi, InfoAndErrorMessagesAreFormattedAsAnOutline) {
    struct Case {
        const char* call;
        const char* text;
    };
    const Case cases[] = {
        {"log_info('Done.')", "* INFO: Done."},
        {"log_error('bad', 'x')", "* ERROR: bad x"},
        {"log_error('bad')", "* ERROR: bad"},
        {"log_info('a', 'b', 'c')", "* INFO: a\n  #+BEGIN:\n  b\n  c\n  #+END:\n  \n"},
        // A one-line title over a text of several lines: heading and block.
        {"log_error('bad', \"x\\ny\")", "* ERROR: bad\n  #+BEGIN:\n  x\n  y\n  #+END:\n  \n"},
        // A title of several lines is the block; the rest is not shown.
        {"log_info(\"a\\nb\\n\")", "* INFO: \n  #+BEGIN:\n  a\n  b\n  \n  #+END:\n  \n"},
        {"log_info(\"a\\nb\", 'not shown')", "* INFO: \n  #+BEGIN:\n  a\n  b\n  #+END:\n  \n"},
        // A title that is not a string is taken by its text.
        {"log_info(:ready, 42)", "* INFO: ready 42"},
        {"log_error(nil)", "* ERROR:"},
        // With an id first, only the message is written.
        {"log('id', 'text')", "text"},
        {"log(3)", "3"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval(std::string(c.call) + "; nil"), "nil") << c.call;
        EXPECT_EQ(appended(), std::string(c.text) + "\n") << c.call;
        const auto lines = take_log(0);
        ASSERT_EQ(lines.size(), 1u) << c.call;
        EXPECT_EQ(lines[0], (LoggedLine{LOG_LEVEL_INFO, "Game", c.text})) << c.call;
    }
}

TEST_F(LogApi, TheTextBuildersAloneMatchTheirExamples) {
    EXPECT_EQ(eval("Lumo::Log.join_lines([])"), "\"\"");
    EXPECT_EQ(eval("Lumo::Log.join_lines('a')"), "\"a\"");
    EXPECT_EQ(eval("Lumo::Log.join_lines([:one])"), ":one");
    EXPECT_EQ(eval("Lumo::Log.join_lines([1, :b, 'c'])"), "\"1\\nb\\nc\"");
    EXPECT_EQ(eval("Lumo::Log.dynamic_block { ['x', 'y'] }"), "\"#+BEGIN:\\nx\\ny\\n#+END:\\n\\n\"");
    // Every line indented, the empty ones too.
    EXPECT_EQ(eval("Lumo::Log.headline('Title') { \"a\\n\\nb\" }"), "\"* Title\\n  a\\n  \\n  b\"");
}

TEST_F(LogApi, TheLevelOperationsReachTheEngineInEveryBuildWithoutNuls) {
    struct Case {
        const char* call;
        LoggedLine line;
    };
    const Case cases[] = {
        {"$lumo.log_spam('s')", {0, "Game", "s"}},
        {"$lumo.log_debug('d', 'Audio')", {1, "Audio", "d"}},
        {"$lumo.log_info(:i)", {2, "Game", "i"}},
        {"$lumo.log_warn('w')", {3, "Game", "w"}},
        {"$lumo.log_error('e')", {4, "Game", "e"}},
        {"$lumo.log_unfiltered('u')", {2147483646, "Game", "u"}},
        {"$lumo.__log__('Net', 3, \"a\\0b\\0\")", {3, "Net", "ab"}},
        // The same levels on any object.
        {"Object.new.log_warn(\"x\\0y\", 'Mine')", {3, "Mine", "xy"}},
        {"log_unfiltered('top')", {2147483646, "Game", "top"}},
        {"log_spam('quiet')", {0, "Game", "quiet"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval(std::string(c.call) + "; nil"), "nil") << c.call;
        const auto lines = take_log(0);
        ASSERT_EQ(lines.size(), 1u) << c.call;
        EXPECT_EQ(lines[0], c.line) << c.call;
    }
    EXPECT_EQ(appended().find("logs/log.txt"), std::string::npos);
    // Production: the level operations go on.
    ASSERT_EQ(eval("$lumo.instance_variable_set(:@production, true); $lumo.log_warn('still'); log_debug('here'); nil"),
              "nil");
    EXPECT_EQ(logged(), (Lines{"still", "here"}));
}

TEST_F(LogApi, TheLogLevelFiltersOnlyTheDevelopmentLog) {
    EXPECT_EQ(eval("[$lumo.log_level, $lumo.log_levels]"), "[:on, [:on, :off]]");
    EXPECT_EQ(eval("$lumo.log_level = :off; $lumo.log_level"), ":off");
    EXPECT_EQ(logged(), (Lines{"* IMPORTANT: Log level has been changed to: [off] from [on]."}));
    EXPECT_EQ(eval("$notified"), "[\"Important notification occurred.\"]");
    // The important message itself goes to the file too, with its line end.
    EXPECT_EQ(appended(), "* IMPORTANT: Log level has been changed to: [off] from [on].\n");

    // Off again: nothing to say.
    EXPECT_EQ(eval("$notified.clear; $lumo.log_level = :off; $notified"), "[]");
    EXPECT_EQ(logged(), Lines{});

    // Off: the file still gets everything, the engine's log nothing from
    // Lumo::Log; the runtime's level operations are not filtered.
    ASSERT_EQ(eval("log('x'); log_info('y'); log_error('z'); $lumo.log_info('direct'); $lumo.log('no sender'); nil"),
              "nil");
    EXPECT_EQ(appended(), "x\n* INFO: y\n* ERROR: z\n");
    EXPECT_EQ(logged(), (Lines{"direct", "no sender"}));

    // Anything but :on and :off means :on.
    EXPECT_EQ(eval("$lumo.log_level = :verbose; $lumo.log_level"), ":on");
    EXPECT_EQ(logged(), (Lines{"* IMPORTANT: Log level has been changed to: [on] from [off]."}));
    EXPECT_EQ(eval("$lumo.instance_variable_set(:@log_level, nil); $lumo.log_level"), ":on");
    // Only the development log is the sender the filter listens to.
    ASSERT_EQ(eval("$lumo.log_level = :off; $lumo.log('a', Lumo::Log); $lumo.log('b', :other); "
                   "$lumo.log_level = :on; $lumo.log('c', Lumo::Log); $lumo.log('d', :other); nil"),
              "nil");
    const auto lines = logged();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "a"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "b"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "c"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "d"), 0);
}

TEST_F(LogApi, OneTimeMessagesAreWrittenOnceAndNotifiedOutsideRecordAndReplay) {
    ASSERT_EQ(eval("log_once(:hint, '  text  '); log_once(:hint, '  text  '); nil"), "nil");
    EXPECT_EQ(appended(), "\ntext\n\n[Message ID: [:hint]]\n\n");
    EXPECT_EQ(logged(), (Lines{"", "text", "", "[Message ID: [:hint]]", ""}));
    EXPECT_EQ(text_of("$notified.join('|')"),
              "Open the Korvex Console by pressing [`] [~] [²] [^] [º] or [§]. [Message ID: [:hint]].");

    // Ids are lists: another list is another message.
    ASSERT_EQ(eval("$notified.clear; log_once(:hint, :two, 'second'); nil"), "nil");
    EXPECT_EQ(logged(), (Lines{"", "second", "", "[Message ID: [:hint, :two]]", ""}));
    appended();

    for (const char* switch_name : {"--record", "--replay"}) {
        ASSERT_EQ(eval(std::string("$notified.clear; $lumo.command_line.instance_variable_set(:@arguments, nil); "
                                   "$lumo.argv = './korvex game ") +
                       switch_name + "'; log_once(:" + (switch_name + 2) + ", 'quiet'); $notified"),
                  "[]")
            << switch_name;
        EXPECT_EQ(logged(), (Lines{"", "quiet", "", std::string("[Message ID: [:") + (switch_name + 2) + "]]", ""}));
        appended();
    }

    // The info form: the message as log_info, once, no id line, no notification.
    ASSERT_EQ(eval("$notified.clear; log_once_info(:tip, 'Use ~x~.'); log_once_info(:tip, 'Use ~x~.'); nil"), "nil");
    EXPECT_EQ(logged(), (Lines{"* INFO: Use ~x~."}));
    EXPECT_EQ(eval("$notified"), "[]");

    // The runtime's own hints share the table; reset empties it.
    ASSERT_EQ(eval("Lumo.__log_once__([:tip], 2, 'not again'); Lumo::Log.reset; log_once_info(:tip, 'again'); nil"),
              "nil");
    EXPECT_EQ(logged(), (Lines{"* INFO: again"}));
}

TEST_F(LogApi, ColouredMessagesAreWrappedInTheirSequenceAndAlwaysReset) {
    EXPECT_EQ(eval("c = Lumo::Log::XTERM_COLOR; [c.size, c[:black], c[:white], c[:bright_red], c[:bright_white], "
                   "c[:reset]]"),
              "[17, \"\\e[30m\", \"\\e[37m\", \"\\e[31;1m\", \"\\e[37;1m\", \"\\e[0m\"]");
    ASSERT_EQ(eval("log_red('warn'); log_bright_cyan('id', 'msg'); nil"), "nil");
    EXPECT_EQ(appended(), "\x1b[31m\nwarn\n\x1b[0m\n\x1b[36;1m\nmsg\n\x1b[0m\n");
    EXPECT_EQ(logged(), (Lines{"warn", "msg"}));
    // A message that cannot be written still ends with the reset.
    EXPECT_EQ(eval("class Unprintable; def to_s; raise 'no text'; end; end; "
                   "begin; log_green(Unprintable.new); rescue => e; e.message; end"),
              "\"no text\"");
    EXPECT_EQ(appended(), "\x1b[32m\n\x1b[0m\n");
}

TEST_F(LogApi, AProductionBuildWritesNothingThroughTheDevelopmentLog) {
    ASSERT_EQ(eval("$lumo.instance_variable_set(:@production, true); "
                   "log('a'); log('id', 'b'); log_info('c'); log_error('d'); log_important('e'); log_print('f'); "
                   "log_once(:p, 'g'); log_once_info(:q, 'h'); log_red('i'); log_reset_color; "
                   "Lumo::Log.write_to_log_and_puts('j'); Lumo::Log.write_to_log_and_print('k'); nil"),
              "nil");
    EXPECT_EQ(appended(), "");
    EXPECT_EQ(logged(), Lines{});
    EXPECT_EQ(eval("$notified"), "[]");
    // Setting the level still works; its notice is development-only.
    EXPECT_EQ(eval("$lumo.log_level = :off; $lumo.log_level"), ":off");
    EXPECT_EQ(logged(), Lines{});
}

}  // namespace
