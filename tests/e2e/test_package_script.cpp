// scripts/package end to end: a sample packaged, moved away from the source
// tree and run headless as a player would run it. It draws what it drew in
// development and, being a production build, writes only below the
// player's per-user folder. What the game wrote while it was developed
// stays out of the package. (tests/player_machine/run runs the package on a
// minimal Debian root, from the CI script.)
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine_fixture.hpp"
#include "screenshot_compare.hpp"

namespace {

namespace fs = std::filesystem;

struct FileStamp {
    uintmax_t size;
    fs::file_time_type written;
    bool operator==(const FileStamp&) const = default;
};

// Every file below root except the per-user home and the run's captured output.
std::map<std::string, FileStamp> files_outside_home(const fs::path& root) {
    std::map<std::string, FileStamp> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), root).string();
        if (relative == "home" || relative == ".stdout" || relative == ".stderr") {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files[relative] = {it->file_size(), it->last_write_time()};
        else files[relative + "/"] = {0, {}};
    }
    return files;
}

class PackageScript : public EngineTest {
protected:
    // Runs scripts/package on a folder below the root; its output lands in
    // "package.out".
    // The archive's file names, sorted.
    std::vector<std::string> archive_names(const std::string& executable) {
        const std::string list =
            "python3 -c \"import sys, zipfile; "
            "print('\\n'.join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))\" '" +
            (root() / executable).string() + "' > '" + (root() / "archive.txt").string() + "'";
        if (std::system(list.c_str()) != 0) return {"(no archive in " + executable + ")"};
        return text_lines(read_file("archive.txt"));
    }

    int package(const std::string& game, const std::string& out) {
        const std::string command = "python3 '" + std::string(KORVEX_SOURCE_DIR) + "/scripts/package' '" +
                                    (root() / game).string() + "' '" + (root() / out).string() + "' --build '" +
                                    engine_build_dir().string() + "' > '" + (root() / "package.out").string() + "' 2>&1";
        return std::system(command.c_str());
    }
};

TEST_F(PackageScript, APackagedSampleRunsFromAnotherFolderAndWritesOnlyToThePlayersFolder) {
    // The sample, with the probe the player-machine test uses: it logs the
    // best score it found, takes a screenshot, ends a game worth 90 points
    // and quits (a production build takes no scripted input, so the game
    // drives itself).
    fs::create_directories(root() / "src");
    fs::copy(fs::path(KORVEX_SOURCE_DIR) / "samples" / "breakout", root() / "src" / "breakout",
             fs::copy_options::recursive);
    std::stringstream source;
    for (const fs::path& part : {root() / "src" / "breakout" / "app" / "main.rb",
                                 fs::path(KORVEX_SOURCE_DIR) / "tests" / "player_machine" / "probe.rb"}) {
        std::ifstream in(part);
        source << in.rdbuf();
    }
    write_file("src/breakout/app/main.rb", source.str());

    // A development run: the high score and the screenshot land in the game
    // folder, and the engine lists them as its own.
    GameRun development = run({.args = {"src/breakout"}, .timeout_seconds = 60});
    ASSERT_TRUE(development.exited) << development.err;
    ASSERT_EQ(development.exit_status, 0) << development.err;
    EXPECT_TRUE(contains_line_with(read_file("src/breakout/data/highscore.txt"), ":best=>90"));
    std::vector<std::string> written = text_lines(read_file("src/breakout/.korvex/written_files.txt"));
    if (!written.empty()) std::sort(written.begin() + 1, written.end());
    EXPECT_EQ(written, (std::vector<std::string>{
                           "# Files this game wrote while it was developed; scripts/package leaves them out.",
                           "data/highscore.txt", "probe.png"}));
    // Left behind by older development runs; none of it ships either.
    write_file("src/breakout/logs/breakout.log", "old log\n");
    write_file("src/breakout/game_state.txt", "{}\n");

    ASSERT_EQ(package("src/breakout", "dist"), 0) << read_file("package.out");

    // What a player gets: the game under its own name, the font, the
    // engine's images, the libraries a desktop lacks and their licences;
    // no game folder.
    std::set<std::string> shipped;
    for (const auto& entry : fs::directory_iterator(root() / "dist")) shipped.insert(entry.path().filename());
    EXPECT_EQ(shipped, (std::set<std::string>{"breakout", "console-logo.png", "font.ttf", "korvex-controller.png",
                                              "lib", "licenses"}));
    EXPECT_TRUE(fs::exists(root() / "dist" / "lib" / "libSDL2-2.0.so.0"));
    EXPECT_TRUE(fs::exists(root() / "dist" / "licenses" / "libsdl2-2.0-0.txt"));
    EXPECT_TRUE(fs::exists(root() / "dist" / "licenses" / "fonts-dejavu-core.txt"));
    EXPECT_TRUE(contains_line_with(read_file("dist/licenses/README.txt"), "libsdl2-2.0-0 "));
    // The desktop's own libraries stay out: they must match the player's
    // drivers, display and sound server.
    for (const char* system_library : {"libc.so.6", "libstdc++.so.6", "libX11.so.6", "libasound.so.2",
                                       "libpulse.so.0", "libdrm.so.2", "libwayland-client.so.0"}) {
        EXPECT_FALSE(fs::exists(root() / "dist" / "lib" / system_library)) << system_library;
    }

    // The archive holds the game and the production marker, and none of
    // what the development runs left.
    EXPECT_EQ(archive_names("dist/breakout"),
              (std::vector<std::string>{"app/main.rb", "metadata/KORVEX_PRODUCTION_BUILD", "metadata/cvars.txt",
                                        "metadata/game_metadata.txt"}));

    // Moved to a folder of its own; the source tree is gone.
    fs::create_directories(root() / "player");
    fs::rename(root() / "dist", root() / "player" / "Breakout");
    fs::remove_all(root() / "src");
    fs::create_directories(root() / "home");
    const auto before = files_outside_home(root());

    GameRun r = run({.timeout_seconds = 60,
                     .env = {{"HOME", (root() / "home").string()},
                             {"XDG_DATA_HOME", (root() / "home" / ".local" / "share").string()}},
                     .executable = "player/Breakout/breakout"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;

    const std::string user_folder = "home/.local/share/Breakout/";
    const std::string log = read_file(user_folder + "logs/breakout.log");
    EXPECT_TRUE(contains_line_with(log, "[Engine] Production Build: yes")) << log;
    EXPECT_TRUE(contains_line_with(log, "[Engine] Game Dir: (null)")) << log;
    EXPECT_FALSE(contains_line_with(log, "EXCEPTION")) << log;
    // A new player starts without the developer's best score.
    EXPECT_EQ(said(log), (std::vector<std::string>{"probe: best 0",
                                                   "State with length of 11 saved to file data/highscore.txt.",
                                                   "probe: done"}))
        << log;
    EXPECT_TRUE(matches_stored_screenshot((root() / user_folder / "probe.png").string(), "package_breakout"));
    EXPECT_TRUE(contains_line_with(read_file(user_folder + "data/highscore.txt"), ":best=>90"));

    // Nothing outside the player's folder was written, created or touched.
    EXPECT_EQ(files_outside_home(root()), before);
    // The packaged game's files never reach the player's folder.
    EXPECT_FALSE(file_exists(user_folder + "app/main.rb"));
}

// A folder that is not a whole game is refused before anything is written.
TEST_F(PackageScript, RefusesWhatIsNotAGame) {
    const std::string metadata = "devid=d\ndevtitle=D\ngameid=g\ngametitle=G\nversion=1\n";
    struct Case {
        std::map<std::string, std::string> files;  // below "game/"
        std::string out;
        std::string message;
    };
    const Case cases[] = {
        {{{"app/main.rb", "def tick args\nend\n"}}, "dist", "metadata/game_metadata.txt is missing"},
        {{{"app/main.rb", "def tick args\nend\n"}, {"metadata/game_metadata.txt", "devid=d\ngametitle=G\n"}},
         "dist",
         "lacks devtitle, gameid, version"},
        {{{"app/other.rb", ""}, {"metadata/game_metadata.txt", metadata}}, "dist", "has no app/main.rb"},
        {{{"app/main.rb", ""}, {"metadata/game_metadata.txt", metadata}}, "game/dist", "must not lie inside"},
        {{{"app/main.rb", "def tick args\n"}, {"metadata/game_metadata.txt", metadata + "compile_ruby=true\n"}},
         "dist",
         "mrbc could not compile app/main.rb"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root() / "game");
        for (const auto& [path, text] : c.files) write_file("game/" + path, text);
        EXPECT_NE(package("game", c.out), 0) << c.message;
        EXPECT_TRUE(contains_line_with(read_file("package.out"), c.message)) << read_file("package.out");
        EXPECT_FALSE(fs::exists(root() / c.out)) << c.message;
    }
}

// With compile_ruby the game ships as bytecode only, and runs from it,
// required files included.
TEST_F(PackageScript, CompileRubyShipsBytecodeInsteadOfSource) {
    write_file("game/metadata/game_metadata.txt",
               "devid=d\ndevtitle=D\ngameid=cooked\ngametitle=Cooked\nversion=1\ncompile_ruby = true\n");
    write_file("game/app/main.rb",
               "require 'app/helper.rb'\n"
               "def tick args\n"
               "  return unless Kernel.tick_count == 2\n"
               "  $lumo.ffi_misc.log('Game', 2, helper_text)\n"
               "  $lumo.request_quit\n"
               "end\n");
    write_file("game/app/helper.rb", "def helper_text\n  'bytecode ran'\nend\n");
    write_file("game/data/level.txt", "1 2 3\n");
    ASSERT_EQ(package("game", "dist"), 0) << read_file("package.out");
    fs::remove_all(root() / "game");

    EXPECT_EQ(archive_names("dist/cooked"),
              (std::vector<std::string>{"app/helper.rbc", "app/main.rbc", "data/level.txt",
                                        "metadata/KORVEX_PRODUCTION_BUILD", "metadata/game_metadata.txt"}));

    GameRun r = run({.timeout_seconds = 60, .executable = "dist/cooked"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string log = read_file(".local/share/Cooked/logs/cooked.log");
    EXPECT_EQ(said(log), std::vector<std::string>{"bytecode ran"}) << log;
}

// Files the game wrote during development stay out, however they were
// named, unless metadata/package.txt asks for them; data the developer put
// in the folder ships.
TEST_F(PackageScript, WhatTheGameWroteStaysOutUnlessPackageTxtListsIt) {
    write_file("game/metadata/game_metadata.txt", "devid=d\ndevtitle=D\ngameid=editor\ngametitle=Editor\nversion=1\n");
    // An in-game level editor writes the level the developer wants to ship;
    // the high score is the developer's own.
    write_file("game/app/main.rb",
               "def tick args\n"
               "  return unless Kernel.tick_count == 1\n"
               "  $lumo.write_file('data/highscore.txt', '90')\n"
               "  $lumo.write_file('levels/one.txt', 'made in the editor')\n"
               "  $lumo.append_file('notes.txt', 'a line')\n"
               "  $lumo.write_file_root('beside_the_engine.txt', 'not in the game folder')\n"
               // As the developer server's code editor saves a source.
               "  $lumo.write_file('app/helper.rb', '# saved from the editor')\n"
               "  $lumo.request_quit\n"
               "end\n");
    write_file("game/metadata/package.txt", "# made with the editor\nlevels/\n");
    write_file("game/data/level_two.txt", "written by hand");
    write_file("game/sprites/ball.png", "not really a picture");
    write_file("game/last_replay.txt", "a recording");
    write_file("game/replay_3.txt", "another recording");
    write_file("game/tmp/scratch.txt", "scratch");
    write_file("game/.editor-settings", "hidden");
    // Two development runs: the list names each written file once.
    for (int i = 0; i < 2; i++) {
        GameRun r = run({.args = {"game"}, .timeout_seconds = 60});
        ASSERT_TRUE(r.exited) << r.err;
        ASSERT_EQ(r.exit_status, 0) << r.err;
    }
    std::vector<std::string> written = text_lines(read_file("game/.korvex/written_files.txt"));
    if (!written.empty()) std::sort(written.begin() + 1, written.end());
    EXPECT_EQ(written, (std::vector<std::string>{
                           "# Files this game wrote while it was developed; scripts/package leaves them out.",
                           "app/helper.rb", "data/highscore.txt", "levels/one.txt", "notes.txt"}));
    EXPECT_TRUE(file_exists("beside_the_engine.txt"));

    ASSERT_EQ(package("game", "dist"), 0) << read_file("package.out");
    EXPECT_EQ(archive_names("dist/editor"),
              (std::vector<std::string>{"app/helper.rb", "app/main.rb", "data/level_two.txt", "levels/one.txt",
                                        "metadata/KORVEX_PRODUCTION_BUILD", "metadata/game_metadata.txt",
                                        "metadata/package.txt", "sprites/ball.png"}));
}

}  // namespace
