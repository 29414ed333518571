// Rules for relative paths that a game hands to the engine to write or
// delete below one of its directories.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when the path cannot name anything outside the directory it is
// relative to: not empty, no leading "/", no ".." segment and no NUL byte
// (which would silently cut the path short in every C interface below us).
// Empty and "." segments ("a//b", "./a") are harmless and allowed.
bool relative_path_is_confined(std::string_view path);

// The segments of a confined path, without empty and "." segments; an empty
// result when the path is not confined or names no entry at all (".",
// "a/", "a/."), so callers never write to a directory's own name.
std::vector<std::string> confined_path_components(std::string_view path);
