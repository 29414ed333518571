// State entities: open entities with auto-assignment through nil, strict
// entities, ids, shared-reference bookkeeping and object metadata.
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

TEST_F(Entities, OrAssignBuildsTheMissingEntityOnce) {
    EXPECT_EQ(eval("$s.player.x ||= 100; $s.player.x ||= 5; "
                   "[$s.player.x, $s.player.entity_name, $s.player.class]"),
              "[100, :player, Lumo::OpenEntity]");
    // Writing through an unset attribute creates it; reading through one
    // creates the intermediate and answers nil.
    EXPECT_EQ(eval("$s.ship.x = 10; [$s.ship.x, $s.ship.entity_name]"), "[10, :ship]");
    EXPECT_EQ(eval("[$s.a.b, $s.a.class, $s.a.entity_name]"), "[nil, Lumo::OpenEntity, :a]");
    EXPECT_EQ(eval("$s.c.d.e = 1; [$s.c.d.e, $s.c.d.entity_name]"), "[1, :d]");
    // A stored false is unset too: ||= replaces it.
    EXPECT_EQ(eval("$s.flag = false; $s.flag ||= :on; $s.flag"), ":on");
}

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

// An armed nil must only ever complete the attribute it was armed for.
TEST_F(Entities, StaleArmingNeverForwardsToAnotherValue) {
    struct Case {
        const char* between;  // what happens after reading the unset attribute
        const char* result;   // then: [what nil.length did, what $s.foo holds]
    };
    const Case cases[] = {
        {"", "[nil, Lumo::OpenEntity]"},  // still armed: builds foo and forwards
        {"$s.foo = 'abc'", "[NoMethodError, \"abc\"]"},
        {"$s[:foo] = 'abc'", "[NoMethodError, \"abc\"]"},
        {"$s.set!(:foo, 'abc')", "[NoMethodError, \"abc\"]"},
        {"$s.as_hash[:foo] = 'abc'", "[NoMethodError, \"abc\"]"},
        {"Kernel.global_tick_count += 1", "[NoMethodError, NilClass]"},
        {"nil.unassign_method_missing", "[NoMethodError, NilClass]"},
        {"$s.other = nil", "[NoMethodError, NilClass]"},
        {"$disable_nil_coersion = true", "[NoMethodError, NilClass]"},
    };
    for (const Case& c : cases) {
        std::string code = std::string("$s = Lumo::OpenEntity.new; $disable_nil_coersion = nil; $s.foo; ") + c.between +
                           "; r = begin; nil.length; rescue NoMethodError => e; e.class; end; "
                           "$disable_nil_coersion = nil; [r, $s.as_hash[:foo].class == String ? $s.as_hash[:foo] : "
                           "$s.as_hash[:foo].class]";
        EXPECT_EQ(eval(code), c.result) << c.between;
    }
    // With the coercion disabled an unset attribute is a plain nil.
    EXPECT_EQ(eval("$disable_nil_coersion = true; r = [$s.zz, (nil.zz rescue :raised)]; $disable_nil_coersion = nil; "
                   "r"),
              "[nil, :raised]");
}

TEST_F(Entities, AttributeMethodsAreDefinedOnTheClass) {
    EXPECT_EQ(eval("[Lumo::OpenEntity.method_defined?(:hull), Lumo::OpenEntity.method_defined?(:hull=)]"),
              "[false, false]");
    EXPECT_EQ(eval("$s.hull = 5; [Lumo::OpenEntity.method_defined?(:hull), Lumo::OpenEntity.method_defined?(:hull=)]"),
              "[false, true]");
    EXPECT_EQ(eval("$s.hull; Lumo::OpenEntity.method_defined?(:hull)"), "true");
    // Another entity answers the name directly, still arming nil.
    EXPECT_EQ(eval("t = Lumo::OpenEntity.new; t.hull.w = 3; [t.hull.w, $s.hull]"), "[3, 5]");
    // Generated methods mark the entity as touched.
    EXPECT_EQ(eval("$s.__touched__ = false; $s.hull; a = $s.__touched__; $s.__touched__ = false; $s.hull = 6; "
                   "[a, $s.__touched__]"),
              "[true, true]");
    // Not attributes: the general undefined-method error.
    for (const char* call : {"$s.ready?", "$s.go!", "$s - 1", "$s.each { }", "$s.f(1, 2, 3)"}) {
        std::string text = eval(std::string("begin; ") + call + "; :no; rescue NoMethodError => e; e.message; end");
        EXPECT_EQ(text.rfind("\"* ERROR - :", 0), 0u) << call << " " << text;
    }
    EXPECT_EQ(eval("[$s.f(1), $s.f(1, 2)]"), "[nil, nil]");
    // A stored id is read back, not the nil of other objects.
    EXPECT_EQ(eval("$s.id = 7; [$s.id, Object.new.id]"), "[7, nil]");
}

TEST_F(Entities, HashOperationsOfOpenEntities) {
    EXPECT_EQ(eval("$s['name'] = 1; $s[:name] = 2; [$s['name'], $s[:name], $s.name]"), "[1, 2, 2]");
    EXPECT_EQ(eval("$s.set!([:a, 'b'], 3); $s.set!('c', 4); [$s.a, $s.b, $s.c]"), "[3, 3, 4]");
    EXPECT_EQ(eval("$s.merge({ c: 5 }, { d: 6 }).values_at(:a, :c, :d)"), "[3, 5, 6]");
    // Attributes written through send on first use keep their value.
    EXPECT_EQ(eval("$s.send('sent=', 3); $s.__send__(:sent_too=, 4); [$s.sent, $s.send(:sent_too)]"), "[3, 4]");
    EXPECT_EQ(eval("$s.as_hash[:c]"), "4");
    EXPECT_EQ(eval("e = $s.new_entity(:thing, x: 1); e.attributes"), "{:entity_keys_by_ref=>{}, :x=>1}");
    EXPECT_EQ(eval("e = $s.new_entity(:thing, x: 1); [e == e, e == e.entity_id, e == e.entity_id + 1, e == 'x']"),
              "[true, true, false, nil]");
    EXPECT_EQ(eval("e = $s.new_entity(:thing, x: 1); e.inspect == e.as_hash.inspect"), "true");
    EXPECT_EQ(eval("e = $s.new_entity(:thing, x: 1); e.clear!; e.as_hash"), "{}");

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

    EXPECT_EQ(eval("begin; $s.attributes = 1; rescue => e; e.message; end"),
              "\"* ERROR: You cannot use the property ~attributes~ for an object under ~args.state~ because it would "
              "overwrite ~Object::attributes~. Please pick a different property name.\"");
    EXPECT_EQ(eval("[$s.hash == $s.hash, $s.hash.class, Lumo::OpenEntity.new.hash.class]"),
              "[true, Integer, Integer]");
    EXPECT_EQ(count_starting_with(take_log_messages(), "* WARNING:\nEntity#hash has been renamed to Entity#as_hash"),
              1);
}

TEST_F(Entities, NewEntityRecordsTypeTicksAndAge) {
    EXPECT_EQ(eval("Kernel.tick_count = 7; Kernel.global_tick_count = 70; "
                   "$e = $s.new_entity(:bullet, x: 1, 'y' => 2) { |b| b.speed = 3 }; "
                   "[$e.entity_type, $e.entity_name, $e.created_at, $e.global_created_at, $e.x, $e['y'], $e.speed]"),
              "[:bullet, :bullet, 7, 70, 1, 2, 3]");
    EXPECT_EQ(eval("Kernel.tick_count = 10; Kernel.global_tick_count = 80; "
                   "[$e.created_at_elapsed, $e.global_created_at_elapsed, $e.new?, $e.new?(7)]"),
              "[3, 10, false, true]");
    EXPECT_EQ(eval("r = [$e.old?]; $e.lifetime = 2; r << $e.old?; $e.lifetime = 3; r << $e.old?"),
              "[false, true, false]");
}

TEST_F(Entities, StrictEntitiesHaveAFixedSetOfAttributes) {
    EXPECT_EQ(eval("Kernel.tick_count = 4; Kernel.global_tick_count = 40; "
                   "$e = $s.new_entity_strict(:enemy, hp: 10) { |e| e.speed = 2 }; "
                   "[$e.hp, $e.speed, $e.entity_type, $e.entity_name, $e.entity_strict, $e.created_at, "
                   "$e.is_a?(Lumo::StrictEntity)]"),
              "[10, 2, :enemy, :enemy, true, 4, true]");
    EXPECT_EQ(eval("$f = $s.new_entity_strict(:enemy, hp: 5); [$f.class.equal?($e.class), $f.hp, $f.speed]"),
              "[true, 5, nil]");
    const char* expected =
        "\"* ERROR:\\nThe *strict* entity with name :enemy doesn't have the property mana. When converting\\nan "
        "entity to a strict entity (going from \\\"args.state.new_entity\\\" to "
        "\\\"args.state.new_entity_strict\\\"),\\nall possible properties must be defined when the entity was "
        "originially created. Make sure\\nmana is defined within args.state.new_entity_strict(:enemy) do ... "
        "end.\\n\\n\"";
    for (const char* call : {"$e.mana", "$e.mana = 1", "$e[:mana]", "$e.set!(:mana, 1)"}) {
        EXPECT_EQ(eval(std::string("begin; ") + call + "; :no; rescue NoMethodError => x; x.message; end"), expected)
            << call;
    }
    EXPECT_EQ(eval("$e[:hp] = 11; $e.set!(:speed, 4); [$e[:hp], $e.speed, $e.as_hash.equal?($e)]"), "[11, 4, true]");
    EXPECT_EQ(eval("Kernel.tick_count = 9; Kernel.global_tick_count = 45; "
                   "[$e.created_at_elapsed, $e.global_created_at_elapsed]"),
              "[5, 5]");
    // A registered type answers for its own entities only.
    EXPECT_EQ(eval("$s.new_entity_strict(:player); "
                   "[$e.is_a?(:enemy), $e.is_a?(:player), $e.is_a?(Lumo::StrictEntity)]"),
              "[true, false, true]");
    EXPECT_EQ(eval("h = $e.to_hash; [h[:hp], h[:speed], h[:entity_type], h[:entity_strict], $e.inspect == h.inspect]"),
              "[11, 4, :enemy, true, true]");
    EXPECT_EQ(eval("$e.clear!; [$e.hp, $e.entity_id]"), "[nil, nil]");
    // After the registry is cleared (reset does it) the type gets a fresh class.
    EXPECT_EQ(eval("old = $f.class; Lumo::Entity.strict_entities.clear; "
                   "g = $s.new_entity_strict(:enemy, hp: 1, mp: 2); [g.class.equal?(old), g.mp]"),
              "[false, 2]");
}

TEST_F(Entities, IdsRestartAtOneAfterAReset) {
    EXPECT_EQ(eval("Lumo::Entity.__reset_id__!; "
                   "[$s.new_entity(:a).entity_id, Lumo::OpenEntity.new.entity_id, Lumo::Entity.id!]"),
              "[1, 2, 3]");
    // The runtime's reset clears the state, gives it a new id, empties the
    // strict registry and restarts the counter last.
    EXPECT_EQ(eval("s = $lumo.args.state; s.keep = 1; $lumo.args.state.new_entity_strict(:enemy); "
                   "Kernel.tick_count = 5; $lumo.reset; "
                   "[s.equal?($lumo.args.state), s.as_hash.key?(:keep), s.entity_id.is_a?(Integer), "
                   "Lumo::Entity.strict_entities, s.new_entity(:x).entity_id]"),
              "[true, false, true, {}, 1]");
}

TEST_F(Entities, SharedReferencesAreRecorded) {
    EXPECT_EQ(eval("list = [1]; $s.first = list; $s.n1 = 5; $s.second = list; $s.copy = [1]; $s.n2 = 5; "
                   "$s.third = list; $s.s1 = 'x'; $s.s2 = $s.s1; $s.to_s; $s.entity_keys_by_ref"),
              "{:second=>:first, :third=>:first}");
    // Recomputed from scratch every time.
    EXPECT_EQ(eval("$s.second = []; $s.to_s; $s.entity_keys_by_ref"), "{:third=>:first}");
    EXPECT_EQ(eval("e = $s.new_entity_strict(:pair, a: nil, b: nil); h = {}; e.a = h; e.b = h; e.to_s; "
                   "e.entity_keys_by_ref"),
              "{:b=>:a}");
}

TEST_F(Entities, ObjectMetadataFollowsTheObject) {
    EXPECT_EQ(eval("o = 'thing'; r = $s.with_meta(o, { kind: 1 }); "
                   "[r.equal?(o), $s.meta(o), $s.meta!(o).equal?($s.meta(o)), $s.meta('thing'), $s.__meta__.size]"),
              "[true, {:kind=>1}, true, nil, 1]");
    std::string missing = eval("begin; $s.meta!(:nothing); rescue => e; e.message; end");
    EXPECT_EQ(missing.rfind("\"* ERROR:\\nNo metadata found for nothing of type Symbol. Did the reference "
                            "change?\\n",
                            0),
              0u)
        << missing;
    take_log_messages();
    EXPECT_EQ(eval("o = [1]; $s.with_meta(o, 1); $s.with_meta(o, 1); $s.with_meta(o, 2); $s.meta(o)"), "2");
    std::vector<std::string> logs = take_log_messages();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "WARNING:\nObject:\n[1]\n\nCurrent Metadata:\n1\n\nNew Metadata:\n2\n\nThe object (details "
                       "above) already has metadata associated with it and will be over written.\n\n");
}

TEST_F(Entities, AutocompleteListsAttributePathsNearestFirst) {
    EXPECT_EQ(eval("$s.player.x = 1; $s.score = 2; $s.player.gun.ammo = 3; $s.me = $s; $s.autocomplete_methods"),
              "[:entity_keys_by_ref, :player, :score, :me, :\"player.entity_keys_by_ref\", :\"player.x\", "
              ":\"player.gun\", :\"player.gun.entity_keys_by_ref\", :\"player.gun.ammo\"]");
}

TEST_F(Entities, AnEntityNamesItsOwnPrimitiveKind) {
    EXPECT_EQ(eval("e = $s.new_entity(:dot, x: 1, y: 2, w: 3, h: 4, primitive_marker: :solid); e.primitive_marker"),
              ":solid");
    EXPECT_EQ(eval("$s.new_entity(:plain).primitive_marker"), "nil");
    EXPECT_EQ(eval("o = Lumo::Outputs.new(args: $lumo.args); o.primitives << $s.new_entity(:dot, x: 1, y: 2, w: 3, "
                   "h: 4, primitive_marker: :solid); o.primitives.size"),
              "1");
}

}  // namespace
