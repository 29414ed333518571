// Images, pixel arrays, screenshot files and text as a game meets them: small
// games draw, write screenshots or measurements, and the tests read the
// files back. Runs under SDL's dummy video driver (software renderer).
#include <lodepng.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "engine_fixture.hpp"
#include "test_colours.hpp"

namespace {

namespace fs = std::filesystem;


// A second face for the font tests: it ships in the same Debian package as
// the default font (see scripts/setup).
constexpr const char* kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The default font's design numbers (DejaVu Sans, units per em 2048): the
// vertical extent ascent - descent is 1901 + 483 and there is no line gap;
// "H" has the outline box x 201..1339, y 0..1493 and advance 1540; "A" and
// "V" kern by -131.
constexpr double kAscent = 1901, kDescent = -483;
constexpr double kCapHeight = 1493;
constexpr double kHAdvance = 1540, kHLeft = 201, kHRight = 1339;
constexpr double kKernAV = -131;


// The bounding box of every pixel in an area that differs from the
// background; empty when there is none.
struct InkBox {
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

std::ostream& operator<<(std::ostream& out, const InkBox& b) {
    if (b.empty()) return out << "(no ink)";
    return out << "(columns " << b.left << "-" << b.right << ", rows " << b.top << "-" << b.bottom << ")";
}

InkBox ink_box(const PngImage& shot, int x, int y, int w, int h, PngPixel background = kBlack) {
    InkBox box;
    for (int j = y; j < y + h; j++) {
        for (int i = x; i < x + w; i++) {
            if (shot.at(static_cast<unsigned>(i), static_cast<unsigned>(j)) == background) continue;
            box.left = std::min(box.left, i);
            box.right = std::max(box.right, i);
            box.top = std::min(box.top, j);
            box.bottom = std::max(box.bottom, j);
        }
    }
    return box;
}

// Two areas of the same picture hold the same pixels.
::testing::AssertionResult same_pixels(const PngImage& shot, unsigned ax, unsigned ay, unsigned bx, unsigned by,
                                       unsigned w, unsigned h) {
    for (unsigned j = 0; j < h; j++) {
        for (unsigned i = 0; i < w; i++) {
            PngPixel a = shot.at(ax + i, ay + j), b = shot.at(bx + i, by + j);
            if (!(a == b)) {
                return ::testing::AssertionFailure() << "(" << ax + i << ", " << ay + j << ") is " << a << " but ("
                                                     << bx + i << ", " << by + j << ") is " << b;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The fallback texture's own pixel (x, y), y counted from the top.
PngPixel fallback_pixel(unsigned x, unsigned y) {
    if (x == 0 || y == 0 || x == 255 || y == 255) return kRed;
    return ((y / 16) + ((x + 15) / 16)) % 2 == 1 ? kWhite : kBlack;
}

// Compares an area with the fallback texture drawn at a whole-number scale,
// pixel by pixel.
::testing::AssertionResult is_fallback_at(const PngImage& shot, unsigned left, unsigned top, unsigned scale = 1) {
    if (!shot.ok()) return ::testing::AssertionFailure() << shot.error;
    for (unsigned y = 0; y < 256 * scale; y++) {
        for (unsigned x = 0; x < 256 * scale; x++) {
            PngPixel want = fallback_pixel(x / scale, y / scale), got = shot.at(left + x, top + y);
            if (!(want == got)) {
                return ::testing::AssertionFailure() << "fallback pixel (" << x / scale << ", " << y / scale
                                                     << ") at (" << left + x << ", " << top + y << ") is " << got
                                                     << ", expected " << want;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class TexturesAndLabels : public EngineTest {
protected:
    void write_metadata() {
        write_file("game/metadata/game_metadata.txt",
                   "devid=t\ndevtitle=T\ngameid=textures\ngametitle=Textures Test\nversion=1\n");
    }

    // A game whose tick runs `body` (args in scope) and quits at quit_tick at
    // the latest.
    void write_game(const std::string& body, int quit_tick) {
        write_metadata();
        write_file("game/app/main.rb", "def tick args\n" + body +
                                           "\n  $lumo.request_quit if Kernel.tick_count == " +
                                           std::to_string(quit_tick) + "\nend\n");
    }

    // A game that draws `body` every tick and, at tick 5, takes a screenshot
    // of the whole canvas into shots/frame.png.
    void write_drawing_game(const std::string& body) {
        write_game(body + R"(
  if Kernel.tick_count == 5
    args.outputs.screenshots << { path: 'shots/frame.png', x: 0, y: 0, w: 1280, h: 720, a: 255 }
  end)",
                   25);
    }

    void write_image(const std::string& path, unsigned w, unsigned h, PngPixel colour) {
        std::string png = encode_png(w, h, [&](unsigned, unsigned) { return colour; });
        ASSERT_FALSE(png.empty());
        write_file(path, png);
    }

    void run_game() {
        GameRun r = run({.args = {"game"}, .timeout_seconds = 20});
        ASSERT_TRUE(r.exited) << r.err;
        ASSERT_EQ(r.exit_status, 0) << r.err << read_file("logs/textures.log");
    }

    PngImage run_for_screenshot() {
        run_game();
        PngImage shot = read_png("game/shots/frame.png");
        EXPECT_TRUE(shot.ok()) << shot.error << "\n" << read_file("logs/textures.log");
        EXPECT_EQ(shot.width, 1280u);
        EXPECT_EQ(shot.height, 720u);
        return shot;
    }
};

// ---- Images ------------------------------------------------------------------------------------

TEST_F(TexturesAndLabels, MissingImageDrawsTheFallbackUntilTheFileAppears) {
    // The render thread may run a few frames behind the game, so the game
    // puts the image in place only once the screenshot file shows that the
    // frame with the missing image has been drawn (the write directory is
    // readable through the game's file access), then looks again 1.5 s
    // later: the engine tries a missing image again about once a second.
    write_image("game/data/red.png", 16, 16, kRed);
    write_game(R"(
  args.outputs.background_color = [0, 0, 64]
  args.outputs.sprites << { x: 100, y: 100, w: 256, h: 256, path: 'sprites/late.png' }
  args.outputs.sprites << { x: 400, y: 100, w: 512, h: 512, path: 'sprites/late.png' }
  t = Kernel.tick_count
  if t == 3
    args.outputs.screenshots << { path: 'shots/missing.png', x: 0, y: 0, w: 1280, h: 720, a: 255 }
  end
  if !$written && t > 3 && $lumo.stat_file('shots/missing.png')
    $lumo.write_file('sprites/late.png', $lumo.read_file('data/red.png'))
    $written = t
  end
  if $written && t == $written + 90
    args.outputs.screenshots << { path: 'shots/appeared.png', x: 0, y: 0, w: 1280, h: 720, a: 255 }
  end
  $lumo.request_quit if $written && t == $written + 92
)",
               600);
    run_game();
    ASSERT_TRUE(file_exists("game/sprites/late.png"));

    PngImage missing = read_png("game/shots/missing.png");
    ASSERT_TRUE(missing.ok()) << missing.error;
    // 1:1 at columns 100-355, rows 364-619: every pixel of the checkerboard.
    EXPECT_TRUE(is_fallback_at(missing, 100, 364));
    EXPECT_TRUE(missing.area_is(99, 364, 1, 256, kNavy));
    EXPECT_TRUE(missing.area_is(356, 364, 1, 256, kNavy));
    // Doubled at columns 400-911, rows 108-619.
    EXPECT_TRUE(is_fallback_at(missing, 400, 108, 2));

    PngImage appeared = read_png("game/shots/appeared.png");
    ASSERT_TRUE(appeared.ok()) << appeared.error;
    EXPECT_TRUE(appeared.area_is(100, 364, 256, 256, kRed));
    EXPECT_TRUE(appeared.area_is(400, 108, 512, 512, kRed));
}

TEST_F(TexturesAndLabels, ResetSpriteReloadsAChangedFile) {
    write_image("game/sprites/swap.png", 8, 8, kRed);
    write_image("game/data/green.png", 8, 8, kGreen);
    // The file changes once a screenshot shows the image has been drawn
    // (and so loaded); only the reset makes the engine read it again.
    write_game(R"(
  args.outputs.background_color = [0, 0, 0]
  args.outputs.sprites << { x: 100, y: 100, w: 64, h: 64, path: 'sprites/swap.png' }
  t = Kernel.tick_count
  if t == 1
    args.outputs.screenshots << { path: 'shots/loaded.png', x: 100, y: 100, w: 64, h: 64, a: 255 }
  end
  if !$written && t > 1 && $lumo.stat_file('shots/loaded.png')
    $lumo.write_file('sprites/swap.png', $lumo.read_file('data/green.png'))
    $written = t
  end
  w = $written || 1000
  if t == w + 3
    args.outputs.screenshots << { path: 'shots/cached.png', x: 0, y: 0, w: 1280, h: 720, a: 255 }
  end
  $lumo.reset_sprite('sprites/swap.png') if t == w + 5
  $lumo.reset_sprite('') if t == w + 6
  if t == w + 9
    args.outputs.screenshots << { path: 'shots/reloaded.png', x: 0, y: 0, w: 1280, h: 720, a: 255 }
  end
  $lumo.request_quit if t == w + 12)",
               600);
    run_game();
    EXPECT_TRUE(read_png("game/shots/loaded.png").area_is(0, 0, 64, 64, kRed));
    PngImage cached = read_png("game/shots/cached.png");
    ASSERT_TRUE(cached.ok()) << cached.error;
    // Loaded once, kept: the new file is not looked at until the reset.
    EXPECT_TRUE(cached.area_is(100, 556, 64, 64, kRed));
    PngImage reloaded = read_png("game/shots/reloaded.png");
    ASSERT_TRUE(reloaded.ok()) << reloaded.error;
    EXPECT_TRUE(reloaded.area_is(100, 556, 64, 64, kGreen));
}

// ---- Pixel arrays --------------------------------------------------------------------------------

TEST_F(TexturesAndLabels, PixelArrayDrawsScaledAndAMalformedOneIsSkipped) {
    // Registered every tick (the registry empties before each tick). The
    // malformed one is registered first and must not disturb the other.
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 0]
  bad = args.pixel_array(:bad)
  bad.width = 2
  bad.height = 2
  bad.pixels = [0xFF00FF00, 0xFF00FF00, 0xFF00FF00]
  pa = args.pixel_array(:pa)
  pa.w = 2
  pa.h = 2
  pa.pixels = [0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF]
  args.outputs.sprites << { x: 100, y: 100, w: 100, h: 100, path: 'pa' }
  args.outputs.sprites << { x: 400, y: 100, w: 256, h: 256, path: 'bad' })");
    PngImage shot = run_for_screenshot();
    // Columns 100-199, rows 520-619; the first pixel is the top-left one.
    EXPECT_TRUE(shot.area_is(100, 520, 50, 50, kRed));
    EXPECT_TRUE(shot.area_is(150, 520, 50, 50, kGreen));
    EXPECT_TRUE(shot.area_is(100, 570, 50, 50, kBlue));
    // Alpha 0x80 over black.
    EXPECT_TRUE(shot.area_is(150, 570, 50, 50, {128, 128, 128}, 1));
    EXPECT_TRUE(shot.area_is(200, 520, 1, 100, kBlack));
    // Never uploaded: the name resolves to nothing and draws the fallback.
    EXPECT_TRUE(is_fallback_at(shot, 400, 364));
}

// ---- Screenshot files ----------------------------------------------------------------------------

// The colour type and bit depth the PNG file itself declares.
std::string png_format(const std::string& bytes) {
    unsigned w = 0, h = 0;
    lodepng::State state;
    if (lodepng_inspect(&w, &h, &state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 0) {
        return "not a PNG";
    }
    std::ostringstream out;
    out << "colour type " << state.info_png.color.colortype << ", " << state.info_png.color.bitdepth << " bits";
    return out.str();
}

TEST_F(TexturesAndLabels, ScreenshotFilesWholeAndPartial) {
    // An opaque, single-coloured picture still comes out as 8-bit RGBA.
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 64]
  args.outputs.solids << { x: 100, y: 100, w: 50, h: 50, r: 255, g: 0, b: 0 }
  if Kernel.tick_count == 5
    args.outputs.screenshots << { path: 'shots/deep/er/whole.png', x: 0, y: 0, w: 1280, h: 720, a: 255 }
    args.outputs.screenshots << { path: 'shots/part.png', x: 90, y: 90, w: 70, h: 70, a: 255 }
    args.outputs.screenshots << { path: 'shots/plain.png', x: 600, y: 300, w: 20, h: 10, a: 255 }
  end)");
    run_game();

    PngImage whole = read_png("game/shots/deep/er/whole.png");
    ASSERT_TRUE(whole.ok()) << whole.error;
    EXPECT_EQ(whole.width, 1280u);
    EXPECT_EQ(whole.height, 720u);
    EXPECT_TRUE(whole.area_is(100, 570, 50, 50, kRed));
    EXPECT_TRUE(whole.area_is(0, 0, 1280, 570, kNavy));
    for (const char* path : {"game/shots/deep/er/whole.png", "game/shots/plain.png"}) {
        EXPECT_EQ(png_format(read_file(path)), "colour type 6, 8 bits") << path;
    }

    // Canvas x 90-159, y 90-159: the red square with a 10-unit margin, rows
    // from the top.
    PngImage part = read_png("game/shots/part.png");
    ASSERT_TRUE(part.ok()) << part.error;
    EXPECT_EQ(part.width, 70u);
    EXPECT_EQ(part.height, 70u);
    EXPECT_TRUE(part.area_is(10, 10, 50, 50, kRed));
    EXPECT_TRUE(part.area_is(0, 0, 70, 10, kNavy));
    EXPECT_TRUE(part.area_is(0, 60, 70, 10, kNavy));
    EXPECT_TRUE(part.area_is(0, 10, 10, 50, kNavy));
    EXPECT_TRUE(part.area_is(60, 10, 10, 50, kNavy));

    PngImage plain = read_png("game/shots/plain.png");
    ASSERT_TRUE(plain.ok()) << plain.error;
    EXPECT_EQ(plain.width, 20u);
    EXPECT_EQ(plain.height, 10u);
    EXPECT_TRUE(plain.area_is(0, 0, 20, 10, kNavy));
}

TEST_F(TexturesAndLabels, ScreenshotColourKeyAndTolerance) {
    // Four squares on black: pure black, (3, 3, 3), (10, 10, 10) and red.
    // The key is r, g, b with a as the alpha it gives; angle is the
    // tolerance.
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 0]
  args.outputs.solids << { x: 120, y: 100, w: 20, h: 20, r: 3, g: 3, b: 3 }
  args.outputs.solids << { x: 140, y: 100, w: 20, h: 20, r: 10, g: 10, b: 10 }
  args.outputs.solids << { x: 160, y: 100, w: 20, h: 20, r: 255, g: 0, b: 0 }
  if Kernel.tick_count == 5
    [
      ['exact',    { r: 0, g: 0, b: 0, a: 0 }],
      ['within5',  { r: 0, g: 0, b: 0, a: 0, angle: 5 }],
      ['half',     { r: 0, g: 0, b: 0, a: 128, angle: 3 }],
      ['clamped',  { r: 300, g: -40, b: 0, a: 0.5 }],
      ['over255',  { r: 255, g: 0, b: 0, a: 999 }],
      ['nokey',    { r: 0, g: 0, b: 0, a: 255 }],
    ].each do |name, key|
      args.outputs.screenshots << { path: "shots/key_#{name}.png", x: 100, y: 100, w: 80, h: 20 }.merge(key)
    end
  end)");
    run_game();
    struct Case {
        const char* name;
        int black, grey3, grey10, red;  // the alpha each square comes out with
    } cases[] = {
        {"exact", 0, 255, 255, 255},     // only pure black matches
        {"within5", 0, 0, 255, 255},     // +-5 takes (3, 3, 3) too
        {"half", 128, 128, 255, 255},    // the key alpha need not be 0
        {"clamped", 255, 255, 255, 0},   // the key clamps to (255, 0, 0); alpha below 1 is 0
        {"over255", 255, 255, 255, 255}, // alpha clamps to 255
        {"nokey", 255, 255, 255, 255},   // opaque key alpha changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngImage shot = read_png(std::string("game/shots/key_") + c.name + ".png");
        ASSERT_TRUE(shot.ok()) << shot.error;
        ASSERT_EQ(shot.width, 80u);
        ASSERT_EQ(shot.height, 20u);
        // The colours stay; only the alpha changes.
        EXPECT_TRUE(shot.area_is(0, 0, 20, 20, {0, 0, 0, c.black}));
        EXPECT_TRUE(shot.area_is(20, 0, 20, 20, {3, 3, 3, c.grey3}));
        EXPECT_TRUE(shot.area_is(40, 0, 20, 20, {10, 10, 10, c.grey10}));
        EXPECT_TRUE(shot.area_is(60, 0, 20, 20, {255, 0, 0, c.red}));
    }
}

TEST_F(TexturesAndLabels, RefusedScreenshotPathsWriteNothing) {
    // Each refused path would land on a folder of its own if it were
    // written; "fine.png" shows the frame did take its screenshots.
    const std::string escaped = root().filename().string() + "-escaped";
    const std::string absolute = (root() / "absolute" / "shot.png").string();
    const std::vector<std::string> refused = {
        absolute,
        "../" + escaped + "/shot.png",
        "up/../../" + escaped + "/shot.png",
        "inside/../shot.png",
        "dotdot/..",
    };
    std::string list;
    for (const std::string& p : refused) list += "'" + p + "', ";
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 64]
  if Kernel.tick_count == 5
    [)" + list + R"('fine.png'].each do |p|
      args.outputs.screenshots << { path: p, x: 600, y: 300, w: 100, h: 100, a: 255 }
    end
  end)");
    run_game();
    const fs::path outside = root().parent_path() / escaped;
    bool escaped_exists = fs::exists(outside);
    std::error_code ec;
    fs::remove_all(outside, ec);

    EXPECT_TRUE(read_png("game/fine.png").area_is(0, 0, 100, 100, kNavy));
    EXPECT_FALSE(escaped_exists) << outside;
    for (const char* dir : {"absolute", "up", "inside", "dotdot", "shot.png"}) {
        EXPECT_FALSE(file_exists(dir)) << dir;
        EXPECT_FALSE(file_exists(std::string("game/") + dir)) << dir;
    }
}

// ---- Labels: measuring ---------------------------------------------------------------------------

class Measures : public TexturesAndLabels {
protected:
    // Runs `calls` (lines of `m.call 'key', text, size_enum[, font]`) at tick 1
    // and reads back each key's width and height.
    std::map<std::string, std::pair<double, double>> measure(const std::string& calls) {
        write_game(R"(
  if Kernel.tick_count == 1
    out = []
    m = lambda do |key, *a|
      w, h = $lumo.calcstringbox(*a)
      out << "#{key} #{w} #{h}"
    end
)" + calls + R"(
    $lumo.write_file('measures.txt', out.join("\n") + "\n")
  end)",
                   2);
        std::map<std::string, std::pair<double, double>> result;
        run_game();
        if (HasFatalFailure()) return result;
        std::istringstream in(read_file("game/measures.txt"));
        std::string key;
        double w = 0, h = 0;
        while (in >> key >> w >> h) result[key] = {w, h};
        return result;
    }
};

TEST_F(Measures, HeightsFollowTheSizeEnum) {
    // P = truncate(2 * size_enum + 22); the font has no line gap, so the
    // height is P and does not depend on the text.
    const struct {
        const char* key;
        const char* size_enum;
        double height;
    } cases[] = {{"s0", "0", 22},   {"s1", "1", 24},       {"sm1", "-1", 20},  {"s05", "0.5", 23},
                 {"sm075", "-0.75", 20}, {"sm5", "-5", 12}, {"s10", "10", 42}, {"int", "3", 28}};
    std::string calls;
    for (const auto& c : cases) calls += "    m.call '" + std::string(c.key) + "', 'Hello', " + c.size_enum + "\n";
    calls += "    m.call 'empty', '', 0\n    m.call 'default', 'Hello'\n";
    auto got = measure(calls);
    for (const auto& c : cases) {
        ASSERT_TRUE(got.count(c.key)) << c.key;
        EXPECT_NEAR(got[c.key].second, c.height, 1e-4) << c.key;
    }
    // Wider for larger sizes; the default size is 0.
    EXPECT_LT(got["sm5"].first, got["s0"].first);
    EXPECT_LT(got["s0"].first, got["s1"].first);
    EXPECT_EQ(got["default"], got["s0"]);
    // An empty text: no width, still the line height.
    EXPECT_EQ(got["empty"].first, 0);
    EXPECT_NEAR(got["empty"].second, 22, 1e-4);
}

TEST_F(Measures, WidthsKerningAndInvalidText) {
    write_file("game/fonts/mono.ttf", std::string());
    ASSERT_TRUE(fs::exists(kMonoFont)) << kMonoFont;
    fs::copy_file(kMonoFont, root() / "game/fonts/mono.ttf", fs::copy_options::overwrite_existing);
    auto got = measure(R"(
    m.call 'H', 'H', 0
    m.call 'HHH', 'HHH', 0
    m.call 'A', 'A', 0
    m.call 'V', 'V', 0
    m.call 'AV', 'AV', 0
    m.call 'bad_byte', "A\xFFV", 0
    m.call 'truncated', "A\xE2\x82V", 0
    m.call 'surrogate', "A\xED\xA0\x80V", 0
    m.call 'too_large', "A\xF4\x90\x80\x80V", 0
    m.call 'overlong', "A\xE0\x80\x80V", 0
    m.call 'unmapped', "A\xF4\x8F\xBF\xBDV", 0
    m.call 'ill', 'ill', 0
    m.call 'ill_missing_font', 'ill', 0, 'fonts/none.ttf'
    m.call 'ill_missing_again', 'ill', 0, 'fonts/none.ttf'
    m.call 'ill_mono', 'ill', 0, 'fonts/mono.ttf'
    m.call 'ill_nil_font', 'ill', 0, nil
)");
    ASSERT_EQ(got.size(), 16u);
    // Each advance is truncated to hundredths: H is 1540 * 22 / 2384.
    double h_advance = std::trunc(100 * kHAdvance * 22 / (kAscent - kDescent)) / 100;
    EXPECT_NEAR(got["H"].first, h_advance, 1e-4);
    EXPECT_NEAR(got["HHH"].first, 3 * h_advance, 1e-4);
    // A kerned pair is closer than its two advances, by the pair's kerning
    // at the text's scale.
    EXPECT_NEAR(got["A"].first + got["V"].first - got["AV"].first, -kKernAV * 22 / (kAscent - kDescent), 1e-3);
    // Bytes that are not UTF-8 measure 0 and kern with nothing, as a code
    // point the font does not have.
    for (const char* key : {"bad_byte", "truncated", "surrogate", "too_large", "overlong", "unmapped"}) {
        EXPECT_NEAR(got[key].first, got["A"].first + got["V"].first, 1e-4) << key;
        EXPECT_NEAR(got[key].second, 22, 1e-4) << key;
    }
    // A font file that does not exist measures with the default font, every
    // time; one that exists measures with itself.
    EXPECT_EQ(got["ill_missing_font"], got["ill"]);
    EXPECT_EQ(got["ill_missing_again"], got["ill"]);
    EXPECT_EQ(got["ill_nil_font"], got["ill"]);
    EXPECT_GT(got["ill_mono"].first, got["ill"].first + 5);
}

// ---- Labels: drawing -----------------------------------------------------------------------------

// The pixel size and the rows an "H" covers, counted from the top of the
// canvas, for a label at canvas y with the given size and vertical
// alignment; the baseline lies truncate(ascent * scale) below the line
// box's top, and the line box (P high, no line gap) hangs from y, is
// centred on it or stands on it.
struct HRows {
    int top, bottom;
};

HRows h_rows(double size_enum, int valign, int y) {
    int p = static_cast<int>(std::trunc(2 * size_enum)) + 22;
    double f = p / (kAscent - kDescent);
    int baseline = (720 - y) + static_cast<int>(std::trunc(kAscent * f));
    if (valign == 0) baseline -= p;
    if (valign == 1) baseline -= p / 2;
    return {baseline - static_cast<int>(std::ceil(kCapHeight * f)), baseline - 1};
}

TEST_F(TexturesAndLabels, LabelSizesAndVerticalAlignment) {
    const struct {
        double size_enum;
        int valign;  // -1: not given
    } cases[] = {{0, -1}, {1, -1}, {-5, -1}, {10, -1}, {0.5, -1}, {10, 2}, {10, 1}, {10, 0}, {10, 7}, {-0.75, 2}};
    std::string body = "  args.outputs.background_color = [0, 0, 0]\n";
    for (size_t i = 0; i < std::size(cases); i++) {
        std::ostringstream label;
        label << "  args.outputs.labels << { x: " << 40 + i * 120 << ", y: 400, text: 'H', size_enum: "
              << cases[i].size_enum << ", r: 255, g: 255, b: 255";
        if (cases[i].valign >= 0) label << ", vertical_alignment_enum: " << cases[i].valign;
        label << " }\n";
        body += label.str();
    }
    write_drawing_game(body);
    PngImage shot = run_for_screenshot();
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(testing::Message() << "size_enum " << cases[i].size_enum << ", vertical alignment "
                                        << cases[i].valign);
        int x = 40 + static_cast<int>(i) * 120;
        InkBox ink = ink_box(shot, x - 10, 200, 110, 300);
        HRows want = h_rows(cases[i].size_enum, cases[i].valign < 0 ? 2 : cases[i].valign, 400);
        EXPECT_EQ(ink.top, want.top) << ink;
        EXPECT_EQ(ink.bottom, want.bottom) << ink;
        // Left-aligned: the ink starts at the left side bearing.
        double f = (static_cast<int>(std::trunc(2 * cases[i].size_enum)) + 22) / (kAscent - kDescent);
        EXPECT_EQ(ink.left, x + static_cast<int>(std::floor(kHLeft * f))) << ink;
        EXPECT_EQ(ink.right, x + static_cast<int>(std::ceil(kHRight * f)) - 1) << ink;
    }
}

TEST_F(TexturesAndLabels, LabelAlignment) {
    // "HH" at size 10 (42 pixels), every label's anchor at x 640: H's side
    // bearings are equal, so its ink is centred within its advances.
    std::string body = "  args.outputs.background_color = [0, 0, 0]\n";
    const int alignments[] = {0, 1, 2, 5, -1};
    for (size_t i = 0; i < std::size(alignments); i++) {
        body += "  args.outputs.labels << { x: 640, y: " + std::to_string(650 - 100 * i) +
                ", text: 'HH', size_enum: 10, r: 255, g: 255, b: 255" +
                (alignments[i] >= 0 ? ", alignment_enum: " + std::to_string(alignments[i]) : std::string()) +
                " }\n";
    }
    write_drawing_game(body);
    PngImage shot = run_for_screenshot();
    InkBox ink[std::size(alignments)];
    for (size_t i = 0; i < std::size(alignments); i++) {
        ink[i] = ink_box(shot, 400, 70 + 100 * static_cast<int>(i), 480, 100, kBlack);
        ASSERT_FALSE(ink[i].empty()) << alignments[i];
    }
    const double f = 42 / (kAscent - kDescent);
    const double width = 2 * kHAdvance * f;
    // Left: x is the left end of the text.
    EXPECT_EQ(ink[0].left, 640 + static_cast<int>(std::floor(kHLeft * f))) << ink[0];
    // Centre: the ink is centred on x.
    EXPECT_NEAR((ink[1].left + ink[1].right + 1) / 2.0, 640, 1.0) << ink[1];
    EXPECT_NEAR(ink[1].left, ink[0].left - width / 2, 1.0) << ink[1];
    // Right: x is the right end of the text, the ink stops a bearing short.
    EXPECT_NEAR(ink[2].right + 1, 640 - (kHAdvance - kHRight) * f, 1.0) << ink[2];
    EXPECT_NEAR(ink[2].left, ink[0].left - width, 1.0) << ink[2];
    // Other values, and none, align left.
    for (size_t i : {3u, 4u}) {
        EXPECT_EQ(ink[i].left, ink[0].left) << alignments[i];
        EXPECT_EQ(ink[i].right, ink[0].right) << alignments[i];
    }
}

TEST_F(TexturesAndLabels, LabelKerningInvalidTextAndMissingFont) {
    ASSERT_TRUE(fs::exists(kMonoFont)) << kMonoFont;
    write_file("game/fonts/mono.ttf", std::string());
    fs::copy_file(kMonoFont, root() / "game/fonts/mono.ttf", fs::copy_options::overwrite_existing);
    // Size 20 (62 pixels); each row of labels is 100 units below the last.
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 0]
  l = { size_enum: 20, r: 255, g: 255, b: 255 }
  a_width = $lumo.calcstringbox('A', 20)[0]
  args.outputs.labels << l.merge(x: 100, y: 700, text: 'AV')
  args.outputs.labels << l.merge(x: 100, y: 600, text: 'A')
  args.outputs.labels << l.merge(x: 100 + a_width, y: 600, text: 'V')
  ["A\xFFV", "A\xE2\x82V", "A\xED\xA0\x80V"].each_with_index do |text, i|
    args.outputs.labels << l.merge(x: 100 + i * 400, y: 500, text: text)
    args.outputs.labels << l.merge(x: 100 + i * 400, y: 400, text: "A\xF4\x8F\xBF\xBDV")
  end
  args.outputs.labels << l.merge(x: 100, y: 300, text: 'Hello')
  args.outputs.labels << l.merge(x: 100, y: 200, text: 'Hello', font: 'fonts/none.ttf')
  args.outputs.labels << l.merge(x: 600, y: 300, text: 'Hello', font: 'fonts/mono.ttf'))");
    PngImage shot = run_for_screenshot();

    // Kerned: V's ink ends about 3.4 pixels (131 units) further left than
    // when V is drawn at A's full advance.
    InkBox kerned = ink_box(shot, 90, 20, 500, 90);
    InkBox apart = ink_box(shot, 90, 120, 500, 90);
    ASSERT_FALSE(kerned.empty());
    ASSERT_FALSE(apart.empty());
    EXPECT_EQ(kerned.left, apart.left);
    EXPECT_NEAR(apart.right - kerned.right, -kKernAV * 62 / (kAscent - kDescent), 1.0)
        << kerned << " " << apart;

    // A stray byte, a truncated sequence and a surrogate each draw as one
    // code point the font does not have (U+10FFFD, its missing-glyph box),
    // and the text after them still draws.
    for (unsigned column : {90u, 490u, 890u}) {
        SCOPED_TRACE(column);
        InkBox bad = ink_box(shot, column, 220, 380, 90);
        ASSERT_FALSE(bad.empty());
        EXPECT_TRUE(same_pixels(shot, column, 200, column, 300, 380, 100));
        // A, the box (advance 1229 units) and V.
        EXPECT_NEAR(bad.right - bad.left, (1401 + 1229 + 1384 - 16) * 62 / (kAscent - kDescent), 2.0) << bad;
    }

    // A label font that does not exist draws as the default font.
    InkBox plain = ink_box(shot, 90, 420, 500, 90);
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(same_pixels(shot, 90, 400, 90, 500, 500, 100));
    // The control: an existing font does draw differently.
    EXPECT_FALSE(same_pixels(shot, 90, 400, 590, 400, 500, 100));
    EXPECT_FALSE(ink_box(shot, 590, 420, 500, 90).empty());
}

// ---- The default font at start-up -------------------------------------------------------------

TEST_F(TexturesAndLabels, BadDefaultFontFailsStartup) {
    write_metadata();
    write_file("game/app/main.rb", "def tick args\nend\n");
    const std::string real_font = read_file("font.ttf");
    ASSERT_GT(real_font.size(), 4096u);
    const struct {
        const char* name;
        bool remove;
        std::string content;
        std::string reason;
    } cases[] = {
        {"missing", true, "", "Couldn't load 'font.ttf': not found"},
        {"not a font", false, std::string(2000, 'x'), "Font 'font.ttf' is bogus or corrupt"},
        {"cut short", false, real_font.substr(0, 4096), "Font 'font.ttf' is bogus or corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root() / "font.ttf");
        if (!c.remove) write_file("font.ttf", c.content);
        GameRun r = run({.args = {"game"}, .timeout_seconds = 30});
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "\n\nStartup failure!:\nCouldn't create render context: " + c.reason + "\n\n");
    }
}

}  // namespace
