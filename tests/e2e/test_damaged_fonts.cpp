// The real executable with labels in damaged font files (tests/fixtures/fonts):
// the game keeps running and drawing, each damaged file is logged once, and
// calcstringbox on the simulation thread measures with them safely.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "engine_fixture.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = KORVEX_FONT_FIXTURES;

// The corpus, with whether the engine refuses the file or skips some glyphs.
const struct {
    const char* file;
    bool refused;
} kDamaged[] = {
    {"self-composite.ttf", false}, {"loca-out-of-range.ttf", false}, {"glyf-garbage.ttf", false},
    {"cmap-out-of-range.ttf", true}, {"empty-hmtx.ttf", true},       {"truncated.ttf", true},
};

class DamagedFontGame : public EngineTest {};

TEST_F(DamagedFontGame, KeepsRunningAndLogsEachFileOnce) {
    write_file("game/metadata/game_metadata.txt",
               "devid=t\ndevtitle=T\ngameid=badfonts\ngametitle=Bad Fonts\nversion=1\n");
    fs::create_directories(root() / "game/fonts");
    std::string fonts = "[";
    for (const auto& d : kDamaged) {
        fs::copy_file(kFixtures / d.file, root() / "game/fonts" / d.file);
        fonts += std::string("'fonts/") + d.file + "', ";
    }
    fonts += "]";
    // Every printable character, damaged glyphs included, every tick, in
    // rows from the top; measured at tick 1 and at the last tick.
    write_file("game/app/main.rb", R"(
FONTS = )" + fonts + R"(
TEXT = (32..126).map(&:chr).join
def measure
  FONTS.map { |f| w, h = $lumo.calcstringbox(TEXT, 0, f); "#{f} #{w} #{h}" }.join("\n") + "\n"
end
def tick args
  FONTS.each_with_index do |f, i|
    args.outputs.labels << { x: 10, y: 700 - i * 60, text: TEXT, font: f, r: 255, g: 255, b: 255 }
  end
  $lumo.write_file('first.txt', measure) if Kernel.tick_count == 1
  args.outputs.screenshots << { path: 'shot.png', x: 0, y: 0, w: 1280, h: 720, a: 255 } if Kernel.tick_count == 5
  if Kernel.tick_count == 20
    $lumo.write_file('last.txt', measure)
    $lumo.request_quit
  end
end
)");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 30});
    const std::string log = read_file("logs/badfonts.log");
    ASSERT_TRUE(r.exited) << r.err << log;
    ASSERT_EQ(r.exit_status, 0) << r.err << log;

    for (const auto& d : kDamaged) {
        SCOPED_TRACE(d.file);
        const std::string name = std::string("fonts/") + d.file;
        int lines = 0;
        std::string found;
        for (const std::string& line : text_lines(log)) {
            if (line.find(name) != std::string::npos) {
                lines++;
                found = line;
            }
        }
        EXPECT_EQ(lines, 1) << log;
        EXPECT_NE(found.find(d.refused ? "is bogus or corrupt" : "cannot be drawn"), std::string::npos) << found;
    }

    // Measured alike throughout, and wide: most glyphs have their advance.
    const std::string first = read_file("game/first.txt");
    EXPECT_EQ(first, read_file("game/last.txt"));
    std::istringstream in(first);
    std::string font;
    double w = 0, h = 0;
    int measured = 0;
    while (in >> font >> w >> h) {
        EXPECT_GT(w, 800) << font;
        EXPECT_NEAR(h, 22, 1e-4) << font;
        measured++;
    }
    EXPECT_EQ(measured, 6);

    // Every row has ink, whether in its own font or in the default one.
    PngImage shot = read_png("game/shot.png");
    ASSERT_TRUE(shot.ok()) << shot.error;
    for (size_t i = 0; i < std::size(kDamaged); i++) {
        int lit = 0;
        for (unsigned y = 20 + 60 * static_cast<unsigned>(i); y < 42 + 60 * static_cast<unsigned>(i); y++) {
            for (unsigned x = 0; x < 1000; x++) lit += shot.at(x, y).r > 128;
        }
        EXPECT_GT(lit, 300) << kDamaged[i].file;
    }
}

}  // namespace
