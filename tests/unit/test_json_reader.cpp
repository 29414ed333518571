// The JSON reader's value tree: what it accepts and refuses (strictly by the
// JSON grammar), how its numbers and strings come out, and where it says a
// text went wrong. Values are written back as compact text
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

// Wraps bytes in double quotes, keeping printable ASCII as is and writing every other byte as \xHH
// in upper-case hex, including the quote and backslash themselves. A read quote therefore comes
// out as \x22, so the expected texts never depend on how anything was escaped.
std::string quoted(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            // The buffer of 8 holds the four characters of \xHH plus the terminating NUL, so
            // snprintf never truncates.
            std::snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

// Renders a JsonValue recursively in the compact form the tables expect: no spaces, commas only
// between items, and object members as quoted name, colon, value. Objects read names in step with
// elements by index, so member order and repeated names show exactly as stored.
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
            // %.17g gives enough significant digits for distinct doubles to print distinctly, so
            // 0.1 shows as 0.10000000000000001. The appended f keeps a float apart from an integer
            // even where %g drops the point: a Float 3.0 shows as 3f and an Integer 3 as 3.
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
    // Every listed kind returns inside the switch, so this is reached only when kind holds a value
    // outside the enumerators.
    return "?";
}

// "refused" when the reader gives nothing.
std::string read(std::string_view text) {
    std::optional<JsonValue> value = json_parse(text);
    return value ? written(*value) : "refused";
}

// One row of the conformance table. label names the case in failure messages. text is a
// std::string so embedded NULs survive, and read_as is the written() form or refused.
struct JsonCase {
    const char* label;
    std::string text;
    std::string read_as;
};

TEST(JsonReader, ConformanceTable) {
    // In the number group, a number whose value is a whole int64 becomes an Integer however it is
    // spelt (1e0, 10e-1, 3.0). Fractions, overflow, out-of-range integers and underflow stay
    // Float, so 1e-400 is 0f while 0e-400 is the Integer 0.
    const JsonCase cases[] = {
        // Values and structure.
        {"object of mixed values", R"({"a":[1,2.5,true,null]})", R"({"a":[1,2.5f,true,null]})"},
        {"empty containers", R"([{},[],""])", R"([{},[],""])"},
        {"scalar at top level", R"("x")", R"("x")"},
        {"literals at top level", "null", "null"},
        {"white space around", " \t\r\n[ 1 , 2 ]\n", "[1,2]"},
        {"white space everywhere it may be", " { \"a\" : [ 1 , { } ] , \"b\" : null } ", R"({"a":[1,{}],"b":null})"},
        {"byte order mark skipped", "\xEF\xBB\xBF[1]", "[1]"},
        {"repeated member names are all kept, in order", R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
        {"empty member name", R"({"":0})", R"({"":0})"},
        // Exactly one value: nothing may follow it.
        {"text after the value", "[1] x", "refused"},
        {"a second value", "[][]", "refused"},
        {"a second value after a blank", "[1] [2] garbage", "refused"},
        {"a number then garbage", "2 x", "refused"},
        {"trailing comment", "[1] // c", "refused"},
        {"trailing block comment", "{} /* c */", "refused"},
        {"a literal with more letters", "truex", "refused"},
        {"closing bracket too many", "[1]]", "refused"},
        {"NUL after the value", std::string("[1]\0", 4), "refused"},
        {"only a byte order mark", "\xEF\xBB\xBF", "refused"},
        {"empty text", "", "refused"},
        {"only white space", "  \n", "refused"},
        {"form feed is not white space", "\f[1]", "refused"},
        {"no-break space is not white space", "\xC2\xA0[1]", "refused"},
        // Malformed structure.
        {"unclosed object", R"({"a":1)", "refused"},
        {"unclosed array", "[1,2", "refused"},
        {"unclosed string", R"(["abc)", "refused"},
        {"misspelt literal", "tru", "refused"},
        {"capitalised literal", "True", "refused"},
        {"member name not a string", "{1:2}", "refused"},
        {"member without a value", R"({"a"})", "refused"},
        {"member with an empty value", R"({"a":})", "refused"},
        {"single quotes", "['a']", "refused"},
        {"leading comment", "/* c */ 1", "refused"},
        {"comment inside", "[1 /* c */]", "refused"},
        {"bare word", "[x]", "refused"},
        {"object closed by a bracket", R"({"a":1])", "refused"},
        {"array closed by a brace", "[1}", "refused"},
        // Trailing and missing commas.
        {"trailing comma in array", "[1,]", "refused"},
        {"trailing comma in object", R"({"a":1,})", "refused"},
        {"leading comma", "[,1]", "refused"},
        {"double comma", "[1,,2]", "refused"},
        {"missing comma", "[1 2]", "refused"},
        {"missing comma between literals", "[true false]", "refused"},
        {"missing comma between members", R"({"a":1 "b":2})", "refused"},
        {"missing colon", R"({"a" 1})", "refused"},
        {"equals for a colon", R"({"a"=1})", "refused"},
        // Numbers: the written form decides Integer or Float first.
        {"integral float", "3.0", "3"},
        {"fraction in exponent form", "2.5e0", "2.5f"},
        {"one written four ways", "[1,1.0,1e0,10e-1]", "[1,1,1,1]"},
        {"negative zero", "[-0,-0.0,0e5]", "[0,0,0]"},
        {"exponent", "[1e3,1E+3,-2e2,1e-0]", "[1000,1000,-200,1]"},
        {"fractions", "[1.5,-0.25,0.1]", "[1.5f,-0.25f,0.10000000000000001f]"},
        {"too large for 64 bits stays float", "1e300", "1.0000000000000001e+300f"},
        {"2^63-1 written out is exact", "9223372036854775807", "9223372036854775807"},
        {"2^63 written out is a float", "9223372036854775808", "9.2233720368547758e+18f"},
        {"-2^63 is exact", "-9223372036854775808", "-9223372036854775808"},
        {"below -2^63 is a float", "-9223372036854775809", "-9.2233720368547758e+18f"},
        {"largest double below 2^63", "9223372036854774784", "9223372036854774784"},
        {"integers beyond 2^53 written out stay exact", "[9007199254740993,-9007199254740993]",
         "[9007199254740993,-9007199254740993]"},
        {"beyond 2^53 with an exponent rounds as a double", "9007199254740993e0", "9007199254740992"},
        {"very long integer", "[-123123123123123123123123123123]", "[-1.2312312312312312e+29f]"},
        {"overflow to infinity", "[1e400,-1e400,1.5e+9999]", "[inff,-inff,inff]"},
        {"huge exponent digits", "[1e99999999999999999999999]", "[inff]"},
        {"underflow is a float zero, not the integer", "[1e-400,-1e-400,123e-10000000]", "[0f,-0f,0f]"},
        {"zero with a tiny exponent is zero", "0e-400", "0"},
        {"smallest subnormal", "4.9e-324", "4.9406564584124654e-324f"},
        {"many digits round to nearest", "0.1000000000000000055511151231257827021181583404541015625", "0.10000000000000001f"},
        // Number forms the grammar forbids.
        {"leading zero", "[01]", "refused"},
        {"negative leading zero", "-01", "refused"},
        {"leading zeros", "[-007]", "refused"},
        {"dot without digits after", "[1.]", "refused"},
        {"dot without digits at top level", "2.", "refused"},
        {"dot then exponent", "2.e3", "refused"},
        {"dot first", ".5", "refused"},
        {"minus then dot", "[-.5]", "refused"},
        {"plus sign", "+1", "refused"},
        {"minus alone", "-", "refused"},
        {"minus then space", "[- 1]", "refused"},
        {"exponent without digits", "[1e]", "refused"},
        {"exponent sign without digits", "[1e+]", "refused"},
        {"hex", "0x10", "refused"},
        {"NaN", "NaN", "refused"},
        {"Infinity", "[Infinity]", "refused"},
        {"negative Infinity", "[-Infinity]", "refused"},
        {"two dots", "[1.2.3]", "refused"},
        // Escapes and surrogates.
        {"simple escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\x22\\x5C/\\x08\\x0C\\x0A\\x0D\\x09\""},
        {"two-byte character", R"("\u00e9")", "\"\\xC3\\xA9\""},
        {"three-byte character", R"("\u20AC")", "\"\\xE2\\x82\\xAC\""},
        {"surrogate pair", R"("\ud83d\ude00")", "\"\\xF0\\x9F\\x98\\x80\""},
        {"highest pair", R"("\uDBFF\uDFFF")", "\"\\xF4\\x8F\\xBF\\xBF\""},
        {"escapes between plain runs", R"("a\nb\tc")", "\"a\\x0Ab\\x09c\""},
        {"lone high surrogate", R"("\ud800")", "refused"},
        {"lone low surrogate", R"("\udc00")", "refused"},
        {"high surrogate then a plain escape", R"("\ud800\u0041")", "refused"},
        {"unknown escape", R"("\x41")", "refused"},
        {"escaped apostrophe", R"("\'")", "refused"},
        {"short unicode escape", R"("\u12")", "refused"},
        {"unicode escape with a non-hex digit", R"("\u12G4")", "refused"},
        {"backslash at the end", "\"\\", "refused"},
        {"bytes that are not UTF-8 pass through", "\"\xFF\xFE\"", "\"\\xFF\\xFE\""},
        // NULs are kept, in values and in member names.
        {"escaped NUL inside a string", R"(["a\u0000b","c"])", R"(["a\x00b","c"])"},
        {"escaped NUL alone", R"("\u0000")", R"("\x00")"},
        {"escaped NUL in a member name", R"({"a\u0000b":1,"a":2})", R"({"a\x00b":1,"a":2})"},
        // Control characters must be escaped inside strings.
        {"raw tab", "\"a\tb\"", "refused"},
        {"raw newline", "\"a\nb\"", "refused"},
        {"raw control byte", "\"\x01\"", "refused"},
        {"raw NUL", std::string("\"a\0b\"", 5), "refused"},
        {"raw control byte after an escape", "\"\\n\x1F\"", "refused"},
        {"delete is not a control character", "\"\x7F\"", "\"\\x7F\""},
    };
    // EXPECT_EQ rather than ASSERT keeps going after a failing row, so one run reports every
    // mismatch, each tagged with its label and raw text.
    for (const JsonCase& c : cases) {
        EXPECT_EQ(read(c.text), c.read_as) << c.label << ": " << c.text;
    }
}

// The reader must be bounded by the string_view's length, not by a NUL terminator or by bytes that
// follow in memory.
TEST(JsonReader, ReadsOnlyTheGivenBytes) {
    // The view ends before the closing bracket that follows in memory.
    const std::string text = "[1]";
    // The view covers only "[1", so the array is unclosed even though ']' follows it in memory.
    EXPECT_EQ(read(std::string_view(text.data(), 2)), "refused");
    const std::string number = "12345";
    // The first two bytes "12" are a whole number, so reading stops at the view's end and yields
    // 12, not 12345.
    EXPECT_EQ(read(std::string_view(number.data(), 2)), "12");
    // A NUL is no white space, inside or after the value.
    EXPECT_EQ(read(std::string_view("[1]\0[2]", 7)), "refused");
    EXPECT_EQ(read(std::string_view("[1\0]", 4)), "refused");
    // Eight bytes: the bytes 0x01 and 0x1F are control characters, not JSON white space, so they
    // are refused where a blank would be allowed.
    EXPECT_EQ(read(std::string_view("[1,\x01\x1F 2]", 8)), "refused");
}

TEST(JsonReader, TheFirstErrorIsReportedWithItsPosition) {
    struct Case {
        std::string text;
        std::string reason;
        size_t offset, line, column;
    } cases[] = {
        {"[1] x", "text after the value", 4, 1, 5},
        {"[1,\n 2,\n ]", "unexpected character", 9, 3, 2},
        {"{\"a\" 1}", "expected ':' after a member name", 5, 1, 6},
        {"{\"a\":1,}", "expected a string as member name", 7, 1, 8},
        {"[1 2]", "expected ',' or ']'", 3, 1, 4},
        {"{\"a\":1 2}", "expected ',' or '}'", 7, 1, 8},
        {"[-01]", "malformed number", 3, 1, 4},
        {"[2.]", "malformed number", 3, 1, 4},
        {"\"a\tb\"", "control character in a string", 2, 1, 3},
        {"\"\\q\"", "unknown escape in a string", 2, 1, 3},
        {"[\"x\\ud800\"]", "unpaired surrogate in a \\u escape", 3, 1, 4},
        {"\"\\u12\"", "malformed \\u escape", 3, 1, 4},
        {"[1,", "unexpected end of text", 3, 1, 4},
        {"", "unexpected end of text", 0, 1, 1},
        {std::string(1001, '['), "nested too deeply", 1000, 1, 1001},
    };
    for (const Case& c : cases) {
        JsonError error;
        // json_parse takes an optional JsonError pointer. Testing its optional result as a bool
        // checks that no value came back.
        EXPECT_FALSE(json_parse(c.text, &error)) << c.text;
        // A null reason is shown as none, so a missing reason fails the comparison instead of
        // building a std::string from a null pointer.
        EXPECT_EQ(error.reason ? std::string(error.reason) : "none", c.reason) << c.text;
        EXPECT_EQ(error.offset, c.offset) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.column, c.column) << c.text;
    }
    JsonError error;
    EXPECT_TRUE(json_parse("[1]", &error));
    // On success the reason is expected to be null. The offset, line and column are not checked
    // here.
    EXPECT_EQ(error.reason, nullptr);
}

// Deep input must be refused quickly and without crashing. This covers arrays, objects nested
// through a member named a, and brackets that never close.
TEST(JsonReader, NestingBeyondTheLimitIsRefusedWithoutCrashing) {
    // Builds depth opening brackets followed by as many closing ones; for example, depth 2 gives
    // [[]].
    auto nested_arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    std::string nested_objects;
    for (int i = 0; i < 10000; i++) nested_objects += "{\"a\":";
    nested_objects += "1" + std::string(10000, '}');

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read(nested_arrays(10000)), "refused");
    EXPECT_EQ(read(nested_objects), "refused");
    EXPECT_EQ(read(std::string(10000, '[')), "refused");
    // All three refusals together must take under two seconds of steady-clock time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    std::optional<JsonValue> deepest = json_parse(nested_arrays(1000));
    ASSERT_TRUE(deepest);
    int depth = 1;
    // Walks down the first element of each level. depth starts at 1 for the outermost array and
    // rises once per non-empty array, so 1000 nested arrays, the innermost empty, count to 1000.
    for (const JsonValue* v = &*deepest; !v->elements.empty(); v = &v->elements[0]) depth++;
    EXPECT_EQ(depth, 1000);
    // One level past 1000 is refused, matching the nested-too-deeply error at offset 1000 in the
    // position table.
    EXPECT_FALSE(json_parse(nested_arrays(1001)));
}

// json_integral_value gives an int64 only for doubles that are whole numbers inside the int64
// range, and nothing otherwise.
TEST(JsonIntegralValue, ConvertsOnlyExactIntegersInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(json_integral_value(1.0), 1);
    EXPECT_EQ(json_integral_value(-0.0), 0);
    // -2^63 is exactly representable and is int64's minimum, so it converts. +2^63 is one past the
    // maximum and is refused below.
    EXPECT_EQ(json_integral_value(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
    // std::nextafter toward zero gives the largest double below 2^63, 9223372036854774784, which
    // is whole and in range.
    EXPECT_EQ(json_integral_value(std::nextafter(9223372036854775808.0, 0.0)), int64_t{9223372036854774784});
    // These are refused: fractions, 2^63, the next double below -2^63, very large magnitudes, both
    // infinities, NaN, and the smallest subnormal, which is not whole.
    for (double not_integral : {0.5, -1.5, 9223372036854775808.0, -9223372036854777856.0, 1e300, -1e300, inf, -inf,
                                nan, 4.9e-324}) {
        EXPECT_FALSE(json_integral_value(not_integral)) << not_integral;
    }
}

}  // namespace
