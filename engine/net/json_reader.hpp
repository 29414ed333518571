// A strict JSON reader (RFC 8259): exactly one value, optionally surrounded
// by white space; no comments, no trailing commas, no leading zeros, no
// bare decimal points, no raw control characters in strings. A leading
// UTF-8 byte order mark is skipped. Strings keep every byte, NULs from
// "\u0000" included; bytes that are not UTF-8 pass through as they are.
//
// The reader hands its values to a sink as it goes (no tree of its own),
// so a consumer builds its values in one pass; json_parse builds the plain
// JsonValue tree for callers without an interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Deeper nesting than this is refused: deeper than any data file needs,
// and well inside the stack of a recursive consumer.
constexpr size_t kJsonMaxDepth = 1000;

// Where and why the reading stopped.
struct JsonError {
    const char* reason = nullptr;  // none when the text was read
    size_t offset = 0;             // bytes before the offending one
    size_t line = 0;               // from 1
    size_t column = 0;             // bytes into the line, from 1
};

// Receives the values in document order. A member's key comes right before
// its value; a container's elements come between its begin and end.
class JsonSink {
public:
    virtual ~JsonSink() = default;
    virtual void null_value() = 0;
    virtual void boolean(bool value) = 0;
    virtual void integer(int64_t value) = 0;
    virtual void real(double value) = 0;
    virtual void string(std::string_view bytes) = 0;
    virtual void key(std::string_view bytes) = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void begin_object() = 0;
    virtual void end_object() = 0;
};

// The reader's working storage lives in the object, not on the stack of
// read(), so a sink that leaves read() by a non-local jump (an interpreter
// raising) leaks nothing: the owner still destroys the reader.
class JsonReader {
public:
    // True when the whole text is one JSON value. On false, the sink has
    // seen the values before the error and error (when given) says where.
    bool read(std::string_view text, JsonSink* sink, JsonError* error = nullptr);

private:
    std::string scratch_;        // a string's bytes when it has escapes
    std::vector<char> open_;     // '[' or '{' per open container
};

// Numbers become Integers or Floats:
// - without a fraction or exponent, an Integer when the value fits in 64
//   bits (exactly, even beyond 2^53), otherwise the nearest Float;
// - with one, the nearest double: an Integer when that is exactly integral
//   and fits in 64 bits (1.0, 1e3 and -0.0 are Integers), a Float otherwise;
//   a nonzero number too small for a double is the Float 0.0 (or -0.0), not
//   the Integer 0, and one too large is an infinite Float.

// The integer a double stands for, when it is exactly integral and a 64-bit
// integer holds it; none otherwise (fractions, infinities, NaN, and integral
// values too large for 64 bits).
std::optional<int64_t> json_integral_value(double number);

struct JsonValue {
    enum class Kind { Null, False, True, Integer, Float, String, Array, Object };

    Kind kind = Kind::Null;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;  // String
    // Array elements, or Object member values, in document order; an Object
    // has the member names beside them, one per value. A repeated name is
    // kept as it came: the consumer's map lets the later one win.
    std::vector<JsonValue> elements;
    std::vector<std::string> names;
};

// The value of a whole JSON text; none when it is not one (error, when
// given, says why and where).
std::optional<JsonValue> json_parse(std::string_view text, JsonError* error = nullptr);
