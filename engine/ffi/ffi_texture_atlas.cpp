// The texture-atlas table filled from the runtime's get_texture_atlas, once
// at boot: each entry's texture_N path and texture_N_scale_enum per percent.
#include "engine/ffi/ffi_texture_atlas.hpp"

#include <mruby.h>
#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <string>

#include "engine/host/script_host.hpp"

namespace {

// Looks up the symbol keys built from the percent (a percent of 50 reads :texture_50 and
// :texture_50_scale_enum) and fails unless the path is a String and the scale an Integer.
bool read_variant(mrb_state* mrb, mrb_value entry, int percent, TextureAtlasVariant* variant) {
    const std::string name = "texture_" + std::to_string(percent);
    const std::string scale_name = name + "_scale_enum";
    mrb_value path = mrb_hash_get(mrb, entry, mrb_symbol_value(mrb_intern(mrb, name.data(), name.size())));
    mrb_value scale =
        mrb_hash_get(mrb, entry, mrb_symbol_value(mrb_intern(mrb, scale_name.data(), scale_name.size())));
    if (!mrb_string_p(path) || !mrb_integer_p(scale)) return false;
    variant->path.assign(RSTRING_PTR(path), static_cast<size_t>(RSTRING_LEN(path)));
    variant->scale = static_cast<int32_t>(mrb_integer(scale));
    return true;
}

}  // namespace

int ffi_texture_atlas_load(ScriptHost* host, const std::string& sprites_directory, TextureAtlasTable* table) {
    mrb_state* mrb = host->mrb;
    // Every interpreter value made below is temporary; what the table keeps is copied into native
    // strings first, so the arena can be reset at the end.
    const int arena = mrb_gc_arena_save(mrb);
    mrb_value directory = mrb_str_new(mrb, sprites_directory.data(), sprites_directory.size());
    mrb_value atlas = script_call(host, host->runtime, "get_texture_atlas", 1, &directory);
    int loaded = 0;
    if (mrb_hash_p(atlas)) {
        mrb_value keys = mrb_hash_keys(mrb, atlas);
        for (mrb_int i = 0; i < RARRAY_LEN(keys); i++) {
            mrb_value key = mrb_ary_ref(mrb, keys, i);
            mrb_value entry = mrb_hash_get(mrb, atlas, key);
            // Only String keys with Hash entries are read; any other pair is skipped without
            // error.
            if (!mrb_string_p(key) || !mrb_hash_p(entry)) continue;
            std::array<TextureAtlasVariant, 7> variants;
            bool complete = true;
            // The loop stops at the first missing variant, and the whole entry is then dropped, so
            // the table only holds entries with every percent filled.
            for (size_t p = 0; p < kTextureAtlasPercents.size() && complete; p++) {
                complete = read_variant(mrb, entry, kTextureAtlasPercents[p], &variants[p]);
            }
            if (!complete) continue;
            table->entries[std::string(RSTRING_PTR(key), static_cast<size_t>(RSTRING_LEN(key)))] = variants;
            loaded++;
        }
    }
    // Restored on every path, including when the runtime answers something other than a Hash.
    mrb_gc_arena_restore(mrb, arena);
    return loaded;
}
