// JSON text to a plain value tree, on cJSON. The tree is the reader's own
// (no cJSON or interpreter types), so the script bridge converts it and
// tests can inspect it without either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The integer a JSON number stands for, when its double is exactly integral
// and a 64-bit integer holds it; none otherwise (fractions, infinities, NaN,
// and integral values too large for 64 bits, which stay floats).
std::optional<int64_t> json_integral_value(double number);

// Parses the first complete JSON value of the text; anything after it is
// ignored. None for an empty text or a parse failure, including nesting
// deeper than cJSON allows (1,000 levels).
std::optional<JsonValue> json_parse(std::string_view text);
