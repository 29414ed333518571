// The texture-atlas table of HD games: for an image that has scaled variants
// ("hero.png" beside "hero@200.png"), which file to draw at each image-scale
// percent. Built once at boot from what the script layer found in the
// sprites directory; the draw path looks sprite paths up in it while the
// frame is written, with the canvas's current scale percent.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/render/draw_commands.hpp"

// The percents of the scale ladder, in the order of a table entry's variants.
constexpr std::array<int, 7> kTextureAtlasPercents = {100, 125, 150, 200, 250, 300, 400};

struct TextureAtlasVariant {
    std::string path;
    int32_t scale = kDrawDefaultImageScale;
};

// Hashes a string_view and a string alike, so that lookups need no copy.
struct TextureAtlasPathHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct TextureAtlasTable {
    std::unordered_map<std::string, std::array<TextureAtlasVariant, 7>, TextureAtlasPathHash, std::equal_to<>>
        entries;
    // Where the current scale percent is read while frames are written (the
    // render context's, set by the canvas scaling).
    const int* scale_percent = nullptr;
};

// The index of a percent in kTextureAtlasPercents; -1 for any other value.
int texture_atlas_percent_index(int percent);

// The variant of path for the percent; false when path is no atlas image or
// the percent is not on the ladder.
bool texture_atlas_find(const TextureAtlasTable& table, std::string_view path, int scale_percent,
                        DrawAtlasVariant* variant);

// Makes the draw path resolve sprite paths through the table (null: no
// path is an atlas image). The table must live as long as it is installed.
void texture_atlas_install(const TextureAtlasTable* table);
