// Drawing as a game sees it: small games draw, take a screenshot of the
// whole canvas, and the tests read the PNG back pixel by pixel. Runs under
// SDL's dummy video driver, so the picture comes from the software renderer.
#include <string>

#include "engine_fixture.hpp"
#include "test_colours.hpp"

namespace {


// Cell (cx, cy) of the 4 x 4 fixture grid, counted from the top-left.
PngPixel cell_colour(unsigned cx, unsigned cy) { return {static_cast<int>(20 + cx * 60), static_cast<int>(20 + cy * 60), 100}; }


// The screenshot is taken at this tick; the game quits well after it, so the
// render thread has executed the frame by then.
constexpr int kShotTick = 5;

class Render : public EngineTest {
protected:
    // A game whose tick runs `body` (with `args` in scope) every tick and
    // adds a screenshot of the whole canvas to shots/frame.png at kShotTick.
    void write_drawing_game(const std::string& body, const std::string& metadata = "") {
        write_file("game/metadata/game_metadata.txt",
                   "devid=t\ndevtitle=T\ngameid=render\ngametitle=Render Test\nversion=1\n" + metadata);
        write_file("game/app/main.rb",
                   "def tick args\n" + body +
                       "\n  if Kernel.tick_count == " + std::to_string(kShotTick) +
                       "\n    args.outputs.screenshots << { path: 'shots/frame.png', x: 0, y: 0, w: 1280, h: 720, a: 255 }"
                       "\n  end"
                       "\n  $lumo.request_quit if Kernel.tick_count == " +
                       std::to_string(kShotTick + 20) + "\nend\n");
    }

    // Runs the game and returns its screenshot (checked to be the whole canvas).
    PngImage run_for_screenshot() {
        GameRun r = run({.args = {"game"}, .timeout_seconds = 60});
        EXPECT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.exit_status, 0) << r.err << read_file("logs/render.log");
        PngImage shot = read_png("game/shots/frame.png");
        EXPECT_TRUE(shot.ok()) << shot.error << "\n" << read_file("logs/render.log");
        EXPECT_EQ(shot.width, 1280u);
        EXPECT_EQ(shot.height, 720u);
        return shot;
    }

    void write_image(const std::string& path, unsigned w, unsigned h,
                     const std::function<PngPixel(unsigned x, unsigned y)>& colour) {
        std::string png = encode_png(w, h, colour);
        ASSERT_FALSE(png.empty());
        write_file("game/" + path, png);
    }

    // The fixture images: a 4 x 4 grid of 16-pixel cells, a 32 x 16 image red
    // on the left and green on the right, a white square and a 64 x 64 image
    // blue above yellow.
    void write_fixture_images() {
        write_image("sprites/cells.png", 64, 64, [](unsigned x, unsigned y) { return cell_colour(x / 16, y / 16); });
        write_image("sprites/halves.png", 32, 16, [](unsigned x, unsigned) { return x < 16 ? kRed : kGreen; });
        write_image("sprites/white.png", 8, 8, [](unsigned, unsigned) { return kWhite; });
        write_image("sprites/tall.png", 64, 64, [](unsigned, unsigned y) { return y < 32 ? kBlue : kYellow; });
    }
};

TEST_F(Render, FirstFramesKnowTheGridOrigin) {
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 64]
  args.outputs.solids << { x: 100, y: 100, w: 50, h: 50, r: 255, g: 0, b: 0 }
  args.outputs.sprites << { x: 300, y: 100, w: 50, h: 50, r: 0, g: 255, b: 0 }
)");
    PngImage shot = run_for_screenshot();
    EXPECT_TRUE(shot.area_is(100, 570, 50, 50, kRed));
    EXPECT_TRUE(shot.area_is(300, 570, 50, 50, kGreen));
}

TEST_F(Render, SolidsLandWhereTheCoordinateTransformSays) {
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 64]
  args.outputs.solids << { x: 100, y: 100, w: 50, h: 50, r: 255, g: 0, b: 0 }
  args.outputs.solids << { x: 300, y: 100, w: -100, h: 50, r: 0, g: 255, b: 0 }
  args.outputs.solids << { x: 600, y: 100, w: 100, h: -50, r: 255, g: 255, b: 0 }
  args.outputs.solids << { x: 900, y: 100, w: -100, h: -50, r: 255, g: 255, b: 255 }
)");
    PngImage shot = run_for_screenshot();
    // y grows upwards from the bottom edge: rows 570-619, columns 100-149.
    EXPECT_TRUE(shot.area_is(100, 570, 50, 50, kRed));
    EXPECT_TRUE(shot.area_is(99, 560, 1, 70, kNavy));
    EXPECT_TRUE(shot.area_is(150, 560, 1, 70, kNavy));
    EXPECT_TRUE(shot.area_is(90, 569, 70, 1, kNavy));
    EXPECT_TRUE(shot.area_is(90, 620, 70, 1, kNavy));
    // A negative width reaches left of x: x 200-300.
    EXPECT_TRUE(shot.area_is(200, 570, 100, 50, kGreen));
    EXPECT_TRUE(shot.area_is(300, 570, 1, 50, kNavy));
    // A negative height reaches down from y: y 50-100, rows 620-669.
    EXPECT_TRUE(shot.area_is(600, 620, 100, 50, kYellow));
    EXPECT_TRUE(shot.area_is(600, 619, 100, 1, kNavy));
    EXPECT_TRUE(shot.area_is(600, 670, 100, 1, kNavy));
    // Both at once.
    EXPECT_TRUE(shot.area_is(800, 620, 100, 50, kWhite));
    EXPECT_TRUE(shot.area_is(900, 620, 1, 50, kNavy));
}

TEST_F(Render, ClearColoursClampLikeSolidColours) {
    write_drawing_game(R"(
  args.outputs.background_color = [300, 128, -1]
  args.outputs.solids << { x: 100, y: 100, w: 50, h: 50, r: 300, g: -20, b: 128, a: 999 }
  args.outputs.borders << { x: 300, y: 100, w: 50, h: 50, r: 256, g: 1000, b: -1 }
  args.outputs.lines << { x: 500, y: 100, x2: 600, y2: 100, r: -5, g: 400, b: 77 }
)");
    PngImage shot = run_for_screenshot();
    const PngPixel background{255, 128, 0};
    EXPECT_TRUE(shot.area_is(600, 200, 100, 100, background));
    EXPECT_TRUE(shot.area_is(100, 570, 50, 50, {255, 0, 128}));
    EXPECT_TRUE(shot.area_is(300, 570, 50, 1, {255, 255, 0}));
    EXPECT_TRUE(shot.area_is(301, 571, 48, 48, background));
    EXPECT_TRUE(shot.area_is(510, 620, 80, 1, {0, 255, 77}));
}

TEST_F(Render, BlendModesOverAKnownBase) {
    write_drawing_game(R"(
  args.outputs.background_color = [100, 150, 200]
  [0, 1, 2, 3, 4].each do |mode|
    args.outputs.solids << { x: 100 + mode * 100, y: 300, w: 50, h: 50, r: 200, g: 100, b: 50, a: 128, blendmode_enum: mode }
  end
)");
    PngImage shot = run_for_screenshot();
    // Per component, source s at alpha a = 128/255 over base d.
    const struct {
        const char* name;
        PngPixel want;
    } modes[] = {
        {"none", {200, 100, 50, 128}},        // the source replaces the base, alpha included
        {"alpha", {150, 125, 125}},           // s*a + d*(1-a)
        {"additive", {200, 200, 225}},        // s*a + d
        {"modulate", {78, 59, 39}},           // s*d
        {"multiply", {128, 134, 139}},        // s*d + d*(1-a)
    };
    for (unsigned i = 0; i < std::size(modes); i++) {
        EXPECT_TRUE(shot.area_is(110 + i * 100, 380, 30, 30, modes[i].want, 2)) << modes[i].name;
    }
    EXPECT_TRUE(shot.area_is(160, 380, 30, 30, {100, 150, 200}));
}

TEST_F(Render, RenderTargetHasItsOwnOriginAndStaysVisible) {
    // Drawn into once, on the first tick; only drawn from afterwards.
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 0]
  if Kernel.tick_count == 0
    rt = args.outputs[:rt]
    rt.width = 100
    rt.height = 50
    rt.background_color = [0, 0, 255, 255]
    rt.solids << { x: 0, y: 0, w: 10, h: 10, r: 255, g: 0, b: 0 }
    rt.solids << { x: 90, y: 40, w: 10, h: 10, r: 0, g: 255, b: 0 }
  end
  args.outputs.sprites << { x: 200, y: 200, w: 100, h: 50, path: :rt }
  args.outputs.sprites << { x: 400, y: 200, w: 200, h: 100, path: :rt }
)");
    PngImage shot = run_for_screenshot();
    // 1:1 at columns 200-299, rows 470-519: the target's bottom-left corner
    // is its own origin.
    EXPECT_TRUE(shot.area_is(200, 510, 10, 10, kRed));
    EXPECT_TRUE(shot.area_is(290, 470, 10, 10, kGreen));
    EXPECT_TRUE(shot.area_is(210, 480, 80, 30, kBlue));
    EXPECT_TRUE(shot.area_is(199, 470, 1, 50, kBlack));
    EXPECT_TRUE(shot.area_is(200, 520, 100, 1, kBlack));
    // Doubled at columns 400-599, rows 420-519.
    EXPECT_TRUE(shot.area_is(400, 500, 20, 20, kRed));
    EXPECT_TRUE(shot.area_is(580, 420, 20, 20, kGreen));
    EXPECT_TRUE(shot.area_is(420, 440, 160, 60, kBlue));
}

TEST_F(Render, LateFramesStillTakeTheirScreenshots) {
    // Full-canvas screenshots on consecutive ticks keep the render thread
    // busier than the simulation, so frames queue up and the older ones run
    // in catch-up mode. Their screenshot passes and records still execute:
    // every tick's file exists and holds that tick's own picture.
    write_file("game/metadata/game_metadata.txt",
               "devid=t\ndevtitle=T\ngameid=render\ngametitle=Render Test\nversion=1\n");
    write_file("game/app/main.rb", R"(
def tick args

  t = Kernel.tick_count
  args.outputs.background_color = [0, 0, 0]
  args.outputs.solids << { x: 0, y: 0, w: 1280, h: 720, r: t * 10, g: 7, b: 9 }
  if t >= 10 && t < 22
    args.outputs.screenshots << { path: "shots/tick_#{t}.png", x: 0, y: 0, w: 1280, h: 720, a: 255 }
  end
  $lumo.request_quit if t == 90
end
)");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 60});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    for (int t = 10; t < 22; t++) {
        PngImage shot = read_png("game/shots/tick_" + std::to_string(t) + ".png");
        ASSERT_TRUE(shot.ok()) << t << ": " << shot.error;
        EXPECT_TRUE(shot.area_is(600, 300, 80, 80, {t * 10, 7, 9})) << t;
    }
    EXPECT_FALSE(file_exists("game/shots/tick_22.png"));
}

TEST_F(Render, TilesAndSourceRectangles) {
    write_fixture_images();
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 0]
  args.outputs.sprites << { x: 100, y: 300, w: 64, h: 64, path: "sprites/cells.png" }
  args.outputs.sprites << { x: 200, y: 300, w: 64, h: 64, path: "sprites/cells.png",
                            tile_x: 16, tile_y: 0, tile_w: 16, tile_h: 16 }
  args.outputs.sprites << { x: 300, y: 300, w: 64, h: 64, path: "sprites/cells.png",
                            source_x: 16, source_y: 0, source_w: 16, source_h: 16 }
  args.outputs.sprites << { x: 400, y: 300, w: 64, h: 64, path: "sprites/cells.png",
                            source_x: 32, source_y: 16, source_w: 32, source_h: 32 }
)");
    PngImage shot = run_for_screenshot();
    // Whole image at columns 100-163, rows 356-419.
    EXPECT_TRUE(shot.area_is(100, 356, 16, 16, cell_colour(0, 0)));
    EXPECT_TRUE(shot.area_is(148, 404, 16, 16, cell_colour(3, 3)));
    // A tile counts from the top: the second cell of the top row.
    EXPECT_TRUE(shot.area_is(200, 356, 64, 64, cell_colour(1, 0)));
    // A source counts from the bottom: the second cell of the bottom row.
    EXPECT_TRUE(shot.area_is(300, 356, 64, 64, cell_colour(1, 3)));
    // 2 x 2 cells starting one cell up and two across.
    EXPECT_TRUE(shot.area_is(400, 356, 32, 32, cell_colour(2, 1)));
    EXPECT_TRUE(shot.area_is(432, 388, 32, 32, cell_colour(3, 2)));
}

TEST_F(Render, RotationAboutTheDefaultAndACustomAnchor) {
    write_fixture_images();
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 0]
  args.outputs.sprites << { x: 200, y: 200, w: 64, h: 32, path: "sprites/halves.png", angle: 90 }
  args.outputs.sprites << { x: 600, y: 200, w: 64, h: 32, path: "sprites/halves.png", angle: 90,
                            angle_anchor_x: 0, angle_anchor_y: 0 }
)");
    PngImage shot = run_for_screenshot();
    // A quarter turn counter-clockwise about the centre (232, 504): the
    // right-hand (green) half now points up.
    EXPECT_TRUE(shot.area_is(218, 474, 28, 28, kGreen));
    EXPECT_TRUE(shot.area_is(218, 506, 28, 28, kRed));
    EXPECT_TRUE(shot.area_is(200, 488, 14, 32, kBlack));
    EXPECT_TRUE(shot.area_is(250, 488, 14, 32, kBlack));
    // About the bottom-left corner (600, 520): it now stands left of x.
    EXPECT_TRUE(shot.area_is(570, 458, 28, 28, kGreen));
    EXPECT_TRUE(shot.area_is(570, 490, 28, 28, kRed));
    EXPECT_TRUE(shot.area_is(600, 488, 64, 32, kBlack));
}

TEST_F(Render, FlipMirrorsWhileNegativeWidthOnlyMoves) {
    write_fixture_images();
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 0]
  args.outputs.sprites << { x: 200, y: 200, w: 64, h: 32, path: "sprites/halves.png", flip_horizontally: true }
  args.outputs.sprites << { x: 500, y: 200, w: -64, h: 32, path: "sprites/halves.png" }
  args.outputs.sprites << { x: 700, y: 200, w: 64, h: 64, path: "sprites/tall.png", flip_vertically: true }
)");
    PngImage shot = run_for_screenshot();
    EXPECT_TRUE(shot.area_is(200, 488, 32, 32, kGreen));
    EXPECT_TRUE(shot.area_is(232, 488, 32, 32, kRed));
    EXPECT_TRUE(shot.area_is(436, 488, 32, 32, kRed));
    EXPECT_TRUE(shot.area_is(468, 488, 32, 32, kGreen));
    EXPECT_TRUE(shot.area_is(500, 488, 10, 32, kBlack));
    EXPECT_TRUE(shot.area_is(700, 456, 64, 32, kYellow));
    EXPECT_TRUE(shot.area_is(700, 488, 64, 32, kBlue));
}

TEST_F(Render, TintAndAlpha) {
    write_fixture_images();
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 0]
  args.outputs.sprites << { x: 100, y: 300, w: 40, h: 40, path: "sprites/white.png", r: 255, g: 0, b: 0 }
  args.outputs.sprites << { x: 200, y: 300, w: 40, h: 40, path: "sprites/white.png", a: 128 }
  args.outputs.sprites << { x: 300, y: 300, w: 40, h: 40, path: "sprites/white.png", r: 0, g: 300, b: 0, a: 300 }
  args.outputs.sprites << { x: 400, y: 300, w: 40, h: 40, path: "sprites/white.png" }
  args.outputs.sprites << { x: 500, y: 300, w: 40, h: 40, r: 0, g: 0, b: 255 }
)");
    PngImage shot = run_for_screenshot();
    EXPECT_TRUE(shot.area_is(100, 380, 40, 40, kRed));
    EXPECT_TRUE(shot.area_is(200, 380, 40, 40, {128, 128, 128}, 1));
    EXPECT_TRUE(shot.area_is(300, 380, 40, 40, kGreen));
    // The same texture again: no tint left over from the earlier draws.
    EXPECT_TRUE(shot.area_is(400, 380, 40, 40, kWhite));
    // No path: the white "pixel" target, tinted.
    EXPECT_TRUE(shot.area_is(500, 380, 40, 40, kBlue));
}

TEST_F(Render, TrianglesSolidAndTextured) {
    write_fixture_images();
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 0]
  args.outputs.sprites << { x: 100, y: 100, x2: 164, y2: 100, x3: 100, y3: 164, path: "sprites/tall.png",
                            source_x: 0, source_y: 0, source_x2: 64, source_y2: 0, source_x3: 0, source_y3: 64 }
  args.outputs.solids << { x: 300, y: 100, x2: 364, y2: 100, x3: 300, y3: 164, r: 0, g: 0, b: 255 }
)");
    PngImage shot = run_for_screenshot();
    // The image's bottom-left half on the triangle with its right angle at
    // (100, 620): yellow near that corner, blue near the top one, nothing
    // across the long side.
    EXPECT_TRUE(shot.area_is(102, 600, 20, 16, kYellow));
    EXPECT_TRUE(shot.area_is(102, 566, 6, 16, kBlue));
    EXPECT_TRUE(shot.area_is(140, 566, 20, 20, kBlack));
    EXPECT_TRUE(shot.area_is(302, 590, 20, 26, kBlue));
    EXPECT_TRUE(shot.area_is(340, 566, 20, 20, kBlack));
}

TEST_F(Render, HdScreenshotHoldsTheWholeCanvas) {
    // Whatever scale the window gives HD rendering, the screenshot is the
    // canvas in canvas units, corner to corner.
    write_drawing_game(R"(
  args.outputs.background_color = [0, 0, 64]
  args.outputs.solids << { x: 100, y: 100, w: 50, h: 50, r: 255, g: 0, b: 0 }
  args.outputs.solids << { x: 1270, y: 710, w: 10, h: 10, r: 0, g: 255, b: 0 }
  args.outputs.solids << { x: 1180, y: 100, w: 100, h: 10, r: 255, g: 255, b: 0 }
)",
                       "hd=true\n");
    PngImage shot = run_for_screenshot();
    EXPECT_TRUE(shot.area_is(100, 570, 50, 50, kRed));
    EXPECT_TRUE(shot.area_is(99, 570, 1, 50, kNavy));
    EXPECT_TRUE(shot.area_is(1270, 0, 10, 10, kGreen));
    EXPECT_TRUE(shot.area_is(1180, 610, 100, 10, kYellow));
}

}  // namespace
