// One parsed TrueType face over a font file's bytes, through FreeType: the
// only place the engine reads font data. Font files come from games and may
// be damaged or hostile, so every read goes through a parser that checks
// what it reads, and every failure comes back as a value, never a crash.
//
// Threads: a face is used from the render thread (rasterising) and the
// simulation thread (measuring). FreeType's face objects are not safe to
// share, so each face carries its own FreeType library and a lock that every
// function here takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FontFace;

struct FontFaceDeleter {
    void operator()(FontFace* face) const;
};
using FontFacePtr = std::unique_ptr<FontFace, FontFaceDeleter>;

// Vertical metrics from the horizontal header, in font units.
struct FontFaceMetrics {
    int ascent = 0, descent = 0, line_gap = 0;
    bool has_kerning = false;  // a kern table FreeType accepted
};

// Parses the bytes, which must outlive the face and never move: nothing
// outside [data, data + size) is ever read. nullptr with
// the reason in *why when FreeType refuses the file, it is not an SFNT font
// with scalable outlines and a horizontal header, or it has no Unicode
// character map (the last Unicode-platform map, or Microsoft-platform map
// for the BMP or the full repertoire, that FreeType can use).
FontFacePtr font_face_open(const void* data, size_t size, FontFaceMetrics* metrics, std::string* why);

// 0 for a code point the font does not map (or beyond U+10FFFF).
uint32_t font_face_glyph_index(FontFace* face, uint32_t code_point);

// Advance width in font units from the horizontal metrics, without loading
// the outline; 0 when it cannot be read.
int font_face_advance(FontFace* face, uint32_t glyph_index);

// Pair kerning in font units; 0 without kerning data for the pair.
int font_face_kerning(FontFace* face, uint32_t left_glyph, uint32_t right_glyph);

// A glyph's box and coverage at a scale of pixels per font unit. The box is
// the outline's bounds scaled, rounded outwards, y down from the baseline.
struct GlyphRaster {
    float advance = 0, left_side_bearing = 0;  // pixels
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<unsigned char> coverage;  // (x1 - x0) * (y1 - y0), rows from the top; empty when not drawn
};

// Loads the glyph's outline unhinted and, when its box has an area no larger
// than max_w x max_h, rasterises it. False with the reason in *why when
// FreeType cannot load or render the glyph, or its box is absurd; the
// advance is still filled in when the metrics could be read.
bool font_face_rasterise(FontFace* face, uint32_t glyph_index, double scale, int max_w, int max_h, GlyphRaster* out,
                         std::string* why);
