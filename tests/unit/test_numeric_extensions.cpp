// What the script layer adds to numbers: arithmetic helpers with the
// interpreter's division rules, remapping, random variants, angles, counting
// iterators, and the integer and float helpers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

class NumericExtensions : public ScriptTest {};

TEST_F(NumericExtensions, ArithmeticHelpers) {
    expect_cases({
        {"5.seconds", "300"},
        {"[7.half, 9.third, 10.quarter, 8.half]", "[3.5, 3.0, 2.5, 4.0]"},
        {"[300.to_byte, -4.to_byte, 12.7.to_byte]", "[255, 0, 12]"},
        // Either bound may be missing; they are not checked against each other.
        {"[5.clamp(nil, 3), 5.clamp, 1.clamp(2), 5.clamp(2, 4), 3.clamp(2, 4)]", "[3, 5, 2, 4, 3]"},
        {"Numeric.clamp(12, 0, 10)", "10"},
        {"[10.clamp_wrap(0, 9), -1.clamp_wrap(0, 9), 3.clamp_wrap(9, 0), 25.clamp_wrap(0, 9)]", "[0, 9, 3, 5]"},
        {"[9.cap(5), 3.cap(5)]", "[5, 3]"},
        {"[3.lesser(5), 7.lesser(5), 3.greater(5), 7.greater(5)]", "[3, 5, 5, 7]"},
        // The interpreter's modulo: the sign of the divisor.
        {"[-7.mod(3), 7.remainder_of_divide(-3)]", "[2, -2]"},
        {"[9.zmod?(3), 10.zmod?(3), 10.mod_zero?(3, 5), 7.mod_zero?(2, 3), 7.mod_zero?]",
         "[true, false, true, false, false]"},
        {"[3.multiply(4), 3.mult(4), 3.fmult(4), 2.5.imult(3), -2.5.imult(3)]", "[12, 12, 12.0, 7, -7]"},
        {"[3.add(1), 3.plus(1), 3.subtract(1), 3.minus(1)]", "[4, 4, 2, 2]"},
        {"[3.shift_right(2), 3.shift_up(2), 3.shift_left(2), 3.shift_down(2)]", "[5, 5, 1, 1]"},
        {"[3.towards(10, 5), 8.towards(10, 5), 10.towards(10, 5), 10.towards(3, 5), 4.towards(3, 5)]",
         "[8, 10, 10, 5, 3]"},
        {"[0.lerp(10, 0.25), 10.lerp(0, 0.5)]", "[2.5, 5.0]"},
        {"[5.mid?(1, 9), 5.mid?(9, 1), 9.mid?(1, 9), 10.mid?(9, 1)]", "[true, true, true, false]"},
        {"[0.zero?, 0.0.zero?, 3.zero?]", "[true, true, false]"},
        {"[7.zero, 7.one, 7.two, 7.five, 7.ten]", "[0, 1, 2, 5, 10]"},
        {"3.numbers", "[0, 1, 2, 3]"},
        {"1.combinations(1)", "[[0, 0], [0, 1], [1, 0], [1, 1]]"},
        {"5.serialize", "5"},
    });
}

// `/` between integers is integer division; fdiv, idiv and the fractions
// always divide as floats. Division by zero is the interpreter's.
TEST_F(NumericExtensions, DivisionRules) {
    expect_cases({
        {"[7.idiv(2), -7.idiv(2), 7.5.idiv(2)]", "[3, -3, 3]"},
        {"[7.fdiv(2), 7.0.fdiv(2)]", "[3.5, 3.5]"},
        {"[-7.ifloor(2), 7.ifloor(2.9), 17.ifloor(5)]", "[-6, 6, 15]"},
        {"1.fdiv(0)", "Infinity"},
        {"7.idiv(0)", "raised: Infinity is outside the integer range (FloatDomainError)"},
        {"1.0.remap(0, 0, 0, 10)", "Infinity"},
        {"1.remap(0, 0, 0, 10)", "raised: divided by 0 (ZeroDivisionError)"},
    });
}

// The offset is multiplied by the target range before dividing, so an
// integer remap keeps its precision (dividing first would make every value
// below the top of the source range 0).
TEST_F(NumericExtensions, RemapMultipliesBeforeDividing) {
    expect_cases({
        {"5.remap(0, 10, 0, 100)", "50"},
        {"3.remap(0, 10, 0, 100)", "30"},
        {"3.remap(0, 10, 0, 100.0)", "30.0"},
        {"3.0.remap(0, 10, 0, 100)", "30.0"},
        // Integer division still rounds toward minus infinity at the end.
        {"1.remap(0, 3, 0, 10)", "3"},
        {"15.remap(10, 20, 100, 0)", "50"},
        {"0.remap(-1, 1, 0, 1.0)", "0.5"},
    });
}

// Without the check the interpreter turns 1e30 into the smallest integer.
TEST_F(NumericExtensions, HugeFloatsRaiseInsteadOfWrapping) {
    expect_cases({
        {"1e30.idiv(1)", "raised: 1.0e+30 is outside the integer range (FloatDomainError)"},
        {"-1e19.imult(1)", "raised: -1.0e+19 is outside the integer range (FloatDomainError)"},
        {"1e30.ifloor(10)", "raised: 1.0e+29 is outside the integer range (FloatDomainError)"},
        {"(2.0 ** 62).idiv(1)", "4611686018427387904"},
        {"(-2.0 ** 63).idiv(1)", "-9223372036854775808"},
        {"(2.0 ** 63).idiv(1)", "raised: 9.22337203685478e+18 is outside the integer range (FloatDomainError)"},
    });
}

// The random variants draw from the interpreter's seeded rand, in a fixed
// order: the sign first, then the ratio or the integer.
TEST_F(NumericExtensions, RandomVariantsUseTheSeededRand) {
    expect_cases({
        {"srand(7); a = 10.randomize(:sign, :int); srand(7); r = rand > 0.5 ? -10 : 10; "
         "a == (r < 0 ? -rand(10) : rand(10))",
         "true"},
        // A sign made negative still draws an integer, below zero.
        {"srand(2); v = 200.times.map { 10.randomize(:sign, :int) }; "
         "[v.all? { |x| x.is_a?(Integer) && x > -10 && x < 10 }, v.any? { |x| x < 0 }, v.any? { |x| x > 0 }]",
         "[true, true, true]"},
        {"srand(3); a = 8.randomize(:ratio, :int); srand(3); a == rand * 8", "true"},
        {"srand(5); a = 6.rand_ratio; srand(5); a == 6 * rand", "true"},
        {"100.times.map { 4.rand_sign }.uniq.sort", "[-4, 4]"},
        {"9.randomize", "9"},
    });
}

TEST_F(NumericExtensions, AnglesAndVectors) {
    expect_cases({
        {"(180.to_radians - Math::PI).abs < 1e-12", "true"},
        {"Math::PI.to_degrees", "180.0"},
        {"[0.vector_x(2), 0.vector_y(2), 90.vector_y, 90.y_vector, 180.x_vector]", "[2.0, 0.0, 1.0, 1.0, -1.0]"},
        {"90.vector_x.abs < 1e-12", "true"},
        {"0.to_vector(3)", "{:x=>3.0, :y=>0.0}"},
        {"[90.sin, 90.sin_d, 0.cos, 0.cos_d, 45.tan.round(6), 45.tan_d.round(6)]", "[1.0, 1.0, 1.0, 1.0, 1.0, 1.0]"},
        {"[(Math::PI / 2).sin_r, 0.cos_r, 0.tan_r, 90.0.sin]", "[1.0, 1.0, 0.0, 1.0]"},
    });
}

TEST_F(NumericExtensions, DeprecatedVectorWarnsOnce) {
    ensure_logging();
    take_log();
    EXPECT_EQ(eval("0.vector(2)"), "[2.0, 0.0]");
    EXPECT_EQ(eval("0.vector"), "[1.0, 0.0]");
    int warnings = 0;
    for (const LoggedLine& line : take_log()) {
        if (line.message.rfind("* WARNGING: ~Numeric#vector~ is deprecated. Use ~Numeric#to_vector~.", 0) == 0) {
            warnings++;
        }
    }
    EXPECT_EQ(warnings, 1);
}

TEST_F(NumericExtensions, CountingIterators) {
    expect_cases({
        {"srand(1); v = 3.map { rand }; [v.length, v.uniq.length]", "[3, 3]"},
        {"3.7.map { :x }", "[:x, :x, :x]"},
        {"a = []; r = 3.each { a << :x }; [a, r]", "[[:x, :x, :x], 3]"},
        {"a = []; 3.times_with_index { |i| a << i }; 2.each_with_index { |i| a << i * 10 }; a", "[0, 1, 2, 0, 10]"},
        {"3.map_with_index { |i| i * i }", "[0, 1, 4]"},
        {"0.map { :never }", "[]"},
        // x varies slowest; the block's values are kept as they are.
        {"2.map_with_ys([5, 6]) { |x, y| [x, y] }", "[[0, 5], [0, 6], [1, 5], [1, 6]]"},
    });
    for (const char* name : {"map", "each", "times_with_index", "each_with_index", "map_with_index"}) {
        EXPECT_EQ(eval(std::string("3.") + name),
                  std::string("raised: * ERROR:\nA block is required for Numeric#") + name + ".\n\n (RuntimeError)")
            << name;
    }
}

// shift_left, shift_up, shift_down and map_with_ys say which number and
// which call failed; shift_right lets the interpreter's error through.
TEST_F(NumericExtensions, FailedShiftsExplainThemselves) {
    EXPECT_EQ(eval("begin; 5.shift_left(\"a\"); rescue => e; [e.class, e.message]; end"),
              "[NoMethodError, \"** value: 5\\n** type: Integer\\n** method: :shift_left\\n** args: [\\\"a\\\"]\\n"
              "** docs: $lumo.docs.shift_left\\n\"]");
    EXPECT_EQ(eval("begin; 1.5.shift_down(nil); rescue => e; [e.class, e.message.lines[0..2]]; end"),
              "[NoMethodError, [\"** value: 1.5\\n\", \"** type: Float\\n\", \"** method: :shift_down\\n\"]]");
    EXPECT_EQ(eval("begin; 2.shift_up(:a); rescue => e; [e.class, e.message.lines[2]]; end"),
              "[TypeError, \"** method: :shift_up\\n\"]");
    EXPECT_EQ(eval("begin; 2.map_with_ys(nil) { }; rescue => e; [e.class, e.message.lines[2]]; end"),
              "[NoMethodError, \"** method: :map_with_ys\\n\"]");
    EXPECT_EQ(eval("begin; 2.shift_right(:a); rescue => e; e.message.include?(\"** value\"); end"), "false");
}

TEST_F(NumericExtensions, IntegerAndFloatHelpers) {
    expect_cases({
        {"[4.even?, 3.even?, -2.even?, -3.odd?, 0.odd?]", "[true, false, true, true, false]"},
        {"[-3.sign, 0.sign, 8.sign, -0.5.sign, 2.5.sign]", "[-1, 0, 1, -1, 1]"},
        {"[3.pos?, 0.pos?, -3.neg?, 0.neg?]", "[true, false, true, false]"},
        {"[3.14159.to_sf, 2.to_sf, -1.5.to_sf]", "[\"3.14\", \"2.00\", \"-1.50\"]"},
        {"[Float::INFINITY.replace_infinity(5), (-Float::INFINITY).replace_infinity(5)]", "[5, -5]"},
        {"[2.5.replace_infinity(5), Float::INFINITY.replace_infinity(nil), Float::INFINITY.replace_infinity(false)]",
         "[2.5, Infinity, Infinity]"},
        {"Float::NAN.replace_infinity(5).nan?", "true"},
        {"[1234.round, 1234.round(-2), 1234.round(2)]", "[1234, 1234, 1234]"},
        {"[3.nan?, 3.center(10), 10.center(3)]", "[false, 3.5, 3.5]"},
    });
}

}  // namespace
