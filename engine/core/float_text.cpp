/*
 * Converts doubles to text and back with std::to_chars and std::from_chars, which give the
 * shortest text that reads back exactly; infinities and NaN use words instead.
 */
#include "engine/core/float_text.hpp"

#include <charconv>
#include <cmath>

std::string float_round_trip_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // to_chars gives "3" or "1e+20". The ".0" goes at the end or before the e, giving "3.0" and
    // "1.0e+20".
    const size_t exponent = text.find('e');
    const std::string mantissa = text.substr(0, exponent);
    if (mantissa.find('.') == std::string::npos) {
        if (exponent == std::string::npos) return text + ".0";
        text.insert(exponent, ".0");
    }
    return text;
}

bool float_from_text(std::string_view text, double* value) {
    if (text == "Infinity" || text == "-Infinity") {
        *value = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    if (text == "NaN") {
        *value = std::nan("");
        return true;
    }
    const char* end = text.data() + text.size();
    // Out-of-range text such as 1e400 makes from_chars report an error, so this returns false.
    auto result = std::from_chars(text.data(), end, *value);
    return result.ec == std::errc() && result.ptr == end;
}
