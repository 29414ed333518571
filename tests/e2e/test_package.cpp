// A released game: the game's files in a ZIP appended to the executable,
// found by mounting the executable itself, with a game directory on disk
// taking precedence over the package.
#include "engine_fixture.hpp"
#include "zip_writer.hpp"

namespace {

class Package : public EngineTest {
protected:
    // The package's own game; with_app false leaves only its metadata.
    std::string package(bool with_app) {
        ZipWriter zip;
        zip.add("metadata/game_metadata.txt",
                "devid=packdev\ndevtitle=Pack Developer\ngameid=packaged\ngametitle=Packaged Game\nversion=1.0\n");
        if (with_app) zip.add("app/main.rb", "def tick args\nend\n");
        return zip.bytes();
    }

    void write_loose_game(const std::string& dir) {
        write_file(dir + "/metadata/game_metadata.txt",
                   "devid=loosedev\ndevtitle=Loose Developer\ngameid=loose\ngametitle=Loose Game\nversion=2.0\n");
        write_file(dir + "/app/main.rb", "def tick args\nend\n");
    }
};

TEST_F(Package, MetadataIsReadFromThePackageWithNoGameDirectory) {
    write_packaged_executable("korvex2", package(true));
    GameRun r = run({.quit_after_boot = true, .executable = "korvex2"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Game Dir: (null)")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Game ID: packaged")) << r.out;
    EXPECT_TRUE(contains_line_with(r.out, "[Engine] Game Title: Packaged Game")) << r.out;
    // The log file is named after the packaged game and lands beside the executable.
    EXPECT_TRUE(file_exists("logs/packaged.log"));
}

TEST_F(Package, AGameDirectoryWinsOverThePackage) {
    write_loose_game("mygame");
    struct Case {
        bool package_has_app;
        std::vector<std::string> args;
        std::string game_dir_line;
        std::string game_id_line;
    };
    const Case cases[] = {
        // Named on the command line: mounted in front of the package.
        {true, {"mygame"}, "[Engine] Game Dir: mygame", "[Engine] Game ID: loose"},
        // Not named: "mygame" is only the fallback when no "app" is visible,
        // and the package's own app hides it.
        {true, {}, "[Engine] Game Dir: (null)", "[Engine] Game ID: packaged"},
        // A package without an app leaves the fallback in place.
        {false, {}, "[Engine] Game Dir: " + (root() / "mygame").string(), "[Engine] Game ID: loose"},
    };
    for (const Case& c : cases) {
        write_packaged_executable("korvex2", package(c.package_has_app));
        GameRun r = run({.args = c.args, .quit_after_boot = true, .executable = "korvex2"});
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(contains_line_with(r.out, c.game_dir_line)) << r.out;
        EXPECT_TRUE(contains_line_with(r.out, c.game_id_line)) << r.out;
    }
}

}  // namespace
