// The line format shared by game metadata and the cvar files:
// "key = value", with "#" and ";" comment lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits at "\n", "\r\n" or a lone "\r"; the text after the last break is a
// line too, so text ending in a break has a final empty line.
std::vector<std::string> split_lines(std::string_view text);

enum class KeyValueLine { Blank, Comment, Invalid, Pair };

// Reads one line. For Pair, key is trimmed of trailing blanks and value of
// blanks on both sides; further "=" belong to the value.
KeyValueLine read_key_value_line(std::string_view line, std::string* key, std::string* value);
