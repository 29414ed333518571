// The game's own file writes: straight to operating-system paths below the
// game or base directory, bypassing the virtual file system, so in a
// development build a saved file shows up at once through the game
// directory mount.
#pragma once

#include <string>
#include <string_view>

#include "engine/platform/platform.hpp"

// Writes data to root + "/" + relative_path, creating missing directories on
// the way; truncates, or appends when append is set. True only when the file
// was opened, every byte written (zero bytes included) and the file closed.
// A path that could leave the root (see relative_path_is_confined), or that
// names no file ("a/", "."), is refused without touching the disk, and a
// symbolic link below the root is never followed. Nothing but a regular
// file is written (a FIFO would block the caller), and the engine's own
// installed files are never touched. Files below "logs/" are created
// readable and writable by their owner alone, and one found looser is made so.
bool write_file_below(const std::string& root, std::string_view relative_path, std::string_view data,
                      bool append);

// Replaces the file with data atomically (a temporary file renamed over
// it), under the same rules: afterwards the file holds either its old
// content or all of data. True only when the new content is in place.
// options: whether to wait for the disk as well, and whether the file is
// for its owner's eyes only (see replace_file_confined).
bool replace_file_below(const std::string& root, std::string_view relative_path, std::string_view data,
                        korvex::platform::ReplaceOptions options = {});

// Opens the file for writing from its start under the same rules (created
// or truncated); the descriptor, or -1.
int open_file_below_for_writing(const std::string& root, std::string_view relative_path);

// Removes the file (or empty directory) root + "/" + relative_path under the
// same rules; for a game directory that the write directory does not hold.
bool delete_file_below(const std::string& root, std::string_view relative_path);

// Moves root + "/" + from to root + "/" + to in one step, under the same
// rules for both paths; false when the source is missing or no regular
// file, or the destination exists already.
bool rename_file_below(const std::string& root, std::string_view from, std::string_view to);
