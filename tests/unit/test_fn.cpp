// Lumo::Fn: nil-tolerant variadic arithmetic, chained comparisons, truth
// and equality, array helpers, multi-pair gsub and the pretty printer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

class FnHelpers : public ScriptTest {};

TEST_F(FnHelpers, ReachableUnderEveryName) {
    // equal? checks identity, so every name must be the very same module object.
    expect_cases({
        {"[$args.fn, $fn, fn, 5.fn, Fn].all? { |m| m.equal?(Lumo::Fn) }", "true"},
        // The native iteration helpers live on the same module.
        {"a = []; Lumo::Fn.each([1, 2]) { |x| a << x }; [a, Lumo::Fn.map([1, 2]) { |x| x * 3 }]", "[[1, 2], [3, 6]]"},
        // Module functions: callable on the module and privately in an includer.
        {"class UsesFn; include Lumo::Fn; def total; add(1, 2); end; end; UsesFn.new.total", "3"},
        // The operator names stay on the module: an includer keeps its own.
        {"class NumberLike; include Lumo::Fn; def +(o); :own; end; end; NumberLike.new + 1", ":own"},
    });
}

TEST_F(FnHelpers, VariadicArithmetic) {
    // nil and false are skipped and arrays are flattened at any depth. With no operands add gives
    // 0, sub gives nil and mul gives 1.
    expect_cases({
        {"[fn.add(1, nil, 2), fn.add([1, 2], 3), fn.add([[1], [2, [3]]]), fn.add, fn.add(1, false)]",
         "[3, 6, 6, 0, 1]"},
        {"[fn.add(1, Float::INFINITY), fn.add(1, Float::NAN), fn.mul(2, -Float::INFINITY)]", "[nil, nil, nil]"},
        {"[fn.sub(5), fn.sub(10, 3, 2), fn.sub, fn.sub(nil), fn.sub(10, nil, 4)]", "[-5, 5, nil, nil, 6]"},
        {"[fn.mul(5, 0), fn.mul(0, 5), fn.mul, fn.mul(7), fn.mul(2, nil, 3), fn.mul([2, 2], 2)]",
         "[0, 0, 1, 7, 6, 8]"},
        {"[fn.div(7, 2), fn.div(7.0, 2), fn.div(2), fn.div(2.0), fn.div(1, 0), fn.div, fn.div(0), fn.div(60, 2, 3)]",
         "[3, 3.5, 0, 0.5, nil, 1, nil, 10]"},
        {"[fn.idiv(7, 2), fn.idiv(-7, 2), fn.idiv(7.9, 2), fn.idiv(4), fn.idiv(1, 0), fn.idiv, fn.idiv(0)]",
         "[3, -3, 3, 0, nil, 1, nil]"},
        {"[fn.div(8, nil, 2), fn.div([100, 5], 2)]", "[4, 10]"},
        // The aliases are the same functions.
        {"[fn.+(1, 2, 3), fn.-(9, 4), fn.*(2, 3, 4), fn./(9, 2)]", "[6, 5, 24, 4]"},
        // Errors of the underlying operations propagate.
        {"fn.add(1, 'a')", "raised: String cannot be converted to Float (TypeError)"},
    });
}

TEST_F(FnHelpers, ChainedComparisons) {
    // A chain that holds returns its last operand, and nil otherwise. gt means each operand is
    // greater than the one before, so gt(1, 2, 3) gives 3. With one operand, that operand is
    // returned.
    expect_cases({
        {"[fn.gt(1, 2, 3), fn.gt(1, 3, 2), fn.gt(1, 1)]", "[3, nil, nil]"},
        {"[fn.gte(1, 1, 2), fn.gte(2, 1)]", "[2, nil]"},
        {"[fn.lt(3, 2, 1), fn.lt(1, 2), fn.lte(3, 3, 1), fn.lte(1, 2)]", "[1, nil, 1, nil]"},
        {"[fn.gt, fn.gt(5), fn.gt(nil, 4, nil, 6), fn.gt([1, 2], [3])]", "[nil, 5, 6, 3]"},
        {"[fn.gt(1, Float::INFINITY), fn.lt(Float::NAN)]", "[nil, nil]"},
        {"[fn.>(1, 2), fn.>=(2, 2), fn.<(2, 1), fn.<=(1, 2)]", "[2, 2, 1, nil]"},
    });
}

TEST_F(FnHelpers, TruthAndEquality) {
    // and returns its last operand, or true with none. or returns the first truthy one, and 0
    // counts as truthy. eq?(1, nil) is false, while a leading nil or false does not break the
    // equality.
    expect_cases({
        {"[fn.and(1, 2), fn.and(1, nil, 2), fn.and(1, false), fn.and]", "[2, nil, nil, true]"},
        {"[fn.or(nil, false, 3), fn.or(nil, false), fn.or, fn.or(0, 1)]", "[3, nil, nil, 0]"},
        {"[fn.eq?(1, 1, 1), fn.eq?(1, 2), fn.eq?, fn.eq?(nil, 1, 1), fn.eq?(1, nil), fn.eq?(false, 2, 2)]",
         "[true, false, true, true, false, true]"},
        {"[fn.eq_any?(2, 1, 2), fn.eq_any?(5, 1, 2), fn.eq_any?(5)]", "[true, false, false]"},
        {"[Lumo::Fn.==(1, 1, 1), Lumo::Fn.==(1, 2)]", "[true, false]"},
    });
}

// With one argument == is the module's own equality: as an alias of eq? it
// made the module equal to everything.
TEST_F(FnHelpers, EqualityOfTheModuleItself) {
    // Array#include?, Array#index and hash lookup all go through the module's own ==, so each
    // shows it equals only itself.
    expect_cases({
        {"[Lumo::Fn == 5, Lumo::Fn == nil, Lumo::Fn == Lumo::Fn, Lumo::Fn != 5]", "[false, false, true, true]"},
        {"[[Lumo::Fn].include?(3), [1, Lumo::Fn].index(Lumo::Fn), { Lumo::Fn => 1 }[Lumo::Fn]]", "[false, 1, 1]"},
    });
}

TEST_F(FnHelpers, ArrayHelpers) {
    // acopy is shallow: the outer array is new but the inner one is shared. The areduce lambdas
    // take the element first and the accumulator second.
    expect_cases({
        {"a = [1, [2]]; c = fn.acopy(a); [c, c.equal?(a), c[1].equal?(a[1]), fn.acopy(nil)]",
         "[[1, [2]], false, true, nil]"},
        {"[fn.aget([5, 6], 1), fn.aget(nil, 1), fn.aget([5], nil), fn.alength([1, 2]), fn.alength(nil)]",
         "[6, nil, nil, 2, nil]"},
        {"[fn.amap([1, 2], ->(x) { x + 1 }), fn.amap(nil, ->(x) { x }), fn.amap([1], nil), fn.amap(1..2, ->(x) { x })]",
         "[[2, 3], nil, nil, [1, 2]]"},
        {"fn.areduce([1, 2, 3], 0, ->(e, a) { a + e })", "6"},
        {"fn.areduce([1, 2, 3], [], ->(e, a) { a << e * 2 })", "[2, 4, 6]"},
        {"[fn.areduce(nil, 0, ->(e, a) { a }), fn.areduce([1], 5) { |e, a| e + a }]", "[nil, 6]"},
        {"[fn.apply([1, 2], ->(a, b) { a * 10 + b }), fn.apply(nil, ->() { 1 }), fn.apply([1], nil)]",
         "[12, nil, nil]"},
        {"[fn.array_hash(:a, 1, :b, 2), fn.array_hash(:a), fn.array_hash([:k, :v]), fn.array_hash]",
         "[{:a=>1, :b=>2}, {:a=>nil}, {:k=>:v}, {}]"},
    });
}

TEST_F(FnHelpers, MultiPairGsub) {
    // A pattern left without a replacement is ignored. In the chained case, ab becomes bb and then
    // cc.
    expect_cases({
        {"fn.gsub('a-b_c', '-', ' ', '_', ' ')", "\"a b c\""},
        {"fn.gsub('abc', ['a', 'x'], ['b', 'y'])", "\"xyc\""},
        {"fn.gsub('abc', 'a', 'x', 'c')", "\"xbc\""},
        {"[fn.gsub('abc'), fn.gsub(nil, 'a', 'b')]", "[\"abc\", nil]"},
        // Replacements apply in turn, each to the text the previous left.
        {"fn.gsub('ab', 'a', 'b', 'b', 'c')", "\"cc\""},
    });
}

TEST_F(FnHelpers, PrettyFormat) {
    // Every result starts with a newline and strings are stripped. In the nested case, :y sits at
    // column 10: one for the outer brace, seven for :player, one space and one for the inner
    // brace.
    expect_cases({
        {"fn.pretty_format({ a: 1, b: 'x' })", "\"\\n{:a 1\\n :b \\\"x\\\"}\""},
        {"fn.pretty_format([1, 'two', :three, nil])", "\"\\n[1\\n two\\n three\\n nil]\""},
        {"[fn.pretty_format(5), fn.pretty_format('  padded  ')]", "[\"\\n5\", \"\\npadded\"]"},
        // An open entity as the hash of its attributes, without its id.
        {"e = Lumo::OpenEntity.new; e.hp = 3; t = fn.pretty_format(e); [t.start_with?(\"\\n{\"), t.include?(\":hp 3\"), "
         "t.include?(\"entity_id\")]",
         "[true, true, false]"},
        // Object#pretty_format forwards here.
        {"Object.new.pretty_format({ a: :b })", "\"\\n{:a :b}\""},
        {"fn.pretty_print({ a: 1 })", "nil"},
    });
    // A nested container is indented by its key's width plus one.
    EXPECT_EQ(eval("fn.pretty_format({ player: { x: 1, y: 2 }, list: [{ a: 1, b: 2 }, 3] }).split(\"\\n\")"),
              "[\"\", \"{:player {:x 1\", \"          :y 2}\", \" :list [{:a 1\", \"         :b 2}\", \"        3]}\"]");
    // A container met again inside itself is not followed.
    EXPECT_EQ(eval("h = { a: 1 }; h[:self] = h; fn.pretty_format(h)"), "\"\\n{:a 1\\n :self {...}}\"");
}

TEST_F(FnHelpers, PrettyFormatVerbose) {
    // Each entry becomes a heading with one star per depth level. Its property lines are indented
    // by depth plus one space, and array entries omit the :key: line.
    EXPECT_EQ(eval("fn.pretty_format_verbose({ player: { x: 10 }, tags: [:a] }).split(\"\\n\")"),
              "[\"\", "
              "\"* :player\", \"  :PROPERTIES:\", \"  :path: self[:player]\", \"  :key: :player\", \"  :value: Hash\", "
              "\"  :END:\", "
              "\"** :x\", \"   :PROPERTIES:\", \"   :path: self[:player][:x]\", \"   :key: :x\", \"   :value: 10\", "
              "\"   :END:\", "
              "\"* :tags\", \"  :PROPERTIES:\", \"  :path: self[:tags]\", \"  :key: :tags\", \"  :value: Array\", "
              "\"  :END:\", "
              "\"** [0]\", \"   :PROPERTIES:\", \"   :path: self[:tags][0]\", \"   :value: :a\", \"   :END:\"]");
    // Slicing from index 4 skips the leading blank, the heading, :PROPERTIES: and :path: of the
    // first element. A string key is shown bare in its heading and :key:, but quoted in the path.
    EXPECT_EQ(eval("fn.pretty_format_verbose(['s', { 'k' => nil }]).split(\"\\n\")[4..-1]"),
              "[\"  :value: \\\"s\\\"\", \"  :END:\", \"* [1]\", \"  :PROPERTIES:\", \"  :path: self[1]\", "
              "\"  :value: Hash\", \"  :END:\", \"** k\", \"   :PROPERTIES:\", \"   :path: self[1][\\\"k\\\"]\", "
              "\"   :key: k\", \"   :value: nil\", \"   :END:\"]");
    // A value that is not a container is just a newline and its inspect text. The print variants
    // return nil.
    EXPECT_EQ(eval("[fn.pretty_format_verbose(7), fn.pretty_print_verbose({ a: 1 })]"), "[\"\\n7\", nil]");
}

}  // namespace
