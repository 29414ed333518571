/*
 * Implements the number, vector and matrix arithmetic on fixed 16-float MatrixValue records, each
 * tagged with a MatrixKind. Every public operation first checks the kinds of its operands. For a
 * pair it has no rule for, it returns an empty optional (or 0 for the determinant), so the caller
 * sees the mismatch instead of getting an operand back. The kind helpers decide how many slots of
 * v take part, and the file-local helpers do the loops for scaling, matrix-vector and
 * matrix-matrix products and the recursive determinant. Results start from of_kind, so slots past
 * the used components stay zero.
 */
#include "engine/render/matrix_math.hpp"

#include <cmath>

namespace {

// Slots of v that a kind occupies: Vec3 gives 3 and Mat3 gives 9. Number and Other give 0, because
// matrix_size is 0 for them.
int component_count(MatrixKind kind) {
    int n = matrix_size(kind);
    return matrix_is_matrix(kind) ? n * n : n;
}

// A value of the given kind with all 16 slots zeroed by the member initialisers, so unused entries
// of a result read as 0.
MatrixValue of_kind(MatrixKind kind) {
    MatrixValue value;
    value.kind = kind;
    return value;
}

// Callers check matrix_size first, so this only sees vectors and matrices; for example, Vec2 (1,
// 2) scaled by 3 gives (3, 6).
MatrixValue scaled(const MatrixValue& value, float factor) {
    MatrixValue result = of_kind(value.kind);
    for (int i = 0; i < component_count(value.kind); i++) result.v[i] = value.v[i] * factor;
    return result;
}

// Row i of an n × n matrix times a vector of length n, for every row.
MatrixValue matrix_times_column(const MatrixValue& m, const MatrixValue& column) {
    // The result takes the vector's kind, so m must have a side equal to the vector's length. Rows
    // (1, 2), (3, 4) with column (5, 6) give (1·5+2·6, 3·5+4·6) = (17, 39).
    int n = matrix_size(m.kind);
    MatrixValue result = of_kind(column.kind);
    for (int i = 0; i < n; i++) {
        float sum = 0;
        for (int k = 0; k < n; k++) sum += m.v[i * n + k] * column.v[k];
        result.v[i] = sum;
    }
    return result;
}

// Entry (i, j) is a's row i times b's column j, so the order of the operands matters. For example,
// [[1,2],[3,4]] times [[0,1],[1,0]] gives [[2,1],[4,3]].
MatrixValue matrix_product(const MatrixValue& a, const MatrixValue& b) {
    int n = matrix_size(a.kind);
    MatrixValue result = of_kind(a.kind);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            float sum = 0;
            for (int k = 0; k < n; k++) sum += a.v[i * n + k] * b.v[k * n + j];
            result.v[i * n + j] = sum;
        }
    }
    return result;
}

// True only for two vectors of one kind, which is what dot, distance and the component-wise
// product require.
bool same_vector_kind(const MatrixValue& a, const MatrixValue& b) {
    return matrix_is_vector(a.kind) && a.kind == b.kind;
}

// The determinant of the n × n matrix stored row by row at m with the given
// row stride, by cofactor expansion along its first row.
float determinant_of(const float* m, int n, int stride) {
    // The recursion bottoms out at 2 × 2, so n must be 2, 3 or 4. For example, [[1,2],[3,4]] gives
    // 1·4 − 2·3 = −2.
    if (n == 2) return m[0] * m[stride + 1] - m[1] * m[stride];
    float minor[9];  // at most 3 × 3 here
    float sum = 0;
    float sign = 1;
    for (int column = 0; column < n; column++) {
        // Builds the minor without row 0 and this column, packed densely, so the recursive call
        // reads it with stride n − 1.
        int out = 0;
        for (int row = 1; row < n; row++) {
            for (int c = 0; c < n; c++) {
                if (c != column) minor[out++] = m[row * stride + c];
            }
        }
        // The signs alternate +, −, +, − along the first row, which is the cofactor sign pattern
        // for row 0.
        sum += sign * m[column] * determinant_of(minor, n - 1, n - 1);
        sign = -sign;
    }
    return sum;
}

}  // namespace

bool matrix_is_vector(MatrixKind kind) {
    return kind == MatrixKind::Vec2 || kind == MatrixKind::Vec3 || kind == MatrixKind::Vec4;
}

bool matrix_is_matrix(MatrixKind kind) {
    return kind == MatrixKind::Mat2 || kind == MatrixKind::Mat3 || kind == MatrixKind::Mat4;
}

int matrix_size(MatrixKind kind) {
    switch (kind) {
        case MatrixKind::Vec2:
        case MatrixKind::Mat2: return 2;
        case MatrixKind::Vec3:
        case MatrixKind::Mat3: return 3;
        case MatrixKind::Vec4:
        case MatrixKind::Mat4: return 4;
        default: return 0;
    }
}

MatrixKind matrix_row_kind(MatrixKind matrix) {
    switch (matrix) {
        case MatrixKind::Mat2: return MatrixKind::Vec2;
        case MatrixKind::Mat3: return MatrixKind::Vec3;
        case MatrixKind::Mat4: return MatrixKind::Vec4;
        default: return MatrixKind::Other;
    }
}

MatrixValue matrix_number(float value) {
    MatrixValue result = of_kind(MatrixKind::Number);
    result.v[0] = value;
    return result;
}

std::optional<MatrixValue> matrix_add(const MatrixValue& a, const MatrixValue& b) {
    // Two numbers are handled before the size test, because matrix_size is 0 for numbers and the
    // next line would reject them.
    if (a.kind == MatrixKind::Number && b.kind == MatrixKind::Number) return matrix_number(a.v[0] + b.v[0]);
    // Mismatched kinds (a Vec2 plus a Vec3, a number plus a vector) and Other give nothing.
    if (a.kind != b.kind || matrix_size(a.kind) == 0) return std::nullopt;
    MatrixValue result = of_kind(a.kind);
    for (int i = 0; i < component_count(a.kind); i++) result.v[i] = a.v[i] + b.v[i];
    return result;
}

std::optional<MatrixValue> matrix_mul(const MatrixValue& a, const MatrixValue& b) {
    bool a_number = a.kind == MatrixKind::Number;
    bool b_number = b.kind == MatrixKind::Number;
    if (a_number && b_number) return matrix_number(a.v[0] * b.v[0]);
    // A scalar scales a vector or matrix from either side; handing back
    // either operand unchanged would hide the mistake in the game's maths.
    if (a_number && matrix_size(b.kind) != 0) return scaled(b, a.v[0]);
    if (b_number && matrix_size(a.kind) != 0) return scaled(a, b.v[0]);
    // A vector on the left of a matrix of its size is also computed as the matrix times a column,
    // so v * m gives the same result as m * v.
    if (matrix_is_vector(a.kind) && matrix_row_kind(b.kind) == a.kind) return matrix_times_column(b, a);
    // The same product from the other side, so a transform reads naturally
    // as m * v instead of silently yielding v unchanged.
    if (matrix_is_matrix(a.kind) && matrix_row_kind(a.kind) == b.kind) return matrix_times_column(a, b);
    // The matrix-vector cases above cannot match two matrices, because their kinds differ, so
    // equal matrix kinds reach this product.
    if (matrix_is_matrix(a.kind) && a.kind == b.kind) return matrix_product(a, b);
    // Two vectors of one kind multiply component by component; for example, (1, 2) × (3, 4) = (3,
    // 8).
    if (same_vector_kind(a, b)) {
        MatrixValue result = of_kind(a.kind);
        for (int i = 0; i < matrix_size(a.kind); i++) result.v[i] = a.v[i] * b.v[i];
        return result;
    }
    // Any other pair gives nothing, for example a Vec3 with a Mat2 or anything with Other.
    return std::nullopt;
}

// Worked example: (1, 2, 3) · (4, 5, 6) = 4 + 10 + 18 = 32.
std::optional<float> matrix_dot(const MatrixValue& a, const MatrixValue& b) {
    if (!same_vector_kind(a, b)) return std::nullopt;
    float sum = 0;
    for (int i = 0; i < matrix_size(a.kind); i++) sum += a.v[i] * b.v[i];
    return sum;
}

std::optional<MatrixValue> matrix_cross(const MatrixValue& a, const MatrixValue& b) {
    // For example, (1,0,0) × (0,1,0) = (0·0 − 0·1, 0·0 − 1·0, 1·1 − 0·0) = (0, 0, 1).
    if (a.kind != MatrixKind::Vec3 || b.kind != MatrixKind::Vec3) return std::nullopt;
    MatrixValue result = of_kind(MatrixKind::Vec3);
    result.v[0] = a.v[1] * b.v[2] - a.v[2] * b.v[1];
    result.v[1] = a.v[2] * b.v[0] - a.v[0] * b.v[2];
    result.v[2] = a.v[0] * b.v[1] - a.v[1] * b.v[0];
    return result;
}

// Worked example: from (0, 0) to (3, 4) the squares sum to 9 + 16 = 25, and the root gives 5.
std::optional<float> matrix_distance(const MatrixValue& a, const MatrixValue& b) {
    if (!same_vector_kind(a, b)) return std::nullopt;
    float sum = 0;
    for (int i = 0; i < matrix_size(a.kind); i++) {
        float d = a.v[i] - b.v[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

std::optional<MatrixValue> matrix_normalize(const MatrixValue& a) {
    if (!matrix_is_vector(a.kind)) return std::nullopt;
    float sum = 0;
    for (int i = 0; i < matrix_size(a.kind); i++) sum += a.v[i] * a.v[i];
    float length = std::sqrt(sum);
    MatrixValue result = of_kind(a.kind);
    // A zero length would divide by zero, so a zero vector returns the all-zero result of the same
    // kind instead.
    if (length == 0) return result;
    // For example, (3, 4) has length 5 and becomes (0.6, 0.8).
    for (int i = 0; i < matrix_size(a.kind); i++) result.v[i] = a.v[i] / length;
    return result;
}

float matrix_determinant(const MatrixValue& a) {
    // A non-matrix returns 0, which a caller cannot tell apart from a singular matrix.
    if (!matrix_is_matrix(a.kind)) return 0.0f;
    int n = matrix_size(a.kind);
    // The stride equals the side, because the rows lie one after another in v.
    return determinant_of(a.v, n, n);
}

std::optional<MatrixValue> matrix_inverse2(const MatrixValue& a) {
    if (a.kind != MatrixKind::Mat2) return std::nullopt;
    float d = matrix_determinant(a);
    // The test is an exact comparison with zero, so a very small nonzero determinant is still
    // divided by.
    if (d == 0) return std::nullopt;
    MatrixValue result = of_kind(MatrixKind::Mat2);
    // Swaps the diagonal, negates the off-diagonal entries and divides all four by the
    // determinant. For example, [[1,2],[3,4]] with d = −2 gives [[−2, 1], [1.5, −0.5]].
    result.v[0] = a.v[3] / d;
    result.v[1] = -a.v[1] / d;
    result.v[2] = -a.v[2] / d;
    result.v[3] = a.v[0] / d;
    return result;
}
