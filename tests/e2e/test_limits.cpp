// Files, images and textures larger than the engine can hold: each is
// refused with a line saying why, and the engine runs on (or, for its own
// configuration at boot, stops with a startup failure that says why).
#include <filesystem>
#include <string>

#include "engine_fixture.hpp"
#include "png_declaring.hpp"

namespace {

namespace fs = std::filesystem;

// Checks that oversized inputs are refused with a stated reason. A whole-file read of a 1 TB
// sparse file gives the game nil, and the game runs on. An oversized configuration file ends
// startup with status 1 and the reason on standard error. Oversized or unsized render targets and
// a PNG declaring huge dimensions are each reported once while the game keeps going. The fixture
// makes sparse files and runs the game with a 40-second timeout, and each test matches exact
// output lines.
constexpr uintmax_t kOneTerabyte = uintmax_t{1} << 40;

class Limits : public EngineTest {
protected:
    // A sparse file: no disk space, but its status says 1 TB.
    void write_sparse(const std::string& relative_path, uintmax_t size) {
        // The empty write makes the file exist, because resize_file fails on a missing path; the
        // resize then extends it without writing data.
        write_file(relative_path, "");
        fs::resize_file(root() / relative_path, size);
    }
    GameRun run_game() {
        GameRun r = run({.args = {"game"}, .timeout_seconds = 40});
        // EXPECT rather than ASSERT, so the caller still gets the run and checks its own exit
        // status.
        EXPECT_TRUE(r.exited) << "signal " << r.term_signal << (r.timed_out ? " (timed out)" : "") << "\n" << r.err;
        return r;
    }
};

TEST_F(Limits, AHugeFileReadGivesTheGameNilAndTheEngineRunsOn) {
    write_basic_game();
    // The huge file is read just before the small one in the same tick, so "nil ok" shows the
    // refusal did not stop the next read.
    write_sparse("game/data/huge.bin", kOneTerabyte);
    write_file("game/data/small.txt", "ok");
    write_file("game/app/main.rb", R"(
def tick args
  if Kernel.tick_count == 1
    huge = $lumo.read_file('data/huge.bin')
    small = $lumo.read_file('data/small.txt')
    $lumo.write_file('result.txt', "#{huge.inspect} #{small}")
  end
  $lumo.request_quit if Kernel.tick_count == 3
end
)");
    GameRun r = run_game();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file("game/result.txt"), "nil ok");
    // 268435456 is 2^28, the whole-file read limit the engine reports.
    EXPECT_TRUE(contains_line_with(r.out,
                                   "[Engine] can't read 'data/huge.bin': it is 1099511627776 bytes, more than the "
                                   "268435456 a whole-file read takes"))
        << r.out;
}

TEST_F(Limits, AHugeConfigurationFileIsAStartupFailureThatSaysWhy) {
    struct Case {
        const char* file;     // below the root
        const char* virtual_path;
    };
    const Case cases[] = {{"game/metadata/cvars.txt", "metadata/cvars.txt"}, {"user_cvars.txt", "user_cvars.txt"}};
    for (const Case& c : cases) {
        // Each case starts from a fresh game folder with no user_cvars.txt at the root, so the
        // previous case's 1 TB file cannot be the one refused.
        fs::remove_all(root() / "game");
        fs::remove(root() / "user_cvars.txt");
        write_basic_game();
        write_sparse(c.file, kOneTerabyte);
        GameRun r = run_game();
        EXPECT_EQ(r.exit_status, 1) << c.file;
        // All of standard error is compared, so the failure must be the only thing written there,
        // and it names the virtual path rather than the one below the root.
        EXPECT_EQ(r.err, std::string("\n\nStartup failure!:\ncan't read '") + c.virtual_path +
                             "': it is 1099511627776 bytes, more than the 268435456 a whole-file read takes\n\n")
            << c.file;
    }
}

TEST_F(Limits, OversizedTexturesAndImagesAreRefusedWithAReason) {
    write_basic_game();
    write_file("game/sprites/huge.png", png_declaring(20000, 20000));
    // Every tick asks for all of them again; each is reported once.
    write_file("game/app/main.rb", R"(
def tick args
  big = args.outputs[:big]
  big.w = 25000
  big.h = 25000
  big.solids << { x: 0, y: 0, w: 10, h: 10, r: 255, g: 0, b: 0 }
  odd = args.outputs[:odd]
  odd.w = 0.0 / 0.0
  odd.h = 10
  odd.solids << { x: 0, y: 0, w: 10, h: 10, r: 255, g: 0, b: 0 }
  args.outputs.sprites << { x: 0, y: 0, w: 100, h: 100, path: :big }
  args.outputs.sprites << { x: 100, y: 0, w: 100, h: 100, path: 'sprites/huge.png' }
  $lumo.write_file('pixels.txt', $lumo.load_image('sprites/huge.png').inspect) if Kernel.tick_count == 1
  $lumo.request_quit if Kernel.tick_count == 150
end
)");
    GameRun r = run_game();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // load_image on the over-large file gives the game nil, written on tick 1.
    EXPECT_EQ(read_file("game/pixels.txt"), "nil");
    // The script asks for every target and image again on each tick up to 150, so a count of 1
    // below shows that each refusal is logged only once.
    auto count = [&](const std::string& needle) {
        int n = 0;
        for (const std::string& line : text_lines(r.out)) n += line.find(needle) != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count("[Render] Render target 'big' of 25000 x 25000 pixels refused, more than the 1073741824 bytes a "
                    "texture may take; nothing is drawn into it."),
              1)
        << r.out;
    // The script sets w to 0.0 / 0.0, which is NaN, so the target has no usable size.
    EXPECT_EQ(count("[Render] Render target 'odd' has no usable size (w nan, h 10); nothing is drawn into it."), 1)
        << r.out;
    EXPECT_EQ(count("[Render] Couldn't load image 'sprites/huge.png' (the file declares 20000 x 20000 pixels, more "
                    "than the 1073741824 bytes a texture may take); drawing the fallback texture instead."),
              1)
        << r.out;
    // The same file is refused twice: once by the renderer as a texture and once by load_image as
    // an image, each with its own line.
    EXPECT_EQ(count("[Engine] can't read 'sprites/huge.png': it declares 20000 x 20000 pixels, more than the "
                    "1073741824 bytes an image may take"),
              1)
        << r.out;
    // The refused target is no image file either.
    EXPECT_EQ(count("Couldn't load image 'big'"), 0) << r.out;
}

}  // namespace
