// Damaged image files on the real engine: the images the fuzz targets found
// crashing the decoder, and a PNG cut short, drawn as sprites and read as
// pixels. Each is refused with a log line that says why, and the game runs on.
#include <filesystem>

#include "engine_fixture.hpp"

namespace fs = std::filesystem;

namespace {

class DamagedImages : public EngineTest {};

TEST_F(DamagedImages, AreRefusedWithAReasonWhileTheGameRunsOn) {
    write_basic_game();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(KORVEX_SOURCE_DIR) / "tests/fuzz/seeds/image")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("jpeg-", 0) != 0) continue;
        fs::create_directories(root() / "game/sprites");
        fs::copy_file(entry.path(), root() / "game/sprites" / name);
        names.push_back(name);
    }
    ASSERT_FALSE(names.empty());
    const std::string png = encode_png(16, 16, [](unsigned, unsigned) { return PngPixel{10, 20, 30, 255}; });
    write_file("game/sprites/cut.png", png.substr(0, png.size() - 5));
    names.push_back("cut.png");

    std::string list;
    for (const std::string& name : names) list += "'sprites/" + name + "', ";
    write_file("game/app/main.rb",
               std::string(kSay) +
               "IMAGES = [" + list + "]\n"
               "def tick args\n"
               "  IMAGES.each { |path| args.outputs.sprites << { x: 0, y: 0, w: 16, h: 16, path: path } }\n"
               "  if Kernel.tick_count == 3\n"
               "    IMAGES.each { |path| say \"#{path} #{$lumo.load_image(path).inspect}\" }\n"
               "    $lumo.request_quit\n"
               "  end\n"
               "end\n");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 60});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string log = read_file("logs/testgame.log");
    for (const std::string& name : names) {
        const std::string path = "sprites/" + name;
        EXPECT_TRUE(contains_line_with(log, "Couldn't load image '" + path + "' (")) << path << "\n" << log;
        EXPECT_TRUE(contains_line_with(log, "[Game] " + path + " nil")) << path;
    }
    EXPECT_TRUE(contains_line_with(log, "Couldn't load image 'sprites/cut.png' (the PNG file is cut short"));
    EXPECT_TRUE(contains_line_with(log, "can't read 'sprites/cut.png': the PNG file is cut short")) << log;
}

}  // namespace
