// Vec2/3/4 and Mat2/3/4 as games see them: hashes built by MatrixFunctions,
// their + and *, the running sums and products over many values, the
// functions of single values, arity and type errors, and that no function
// but normalize! writes into what it is given.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

// Adds nothing to ScriptTest: each case passes a script and the text its result should print as,
// and a raise shows as "raised: " with the message and the exception class.
class MatrixValues : public ScriptTest {};

// Constructors keep arguments as given, whether integers, nil or strings; only arithmetic turns
// them into floats. A matrix is a hash from row index 0 upward to a row vector of its own size, so
// in mat4 m[1].w is the 8th argument and m[3].x the 13th.
TEST_F(MatrixValues, ConstructorsBuildHashesOfTheValuesAsGiven) {
    expect_cases({
        {"v = Matrix.vec2(1, 2.5); [v.class, v, v.x, v.y]", "[Vec2, {:x=>1, :y=>2.5}, 1, 2.5]"},
        {"v = Matrix.vec3(1, nil, 'a'); [v.class, v]", "[Vec3, {:x=>1, :y=>nil, :z=>\"a\"}]"},
        {"v = Matrix.vec4(1, 2, 3, 4); [v.class, v.z, v.w, v.is_a?(Hash)]", "[Vec4, 3, 4, true]"},
        {"v = Matrix.vec2(1, 2); v.x = 5; v.y += 1; v", "{:x=>5, :y=>3}"},
        {"Matrix.vec2(1, 2) == { x: 1, y: 2 }", "true"},
        {"m = Matrix.mat2(1, 2, 3, 4); [m.class, m[0].class, m]", "[Mat2, Vec2, {0=>{:x=>1, :y=>2}, 1=>{:x=>3, :y=>4}}]"},
        {"m = Matrix.mat3(*(1..9).to_a); [m.class, m[2].class, m[2], m.size]", "[Mat3, Vec3, {:x=>7, :y=>8, :z=>9}, 3]"},
        {"m = Matrix.mat4(*(1..16).to_a); [m.class, m[3].class, m[1].w, m[3].x, m.size]", "[Mat4, Vec4, 8, 13, 4]"},
        // A module function, and an instance method for classes that include it.
        {"MatrixFunctions.vec2(1, 2).class", "Vec2"},
        {"Class.new { include MatrixFunctions }.new.mat2(1, 2, 3, 4)[1]", "{:x=>3, :y=>4}"},
    });
}

// The constructors raise their own ArgumentError naming the count they need, while the other
// functions fail with the interpreter's standard arity message; inverse raises for Mat3 and Mat4
// instead of returning nil.
TEST_F(MatrixValues, WrongArgumentCountsRaise) {
    expect_cases({
        {"Matrix.vec2(1)", "raised: ~vec2~ must be given 2 arguments. (ArgumentError)"},
        {"Matrix.vec2(1, 2, 3)", "raised: ~vec2~ must be given 2 arguments. (ArgumentError)"},
        {"Matrix.vec3", "raised: ~vec3~ must be given 3 arguments. (ArgumentError)"},
        {"Matrix.vec4(1, 2, 3)", "raised: ~vec4~ must be given 4 arguments. (ArgumentError)"},
        {"Matrix.mat2(1, 2, 3)", "raised: ~mat2~ must be given 4 arguments. (ArgumentError)"},
        {"Matrix.mat3(*[0] * 8)", "raised: ~mat3~ must be given 9 arguments. (ArgumentError)"},
        {"Matrix.mat4(*[0] * 17)", "raised: ~mat4~ must be given 16 arguments. (ArgumentError)"},
        {"Matrix.distance(Matrix.vec2(0, 0))", "raised: wrong number of arguments (given 1, expected 2) (ArgumentError)"},
        {"Matrix.normalize", "raised: wrong number of arguments (given 0, expected 1) (ArgumentError)"},
        {"Matrix.determinant(1, 2)", "raised: wrong number of arguments (given 2, expected 1) (ArgumentError)"},
        {"Matrix.inverse(Matrix.mat3(*[1] * 9))", "raised: ~inverse~ for ~mat3~ not implemented yet. (ArgumentError)"},
        {"Matrix.inverse(Matrix.mat4(*[1] * 16))", "raised: ~inverse~ for ~mat4~ not implemented yet. (ArgumentError)"},
    });
}

// Results come back as floats even from integer parts, and mismatched sizes give nil instead of
// raising. The swap matrix (0, 1, 1, 0) exchanges x and y, and row 2 of the Mat3 sum is (1, 1, 1)
// + (7, 8, 9) = (8, 9, 10).
TEST_F(MatrixValues, OperatorsOnEveryClass) {
    expect_cases({
        {"r = Matrix.vec2(1, 2) + Matrix.vec2(3, 4); [r.class, r]", "[Vec2, {:x=>4.0, :y=>6.0}]"},
        {"Matrix.vec2(1, 2) + Matrix.vec3(1, 2, 3)", "nil"},
        {"Matrix.vec4(1, 2, 3, 4) + Matrix.vec4(1, 1, 1, 1)", "{:x=>2.0, :y=>3.0, :z=>4.0, :w=>5.0}"},
        {"r = Matrix.mat2(1, 2, 3, 4) + Matrix.mat2(1, 1, 1, 1); [r.class, r[0].class, r]",
         "[Mat2, Vec2, {0=>{:x=>2.0, :y=>3.0}, 1=>{:x=>4.0, :y=>5.0}}]"},
        {"(Matrix.mat3(*[1] * 9) + Matrix.mat3(*(1..9).to_a))[2]", "{:x=>8.0, :y=>9.0, :z=>10.0}"},
        {"Matrix.vec2(1, 2) * Matrix.mat2(0, 1, 1, 0)", "{:x=>2.0, :y=>1.0}"},
        // With a matrix that is not symmetric the vector is a column: row i
        // of the matrix dotted with it. The row form v × M would be (7, 10).
        {"r = Matrix.vec2(1, 2) * Matrix.mat2(1, 2, 3, 4); [r.class, r]", "[Vec2, {:x=>5.0, :y=>11.0}]"},
        {"Matrix.mat2(1, 2, 3, 4) * Matrix.vec2(1, 2)", "{:x=>5.0, :y=>11.0}"},
        {"Matrix.vec3(1, 2, 3) * Matrix.mat3(2, -3, 1, 2, 0, -1, 1, 4, 5)", "{:x=>-1.0, :y=>-1.0, :z=>24.0}"},
        {"Matrix.vec4(1, 2, 3, 4) * Matrix.mat4(1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2)",
         "{:x=>30.0, :y=>70.0, :z=>58.0, :w=>16.0}"},
        {"r = Matrix.mat2(1, 2, 3, 4) * Matrix.mat2(5, 6, 7, 8); [r.class, r[1].class, r]",
         "[Mat2, Vec2, {0=>{:x=>19.0, :y=>22.0}, 1=>{:x=>43.0, :y=>50.0}}]"},
        {"Matrix.mat2(5, 6, 7, 8) * Matrix.mat2(1, 2, 3, 4)", "{0=>{:x=>23.0, :y=>34.0}, 1=>{:x=>31.0, :y=>46.0}}"},
        {"(Matrix.mat4(*(1..16).to_a) * Matrix.mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1))[3]",
         "{:x=>13.0, :y=>14.0, :z=>15.0, :w=>16.0}"},
        {"Matrix.vec3(1, 2, 3) * Matrix.vec3(4, 5, 6)", "{:x=>4.0, :y=>10.0, :z=>18.0}"},
    });
}

// dot((1, 2), (3, −4)) = 3 − 8 = −5, and the distance from (1, 1) to (4, 5) is the length of (3,
// 4), which is 5. Only determinant answers 0.0 for values that are not matrices; dot, distance,
// normalize, normalize! and inverse answer nil.
TEST_F(MatrixValues, FunctionsOfTheTable) {
    expect_cases({
        {"Matrix.dot(Matrix.vec3(1, 2, 3), Matrix.vec3(4, 5, 6))", "32.0"},
        {"Matrix.dot(Matrix.vec2(1, 2), Matrix.vec2(3, -4))", "-5.0"},
        {"r = Matrix.cross(Matrix.vec3(1, 0, 0), Matrix.vec3(0, 1, 0)); [r.class, r]",
         "[Vec3, {:x=>0.0, :y=>0.0, :z=>1.0}]"},
        {"Matrix.distance(Matrix.vec2(1, 1), Matrix.vec2(4, 5))", "5.0"},
        {"Matrix.distance(Matrix.vec3(1, 1, 1), Matrix.vec3(1, 1, 1))", "0.0"},
        {"n = Matrix.normalize(Matrix.vec2(3, 4)); [n.class, (n.x - 0.6).abs < 1e-6, (n.y - 0.8).abs < 1e-6]",
         "[Vec2, true, true]"},
        {"Matrix.normalize(Matrix.vec2(0, 0))", "{:x=>0.0, :y=>0.0}"},
        {"Matrix.normalize(Matrix.vec4(0, 0, -5, 0))", "{:x=>0.0, :y=>0.0, :z=>-1.0, :w=>0.0}"},
        {"Matrix.determinant(Matrix.mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1))", "1.0"},
        {"Matrix.determinant(Matrix.mat2(1, 2, 3, 4))", "-2.0"},
        {"Matrix.determinant(Matrix.mat3(2, -3, 1, 2, 0, -1, 1, 4, 5))", "49.0"},
        {"Matrix.inverse(Matrix.mat2(1, 2, 2, 4))", "nil"},
        {"r = Matrix.inverse(Matrix.mat2(1, 2, 3, 4)); [r.class, r]",
         "[Mat2, {0=>{:x=>-2.0, :y=>1.0}, 1=>{:x=>1.5, :y=>-0.5}}]"},
        {"m = Matrix.mat2(1, 2, 3, 4); Matrix.inverse(m) * m", "{0=>{:x=>1.0, :y=>0.0}, 1=>{:x=>0.0, :y=>1.0}}"},
        // Values of other kinds take part in nothing.
        {"[Matrix.dot(Matrix.vec2(1, 2), Matrix.vec3(1, 2, 3)), Matrix.dot(1, 2)]", "[nil, nil]"},
        {"[Matrix.distance(Matrix.vec2(0, 0), Matrix.vec3(0, 0, 0)), Matrix.distance(1, 2)]", "[nil, nil]"},
        {"[Matrix.normalize('a'), Matrix.normalize!(Matrix.mat2(1, 2, 3, 4)), Matrix.inverse(Matrix.vec2(1, 2))]",
         "[nil, nil, nil]"},
        {"[Matrix.determinant('x'), Matrix.determinant(Matrix.vec2(1, 2))]", "[0.0, 0.0]"},
    });
}

// add skips nils, returns a lone remaining value as the same object, and gives nil when a pair
// lacks a sum. mul answers nil with no arguments or with a nil among its factors, and hands back a
// single argument as given, so 3 stays an integer. It otherwise carries a running float product.
// dot and cross also skip nils and return a lone value itself; dot ignores a trailing value after
// two vectors, and cross chains three vectors left to right.
TEST_F(MatrixValues, RunningSumsProductsAndCrossesOverManyValues) {
    // Globals hold the operands so every case below reuses the same objects, which lets equal?
    // show when an argument comes back itself.
    ASSERT_EQ(eval("$a = Matrix.vec3(1, 2, 3); $b = Matrix.vec3(4, 5, 6); $v = Matrix.vec2(1, 2); "
                   "$m = Matrix.mat2(1, 2, 3, 4); :ok"),
              ":ok");
    // Both orders give (27, 59): v·m = (5, 11), then (5 + 22, 15 + 44); or m·m = (7, 10, 15, 22)
    // times v, which is (7 + 20, 15 + 44). The three-vector cross is (x × y) × x = z × x = y.
    expect_cases({
        {"[Matrix.add, Matrix.add(nil, nil)]", "[nil, nil]"},
        {"Matrix.add(nil, $v, nil).equal?($v)", "true"},
        {"[Matrix.add(1, 2), Matrix.add(1, 2.5, nil, 3)]", "[3.0, 6.5]"},
        {"Matrix.add($v, $v, nil, $v)", "{:x=>3.0, :y=>6.0}"},
        {"[Matrix.add($v, 'a'), Matrix.add(1, $v), Matrix.add($v, $m)]", "[nil, nil, nil]"},
        {"[Matrix.mul, Matrix.mul($v, nil, $m), Matrix.mul(nil)]", "[nil, nil, nil]"},
        {"[Matrix.mul(3), Matrix.mul(2, 3), Matrix.mul('a')]", "[3, 6.0, \"a\"]"},
        {"Matrix.mul($v, $m, $m)", "{:x=>27.0, :y=>59.0}"},
        {"Matrix.mul($m, $m, $v)", "{:x=>27.0, :y=>59.0}"},
        // A pair without a product goes on with the later value itself.
        {"Matrix.mul($v, $a).equal?($a)", "true"},
        {"Matrix.mul($v, 'a')", "\"a\""},
        {"Matrix.mul($v, $a, $b)", "{:x=>4.0, :y=>10.0, :z=>18.0}"},
        {"[Matrix.dot(nil, $a, nil, $b), Matrix.dot($a, $b, 'ignored')]", "[32.0, 32.0]"},
        {"[Matrix.dot, Matrix.dot(nil), Matrix.dot(nil, $a).equal?($a)]", "[nil, nil, true]"},
        {"Matrix.cross($a, $b)", "{:x=>-3.0, :y=>6.0, :z=>-3.0}"},
        {"Matrix.cross($b, nil, $a)", "{:x=>3.0, :y=>-6.0, :z=>3.0}"},
        {"Matrix.cross(Matrix.vec3(1, 0, 0), Matrix.vec3(0, 1, 0), Matrix.vec3(1, 0, 0))",
         "{:x=>0.0, :y=>1.0, :z=>0.0}"},
        {"[Matrix.cross, Matrix.cross(nil, $a).equal?($a), Matrix.cross($a, $v), Matrix.cross($v, $a)]",
         "[nil, true, nil, nil]"},
    });
}

// A component that is missing, nil or a string reads as 0, and a matrix row that is missing or not
// a hash reads as all zeros. So (1, 1) times rows (1, 2) and (0, 0) gives (3, 0), and a Mat2
// without row 1 has determinant 1·0 − 2·0 = 0.
TEST_F(MatrixValues, ComponentsThatAreNotNumbersCountAsZero) {
    expect_cases({
        {"Matrix.vec2(nil, 'a') + Matrix.vec2(1, 2)", "{:x=>1.0, :y=>2.0}"},
        {"v = Matrix.vec2(1, 2); v.delete(:y); v + Matrix.vec2(1, 1)", "{:x=>2.0, :y=>1.0}"},
        // A missing component is read without running the hash's default.
        {"v = Vec2.new { |h, k| raise 'default ran' }; v[:x] = 1; v + Matrix.vec2(1, 1)", "{:x=>2.0, :y=>1.0}"},
        {"m = Matrix.mat2(1, 2, 3, 4); m.delete(1); Matrix.determinant(m)", "0.0"},
        {"m = Matrix.mat2(1, 2, 3, 4); m[1] = 'row'; Matrix.vec2(1, 1) * m", "{:x=>3.0, :y=>0.0}"},
    });
}

// 0.1 held as a float and widened back prints as 0.100000001490116, so results here differ from
// Ruby's own double arithmetic.
TEST_F(MatrixValues, ArithmeticIsSinglePrecision) {
    expect_cases({
        // 2^24 + 1 has no single-precision float: it reads as 2^24.
        {"Matrix.add(16777217, 0)", "16777216.0"},
        {"(Matrix.vec2(16777217, 0) + Matrix.vec2(0, 0)).x", "16777216.0"},
        {"Matrix.mul(0.1, 1)", "0.100000001490116"},
    });
}

TEST_F(MatrixValues, ProductsNeverWriteIntoTheirArguments) {
    // Globals again, so a later case can check that none of the earlier products altered them.
    ASSERT_EQ(eval("$v = Matrix.vec2(1, 2); $m = Matrix.mat2(1, 2, 3, 4); :ok"), ":ok");
    // Vec3 times $v has no product, so the run goes on from $v: v·m = (5, 11). 'start' likewise
    // gives way to $m, and m·m·2 = (14, 20, 30, 44).
    expect_cases({
        // The product starts from a later argument here; it must not become
        // the home of the running value.
        {"Matrix.mul(Matrix.vec3(0, 0, 0), $v, $m)", "{:x=>5.0, :y=>11.0}"},
        {"Matrix.mul('start', $m, $m, 2)", "{0=>{:x=>14.0, :y=>20.0}, 1=>{:x=>30.0, :y=>44.0}}"},
        {"[$v * $m, $m * $m, $v * $v, $v * 3, $m * $v].size", "5"},
        {"[$v, $m]", "[{:x=>1, :y=>2}, {0=>{:x=>1, :y=>2}, 1=>{:x=>3, :y=>4}}]"},
        // One vector or matrix comes back as a copy, never the argument.
        {"c = Matrix.mul($v); [c, c.class, c.equal?($v)]", "[{:x=>1.0, :y=>2.0}, Vec2, false]"},
        {"c = Matrix.mul($m); c[0].x = 9; [c[0].class, $m[0]]", "[Vec2, {:x=>1, :y=>2}]"},
        // normalize leaves its argument alone; normalize! is the one that
        // changes it, and hands it back.
        {"v = Matrix.vec2(3, 4); Matrix.normalize(v); v", "{:x=>3, :y=>4}"},
        {"v = Matrix.vec2(3, 4); r = Matrix.normalize!(v); [r.equal?(v), r.class, (v.y - 0.8).abs < 1e-6]",
         "[true, Vec2, true]"},
    });
}

// Within Matrix.mul a number scales from either side, so 2 and then 0.5 give back (1, 2, 3) as
// floats; with the * operator only a number on the right scales.
TEST_F(MatrixValues, AScalarScalesVectorsAndMatrices) {
    expect_cases({
        {"Matrix.vec2(1, 2) * 3", "{:x=>3.0, :y=>6.0}"},
        {"Matrix.mul(3, Matrix.vec2(1, 2))", "{:x=>3.0, :y=>6.0}"},
        {"r = Matrix.mul(2, Matrix.vec3(1, 2, 3), 0.5); [r.class, r]", "[Vec3, {:x=>1.0, :y=>2.0, :z=>3.0}]"},
        {"Matrix.vec4(1, 2, 3, 4) * -1", "{:x=>-1.0, :y=>-2.0, :z=>-3.0, :w=>-4.0}"},
        {"Matrix.mat2(1, 2, 3, 4) * 0.5", "{0=>{:x=>0.5, :y=>1.0}, 1=>{:x=>1.5, :y=>2.0}}"},
        // Numbers have no product with a vector of their own: the
        // interpreter refuses instead of guessing.
        {"2 * Matrix.vec2(1, 2)", "raised: Vec2 cannot be converted to Float (TypeError)"},
    });
}

}  // namespace
