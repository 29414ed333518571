// Arithmetic of the games' vector and matrix values, in single precision.
// Plain records and functions: the interpreter binding reads script values
// into MatrixValue records, calls these, and builds result objects, so no
// intermediate value ever becomes an interpreter object.
#pragma once

#include <cstdint>
#include <optional>

enum class MatrixKind : uint8_t {
    Other,   // anything that takes part in no arithmetic (nil, strings, ...)
    Number,  // an Integer or Float
    Vec2,
    Vec3,
    Vec4,
    Mat2,
    Mat3,
    Mat4,
};

// A number, vector or matrix. A number is v[0]; a vector holds x, y, z, w in
// v[0..n-1]; an n × n matrix holds its rows one after another (entry (i, j)
// at v[i * n + j]).
struct MatrixValue {
    MatrixKind kind = MatrixKind::Other;
    float v[16] = {};
};

bool matrix_is_vector(MatrixKind kind);
bool matrix_is_matrix(MatrixKind kind);
// 2, 3 or 4 for vectors and matrices (the vector length, the matrix side);
// 0 for numbers and other values.
int matrix_size(MatrixKind kind);
// The vector kind of a matrix's rows (Mat3 -> Vec3); Other for non-matrices.
MatrixKind matrix_row_kind(MatrixKind matrix);

MatrixValue matrix_number(float value);

// a + b: two numbers add; two values of the same vector or matrix kind add
// component by component. Nothing for any other pair.
std::optional<MatrixValue> matrix_add(const MatrixValue& a, const MatrixValue& b);

// a × b for the pairs that have a product: two numbers; a number and a
// vector or matrix in either order (every component scaled); a vector and a
// matrix of the same size in either order (the matrix times the vector as a
// column: component i is row i · vector); two matrices of the same size (the
// matrix product); two vectors of the same kind (component-wise). Nothing
// for any other pair.
std::optional<MatrixValue> matrix_mul(const MatrixValue& a, const MatrixValue& b);

// The dot product of two vectors of the same kind.
std::optional<float> matrix_dot(const MatrixValue& a, const MatrixValue& b);

// The cross product of two Vec3 values.
std::optional<MatrixValue> matrix_cross(const MatrixValue& a, const MatrixValue& b);

// The Euclidean distance between two vectors of the same kind.
std::optional<float> matrix_distance(const MatrixValue& a, const MatrixValue& b);

// The vector scaled to unit length; a vector of zeros stays zeros. Nothing
// for non-vectors.
std::optional<MatrixValue> matrix_normalize(const MatrixValue& a);

// The determinant of a matrix (cofactor expansion along the first row for
// 3 × 3 and 4 × 4); 0 for anything else.
float matrix_determinant(const MatrixValue& a);

// The inverse of a 2 × 2 matrix; nothing when the determinant is 0 or the
// value is not a Mat2.
std::optional<MatrixValue> matrix_inverse2(const MatrixValue& a);
