/*
 * Maps a sprite path and an image-scale percent to a scaled variant file through a
 * TextureAtlasTable, and installs that lookup as the draw path's atlas callback.
 */
#include "engine/render/texture_atlas.hpp"

int texture_atlas_percent_index(int percent) {
    for (size_t i = 0; i < kTextureAtlasPercents.size(); i++) {
        if (kTextureAtlasPercents[i] == percent) return static_cast<int>(i);
    }
    return -1;
}

bool texture_atlas_find(const TextureAtlasTable& table, std::string_view path, int scale_percent,
                        DrawAtlasVariant* variant) {
    const int index = texture_atlas_percent_index(scale_percent);
    if (index < 0) return false;
    auto found = table.entries.find(path);
    if (found == table.entries.end()) return false;
    // Variants follow the ladder's order, so percent 200 gives index 3 and picks the fourth
    // variant.
    const TextureAtlasVariant& chosen = found->second[static_cast<size_t>(index)];
    // An empty path marks a percent without a variant file.
    if (chosen.path.empty()) return false;
    variant->path = chosen.path;
    variant->image_scale = chosen.scale;
    return true;
}

namespace {

bool lookup_installed(std::string_view path, DrawAtlasVariant* variant, void* context) {
    const auto* table = static_cast<const TextureAtlasTable*>(context);
    if (table->entries.empty()) return false;
    // The render thread rescales the canvas while frames are written here.
    const int percent =
        table->scale_percent ? __atomic_load_n(table->scale_percent, __ATOMIC_RELAXED) : kDrawDefaultImageScale;
    return texture_atlas_find(*table, path, percent, variant);
}

}  // namespace

void texture_atlas_install(const TextureAtlasTable* table) {
    // The const_cast only carries the table through the callback's void* context; lookup_installed
    // reads it back as const.
    draw_set_atlas_lookup(table ? lookup_installed : nullptr, const_cast<TextureAtlasTable*>(table));
}
