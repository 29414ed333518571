// Damaged font files (tests/fixtures/fonts, made by make_damaged_fonts.py
// from a printable-ASCII subset of DejaVu Sans): each is refused at load or
// draws everything but its broken glyphs, with one log line, and nothing
// reads outside the file. The same files crash stb_truetype, which parsed
// the engine's fonts before, as the first test shows.
#include <gtest/gtest.h>

#include <SDL.h>
#include <physfs.h>
#include <stb_truetype.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/font_face.hpp"
#include "engine/render/font_table.hpp"
#include "engine/render/label_layout.hpp"
#include "engine/render/render_context.hpp"
#include "guarded_bytes.hpp"
#include "log_capture.hpp"
#include "slurp.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = KORVEX_FONT_FIXTURES;

// Printable ASCII: every glyph the subset has, damaged ones included.
std::string all_glyphs() {
    std::string text;
    for (char c = 0x20; c <= 0x7E; c++) text += c;
    return text;
}

struct Damage {
    const char* file;
    bool kills_stb;       // with the file's end against an unreadable page
    bool refused;         // by the engine's loader
    const char* broken;   // the code points whose glyphs cannot be drawn
};

const Damage kCorpus[] = {
    {"ascii-subset.ttf", false, false, ""},
    {"self-composite.ttf", true, false, "A"},       // endless recursion in stb
    {"loca-out-of-range.ttf", false, false, "D"},   // B and C come out empty; D starts inside C
    {"glyf-garbage.ttf", true, false, "DEF"},       // point count, instruction length, flag repeats
    {"kern-overrun.ttf", true, false, ""},          // FreeType keeps the pairs the table holds
    {"cmap-out-of-range.ttf", true, true, ""},      // the only character map is unusable
    {"empty-hmtx.ttf", false, true, ""},            // no horizontal metrics at all
    {"truncated.ttf", true, true, ""},              // cut inside the glyph data
};

// What the engine did with a font before: load, measure and rasterise
// every printable character at 22 pixels.
void stb_walk(const GuardedBytes& bytes) {
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, bytes.data(), 0)) std::exit(0);
    float scale = stbtt_ScaleForPixelHeight(&info, 22);
    for (int c = 0x20; c <= 0x7E; c++) {
        int advance = 0, bearing = 0, w = 0, h = 0, x = 0, y = 0;
        stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
        stbtt_GetCodepointKernAdvance(&info, c, c + 1);
        stbtt_FreeBitmap(stbtt_GetCodepointBitmap(&info, scale, scale, c, &w, &h, &x, &y), nullptr);
    }
    std::exit(0);
}

TEST(DamagedFontFaces, TheCorpusCrashesTheOldParser) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Damage& d : kCorpus) {
        GuardedBytes bytes(slurp(kFixtures / d.file));
        ASSERT_TRUE(bytes.ok());
        if (d.kills_stb) {
            EXPECT_EXIT(stb_walk(bytes), [](int status) { return WIFSIGNALED(status); }, "") << d.file;
        } else {
            EXPECT_EXIT(stb_walk(bytes), testing::ExitedWithCode(0), "") << d.file;
        }
    }
}

TEST(DamagedFontFaces, EachFileIsRefusedOrLosesOnlyItsBrokenGlyphs) {
    // The intact subset, for what the damaged copies should still give.
    const std::string intact_bytes = slurp(kFixtures / "ascii-subset.ttf");
    FontFaceMetrics intact_metrics;
    std::string why;
    FontFacePtr intact = font_face_open(intact_bytes.data(), intact_bytes.size(), &intact_metrics, &why);
    ASSERT_TRUE(intact) << why;

    for (const Damage& d : kCorpus) {
        SCOPED_TRACE(d.file);
        GuardedBytes bytes(slurp(kFixtures / d.file));
        ASSERT_TRUE(bytes.ok());
        FontFaceMetrics metrics;
        why.clear();
        FontFacePtr face = font_face_open(bytes.data(), bytes.size(), &metrics, &why);
        if (d.refused) {
            EXPECT_FALSE(face);
            EXPECT_FALSE(why.empty());
            continue;
        }
        ASSERT_TRUE(face) << why;
        EXPECT_EQ(metrics.ascent, intact_metrics.ascent);
        EXPECT_EQ(metrics.descent, intact_metrics.descent);
        const double scale = 22.0 / (metrics.ascent - metrics.descent);
        std::string broken;
        for (uint32_t c = 0x20; c <= 0x7E; c++) {
            uint32_t index = font_face_glyph_index(face.get(), c);
            uint32_t next = font_face_glyph_index(face.get(), c + 1);
            EXPECT_EQ(index, font_face_glyph_index(intact.get(), c)) << c;
            EXPECT_EQ(font_face_advance(face.get(), index), font_face_advance(intact.get(), index)) << c;
            EXPECT_EQ(font_face_kerning(face.get(), index, next), font_face_kerning(intact.get(), index, next)) << c;
            // At a label's size and at one filling most of a page.
            for (double s : {scale, scale * 40}) {
                GlyphRaster raster;
                std::string glyph_why;
                if (!font_face_rasterise(face.get(), index, s, 1022, 1022, &raster, &glyph_why)) {
                    if (s == scale) broken += static_cast<char>(c);
                    EXPECT_FALSE(glyph_why.empty());
                    EXPECT_TRUE(raster.coverage.empty());
                } else if (!raster.coverage.empty()) {
                    EXPECT_EQ(raster.coverage.size(),
                              static_cast<size_t>(raster.x1 - raster.x0) * static_cast<size_t>(raster.y1 - raster.y0));
                }
            }
        }
        EXPECT_EQ(broken, d.broken);
    }
}

// Labels in each damaged font through the font table, as a game uses them.
class DamagedFontLabels : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_logging();
        SDL_Init(0);
        char tmpl[] = "/tmp/korvex-badfonts-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "font.ttf");
        fs::create_directories(root / "fonts");
        for (const Damage& d : kCorpus) fs::copy_file(kFixtures / d.file, root / "fonts" / d.file);
        if (PHYSFS_isInit()) PHYSFS_deinit();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 1), 0);
        surface = SDL_CreateRGBSurfaceWithFormat(0, 1600, 200, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(surface, nullptr);
        ctx.renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(ctx.renderer, nullptr);
        ctx.max_texture_w = ctx.max_texture_h = 4096;
        font_table_create(&ctx);
        ASSERT_TRUE(font_table_load_default(&ctx)) << SDL_GetError();
        take_log();
    }
    void TearDown() override {
        font_table_destroy(&ctx);
        if (ctx.renderer) SDL_DestroyRenderer(ctx.renderer);
        if (surface) SDL_FreeSurface(surface);
        PHYSFS_deinit();
        fs::remove_all(root);
    }

    // Lit pixels after drawing the label on black.
    int draw(const std::string& text, const char* font, double size_enum, int alignment) {
        SDL_SetRenderDrawColor(ctx.renderer, 0, 0, 0, 255);
        SDL_RenderClear(ctx.renderer);
        LabelDraw label;
        label.text = text.c_str();
        label.length = text.size();
        label.font = font;
        label.x = 800;
        label.y = 10;
        label.size_enum = size_enum;
        label.alignment = alignment;
        label_draw(&ctx, label);
        SDL_RenderFlush(ctx.renderer);
        int lit = 0;
        for (int y = 0; y < surface->h; y++) {
            const auto* row = static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
            for (int x = 0; x < surface->w; x++) lit += row[x * 4] != 0;
        }
        return lit;
    }

    fs::path root;
    SDL_Surface* surface = nullptr;
    RenderContext ctx;
};

TEST_F(DamagedFontLabels, EachDrawsOrFallsBackToTheDefaultWithOneLogLine) {
    const std::string text = all_glyphs();
    Font* fallback = font_default(&ctx);
    for (const Damage& d : kCorpus) {
        SCOPED_TRACE(d.file);
        const std::string name = std::string("fonts/") + d.file;
        float w = 0, h = 0;
        // Measuring first, as calcstringbox on the simulation thread may.
        ASSERT_TRUE(label_measure(&ctx, text.data(), text.size(), 0, name.c_str(), &w, &h));
        EXPECT_GT(w, 500);
        Font* font = font_lookup(&ctx, name.c_str());
        EXPECT_EQ(font == fallback, d.refused);
        // Twice, at a label's size, centred, and large: still one line.
        for (int round = 0; round < 2; round++) {
            EXPECT_GT(draw(text, name.c_str(), 0, 1), 1000);
            draw(text, name.c_str(), 15, 0);
        }
        std::vector<LoggedLine> lines = take_log(LOG_LEVEL_WARN);
        const bool intact = d.broken[0] == '\0' && !d.refused;
        ASSERT_EQ(lines.size(), intact ? 0u : 1u) << testing::PrintToString(lines);
        if (lines.empty()) continue;
        EXPECT_NE(lines[0].message.find(name), std::string::npos) << lines[0];
        if (d.refused) {
            EXPECT_NE(lines[0].message.find("is bogus or corrupt"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].message.find("default font"), std::string::npos) << lines[0];
        } else {
            EXPECT_NE(lines[0].message.find("cannot be drawn"), std::string::npos) << lines[0];
        }
    }
}

TEST_F(DamagedFontLabels, ASelfReferencingGlyphDrawsNothingButKeepsItsAdvance) {
    Font* intact = font_lookup(&ctx, "fonts/ascii-subset.ttf");
    Font* damaged = font_lookup(&ctx, "fonts/self-composite.ttf");
    ASSERT_NE(intact, font_default(&ctx));
    ASSERT_NE(damaged, font_default(&ctx));
    const Glyph* a = font_glyph(damaged, 'A', 22);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->page, nullptr);
    EXPECT_FLOAT_EQ(a->advance, font_glyph(intact, 'A', 22)->advance);
    EXPECT_EQ(font_glyph(damaged, 'A', 22), a) << "kept, not parsed again";
    ASSERT_NE(font_glyph(damaged, 'H', 22), nullptr);
    EXPECT_NE(font_glyph(damaged, 'H', 22)->page, nullptr);

    // The rest of the text lands where it would in the intact font.
    float intact_w = 0, damaged_w = 0, h = 0;
    ASSERT_TRUE(label_measure(&ctx, "HAVH", 4, 0, "fonts/ascii-subset.ttf", &intact_w, &h));
    ASSERT_TRUE(label_measure(&ctx, "HAVH", 4, 0, "fonts/self-composite.ttf", &damaged_w, &h));
    EXPECT_FLOAT_EQ(damaged_w, intact_w);
    EXPECT_EQ(draw("HAVH", "fonts/self-composite.ttf", 0, 0) + draw("A", "fonts/ascii-subset.ttf", 0, 0),
              draw("HAVH", "fonts/ascii-subset.ttf", 0, 0));
}

}  // namespace
