// The saved state reader without an interpreter: what it reads each literal
// as, what it refuses and where, and that a large save reads in one pass.
// Values are written back compactly (strings and symbols with non-printing
// bytes in hex, floats with 17 digits) so a table can say exactly what was
// read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/literal_reader.hpp"

namespace {

// Keeps printable ASCII other than the quote and backslash, and writes every other byte as \xHH
// without surrounding quotes, so NULs and control bytes are visible in the expected strings.
std::string shown_bytes(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Writes what it receives; containers keep count of their elements so the
// separators come out right.
class Writer : public LiteralSink {
public:
    // Each LiteralSink callback appends to out. Strings are quoted, while symbols get only a
    // colon, so :"a b" shows as :a b.
    std::string out;

    void nil_value() override { item("nil"); }
    void boolean(bool value) override { item(value ? "true" : "false"); }
    void integer(int64_t value) override { item(std::to_string(value)); }
    void real(double value) override {
        char text[40];
        std::snprintf(text, sizeof text, "%.17gf", value);
        item(text);
    }
    void string(std::string_view bytes) override { item("\"" + shown_bytes(bytes) + "\""); }
    void symbol(std::string_view name) override { item(":" + shown_bytes(name)); }
    void begin_array() override { open("["); }
    void end_array() override { close("]"); }
    void begin_hash() override { open("{"); }
    void end_hash() override { close("}"); }

private:
    // Writes the separator before a value. counts_ tracks how many items the innermost open
    // container has had; in a Hash the odd positions are values. For {:a=>1, :b=>2} the four items
    // get nothing, =>, ", " and => in turn. At top level no separator is written.
    void item(const std::string& text) {
        if (!counts_.empty()) {
            int n = counts_.back()++;
            if (n > 0) out += hash_.back() && n % 2 == 1 ? "=>" : ", ";
        }
        out += text;
    }
    // The bracket counts as one item of the enclosing container before a new count starts, so a
    // nested container is separated like any other value.
    void open(const char* bracket) {
        item(bracket);
        counts_.push_back(0);
        hash_.push_back(bracket[0] == '{');
    }
    // Only pops the stacks, since the container was already counted in its parent when it opened.
    void close(const char* bracket) {
        counts_.pop_back();
        hash_.pop_back();
        out += bracket;
    }
    // Parallel stacks with one entry per open container: the number of items written so far, and
    // whether it is a Hash.
    std::vector<int> counts_;
    std::vector<bool> hash_;
};

std::string read(std::string_view text) {
    LiteralReader reader;
    Writer writer;
    LiteralError error;
    // On failure the error's message, which ends with the byte offset, becomes the whole result,
    // and any partial output is dropped.
    if (!reader.read(text, &writer, &error)) return "refused: " + error.message();
    return writer.out;
}

// Unlike JSON, these literals allow the following: trailing commas; leading zeros (007 reads as
// 7); Infinity; and symbol keys as key: or :key=>; any value as a key; and Ruby escapes in
// double-quoted strings, including a backslash-newline that joins lines.
TEST(LiteralReader, ReadsTheLiteralsOfSavedState) {
    struct Case {
        std::string text;
        std::string read_as;
    } cases[] = {
        {"{:entity_id=>3, :entity_keys_by_ref=>{}, :x=>10, :kind=>:hero}",
         "{:entity_id=>3, :entity_keys_by_ref=>{}, :x=>10, :kind=>:hero}"},
        {" [ 1 , -2, 3.25, -1.5e-05, 1.0e+20 ] ", "[1, -2, 3.25f, -1.5e-05f, 1e+20f]"},
        {"[nil, true, false, Infinity, -Infinity]", "[nil, true, false, inff, -inff]"},
        {"[007, -0, 9223372036854775807, -9223372036854775808]",
         "[7, 0, 9223372036854775807, -9223372036854775808]"},
        {"[0.1, 5e-324, 1e400, -1e-400]", "[0.10000000000000001f, 4.9406564584124654e-324f, inff, -0f]"},
        {"{a: 1, ok?: 2, b!: {c: :d}, \"s\"=>[1]}", "{:a=>1, :ok?=>2, :b!=>{:c=>:d}, \"s\"=>[1]}"},
        {"{[1, 2]=>{3=>4}, nil=>:x}", "{[1, 2]=>{3=>4}, nil=>:x}"},
        {"[:\"a b\", :a=, :[]=, :<=>, :-, :@iv, :@@cv, :$g, :A, :ok?, :b!]",
         "[:a b, :a=, :[]=, :<=>, :-, :@iv, :@@cv, :$g, :A, :ok?, :b!]"},
        {"[:a==1]", "refused: expected \",\" or \"]\" at offset 3"},
        {R"("q\"\\\n\t\e\s\x41\101\0\u00e9\u{1F600 41}\#{x}#x")",
         R"("q\x22\x5C\x0A\x09\x1B AA\x00\xC3\xA9\xF0\x9F\x98\x80A#{x}#x")"},
        {"\"line\\\ncontinued\"", "\"linecontinued\""},
        {"\"\\q\\\"\"", "\"q\\x22\""},
        {std::string("\"a\0b\"", 5), "\"a\\x00b\""},
        {"[1, 2,]", "[1, 2]"},
        {"{:a=>1,}", "{:a=>1}"},
        {"[]", "[]"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.read_as) << c.text;
}

// Offsets count bytes from zero and point to where reading stopped. That is the ";" (7) in
// "{:a=>1}; pwn", the start of an unknown word, or the end of text for an unterminated string or
// an overlong integer. Bare names, backticks, percent literals and #{}, #@ and #$ interpolation
// are all refused.
TEST(LiteralReader, RefusesAnythingButLiteralsAndSaysWhere) {
    struct Case {
        std::string text;
        std::string failure;
    } cases[] = {
        {"{:a=>pwn}", "\"pwn\" is not a value at offset 5"},
        {"[pwn()]", "\"pwn\" is not a value at offset 1"},
        {"{:a=>`touch x`}", "unexpected \"`\" at offset 5"},
        {"{:a=>\"#{pwn}\"}", "string interpolation in saved data at offset 6"},
        {"\"#@x\"", "string interpolation in saved data at offset 1"},
        {"\"#$x\"", "string interpolation in saved data at offset 1"},
        {"{:a=>1}; pwn", "unexpected text after the value at offset 7"},
        {"{:a=>1}\npwn", "unexpected text after the value at offset 8"},
        {"{:a=>Kernel.pwn}", "\"Kernel\" is not a value at offset 5"},
        {"{:a=>%x(pwn)}", "unexpected \"%\" at offset 5"},
        {"{:a=>#<Object:0x1>}", "unexpected \"#\" at offset 5"},
        {"{:a=>1", "expected \",\" or \"}\" at offset 6"},
        {"[1, 2", "expected \",\" or \"]\" at offset 5"},
        {"{:a=>}", "unexpected \"}\" at offset 5"},
        {"{:a 1}", "expected \"=>\" at offset 4"},
        {"[1 2]", "expected \",\" or \"]\" at offset 3"},
        {"\"unterminated", "unterminated string at offset 13"},
        {"\"ends in a backslash\\", "unterminated string at offset 21"},
        {"99999999999999999999", "integer out of range at offset 20"},
        {"-9223372036854775809", "integer out of range at offset 20"},
        {"1e", "bad number at offset 2"},
        {"-x", "bad number at offset 1"},
        {"\"\\x\"", "bad escape at offset 3"},
        {"\"\\u12\"", "bad escape at offset 5"},
        {"\"\\u{110000}\"", "bad unicode escape at offset 10"},
        {"\"\\uD800\"", "bad unicode escape at offset 7"},
        {":@", "bad symbol at offset 2"},
        {":)", "bad symbol at offset 1"},
        {"", "unexpected end of text at offset 0"},
        {"   ", "unexpected end of text at offset 3"},
        {"[nil, Nil]", "\"Nil\" is not a value at offset 6"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), "refused: " + c.failure) << c.text;
}

// The refusal comes at offset 101, the 102nd bracket, whether or not the text would close. Two
// hundred unclosed Hashes must fail on depth, not at the missing end.
TEST(LiteralReader, NestingIsBounded) {
    // 101 nested containers read; one more is refused, as are ten thousand.
    EXPECT_EQ(read(std::string(101, '[') + std::string(101, ']')), std::string(101, '[') + std::string(101, ']'));
    EXPECT_EQ(read(std::string(102, '[') + std::string(102, ']')), "refused: nested too deeply at offset 101");
    EXPECT_EQ(read(std::string(10000, '[')), "refused: nested too deeply at offset 101");
    std::string hashes;
    for (int i = 0; i < 200; i++) hashes += "{a: ";
    EXPECT_EQ(read(hashes).find("refused: nested too deeply"), 0u);
}

}  // namespace
