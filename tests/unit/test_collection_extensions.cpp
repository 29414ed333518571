// What the script layer adds to arrays, Enumerable and hashes (dot access
// on hashes has its own file).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

// expect_cases runs each script and compares eval's text with the expected one: the inspected
// result, or a raised: line with the message and exception class.
class CollectionExtensions : public ScriptTest {};

// reject_nil drops only nil, reject_false only false, and reject_falsey both. rest of an empty or
// one-element array is empty, and third past the end is nil. include_any? with no arguments is
// false, and to_a_pairs leaves an odd last element alone. map_2d flattens, passing row, column and
// value. sample draws rand(size), so the same seed picks the same element.
TEST_F(CollectionExtensions, ArrayHelpers) {
    expect_cases({
        {"[[1, nil, false].reject_nil, [1, nil, false].reject_false, [1, nil, false].reject_falsey]",
         "[[1, false], [1], [1]]"},
        {"[Array.reject_nil([nil, 2]), Array.reject_falsey([false, 3, nil])]", "[[2], [3]]"},
        {"[[1, 2, 3].rest, [1].rest, [].rest, [1, 2, 3].second, [1, 2, 3].third, [1].third]",
         "[[2, 3], [], [], 2, 3, nil]"},
        {"[[1, 2].include_any?(5, 2), [1, 2].include_any?(5), [1, 2].include_any?]", "[true, false, false]"},
        {"[1, 2, 3, 4, 5].to_a_pairs", "[[1, 2], [3, 4], [5]]"},
        {"[[:a, 1], [:b, 2]].pairs_to_hash", "{:a=>1, :b=>2}"},
        {"[[1, 2], [3, 4]].map_2d { |r, c, v| v * 10 }", "[10, 20, 30, 40]"},
        {"[[1], [2, 3]].map_2d { |r, c, v| [r, c] }", "[[0, 0], [1, 0], [1, 1]]"},
        // Each element answers intersect_rect? (the geometry helpers); 0.1 by default.
        {"Hit = Struct.new(:hit) do; def intersect_rect?(other, tolerance); [hit, other, tolerance] == [true, :r, 0.1]; end; end; "
         "[[Hit.new(false), Hit.new(true)].any_intersect_rect?(:r), [Hit.new(true)].any_intersect_rect?(:r, 0.5), "
         "[].any_intersect_rect?(:r)]",
         "[true, false, false]"},
        {"[].sample", "nil"},
        {"srand(4); s = [5, 6, 7].sample; srand(4); s == [5, 6, 7][rand(3)]", "true"},
        {"[1, 2].serialize", "[1, 2]"},
        // Array and hash elements are copied one level, the rest shared.
        {"inner = [1]; h = { a: [2] }; s = 'x'; c = [inner, h, s].copy; "
         "[c[0].equal?(inner), c[1].equal?(h), c[1][:a].equal?(h[:a]), c[2].equal?(s), c == [inner, h, s]]",
         "[false, false, true, true, true]"},
    });
}

// map takes the length when it starts, so pushed elements are not visited, and removed slots read
// as nil. With a pop on each step, the third step reads index 2 of a one-element array. return and
// break with a value both leave the walk early.
TEST_F(CollectionExtensions, MappingWalksTheLengthAtTheStart) {
    expect_cases({
        {"[1, 2, 3].map { |x| x * 2 }", "[2, 4, 6]"},
        {"a = [1, 2]; a.map { |x| a << x; x }", "[1, 2]"},
        {"a = [1, 2, 3]; a.map { |x| a.pop; x }", "[1, 2, nil]"},
        {"[1, 2].map.class", "Enumerator"},
        {"[1, 2].map.with_index { |x, i| x * i }", "[0, 2]"},
        {"[5, 6].map_with_index { |x, i| [x, i] }", "[[5, 0], [6, 1]]"},
        {"[5, 6].map_with_index(10) { |x, i| i }", "[10, 11]"},
        {"[5, 6].map_with_index(1).to_a", "[[5, 1], [6, 2]]"},
        {"[1, 2, 3, 4].reject(&:even?)", "[1, 3]"},
        {"[1, nil, 2].reject { |x| x.nil? && nil }", "[1, nil, 2]"},
        {"[1].reject.class", "Enumerator"},
        {"def first_big(list); list.map { |x| return x if x > 1; x }; :none; end; first_big([1, 5, 9])", "5"},
        {"[1, 2, 3].map { |x| break :stopped if x == 2; x }", ":stopped"},
    });
}

// a_map and a_each are native; they take the count once and read each
// element again on every step.
TEST_F(CollectionExtensions, NativeWalks) {
    // After l.clear in the first step, the second and third steps still run and yield nil. a_each
    // returns nil, not the array.
    expect_cases({
        {"[1, 2, 3].a_map { |x| x * 2 }", "[2, 4, 6]"},
        {"a = []; r = [1, 2].a_each { |x| a << x }; [a, r]", "[[1, 2], nil]"},
        {"a = [1, 2]; a.a_map { |x| a << x; x }", "[1, 2]"},
        {"a = [1, 2, 3]; a.a_map { |x| a.pop; x }", "[1, 2, nil]"},
        {"a = []; l = [1, 2, 3]; l.a_each { |x| a << x; l.clear }; a", "[1, nil, nil]"},
        {"[].a_map { |x| x }", "[]"},
        {"[1].a_map", "raised: no block given (ArgumentError)"},
        {"[1].a_each", "raised: no block given (ArgumentError)"},
        {"[1, 2, 3].a_map { |x| break :stopped if x == 2; x }", ":stopped"},
        // Many short-lived values: the walk keeps the result reachable.
        {"r = (1..20000).to_a.a_map { |x| \"v#{x}\" }; GC.start; [r.length, r[0], r[-1]]",
         "[20000, \"v1\", \"v20000\"]"},
    });
}

// Without arguments the array is paired with itself. The block also gets the last element of each
// array: 2 and 4 for [1, 2] and [3, 4].
TEST_F(CollectionExtensions, Products) {
    expect_cases({
        {"[1, 2].product", "[[1, 1], [1, 2], [2, 1], [2, 2]]"},
        {"[1, 2].product([3])", "[[1, 3], [2, 3]]"},
        {"[1, 2].product([3, 4]) { |x, y, last_x, last_y| [x * y, last_x, last_y] }",
         "[[3, 2, 4], [4, 2, 4], [6, 2, 4], [8, 2, 4]]"},
        // More than one other array keeps the interpreter's meaning.
        {"[1].product([2], [3, 4])", "[[1, 2, 3], [1, 2, 4]]"},
    });
}

// Array#+ appends an array or anything Enumerable and refuses the rest with
// an explanation.
TEST_F(CollectionExtensions, ArrayPlus) {
    // The result is a new array even when nothing is added; a range adds its values and a hash its
    // key-value pairs.
    expect_cases({
        {"[1, 2] + [3]", "[1, 2, 3]"},
        {"a = [1]; b = a + []; [b, b.equal?(a)]", "[[1], false]"},
        {"[1] + (2..3)", "[1, 2, 3]"},
        {"[1] + { a: 2 }", "[1, [:a, 2]]"},
        {"Class.new(Array).new([1]) + [2]", "[1, 2]"},
    });
    EXPECT_EQ(eval("[1] + 5"),
              "raised: * ERROR:\nThe argument given to ~Array#+~ is a(n) Integer:\n5\n\n"
              "Attempted to invoke :+ against something that doesn't look like an Array (it's a(n) Integer). "
              "Did you mean to use << instead of :+? The :<< function adds a single item, while the :+ function adds "
              "multiple items and expects an Array. (RuntimeError)");
    // For nil only the class phrase is checked.
    EXPECT_NE(eval("[1] + nil").find("(it's a(n) NilClass)"), std::string::npos);
}

// An empty sum is the integer 0, a float anywhere gives a float, and a hash block gets key and
// value separately.
TEST_F(CollectionExtensions, EnumerableSum) {
    expect_cases({
        {"[1, 2, 3].sum", "6"},
        {"[].sum", "0"},
        {"[1.5, 2].sum", "3.5"},
        {"[1, 2, 3].sum { |x| x * 10 }", "60"},
        {"(1..4).sum", "10"},
        {"{ a: 1, b: 2 }.sum { |k, v| v }", "3"},
    });
}

// << merges into the receiver and returns it. >> merges the receiver into the argument, the
// receiver's values winning, and returns the argument. into returns a merged copy, leaves the
// argument as it was, and appends to an array. shift_rect counts absent x and y as 0 and returns a
// new hash.
TEST_F(CollectionExtensions, HashHelpers) {
    expect_cases({
        {"h = { at: 1, s: 2, area: 3, hypotenuse: 4, pos: 5, z: 6, path: 'p', id: 7 }; "
         "[h.at, h.s, h.area, h.hypotenuse, h.pos, h.z, h.path, h.id]",
         "[1, 2, 3, 4, 5, 6, \"p\", 7]"},
        {"h = {}; [(h.at = 1), (h.area = 2), (h.hypotenuse = 3), (h.pos = 4), (h.z = 5), (h.path = 6)]; h",
         "{:at=>1, :area=>2, :hypotenuse=>3, :pos=>4, :z=>5, :path=>6}"},
        {"h = { a: 1 }; [h.to_hash.equal?(h), h.as_hash.equal?(h)]", "[true, true]"},
        {"h = { a: 1 }; r = h << { b: 2 }; [r.equal?(h), h]", "[true, {:a=>1, :b=>2}]"},
        {"h = { a: 1, b: 1 }; o = { b: 2 }; r = h >> o; [r.equal?(o), o, h]",
         "[true, {:b=>1, :a=>1}, {:a=>1, :b=>1}]"},
        {"h = { a: 1 }; o = { a: 0, c: 3 }; r = h.into(o); [r, o, r.equal?(o)]",
         "[{:a=>1, :c=>3}, {:a=>0, :c=>3}, false]"},
        {"a = []; { k: 1 }.into(a); a", "[{:k=>1}]"},
        {"{ x: 10, y: 10 }.shift_rect(5, -5)", "{:x=>15, :y=>5}"},
        {"[{}.shift_rect(1, 2), { x: 1, y: 1 }.rect_shift_right(4), { x: 1, y: 1 }.rect_shift_up(4)]",
         "[{:x=>1, :y=>2}, {:x=>5, :y=>1}, {:x=>1, :y=>5}]"},
        {"h = { x: 1 }; h.shift_rect(1, 1); h", "{:x=>1}"},
    });
}

// An entity merges as its hash; plain hashes and blocks merge as before.
TEST_F(CollectionExtensions, HashMergesEntities) {
    // An entity argument contributes its fields, and an Integer raises TypeError.
    expect_cases({
        {"e = Lumo::OpenEntity.new; e.hp = 3; { a: 1 }.merge(e)[:hp]", "3"},
        {"e = Lumo::OpenEntity.new; e.hp = 4; h = { a: 1 }; h.merge!(e); h[:hp]", "4"},
        {"{ a: 1 }.merge({ a: 2 }) { |key, old, new| old + new }", "{:a=>3}"},
        {"{ a: 1 }.merge(b: 2)", "{:a=>1, :b=>2}"},
        {"{ a: 1 }.merge(5)", "raised: Hash required (Integer given) (TypeError)"},
    });
}

// Nested arrays and hashes are copied all the way down, so changing the copy leaves src alone;
// strings stay shared.
TEST_F(CollectionExtensions, HashCopyIsDeep) {
    expect_cases({
        {"src = { list: [[1]], inner: { deep: { v: 1 } }, name: 'n' }; c = src.copy; "
         "c[:list][0] << 2; c[:inner][:deep][:v] = 9; [src, c[:name].equal?(src[:name])]",
         "[{:list=>[[1]], :inner=>{:deep=>{:v=>1}}, :name=>\"n\"}, true]"},
        {"src = { list: [1] }; c = src.copy; c[:list] << 2; src", "{:list=>[1]}"},
    });
}

// The hash becomes an OpenEntity of the given type and is passed to the block for more fields. In
// the strict form, is_a? answers true for the type symbol.
TEST_F(CollectionExtensions, HashesMakeEntities) {
    expect_cases({
        {"e = { hp: 3 }.new_entity(:enemy) { |x| x.speed = 2 }; [e.class, e.hp, e.speed, e.entity_type]",
         "[Lumo::OpenEntity, 3, 2, :enemy]"},
        {"e = { hp: 5 }.new_entity_strict(:hash_made) { |x| x.speed = 1 }; [e.hp, e.speed, e.is_a?(:hash_made)]",
         "[5, 1, true]"},
    });
}

// Arithmetic on a hash is a plain error instead of a field read.
TEST_F(CollectionExtensions, HashArithmeticIsRefused) {
    // Vec2 adds component by component, giving floats.
    expect_cases({
        {"{ x: 1 } + 1", "raised: Undefined method `+' for {:x=>1}:Hash (NoMethodError)"},
        {"{} - 1", "raised: Undefined method `-' for {}:Hash (NoMethodError)"},
        {"{} * 2", "raised: Undefined method `*' for {}:Hash (NoMethodError)"},
        {"{} / 2", "raised: Undefined method `/' for {}:Hash (NoMethodError)"},
        // Vectors are hashes with arithmetic of their own.
        {"(Vec2.new.merge!(x: 1, y: 2) + Vec2.new.merge!(x: 1, y: 1)).values_at(:x, :y)", "[2.0, 3.0]"},
    });
}

// Each pair sits on its own line as key => value, indented by two copies of the indent string, two
// spaces by default. A nested hash is padded past its key: "  :player => " is 13 wide, so its
// pairs sit at 15 and its closing brace at 13.
TEST_F(CollectionExtensions, HashPrettyFormat) {
    EXPECT_EQ(eval("{ a: 1, 'b' => :c, d: nil, 5 => 'x' }.pretty_format"),
              "\"{\\n  :a => 1,\\n  \\\"b\\\" => :c,\\n  :d => nil,\\n  5 => \\\"x\\\"\\n}\"");
    // A nested hash follows its key, its lines indented past the key.
    EXPECT_EQ(eval("text = { player: { x: 10, tags: [1] }, n: 2 }.pretty_format; text.split(\"\\n\")"),
              "[\"{\", \"  :player => {\", \"               :x => 10,\", \"               :tags => [1]\", "
              "\"             },\", \"  :n => 2\", \"}\"]");
    EXPECT_EQ(eval("{ a: 1 }.pretty_format('.')"), "\"{\\n..:a => 1\\n}\"");
    // The padding uses the given string: "--:a => " is 8 wide, giving 10 and 8.
    EXPECT_EQ(eval("Hash.pretty_format({ a: { b: 1 } }, '-').split(\"\\n\")"),
              "[\"{\", \"--:a => {\", \"----------:b => 1\", \"--------}\", \"}\"]");
    // An empty hash keeps its braces on two lines.
    EXPECT_EQ(eval("{}.pretty_format"), "\"{\\n}\"");
}

}  // namespace
