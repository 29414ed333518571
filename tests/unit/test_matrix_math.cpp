// Vector and matrix arithmetic as plain functions: products with matrices
// that are not symmetric (so the side a vector multiplies from shows), the
// pairs without a sum or product, determinants, the 2 × 2 inverse and
// normalisation.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/matrix_math.hpp"

namespace {

// Copies the listed components into v in order, so a matrix is filled row after row: kM2's first
// row is (1, 2), which is why mat2 * vec2 below starts with 1·1 + 2·2 = 5.
MatrixValue make(MatrixKind kind, std::initializer_list<float> components) {
    MatrixValue value;
    value.kind = kind;
    int i = 0;
    for (float c : components) value.v[i++] = c;
    return value;
}

// How many slots of v belong to a kind: n·n for a matrix (Mat3 gives 9), one for Number, and n for
// anything else, as matrix_size reports it.
int count_of(MatrixKind kind) {
    int n = matrix_size(kind);
    return matrix_is_matrix(kind) ? n * n : (kind == MatrixKind::Number ? 1 : n);
}

// Only those leading slots are compared, so leftover slots past a Vec2's two never decide a test.
std::vector<float> components(const MatrixValue& value) {
    return std::vector<float>(value.v, value.v + count_of(value.kind));
}

::testing::AssertionResult is_value(const std::optional<MatrixValue>& actual, const MatrixValue& expected) {
    // Checks presence, then kind, then exact float equality with no tolerance, so every expected
    // value here must be a result a float holds exactly; the failure text lists the actual
    // components.
    if (!actual) return ::testing::AssertionFailure() << "no result";
    if (actual->kind != expected.kind)
        return ::testing::AssertionFailure() << "kind " << int(actual->kind) << ", expected " << int(expected.kind);
    if (components(*actual) != components(expected)) {
        auto failure = ::testing::AssertionFailure() << "components";
        for (float c : components(*actual)) failure << " " << c;
        return failure;
    }
    return ::testing::AssertionSuccess();
}

// None of the shared matrices is symmetric, so a vector taken on the wrong side, or operands
// swapped, gives different numbers.
const MatrixValue kM2 = make(MatrixKind::Mat2, {1, 2, 3, 4});
// Expanded along its first row: 2·(0·5 + 1·4) + 3·(2·5 + 1·1) + 1·(2·4 − 0·1) = 8 + 33 + 8 = 49.
const MatrixValue kM3 = make(MatrixKind::Mat3, {2, -3, 1, 2, 0, -1, 1, 4, 5});
const MatrixValue kM4 = make(MatrixKind::Mat4, {1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2});

struct ProductCase {
    std::string what;
    MatrixValue a, b, expected;
};

// Row i of kM3 dotted with (1, 2, 3) gives 2 − 6 + 3 = −1, 2 − 3 = −1 and 1 + 8 + 15 = 24. A
// vector on either side of a matrix of its size gives the same column product, two vectors
// multiply component by component, and a number scales every component of what it meets.
TEST(MatrixMath, ProductsOfEveryPairThatHasOne) {
    const ProductCase cases[] = {
        {"numbers", matrix_number(3), matrix_number(-2.5f), matrix_number(-7.5f)},
        // M × v as a column: (1·1 + 2·2, 3·1 + 4·2); the row form v × M
        // would give (7, 10).
        {"vec2 * mat2", make(MatrixKind::Vec2, {1, 2}), kM2, make(MatrixKind::Vec2, {5, 11})},
        {"mat2 * vec2", kM2, make(MatrixKind::Vec2, {1, 2}), make(MatrixKind::Vec2, {5, 11})},
        // Row form would be (9, 9, 14).
        {"vec3 * mat3", make(MatrixKind::Vec3, {1, 2, 3}), kM3, make(MatrixKind::Vec3, {-1, -1, 24})},
        {"vec4 * mat4", make(MatrixKind::Vec4, {1, 2, 3, 4}), kM4, make(MatrixKind::Vec4, {30, 70, 58, 16})},
        {"mat2 * mat2", kM2, make(MatrixKind::Mat2, {5, 6, 7, 8}), make(MatrixKind::Mat2, {19, 22, 43, 50})},
        {"mat2 * mat2, the other order", make(MatrixKind::Mat2, {5, 6, 7, 8}), kM2,
         make(MatrixKind::Mat2, {23, 34, 31, 46})},
        {"mat4 * mat4", kM4, make(MatrixKind::Mat4, {1, 0, 2, 0, 0, 1, 0, 3, 4, 0, 1, 0, 0, 5, 0, 1}),
         make(MatrixKind::Mat4, {13, 22, 5, 10, 33, 46, 17, 26, 18, 46, 8, 26, 7, 11, 7, 5})},
        {"vec3 * vec3", make(MatrixKind::Vec3, {1, 2, 3}), make(MatrixKind::Vec3, {4, 5, 6}),
         make(MatrixKind::Vec3, {4, 10, 18})},
        {"number * vec2", matrix_number(2), make(MatrixKind::Vec2, {1, -3}), make(MatrixKind::Vec2, {2, -6})},
        {"vec4 * number", make(MatrixKind::Vec4, {1, 2, 3, 4}), matrix_number(0.5f),
         make(MatrixKind::Vec4, {0.5f, 1, 1.5f, 2})},
        {"number * mat2", matrix_number(-1), kM2, make(MatrixKind::Mat2, {-1, -2, -3, -4})},
        {"mat3 * number", kM3, matrix_number(2), make(MatrixKind::Mat3, {4, -6, 2, 4, 0, -2, 2, 8, 10})},
    };
    for (const auto& c : cases) EXPECT_TRUE(is_value(matrix_mul(c.a, c.b), c.expected)) << c.what;
}

TEST(MatrixMath, PairsWithoutAProductOrSumGiveNothing) {
    const MatrixValue other;  // a string, nil, a plain hash ...
    const std::pair<MatrixValue, MatrixValue> no_product[] = {
        {make(MatrixKind::Vec2, {1, 2}), make(MatrixKind::Vec3, {1, 2, 3})},
        {make(MatrixKind::Vec2, {1, 2}), kM3},
        {kM4, make(MatrixKind::Vec3, {1, 2, 3})},
        {kM2, kM3},
        {other, matrix_number(2)},
        {make(MatrixKind::Vec2, {1, 2}), other},
    };
    // Sizes must match and both operands must be numbers, vectors or matrices; each failure is an
    // empty optional.
    for (const auto& [a, b] : no_product) EXPECT_FALSE(matrix_mul(a, b)) << int(a.kind) << " * " << int(b.kind);

    EXPECT_TRUE(is_value(matrix_add(make(MatrixKind::Vec2, {1, 2}), make(MatrixKind::Vec2, {3, 4})),
                         make(MatrixKind::Vec2, {4, 6})));
    EXPECT_TRUE(is_value(matrix_add(kM2, kM2), make(MatrixKind::Mat2, {2, 4, 6, 8})));
    EXPECT_TRUE(is_value(matrix_add(matrix_number(1), matrix_number(2.5f)), matrix_number(3.5f)));
    // Sums are stricter than products: a number does not spread over a vector, and a Mat2 and a
    // Vec2 have no sum although they have a product.
    const std::pair<MatrixValue, MatrixValue> no_sum[] = {
        {make(MatrixKind::Vec2, {1, 2}), make(MatrixKind::Vec3, {1, 2, 3})},
        {matrix_number(2), make(MatrixKind::Vec2, {1, 2})},
        {kM2, make(MatrixKind::Vec2, {1, 2})},
        {other, other},
    };
    for (const auto& [a, b] : no_sum) EXPECT_FALSE(matrix_add(a, b)) << int(a.kind) << " + " << int(b.kind);
}

TEST(MatrixMath, VectorProductsAndDistances) {
    const MatrixValue a = make(MatrixKind::Vec3, {1, 2, 3});
    const MatrixValue b = make(MatrixKind::Vec3, {4, 5, 6});
    // 1·4 + 2·5 + 3·6 = 32. dot, cross and distance give an empty optional when the kinds differ.
    EXPECT_EQ(matrix_dot(a, b), 32.0f);
    EXPECT_EQ(matrix_dot(make(MatrixKind::Vec4, {1, 2, 3, 4}), make(MatrixKind::Vec4, {1, 1, 1, -1})), 2.0f);
    EXPECT_FALSE(matrix_dot(a, make(MatrixKind::Vec2, {1, 2})));
    EXPECT_TRUE(is_value(matrix_cross(make(MatrixKind::Vec3, {1, 0, 0}), make(MatrixKind::Vec3, {0, 1, 0})),
                         make(MatrixKind::Vec3, {0, 0, 1})));
    // Not commutative: the order of the operands flips the sign.
    EXPECT_TRUE(is_value(matrix_cross(a, b), make(MatrixKind::Vec3, {-3, 6, -3})));
    // Swapped operands: (5·3 − 6·2, 6·1 − 4·3, 4·2 − 5·1) = (3, −6, 3), the negation of a × b.
    EXPECT_TRUE(is_value(matrix_cross(b, a), make(MatrixKind::Vec3, {3, -6, 3})));
    // Cross is defined for Vec3 only.
    EXPECT_FALSE(matrix_cross(make(MatrixKind::Vec2, {1, 0}), make(MatrixKind::Vec2, {0, 1})));
    // The difference (3, −4) has length 5; the Vec4 pair differs by 1 in each of four components,
    // giving √4 = 2.
    EXPECT_EQ(matrix_distance(make(MatrixKind::Vec2, {1, 1}), make(MatrixKind::Vec2, {4, -3})), 5.0f);
    EXPECT_EQ(matrix_distance(make(MatrixKind::Vec4, {1, 1, 1, 1}), make(MatrixKind::Vec4, {2, 2, 2, 2})), 2.0f);
    EXPECT_FALSE(matrix_distance(a, make(MatrixKind::Vec4, {1, 2, 3, 0})));
}

TEST(MatrixMath, NormalizeGivesUnitLengthAndLeavesZeroAlone) {
    std::optional<MatrixValue> unit = matrix_normalize(make(MatrixKind::Vec2, {3, 4}));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->kind, MatrixKind::Vec2);
    // 3/5 and 4/5 are not exact floats, so these use EXPECT_FLOAT_EQ instead of is_value.
    EXPECT_FLOAT_EQ(unit->v[0], 0.6f);
    EXPECT_FLOAT_EQ(unit->v[1], 0.8f);
    unit = matrix_normalize(make(MatrixKind::Vec4, {0, -2, 0, 0}));
    EXPECT_TRUE(is_value(unit, make(MatrixKind::Vec4, {0, -1, 0, 0})));
    // A zero vector comes back unchanged rather than divided by its zero length.
    EXPECT_TRUE(is_value(matrix_normalize(make(MatrixKind::Vec3, {0, 0, 0})), make(MatrixKind::Vec3, {0, 0, 0})));
    EXPECT_FALSE(matrix_normalize(kM2));
    EXPECT_FALSE(matrix_normalize(matrix_number(3)));
}

TEST(MatrixMath, DeterminantsByCofactorExpansion) {
    EXPECT_EQ(matrix_determinant(kM2), -2.0f);
    EXPECT_EQ(matrix_determinant(kM3), 49.0f);
    EXPECT_EQ(matrix_determinant(kM4), 72.0f);
    EXPECT_EQ(matrix_determinant(make(MatrixKind::Mat4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})), 1.0f);
    // A vector or a number gives 0 rather than an empty result.
    EXPECT_EQ(matrix_determinant(make(MatrixKind::Vec4, {1, 2, 3, 4})), 0.0f);
    EXPECT_EQ(matrix_determinant(matrix_number(5)), 0.0f);
}

TEST(MatrixMath, InverseOfATwoByTwoUndoesIt) {
    std::optional<MatrixValue> inverse = matrix_inverse2(kM2);
    // (1 / −2)·(4, −2, −3, 1) = (−2, 1, 1.5, −0.5), all exact in float, so the product checked
    // next is exactly the identity.
    EXPECT_TRUE(is_value(inverse, make(MatrixKind::Mat2, {-2, 1, 1.5f, -0.5f})));
    // Asserted after the value check so the dereference below runs only when an inverse came back.
    ASSERT_TRUE(inverse);
    EXPECT_TRUE(is_value(matrix_mul(kM2, *inverse), make(MatrixKind::Mat2, {1, 0, 0, 1})));
    // 1·4 − 2·2 = 0, so this matrix has no inverse; only Mat2 is handled, so kM3 gives nothing
    // either.
    EXPECT_FALSE(matrix_inverse2(make(MatrixKind::Mat2, {1, 2, 2, 4})));
    EXPECT_FALSE(matrix_inverse2(kM3));
}

}  // namespace
