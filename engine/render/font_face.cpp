/*
 * Wraps one FreeType face over a caller-owned font buffer, for measuring and drawing text.
 * font_face_open builds a FontFace with its own FT_Library. It rejects a font without scalable
 * SFNT outlines, a horizontal header of positive height, or a usable Unicode cmap, and otherwise
 * reports that header's metrics. Any early return leaves FontFaceDeleter to release whatever was
 * already created. Every later query takes the face's mutex and reads in font units; only
 * font_face_rasterise converts to pixels, scaling the unscaled outline itself and rendering it
 * into a grey buffer it sizes.
 */
#include "engine/render/font_face.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

struct FontFace {
    std::mutex lock;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

namespace {

// Formats the code in hex, adding FreeType's name for it when FT_Error_String gives one; it gives
// null when FreeType was built without error strings. Longer text is truncated to the 96-byte
// buffer.
std::string describe(FT_Error error) {
    char text[96];
    const char* name = FT_Error_String(error);
    if (name) {
        std::snprintf(text, sizeof text, "FreeType error 0x%02X (%s)", static_cast<unsigned>(error), name);
    } else {
        std::snprintf(text, sizeof text, "FreeType error 0x%02X", static_cast<unsigned>(error));
    }
    return text;
}

// The character map the engine has always used: the last one for the
// Unicode platform, or for the Microsoft platform with the BMP or the full
// repertoire. Only maps the file itself has count: without a cmap table
// FreeType makes one up from glyph names, and a font without a map has
// always been refused. Variation-sequence maps (format 14) map nothing alone.
bool select_unicode_map(FT_Face face) {
    // Walks down from the last map, so the first acceptable map found is the last one in the file.
    // FT_Get_CMap_Format gives -1 for a map with no sfnt cmap subtable behind it, and the format
    // >= 0 test drops such maps.
    for (FT_Int i = face->num_charmaps; i-- > 0;) {
        FT_CharMap map = face->charmaps[i];
        bool unicode =
            map->platform_id == 0 || (map->platform_id == 3 && (map->encoding_id == 1 || map->encoding_id == 10));
        FT_Long format = FT_Get_CMap_Format(map);
        if (unicode && format >= 0 && format != 14 && FT_Set_Charmap(face, map) == 0) return true;
    }
    return false;
}

// Far beyond any glyph a page could hold, yet far from overflowing the
// rasteriser's 26.6 coordinates.
bool representable(double v) { return std::isfinite(v) && v > -1e7 && v < 1e7; }

}  // namespace

// Ends the face before the library, because FT_Done_FreeType would destroy the face too and it
// would then be freed twice. Members left null by a failed open are skipped.
void FontFaceDeleter::operator()(FontFace* face) const {
    if (!face) return;
    if (face->face) FT_Done_Face(face->face);
    if (face->library) FT_Done_FreeType(face->library);
    delete face;
}

FontFacePtr font_face_open(const void* data, size_t size, FontFaceMetrics* metrics, std::string* why) {
    FontFacePtr face(new FontFace());
    FT_Error error = FT_Init_FreeType(&face->library);
    if (error) {
        // Reset so that the deleter never passes a handle that was not set up to FT_Done_FreeType.
        face->library = nullptr;
        *why = "FreeType could not start: " + describe(error);
        return nullptr;
    }
    // FT_New_Memory_Face takes an FT_Long, which is 32 bits on some platforms, so larger buffers
    // are refused before the cast.
    if (size > static_cast<size_t>(INT32_MAX)) {
        *why = "too large";
        return nullptr;
    }
    error = FT_New_Memory_Face(face->library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0,
                               &face->face);
    if (error) {
        face->face = nullptr;
        *why = describe(error);
        return nullptr;
    }
    FT_Face f = face->face;
    if (!FT_IS_SFNT(f) || !FT_IS_SCALABLE(f) || f->num_glyphs < 1) {
        *why = "no scalable TrueType outlines";
        return nullptr;
    }
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
    // Ascender minus descender becomes the divisor of every pixel scale, so a zero or negative
    // line height is refused. Descender is negative here: for example, 1600 and -400 give 2000.
    if (!hhea || hhea->Ascender - hhea->Descender <= 0) {
        *why = "no usable horizontal header";
        return nullptr;
    }
    if (!select_unicode_map(f)) {
        *why = "no Unicode character map";
        return nullptr;
    }
    metrics->ascent = hhea->Ascender;
    metrics->descent = hhea->Descender;
    metrics->line_gap = hhea->Line_Gap;
    metrics->has_kerning = FT_HAS_KERNING(f);
    return face;
}

uint32_t font_face_glyph_index(FontFace* face, uint32_t code_point) {
    if (code_point > 0x10FFFF) return 0;
    std::lock_guard<std::mutex> guard(face->lock);
    return FT_Get_Char_Index(face->face, code_point);
}

namespace {

// Caller holds face->lock. FT_LOAD_NO_SCALE makes FreeType return the advance in font units
// instead of 16.16 pixels, so the value fits an int as it is.
int advance_locked(FontFace* face, uint32_t glyph_index) {
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face->face, glyph_index, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
    return static_cast<int>(advance);
}

}  // namespace

int font_face_advance(FontFace* face, uint32_t glyph_index) {
    std::lock_guard<std::mutex> guard(face->lock);
    return advance_locked(face, glyph_index);
}

int font_face_kerning(FontFace* face, uint32_t left_glyph, uint32_t right_glyph) {
    std::lock_guard<std::mutex> guard(face->lock);
    if (!FT_HAS_KERNING(face->face)) return 0;
    FT_Vector kerning{0, 0};
    if (FT_Get_Kerning(face->face, left_glyph, right_glyph, FT_KERNING_UNSCALED, &kerning) != 0) return 0;
    return static_cast<int>(kerning.x);
}

bool font_face_rasterise(FontFace* face, uint32_t glyph_index, double scale, int max_w, int max_h, GlyphRaster* out,
                         std::string* why) {
    std::lock_guard<std::mutex> guard(face->lock);
    *out = GlyphRaster{};
    // Taken first, from the horizontal metrics alone, so the advance is still set after any
    // failure below. For example, 1200 units at scale 0.008 give 9.6 pixels.
    out->advance = static_cast<float>(advance_locked(face, glyph_index) * scale);

    // Unscaled and unhinted: the outline in font units, scaled below exactly
    // as the measured metrics are, so drawn and measured text agree.
    FT_Error error =
        FT_Load_Glyph(face->face, glyph_index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    if (error) {
        *why = describe(error);
        return false;
    }
    FT_GlyphSlot slot = face->face->glyph;
    out->left_side_bearing = static_cast<float>(static_cast<double>(slot->metrics.horiBearingX) * scale);
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
        *why = "not an outline";
        return false;
    }
    FT_Outline* outline = &slot->outline;
    if (outline->n_points == 0) return true;  // a space: metrics only
    if (FT_Outline_Check(outline) != 0) {
        *why = "malformed outline";
        return false;
    }
    FT_BBox box;
    FT_Outline_Get_CBox(outline, &box);
    // The box is flipped to y down by negating before scaling, then rounded outwards. For example,
    // yMax 1400 and yMin -200 at scale 0.01 give y0 -14 and y1 2, a height of 16.
    double x0 = std::floor(static_cast<double>(box.xMin) * scale);
    double y0 = std::floor(static_cast<double>(-box.yMax) * scale);
    double x1 = std::ceil(static_cast<double>(box.xMax) * scale);
    double y1 = std::ceil(static_cast<double>(-box.yMin) * scale);
    if (!representable(x0) || !representable(y0) || !representable(x1) || !representable(y1)) {
        *why = "outline out of range";
        return false;
    }
    out->x0 = static_cast<int>(x0);
    out->y0 = static_cast<int>(y0);
    out->x1 = static_cast<int>(x1);
    out->y1 = static_cast<int>(y1);
    const int w = out->x1 - out->x0, h = out->y1 - out->y0;
    // An empty or oversized box returns true with the box set and coverage empty, which the caller
    // treats as metrics only.
    if (w <= 0 || h <= 0 || w > max_w || h > max_h) return true;

    // To 26.6 pixels with the box's bottom-left corner at the origin, where
    // FreeType puts a bitmap's.
    for (short i = 0; i < outline->n_points; i++) {
        FT_Vector& p = outline->points[i];
        // Scales each point to 26.6 and shifts it. Subtracting x0 moves the box's left edge to 0,
        // and adding y1 lifts its bottom edge, which lies at -y1 pixels in FreeType's y-up space,
        // to 0. In the example above, yMin -200 scales to -2 pixels, and adding 2 gives 0.
        p.x = std::lround(static_cast<double>(p.x) * scale * 64) - static_cast<FT_Pos>(out->x0) * 64;
        p.y = std::lround(static_cast<double>(p.y) * scale * 64) + static_cast<FT_Pos>(out->y1) * 64;
    }
    // Zeroed before rendering, because FreeType draws into the buffer it is given without clearing
    // it first.
    out->coverage.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(h);
    bitmap.width = static_cast<unsigned>(w);
    bitmap.pitch = w;  // positive: the first row is the top one
    bitmap.buffer = out->coverage.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    error = FT_Outline_Get_Bitmap(face->library, outline, &bitmap);
    if (error) {
        out->coverage.clear();
        *why = describe(error);
        return false;
    }
    return true;
}
