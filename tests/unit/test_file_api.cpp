// The file API as games use it: $lumo's wrappers over FFI::File.
#include <gtest/gtest.h>
#include <physfs.h>

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <stb_image_write.h>
#include <vector>

#include "png_declaring.hpp"

#include "log_capture.hpp"
#include "script_fixture.hpp"
#include "slurp.hpp"

namespace {

namespace fs = std::filesystem;

// An installation directory with a game inside it, or a game elsewhere.
class FileApi : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // mkdtemp fills in the trailing XXXXXX in place, so the template must be a writable char
        // array rather than a string literal; each test gets a fresh, unique root.
        char tmpl[] = "/tmp/korvex-files-XXXXXX";
        root = mkdtemp(tmpl);
        install = root / "install";
        fs::create_directories(install / "mygame" / "data");
        outside = root / "elsewhere" / "game";
        fs::create_directories(outside / "data");
        // PhysFS must be initialised before use_game mounts anything. TearDown undoes the steps in
        // reverse order: PhysFS is shut down first, then the script host, and only then is the
        // tree removed, once nothing holds it open.
        ASSERT_NE(PHYSFS_init(nullptr), 0);
    }
    void TearDown() override {
        // Deinit releases the mounts and the write directory, so no test leaks its search path
        // into the next one.
        PHYSFS_deinit();
        ScriptTest::TearDown();
        fs::remove_all(root);
    }
    // Mounts and points the directory texts as boot would.
    void use_game(const fs::path& game_dir, const std::string& game_text) {
        // With appendToPath 0, each mount goes to the front of the PhysFS search path, so the game
        // directory mounted next is searched before the installation directory.
        ASSERT_NE(PHYSFS_mount(install.c_str(), nullptr, 0), 0);
        ASSERT_NE(PHYSFS_mount(game_dir.c_str(), nullptr, 0), 0);
        // The write directory is always the installation directory. Yet for a game kept elsewhere,
        // the later tests show writes landing under that game, so where a write goes follows
        // game_directory and not this setting alone.
        ASSERT_NE(PHYSFS_setWriteDir(install.c_str()), 0);
        // The base text ends in a slash, while the game text is passed in exactly as the test
        // gives it.
        host.base_directory = install.string() + "/";
        host.game_directory = game_text;
    }
    fs::path root, install, outside;
};

TEST_F(FileApi, BinaryRoundTripThroughWriteReadAndAppend) {
    // The game text joins install and mygame with a doubled slash; the checks below show files
    // still land in install/mygame.
    use_game(install / "mygame", install.string() + "//mygame");
    // The Ruby literal holds five bytes with an embedded NUL and a 0xFF, so the write must be
    // byte-exact rather than C-string based.
    EXPECT_EQ(eval("$lumo.write_file('data/save.bin', \"a\\x00b\\xFFc\")"), "true");
    // The explicit length 5 keeps the NUL. The "c" is a separate literal because a C++ hex escape
    // is greedy, and "\xFFc" would be read as one escape.
    EXPECT_EQ(slurp(install / "mygame" / "data" / "save.bin"), std::string("a\0b\xFF" "c", 5));
    // 97, 0, 98, 255 and 99 are the codes of a, NUL, b, 0xFF and c, read back unchanged.
    EXPECT_EQ(eval("$lumo.read_file('data/save.bin').bytes"), "[97, 0, 98, 255, 99]");
    EXPECT_EQ(eval("$lumo.append_file('data/save.bin', \"\\x00\")"), "true");
    // Appending one NUL to the five bytes gives 6, so append_file extends the file rather than
    // replacing it.
    EXPECT_EQ(eval("$lumo.read_file('data/save.bin').size"), "6");
    // A new nested directory is created on the way.
    EXPECT_EQ(eval("$lumo.write_file('a/b/c.txt', 'x')"), "true");
    EXPECT_EQ(slurp(install / "mygame" / "a" / "b" / "c.txt"), "x");
    // The root variants write below the installation directory.
    EXPECT_EQ(eval("$lumo.write_file_root('logs/x.txt', 'y')"), "true");
    EXPECT_EQ(slurp(install / "logs" / "x.txt"), "y");
    // A missing file yields nil rather than raising.
    EXPECT_EQ(eval("$lumo.read_file('missing.txt')"), "nil");
}

TEST_F(FileApi, WritesThatEscapeTheirRootAreRefusedAndCreateNothing) {
    use_game(install / "mygame", install.string() + "//mygame");
    // The cases are a parent escape, one hidden behind a real directory, an absolute path, an
    // embedded NUL and an empty path. The C++ "a\\x00b" reaches Ruby as the escape \x00 inside a
    // double-quoted string, so the script sees a real NUL byte.
    for (const char* path : {"../x", "data/../../x", "/tmp/korvex-abs-x", "a\\x00b", ""}) {
        std::string code = std::string("[$lumo.write_file(\"") + path + "\", 'z'), $lumo.append_file_root(\"" + path +
                           "\", 'z')]";
        EXPECT_EQ(eval(code), "[false, false]") << path;
    }
    // Besides returning false, a refused write must not create any file or directory.
    EXPECT_FALSE(fs::exists(install / "x"));
    EXPECT_FALSE(fs::exists(root / "x"));
    EXPECT_FALSE(fs::exists("/tmp/korvex-abs-x"));
    // This checks that the NUL path was not cut short at the NUL and written as "a".
    EXPECT_FALSE(fs::exists(install / "mygame" / "a"));
}

TEST_F(FileApi, AFailedWriteReportsFalse) {
    use_game(install / "mygame", install.string() + "//mygame");
    ensure_logging();
    // This drains whatever was logged before, so the error count below starts from zero.
    take_log();
    // A directory where the file should go: the open fails.
    fs::create_directories(install / "mygame" / "taken");
    EXPECT_EQ(eval("$lumo.write_file('taken', 'x')"), "false");
    // A file where a folder should go: the system's own reason.
    std::ofstream(install / "mygame" / "plain") << "p";
    EXPECT_EQ(eval("[$lumo.write_file('plain/x.txt', 'x'), $lumo.append_file('plain/x.txt', 'x'), "
                   "$lumo.append_file_root('plain/../../x', 'x')]"),
              "[false, false, false]");
    // There are four errors: one from the directory named taken and three from the array.
    std::vector<LoggedLine> errors = take_log(LOG_LEVEL_ERROR);
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0].message, "* ERROR: ~$lumo.write_file~ could not write taken: Is a directory.");
    EXPECT_EQ(errors[1].message, "* ERROR: ~$lumo.write_file~ could not write plain/x.txt: Not a directory.");
    EXPECT_EQ(errors[2].message, "* ERROR: ~$lumo.append_file~ could not write plain/x.txt: Not a directory.");
    // This path is refused by the path check before any open, so its reason is the fixed text
    // rather than a system error.
    EXPECT_EQ(errors[3].message, "* ERROR: ~$lumo.append_file_root~ could not write plain/../../x: the path is not "
                                 "allowed (it must stay inside the game's folder).");
    // A file that keeps failing says so once; once it works again, a new
    // failure is reported again.
    EXPECT_EQ(eval("3.times.map { $lumo.write_file('taken', 'x') }"), "[false, false, false]");
    EXPECT_TRUE(take_log(LOG_LEVEL_ERROR).empty());
    // Removing the directory lets the next write succeed, which resets the once-only reporting.
    // Then taken/y fails because taken is now a file, and that is logged again: exactly one new
    // line.
    fs::remove(install / "mygame" / "taken");
    EXPECT_EQ(eval("[$lumo.write_file('taken', 'x'), $lumo.write_file('taken/y', 'x')]"), "[true, false]");
    EXPECT_EQ(take_log(LOG_LEVEL_ERROR).size(), 1u);
    // A non-string path raises rather than returning false, and the message names the method and
    // the argument.
    EXPECT_NE(eval("begin; $lumo.write_file(123, 'x'); rescue => e; e.message; end").find("~$lumo.write_file~ for 123 failed."),
              std::string::npos);
}

TEST_F(FileApi, StatMtimeAndExistence) {
    use_game(install / "mygame", install.string() + "//mygame");
    std::ofstream(install / "mygame" / "data" / "f.txt") << "hello";
    // The keys are sorted so the check does not depend on hash order.
    EXPECT_EQ(eval("$lumo.stat_file('data/f.txt').keys.sort"),
              "[:access_time, :create_time, :file_size, :file_type, :mod_time, :path, :readonly]");
    // file_size 5 is the length of "hello". mod_time is only checked to be set.
    EXPECT_EQ(eval("s = $lumo.stat_file('data/f.txt'); [s[:path], s[:file_size], s[:file_type], s[:readonly], s[:mod_time] > 0]"),
              "[\"data/f.txt\", 5, :regular, false, true]");
    EXPECT_EQ(eval("$lumo.stat_file('data')[:file_type]"), ":directory");
    // Each query reports a missing path in its own way: nil, -1 or false.
    EXPECT_EQ(eval("[$lumo.stat_file('nope'), $lumo.ffi_file.mtime('nope'), $lumo.ffi_file.path_exists('nope'), $lumo.ffi_file.path_exists('data/f.txt')]"),
              "[nil, -1, false, true]");
}

TEST_F(FileApi, DeleteAndListInsideTheInstallationDirectory) {
    use_game(install / "mygame", install.string() + "//mygame");
    std::ofstream(install / "mygame" / "data" / "a.txt") << "a";
    std::ofstream(install / "mygame" / "data" / "b.txt") << "b";
    EXPECT_EQ(eval("$lumo.list_files('data').sort"), "[\"a.txt\", \"b.txt\"]");
    // A successful delete returns nil, and the file is really gone from disk.
    EXPECT_EQ(eval("$lumo.delete_file('data/a.txt')"), "nil");
    EXPECT_FALSE(fs::exists(install / "mygame" / "data" / "a.txt"));
    // Deleting again raises, with the PhysFS error code name in the message.
    EXPECT_EQ(eval("begin; $lumo.delete_file('data/a.txt'); rescue => e; e.message; end"),
              "\"Error occurred in delete_file: PHYSFS_ERR_NOT_FOUND\"");
    // On an already-missing file the plain form returns nil and the question-mark form returns
    // true; neither raises.
    EXPECT_EQ(eval("[$lumo.delete_file_if_exist('data/a.txt'), $lumo.delete_file_if_exist?('data/a.txt')]"),
              "[nil, true]");
}

TEST_F(FileApi, DeleteAndListWorkForAGameKeptElsewhere) {
    // The game lives outside the installation directory, and the game text is its plain path.
    use_game(outside, outside.string());
    std::ofstream(outside / "data" / "a.txt") << "a";
    EXPECT_EQ(eval("$lumo.list_files('data')"), "[\"a.txt\"]");
    // The write lands in outside/data even though the PhysFS write directory is install; the later
    // exists check confirms this.
    EXPECT_EQ(eval("$lumo.write_file('data/b.txt', 'b')"), "true");
    EXPECT_EQ(eval("$lumo.list_files('data').sort"), "[\"a.txt\", \"b.txt\"]");
    EXPECT_EQ(eval("$lumo.delete_file('data/a.txt')"), "nil");
    EXPECT_FALSE(fs::exists(outside / "data" / "a.txt"));
    EXPECT_EQ(eval("begin; $lumo.delete_file('data/a.txt'); rescue => e; e.message; end"),
              "\"Error occurred in delete_file: PHYSFS_ERR_NOT_FOUND\"");
    // Climbing out through ../ is refused even though it would resolve back into the same game,
    // and b.txt survives.
    EXPECT_EQ(eval("begin; $lumo.delete_file('../game/data/b.txt'); rescue => e; e.message; end"),
              "\"Error occurred in delete_file: PHYSFS_ERR_BAD_FILENAME\"");
    EXPECT_TRUE(fs::exists(outside / "data" / "b.txt"));
    // Something that is there but cannot go is not reported as missing.
    EXPECT_EQ(eval("begin; $lumo.delete_file('data'); rescue => e; e.message; end"),
              "\"Error occurred in delete_file: PHYSFS_ERR_DIR_NOT_EMPTY\"");
    std::ofstream(outside / "file") << "f";
    // A path running through a regular file is reported as BAD_FILENAME.
    EXPECT_EQ(eval("begin; $lumo.delete_file('file/b.txt'); rescue => e; e.message; end"),
              "\"Error occurred in delete_file: PHYSFS_ERR_BAD_FILENAME\"");
}

TEST_F(FileApi, LoadImageGivesArgbPixels) {
    use_game(install / "mygame", install.string() + "//mygame");
    EXPECT_EQ(eval("$lumo.load_image('missing.png')"), "nil");
    // get_pixels still returns its three keys for a missing file, each nil.
    EXPECT_EQ(eval("$lumo.get_pixels('missing.png')"), "{:pixels=>nil, :w=>nil, :h=>nil}");
    std::ofstream(install / "mygame" / "two.png", std::ios::binary) << png_declaring(1, 1);
    // The result is the pixel array followed by the width and the height, here 1 and 1.
    EXPECT_EQ(eval("$lumo.load_image('two.png')"), "[[4291348680], 1, 1]");
    // A header declaring more than an image may take is refused unread.
    std::ofstream(install / "mygame" / "huge.png", std::ios::binary) << png_declaring(20000, 20000);
    EXPECT_EQ(eval("$lumo.load_image('huge.png')"), "nil");
}

// The interpreter's allocator refusing any one allocation above 8 MiB, as a
// memory limit would: making a large string or array raises NoMemoryError.
void* capped_allocator(mrb_state*, void* p, size_t size, void*) {
    // mruby asks for a free by passing size 0. Returning nullptr here is not a failure.
    if (size == 0) {
        free(p);
        return nullptr;
    }
    // The limit is 8 << 20 = 8388608 bytes. A nullptr for a non-zero size is what mruby turns into
    // NoMemoryError.
    return size > (size_t{8} << 20) ? nullptr : realloc(p, size);
}

size_t heap_in_use() {
    struct mallinfo2 info = mallinfo2();
    // glibc counts small blocks in uordblks and mmapped large blocks in hblkhd. Buffers of many
    // MiB go to mmap, so both must be summed.
    return info.uordblks + info.hblkhd;
}

TEST_F(FileApi, NothingNativeIsLeftBehindWhenTheInterpreterRunsOutOfMemory) {
    use_game(install / "mygame", install.string() + "//mygame");
    // 32 MiB of file; a 2048 x 2048 image (16 MiB decoded, 32 MiB as an array).
    std::ofstream(install / "mygame" / "big.bin", std::ios::binary) << std::string(size_t{32} << 20, 'x');
    {
        std::string png;
        std::vector<uint8_t> grey(size_t{2048} * 2048, 7);
        // One channel with a row stride of 2048 bytes. The callback appends each chunk the writer
        // emits, building the whole PNG in memory.
        stbi_write_png_to_func(
            [](void* out, void* data, int size) { static_cast<std::string*>(out)->append(static_cast<char*>(data), size); },
            &png, 2048, 2048, 1, grey.data(), 2048);
        std::ofstream(install / "mygame" / "big.png", std::ios::binary) << png;
    }
    // The old allocator is kept so it can be restored before the full-size reads below.
    mrb_allocf previous = host.mrb->allocf;
    host.mrb->allocf = capped_allocator;
    const size_t before = heap_in_use();
    // Each call runs four times, so a per-call leak of the 16 MiB decode or the 32 MiB read would
    // add far more than the 8 MiB margin allowed.
    for (const char* call : {"read('big.bin')", "load_image('big.png')"}) {
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(eval(std::string("begin; $lumo.ffi_file.") + call + "; :made; rescue NoMemoryError; :refused; end"),
                      ":refused")
                << call;
        }
    }
    const size_t after = heap_in_use();
    // The allocator is restored only after the second measurement, so the reads below can allocate
    // their full size.
    host.mrb->allocf = previous;
    EXPECT_LT(after, before + (size_t{8} << 20)) << "grew by " << (after - before) << " bytes";
    // With room to make them, both are read in full.
    EXPECT_EQ(eval("$lumo.ffi_file.read('big.bin').size"), "33554432");
    // 4194304 is 2048 × 2048 pixels, and index 4194303 is the last one. 4278650631 is 0xFF070707:
    // alpha 255 with the grey value 7 in red, green and blue.
    EXPECT_EQ(eval("img = $lumo.ffi_file.load_image('big.png'); [img[0].size, img[0][4194303], img[1], img[2]]"),
              "[4194304, 4278650631, 2048, 2048]");
}

}  // namespace
