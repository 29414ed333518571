// The script-level test runner and its assertions on a real interpreter:
// which methods are tests, how each is classified, what the run logs, and
// that every test starts from fresh arguments.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

using Lines = std::vector<std::string>;

// Runs script tests on a real interpreter with logging on; SetUp replaces append_file_root so the
// runner writes no file, and the helpers below capture what the runner logs or what an assertion
// raises.
class TestRunner : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ensure_logging();
        // The development log's file is not written from here.
        ASSERT_EQ(eval("class << $lumo; def append_file_root(*); true; end; end; nil"), "nil");
        // Discards whatever setup logged, so the first capture in a test holds only that test's
        // lines.
        take_log(0);
    }

    // Defines the code at top level, runs the tests and answers what the
    // runner logged, one entry per log call.
    Lines run_tests(const std::string& definitions) {
        // The trailing nil makes a clean evaluation answer "nil" whatever the last definition
        // returns, so any other answer shows the definitions did not evaluate cleanly.
        EXPECT_EQ(eval(definitions + "\nnil"), "nil");
        // Drops lines logged while defining, so only the run's own entries are returned.
        take_log(0);
        EXPECT_EQ(eval("$lumo.tests.start"), "nil");
        Lines said;
        for (const auto& line : take_log(0)) {
            // Only entries of the "Game" subsystem are kept; lines from other subsystems are
            // ignored.
            if (line.subsystem == "Game") said.push_back(line.message);
        }
        return said;
    }

    // What an assertion raises ("passed" when it does not).
    std::string failure_of(const std::string& call) {
        // Only RuntimeError is rescued, and its message is the answer; an assertion that does not
        // raise reaches 'passed'. The answer is eval's text of the string, which is why the
        // expected messages below carry quotes.
        return eval("begin; assert = Lumo::Assert.new; " + call +
                    "; 'passed'; rescue RuntimeError => e; e.message; end");
    }
};

// The entry after "** Running: name": the test's verdict.
std::map<std::string, std::string> verdicts(const Lines& said) {
    std::map<std::string, std::string> result;
    // Stops one short of the end so said[i + 1] stays in range; a "Running" line that is last gets
    // no verdict, and a name that runs twice keeps its later verdict.
    for (size_t i = 0; i + 1 < said.size(); i++) {
        const std::string prefix = "** Running: ";
        // rfind with position 0 is a starts-with test.
        if (said[i].rfind(prefix, 0) == 0) result[said[i].substr(prefix.size())] = said[i + 1];
    }
    return result;
}

Lines running_order(const Lines& said) {
    Lines names;
    for (const auto& line : said) {
        // 12 is the length of "** Running: ".
        if (line.rfind("** Running: ", 0) == 0) names.push_back(line.substr(12));
    }
    return names;
}

Lines from(const Lines& said, const std::string& first) {
    // When no entry equals `first`, find answers end and the result is empty.
    auto at = std::find(said.begin(), said.end(), first);
    return Lines(at, said.end());
}

// The whole verdict expected for a test that takes one parameter, including its trailing newline.
const char* kSignatureText =
    "I found a test method called :test_one_param. But it needs to have\n"
    "the following method signature:\n"
    "#+begin_src\n"
    "def test_one_param args, assert\n\n"
    "end\n"
    "#+end_src\n"
    "Please update the method signature to match the code above. If you\n"
    "did not intend this to be a test method. Rename the method so it does\n"
    "not start with \"test_\".\n";

const char* kInconclusiveNote =
    "NOTE FOR INCONCLUSIVE TESTS: No assertion was performed in the test.\n"
    "Add assert.ok! at the end of the test if you are using your own assertions.";

TEST_F(TestRunner, FailingAssertionsRaiseTheirTexts) {
    struct Case {
        const char* call;
        const char* raised;  // the message's inspect text
    };
    const Case cases[] = {
        {"assert.equal! 1, 2", R"("actual:\n1\n\ndid not equal\n\nexpected:\n2\n")"},
        {"assert.equal! nil, 2", R"("actual:\n(nil)\n\ndid not equal\n\nexpected:\n2\n")"},
        {"assert.equal! [1], [2], 'lists differ'", R"("actual:\n[1]\n\ndid not equal\n\nexpected:\n[2]\nlists differ")"},
        {"assert.not_equal! 3, 3, 'same'", R"("actual:\n3\n\nequaled\n\nexpected:\n3\nsame")"},
        {"assert.not_equal! nil, nil", R"("actual:\n(nil)\n\nequaled\n\nexpected:\n\n")"},
        {"assert.true! nil", R"(" was not truthy.\n")"},
        {"assert.true! false, 'flag'", R"("false was not truthy.\nflag")"},
        {"assert.false! 1", R"("1 was not falsey.\n")"},
        {"assert.nil! 5, 'why'", R"("5 was supposed to be nil, but wasn't.\nwhy")"},
    };
    // `<< c.call` names the assertion whose text differed.
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.call), c.raised) << c.call;
}

TEST_F(TestRunner, PassingAssertionsReturnNilAndAllOfThemCount) {
    // A fresh Assert has made no assertion yet, so the flag reads nil rather than false.
    EXPECT_EQ(eval("Lumo::Assert.new.assertion_performed"), "nil");
    for (const char* call : {"assert.ok!", "assert.true!(0)", "assert.false!(nil)", "assert.equal!([1], [1])",
                             "assert.not_equal!(1, 2)", "assert.nil!(nil)"}) {
        EXPECT_EQ(eval(std::string("assert = Lumo::Assert.new; [") + call + ", assert.assertion_performed]"),
                  "[nil, true]")
            << call;
    }
    // A failing assertion counts as one made, too.
    EXPECT_EQ(eval("assert = Lumo::Assert.new; (assert.true!(false) rescue nil); assert.assertion_performed"),
              "true");
}

TEST_F(TestRunner, AMixedRunClassifiesEachTestAndSummarisesThem) {
    // Six tests: passing, no assertion, a failing assertion, a raised error, a test with one
    // parameter, and an arity error raised inside the test body.
    Lines said = run_tests(R"(
def test_pass args, assert
  assert.equal! 1 + 1, 2
end
def test_nothing args, assert
end
def test_fails args, assert
  assert.equal! 1, 2
end
def test_errors args, assert
  raise "* ERROR: the boiler burst"
end
def test_one_param args
end
def test_calls_something_wrongly args, assert
  [1].first(1, 2, 3)
end
)");
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], "* TEST: lumo.test.start has been invoked.");
    auto verdict = verdicts(said);
    EXPECT_EQ(verdict["test_pass"], "Passed.");
    EXPECT_EQ(verdict["test_nothing"], "Inconclusive.");
    EXPECT_EQ(verdict["test_fails"], "Failed.");
    EXPECT_EQ(verdict["test_errors"], "Failed.");
    // Only the test's own parameters make a signature error; one raised
    // deeper down is an ordinary failure.
    EXPECT_EQ(verdict["test_calls_something_wrongly"], "Failed.");
    EXPECT_EQ(verdict["test_one_param"], kSignatureText);
    // Six verdicts: every defined test gets one, including the one with the wrong signature.
    EXPECT_EQ(verdict.size(), 6u);

    // The failures are summarised in the order they ran, each with its text
    // (without "* ERROR:") over the backtrace.
    const std::map<std::string, std::string> failure_texts = {
        {"test_fails", "actual:\n1\n\ndid not equal\n\nexpected:\n2"},
        {"test_errors", "the boiler burst"},
        {"test_calls_something_wrongly", "wrong number of arguments"},
    };
    Lines failed_in_order;
    // The expected order of failures is taken from the run itself, not fixed by the test.
    for (const auto& name : running_order(said)) {
        if (failure_texts.count(name)) failed_in_order.push_back(name);
    }
    Lines summary = from(said, "** Summary");
    const Lines head = {"** Summary", "*** Passed", "1 test(s) passed.", "**** :test_pass", "*** Inconclusive"};
    // Guarantees that the head and the note block which follows it are in range before they are
    // indexed.
    ASSERT_GE(summary.size(), head.size() + 4);
    EXPECT_EQ(Lines(summary.begin(), summary.begin() + head.size()), head);
    size_t at = head.size();
    // The one-time note (blank line, note, blank line, id, blank line).
    EXPECT_EQ(summary[at + 1], kInconclusiveNote);
    // Skips the five entries of the note block.
    at += 5;
    const Lines middle = {"1 test(s) inconclusive.", "**** :test_nothing", "*** Failed", "3 test(s) failed."};
    // Seven is two entries for each of the three failures plus the final count line.
    ASSERT_GE(summary.size(), at + middle.size() + 7);
    EXPECT_EQ(Lines(summary.begin() + at, summary.begin() + at + middle.size()), middle);
    at += middle.size();
    for (const auto& name : failed_in_order) {
        EXPECT_EQ(summary[at], "**** Test name: :" + name);
        const std::string& detail = summary[at + 1];
        // Starts-with check: the detail begins with the failure text, and the backtrace comes
        // after it.
        EXPECT_EQ(detail.rfind(failure_texts.at(name), 0), 0u) << detail;
        EXPECT_NE(detail.find("\n** Backtrace:\n*** "), std::string::npos) << detail;
        at += 2;
    }
    // "skipped" counts the inconclusive test; the invalid signature is counted on its own, not as
    // a failure.
    EXPECT_EQ(Lines(summary.begin() + at, summary.end()),
              Lines{"1 passed, 3 failed, 1 skipped, 1 with an invalid signature"});
    // A finished run is no longer running, and any failure makes it unsuccessful.
    EXPECT_EQ(eval("t = $lumo.tests; [t.passed.size, t.inconclusive.size, t.failed.size, t.successful?, t.running?]"),
              "[1, 1, 3, false, false]");
    // f[:e] holds each failure's exception: ArgumentError from the wrong call, RuntimeError from
    // raise and from the failed assertion.
    EXPECT_EQ(eval("$lumo.tests.failed.map { |f| f[:e].class.to_s }.uniq.sort"), R"(["ArgumentError", "RuntimeError"])");
}

TEST_F(TestRunner, FocusedTestsRunAlone) {
    Lines said = run_tests(R"(
def test_plain args, assert
  assert.ok!
end
def focus_test_chosen args, assert
  assert.ok!
end
)");
    // With a focus_ test present only it runs; test_plain is still listed among test_methods but
    // never reaches "Running".
    EXPECT_EQ(running_order(said), Lines{"focus_test_chosen"});
    EXPECT_EQ(from(said, "** Summary"),
              (Lines{"** Summary", "*** Passed", "1 test(s) passed.", "**** :focus_test_chosen", "*** Inconclusive",
                     "0 test(s) inconclusive.", "*** Failed", "0 test(s) failed.", "1 passed, 0 failed"}));
    EXPECT_EQ(eval("[$lumo.tests.test_methods, $lumo.tests.test_methods_focused]"),
              "[[:test_plain], [:focus_test_chosen]]");
}

TEST_F(TestRunner, WithoutTestsOnlyTheHowToIsLogged) {
    // A method not starting with test_ is not a test, so the run finds none.
    Lines said = run_tests("def helper_for_tests; end");
    EXPECT_EQ(said, (Lines{"* TEST: lumo.test.start has been invoked.",
                           "No tests were found. To create a test. Define a method\n"
                           "that begins with test_. For example:\n"
                           "#+begin_src\n"
                           "def test_game_over args, assert\n\n"
                           "end\n"
                           "#+end_src\n"}));
    // A run with no tests counts as successful.
    EXPECT_EQ(eval("$lumo.tests.successful?"), "true");
}

TEST_F(TestRunner, ASecondRunAddsToTheFirstAndTheNoteComesOnce) {
    Lines first = run_tests("def test_quiet args, assert\nend\ndef test_ok args, assert\n  assert.ok!\nend");
    EXPECT_EQ(std::count(first.begin(), first.end(), kInconclusiveNote), 1);
    EXPECT_EQ(first.back(), "1 passed, 0 failed, 1 skipped");
    // No new definitions: the second run reruns the same two methods, and the summary adds them to
    // the first run's results, so each name appears twice.
    Lines second = run_tests("");
    // The inconclusive note is logged only in the first of the two runs.
    EXPECT_EQ(std::count(second.begin(), second.end(), kInconclusiveNote), 0);
    Lines summary = from(second, "** Summary");
    EXPECT_EQ(summary, (Lines{"** Summary", "*** Passed", "2 test(s) passed.", "**** :test_ok", "**** :test_ok",
                              "*** Inconclusive", "2 test(s) inconclusive.", "**** :test_quiet", "**** :test_quiet",
                              "*** Failed", "0 test(s) failed.", "2 passed, 0 failed, 2 skipped"}));
}

// Both tests share one body built with define_method. The global flag is set true at the end of
// each test and asserted false at its start, so both passing shows it was false when each test
// began.
TEST_F(TestRunner, EachTestStartsFromFreshArgumentsAndEntityIds) {
    // Each test leaves marks behind and checks that none from another test
    // (or from the game) reached it.
    Lines said = run_tests(R"(
$args.state.from_the_game = true
$entity_ids = []
$seen_args = []
[:test_first, :test_second].each do |name|
  Object.send(:define_method, name) do |args, assert|
    assert.false! $serialize_state_serialization_too_large
    assert.nil! args.state.as_hash[:from_the_game], "the game's state"
    assert.nil! args.state.as_hash[:left_behind], "an earlier test's state"
    assert.equal! args.outputs.solids.length, 0, "an earlier test's outputs"
    assert.false! $seen_args.any? { |a| a.equal?(args) }
    assert.false! args.equal?($args)
    $seen_args << args
    args.state.left_behind = true
    args.outputs.solids << { x: 0, y: 0, w: 1, h: 1 }
    $entity_ids << [args.state.entity_id, args.state.new_entity(:thing).entity_id]
    $serialize_state_serialization_too_large = true
  end
end
)");
    auto verdict = verdicts(said);
    EXPECT_EQ(verdict["test_first"], "Passed.");
    EXPECT_EQ(verdict["test_second"], "Passed.");
    // Ids restart in every test: the state is entity 1 each time.
    EXPECT_EQ(eval("$entity_ids.uniq.size == 1 && $entity_ids[0][0] == 1"), "true");
    // The expression answers the left_behind mark only when the game's flag is still set; nil
    // expects that no test's mark reached the game's state.
    EXPECT_EQ(eval("$args.state.from_the_game && $args.state.as_hash[:left_behind]"), "nil");
}

TEST_F(TestRunner, ATestMayTakeTheTwoArgumentsInAnyForm) {
    // A default on assert and a splat both accept the two arguments, and both[1] is the Assert;
    // three required parameters make an invalid signature.
    Lines said = run_tests(R"(
def test_optional args, assert = nil
  assert.ok!
end
def test_splat *both
  both[1].equal! both.size, 2
end
def test_too_many args, assert, extra
end
)");
    auto verdict = verdicts(said);
    EXPECT_EQ(verdict["test_optional"], "Passed.");
    EXPECT_EQ(verdict["test_splat"], "Passed.");
    EXPECT_EQ(verdict["test_too_many"].rfind("I found a test method called :test_too_many.", 0), 0u);
    // There is no "skipped" clause because no test was inconclusive.
    EXPECT_EQ(said.back(), "2 passed, 0 failed, 1 with an invalid signature");
}

TEST_F(TestRunner, ReplBlocksHaveAssertAndTheGamesArgs) {
    // Inside a repl block, args is the game's own args object and assert is a Lumo::Assert whose
    // failed assertion raises.
    EXPECT_EQ(eval("repl { [args.equal?($lumo.args), assert.class, (assert.equal!(1, 2) rescue :raised)] }"),
              "[true, Lumo::Assert, :raised]");
}

}  // namespace
