// Dot access on hashes: reads and writes of symbol keys by method name,
// the calls it refuses, and the field methods it defines on first use.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

class HashDotAccess : public ScriptTest {};

// Every case runs twice: first through method_missing, then through the
// field method that the first run defined. Both must answer alike.
TEST_F(HashDotAccess, ReadsAndWritesBeforeAndAfterTheFieldMethodExists) {
    const std::vector<Case> cases = {
        {"{ speed: 1 }.speed", "1"},
        {"{}.speed", "nil"},
        {"h = {}; r = (h.boost = 2); [r, h]", "[2, {:boost=>2}]"},
        {"h = { boost: 1 }; h.boost += 5; h.boost", "6"},
        // The trailing underscore reaches a key that a Hash method hides.
        {"[{ count: 3 }.count_, { count: 3 }.count]", "[3, 1]"},
        {"h = {}; h.count_ = 4; h", "{:count=>4}"},
        // A reading name ignores one argument.
        {"{ speed: 1 }.speed(:ignored)", "1"},
        {"{ 'speed' => 1 }.speed", "nil"},
        {"{ shout!: 1 }.shout!", "1"},
        {"h = Hash.new { |table, key| table[key] = key.to_s }; [h.made, h]", "[\"made\", {:made=>\"made\"}]"},
        {"h = {}; h.send(:via_send=, 3); [h, h.send(:via_send), h.__send__(:via_send)]", "[{:via_send=>3}, 3, 3]"},
        {"Vec2.new.tap { |v| v.label = :a }.label", ":a"},
        {"{}.freeze.boost = 3", "raised: can't modify frozen Hash (FrozenError)"},
    };
    expect_cases(cases);
    expect_cases(cases);
}

TEST_F(HashDotAccess, RefusedCallsAreOrdinaryUndefinedMethods) {
    const std::vector<std::string> refused = {
        "{}.ready?",
        "{ speed: 1 }.speed(1, 2)",
        "{ speed: 1 }.speed { }",
        "{}.send(:speed=)",
        "{}.send(:speed=, 1, 2)",
        // Conversions stay errors, so a hash is never taken for a number.
        "{ r: 1 }.to_i",
        "{}.to_str",
        "{}.send(:%, 2)",
    };
    for (int round = 0; round < 2; round++) {
        for (const std::string& code : refused) {
            std::string text = eval(code);
            EXPECT_EQ(text.rfind("raised: * ERROR - :", 0), 0u) << code << "\n" << text;
            EXPECT_NE(text.find("method missing on ~Hash~."), std::string::npos) << code << "\n" << text;
            EXPECT_NE(text.find("(NoMethodError)"), std::string::npos) << code << "\n" << text;
        }
        // Make the field methods exist for the second round.
        ASSERT_EQ(eval("h = {}; h.speed; h.speed = 1; :ok"), ":ok");
    }
    EXPECT_EQ(eval("\"a\" + { b: 1 }"), "raised: Hash cannot be converted to String (TypeError)");
}

// One method per name on Hash itself, no singleton class per hash; names
// that other code asks about with respond_to? never become methods.
TEST_F(HashDotAccess, FieldMethodsAreDefinedOnceOnHash) {
    expect_cases({
        {"[Hash.method_defined?(:first_seen), {}.respond_to?(:first_seen)]", "[false, false]"},
        {"h = { first_seen: 1 }; h.first_seen; h.first_seen = 2; "
         "[h.singleton_methods, Hash.method_defined?(:first_seen), Hash.method_defined?(:first_seen=)]",
         "[[], true, true]"},
        {"{ first_seen: 7 }.first_seen", "7"},
        {"h = { draw_override: 1, call: 2, __hidden: 3 }; [h.draw_override, h.call, h.__hidden]", "[1, 2, 3]"},
        {"[{}.respond_to?(:draw_override), {}.respond_to?(:call), {}.respond_to?(:__hidden)]",
         "[false, false, false]"},
    });
}

// Names hashes already answer keep their meaning.
TEST_F(HashDotAccess, ExistingHashMethodsWin) {
    expect_cases({
        {"{ rect: [10, 20, 30, 40] }.x", "10"},
        {"{ x: 1, w: 5 }.right", "6"},
        {"{ keys: 1 }.keys", "[:keys]"},
        {"{ a: 1 }.length", "1"},
        {"{ text: 'hi' }.primitive_marker", ":label"},
    });
}

}  // namespace
