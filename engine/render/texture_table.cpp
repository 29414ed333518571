/*
 * Keeps named textures in a 256-bucket chained hash table, and cursors in a 16-bucket cache that
 * uses the same hash. Entries are created on first mention and freed only by
 * texture_table_destroy. texture_lookup fills an entry's texture lazily from an image file through
 * texture_load_rgba, while texture_render_target and texture_upload_argb fill it with a target or
 * streaming texture; each success records pointer and size through store_texture and resets the
 * entry's kind flags. Outside shutdown, texture and size changes take the table lock so
 * texture_sprite_box can read sizes from another thread. Names that yield nothing draw the
 * built-in checkerboard, and failures are logged once per name or reason.
 */
#include "engine/render/texture_table.hpp"

#include <SDL.h>
#include <stb_image.h>

#include "engine/render/image_failure.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/render/image_file.hpp"
#include "engine/logging/log.hpp"
#include "engine/render/texture_limits.hpp"
#include "engine/render/render_context.hpp"
#include "engine/files/vfs.hpp"

// Byte order R, G, B, A in memory: what stb_image decodes to and what the
// PNG encoder takes. (ABGR8888 on the little-endian machines we ship for.)
constexpr Uint32 kImageFormat = SDL_PIXELFORMAT_RGBA32;

// One per render context, made by texture_table_create; entries are freed only by
// texture_table_destroy, which is why last_lookup may keep pointing into them.
struct TextureTable {
    // Taken around every lookup and insertion and around every change of an
    // entry's texture and size, so the simulation thread can read sizes.
    std::mutex lock;
    // Indexed by texture_name_bucket; new entries go at the head of their chain, so a lookup walks
    // only the names that share one 8-bit hash.
    TextureEntry* buckets[256] = {};
    uint64_t (*clock)() = nullptr;
    // The render thread's last lookup: runs of sprites of one image find
    // their entry without the lock. Entries live until shutdown.
    TextureEntry* last_lookup = nullptr;
};

struct CursorEntry {
    std::string name;
    SDL_Cursor* cursor = nullptr;
    CursorEntry* next = nullptr;
};

struct CursorCache {
    CursorEntry* buckets[16] = {};
};

namespace {

uint64_t sdl_clock() { return SDL_GetTicks64(); }

uint64_t now_ms(TextureTable* table) { return table->clock ? table->clock() : sdl_clock(); }

// Caller holds the lock.
TextureEntry* find_entry_locked(TextureTable* table, std::string_view name) {
    for (TextureEntry* e = table->buckets[texture_name_bucket(name)]; e; e = e->next) {
        if (e->name == name) return e;
    }
    return nullptr;
}

SDL_Texture* create_fallback_texture(SDL_Renderer* renderer) {
    SDL_Texture* texture = SDL_CreateTexture(renderer, kImageFormat, SDL_TEXTUREACCESS_STATIC, kFallbackTextureSize,
                                             kFallbackTextureSize);
    if (!texture) return nullptr;
    // Static, so the 256 x 256 x 4 = 262144 bytes are not on the stack; it is refilled before each
    // upload.
    static uint8_t pixels[kFallbackTextureSize * kFallbackTextureSize * 4];
    fallback_texture_pixels(pixels);
    if (SDL_UpdateTexture(texture, nullptr, pixels, kFallbackTextureSize * 4) != 0 ||
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND) != 0) {
        SDL_DestroyTexture(texture);
        return nullptr;
    }
    return texture;
}

// A static, alpha-blended texture holding the pixels; nullptr (nothing left
// behind) when creation or upload fails.
SDL_Texture* create_image_texture(SDL_Renderer* renderer, const unsigned char* rgba, int w, int h,
                                  std::string* reason) {
    // The w > INT_MAX / 4 bound keeps the row pitch w * 4 from overflowing int.
    if (w <= 0 || h <= 0 || w > INT_MAX / 4) {
        *reason = "bad image size";
        return nullptr;
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer, kImageFormat, SDL_TEXTUREACCESS_STATIC, w, h);
    if (texture && SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND) == 0 &&
        SDL_UpdateTexture(texture, nullptr, rgba, w * 4) == 0) {
        return texture;
    }
    *reason = SDL_GetError();
    if (texture) SDL_DestroyTexture(texture);
    return nullptr;
}

// Takes the entry's texture out under the lock (so no other thread sees a
// destroyed texture's size) and destroys it.
void drop_texture(TextureTable* table, TextureEntry* entry) {
    SDL_Texture* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(table->lock);
        old = entry->texture;
        entry->texture = nullptr;
        entry->width = 0;
        entry->height = 0;
    }
    // Destroyed only after the lock is released, by which point no other thread can read a size
    // for the old pointer from the entry.
    if (old) SDL_DestroyTexture(old);
}

void store_texture(TextureTable* table, TextureEntry* entry, SDL_Texture* texture, int w, int h) {
    // Pointer and size change together under the lock, so texture_sprite_box never pairs a new
    // texture with an old size.
    std::lock_guard<std::mutex> guard(table->lock);
    entry->texture = texture;
    entry->width = w;
    entry->height = h;
}

// Logs a texture that could not be made, once for each new reason, so a
// game asking for it every frame gets one line rather than one a frame.
void log_refusal_once(TextureEntry* entry, const std::string& text) {
    // Compared with the last logged text: the same refusal every frame logs once, while a
    // different one logs and replaces it; success paths clear refusal_logged so a later recurrence
    // logs again.
    if (entry->refusal_logged == text) return;
    entry->refusal_logged = text;
    engine_log_warn("Render", "%s", text.c_str());
}

CursorEntry* cursor_entry(CursorCache* cache, std::string_view name) {
    // A reference to the bucket head, so a new entry can be pushed in front; & 15 picks one of the
    // 16 buckets.
    CursorEntry*& head = cache->buckets[texture_name_bucket(name) & 15];
    for (CursorEntry* e = head; e; e = e->next) {
        if (e->name == name) return e;
    }
    // An unknown name gets an empty entry at once, before any cursor exists; callers fill
    // entry->cursor.
    auto* e = new CursorEntry();
    e->name.assign(name);
    e->next = head;
    head = e;
    return e;
}

}  // namespace

void fallback_texture_pixels(uint8_t* rgba) {
    for (int y = 0; y < kFallbackTextureSize; y++) {
        for (int x = 0; x < kFallbackTextureSize; x++) {
            uint8_t* p = rgba + (y * kFallbackTextureSize + x) * 4;
            bool edge = x == 0 || y == 0 || x == kFallbackTextureSize - 1 || y == kFallbackTextureSize - 1;
            // Adding 15 to x starts the first column cell at x = 1, just inside the red frame: (1,
            // 1) sums to 1 and is white, while (17, 1) sums to 2 and is black.
            bool white = ((y / 16) + ((x + 15) / 16)) % 2 == 1;
            uint8_t v = white ? 255 : 0;
            p[0] = edge ? 255 : v;
            p[1] = edge ? 0 : v;
            p[2] = edge ? 0 : v;
            p[3] = 255;
        }
    }
}

uint8_t texture_name_bucket(std::string_view name) {
    uint32_t h = 5;
    // Example: for the name "a" (byte 97), h = 5 * 33 = 165, and 165 XOR 97 = 196, so the bucket
    // is 196.
    for (unsigned char c : name) h = ((h * 33) ^ c) & 0xFF;
    return static_cast<uint8_t>(h);
}

bool texture_table_create(RenderContext* context) {
    // The fallback is made first; if that fails, false is returned before either table exists.
    context->fallback_texture = create_fallback_texture(context->renderer);
    if (!context->fallback_texture) return false;
    context->textures = new TextureTable();
    context->cursors = new CursorCache();
    return true;
}

void texture_table_destroy(RenderContext* context) {
    if (TextureTable* table = context->textures) {
        // Each chain is unlinked head first, destroying any texture the entry holds; this is the
        // only place entries are deleted.
        for (TextureEntry*& head : table->buckets) {
            while (TextureEntry* e = head) {
                head = e->next;
                if (e->texture) SDL_DestroyTexture(e->texture);
                delete e;
            }
        }
        delete table;
        context->textures = nullptr;
    }
    if (CursorCache* cache = context->cursors) {
        for (CursorEntry*& head : cache->buckets) {
            while (CursorEntry* e = head) {
                head = e->next;
                if (e->cursor) SDL_FreeCursor(e->cursor);
                delete e;
            }
        }
        delete cache;
        context->cursors = nullptr;
    }
    if (context->fallback_texture) {
        SDL_DestroyTexture(context->fallback_texture);
        context->fallback_texture = nullptr;
    }
}

void texture_table_set_clock(RenderContext* context, uint64_t (*clock)()) {
    if (context->textures) context->textures->clock = clock;
}

TextureEntry* texture_entry(RenderContext* context, const char* name) {
    TextureTable* table = context->textures;
    if (!name || !table) return nullptr;
    std::string_view key(name);
    // Find and insert happen under one hold of the lock, so a name never gets two entries and the
    // other thread never walks a half-linked chain.
    std::lock_guard<std::mutex> guard(table->lock);
    if (TextureEntry* found = find_entry_locked(table, key)) return found;
    auto* entry = new TextureEntry();
    entry->name.assign(key);
    TextureEntry*& head = table->buckets[texture_name_bucket(key)];
    entry->next = head;
    head = entry;
    return entry;
}

unsigned char* texture_load_rgba(const RenderContext* context, const char* path, int* w, int* h,
                                 std::string* reason) {
    // The header says how much decoding would make; a few bytes of file
    // can declare gigabytes of pixels.
    int declared_w = 0, declared_h = 0;
    // If the header cannot be read, the size check is skipped and decoding decides. Example: with
    // a reported maximum of 8192 x 8192, a header of 10000 x 100 is turned away without reading
    // the pixels.
    if (path && image_file_header_size(path, &declared_w, &declared_h)) {
        std::string refusal = texture_size_refusal(context, declared_w, declared_h);
        if (!refusal.empty()) {
            *reason = "the file declares " + std::to_string(declared_w) + " x " + std::to_string(declared_h) +
                      " pixels, " + refusal;
            return nullptr;
        }
    }
    std::string bytes;
    std::string refusal;
    if (!path || !vfs_read_whole(path, &bytes, &refusal)) {
        *reason = refusal.empty() ? std::string(vfs_last_error()) : refusal;
        return nullptr;
    }
    // stb_image takes the length as an int, so a file over INT_MAX bytes is turned away before the
    // cast below.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
        *reason = bytes.empty() ? "the file is empty" : "not an image";
        return nullptr;
    }
    int channels = 0;
    // Asking for 4 channels makes the output RGBA whatever the file holds; channels receives the
    // file's own count and is not used.
    unsigned char* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                static_cast<int>(bytes.size()), w, h, &channels, 4);
    if (!rgba) *reason = image_decode_failure_text(bytes, stbi_failure_reason());
    return rgba;
}

TextureLookup texture_lookup(RenderContext* context, const char* name) {
    TextureLookup result;
    // Starts as the fallback, so every early return below draws the checkerboard.
    result.texture = context->fallback_texture;
    TextureTable* cache_owner = context->textures;
    TextureEntry* entry = nullptr;
    // Fast path without the lock: it compares the cached entry's name with name, which is valid
    // because entries are never freed before shutdown.
    if (name && cache_owner && cache_owner->last_lookup && cache_owner->last_lookup->name == name) {
        entry = cache_owner->last_lookup;
    } else {
        entry = texture_entry(context, name);
        if (cache_owner && entry) cache_owner->last_lookup = entry;
    }
    if (!entry) return result;
    if (entry->texture) {
        result.texture = entry->texture;
        result.render_target = entry->render_target;
        result.entry = entry;
        return result;
    }

    // Only this thread changes an entry's texture, so reading it without the
    // lock above is safe; the lock guards the writes the other thread reads.
    TextureTable* table = context->textures;
    // Example: a failure at 5000 ms and a lookup at 5600 ms give 600 < 1000, so the fallback is
    // drawn without touching the file; at 6000 ms the file is read again.
    if (entry->load_failed && now_ms(table) - entry->failed_at_ms < kMissingImageRetryMs) return result;
    // A render target that could not be made is no image file either; its
    // refusal has been logged already.
    if (entry->render_target_refused) return result;

    std::string reason;
    int w = 0, h = 0;
    unsigned char* rgba = texture_load_rgba(context, name, &w, &h, &reason);
    SDL_Texture* texture = rgba ? create_image_texture(context->renderer, rgba, w, h, &reason) : nullptr;
    // Freed whether or not the texture was made, since SDL_UpdateTexture has already copied the
    // pixels.
    if (rgba) stbi_image_free(rgba);
    if (!texture) {
        entry->load_failed = true;
        // Read after the attempt: a slow decode must not use up the pause
        // before the next one.
        entry->failed_at_ms = now_ms(table);
        if (!entry->miss_logged) {
            entry->miss_logged = true;
            engine_log_warn("Render", "Couldn't load image '%s' (%s); drawing the fallback texture instead.", name,
                            reason.c_str());
        }
        return result;
    }
    store_texture(table, entry, texture, w, h);
    // The entry may have been a render target or pixel array before an unload, so its kind flags
    // are reset to those of an image.
    entry->render_target = false;
    entry->boundary_warned = false;
    entry->pixel_array = false;
    entry->load_failed = false;
    result.texture = texture;
    result.entry = entry;
    return result;
}

void texture_unload(RenderContext* context, const char* path) {
    if (!path || !*path) return;
    TextureEntry* entry = texture_entry(context, path);
    if (!entry) return;
    drop_texture(context->textures, entry);
    // The next use tries the file at once.
    entry->load_failed = false;
    // Clearing the refused flag lets texture_lookup try the name as an image file again.
    entry->render_target_refused = false;
}

SDL_Texture* texture_render_target(RenderContext* context, const char* name, float w, float h) {
    TextureEntry* entry = texture_entry(context, name);
    if (!entry) return nullptr;
    // Example: w = 320.5 at scale 2 gives 641, while w = 0.4 at scale 1 gives 0, which fails the
    // sized test and returns nullptr without a log line.
    double want_w = std::trunc(static_cast<double>(w) * context->scale);
    double want_h = std::trunc(static_cast<double>(h) * context->scale);
    char text[512];
    std::string refusal;
    // Sizes arrive as whole pixels; a size that was no number at all has
    // been reported where the game gave it.
    const bool sized = std::isfinite(want_w) && std::isfinite(want_h) && want_w >= 1 && want_h >= 1;
    if (sized) {
        // Capping at 1e15 keeps the conversion to int64_t defined for huge finite sizes;
        // infinities and NaN never get here.
        std::string why = texture_size_refusal(context, static_cast<int64_t>(std::min(want_w, 1e15)),
                                               static_cast<int64_t>(std::min(want_h, 1e15)));
        if (!why.empty()) {
            SDL_snprintf(text, sizeof(text), "Render target '%s' of %.0f x %.0f pixels refused, %s; nothing is drawn into it.",
                         name, want_w, want_h, why.c_str());
            refusal = text;
        }
    }
    bool valid = sized && refusal.empty();
    int tw = valid ? static_cast<int>(want_w) : 0;
    int th = valid ? static_cast<int>(want_h) : 0;

    if (entry->texture) {
        int have_w = 0, have_h = 0;
        bool readable = SDL_QueryTexture(entry->texture, nullptr, nullptr, &have_w, &have_h) == 0;
        // Reused only while it is a readable render target of exactly tw x th: a 641 x 360 target
        // asked for again at 641 x 360 keeps its content, but one asked for at 642 x 360 is
        // replaced.
        if (readable && entry->render_target && valid && have_w == tw && have_h == th) return entry->texture;
        // Anything else held under the name is dropped, whether an image, a pixel array, or a
        // wrong-sized or unreadable target, even when the new size is refused.
        drop_texture(context->textures, entry);
    }
    if (!refusal.empty()) {
        entry->render_target_refused = true;
        log_refusal_once(entry, refusal);
        return nullptr;
    }
    if (!valid) return nullptr;
    SDL_Texture* texture = SDL_CreateTexture(context->renderer, kImageFormat, SDL_TEXTUREACCESS_TARGET, tw, th);
    if (texture && SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND) != 0) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    if (!texture) {
        SDL_snprintf(text, sizeof(text), "Couldn't create render target '%s' of %d x %d pixels: %s", name, tw, th,
                     SDL_GetError());
        entry->render_target_refused = true;
        log_refusal_once(entry, text);
        return nullptr;
    }
    store_texture(context->textures, entry, texture, tw, th);
    entry->render_target = true;
    entry->render_target_refused = false;
    entry->refusal_logged.clear();
    entry->pixel_array = false;
    entry->load_failed = false;
    return texture;
}

bool texture_upload_argb(RenderContext* context, const char* name, int w, int h, const void* argb) {
    if (!argb) return false;
    TextureEntry* entry = texture_entry(context, name);
    if (!entry) return false;
    // A same-size repeat upload into an existing pixel-array texture skips creation and the size
    // check and only replaces the pixels.
    if (entry->texture && entry->pixel_array && entry->width == w && entry->height == h) {
        return SDL_UpdateTexture(entry->texture, nullptr, argb, w * 4) == 0;
    }
    char text[512];
    std::string why = texture_size_refusal(context, w, h);
    if (!why.empty()) {
        SDL_snprintf(text, sizeof(text), "Pixel array '%s' of %d x %d pixels refused, %s.", name, w, h, why.c_str());
        log_refusal_once(entry, text);
        return false;
    }
    // The old texture goes only after the new size passed the check, so a refused upload keeps
    // what the name already had.
    if (entry->texture) drop_texture(context->textures, entry);
    // The bytes as they come (ARGB8888 on little-endian machines): no
    // conversion on the way up.
    SDL_Texture* texture = SDL_CreateTexture(context->renderer, SDL_PIXELFORMAT_BGRA32,
                                             SDL_TEXTUREACCESS_STREAMING, w, h);
    if (texture && (SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND) != 0 ||
                    SDL_UpdateTexture(texture, nullptr, argb, w * 4) != 0)) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    if (!texture) {
        SDL_snprintf(text, sizeof(text), "Couldn't make pixel array '%s' (%d x %d) a texture: %s", name, w, h,
                     SDL_GetError());
        log_refusal_once(entry, text);
        return false;
    }
    store_texture(context->textures, entry, texture, w, h);
    entry->render_target = false;
    entry->render_target_refused = false;
    entry->refusal_logged.clear();
    entry->pixel_array = true;
    entry->load_failed = false;
    return true;
}

void texture_draw(RenderContext* context, const char* name, const SDL_Rect* src, const SDL_FRect* dst) {
    TextureLookup found = texture_lookup(context, name);
    if (found.texture) SDL_RenderCopyF(context->renderer, found.texture, src, dst);
}

bool texture_sprite_box(RenderContext* context, const char* path, int* w, int* h) {
    if (!path) return false;
    if (context && context->textures) {
        TextureTable* table = context->textures;
        // The lock pairs with store_texture and drop_texture, so the width and height read belong
        // to the texture read with them.
        std::lock_guard<std::mutex> guard(table->lock);
        TextureEntry* entry = find_entry_locked(table, path);
        if (entry && entry->texture) {
            *w = entry->width;
            *h = entry->height;
            return true;
        }
    }
    // The header answers without decoding; an unreadable header falls back to the fallback's 256 x
    // 256, so every non-null path returns true.
    if (image_file_header_size(path, w, h)) return true;
    *w = kFallbackTextureSize;
    *h = kFallbackTextureSize;
    return true;
}

SDL_Cursor* cursor_for_image(RenderContext* context, const char* path, int hot_x, int hot_y) {
    if (!path || !context->cursors) return nullptr;
    // Looked up or inserted before loading, so a path that fails keeps an empty entry, which
    // cursor_cache_size does not count.
    CursorEntry* entry = cursor_entry(context->cursors, path);
    if (entry->cursor) return entry->cursor;
    std::string reason;
    int w = 0, h = 0;
    unsigned char* rgba = texture_load_rgba(context, path, &w, &h, &reason);
    if (!rgba) return nullptr;
    SDL_Cursor* cursor = nullptr;
    if (w <= INT_MAX / 4) {
        // The surface only wraps rgba, so it is freed before the pixels it points at.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(rgba, w, h, 32, w * 4, kImageFormat);
        if (surface) {
            cursor = SDL_CreateColorCursor(surface, hot_x, hot_y);
            SDL_FreeSurface(surface);
        }
    }
    stbi_image_free(rgba);
    entry->cursor = cursor;
    return cursor;
}

SDL_Cursor* cursor_for_system_name(RenderContext* context, const char* name, bool* known) {
    struct Named {
        const char* name;
        SDL_SystemCursor id;
    };
    static const Named kCursors[] = {{"arrow", SDL_SYSTEM_CURSOR_ARROW},
                                     {"ibeam", SDL_SYSTEM_CURSOR_IBEAM},
                                     {"wait", SDL_SYSTEM_CURSOR_WAIT},
                                     {"hand", SDL_SYSTEM_CURSOR_HAND}};
    *known = false;
    if (!name) return nullptr;
    for (const Named& n : kCursors) {
        if (SDL_strcmp(n.name, name) != 0) continue;
        *known = true;
        // A known name with no cache gives nullptr with *known true, so cursor_set_system falls
        // back to the default cursor.
        if (!context->cursors) return nullptr;
        char key[32];
        // System cursors share the cache with image cursors, under a key built from the cursor's
        // enum number.
        SDL_snprintf(key, sizeof(key), "$KORLUM$%d", static_cast<int>(n.id));
        CursorEntry* entry = cursor_entry(context->cursors, key);
        if (!entry->cursor) entry->cursor = SDL_CreateSystemCursor(n.id);
        return entry->cursor;
    }
    return nullptr;
}

void cursor_set_custom(RenderContext* context, const char* path, int hot_x, int hot_y) {
    SDL_Cursor* cursor = cursor_for_image(context, path, hot_x, hot_y);
    SDL_SetCursor(cursor ? cursor : SDL_GetDefaultCursor());
}

void cursor_set_system(RenderContext* context, const char* name) {
    bool known = false;
    SDL_Cursor* cursor = cursor_for_system_name(context, name, &known);
    if (known) SDL_SetCursor(cursor ? cursor : SDL_GetDefaultCursor());
}

int cursor_cache_size(RenderContext* context) {
    int count = 0;
    if (!context->cursors) return 0;
    for (CursorEntry* head : context->cursors->buckets) {
        for (CursorEntry* e = head; e; e = e->next) count += e->cursor ? 1 : 0;
    }
    return count;
}
