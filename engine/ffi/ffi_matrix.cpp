// MatrixFunctions: the games' vector and matrix values (Vec2/3/4, Mat2/3/4,
// Hash subclasses defined by the script layer) with their arithmetic done
// natively in single precision (engine/render/matrix_math). Each function
// is both a module function and an instance method for includers.
//
// Arguments are read into plain records; only results become interpreter
// objects. No function writes into its arguments except normalize!, whose
// purpose that is.
#include <mruby.h>
#include <mruby/hash.h>

#include "engine/ffi/ffi.hpp"
#include "engine/render/matrix_math.hpp"
#include "engine/host/script_host.hpp"

namespace {

const char* const kComponentNames[4] = {"x", "y", "z", "w"};

RClass* class_of_kind(ScriptHost* host, MatrixKind kind) {
    switch (kind) {
        case MatrixKind::Vec2: return host->class_vec2;
        case MatrixKind::Vec3: return host->class_vec3;
        case MatrixKind::Vec4: return host->class_vec4;
        case MatrixKind::Mat2: return host->class_mat2;
        case MatrixKind::Mat3: return host->class_mat3;
        case MatrixKind::Mat4: return host->class_mat4;
        default: return nullptr;
    }
}

// Kinds are tested in this order and the first class that matches wins.
const MatrixKind kValueKinds[] = {MatrixKind::Vec2, MatrixKind::Vec3, MatrixKind::Vec4,
                                  MatrixKind::Mat2, MatrixKind::Mat3, MatrixKind::Mat4};

// Integers and Floats are Number; a Hash of none of the six classes, and any non-Hash, is Other.
MatrixKind kind_of_value(mrb_state* mrb, ScriptHost* host, mrb_value value) {
    if (mrb_integer_p(value) || mrb_float_p(value)) return MatrixKind::Number;
    if (!mrb_hash_p(value)) return MatrixKind::Other;
    for (MatrixKind kind : kValueKinds) {
        RClass* c = class_of_kind(host, kind);
        if (c && mrb_obj_is_kind_of(mrb, value, c)) return kind;
    }
    return MatrixKind::Other;
}

// An Integer or Float as a float; anything else (nil, a string) counts as 0.
float number_or_zero(mrb_value value) {
    if (mrb_integer_p(value)) return static_cast<float>(mrb_integer(value));
    if (mrb_float_p(value)) return static_cast<float>(mrb_float(value));
    return 0.0f;
}

// Fetch without the hash's default: reading a component never runs script
// code.
mrb_value fetch(mrb_state* mrb, mrb_value hash, mrb_value key) {
    if (!mrb_hash_p(hash)) return mrb_nil_value();
    return mrb_hash_fetch(mrb, hash, key, mrb_nil_value());
}

// A component index 0..3 maps to the symbol key :x, :y, :z or :w.
mrb_value component_key(mrb_state* mrb, int index) {
    return mrb_symbol_value(mrb_intern_cstr(mrb, kComponentNames[index]));
}

void read_vector(mrb_state* mrb, mrb_value vector, int n, float* out) {
    for (int i = 0; i < n; i++) out[i] = number_or_zero(fetch(mrb, vector, component_key(mrb, i)));
}

// Matrices are read row-major from integer keys 0..n-1, so a Mat2's row 1 fills v[2] and v[3]; a
// missing row reads as all zeros.
MatrixValue read_value(mrb_state* mrb, ScriptHost* host, mrb_value value) {
    MatrixValue result;
    result.kind = kind_of_value(mrb, host, value);
    int n = matrix_size(result.kind);
    if (result.kind == MatrixKind::Number) {
        result.v[0] = number_or_zero(value);
    } else if (matrix_is_vector(result.kind)) {
        read_vector(mrb, value, n, result.v);
    } else if (matrix_is_matrix(result.kind)) {
        for (int row = 0; row < n; row++) read_vector(mrb, fetch(mrb, value, mrb_int_value(mrb, row)), n, result.v + row * n);
    }
    return result;
}

mrb_value new_value_object(mrb_state* mrb, ScriptHost* host, MatrixKind kind) {
    RClass* c = class_of_kind(host, kind);
    // RuntimeError is raised when the host has no class for the kind.
    if (!c) mrb_raise(mrb, E_RUNTIME_ERROR, "the vector and matrix classes are not defined");
    return mrb_obj_new(mrb, c, 0, nullptr);
}

mrb_value build_vector(mrb_state* mrb, ScriptHost* host, MatrixKind kind, const float* components) {
    mrb_value vector = new_value_object(mrb, host, kind);
    for (int i = 0; i < matrix_size(kind); i++)
        mrb_hash_set(mrb, vector, component_key(mrb, i), mrb_float_value(mrb, components[i]));
    return vector;
}

// Numbers come back as Floats; a matrix is rebuilt as fresh row objects of its row kind, with
// Float components.
mrb_value build_value(mrb_state* mrb, ScriptHost* host, const MatrixValue& value) {
    if (value.kind == MatrixKind::Number) return mrb_float_value(mrb, value.v[0]);
    if (matrix_is_vector(value.kind)) return build_vector(mrb, host, value.kind, value.v);
    int n = matrix_size(value.kind);
    mrb_value matrix = new_value_object(mrb, host, value.kind);
    for (int row = 0; row < n; row++)
        mrb_hash_set(mrb, matrix, mrb_int_value(mrb, row),
                     build_vector(mrb, host, matrix_row_kind(value.kind), value.v + row * n));
    return matrix;
}

mrb_value optional_float(mrb_state* mrb, std::optional<float> value) {
    return value ? mrb_float_value(mrb, *value) : mrb_nil_value();
}

// --- Constructors: the values are stored as given. -----------------------

mrb_value construct_vector(mrb_state* mrb, MatrixKind kind, const char* arity_message) {
    const mrb_value* argv;
    mrb_int argc;
    mrb_get_args(mrb, "*", &argv, &argc);
    int n = matrix_size(kind);
    if (argc != n) mrb_raise(mrb, E_ARGUMENT_ERROR, arity_message);
    ScriptHost* host = script_host_of(mrb);
    mrb_value vector = new_value_object(mrb, host, kind);
    for (int i = 0; i < n; i++) mrb_hash_set(mrb, vector, component_key(mrb, i), argv[i]);
    return vector;
}

// Arguments fill the matrix row-major: mat2(a, b, c, d) becomes {0 => vec2(a, b), 1 => vec2(c,
// d)}, each row a new Vec2.
mrb_value construct_matrix(mrb_state* mrb, MatrixKind kind, const char* arity_message) {
    const mrb_value* argv;
    mrb_int argc;
    mrb_get_args(mrb, "*", &argv, &argc);
    int n = matrix_size(kind);
    if (argc != n * n) mrb_raise(mrb, E_ARGUMENT_ERROR, arity_message);
    ScriptHost* host = script_host_of(mrb);
    mrb_value matrix = new_value_object(mrb, host, kind);
    for (int row = 0; row < n; row++) {
        mrb_value vector = new_value_object(mrb, host, matrix_row_kind(kind));
        for (int i = 0; i < n; i++) mrb_hash_set(mrb, vector, component_key(mrb, i), argv[row * n + i]);
        mrb_hash_set(mrb, matrix, mrb_int_value(mrb, row), vector);
    }
    return matrix;
}

mrb_value matrix_fn_vec2(mrb_state* mrb, mrb_value) {
    return construct_vector(mrb, MatrixKind::Vec2, "~vec2~ must be given 2 arguments.");
}
mrb_value matrix_fn_vec3(mrb_state* mrb, mrb_value) {
    return construct_vector(mrb, MatrixKind::Vec3, "~vec3~ must be given 3 arguments.");
}
mrb_value matrix_fn_vec4(mrb_state* mrb, mrb_value) {
    return construct_vector(mrb, MatrixKind::Vec4, "~vec4~ must be given 4 arguments.");
}
mrb_value matrix_fn_mat2(mrb_state* mrb, mrb_value) {
    return construct_matrix(mrb, MatrixKind::Mat2, "~mat2~ must be given 4 arguments.");
}
mrb_value matrix_fn_mat3(mrb_state* mrb, mrb_value) {
    return construct_matrix(mrb, MatrixKind::Mat3, "~mat3~ must be given 9 arguments.");
}
mrb_value matrix_fn_mat4(mrb_state* mrb, mrb_value) {
    return construct_matrix(mrb, MatrixKind::Mat4, "~mat4~ must be given 16 arguments.");
}

// --- Running sums and products. --------------------------------------------

// add(*values): nils are skipped; one value is returned itself; any pair
// without a sum makes the whole result nil.
mrb_value matrix_fn_add(mrb_state* mrb, mrb_value) {
    const mrb_value* argv;
    mrb_int argc;
    mrb_get_args(mrb, "*", &argv, &argc);
    ScriptHost* host = script_host_of(mrb);
    mrb_value first = mrb_nil_value();
    MatrixValue sum;
    bool combined = false;
    for (mrb_int i = 0; i < argc; i++) {
        if (mrb_nil_p(argv[i])) continue;
        if (mrb_nil_p(first)) {
            first = argv[i];
            sum = read_value(mrb, host, first);
            continue;
        }
        std::optional<MatrixValue> next = matrix_add(sum, read_value(mrb, host, argv[i]));
        if (!next) return mrb_nil_value();
        sum = *next;
        combined = true;
    }
    return combined ? build_value(mrb, host, sum) : first;
}

// mul(*values): a nil anywhere gives nil. The running product starts from
// the first value (a fresh copy when it is a vector or matrix); a pair
// without a product continues with the later value as it is. Every product
// is a new value: the arguments are only read.
mrb_value matrix_fn_mul(mrb_state* mrb, mrb_value) {
    const mrb_value* argv;
    mrb_int argc;
    mrb_get_args(mrb, "*", &argv, &argc);
    // With no arguments, the result is nil.
    if (argc == 0) return mrb_nil_value();
    for (mrb_int i = 0; i < argc; i++)
        if (mrb_nil_p(argv[i])) return mrb_nil_value();
    ScriptHost* host = script_host_of(mrb);
    MatrixValue product = read_value(mrb, host, argv[0]);
    // The argument the running value stands for unchanged, or nil once it is
    // a computed (or copied) value.
    mrb_value as_given = matrix_size(product.kind) != 0 ? mrb_nil_value() : argv[0];
    for (mrb_int i = 1; i < argc; i++) {
        MatrixValue later = read_value(mrb, host, argv[i]);
        std::optional<MatrixValue> next = matrix_mul(product, later);
        if (next) {
            product = *next;
            as_given = mrb_nil_value();
        } else {
            // Example: mul(m, "x") has no product, so the running value becomes "x" and "x" itself
            // is returned.
            product = later;
            as_given = argv[i];
        }
    }
    return mrb_nil_p(as_given) ? build_value(mrb, host, product) : as_given;
}

// dot(*values): the first two values that are not nil; with fewer, the one
// found (or nil).
mrb_value matrix_fn_dot(mrb_state* mrb, mrb_value) {
    const mrb_value* argv;
    mrb_int argc;
    mrb_get_args(mrb, "*", &argv, &argc);
    mrb_value found[2];
    int count = 0;
    for (mrb_int i = 0; i < argc && count < 2; i++)
        if (!mrb_nil_p(argv[i])) found[count++] = argv[i];
    if (count == 0) return mrb_nil_value();
    if (count == 1) return found[0];
    ScriptHost* host = script_host_of(mrb);
    return optional_float(mrb, matrix_dot(read_value(mrb, host, found[0]), read_value(mrb, host, found[1])));
}

// cross(*values): nils are skipped; one value is returned itself; every
// further value must be a Vec3 crossed onto a Vec3, otherwise nil.
mrb_value matrix_fn_cross(mrb_state* mrb, mrb_value) {
    const mrb_value* argv;
    mrb_int argc;
    mrb_get_args(mrb, "*", &argv, &argc);
    ScriptHost* host = script_host_of(mrb);
    mrb_value first = mrb_nil_value();
    MatrixValue running;
    bool combined = false;
    for (mrb_int i = 0; i < argc; i++) {
        if (mrb_nil_p(argv[i])) continue;
        if (mrb_nil_p(first)) {
            first = argv[i];
            running = read_value(mrb, host, first);
            continue;
        }
        std::optional<MatrixValue> next = matrix_cross(running, read_value(mrb, host, argv[i]));
        if (!next) return mrb_nil_value();
        running = *next;
        combined = true;
    }
    return combined ? build_value(mrb, host, running) : first;
}

// --- Single values. ----------------------------------------------------------

mrb_value matrix_fn_distance(mrb_state* mrb, mrb_value) {
    mrb_value a, b;
    mrb_get_args(mrb, "oo", &a, &b);
    ScriptHost* host = script_host_of(mrb);
    return optional_float(mrb, matrix_distance(read_value(mrb, host, a), read_value(mrb, host, b)));
}

mrb_value matrix_fn_normalize(mrb_state* mrb, mrb_value) {
    mrb_value vector;
    mrb_get_args(mrb, "o", &vector);
    ScriptHost* host = script_host_of(mrb);
    std::optional<MatrixValue> unit = matrix_normalize(read_value(mrb, host, vector));
    return unit ? build_value(mrb, host, *unit) : mrb_nil_value();
}

// Writes Float components back into the given hash under :x..:w and returns that same object; it
// is left untouched when matrix_normalize gives none.
mrb_value matrix_fn_normalize_bang(mrb_state* mrb, mrb_value) {
    mrb_value vector;
    mrb_get_args(mrb, "o", &vector);
    ScriptHost* host = script_host_of(mrb);
    std::optional<MatrixValue> unit = matrix_normalize(read_value(mrb, host, vector));
    if (!unit) return mrb_nil_value();
    for (int i = 0; i < matrix_size(unit->kind); i++)
        mrb_hash_set(mrb, vector, component_key(mrb, i), mrb_float_value(mrb, unit->v[i]));
    return vector;
}

// Always returns a Float, whatever kind the argument reads as.
mrb_value matrix_fn_determinant(mrb_state* mrb, mrb_value) {
    mrb_value matrix;
    mrb_get_args(mrb, "o", &matrix);
    return mrb_float_value(mrb, matrix_determinant(read_value(mrb, script_host_of(mrb), matrix)));
}

mrb_value matrix_fn_inverse(mrb_state* mrb, mrb_value) {
    mrb_value matrix;
    mrb_get_args(mrb, "o", &matrix);
    ScriptHost* host = script_host_of(mrb);
    MatrixValue value = read_value(mrb, host, matrix);
    // Mat3 and Mat4 raise ArgumentError before any inversion is tried.
    if (value.kind == MatrixKind::Mat3) mrb_raise(mrb, E_ARGUMENT_ERROR, "~inverse~ for ~mat3~ not implemented yet.");
    if (value.kind == MatrixKind::Mat4) mrb_raise(mrb, E_ARGUMENT_ERROR, "~inverse~ for ~mat4~ not implemented yet.");
    // All other kinds go to matrix_inverse2; nil is returned when it gives no inverse.
    std::optional<MatrixValue> inverse = matrix_inverse2(value);
    return inverse ? build_value(mrb, host, *inverse) : mrb_nil_value();
}

}  // namespace

void ffi_define_matrix(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    // mrb_module_get raises when MatrixFunctions is not defined yet, so the script layer must
    // define it before this runs.
    RClass* functions = mrb_module_get(mrb, "MatrixFunctions");
    struct Entry {
        const char* name;
        mrb_func_t function;
        mrb_aspec aspec;
    };
    const Entry entries[] = {
        {"vec2", matrix_fn_vec2, MRB_ARGS_ANY()},
        {"vec3", matrix_fn_vec3, MRB_ARGS_ANY()},
        {"vec4", matrix_fn_vec4, MRB_ARGS_ANY()},
        {"mat2", matrix_fn_mat2, MRB_ARGS_ANY()},
        {"mat3", matrix_fn_mat3, MRB_ARGS_ANY()},
        {"mat4", matrix_fn_mat4, MRB_ARGS_ANY()},
        {"add", matrix_fn_add, MRB_ARGS_ANY()},
        {"mul", matrix_fn_mul, MRB_ARGS_ANY()},
        {"dot", matrix_fn_dot, MRB_ARGS_ANY()},
        {"cross", matrix_fn_cross, MRB_ARGS_ANY()},
        {"distance", matrix_fn_distance, MRB_ARGS_REQ(2)},
        {"normalize", matrix_fn_normalize, MRB_ARGS_REQ(1)},
        {"normalize!", matrix_fn_normalize_bang, MRB_ARGS_REQ(1)},
        {"determinant", matrix_fn_determinant, MRB_ARGS_REQ(1)},
        {"inverse", matrix_fn_inverse, MRB_ARGS_REQ(1)},
    };
    // Each entry becomes both a module function and an instance method for classes that include
    // the module.
    for (const Entry& entry : entries) mrb_define_module_function(mrb, functions, entry.name, entry.function, entry.aspec);
}
