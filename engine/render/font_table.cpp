/*
 * Keeps TrueType fonts by file name and, for each font, a cache of rasterised glyphs packed into
 * SDL texture pages. font_lookup searches a chained hash table under the table's mutex; on a miss
 * it loads the file through font_load, which reads it via the VFS, bounds-checks the SFNT table
 * directory and opens the face. Failed loads are recorded as well, so each name is loaded only
 * once. font_glyph looks up a (code point, size) key in one of 32 buckets; on a miss, make_glyph
 * rasterises the glyph, packs a cell for it with the skyline packer across the font's pages
 * (adding a page when none fits), and uploads it. font_table_destroy frees the entries, then the
 * page textures, then the fonts together with the table.
 */
#include "engine/render/font_table.hpp"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/logging/log.hpp"
#include "engine/render/texture_table.hpp"
#include "engine/render/render_context.hpp"
#include "engine/files/vfs.hpp"

namespace {

constexpr const char* kDefaultFontName = "font.ttf";
// Upper bound on a page side; font_table_create lowers it further to the renderer's texture limit.
constexpr int kMaxPageSize = 1024;

// Node in a bucket chain. Its font pointer is never freed through the entry, since the fonts
// vector owns every loaded Font.
struct FontEntry {
    std::string name;
    Font* font = nullptr;  // none when loading failed; owned by the table
    FontEntry* next = nullptr;
};

}  // namespace

struct FontTable {
    // Taken around every lookup and insertion, from either thread.
    std::mutex lock;
    // Chains of FontEntry indexed by texture_name_bucket of the name; new entries go at the head
    // of a chain.
    FontEntry* buckets[256] = {};
    std::vector<std::unique_ptr<Font>> fonts;  // every loaded font, the default first
    Font* default_font = nullptr;
    SDL_Renderer* renderer = nullptr;
    int page_w = kMaxPageSize;
    int page_h = kMaxPageSize;
};

namespace {

// SFNT fields are big-endian.
uint32_t read_u32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint16_t read_u16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The parser trusts the offsets in the file; check at least that the table
// directory and every table it lists lie inside the bytes we have, so a
// truncated file is refused instead of read past its end.
bool table_directory_in_bounds(const std::string& bytes, int offset) {
    size_t size = bytes.size();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The directory header is 12 bytes, with the table count as a u16 at byte 4. It is followed by
    // 16-byte records whose offset and length sit at bytes 8 and 12.
    if (offset < 0 || static_cast<size_t>(offset) + 12 > size) return false;
    size_t tables = read_u16(data + offset + 4);
    // For example, 2 tables need offset + 44 bytes.
    if (offset + 12 + tables * 16 > size) return false;
    for (size_t i = 0; i < tables; i++) {
        const unsigned char* record = data + offset + 12 + i * 16;
        // Widened to 64 bits so that adding two 32-bit fields cannot wrap.
        uint64_t start = read_u32(record + 8);
        uint64_t length = read_u32(record + 12);
        if (start + length > size) return false;
    }
    return true;
}

// Where the first font's table directory starts: the file's start, or for a
// collection the first offset its header lists.
int font_offset(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Enough for a font's directory header or a collection's first offset.
    if (bytes.size() < 16) return -1;
    if (bytes.compare(0, 4, "ttcf") != 0) return 0;
    // In a collection header, byte 12 holds the first font's offset. Values beyond INT32_MAX
    // become -1, which the caller rejects.
    uint32_t offset = read_u32(data + 12);
    return offset > static_cast<uint32_t>(INT32_MAX) ? -1 : static_cast<int>(offset);
}

bool place_in_pages(GlyphCache* cache, int cell_w, int cell_h, SDL_Texture** page, int* x, int* y) {
    // Newest page first; on success, reports that page's texture and the top-left corner of the
    // cell.
    for (size_t i = cache->pages.size(); i-- > 0;) {
        GlyphPage& p = cache->pages[i];
        if (skyline_place(&p.skyline, cache->page_w, cache->page_h, cell_w, cell_h, x, y)) {
            *page = p.texture;
            return true;
        }
    }
    return false;
}

bool add_page(GlyphCache* cache) {
    SDL_Texture* texture = SDL_CreateTexture(cache->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                             cache->page_w, cache->page_h);
    if (!texture) return false;
    // Clear it, so the gutters around glyphs stay transparent when sampled.
    std::vector<uint32_t> clear(static_cast<size_t>(cache->page_w) * static_cast<size_t>(cache->page_h), 0);
    // The pitch is page_w * 4 because each ARGB8888 pixel is 4 bytes.
    if (SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND) != 0 ||
        SDL_UpdateTexture(texture, nullptr, clear.data(), cache->page_w * 4) != 0) {
        SDL_DestroyTexture(texture);
        return false;
    }
    GlyphPage page;
    page.texture = texture;
    skyline_reset(&page.skyline, cache->page_w);
    cache->pages.push_back(std::move(page));
    return true;
}

std::unique_ptr<Glyph> make_glyph(Font* font, uint32_t code_point, int pixel_size) {
    GlyphCache* cache = &font->cache;
    auto glyph = std::make_unique<Glyph>();
    // Same packing as font_glyph's lookup key, so the stored glyph is found again.
    glyph->key = (uint64_t{code_point} << 32) | static_cast<uint32_t>(pixel_size);
    uint32_t index = font_face_glyph_index(font->face.get(), code_point);
    // The pixel size spans ascender to descender. For example, 16 pixels with ascent 1600 and
    // descent -400 gives 16 / 2000 = 0.008 pixels per unit.
    double scale = static_cast<double>(static_cast<float>(pixel_size) / (font->ascent - font->descent));

    GlyphRaster raster;
    std::string why;
    // Limits two pixels under the page size, so a cell with a one-pixel gutter on each side always
    // fits an empty page.
    bool made = font_face_rasterise(font->face.get(), index, scale, cache->page_w - 2, cache->page_h - 2, &raster,
                                    &why);
    glyph->advance = raster.advance;
    glyph->left_side_bearing = raster.left_side_bearing;
    if (!made) {
        // Kept without a page, so the damaged glyph is neither drawn nor
        // parsed again; one line per font says its text has gaps.
        if (!font->glyph_failure_logged) {
            font->glyph_failure_logged = true;
            engine_log_warn("Rendering",
                            "Font '%s': glyph %u (U+%04X) cannot be drawn: %s; damaged glyphs in this font draw as "
                            "nothing",
                            font->name.c_str(), static_cast<unsigned>(index), static_cast<unsigned>(code_point),
                            why.c_str());
        }
        // Returned non-null, so font_glyph caches the failed glyph and never retries it.
        return glyph;
    }
    glyph->x0 = raster.x0;
    glyph->y0 = raster.y0;
    glyph->x1 = raster.x1;
    glyph->y1 = raster.y1;
    // Nothing to show (a space), or more than a page could ever hold: keep
    // the metrics without a page.
    if (raster.coverage.empty()) return glyph;
    const int w = glyph->x1 - glyph->x0;
    const int h = glyph->y1 - glyph->y0;
    std::vector<uint32_t> pixels(raster.coverage.size());
    for (size_t i = 0; i < raster.coverage.size(); i++) {
        // Coverage becomes alpha over white RGB, in ARGB8888 order.
        pixels[i] = (uint32_t{raster.coverage[i]} << 24) | 0x00FFFFFFu;
    }

    SDL_Texture* page = nullptr;
    int x = 0, y = 0;
    if (!place_in_pages(cache, w + 2, h + 2, &page, &x, &y)) {
        // When no page has room, one new page is added and tried once. Failure returns nullptr, so
        // the glyph is not cached and is made again on the next request.
        if (!add_page(cache) || !place_in_pages(cache, w + 2, h + 2, &page, &x, &y)) return nullptr;
    }
    // The glyph sits inside the cell's one-pixel gutter, so the texels around it keep the page's
    // cleared zeros.
    SDL_Rect source{x + 1, y + 1, w, h};
    if (SDL_UpdateTexture(page, &source, pixels.data(), w * 4) != 0) return nullptr;
    glyph->page = page;
    glyph->source = source;
    return glyph;
}

FontEntry* find_entry_locked(FontTable* table, std::string_view name) {
    // Caller holds table->lock.
    for (FontEntry* e = table->buckets[texture_name_bucket(name)]; e; e = e->next) {
        if (e->name == name) return e;
    }
    return nullptr;
}

void insert_entry_locked(FontTable* table, std::string_view name, Font* font) {
    auto* entry = new FontEntry();
    entry->name.assign(name);
    entry->font = font;
    // Callers search for the name first, so names stay unique within the table.
    FontEntry*& head = table->buckets[texture_name_bucket(name)];
    entry->next = head;
    head = entry;
}

}  // namespace

void skyline_reset(Skyline* skyline, int page_w) {
    skyline->segments.clear();
    skyline->segments.push_back({0, 0, page_w});
}

bool skyline_place(Skyline* skyline, int page_w, int page_h, int w, int h, int* out_x, int* out_y) {
    std::vector<SkylineSegment>& segs = skyline->segments;
    if (w <= 0 || h <= 0 || w > page_w || h > page_h) return false;
    size_t best = SIZE_MAX;
    int best_top = INT_MAX, best_width = INT_MAX, best_x = INT_MAX, best_y = 0;
    for (size_t i = 0; i < segs.size(); i++) {
        int x = segs[i].x;
        // Segments are sorted by x, so once one start leaves no room, no later start can.
        if (x + w > page_w) break;  // sorted by x: every later start is further right
        int y = 0;
        // The cell rests on the highest segment under its span, found by walking right from i
        // while segments start before x + w.
        for (size_t j = i; j < segs.size() && segs[j].x < x + w; j++) y = std::max(y, segs[j].y);
        if (y + h > page_h) continue;
        int top = y + h;
        bool better = top < best_top || (top == best_top && (segs[i].width < best_width ||
                                                             (segs[i].width == best_width && x < best_x)));
        if (better) {
            best = i;
            best_top = top;
            best_width = segs[i].width;
            best_x = x;
            best_y = y;
        }
    }
    if (best == SIZE_MAX) return false;

    // Segments wholly under the new cell are removed, and a segment straddling its right edge is
    // trimmed to start there.
    int right = best_x + w;
    size_t j = best;
    while (j < segs.size() && segs[j].x < right) {
        if (segs[j].x + segs[j].width <= right) {
            segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(j));
        } else {
            int cut = right - segs[j].x;
            segs[j].x += cut;
            segs[j].width -= cut;
            break;
        }
    }
    // Inserted at best, which keeps the x order. For example, on a fresh 1024-wide page a 10 x 12
    // cell trims {0,0,1024} to {10,0,1014}, inserts {0,12,10} and returns (0, 0).
    segs.insert(segs.begin() + static_cast<std::ptrdiff_t>(best), SkylineSegment{best_x, best_y + h, w});
    // Neighbouring segments of equal height are merged, keeping the list short.
    for (size_t k = 0; k + 1 < segs.size();) {
        if (segs[k].y == segs[k + 1].y) {
            segs[k].width += segs[k + 1].width;
            segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(k + 1));
        } else {
            k++;
        }
    }
    *out_x = best_x;
    *out_y = best_y;
    return true;
}

uint32_t glyph_bucket(uint32_t code_point, int pixel_size) {
    // Shifts the code point up 16 bits, dropping its high bits, and puts the size below it. The
    // result is mixed with xors, shifts and multiplies, and the low five bits select one of the 32
    // buckets. Lookups still compare the full 64-bit key.
    uint32_t a = (code_point * 65536u) | (static_cast<uint32_t>(pixel_size) & 0xFFFFu);
    uint32_t h = (a ^ 61u) ^ (a >> 16);
    h = h * 9u;
    h = h ^ (h >> 4);
    h = h * 0x27D4EB2Du;
    h = h ^ (h >> 15);
    return h & 31u;
}

std::unique_ptr<Font> font_load(SDL_Renderer* renderer, int page_w, int page_h, const char* path,
                                std::string* why) {
    auto font = std::make_unique<Font>();
    if (!path || !vfs_read_whole(path, &font->bytes)) {
        SDL_SetError("Couldn't load '%s': %s", path ? path : "", vfs_last_error());
        if (why) *why = vfs_last_error();
        return nullptr;
    }
    font->name = path;
    // A truncated file is refused outright rather than parsed as far as it
    // goes: every table the directory lists must be there whole.
    int offset = font_offset(font->bytes);
    FontFaceMetrics metrics;
    std::string reason;
    // Checked before FreeType sees the bytes; either way, the failure reason ends up in the same
    // variable.
    if (offset < 0 || !table_directory_in_bounds(font->bytes, offset)) {
        reason = "table directory beyond the end of the file";
    } else {
        // The face reads font->bytes in place; the string is not changed after this point.
        font->face = font_face_open(font->bytes.data(), font->bytes.size(), &metrics, &reason);
    }
    if (!font->face) {
        SDL_SetError("Font '%s' is bogus or corrupt", path);
        if (why) *why = reason;
        return nullptr;
    }
    font->ascent = static_cast<float>(metrics.ascent);
    font->descent = static_cast<float>(metrics.descent);
    font->line_gap = static_cast<float>(metrics.line_gap);
    font->has_kerning = metrics.has_kerning;
    // Only stored here; pages are created when the first glyph needs one.
    font->cache.renderer = renderer;
    font->cache.page_w = page_w;
    font->cache.page_h = page_h;
    return font;
}

const Glyph* font_glyph(Font* font, uint32_t code_point, int pixel_size) {
    if (!font || pixel_size < 1) return nullptr;
    uint64_t key = (uint64_t{code_point} << 32) | static_cast<uint32_t>(pixel_size);
    auto& bucket = font->cache.buckets[glyph_bucket(code_point, pixel_size)];
    for (const auto& glyph : bucket) {
        // Buckets are scanned linearly. Each Glyph is on the heap, so its address survives the
        // vector growing.
        if (glyph->key == key) return glyph.get();
    }
    std::unique_ptr<Glyph> glyph = make_glyph(font, code_point, pixel_size);
    // Not cached, so the next call tries again.
    if (!glyph) return nullptr;
    bucket.push_back(std::move(glyph));
    return bucket.back().get();
}

float font_kerning(const Font* font, uint32_t left, uint32_t right) {
    if (!font || !font->has_kerning) return 0;
    FontFace* face = font->face.get();
    // Both code points are mapped on every call, and each mapping takes the face lock on its own.
    return static_cast<float>(
        font_face_kerning(face, font_face_glyph_index(face, left), font_face_glyph_index(face, right)));
}

uint32_t font_glyph_index(const Font* font, uint32_t code_point) {
    return font ? font_face_glyph_index(font->face.get(), code_point) : 0;
}

float font_advance(const Font* font, uint32_t glyph_index) {
    return font ? static_cast<float>(font_face_advance(font->face.get(), glyph_index)) : 0;
}

void font_table_create(RenderContext* context) {
    auto* table = new FontTable();
    table->renderer = context->renderer;
    // A non-positive renderer limit counts as unknown and falls back to 1024.
    table->page_w = std::min(kMaxPageSize, context->max_texture_w > 0 ? context->max_texture_w : kMaxPageSize);
    table->page_h = std::min(kMaxPageSize, context->max_texture_h > 0 ? context->max_texture_h : kMaxPageSize);
    context->fonts = table;
}

bool font_table_load_default(RenderContext* context) {
    FontTable* table = context->fonts;
    // SDL_SetError returns -1, so this gives false with the message set.
    if (!table) return SDL_SetError("No font table") == 0;
    // Loaded before the lock is taken; only the registration happens under it.
    std::unique_ptr<Font> font = font_load(table->renderer, table->page_w, table->page_h, kDefaultFontName);
    if (!font) return false;
    std::lock_guard<std::mutex> guard(table->lock);
    table->default_font = font.get();
    table->fonts.push_back(std::move(font));
    // Labels naming the default font's own file share it and its glyphs.
    if (!find_entry_locked(table, kDefaultFontName)) insert_entry_locked(table, kDefaultFontName, table->default_font);
    return true;
}

void font_table_destroy(RenderContext* context) {
    FontTable* table = context->fonts;
    if (!table) return;
    // Entries are freed first; they do not own fonts.
    for (FontEntry*& head : table->buckets) {
        while (FontEntry* e = head) {
            head = e->next;
            delete e;
        }
    }
    for (auto& font : table->fonts) {
        // Page textures are destroyed explicitly. Deleting the table then frees the fonts, each
        // face before its bytes.
        for (GlyphPage& page : font->cache.pages) SDL_DestroyTexture(page.texture);
    }
    delete table;
    context->fonts = nullptr;
}

Font* font_default(RenderContext* context) {
    FontTable* table = context ? context->fonts : nullptr;
    if (!table) return nullptr;
    std::lock_guard<std::mutex> guard(table->lock);
    return table->default_font;
}

Font* font_lookup(RenderContext* context, const char* name) {
    FontTable* table = context ? context->fonts : nullptr;
    if (!table) return nullptr;
    if (!name) return font_default(context);
    std::string_view key(name);
    {
        std::lock_guard<std::mutex> guard(table->lock);
        if (FontEntry* entry = find_entry_locked(table, key)) {
            // A name whose load failed is stored with a null font and resolves to the default.
            return entry->font ? entry->font : table->default_font;
        }
    }
    // Read and parse outside the lock, so the other thread's lookups never
    // wait for a file.
    std::string why;
    std::unique_ptr<Font> loaded = font_load(table->renderer, table->page_w, table->page_h, name, &why);
    std::lock_guard<std::mutex> guard(table->lock);
    if (FontEntry* entry = find_entry_locked(table, key)) {
        // The other thread loaded it meanwhile; ours is dropped unused.
        return entry->font ? entry->font : table->default_font;
    }
    // Remembered below, so said once per name for the whole run.
    if (!loaded) engine_log_warn("Rendering", "%s (%s): its text draws with the default font", SDL_GetError(), why.c_str());
    Font* font = loaded.get();
    if (loaded) table->fonts.push_back(std::move(loaded));
    // Inserted even when loading failed, with a null font, so the name is never loaded again.
    insert_entry_locked(table, key, font);
    return font ? font : table->default_font;
}
