// The texture table on SDL's software renderer with images in a temporary
// directory mounted in the virtual file system: loading, the fallback,
// failed loads, unloads, render targets, pixel-array uploads, sizes for the
// simulation thread and cursors; and the script side (atlas scan, pixel
// arrays, calcspritebox).
#include <gtest/gtest.h>

#include <SDL.h>
#include <lodepng.h>
#include <physfs.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ffi/ffi_texture_atlas.hpp"
#include "engine/logging/log.hpp"
#include "log_capture.hpp"
#include "png_declaring.hpp"
#include "engine/render/texture_limits.hpp"
#include "engine/render/texture_table.hpp"
#include "engine/render/render_context.hpp"
#include "script_fixture.hpp"

namespace fs = std::filesystem;

namespace {

// Four one-byte channels in the order SDL_PIXELFORMAT_RGBA32 reads back and lodepng encodes by
// default; write_png casts a vector of these straight to bytes.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Prints the channels as numbers so gtest failures show values instead of raw characters.
std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

void write_png(const fs::path& path, int w, int h, const std::vector<Rgba>& pixels) {
    std::vector<unsigned char> png;
    // lodepng answers 0 on success; the ASSERT returns early from this helper on failure.
    ASSERT_EQ(lodepng::encode(png, reinterpret_cast<const unsigned char*>(pixels.data()), w, h), 0u);
    fs::create_directories(path.parent_path());
    // Truncates any file already there, so writing again to a path replaces the image with the new
    // one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

void write_solid_png(const fs::path& path, int w, int h, Rgba colour) {
    // Casts to size_t before multiplying so the pixel count is computed in size_t, not int.
    write_png(path, w, h, std::vector<Rgba>(static_cast<size_t>(w) * h, colour));
}

// The table's clock for these tests; they move time by setting fake_now, and the retry test treats
// 1000 as one second.
uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now; }

// A game directory in a temporary folder mounted at the root of the file
// system, and a render context whose renderer draws into a memory surface.
class TextureTable : public ::testing::Test {
protected:
    // SDL_Init(0) starts no subsystem, so nothing here can open a window or make a cursor.
    void SetUp() override {
        SDL_Init(0);
        if (!log_is_initialized()) log_init();
        // Drains log lines left by earlier tests, so the counts taken in this test start from
        // zero.
        log_free_entries(log_take_all());
        char tmpl[] = "/tmp/korvex-textures-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // Deinitialising first gives every test a fresh file system with only its own temporary
        // directory mounted.
        if (PHYSFS_isInit()) PHYSFS_deinit();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        // A null mount point mounts the directory at the root, so "sprites/a.png" resolves to
        // root/sprites/a.png.
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 1), 0);
        // Every texture is drawn into this 640 x 480 RGBA32 surface, and SDL_RenderReadPixels
        // reads it back.
        surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(surface, nullptr);
        ctx.renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(ctx.renderer, nullptr);
        ASSERT_TRUE(texture_table_create(&ctx)) << SDL_GetError();
        // Resets the shared clock so the retry timings of each test start at zero.
        fake_now = 0;
        texture_table_set_clock(&ctx, fake_clock);
        clear();
    }
    void TearDown() override {
        // The table is destroyed before the renderer it was created with.
        texture_table_destroy(&ctx);
        if (ctx.renderer) SDL_DestroyRenderer(ctx.renderer);
        if (surface) SDL_FreeSurface(surface);
        PHYSFS_deinit();
        fs::remove_all(root);
        log_free_entries(log_take_all());
    }

    void clear(Rgba c = {0, 0, 0, 255}) {
        // Resets the target first, so the clear reaches the surface even if a test left a render
        // target set.
        SDL_SetRenderTarget(ctx.renderer, nullptr);
        SDL_SetRenderDrawColor(ctx.renderer, c.r, c.g, c.b, c.a);
        SDL_RenderClear(ctx.renderer);
    }
    void draw(const char* name, float x, float y, float w, float h) {
        SDL_FRect dst{x, y, w, h};
        // A null source rectangle draws the whole texture, scaled to dst.
        texture_draw(&ctx, name, nullptr, &dst);
    }
    std::vector<Rgba> read(int x, int y, int w, int h) {
        std::vector<Rgba> out(static_cast<size_t>(w) * h);
        SDL_Rect rect{x, y, w, h};
        // The pitch is w * 4 bytes, so out is row-major and pixel (x, y) of the rectangle is out[y
        // * w + x].
        EXPECT_EQ(SDL_RenderReadPixels(ctx.renderer, &rect, SDL_PIXELFORMAT_RGBA32, out.data(), w * 4), 0);
        return out;
    }
    Rgba pixel(int x, int y) { return read(x, y, 1, 1)[0]; }

    fs::path root;
    SDL_Surface* surface = nullptr;
    RenderContext ctx;
};

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
// Also clear's default colour, so any pixel nothing was drawn on reads as kBlack.
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

TEST(TextureNameBucket, HashesBytesIntoEightBits) {
    EXPECT_EQ(texture_name_bucket(""), 5);
    EXPECT_EQ(texture_name_bucket("a"), 196);   // (5 * 33) ^ 97
    EXPECT_EQ(texture_name_bucket("ab"), 38);   // low 8 bits of (196 * 33) ^ 98
    // Names differing only in the case of one letter land in different buckets here.
    EXPECT_NE(texture_name_bucket("sprites/a.png"), texture_name_bucket("sprites/A.png"));
}

TEST_F(TextureTable, MissingImageDrawsTheFramedCheckerboard) {
    // A name with no file gets the fallback texture, no entry and no render-target flag.
    TextureLookup found = texture_lookup(&ctx, "sprites/nothing.png");
    EXPECT_EQ(found.texture, ctx.fallback_texture);
    EXPECT_EQ(found.entry, nullptr);
    EXPECT_FALSE(found.render_target);

    draw("sprites/nothing.png", 10, 20, 256, 256);
    std::vector<Rgba> got = read(10, 20, 256, 256);
    // fallback_texture_pixels fills 256 * 256 * 4 bytes; drawn at 256 x 256 the copy is 1:1, so
    // the two compare byte for byte.
    std::vector<uint8_t> want(256 * 256 * 4);
    fallback_texture_pixels(want.data());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0);

    // The pattern itself: red frame, 16-pixel squares shifted by 15 columns.
    EXPECT_EQ(got[0], kRed);
    // Index 255 * 256 + 128 is the middle of the bottom row, which lies on the frame.
    EXPECT_EQ(got[255 * 256 + 128], kRed);
    EXPECT_EQ(got[1 * 256 + 1], kWhite);    // row 0 of squares, (1 + 15) / 16 = 1: odd
    EXPECT_EQ(got[1 * 256 + 17], kBlack);   // (17 + 15) / 16 = 2
    EXPECT_EQ(got[16 * 256 + 1], kBlack);   // 1 + 1
    EXPECT_EQ(got[16 * 256 + 17], kWhite);  // 1 + 2
    // Nothing drawn outside the destination.
    EXPECT_EQ(pixel(9, 20), kBlack);
}

TEST_F(TextureTable, LoadsAnImageOnceAndDrawsItsPixels) {
    // The fourth pixel is white with zero alpha, so blending leaves the cleared black beneath it.
    write_png(root / "sprites/a.png", 2, 2, {kRed, kGreen, kBlue, {255, 255, 255, 0}});
    TextureLookup first = texture_lookup(&ctx, "sprites/a.png");
    ASSERT_NE(first.entry, nullptr);
    EXPECT_NE(first.texture, ctx.fallback_texture);
    EXPECT_FALSE(first.render_target);
    EXPECT_EQ(first.entry->width, 2);
    EXPECT_EQ(first.entry->height, 2);
    // Kept: the file is not read again while the texture exists.
    fs::remove(root / "sprites/a.png");
    EXPECT_EQ(texture_lookup(&ctx, "sprites/a.png").texture, first.texture);
    // Names are compared byte for byte.
    EXPECT_EQ(texture_lookup(&ctx, "sprites/A.png").texture, ctx.fallback_texture);

    draw("sprites/a.png", 4, 6, 2, 2);
    std::vector<Rgba> got = read(4, 6, 2, 2);
    EXPECT_EQ(got[0], kRed);
    EXPECT_EQ(got[1], kGreen);
    EXPECT_EQ(got[2], kBlue);
    EXPECT_EQ(got[3], kBlack);  // fully transparent over black
}

TEST_F(TextureTable, AMissingImageIsRetriedAboutOnceASecondAndLoggedOnce) {
    const char* name = "sprites/late.png";
    // The first attempt fails at time 0, which starts the retry wait.
    EXPECT_EQ(texture_lookup(&ctx, name).entry, nullptr);
    write_solid_png(root / name, 3, 3, kGreen);
    fake_now = 500;
    // At 500 the file now exists, but it is not read again before the wait is over.
    EXPECT_EQ(texture_lookup(&ctx, name).entry, nullptr) << "tried again too soon";
    fake_now = 1000;
    // At 1000 the retry reads the file that was written meanwhile.
    TextureLookup found = texture_lookup(&ctx, name);
    ASSERT_NE(found.entry, nullptr);
    draw(name, 0, 0, 3, 3);
    EXPECT_EQ(pixel(1, 1), kGreen);

    // Many failing frames of another name over several seconds: one log line.
    for (int frame = 0; frame < 300; frame++) {
        // Frames 16 apart from 2000 span 299 * 16 = 4784 units, several retry periods, yet only
        // one line is logged.
        fake_now = 2000 + frame * 16;
        EXPECT_EQ(texture_lookup(&ctx, "sprites/never.png").texture, ctx.fallback_texture);
    }
    EXPECT_EQ(log_lines_mentioning("sprites/never.png"), 1);
    // A file that is not an image fails the same way.
    std::ofstream(root / "sprites/text.png") << "not a picture";
    EXPECT_EQ(texture_lookup(&ctx, "sprites/text.png").entry, nullptr);
    // A file that fails to decode is logged once, just like a missing one.
    EXPECT_EQ(log_lines_mentioning("sprites/text.png"), 1);
}

TEST_F(TextureTable, UnloadMakesTheNextUseReadTheFileAgain) {
    write_solid_png(root / "sprites/s.png", 2, 2, kRed);
    draw("sprites/s.png", 0, 0, 2, 2);
    EXPECT_EQ(pixel(0, 0), kRed);
    // Rewriting the file does not replace a texture already loaded.
    write_solid_png(root / "sprites/s.png", 2, 2, kBlue);
    draw("sprites/s.png", 0, 0, 2, 2);
    EXPECT_EQ(pixel(0, 0), kRed) << "still the cached texture";

    texture_unload(&ctx, "");
    // Both the empty string and nullptr are accepted, and neither unloads anything.
    texture_unload(&ctx, nullptr);
    draw("sprites/s.png", 0, 0, 2, 2);
    EXPECT_EQ(pixel(0, 0), kRed) << "an empty path unloads nothing";

    texture_unload(&ctx, "sprites/s.png");
    // Unloading keeps the name's entry but clears its texture, so the next draw reads the file
    // again and shows the blue version.
    EXPECT_EQ(texture_entry(&ctx, "sprites/s.png")->texture, nullptr);
    draw("sprites/s.png", 0, 0, 2, 2);
    EXPECT_EQ(pixel(0, 0), kBlue);

    // A failed name that is unloaded is tried again at once, not a second later.
    EXPECT_EQ(texture_lookup(&ctx, "sprites/t.png").entry, nullptr);
    write_solid_png(root / "sprites/t.png", 1, 1, kGreen);
    // fake_now is still 0, inside the first failure's wait; the unload clears that wait, so the
    // lookup succeeds at once.
    texture_unload(&ctx, "sprites/t.png");
    EXPECT_NE(texture_lookup(&ctx, "sprites/t.png").entry, nullptr);
}

TEST_F(TextureTable, RenderTargetsKeepTheirTextureUntilTheSizeChanges) {
    // A render target is made with SDL_TEXTUREACCESS_TARGET at the requested size.
    SDL_Texture* target = texture_render_target(&ctx, "rt", 100, 50);
    ASSERT_NE(target, nullptr);
    int w = 0, h = 0, access = 0;
    SDL_QueryTexture(target, nullptr, &access, &w, &h);
    EXPECT_EQ(access, SDL_TEXTUREACCESS_TARGET);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);

    // Content drawn into it survives a later pass of the same size.
    SDL_SetRenderTarget(ctx.renderer, target);
    SDL_SetRenderDrawColor(ctx.renderer, 0, 255, 0, 255);
    SDL_RenderClear(ctx.renderer);
    SDL_SetRenderTarget(ctx.renderer, nullptr);
    // 100.9 x 50.2 truncates to the existing 100 x 50, so the same texture and its green content
    // are returned.
    EXPECT_EQ(texture_render_target(&ctx, "rt", 100.9f, 50.2f), target) << "sizes are truncated";
    // A render target can be drawn by name like an image and is flagged render_target.
    TextureLookup as_sprite = texture_lookup(&ctx, "rt");
    EXPECT_EQ(as_sprite.texture, target);
    EXPECT_TRUE(as_sprite.render_target);
    draw("rt", 0, 0, 100, 50);
    EXPECT_EQ(pixel(50, 25), kGreen);

    // A different width makes a new texture of 200 x 50.
    SDL_Texture* wider = texture_render_target(&ctx, "rt", 200, 50);
    ASSERT_NE(wider, nullptr);
    SDL_QueryTexture(wider, nullptr, nullptr, &w, &h);
    EXPECT_EQ(w, 200);

    // With the canvas at scale 2 a 100 x 100 target is 200 x 200 pixels.
    ctx.scale = 2;
    // Width and height are multiplied by ctx.scale; the scale is set back to 1 afterwards so the
    // following requests are unscaled.
    SDL_Texture* hd = texture_render_target(&ctx, "hd", 100, 100);
    ASSERT_NE(hd, nullptr);
    SDL_QueryTexture(hd, nullptr, nullptr, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 200);
    ctx.scale = 1;

    // A zero width makes no target.
    EXPECT_EQ(texture_render_target(&ctx, "empty", 0, 10), nullptr);

    // Images and render targets share names: the target replaces the image.
    write_solid_png(root / "sprites/a.png", 4, 4, kRed);
    ASSERT_NE(texture_lookup(&ctx, "sprites/a.png").entry, nullptr);
    SDL_Texture* over = texture_render_target(&ctx, "sprites/a.png", 8, 8);
    // The target of an image's name is what later lookups of that name return.
    EXPECT_EQ(texture_lookup(&ctx, "sprites/a.png").texture, over);
    // ... and an unloaded target comes back empty on its next pass.
    texture_unload(&ctx, "rt");
    // Like an unloaded image, an unloaded target keeps its entry with a null texture until its
    // next request.
    EXPECT_EQ(texture_entry(&ctx, "rt")->texture, nullptr);
    EXPECT_NE(texture_render_target(&ctx, "rt", 200, 50), nullptr);
}

TEST_F(TextureTable, PixelArrayUploadsBecomeTheTextureOfTheirName) {
    // ARGB words: 0xFFFF0000 is opaque red and 0xFF0000FF opaque blue.
    const uint32_t two[] = {0xFFFF0000u, 0xFF0000FFu};
    ASSERT_TRUE(texture_upload_argb(&ctx, "canvas", 2, 1, two));
    SDL_Texture* first = texture_lookup(&ctx, "canvas").texture;
    // Drawn 2 x 1 into 4 x 2, each source pixel covers a 2 x 2 block, so index 7 (row 1, column 3)
    // is blue.
    draw("canvas", 0, 0, 4, 2);  // drawn scaled up
    std::vector<Rgba> got = read(0, 0, 4, 2);
    EXPECT_EQ(got[0], kRed);
    EXPECT_EQ(got[1], kRed);
    EXPECT_EQ(got[2], kBlue);
    EXPECT_EQ(got[7], kBlue);

    // Same size: the texture is updated in place.
    const uint32_t half[] = {0x00FFFFFFu, 0xFF00FF00u};
    // 0x00FFFFFF has zero alpha and leaves black after the clear; 0xFF00FF00 is opaque green.
    ASSERT_TRUE(texture_upload_argb(&ctx, "canvas", 2, 1, half));
    EXPECT_EQ(texture_lookup(&ctx, "canvas").texture, first);
    // Clearing removes the red and blue drawn earlier, so only the new upload shows.
    clear();
    draw("canvas", 0, 0, 2, 1);
    EXPECT_EQ(pixel(0, 0), kBlack);
    EXPECT_EQ(pixel(1, 0), kGreen);

    // A new size makes a new texture of that size.
    const uint32_t column[] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    ASSERT_TRUE(texture_upload_argb(&ctx, "canvas", 1, 3, column));
    int w = 0, h = 0;
    // texture_sprite_box answers the new 1 x 3 size of the texture that replaced the old one.
    ASSERT_TRUE(texture_sprite_box(&ctx, "canvas", &w, &h));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 3);

    // A zero or negative dimension makes the upload fail.
    EXPECT_FALSE(texture_upload_argb(&ctx, "canvas", 0, 3, column));
    EXPECT_FALSE(texture_upload_argb(&ctx, "canvas", 3, -1, column));
}

TEST_F(TextureTable, OversizedTexturesAreRefusedWithOneLineEachBeforeAnythingIsMade) {
    // A renderer that reports 64 x 64 as its largest texture.
    ctx.reported_max_texture_w = ctx.reported_max_texture_h = 64;
    // 65 pixels is one past the reported limit of 64.
    std::vector<uint32_t> row(65, 0xFFFF0000u);
    write_solid_png(root / "sprites/wide.png", 65, 1, kRed);
    // Frames 100 apart span 9900 units, so the image is retried several times, but each of the
    // three names is logged only once.
    for (int frame = 0; frame < 100; frame++) {
        fake_now = static_cast<uint64_t>(frame) * 100;
        EXPECT_EQ(texture_render_target(&ctx, "rt", 65, 10), nullptr);
        EXPECT_FALSE(texture_upload_argb(&ctx, "pa", 65, 1, row.data()));
        EXPECT_EQ(texture_lookup(&ctx, "sprites/wide.png").entry, nullptr);
        // The refused target draws the fallback without looking for a file of its name.
        EXPECT_EQ(texture_lookup(&ctx, "rt").texture, ctx.fallback_texture);
    }
    std::vector<LoggedLine> lines = take_log(LOG_LEVEL_WARN);
    const std::vector<LoggedLine> expected = {
        {LOG_LEVEL_WARN, "Render",
         "Render target 'rt' of 65 x 10 pixels refused, larger than this renderer's largest texture (64 x 64); "
         "nothing is drawn into it."},
        {LOG_LEVEL_WARN, "Render",
         "Pixel array 'pa' of 65 x 1 pixels refused, larger than this renderer's largest texture (64 x 64)."},
        {LOG_LEVEL_WARN, "Render",
         "Couldn't load image 'sprites/wide.png' (the file declares 65 x 1 pixels, larger than this renderer's "
         "largest texture (64 x 64)); drawing the fallback texture instead."},
    };
    // Exactly three warnings, one for each name, in the order each was first refused.
    EXPECT_EQ(lines, expected);
    // At the limit all three are made; the target's refusal is forgotten.
    ASSERT_NE(texture_render_target(&ctx, "rt", 64, 64), nullptr);
    // 64 is within the limit: the limit is inclusive.
    EXPECT_TRUE(texture_upload_argb(&ctx, "pa", 64, 1, row.data()));
    write_solid_png(root / "sprites/fits.png", 64, 1, kRed);
    EXPECT_NE(texture_lookup(&ctx, "sprites/fits.png").entry, nullptr);

    // The software renderer reports no maximum: the byte budget (1 GiB)
    // refuses what would otherwise crash inside SDL or be decoded for
    // nothing, from a header alone.
    ctx.reported_max_texture_w = ctx.reported_max_texture_h = 0;
    // Drains the log, so the per-name counts below start from zero.
    take_log();
    struct Case {
        int w, h;
        bool refused;
    };
    // 16384 x 16384 at four bytes a pixel is exactly 1073741824 bytes, the budget, and is allowed;
    // one more column, 16385 x 16384, goes over, as do 25000 x 25000 and 1 x 300000000.
    const Case targets[] = {{25000, 25000, true}, {16385, 16384, true}, {1, 300000000, true}, {16384, 16384, false}};
    for (const Case& c : targets) {
        std::string name = "t" + std::to_string(c.w) + "x" + std::to_string(c.h);
        // An empty string means the size is allowed; a refused size gets a non-empty reason.
        EXPECT_EQ(texture_size_refusal(&ctx, c.w, c.h).empty(), !c.refused) << name;
        // An allowed size is only checked here: making a 1 GiB texture proves nothing more.
        if (c.refused) {
            EXPECT_EQ(texture_render_target(&ctx, name.c_str(), static_cast<float>(c.w), static_cast<float>(c.h)),
                      nullptr)
                << name;
            // Each refused target is logged exactly once, under its own name.
            EXPECT_EQ(log_lines_mentioning("Render target '" + name + "' of"), 1) << name;
        }
    }
    // png_declaring writes a file whose header claims 20000 x 20000 pixels; 20000 * 20000 * 4 is
    // 1.6e9 bytes, over the budget, so it is refused before any decoding.
    std::ofstream(root / "sprites/huge.png", std::ios::binary) << png_declaring(20000, 20000);
    fake_now = 100000;
    EXPECT_EQ(texture_lookup(&ctx, "sprites/huge.png").entry, nullptr);
    lines = take_log(LOG_LEVEL_WARN);
    // The oversized image produces exactly one warning.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "Couldn't load image 'sprites/huge.png' (the file declares 20000 x 20000 pixels, more than the "
              "1073741824 bytes a texture may take); drawing the fallback texture instead.");
}

TEST_F(TextureTable, SpriteBoxesComeFromHeadersWithoutMakingTextures) {
    write_solid_png(root / "sprites/tall.png", 3, 5, kRed);
    struct Case {
        RenderContext* context;
        const char* path;
        int w, h;
    };
    // The size comes from the file even with no render context, and a missing file answers 256 x
    // 256, the fallback's size.
    const Case cases[] = {
        {&ctx, "sprites/tall.png", 3, 5},
        {nullptr, "sprites/tall.png", 3, 5},
        {&ctx, "sprites/missing.png", 256, 256},
        {nullptr, "sprites/missing.png", 256, 256},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        ASSERT_TRUE(texture_sprite_box(c.context, c.path, &w, &h)) << c.path;
        EXPECT_EQ(w, c.w) << c.path;
        EXPECT_EQ(h, c.h) << c.path;
    }
    // Size queries alone leave the name's texture null.
    EXPECT_EQ(texture_entry(&ctx, "sprites/tall.png")->texture, nullptr) << "no texture made for a size query";

    // Textures in the table answer with their own size: a render target's
    // pixels at the canvas scale.
    ctx.scale = 2;
    // At scale 2 a 30 x 40 target is 60 x 80 pixels, and that size replaces the file's 3 x 5
    // answer for this name.
    ASSERT_NE(texture_render_target(&ctx, "sprites/tall.png", 30, 40), nullptr);
    int w = 0, h = 0;
    ASSERT_TRUE(texture_sprite_box(&ctx, "sprites/tall.png", &w, &h));
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 80);
}

TEST_F(TextureTable, CursorsThatCannotBeMadeAreNotCached) {
    write_solid_png(root / "cursor.png", 8, 8, kWhite);
    // No video subsystem here, so SDL can make no cursor either way.
    EXPECT_EQ(cursor_for_image(&ctx, "missing.png", 0, 0), nullptr);
    // Neither a missing image nor an existing one yields a cursor here.
    EXPECT_EQ(cursor_for_image(&ctx, "cursor.png", 1, 1), nullptr);
    EXPECT_EQ(cursor_for_image(&ctx, nullptr, 0, 0), nullptr);
    // Failed cursors are not cached, so the cache stays empty.
    EXPECT_EQ(cursor_cache_size(&ctx), 0);
    bool known = true;
    // known tells whether the system name is recognised: false for "crosshair", true for "ibeam";
    // the ibeam call's cursor is not checked.
    EXPECT_EQ(cursor_for_system_name(&ctx, "crosshair", &known), nullptr);
    EXPECT_FALSE(known);
    cursor_for_system_name(&ctx, "ibeam", &known);
    EXPECT_TRUE(known);
}

// ---- Script side ------------------------------------------------------------

class TextureScript : public ScriptTest {
protected:
    // Mounts a fresh temporary directory the same way as the texture fixture, for the script
    // layer's file lookups.
    void SetUp() override {
        ScriptTest::SetUp();
        char tmpl[] = "/tmp/korvex-atlas-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        if (PHYSFS_isInit()) PHYSFS_deinit();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 1), 0);
        // Whatever the script layer writes (its puts log) stays in here.
        host.base_directory = root.string() + "/";
        // Points the host's directories into the temporary folder, so nothing written leaves it.
        host.game_directory = root.string();
    }
    void TearDown() override {
        // The file system is shut down before the base fixture's teardown, and the directory is
        // removed last.
        PHYSFS_deinit();
        ScriptTest::TearDown();
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(TextureScript, AtlasMapsEveryScaleToTheBestVariant) {
    for (const char* file : {"sprites/hero.png", "sprites/hero@200.png", "sprites/solo.png",
                             "sprites/mysprites/ship.png", "sprites/mysprites/ship@150.png",
                             "sprites/mysprites/ship@300.png", "sprites/.cache/x.png", "sprites/.cache/x@200.png",
                             "sprites/b.png", "sprites/b@2x.png"}) {
        write_solid_png(root / file, 2, 2, kRed);
    }
    // Each scale key names the file used for that scale. hero has only a 200 variant: 100 to 150
    // use the base, 200 and 400 use @200, and 250 and 300 fall back to the base.
    EXPECT_EQ(eval("$lumo.get_texture_atlas('sprites')['sprites/hero.png']"),
              "{:texture_100=>\"sprites/hero.png\", :texture_100_scale_enum=>100, "
              ":texture_125=>\"sprites/hero.png\", :texture_125_scale_enum=>100, "
              ":texture_150=>\"sprites/hero.png\", :texture_150_scale_enum=>100, "
              ":texture_200=>\"sprites/hero@200.png\", :texture_200_scale_enum=>200, "
              ":texture_250=>\"sprites/hero.png\", :texture_250_scale_enum=>100, "
              ":texture_300=>\"sprites/hero.png\", :texture_300_scale_enum=>100, "
              ":texture_400=>\"sprites/hero@200.png\", :texture_400_scale_enum=>200}");
    // Only the leading directory is cut from paths, so a folder whose name
    // contains it keeps its name.
    EXPECT_EQ(eval("a = $lumo.get_texture_atlas('/sprites/')['sprites/mysprites/ship.png']; "
                   "[a[:texture_150], a[:texture_200], a[:texture_300], a[:texture_400], a[:texture_250_scale_enum]]"),
              "[\"sprites/mysprites/ship@150.png\", \"sprites/mysprites/ship.png\", "
              "\"sprites/mysprites/ship@300.png\", \"sprites/mysprites/ship.png\", 100]");
    // Single files, hidden folders and variants (not bases) have no entry;
    // "b@2x" is not a variant, so b.png and b@2x.png are both bases of b.
    EXPECT_EQ(eval("$lumo.get_texture_atlas('sprites').keys.sort"),
              "[\"sprites/b.png\", \"sprites/b@2x.png\", \"sprites/hero.png\", \"sprites/mysprites/ship.png\"]");
    EXPECT_EQ(eval("d = $lumo.texture_atlas_describe('sprites', 'sprites/b@2x.png'); "
                   "[d[:atlas_name], d[:scale], d[:name], d[:extension], d[:relative_path]]"),
              "[\"b\", 100, \"b@2x\", \"png\", \"b@2x.png\"]");
}

// The table the engine builds at boot for an HD game was never built, so
// every sprite was queued as its 100 % image.
TEST_F(TextureScript, HdGamesQueueTheVariantOfTheCurrentScale) {
    for (const char* file : {"sprites/hero.png", "sprites/hero@200.png", "sprites/solo.png"}) {
        write_solid_png(root / file, 2, 2, kRed);
    }
    // scale_percent points at the local percent, so each case changes the resolving scale just by
    // assigning to it, without loading again.
    TextureAtlasTable table;
    int percent = 100;
    table.scale_percent = &percent;
    EXPECT_EQ(ffi_texture_atlas_load(&host, "sprites", &table), 1);
    // Installs the table so draw_resolve_sprite_path consults it.
    texture_atlas_install(&table);
    struct Case {
        int percent;
        const char* path;
        const char* queued;
        int32_t scale;
    };
    // solo has no variant, so it resolves to itself. A path that is already a variant is queued
    // unchanged, at scale 100.
    const Case cases[] = {
        {100, "sprites/hero.png", "sprites/hero.png", 100},     {150, "sprites/hero.png", "sprites/hero.png", 100},
        {200, "sprites/hero.png", "sprites/hero@200.png", 200}, {400, "sprites/hero.png", "sprites/hero@200.png", 200},
        {200, "sprites/solo.png", "sprites/solo.png", 100},     {200, "sprites/hero@200.png", "sprites/hero@200.png", 100},
    };
    for (const Case& c : cases) {
        percent = c.percent;
        DrawAtlasVariant queued = draw_resolve_sprite_path(DrawValue::string(c.path));
        EXPECT_EQ(queued.path, c.queued) << c.path << " at " << c.percent;
        EXPECT_EQ(queued.image_scale, c.scale) << c.path << " at " << c.percent;
    }
    // With no table installed, a path resolves to itself.
    texture_atlas_install(nullptr);
    EXPECT_EQ(draw_resolve_sprite_path(DrawValue::string("sprites/hero.png")).path, "sprites/hero.png");
}

TEST_F(TextureScript, AtlasDescriptionsAndDirectories) {
    struct Case {
        const char* path;
        const char* expected;  // [name, extension, atlas name, scale, directory name]
    };
    // Only the last dot splits off the extension: ".hidden" has none (nil) and README an empty
    // one. "@0125" yields atlas name "a" but scale 100, and "a@b@200" gets neither atlas name nor
    // scale.
    const Case cases[] = {
        {"sprites/a.png", "[\"a\", \"png\", \"a\", 100, \"sprites\"]"},
        {"sprites/a@125.png", "[\"a@125\", \"png\", \"a\", 125, \"sprites\"]"},
        {"sprites/a@0125.png", "[\"a@0125\", \"png\", \"a\", 100, \"sprites\"]"},
        {"sprites/a.b.png", "[\"a.b\", \"png\", \"a.b\", 100, \"sprites\"]"},
        {"sprites/.hidden", "[\".hidden\", nil, \".hidden\", 100, \"sprites\"]"},
        {"sprites/README", "[\"README\", \"\", \"README\", 100, \"sprites\"]"},
        {"sprites/x/a@b@200.png", "[\"a@b@200\", \"png\", nil, nil, \"sprites/x\"]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(std::string("d = $lumo.texture_atlas_describe('sprites', '") + c.path +
                       "'); [d[:name], d[:extension], d[:atlas_name], d[:scale], d[:directory_name]]"),
                  c.expected)
            << c.path;
    }
    struct Dir {
        const char* given;
        const char* used;
    };
    // Nil, blank, "./", "." and "a/../b" all resolve to "sprites"; surrounding blanks and slashes
    // are trimmed from "art", and a nested path is kept.
    const Dir dirs[] = {{"nil", "sprites"}, {"' '", "sprites"}, {"'./'", "sprites"}, {"'.'", "sprites"},
                        {"'a/../b'", "sprites"}, {"' /art/ '", "art"}, {"'art/big'", "art/big"}};
    for (const Dir& d : dirs) {
        EXPECT_EQ(eval(std::string("$lumo.texture_atlas_directory(") + d.given + ")"),
                  std::string("\"") + d.used + "\"")
            << d.given;
    }
    // A missing directory gives an empty atlas, also with the debug switch on.
    EXPECT_EQ(eval("$lumo.get_texture_atlas('nothing_here')"), "{}");
    // Turns on the debug switch by writing the command-line arguments hash directly.
    EXPECT_EQ(eval("$lumo.command_line.instance_variable_set(:@arguments, {debug_texture_atlases: nil}); "
                   "$lumo.get_texture_atlas('nothing_here')"),
              "{}");
}

TEST_F(TextureScript, PixelArrayModel) {
    // A new pixel array is 0 x 0 with no pixels; w and h read the same values as width and height.
    EXPECT_EQ(eval("p = Lumo::PixelArray.new; [p.width, p.height, p.w, p.h, p.pixels]"), "[0, 0, 0, 0, []]");
    // The pixel 0xFFFF0000 reads back as the non-negative integer 4294901760.
    EXPECT_EQ(eval("p = Lumo::PixelArray.new; p.w = 3; p.h = 2; p.pixels = [0xFFFF0000] * 6; "
                   "[p.width, p.height, p.pixels.length, p.pixels[0]]"),
              "[3, 2, 6, 4294901760]");
}

TEST_F(TextureScript, CalcSpriteBoxAnswersFromTheFile) {
    write_solid_png(root / "sprites/box.png", 7, 3, kRed);
    EXPECT_EQ(eval("FFI::Misc.new.calcspritebox('sprites/box.png')"), "[7, 3]");
    // A missing file answers 256 x 256, the same size texture_sprite_box gives.
    EXPECT_EQ(eval("FFI::Misc.new.calcspritebox('sprites/none.png')"), "[256, 256]");
}

}  // namespace
