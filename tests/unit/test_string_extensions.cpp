// What the script layer adds to strings and symbols, and the wrapping of
// text into display lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

class StringExtensions : public ScriptTest {};

TEST_F(StringExtensions, StringHelpers) {
    expect_cases({
        {"['A'.char_byte, 'abc'.char_byte, ''.char_byte]", "[65, 97, nil]"},
        {"['abc'.insert_character_at(1, 'X'), 'abc'.insert_character_at(3, 'X'), 'abc'.insert_character_at(0, 'X')]",
         "[\"aXbc\", \"abcX\", \"Xabc\"]"},
        {"['abc'.excluding_character_at(1), 'abc'.excluding_character_at(-1), 'abc'.excluding_character_at(9)]",
         "[\"ac\", \"ab\", \"abc\"]"},
        {"['abc'.excluding_last_character, 'a'.excluding_last_character, ''.excluding_last_character]",
         "[\"ab\", \"\", \"\"]"},
        {"['go!'.end_with_bang?, 'go'.end_with_bang?, ''.end_with_bang?]", "[true, false, false]"},
        {"['go!'.without_ending_bang, 'go'.without_ending_bang, 'go!!'.without_ending_bang]",
         "[\"go\", \"go\", \"go!\"]"},
        {"[\"a\\nb\".multiline?, 'ab'.multiline?]", "[true, false]"},
        {"\"a\\nb\\nc\".indent_lines(2)", "\"a\\n  b\\n  c\""},
        {"\"a\\n\\nb\\n\".indent_lines(1, '-')", "\"a\\n-\\n-b\\n\""},
        {"'say'.quote", "\"\\\"say\\\"\""},
        {"s = '  x  '; [s.trim, s.ltrim, s.rtrim, s]", "[\"x\", \"x  \", \"  x\", \"  x  \"]"},
        {"s = '  x  '; s.trim!; t = ' y'; t.ltrim!; u = 'z '; u.rtrim!; [s, t, u]", "[\"x\", \"y\", \"z\"]"},
        {"'text'.serialize", "\"text\""},
    });
}

TEST_F(StringExtensions, WrappedLines) {
    expect_cases({
        {"'a b c'.wrapped_lines(3)", "[\"a b\\n\", \"c\\n\"]"},
        {"'a b c'.wrap(3)", "\"a b\\nc\""},
        // A word longer than the limit stays whole on a line of its own.
        {"'hi extraordinary yo'.wrapped_lines(5)", "[\"hi\\n\", \"extraordinary\\n\", \"yo\\n\"]"},
        {"String.wrapped_lines('one two three four', 9)", "[\"one two\\n\", \"three\\n\", \"four\\n\"]"},
        // Every line of the text is wrapped on its own; trailing blanks go.
        {"\"short  \\nthe quick brown fox\".wrapped_lines(10)", "[\"short\\n\", \"the quick\\n\", \"brown fox\\n\"]"},
        {"\"a\\n\\nb\".wrapped_lines(4)", "[\"a\\n\", \"\\n\", \"b\\n\"]"},
        // A line exactly as long as the limit is packed, and fits.
        {"'ab cd'.wrapped_lines(5)", "[\"ab cd\\n\"]"},
        // Only single blanks separate words: the spacing inside a line stays.
        {"'ab  cd ef'.wrapped_lines(6)", "[\"ab  cd\\n\", \"ef\\n\"]"},
        {"''.wrapped_lines(5)", "[]"},
        {"\"one two three  \\n\".wrap(7)", "\"one two\\nthree\""},
    });
}

TEST_F(StringExtensions, SymbolHelpers) {
    expect_cases({
        {"[:hello.include?('ell'), :hello.include?(:ell), :hello.include?('x')]", "[true, true, false]"},
        {"[:hello.start_with?('he'), :hello.start_with?(:lo), :hello.end_with?('lo'), :hello.end_with?(:he)]",
         "[true, false, true, false]"},
        {"[:go!.end_with_bang?, :go.end_with_bang?]", "[true, false]"},
        {"[:go!.without_ending_bang, :go.without_ending_bang]", "[:go, :go]"},
        {"[:a_b_a.gsub('a', 'x'), :a_b.gsub('_') { '-' }]", "[\"x_b_x\", \"a-b\"]"},
    });
}

}  // namespace
