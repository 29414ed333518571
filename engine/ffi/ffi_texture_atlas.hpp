// Fills the texture-atlas table from the runtime's get_texture_atlas.
#pragma once

#include <string>

#include "engine/render/texture_atlas.hpp"

struct ScriptHost;

// Asks the runtime for the atlases below sprites_directory and adds each
// complete entry to the table; the number of entries added. An entry the
// runtime answers in another shape is skipped.
int ffi_texture_atlas_load(ScriptHost* host, const std::string& sprites_directory, TextureAtlasTable* table);
