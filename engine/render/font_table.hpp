// TrueType fonts by name, loaded from the game's files on first use, and
// each font's cache of rasterised glyphs on packed texture pages.
//
// Threads: the font table is shared. The simulation thread measures text
// (calcstringbox) with fonts it looks up or loads under the table's lock;
// fonts are never freed before shutdown, and their faces guard themselves
// (font_face.hpp), so measuring needs no further lock. Glyph caches and
// pages belong to the render thread alone.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/font_face.hpp"

struct RenderContext;

// ---- Skyline packing of glyph cells into a page ----------------------------

struct SkylineSegment {
    int x, y, width;
};

// Segments sorted by x, covering the page width; y grows downwards.
struct Skyline {
    std::vector<SkylineSegment> segments;
};

void skyline_reset(Skyline* skyline, int page_w);
// Places a w x h cell: among every segment as the left edge, where the cell
// stays within the page resting on the highest segment it spans, the
// position with the lowest top (y + h), then the narrower starting segment,
// then the leftmost. Updates the skyline. False when nothing fits.
bool skyline_place(Skyline* skyline, int page_w, int page_h, int w, int h, int* x, int* y);

// ---- Glyph cache ---------------------------------------------------------

struct Glyph {
    uint64_t key = 0;               // code point * 2^32 + pixel size
    SDL_Texture* page = nullptr;    // none when the glyph is empty or larger than a page
    SDL_Rect source{};              // in the page
    float advance = 0;              // pixels
    float left_side_bearing = 0;    // pixels
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bitmap box from the pen on the baseline, y down
};

struct GlyphPage {
    SDL_Texture* texture = nullptr;
    Skyline skyline;
};

struct GlyphCache {
    SDL_Renderer* renderer = nullptr;
    int page_w = 1024, page_h = 1024;
    std::vector<GlyphPage> pages;  // oldest first; searched newest first
    std::vector<std::unique_ptr<Glyph>> buckets[32];
};

// Bucket of a (code point, pixel size) pair in a glyph cache.
uint32_t glyph_bucket(uint32_t code_point, int pixel_size);

struct Font {
    std::string name;     // the path it was loaded from, for log lines
    std::string bytes;    // the whole file; the face reads it in place
    FontFacePtr face;     // declared after the bytes: destroyed before them
    float ascent = 0, descent = 0, line_gap = 0;  // font units
    bool has_kerning = false;                     // a kern table
    bool glyph_failure_logged = false;            // render thread
    GlyphCache cache;
};

// Reads the file through the virtual file system (only the game's own
// mounts) and parses it. nullptr on failure with SDL's error text set to
// "Couldn't load '<path>': <reason>" or "Font '<path>' is bogus or corrupt",
// and the parser's own reason in *why when given. Makes no renderer call:
// the page size is given.
std::unique_ptr<Font> font_load(SDL_Renderer* renderer, int page_w, int page_h, const char* path,
                                std::string* why = nullptr);

// The glyph of a code point at a pixel size from the font's cache, created
// (rasterised, packed and uploaded) when missing. nullptr when the pixel size
// is under 1 or the glyph cannot be placed or uploaded (then it is tried
// again next time). A glyph the font's data cannot give is kept without a
// page, advancing by its horizontal metrics, and the font logs that once.
// Render thread only. The pointer stays valid until shutdown.
const Glyph* font_glyph(Font* font, uint32_t code_point, int pixel_size);

// Kerning between two code points in font units (0 without kerning data).
float font_kerning(const Font* font, uint32_t left, uint32_t right);

// Glyph index of a code point (0 when unmapped) and a glyph's advance width
// in font units (0 when unreadable). Any thread.
uint32_t font_glyph_index(const Font* font, uint32_t code_point);
float font_advance(const Font* font, uint32_t glyph_index);

// ---- Font table ------------------------------------------------------------

struct FontTable;

// Creates the empty table in the context, its pages limited to the smaller of
// 1024 and the renderer's maximum texture size (render thread).
void font_table_create(RenderContext* context);
// Loads "font.ttf" as the default font. False with SDL's error text set.
bool font_table_load_default(RenderContext* context);
// Frees every font and page (before the renderer).
void font_table_destroy(RenderContext* context);

// The font of that name, loaded on first use; a null name, or a name whose
// loading failed now or earlier, gives the default font (nullptr only when
// there is none). A failure is logged once, when first met. Any thread.
Font* font_lookup(RenderContext* context, const char* name);
Font* font_default(RenderContext* context);
