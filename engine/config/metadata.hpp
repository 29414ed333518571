// Game metadata: metadata/game_metadata.txt names the game and its developer
// and picks presentation options. Each value lives in a locked
// game_metadata.* cvar.
#pragma once

#include <string>
#include <vector>

// Registers the nineteen game_metadata.* cvars with their defaults, locking
// each one right after registering it.
bool metadata_register_cvars();

// Reads the file through the virtual file system. True when it was read and
// had all five required keys. A missing file changes and logs nothing.
bool metadata_read(const char* virtual_path);

// The reader's core over lines already split; lines == nullptr means the
// file could not be read.
bool metadata_apply_lines(const std::vector<std::string>* lines);

// Unlocks one game_metadata.* cvar, sets it and locks it again. name is the
// full cvar name or the bare key ("deployment"). Used for the production and
// remote-hotload markers.
bool metadata_force_set(const char* name, const char* value);
