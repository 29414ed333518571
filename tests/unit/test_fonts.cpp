// Fonts, glyph pages, text measuring and label drawing on SDL's software
// renderer, with the shipped DejaVu Sans as the game's "font.ttf".
#include <gtest/gtest.h>

#include <SDL.h>
#include <physfs.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/render/font_table.hpp"
#include "engine/render/label_layout.hpp"
#include "engine/render/utf8.hpp"
#include "engine/render/render_context.hpp"
#include "log_capture.hpp"
#include "script_fixture.hpp"
#include "slurp.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The fixtures copy this system copy of DejaVu Sans into each temporary game directory as
// "font.ttf". If the file is absent or 10000 bytes or shorter, SetUp fails before any font test
// body runs.
const char* const kFontSource = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Opens in binary mode so the bytes are written exactly as given. The trunc flag replaces any file
// already at the path, which lets a test overwrite "font.ttf" or fonts it wrote earlier.
void put(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Pulls code points until utf8_next returns 0. Per the cases below, that happens both at the end
// of the input and at an embedded NUL, so "A\0B" yields only 'A'.
std::vector<uint32_t> decode_all(const std::string& text) {
    std::vector<uint32_t> out;
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    while (uint32_t c = utf8_next(&cursor, end)) out.push_back(c);
    return out;
}

// A malformed sequence becomes kUtf8Invalid and decoding resumes after the bytes it consumed. For
// example, "\xE2\x82" "A" consumes the two lead bytes as one replacement, and 'A' still comes
// through. In "\xF8..." the lead byte is invalid, and each following continuation byte is replaced
// separately, giving five replacements.
TEST(Utf8, DecodesAndReplacesMalformedSequences) {
    // A short alias so the expected vectors stay readable.
    constexpr uint32_t X = kUtf8Invalid;
    struct Case {
        std::string bytes;
        std::vector<uint32_t> code_points;
    };
    const Case cases[] = {
        {"Az", {0x41, 0x7A}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC!", {0x20AC, '!'}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"\x80" "A", {X, 'A'}},                // continuation byte where a code point starts
        {"\xC3", {X}},                         // truncated at the end
        {"\xC3" "A", {X, 'A'}},                // truncated by a non-continuation byte
        {"\xE2\x82" "A", {X, 'A'}},            // two bytes consumed, A survives
        {"\xC0\xAF", {X, X}},                  // C0 is never a lead byte
        {"\xE0\x80\xAF" "B", {X, 'B'}},        // overlong three-byte form of '/'
        {"\xF0\x80\x80\xAF", {X}},             // overlong four-byte form
        {"\xED\xA0\x80", {X}},                 // a surrogate
        {"\xF4\x90\x80\x80", {X}},             // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", {X, X, X, X, X}},
        {"A\0B"s, {'A'}},                      // NUL ends the text
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.code_points) << testing::PrintToString(c.bytes);
}

TEST(LabelSizes, DrawnAndMeasuredPixelSizes) {
    struct Case {
        double size_enum;
        int drawn, measured;
    };
    const Case cases[] = {{0, 22, 22}, {1, 24, 24},   {-1, 20, 20},  {0.5, 23, 23},
                          {-0.75, 21, 20}, {-5, 12, 12}, {-11, 0, 0}, {NAN, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(label_pixel_size(c.size_enum), c.drawn) << c.size_enum;
        EXPECT_EQ(label_measure_pixel_size(c.size_enum), c.measured) << c.size_enum;
    }
    // Absurd sizes saturate instead of overflowing.
    EXPECT_GT(label_pixel_size(1e30), 1000);
    // Saturation keeps the sign, so a hugely negative size stays negative instead of wrapping to a
    // large positive value.
    EXPECT_LT(label_pixel_size(-1e30), 0);
}

// Cells go where their top edge is lowest, trying each segment start on a 10-wide, 10-high page.
// After 4x3 at x=0 and 4x5 at x=4, a 3x3 cell can start at x=0 (top 3) or x=4 (top 5). It cannot
// start at x=8, because 8 + 3 exceeds 10, so it goes to (0,3). A 2x2 cell then finds x=8 still at
// height 0.
TEST(Skyline, PlacesCellsLowestThenNarrowestThenLeftmost) {
    Skyline sky;
    skyline_reset(&sky, 10);
    int x = -1, y = -1;
    struct Step {
        int w, h, x, y;
    };
    const Step steps[] = {{4, 3, 0, 0}, {4, 5, 4, 0}, {3, 3, 0, 3}, {2, 2, 8, 0}};
    for (const Step& s : steps) {
        ASSERT_TRUE(skyline_place(&sky, 10, 10, s.w, s.h, &x, &y));
        EXPECT_EQ(x, s.x);
        EXPECT_EQ(y, s.y);
    }
    // 11 is wider than the page, so no position fits.
    EXPECT_FALSE(skyline_place(&sky, 10, 10, 11, 1, &x, &y));
    // A full-width cell must sit on the highest top edge across the page, which is 6 after the 3x3
    // cell; 6 + 8 exceeds the page height of 10.
    EXPECT_FALSE(skyline_place(&sky, 10, 10, 10, 8, &x, &y)) << "nothing that high is left";

    // Level neighbours merge into one segment.
    skyline_reset(&sky, 10);
    // The 3x2 and 7x2 cells end at the same top edge of 2, so their segments merge and the skyline
    // becomes one flat segment.
    ASSERT_TRUE(skyline_place(&sky, 10, 10, 3, 2, &x, &y));
    ASSERT_TRUE(skyline_place(&sky, 10, 10, 7, 2, &x, &y));
    EXPECT_EQ(x, 3);
    ASSERT_EQ(sky.segments.size(), 1u);
    EXPECT_EQ(sky.segments[0].y, 2);
    EXPECT_EQ(sky.segments[0].width, 10);

    // Ties on the top edge: the narrower starting segment, then the leftmost.
    sky.segments = {{0, 0, 5}, {5, 1, 1}, {6, 0, 4}};
    ASSERT_TRUE(skyline_place(&sky, 10, 10, 3, 1, &x, &y));
    EXPECT_EQ(x, 6);
    sky.segments = {{0, 0, 4}, {4, 1, 2}, {6, 0, 4}};
    ASSERT_TRUE(skyline_place(&sky, 10, 10, 3, 1, &x, &y));
    EXPECT_EQ(x, 0);
}

// The fixed seed makes the 400 random cells (sides 1 to 12 on a 64x64 page) the same on every run.
// Cells that do not fit are skipped. Every placed cell is checked against the page bounds and
// against every earlier cell, and at least 41 must fit.
TEST(Skyline, RandomCellsNeverOverlapOrLeaveThePage) {
    std::mt19937 random(7);
    Skyline sky;
    skyline_reset(&sky, 64);
    std::vector<SDL_Rect> placed;
    for (int i = 0; i < 400; i++) {
        int w = 1 + static_cast<int>(random() % 12), h = 1 + static_cast<int>(random() % 12), x = 0, y = 0;
        if (!skyline_place(&sky, 64, 64, w, h, &x, &y)) continue;
        SDL_Rect r{x, y, w, h};
        ASSERT_TRUE(x >= 0 && y >= 0 && x + w <= 64 && y + h <= 64);
        for (const SDL_Rect& other : placed) ASSERT_FALSE(SDL_HasIntersection(&r, &other));
        placed.push_back(r);
    }
    EXPECT_GT(placed.size(), 40u);
}

// "font.ttf" (DejaVu Sans) in a temporary game directory, a font table on a
// software renderer drawing into a memory surface.
class Fonts : public ::testing::Test {
protected:
    // SDL_Init(0) starts no subsystems; the software renderer below draws into a memory surface.
    // PhysicsFS is shut down if a previous test left it running, then mounted on the fresh
    // temporary directory. This is how "font.ttf" is found by its bare name.
    void SetUp() override {
        SDL_Init(0);
        char tmpl[] = "/tmp/korvex-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        font_bytes = slurp(kFontSource);
        ASSERT_GT(font_bytes.size(), 10000u);
        put(root / "font.ttf", font_bytes);
        if (PHYSFS_isInit()) PHYSFS_deinit();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 1), 0);
        make_renderer(800, 200);
        font_table_create(&ctx);
        ASSERT_TRUE(font_table_load_default(&ctx)) << SDL_GetError();
        font = font_default(&ctx);
        ASSERT_NE(font, nullptr);
    }
    // The font table is destroyed first, while the renderer and surface it drew with still exist.
    // The directory is removed last, after PhysicsFS has let go of it.
    void TearDown() override {
        font_table_destroy(&ctx);
        if (ctx.renderer) SDL_DestroyRenderer(ctx.renderer);
        if (surface) SDL_FreeSurface(surface);
        PHYSFS_deinit();
        fs::remove_all(root);
    }
    // RGBA32 puts red, green and blue in the first three bytes of each pixel, which is the byte
    // order draw() reads. The context's maximum texture size is set by hand here.
    void make_renderer(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(surface, nullptr);
        ctx.renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(ctx.renderer, nullptr);
        ctx.max_texture_w = ctx.max_texture_h = 4096;
    }

    // An inclusive bounding box of lit pixels plus their count. The starting values only mean
    // something when count is zero, which is what empty() reports.
    struct Ink {
        int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1, count = 0;
        bool empty() const { return count == 0; }
    };

    // Clears to opaque black, draws the label, and reports where its ink went.
    Ink draw(LabelDraw label, std::vector<uint8_t>* pixels_out = nullptr) {
        // Opaque black makes every pixel with any nonzero colour channel count as ink.
        SDL_SetRenderDrawColor(ctx.renderer, 0, 0, 0, 255);
        SDL_RenderClear(ctx.renderer);
        label_draw(&ctx, label);
        // The whole surface, whatever viewport the renderer has.
        SDL_RenderFlush(ctx.renderer);
        // Rows are copied one by one because the surface pitch may be wider than w * 4 bytes.
        std::vector<uint8_t> pixels(static_cast<size_t>(surface->w) * surface->h * 4);
        for (int y = 0; y < surface->h; y++) {
            std::memcpy(&pixels[static_cast<size_t>(y) * surface->w * 4],
                        static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                        static_cast<size_t>(surface->w) * 4);
        }
        Ink ink;
        for (int y = 0; y < surface->h; y++) {
            for (int x = 0; x < surface->w; x++) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * surface->w + x) * 4];
                // Alpha is ignored; only the red, green and blue channels decide whether a pixel
                // is ink.
                if (p[0] + p[1] + p[2] == 0) continue;
                ink.count++;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
        }
        if (pixels_out) *pixels_out = std::move(pixels);
        return ink;
    }

    // The length comes from strlen, so texts built with this helper end at their first NUL. Every
    // other LabelDraw field keeps its default.
    static LabelDraw label(const char* text, float x, float y) {
        LabelDraw l;
        l.text = text;
        l.length = std::strlen(text);
        l.x = x;
        l.y = y;
        return l;
    }

    // EXPECT rather than ASSERT keeps the test running if measuring fails; the width then stays at
    // its -1 sentinel.
    float measure_width(const std::string& text, double size_enum = 0, const char* font_name = nullptr) {
        float w = -1, h = -1;
        EXPECT_TRUE(label_measure(&ctx, text.data(), text.size(), size_enum, font_name, &w, &h));
        return w;
    }

    // Descent is below zero, so ascent - descent is the full glyph height that the pixel size maps
    // onto. The line gap is scaled by the same factor and added on top.
    float line_height(int pixel_size) const {
        return (font->ascent - font->descent + font->line_gap) * pixel_size / (font->ascent - font->descent);
    }

    fs::path root;
    std::string font_bytes;
    SDL_Surface* surface = nullptr;
    RenderContext ctx;
    Font* font = nullptr;
};

TEST_F(Fonts, LoadingChecksTheFileAndSaysWhy) {
    put(root / "junk.ttf", std::string(4000, 'x'));
    put(root / "cut.ttf", font_bytes.substr(0, 3000));
    put(root / "empty.ttf", "");
    std::string no_map = font_bytes;
    // Rename the cmap table's tag in the directory: no character map left.
    size_t tables = (static_cast<unsigned char>(no_map[4]) << 8) | static_cast<unsigned char>(no_map[5]);
    for (size_t i = 0; i < tables; i++) {
        if (no_map.compare(12 + i * 16, 4, "cmap") == 0) no_map.replace(12 + i * 16, 4, "xmap");
    }
    put(root / "nomap.ttf", no_map);
    struct Case {
        const char* path;
        std::string error_prefix;
    };
    const Case cases[] = {
        {"missing.ttf", "Couldn't load 'missing.ttf': "},
        {"junk.ttf", "Font 'junk.ttf' is bogus or corrupt"},
        {"cut.ttf", "Font 'cut.ttf' is bogus or corrupt"},
        {"empty.ttf", "Font 'empty.ttf' is bogus or corrupt"},
        {"nomap.ttf", "Font 'nomap.ttf' is bogus or corrupt"},
    };
    // The error is cleared before each case so a message left by the previous file cannot satisfy
    // the prefix check.
    for (const Case& c : cases) {
        SDL_ClearError();
        EXPECT_EQ(font_load(ctx.renderer, 1024, 1024, c.path), nullptr) << c.path;
        EXPECT_EQ(std::string(SDL_GetError()).substr(0, c.error_prefix.size()), c.error_prefix) << c.path;
    }
    // The last failure leaves its message set.
    EXPECT_GT(std::strlen(SDL_GetError()), 0u);

    // The page size given to font_load is kept as the glyph cache's page dimensions.
    std::unique_ptr<Font> good = font_load(ctx.renderer, 512, 256, "font.ttf");
    ASSERT_NE(good, nullptr);
    EXPECT_GT(good->ascent, 0);
    EXPECT_LT(good->descent, 0);
    EXPECT_TRUE(good->has_kerning);
    EXPECT_EQ(good->cache.page_w, 512);
    EXPECT_EQ(good->cache.page_h, 256);
}

// A null name and the default font's own file name both resolve to the default font.
TEST_F(Fonts, UnknownFontsFallBackToTheDefaultForTheRestOfTheRun) {
    EXPECT_EQ(font_lookup(&ctx, nullptr), font);
    EXPECT_EQ(font_lookup(&ctx, "font.ttf"), font) << "the default font's own name shares it";
    EXPECT_EQ(font_lookup(&ctx, "fonts/missing.ttf"), font);
    // The failure is remembered: the file appearing later changes nothing.
    fs::create_directories(root / "fonts");
    put(root / "fonts/missing.ttf", font_bytes);
    // A name that once failed keeps falling back, even after the file appears.
    EXPECT_EQ(font_lookup(&ctx, "fonts/missing.ttf"), font);

    put(root / "fonts/other.ttf", font_bytes);
    // A new name loads a separate font, and later lookups of that name return the same object.
    Font* other = font_lookup(&ctx, "fonts/other.ttf");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, font);
    EXPECT_EQ(font_lookup(&ctx, "fonts/other.ttf"), other);
}

TEST_F(Fonts, AMissingDefaultFontFailsWithTheLoadError) {
    // The bare context only borrows the fixture's renderer. Destroying its table leaves the
    // renderer for TearDown to free.
    RenderContext bare;
    bare.renderer = ctx.renderer;
    fs::remove(root / "font.ttf");
    font_table_create(&bare);
    EXPECT_FALSE(font_table_load_default(&bare));
    EXPECT_EQ(std::string(SDL_GetError()).rfind("Couldn't load 'font.ttf': ", 0), 0u) << SDL_GetError();
    EXPECT_EQ(font_default(&bare), nullptr);
    font_table_destroy(&bare);
}

// An empty text has zero width but still a full line height. At size 0 that is the line height of
// 22 pixels.
TEST_F(Fonts, MeasuringUsesMetricsKerningAndSkipsUnmappedCodePoints) {
    float w = -1, h = -1;
    ASSERT_TRUE(label_measure(&ctx, "", 0, 0, nullptr, &w, &h));
    EXPECT_EQ(w, 0);
    EXPECT_FLOAT_EQ(h, line_height(22));
    ASSERT_TRUE(label_measure(&ctx, "x", 1, -0.75, nullptr, &w, &h));
    EXPECT_FLOAT_EQ(h, line_height(20)) << "measured sizes truncate after adding 22";

    EXPECT_LT(measure_width("AV"), measure_width("A") + measure_width("V") - 0.5f) << "AV is kerned";
    EXPECT_FLOAT_EQ(measure_width("HH"), 2 * measure_width("H")) << "H has no kerning with itself";
    // Size 11 is 22 + 2 * 11 = 44 pixels, exactly twice the base size, so widths double.
    EXPECT_NEAR(measure_width("Hello", 11), 2 * measure_width("Hello"), 0.1f) << "44 pixels against 22";
    // When measuring, an invalid byte adds no width. Drawing instead shows a missing-glyph box, as
    // a later test checks.
    EXPECT_FLOAT_EQ(measure_width("\xFF"), 0);
    EXPECT_FLOAT_EQ(measure_width("H\xFFH"), measure_width("HH"));
    EXPECT_FLOAT_EQ(measure_width("Hello", 0, "nope.ttf"), measure_width("Hello"));
    EXPECT_GT(measure_width("\xE2\x82\xAC"), 0) << "the euro sign is mapped";
}

TEST_F(Fonts, GlyphsArePackedIntoPagesAndOversizedOnesAreNotRasterised) {
    // Size 0 yields no glyph at all. Glyphs are cached per code point and pixel size, so 22 and 23
    // are distinct entries.
    EXPECT_EQ(font_glyph(font, 'A', 0), nullptr);
    const Glyph* a = font_glyph(font, 'A', 22);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(font_glyph(font, 'A', 22), a) << "cached";
    EXPECT_NE(font_glyph(font, 'A', 23), a);
    EXPECT_GT(a->advance, 10);
    EXPECT_EQ(a->source.w, a->x1 - a->x0);
    EXPECT_EQ(a->source.h, a->y1 - a->y0);
    EXPECT_LT(a->y0, 0) << "above the baseline";

    // A space has metrics but nothing to draw.
    const Glyph* space = font_glyph(font, ' ', 22);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->page, nullptr);
    EXPECT_GT(space->advance, 0);

    // Taller than a page: kept without a page, still advancing.
    const Glyph* huge = font_glyph(font, 'W', 3000);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->page, nullptr);
    EXPECT_GT(huge->advance, 1000);

    // Large glyphs spill onto further pages; every rectangle stays inside
    // its page and apart from the others.
    size_t pages_before = font->cache.pages.size();
    std::vector<const Glyph*> big;
    for (uint32_t c = 'A'; c <= 'Z'; c++) big.push_back(font_glyph(font, c, 400));
    EXPECT_GT(font->cache.pages.size(), pages_before);
    for (size_t i = 0; i < big.size(); i++) {
        ASSERT_NE(big[i], nullptr);
        ASSERT_NE(big[i]->page, nullptr);
        const SDL_Rect& r = big[i]->source;
        EXPECT_TRUE(r.x >= 1 && r.y >= 1 && r.x + r.w < 1024 && r.y + r.h < 1024);
        for (size_t j = 0; j < i; j++) {
            if (big[j]->page == big[i]->page) EXPECT_FALSE(SDL_HasIntersection(&r, &big[j]->source));
        }
    }
}

TEST_F(Fonts, LabelsSitOnTheirBaselineInTheirColour) {
    // Colour channels outside 0..255 are clamped: 300 becomes 255 and -5 becomes 0.
    LabelDraw l = label("H", 100, 50);
    l.r = 300;
    l.g = 10;
    l.b = -5;
    std::vector<uint8_t> pixels;
    Ink ink = draw(l, &pixels);
    ASSERT_FALSE(ink.empty());
    // With the default vertical alignment, y is the top of the line box. The baseline is y plus
    // the truncated ascent at 22 pixels, and the ink's last row must end within a pixel of it.
    float f = 22 / (font->ascent - font->descent);
    int baseline = 50 + static_cast<int>(std::trunc(font->ascent * f));
    EXPECT_NEAR(ink.bottom + 1, baseline, 1);
    EXPECT_NEAR(ink.left, 100 + font_glyph(font, 'H', 22)->x0, 1);
    // Solid parts of the stem carry the clamped colour at full strength.
    uint8_t max_red = 0, green_there = 0, blue_there = 0;
    // The reddest pixel lies inside the stem, where coverage is full, so its green and blue must
    // be exactly the clamped values.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] > max_red) {
            max_red = pixels[i];
            green_there = pixels[i + 1];
            blue_there = pixels[i + 2];
        }
    }
    EXPECT_EQ(max_red, 255);
    EXPECT_EQ(green_there, 10);
    EXPECT_EQ(blue_there, 0);
}

TEST_F(Fonts, AlignmentShiftsByTheTextWidth) {
    const float width = measure_width("HEH");
    Ink left = draw(label("HEH", 400, 50));
    ASSERT_FALSE(left.empty());
    struct Case {
        int alignment;
        float shift;
    };
    // Alignment 1 moves the label left by half the measured width and 2 by the whole width. The
    // out-of-range values 5 and -1 draw like 0.
    const Case cases[] = {{0, 0}, {1, -width / 2}, {2, -width}, {5, 0}, {-1, 0}};
    for (const Case& c : cases) {
        LabelDraw l = label("HEH", 400, 50);
        l.alignment = c.alignment;
        Ink ink = draw(l);
        EXPECT_NEAR(ink.left, left.left + c.shift, 1) << c.alignment;
        EXPECT_NEAR(ink.right, left.right + c.shift, 1) << c.alignment;
        EXPECT_EQ(ink.top, left.top) << c.alignment;
    }
}

TEST_F(Fonts, VerticalAlignmentMovesTheLineBox) {
    const int line = static_cast<int>(std::trunc(line_height(22)));
    Ink top = draw(label("H", 100, 100));  // vertical alignment 2, the default
    ASSERT_FALSE(top.empty());
    struct Case {
        int vertical_alignment;
        int shift;
    };
    // Alignment 1 raises the ink by half the truncated line height, using integer halving, and 0
    // raises it by a full line. 9 draws like the default 2. With a 25-pixel line, 1 would move the
    // ink up 12 pixels.
    const Case cases[] = {{2, 0}, {1, -(line / 2)}, {0, -line}, {9, 0}};
    for (const Case& c : cases) {
        LabelDraw l = label("H", 100, 100);
        l.vertical_alignment = c.vertical_alignment;
        Ink ink = draw(l);
        EXPECT_EQ(ink.top, top.top + c.shift) << c.vertical_alignment;
        EXPECT_EQ(ink.bottom, top.bottom + c.shift) << c.vertical_alignment;
        EXPECT_EQ(ink.left, top.left) << c.vertical_alignment;
    }
}

TEST_F(Fonts, SizesBelowOnePixelDrawNothingAndSmallSizesDrawSmaller) {
    LabelDraw l = label("H", 100, 50);
    l.size_enum = -11;  // 0 pixels
    EXPECT_TRUE(draw(l).empty());
    l.size_enum = -20;
    EXPECT_TRUE(draw(l).empty());
    l.size_enum = 0;
    // canvas_scale shrinks the 22 canvas pixels to 0.22 output pixels, so nothing is drawn.
    l.canvas_scale = 0.01f;  // 22 pixels on the canvas, under one on the output
    EXPECT_TRUE(draw(l).empty());

    l = label("H", 100, 50);
    Ink normal = draw(l);
    l.size_enum = -5;  // 12 pixels
    Ink small = draw(l);
    ASSERT_FALSE(small.empty());
    int normal_h = normal.bottom - normal.top + 1, small_h = small.bottom - small.top + 1;
    // Size -5 is 12 pixels, so the ink height should be about 12/22 of the 22-pixel height.
    EXPECT_NEAR(small_h, normal_h * 12.0 / 22.0, 1.5);
}

TEST_F(Fonts, LabelsOfAbsurdSizesAreSkippedWithOneLineEach) {
    // The first take_log drains lines logged before this test. Each case must then leave exactly
    // one warning naming the text and the reason.
    ensure_logging();
    take_log();
    struct Case {
        double size_enum;
        const char* why;
    };
    const Case cases[] = {
        {1e300, "too large"},         {100000, "too large"},       {-1e300, "no pixels"}, {-11, "no pixels"},
        {INFINITY, "not a finite"},   {-INFINITY, "not a finite"}, {NAN, "not a finite"},
    };
    for (const Case& c : cases) {
        LabelDraw l = label("Huge", 100, 50);
        l.size_enum = c.size_enum;
        EXPECT_TRUE(draw(l).empty()) << c.size_enum;
        std::vector<LoggedLine> lines = take_log(LOG_LEVEL_WARN);
        ASSERT_EQ(lines.size(), 1u) << c.size_enum;
        EXPECT_NE(lines[0].message.find("\"Huge\" skipped"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].message.find(c.why), std::string::npos) << lines[0];
    }
    // A drawable size, or one the window shrinks below a pixel, says nothing.
    LabelDraw l = label("Fine", 100, 50);
    // Size 30000 is 60022 pixels, and unlike 100000 it logs no warning.
    l.size_enum = 30000;
    draw(l);
    l.size_enum = 0;
    l.canvas_scale = 0.01f;
    draw(l);
    EXPECT_TRUE(take_log(LOG_LEVEL_WARN).empty());
}

TEST_F(Fonts, GlyphsAreRasterisedAtTheOutputPixelSize) {
    Ink at_one = draw(label("H", 100, 50));
    // The same canvas drawn into a window twice its size: SDL scales the
    // logical canvas, the label is rasterised at 44 pixels.
    SDL_DestroyRenderer(ctx.renderer);
    SDL_FreeSurface(surface);
    make_renderer(1600, 400);
    font_table_destroy(&ctx);
    font_table_create(&ctx);
    ASSERT_TRUE(font_table_load_default(&ctx));
    font = font_default(&ctx);
    SDL_RenderSetLogicalSize(ctx.renderer, 800, 200);

    Ink at_two = draw(label("H", 100, 50));
    ASSERT_FALSE(at_two.empty());
    EXPECT_NEAR(at_two.top, 2 * at_one.top, 2);
    EXPECT_NEAR(at_two.left, 2 * at_one.left, 2);
    EXPECT_NEAR(at_two.bottom - at_two.top, 2 * (at_one.bottom - at_one.top), 2);
    const Glyph* h44 = font_glyph(font, 'H', 44);
    // The ink height equals the 44-pixel glyph's source height, which shows the glyph was copied
    // at 1:1.
    EXPECT_EQ(at_two.bottom - at_two.top + 1, h44->source.h) << "a 44-pixel glyph copied unscaled";
    // The renderer's own scaling is back for whatever is drawn next.
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(ctx.renderer, &lw, &lh);
    EXPECT_EQ(lw, 800);
    EXPECT_EQ(lh, 200);

    // A letterboxed window: the canvas is centred, and so is the label.
    SDL_RenderSetLogicalSize(ctx.renderer, 800, 100);  // 1600 x 200 inside 1600 x 400
    Ink boxed = draw(label("H", 100, 50));
    EXPECT_NEAR(boxed.top, 100 + at_two.top, 2);
    EXPECT_NEAR(boxed.left, at_two.left, 2);
}

TEST_F(Fonts, KernedPairsAreDrawnCloser) {
    LabelDraw av = label("AV", 50, 20);
    // Size 20 is 22 + 40 = 62 pixels.
    av.size_enum = 20;  // 62 pixels, so the kerning is several pixels
    Ink pair = draw(av);
    // V alone is placed at the unkerned position, A's advance from the start. The kerned pair must
    // end at least 2 pixels further left.
    LabelDraw v = label("V", 50 + font_glyph(font, 'A', 62)->advance, 20);
    v.size_enum = 20;
    Ink alone = draw(v);
    EXPECT_LT(pair.right, alone.right - 1);
}

TEST_F(Fonts, InvalidBytesDrawTheMissingGlyphAndUnknownFontsTheDefault) {
    Ink a = draw(label("A", 100, 50));
    Ink with_bad = draw(label("A\xFF", 100, 50));
    EXPECT_GT(with_bad.right, a.right + 5) << "the missing-glyph box follows the A";

    std::vector<uint8_t> by_default, by_missing;
    LabelDraw l = label("Kerning AV", 20, 30);
    draw(l, &by_default);
    l.font = "no/such/font.ttf";
    draw(l, &by_missing);
    // Drawing with an unknown font must be pixel-identical to drawing with the default font.
    EXPECT_TRUE(by_default == by_missing);
}

// calcstringbox through the script bridge.
class FontScript : public ScriptTest {
protected:
    // No surface or renderer is created here; these tests only exercise measuring through the
    // script bridge. Making the context current is what lets calcstringbox find it.
    void SetUp() override {
        ScriptTest::SetUp();
        char tmpl[] = "/tmp/korvex-fontffi-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        put(root / "font.ttf", slurp(kFontSource));
        if (PHYSFS_isInit()) PHYSFS_deinit();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 1), 0);
        font_table_create(&ctx);
        ASSERT_TRUE(font_table_load_default(&ctx));
        render_context_set_current(&ctx);
    }
    void TearDown() override {
        // The current context is cleared before its font table is destroyed.
        render_context_set_current(nullptr);
        font_table_destroy(&ctx);
        PHYSFS_deinit();
        ScriptTest::TearDown();
        fs::remove_all(root);
    }
    fs::path root;
    RenderContext ctx;
};

TEST_F(FontScript, CalcStringBoxGivesFloatsInCanvasUnits) {
    Font* font = font_default(&ctx);
    // This is the 22-pixel line height from the fixture's line_height. std::to_string writes it
    // with six decimals, so the script compares with a 0.001 tolerance.
    float line = (font->ascent - font->descent + font->line_gap) * 22 / (font->ascent - font->descent);
    EXPECT_EQ(eval("w, h = FFI::Misc.new.calcstringbox('', 0.0, nil); [w, (h - " + std::to_string(line) +
                   ").abs < 0.001]"),
              "[0.0, true]");
    // An integer size and an unknown font name measure the same as 1.0 with the default font.
    EXPECT_EQ(eval("m = FFI::Misc.new; m.calcstringbox('AV', 1, 'missing.ttf') == m.calcstringbox('AV', 1.0, nil)"),
              "true");
    EXPECT_EQ(eval("m = FFI::Misc.new; m.calcstringbox('AV', 0.0, nil)[0] < m.calcstringbox('A', 0.0, nil)[0] + "
                   "m.calcstringbox('V', 0.0, nil)[0]"),
              "true");
    // The Ruby string "a\0b" measures as just 'a', and the font argument may be omitted.
    EXPECT_EQ(eval("FFI::Misc.new.calcstringbox(\"a\\0b\", 0.0, 'font.ttf')[0] == "
                   "FFI::Misc.new.calcstringbox('a', 0.0)[0]"),
              "true");
    // Without a current render context, calcstringbox returns nil.
    render_context_set_current(nullptr);
    EXPECT_EQ(eval("FFI::Misc.new.calcstringbox('x', 0.0, nil)"), "nil");
}

}  // namespace
