// Texture lookup and glyph layout on SDL's software renderer: the per-sprite
// and per-label costs of the render side, without a window.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <physfs.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/render/font_table.hpp"
#include "engine/render/label_layout.hpp"
#include "engine/render/texture_table.hpp"
#include "engine/render/render_context.hpp"

namespace {

namespace fs = std::filesystem;

// A render context over a surface with the shipped font and a 16 × 16 image
// mounted from a temporary folder.
struct Fixture {
    // Render context whose renderer draws into the surface below; its texture and font tables are
    // created in the constructor and destroyed in the destructor.
    RenderContext ctx;
    SDL_Surface* surface = nullptr;
    fs::path root;

    Fixture() {
        SDL_Init(0);
        // mkdtemp rewrites the six X characters in place, so the template has to be a writable
        // array rather than a string literal.
        char tmpl[] = "/tmp/korvex-bench-XXXXXX";
        root = mkdtemp(tmpl);
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "font.ttf");
        SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(image, nullptr, SDL_MapRGBA(image->format, 200, 100, 50, 255));
        SDL_SaveBMP(image, (root / "dot.bmp").c_str());
        SDL_FreeSurface(image);
        PHYSFS_init(nullptr);
        // Mounts the folder at the root of the search path (the final 1 appends it), so lookups
        // reach "font.ttf" and "dot.bmp" by bare name.
        PHYSFS_mount(root.c_str(), nullptr, 1);
        surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_RGBA32);
        // A software renderer over the 1280 × 720 surface needs no window.
        ctx.renderer = SDL_CreateSoftwareRenderer(surface);
        texture_table_create(&ctx);
        font_table_create(&ctx);
        font_table_load_default(&ctx);
    }
    // Tears down in reverse order of creation: the tables before the renderer they use, the file
    // system before its folder is removed.
    ~Fixture() {
        font_table_destroy(&ctx);
        texture_table_destroy(&ctx);
        SDL_DestroyRenderer(ctx.renderer);
        SDL_FreeSurface(surface);
        PHYSFS_deinit();
        fs::remove_all(root);
    }
};

Fixture& fixture() {
    // Built on the first benchmark's call and shared by all of them until program exit.
    static Fixture f;
    return f;
}

void BM_TextureLookupLoaded(benchmark::State& state) {
    Fixture& f = fixture();
    // The first lookup runs outside the timed loop, so the loop measures repeated lookups of the
    // same name.
    texture_lookup(&f.ctx, "dot.bmp");
    for (auto _ : state) benchmark::DoNotOptimize(texture_lookup(&f.ctx, "dot.bmp").texture);
}
BENCHMARK(BM_TextureLookupLoaded);

void BM_TextureLookupMissing(benchmark::State& state) {
    Fixture& f = fixture();
    texture_lookup(&f.ctx, "missing.png");
    for (auto _ : state) benchmark::DoNotOptimize(texture_lookup(&f.ctx, "missing.png").texture);
}
BENCHMARK(BM_TextureLookupMissing);

void BM_LabelMeasure(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string text = "Hello from Korvex Lumo 12345";
    float w = 0, h = 0;
    for (auto _ : state) {
        label_measure(&f.ctx, text.c_str(), text.size(), 0, nullptr, &w, &h);
        benchmark::DoNotOptimize(w);
    }
    // Items are bytes of text, 28 per call here.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LabelMeasure);

void BM_LabelDraw(benchmark::State& state) {
    Fixture& f = fixture();
    LabelDraw label;
    label.text = "label 12345";
    // Must equal the 11 characters of the text; the items counted below use the same 11.
    label.length = 11;
    label.x = 100;
    label.y = 100;
    for (auto _ : state) label_draw(&f.ctx, label);
    state.SetItemsProcessed(state.iterations() * 11);
}
BENCHMARK(BM_LabelDraw);

}  // namespace
