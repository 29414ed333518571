// State entities where the engine is part of the answer: the help and
// warnings they write to the engine's log, ids across the runtime's reset,
// and object metadata. The rest is tested in Ruby
// (tests/script/test_entities.rb).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/logging/log.hpp"
#include "script_fixture.hpp"

namespace {

// The messages the engine's log received since the last call.
std::vector<std::string> take_log_messages() {
    std::vector<std::string> messages;
    LogEntry* entries = log_take_all();
    for (LogEntry* entry = entries; entry; entry = entry->next) messages.emplace_back(entry->message);
    log_free_entries(entries);
    return messages;
}

int count_starting_with(const std::vector<std::string>& messages, const std::string& prefix) {
    int count = 0;
    for (const std::string& message : messages) count += message.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

class Entities : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_EQ(eval("$s = Lumo::OpenEntity.new; nil.unassign_method_missing"), "nil");
        take_log_messages();
    }
};

TEST_F(Entities, IndexingAnUnsetAttributeIsAmbiguous) {
    std::string text = eval("begin; $s.enemies[0]; :no; rescue NoMethodError => e; e.message; end");
    EXPECT_EQ(text.rfind("\"* ERROR: Ambiguous indexor invocation.\\nI can't initialize ~:enemies~ with a default "
                         "value on your behalf because I don't know if\\nthe property is meant to represent an "
                         "~Array~ or a ~Hash~.",
                         0),
              0u)
        << text;
    for (const char* way : {"enemies ||= []", "enemies ||= {}", "enemies ||= args.state.new_entity(:enemies)",
                            "* ERROR - :[] method missing on ~NilClass~."}) {
        EXPECT_NE(text.find(way), std::string::npos) << way;
    }
    // Nothing was created, and the help also went to the log through puts.
    EXPECT_EQ(eval("$s.as_hash.key?(:enemies)"), "false");
    EXPECT_EQ(count_starting_with(take_log_messages(), "* ERROR: Ambiguous indexor invocation."), 1);

    EXPECT_EQ(eval("$s.enemies ||= []; $s.enemies[0]"), "nil");
    // A symbol index means a hash-like entity: it is created.
    EXPECT_EQ(eval("[$s.boss[:hp], $s.boss.class]"), "[nil, Lumo::OpenEntity]");
    EXPECT_EQ(eval("$s.boss[:hp] ||= 30; $s.boss[:hp]"), "30");
}

TEST_F(Entities, ArithmeticOnAnUnsetAttributeIsSuppressedUntilTheLimit) {
    EXPECT_EQ(eval("(1..5).map { $s.score + 1 }"), "[nil, nil, nil, nil, nil]");
    std::vector<std::string> logs = take_log_messages();
    EXPECT_EQ(count_starting_with(logs, "* Warning: Method invoked with block.\nThe method + was invoked on score "
                                        "within args.state, but score has\na value of nil.\n\nHere are the details:"),
              5);
    // The fourth call adds the stronger warning with the call stack.
    EXPECT_EQ(count_starting_with(logs, "* WARNING: Method invocation on a nil value detected.\nThe method + with "
                                        "args [1] was invoked on score within args.state, but score has a\nvalue of "
                                        "nil (the invocation of + was suppressed)."),
              1);
    EXPECT_EQ(eval("$s.as_hash[:__thrash_count__]"), "{:+=>5}");

    std::string sixth = eval("begin; $s.score + 1; :no; rescue => e; e.message; end");
    EXPECT_EQ(sixth.rfind("\"* ERROR:\\nThe method + was invoked on score within args.state, but score has\\na value "
                          "of nil. The temporary coersion of this nil value, has reached it's\\ninvocation limit",
                          0),
              0u)
        << sixth;
    EXPECT_NE(sixth.find("member: [+]\\nattribute: [score].\\n\\nSet a default value for this property.\\n\\n\""),
              std::string::npos)
        << sixth;

    // Counts are kept per entity until removed, recursively.
    EXPECT_EQ(eval("$s.inner.value.to_s; $s.inner.as_hash.key?(:__thrash_count__)"), "true");
    EXPECT_EQ(eval("$s.__delete_thrash_count__!; "
                   "[$s.as_hash.key?(:__thrash_count__), $s.inner.as_hash.key?(:__thrash_count__)]"),
              "[false, false]");
}

TEST_F(Entities, ArrayIndexersAndTheOldHashNameAreReported) {
    // Integer keys are reported once, on the first as_hash after them.
    take_log_messages();
    EXPECT_EQ(eval("$s.__contains_array_indexers__"), "false");
    EXPECT_EQ(eval("$s[0] = :zero; $s.as_hash; $s.as_hash; [$s.__contains_array_indexers__, $s[0]]"),
              "[true, :zero]");
    std::vector<std::string> logs = take_log_messages();
    EXPECT_EQ(count_starting_with(logs, "* IMPORTANT:\nThis dynamic entity contains array indexers. You may want to "
                                        "use attributes instead of the hash function to exclude reserved keys "
                                        "which are not numeric.\n\n"),
              1);

    EXPECT_EQ(eval("[$s.hash == $s.hash, $s.hash.class, Lumo::OpenEntity.new.hash.class]"),
              "[true, Integer, Integer]");
    EXPECT_EQ(count_starting_with(take_log_messages(), "* WARNING:\nEntity#hash has been renamed to Entity#as_hash"),
              1);
}

TEST_F(Entities, IdsRestartAtOneAfterAReset) {
    // The runtime's reset clears the state, gives it a new id, empties the
    // strict registry and restarts the counter last.
    EXPECT_EQ(eval("s = $lumo.args.state; s.keep = 1; $lumo.args.state.new_entity_strict(:enemy); "
                   "Kernel.tick_count = 5; $lumo.reset; "
                   "[s.equal?($lumo.args.state), s.as_hash.key?(:keep), s.entity_id.is_a?(Integer), "
                   "Lumo::Entity.strict_entities, s.new_entity(:x).entity_id]"),
              "[true, false, true, {}, 1]");
}

// Metadata given again to the same object is replaced, with a warning.
TEST_F(Entities, ReplacedMetadataIsReported) {
    take_log_messages();
    EXPECT_EQ(eval("o = [1]; $s.with_meta(o, 1); $s.with_meta(o, 1); $s.with_meta(o, 2); $s.meta(o)"), "2");
    std::vector<std::string> logs = take_log_messages();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "WARNING:\nObject:\n[1]\n\nCurrent Metadata:\n1\n\nNew Metadata:\n2\n\nThe object (details "
                       "above) already has metadata associated with it and will be over written.\n\n");
}

}  // namespace
