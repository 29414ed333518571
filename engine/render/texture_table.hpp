// The table of every texture the renderer draws by name: image files loaded
// on first use, render targets, pixel-array uploads, and the built-in
// fallback for names that resolve to nothing. Also the cursor cache, which
// shares the name hash and the image loader.
//
// Threads: the render (main) thread owns every texture and is the only one
// that calls the SDL renderer. The simulation thread only asks for sizes
// (texture_sprite_box), which it answers from the table under its lock or
// from the image file's header, never by creating a texture.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <string_view>

struct RenderContext;

// The built-in fallback image: a 16-pixel checkerboard framed in red.
constexpr int kFallbackTextureSize = 256;
// Fills 256 x 256 RGBA pixels (bytes in R, G, B, A order).
void fallback_texture_pixels(uint8_t* rgba);

// How long a name whose image could not be loaded is left alone before the
// file is tried again (so a file added later still shows up).
constexpr uint64_t kMissingImageRetryMs = 1000;

struct TextureEntry {
    std::string name;
    SDL_Texture* texture = nullptr;  // none until loaded, after a failure, after an unload
    int width = 0;                   // the texture's size in pixels while there is one
    int height = 0;
    bool render_target = false;
    bool boundary_warned = false;    // the sprite boundary warning was logged for this entry
    bool pixel_array = false;        // the texture holds pixel-array uploads
    bool load_failed = false;        // the last image load failed ...
    uint64_t failed_at_ms = 0;       // ... at this time
    bool miss_logged = false;        // the failure was logged (once per name)
    bool render_target_refused = false;  // the last render target asked for could not be made
    std::string refusal_logged;      // the last refusal logged for this name, "" after a success
    TextureEntry* next = nullptr;
};

// 8-bit bucket of a name: h = 5, then h = (h * 33) XOR byte for every byte,
// keeping the low 8 bits. Shared by the texture, font and cursor tables.
uint8_t texture_name_bucket(std::string_view name);

// Creates the fallback texture, the empty texture table and the empty cursor
// cache in the context (render thread, renderer set). False with SDL's error
// text set on failure; whatever was made is released by texture_table_destroy.
bool texture_table_create(RenderContext* context);
// Destroys every texture and cursor and the tables (before the renderer).
void texture_table_destroy(RenderContext* context);

// For tests: the clock (milliseconds) the missing-image retry uses; nullptr
// restores SDL_GetTicks64.
void texture_table_set_clock(RenderContext* context, uint64_t (*clock)());

struct TextureLookup {
    SDL_Texture* texture = nullptr;  // never none once the table exists
    bool render_target = false;
    TextureEntry* entry = nullptr;   // none when the fallback is returned
};

// The texture to draw for a name (render thread): the entry's texture, or
// the image file loaded through the virtual file system, or the fallback.
// A failed load is remembered: the file is tried again at most once every
// kMissingImageRetryMs, and the first failure of a name is logged.
TextureLookup texture_lookup(RenderContext* context, const char* name);

// Finds or creates the entry of a name without loading; nullptr for a null
// name. Entries stay until shutdown, so the pointer stays valid.
TextureEntry* texture_entry(RenderContext* context, const char* name);

// Destroys the texture of the path's entry (image, render target or pixel
// array) so that the next use loads or creates it afresh. "" unloads nothing.
void texture_unload(RenderContext* context, const char* path);

// The render-target texture for a pass of w x h canvas units: the wanted
// size is truncate(w * s) x truncate(h * s) pixels (s the canvas scale). An
// existing render target of exactly that size is reused, keeping its
// content; anything else is replaced by a new, empty target. nullptr when no
// texture results (the pass then draws nothing); a size that is not finite,
// or that texture_size_refusal refuses, or an SDL failure logs one line per
// name and reason.
SDL_Texture* texture_render_target(RenderContext* context, const char* name, float w, float h);

// Makes the pixels the texture registered under name, reusing the texture
// when a previous upload had the same size. The pixels are w * h values
// 0xAARRGGBB, row by row from the top-left, each stored as a little-endian
// word (bytes B, G, R, A), as pixel-array upload records carry them; no
// alignment is needed. False when the size is refused (texture_size_refusal)
// or SDL fails; either logs one line per name and reason.
bool texture_upload_argb(RenderContext* context, const char* name, int w, int h, const void* pixels);

// Copies the named texture (or the fallback) to dst in the current render
// target; src nullptr for the whole texture.
void texture_draw(RenderContext* context, const char* name, const SDL_Rect* src, const SDL_FRect* dst);

// The pixel size of a sprite, for any thread: the size of the texture the
// table holds for the name, else the size in the image file's header, else
// 256 x 256 (what the fallback draws as). Never creates a texture. context
// may be null (then only the file is asked). False only for a null path.
bool texture_sprite_box(RenderContext* context, const char* path, int* w, int* h);

// Loads an image file from the virtual file system as RGBA bytes (R, G, B,
// A in memory) with stb_image; 16-bit images are reduced to 8 bits. Free
// the result with stbi_image_free. nullptr with *reason set on failure,
// without decoding when the header declares a size texture_size_refusal
// refuses for the context (which may be null: then only the byte budget).
unsigned char* texture_load_rgba(const RenderContext* context, const char* path, int* w, int* h,
                                 std::string* reason);

// ---- Cursors (render thread) --------------------------------------------

// The cursor made from an image file with the hot spot, cached by path (the
// first hot spot given for a path is kept). nullptr when the path is null,
// the image cannot be loaded or SDL cannot make a cursor; nothing is cached
// then, so the next request tries again.
SDL_Cursor* cursor_for_image(RenderContext* context, const char* path, int hot_x, int hot_y);
// SDL's system cursor for "arrow", "ibeam", "wait" or "hand", created once and
// cached under "$KORLUM$<number>". *known is false for any other name (the
// caller then does nothing); nullptr with *known true when SDL fails.
SDL_Cursor* cursor_for_system_name(RenderContext* context, const char* name, bool* known);
// Applies a custom cursor, or the default cursor when none can be made.
void cursor_set_custom(RenderContext* context, const char* path, int hot_x, int hot_y);
// Applies a system cursor; unknown names change nothing.
void cursor_set_system(RenderContext* context, const char* name);
// Number of cached cursors (for tests).
int cursor_cache_size(RenderContext* context);
