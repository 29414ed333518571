// The JSON reader's value tree: what cJSON accepts and refuses, and how its
// numbers and strings come out. Values are written back as compact text
// (integers bare, floats with a "f" and 17 digits, strings quoted with
// non-printing bytes in hex) so a table can say exactly what was read.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "engine/net/json_reader.hpp"

namespace {

std::string quoted(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

std::string written(const JsonValue& v) {
    switch (v.kind) {
        case JsonValue::Kind::Null:
            return "null";
        case JsonValue::Kind::False:
            return "false";
        case JsonValue::Kind::True:
            return "true";
        case JsonValue::Kind::Integer:
            return std::to_string(v.integer);
        case JsonValue::Kind::Float: {
            char text[40];
            std::snprintf(text, sizeof(text), "%.17gf", v.real);
            return text;
        }
        case JsonValue::Kind::String:
            return quoted(v.text);
        case JsonValue::Kind::Array: {
            std::string out = "[";
            for (size_t i = 0; i < v.elements.size(); i++) out += (i ? "," : "") + written(v.elements[i]);
            return out + "]";
        }
        case JsonValue::Kind::Object: {
            std::string out = "{";
            for (size_t i = 0; i < v.elements.size(); i++) {
                out += (i ? "," : "") + quoted(v.names[i]) + ":" + written(v.elements[i]);
            }
            return out + "}";
        }
    }
    return "?";
}

// "refused" when the reader gives nothing.
std::string read(std::string_view text) {
    std::optional<JsonValue> value = json_parse(text);
    return value ? written(*value) : "refused";
}

struct JsonCase {
    const char* label;
    std::string text;
    std::string read_as;
};

TEST(JsonReader, ConformanceTable) {
    const JsonCase cases[] = {
        // Values and structure.
        {"object of mixed values", R"({"a":[1,2.5,true,null]})", R"({"a":[1,2.5f,true,null]})"},
        {"empty containers", R"([{},[],""])", R"([{},[],""])"},
        {"scalar at top level", R"("x")", R"("x")"},
        {"literal null", "null", "null"},
        {"white space around", " \t\r\n[ 1 , 2 ]\n", "[1,2]"},
        {"byte order mark skipped", "\xEF\xBB\xBF[1]", "[1]"},
        {"repeated member names are all kept, in order", R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
        {"text after the first value ignored", "[1] [2] garbage", "[1]"},
        {"empty text", "", "refused"},
        {"only white space", "  \n", "refused"},
        {"unclosed object", R"({"a":1)", "refused"},
        {"unclosed string", R"(["abc)", "refused"},
        {"misspelt literal", "tru", "refused"},
        {"capitalised literal", "True", "refused"},
        {"member name not a string", "{1:2}", "refused"},
        {"single quotes", "['a']", "refused"},
        {"comment", "/* c */ 1", "refused"},
        // Trailing and missing commas.
        {"trailing comma in array", "[1,]", "refused"},
        {"trailing comma in object", R"({"a":1,})", "refused"},
        {"leading comma", "[,1]", "refused"},
        {"double comma", "[1,,2]", "refused"},
        {"missing comma", "[1 2]", "refused"},
        {"missing colon", R"({"a" 1})", "refused"},
        // Numbers: integral doubles become integers.
        {"integral float", "3.0", "3"},
        {"fraction in exponent form", "2.5e0", "2.5f"},
        {"one written four ways", "[1,1.0,1e0,10e-1]", "[1,1,1,1]"},
        {"negative zero", "[-0,-0.0]", "[0,0]"},
        {"exponent", "[1e3,1E+3,-2e2]", "[1000,1000,-200]"},
        {"fractions", "[1.5,-0.25,0.1]", "[1.5f,-0.25f,0.10000000000000001f]"},
        {"too large for 64 bits stays float", "1e300", "1.0000000000000001e+300f"},
        {"2^63-1 rounds to 2^63 as a double", "9223372036854775807", "9.2233720368547758e+18f"},
        {"-2^63 is exact", "-9223372036854775808", "-9223372036854775808"},
        {"largest double below 2^63", "9223372036854774784", "9223372036854774784"},
        {"beyond 2^53 rounds as a double", "9007199254740993", "9007199254740992"},
        {"overflow to infinity", "[1e400,-1e400]", "[inff,-inff]"},
        {"underflow to zero", "1e-400", "0"},
        {"smallest subnormal", "4.9e-324", "4.9406564584124654e-324f"},
        // cJSON is lenient about a few number forms; what it makes of them:
        {"leading zero", "[01,-007]", "[1,-7]"},
        {"dot without digits after", "[1.]", "[1]"},
        {"number stops at a letter", "0x10", "0"},
        {"hex inside an array", "[0x10]", "refused"},
        {"plus sign", "+1", "refused"},
        {"dot first", ".5", "refused"},
        {"minus alone", "-", "refused"},
        {"NaN", "NaN", "refused"},
        {"Infinity", "[Infinity]", "refused"},
        {"exponent without digits inside an array", "[1e]", "refused"},
        // Escapes and surrogates.
        {"simple escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\x22\\x5C/\\x08\\x0C\\x0A\\x0D\\x09\""},
        {"two-byte character", R"("\u00e9")", "\"\\xC3\\xA9\""},
        {"three-byte character", R"("\u20AC")", "\"\\xE2\\x82\\xAC\""},
        {"surrogate pair", R"("\ud83d\ude00")", "\"\\xF0\\x9F\\x98\\x80\""},
        {"lone high surrogate", R"("\ud800")", "refused"},
        {"lone low surrogate", R"("\udc00")", "refused"},
        {"high surrogate then a plain escape", R"("\ud800\u0041")", "refused"},
        {"unknown escape", R"("\x41")", "refused"},
        {"short unicode escape", R"("\u12")", "refused"},
        {"backslash at the end", "\"\\", "refused"},
        {"escaped NUL ends the string", R"(["a\u0000b","c"])", R"(["a","c"])"},
        {"bytes that are not UTF-8 pass through", "\"\xFF\xFE\"", "\"\\xFF\\xFE\""},
        // Control characters inside strings: cJSON takes them as they are.
        {"raw tab and newline", "\"a\tb\nc\"", "\"a\\x09b\\x0Ac\""},
        {"raw control byte", "\"\x01\"", "\"\\x01\""},
    };
    for (const JsonCase& c : cases) {
        EXPECT_EQ(read(c.text), c.read_as) << c.label << ": " << c.text;
    }
}

TEST(JsonReader, ReadsOnlyTheGivenBytes) {
    // The view ends before the closing bracket that follows in memory.
    const std::string text = "[1]";
    EXPECT_EQ(read(std::string_view(text.data(), 2)), "refused");
    // A NUL inside the text ends nothing early when the value is complete.
    EXPECT_EQ(read(std::string_view("[1]\0[2]", 7)), "[1]");
    // cJSON takes every byte up to the blank as white space, NUL included.
    EXPECT_EQ(read(std::string_view("[1\0]", 4)), "[1]");
    EXPECT_EQ(read(std::string_view("[1,\x01\x1F 2]", 8)), "[1,2]");
}

TEST(JsonReader, NestingBeyondTheLimitIsRefusedWithoutCrashing) {
    auto nested_arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    std::string nested_objects;
    for (int i = 0; i < 10000; i++) nested_objects += "{\"a\":";
    nested_objects += "1" + std::string(10000, '}');

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read(nested_arrays(10000)), "refused");
    EXPECT_EQ(read(nested_objects), "refused");
    EXPECT_EQ(read(std::string(10000, '[')), "refused");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    std::optional<JsonValue> deepest = json_parse(nested_arrays(1000));
    ASSERT_TRUE(deepest);
    int depth = 1;
    for (const JsonValue* v = &*deepest; !v->elements.empty(); v = &v->elements[0]) depth++;
    EXPECT_EQ(depth, 1000);
    EXPECT_FALSE(json_parse(nested_arrays(1001)));
}

TEST(JsonIntegralValue, ConvertsOnlyExactIntegersInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(json_integral_value(1.0), 1);
    EXPECT_EQ(json_integral_value(-0.0), 0);
    EXPECT_EQ(json_integral_value(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(json_integral_value(std::nextafter(9223372036854775808.0, 0.0)), int64_t{9223372036854774784});
    for (double not_integral : {0.5, -1.5, 9223372036854775808.0, -9223372036854777856.0, 1e300, -1e300, inf, -inf,
                                nan, 4.9e-324}) {
        EXPECT_FALSE(json_integral_value(not_integral)) << not_integral;
    }
}

}  // namespace
