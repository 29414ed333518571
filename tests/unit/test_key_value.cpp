/*
 * Tests two line-level helpers of the key=value reader. split_lines breaks text at LF, CR and CRLF
 * (a CRLF counting as one break) and yields one more piece than there are breaks, so empty text
 * gives one empty line. read_key_value_line classifies a single line and, for a Pair, writes the
 * trimmed key and value through its pointers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/config/key_value.hpp"

namespace {

struct SplitCase {
    const char* label;
    std::string text;
    std::vector<std::string> lines;
};

// "x\r\r\ny" holds a lone CR followed by a CRLF: two breaks with one blank piece between them.
TEST(KeyValueSplitLines, BreaksAtEveryLineEndingStyle) {
    const SplitCase cases[] = {
        {"mixed endings, trailing break", "a\r\nb\rc\nd\n", {"a", "b", "c", "d", ""}},
        {"no trailing break", "one\ntwo", {"one", "two"}},
        {"empty text", "", {""}},
        {"crlf is one break", "\r\n", {"", ""}},
        {"lf then cr are two breaks", "\n\r", {"", "", ""}},
        {"cr before crlf", "x\r\r\ny", {"x", "", "y"}},
        {"blank lines kept", "a\n\n\nb", {"a", "", "", "b"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(split_lines(c.text), c.lines) << c.label;
    }
}

struct LineCase {
    const char* line;
    KeyValueLine kind;
    const char* key;
    const char* value;
};

// A line is a Comment only when # or ; is its first non-blank byte. A pair splits at the first =;
// an empty key is Invalid, but an empty value is allowed. A trailing CR is trimmed like other
// white space.
TEST(KeyValueReadLine, ClassifiesAndTrims) {
    const LineCase cases[] = {
        {"", KeyValueLine::Blank, "", ""},
        {" \t\v\f ", KeyValueLine::Blank, "", ""},
        {"# a=b", KeyValueLine::Comment, "", ""},
        {"   ; a=b", KeyValueLine::Comment, "", ""},
        {"=value", KeyValueLine::Invalid, "", ""},
        {"  \t= value", KeyValueLine::Invalid, "", ""},
        {"no equals here", KeyValueLine::Invalid, "", ""},
        {"key=value", KeyValueLine::Pair, "key", "value"},
        {"  key \t =  value \t", KeyValueLine::Pair, "key", "value"},
        {"inner key = spaced value", KeyValueLine::Pair, "inner key", "spaced value"},
        {"k=a=b==c", KeyValueLine::Pair, "k", "a=b==c"},
        {"k = v # not a comment", KeyValueLine::Pair, "k", "v # not a comment"},
        {"k;x=1", KeyValueLine::Pair, "k;x", "1"},
        {"icon =", KeyValueLine::Pair, "icon", ""},
        {"icon =   ", KeyValueLine::Pair, "icon", ""},
        {"k=v\r", KeyValueLine::Pair, "k", "v"},
    };
    for (const LineCase& c : cases) {
        // Both outputs start as untouched so a Pair row shows they were overwritten. For other
        // kinds they are not checked.
        std::string key = "untouched";
        std::string value = "untouched";
        const KeyValueLine kind = read_key_value_line(c.line, &key, &value);
        EXPECT_EQ(kind, c.kind) << '"' << c.line << '"';
        if (c.kind == KeyValueLine::Pair) {
            EXPECT_EQ(key, c.key) << '"' << c.line << '"';
            EXPECT_EQ(value, c.value) << '"' << c.line << '"';
        }
    }
}

} // namespace
