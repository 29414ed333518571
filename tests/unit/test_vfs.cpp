// The virtual file system's file functions, the direct writes below the game
// and base directories, the SDL stream adapter and image loading, on real
// temporary directories.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <SDL.h>
#include <physfs.h>
#include <stb_image_write.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files/direct_write.hpp"
#include "engine/render/image_failure.hpp"
#include "engine/render/image_file.hpp"
#include "engine/platform/platform.hpp"
#include "engine/files/path_rules.hpp"
#include "engine/files/vfs.hpp"
#include "tests/e2e/zip_writer.hpp"
#include "slurp.hpp"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

// mkdtemp rewrites the trailing XXXXXX inside the buffer it is given, which is why templ.data() is
// passed and templ is returned. On failure the empty string is returned, and SetUp asserts against
// it.
std::string make_temp_dir() {
    std::string templ = (fs::temp_directory_path() / "korvex-vfs-XXXXXX").string();
    if (!mkdtemp(templ.data())) return std::string();
    return templ;
}

// Parent directories are made first so callers can name nested paths directly. trunc replaces any
// earlier content, and binary mode writes bytes unchanged.
void put_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Everything below a directory: path -> content, "<dir>" or "-> target".
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> tree;
    // The iterator does not descend through directory links by default. A link is therefore
    // recorded by its target and not by what lies behind it. Comparing two snapshots catches any
    // changed content, added entry or removed entry.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        // Keys are relative to dir, so snapshots of the same tree taken at different times compare
        // equal.
        std::string rel = fs::relative(it->path(), dir).string();
        if (it->is_symlink()) {
            tree[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[rel] = "<dir>";
        } else {
            tree[rel] = slurp(it->path());
        }
    }
    return tree;
}

// Yields the 256 values 0 through 255 in order, NUL included. A round trip of these bytes shows
// that none was dropped, translated or taken as a terminator.
std::string all_byte_values() {
    std::string bytes;
    for (int i = 0; i < 256; i++) bytes.push_back(static_cast<char>(i));
    return bytes;
}

// PhysicsFS with two directory roots: the write directory (searched first)
// and a second root, plus a directory outside both for escape attempts.
class VfsFixture : public ::testing::Test {
protected:
    // Order matters here: the library is initialised, the directories are made, root becomes the
    // write directory, and then root and other are mounted in that order.
    void SetUp() override {
        // Another test may have left the library initialised.
        if (PHYSFS_isInit()) PHYSFS_deinit();
        // An ASSERT failing in SetUp stops the test before its body runs.
        ASSERT_NE(PHYSFS_init(nullptr), 0) << vfs_last_error();
        base_ = make_temp_dir();
        outside_ = make_temp_dir();
        ASSERT_FALSE(base_.empty());
        ASSERT_FALSE(outside_.empty());
        root_ = base_ + "/root";
        other_ = base_ + "/other";
        fs::create_directories(root_);
        fs::create_directories(other_);
        ASSERT_NE(PHYSFS_setWriteDir(root_.c_str()), 0) << vfs_last_error();
        // A third argument of 1 appends to the search path. Mounting root before other makes root
        // win for a name that exists in both.
        ASSERT_NE(PHYSFS_mount(root_.c_str(), nullptr, 1), 0) << vfs_last_error();
        ASSERT_NE(PHYSFS_mount(other_.c_str(), nullptr, 1), 0) << vfs_last_error();
    }

    // The library is shut down before its directories are removed. The error_code overload keeps a
    // failed removal from throwing during teardown.
    void TearDown() override {
        PHYSFS_deinit();
        std::error_code ec;
        if (!base_.empty()) fs::remove_all(base_, ec);
        if (!outside_.empty()) fs::remove_all(outside_, ec);
    }

    std::string base_;     // holds root and other
    std::string root_;     // write directory, first root
    std::string other_;    // second root
    std::string outside_;  // not mounted, not below base
};

// The three names share one fixture and only group the tests by subject.
class Vfs : public VfsFixture {};
class DirectWrite : public VfsFixture {};
class ImageFile : public VfsFixture {};

// ---- Direct writes ----------------------------------------------------------

TEST_F(DirectWrite, BinaryRoundTripTruncateAndAppend) {
    // The s suffix keeps the embedded NUL, which a plain C string literal would cut off.
    const std::string bytes = all_byte_values() + "\xFF\x00\xFF"s;
    // The last argument selects the mode: false truncates and true appends, as the following steps
    // show.
    ASSERT_TRUE(write_file_below(root_, "bin.dat", bytes, false));
    std::string read;
    ASSERT_TRUE(vfs_read_whole("bin.dat", &read));
    EXPECT_EQ(read, bytes);

    ASSERT_TRUE(write_file_below(root_, "bin.dat", "\x00tail"s, true));
    ASSERT_TRUE(vfs_read_whole("bin.dat", &read));
    EXPECT_EQ(read, bytes + "\x00tail"s);

    // Truncating write replaces everything; zero bytes is a success that empties it.
    ASSERT_TRUE(write_file_below(root_, "bin.dat", "x", false));
    EXPECT_EQ(slurp(root_ + "/bin.dat"), "x");
    ASSERT_TRUE(write_file_below(root_, "bin.dat", "", false));
    EXPECT_EQ(vfs_file_size("bin.dat"), 0);
    // Appending to a missing file creates it.
    ASSERT_TRUE(write_file_below(root_, "new.log", "line\n", true));
    EXPECT_EQ(slurp(root_ + "/new.log"), "line\n");
}

TEST_F(DirectWrite, ReplaceSwapsTheWholeFileAndLeavesNoTemporaryBehind) {
    ASSERT_TRUE(replace_file_below(root_, "saves/state.txt", "old"));
    ASSERT_TRUE(replace_file_below(root_, "saves/state.txt", "new and longer"));
    EXPECT_EQ(slurp(root_ + "/saves/state.txt"), "new and longer");
    ASSERT_TRUE(replace_file_below(root_, "saves/state.txt", ""));
    EXPECT_EQ(slurp(root_ + "/saves/state.txt"), "");
    std::vector<std::string> names;
    // After three replacements only state.txt is listed, so no temporary file from any of them
    // stayed behind.
    for (const auto& entry : fs::directory_iterator(root_ + "/saves")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"state.txt"});
    // The same refusals as a plain write; nothing is created for them.
    EXPECT_FALSE(replace_file_below(root_, "../escape.txt", "x"));
    EXPECT_FALSE(replace_file_below(root_, "saves", "x"));  // a directory
    EXPECT_FALSE(fs::exists(base_ + "/escape.txt"));
    // A link in place of the file is replaced, not followed.
    fs::create_symlink(outside_ + "/target.txt", root_ + "/saves/link.txt");
    ASSERT_TRUE(replace_file_below(root_, "saves/link.txt", "data"));
    EXPECT_FALSE(fs::exists(outside_ + "/target.txt"));
    EXPECT_FALSE(fs::is_symlink(root_ + "/saves/link.txt"));
}

TEST_F(DirectWrite, TemporariesLeftByAKilledSaveAreRemovedAndNothingElse) {
    // A process number no process can have, and this process's own (a save
    // of its own may be under way).
    const std::string gone = "999999999";
    const std::string mine = std::to_string(getpid());
    const std::vector<std::string> stale = {
        "." "game_state.txt.tmp-" + gone + "-0",
        "saves/.slot 1.txt.tmp-" + gone + "-17",
        "saves/deeper/.x.tmp-" + gone + "-2",
    };
    const std::vector<std::string> kept = {
        "game_state.txt",
        "." "game_state.txt.tmp-" + mine + "-0",
        ".notes.tmp-abc-1",
        "notes.tmp-" + gone + "-1",
        ".x.tmp-" + gone + "-",
        ".x.tmp-" + gone + "-1b",
        "a/b/c/d/.too-deep.txt.tmp-" + gone + "-0",
    };
    // Stale and kept names alike get a one-byte file, so the only difference between them is their
    // name and depth.
    for (const auto& list : {stale, kept}) {
        for (const std::string& name : list) {
            fs::create_directories(fs::path(root_ + "/" + name).parent_path());
            std::ofstream(root_ + "/" + name) << "x";
        }
    }
    // A directory with a stale-looking name, and a matching file behind a link to outside, must
    // both survive.
    fs::create_directories(root_ + "/.dir.tmp-" + gone + "-3");
    fs::create_symlink(outside_, root_ + "/linked");
    std::ofstream(outside_ + "/.y.tmp-" + gone + "-0") << "x";

    // The count of 3 is exactly the stale list. Each kept name breaks the pattern in one way: it
    // has this process's number, a non-numeric number, no leading dot, no counter, a counter with
    // a letter, or it lies four directories down, while two directories down is still removed with
    // 3 passed.
    EXPECT_EQ(korvex::platform::remove_stale_replace_temporaries(root_, 3), 3);
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(root_ + "/" + name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(root_ + "/" + name)) << name;
    EXPECT_TRUE(fs::exists(root_ + "/.dir.tmp-" + gone + "-3"));
    EXPECT_TRUE(fs::exists(outside_ + "/.y.tmp-" + gone + "-0"));
}

// A private replace leaves a file only its owner can read, also where a
// readable one stood before.
TEST_F(DirectWrite, APrivateReplaceIsReadableByItsOwnerOnly) {
    // A plain write first leaves an ordinary file, so the private replace must also tighten the
    // mode of a file that was already there.
    ASSERT_TRUE(write_file_below(root_, "logs/history.txt", "old", false));
    ASSERT_TRUE(replace_file_below(root_, "logs/history.txt", "secret", {.owner_only = true}));
    EXPECT_EQ(slurp(root_ + "/logs/history.txt"), "secret");
    struct stat st {};
    ASSERT_EQ(stat((root_ + "/logs/history.txt").c_str(), &st), 0);
    // Only the permission bits are compared; they must be exactly owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A write cut short (here by a file size limit, as a full disk would)
// leaves the previous content whole.
TEST_F(DirectWrite, AReplaceThatCannotFinishKeepsTheOldFile) {
    ASSERT_TRUE(replace_file_below(root_, "state.txt", "the old save"));
    struct rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    // By default SIGXFSZ ends the process once a write passes RLIMIT_FSIZE. Ignoring it makes the
    // write fail with EFBIG instead, which the replace must handle.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // 4096 bytes is far below the 100000 being written, so the write fails partway.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool replaced = replace_file_below(root_, "state.txt", std::string(100000, 'x'));
    // The limit and the handler are restored before any EXPECT runs, so a failure cannot leave
    // them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(slurp(root_ + "/state.txt"), "the old save");
    size_t files = 0;
    // Exactly one regular file means the half-written temporary was removed as well.
    for (const auto& entry : fs::directory_iterator(root_)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(DirectWrite, CreatesMissingDirectories) {
    struct Case {
        std::string root;
        const char* path;
        const char* on_disk;  // relative to base
    };
    // The doubled slash and the "." parts are dropped on disk, as each on_disk column shows.
    const Case cases[] = {
        {root_, "a/b/c.txt", "root/a/b/c.txt"},
        {root_, "x//y/./z.txt", "root/x/y/z.txt"},
        {root_, "./top.txt", "root/top.txt"},
        // A game directory that does not exist yet is made too.
        {base_ + "/fresh/game", "data/save.txt", "fresh/game/data/save.txt"},
    };
    for (const Case& c : cases) {
        // Each case writes its own path as content, so the file read back identifies which case
        // made it.
        ASSERT_TRUE(write_file_below(c.root, c.path, c.path, false)) << c.path;
        EXPECT_EQ(slurp(base_ + "/" + c.on_disk), c.path);
    }
    // Visible at once through the mount.
    std::string read;
    ASSERT_TRUE(vfs_read_whole("a/b/c.txt", &read));
    EXPECT_EQ(read, "a/b/c.txt");
    // A path through an existing file, or naming no file, fails.
    EXPECT_FALSE(write_file_below(root_, "a/b/c.txt/d", "x", false));
    EXPECT_FALSE(write_file_below(root_, "a/", "x", false));
    EXPECT_FALSE(write_file_below(root_, "a/b", "x", false));  // a directory
}

TEST_F(DirectWrite, PathRules) {
    struct Case {
        std::string path;
        bool confined;
    };
    // Confined means relative, non-empty, free of NUL and without any ".." component. "..." and
    // "a..b" are ordinary names. "a/../b" is refused although it would stay inside the root.
    const Case cases[] = {
        {"a", true},          {"a//b", true},        {"./a", true},         {"a/./b", true},
        {"...", true},        {"a..b/..c", true},    {"", false},           {"/tmp/abs", false},
        {"..", false},        {"../x", false},       {"a/../../x", false},  {"a/..", false},
        {"a/../b", false},    {"a\0b"s, false},      {"a\0"s, false},
    };
    for (const Case& c : cases) EXPECT_EQ(relative_path_is_confined(c.path), c.confined) << c.path;
}

// Nothing below base (and no absolute target) changes for a refused path,
// whichever of the three entry points gets it.
TEST_F(DirectWrite, EscapingPathsAreRefusedAndTouchNothing) {
    put_file(base_ + "/x", "outside the root");
    // Seeded so that a path cut at its NUL ("a") or an absolute path treated as relative
    // ("tmp/abs") would land on an existing file, and the snapshot would show the change.
    put_file(root_ + "/a", "what a NUL-truncated path would hit");
    put_file(root_ + "/tmp/abs", "what PhysicsFS would make of \"/tmp/abs\"");
    const std::string paths[] = {"../x", "a/../../x", "/tmp/abs", "a\0b"s, "", ".."};
    // Taken beforehand so the final check runs only when this test could have been the one to
    // create /tmp/abs.
    const bool tmp_abs_existed = fs::exists("/tmp/abs");
    const auto before = snapshot(base_);
    // The snapshot is compared after every path, so a failure names the path that changed
    // something.
    for (const std::string& path : paths) {
        SCOPED_TRACE(testing::PrintToString(path));
        EXPECT_FALSE(write_file_below(root_, path, "evil", false));
        EXPECT_FALSE(write_file_below(root_, path, "evil", true));
        EXPECT_FALSE(delete_file_below(root_, path));
        std::string error;
        EXPECT_FALSE(vfs_delete(path, &error));
        // Every one of these paths gets the same bad-filename error from the virtual file system's
        // delete.
        EXPECT_EQ(error, "Error occurred in delete_file: PHYSFS_ERR_BAD_FILENAME");
        EXPECT_EQ(snapshot(base_), before);
    }
    if (!tmp_abs_existed) EXPECT_FALSE(fs::exists("/tmp/abs"));
}

TEST_F(DirectWrite, SymbolicLinksBelowTheRootAreNotFollowed) {
    put_file(outside_ + "/secret", "outside");
    fs::create_directory_symlink(outside_, root_ + "/link");
    fs::create_symlink(outside_ + "/secret", root_ + "/flink");
    fs::create_directories(root_ + "/a");
    fs::create_directory_symlink(outside_, root_ + "/a/link");

    // Both a link to a directory, at any depth, and a link to a file are refused for truncating
    // and appending writes alike.
    for (const char* path : {"link/x", "a/link/x", "link/sub/x", "flink"}) {
        EXPECT_FALSE(write_file_below(root_, path, "evil", false)) << path;
        EXPECT_FALSE(write_file_below(root_, path, "evil", true)) << path;
    }
    for (const char* path : {"link/secret", "a/link/secret"}) {
        EXPECT_FALSE(delete_file_below(root_, path)) << path;
        std::string error;
        EXPECT_FALSE(vfs_delete(path, &error)) << path;
        // Deleting through a directory link reports a forbidden symlink rather than a missing
        // file.
        EXPECT_EQ(error, "Error occurred in delete_file: PHYSFS_ERR_SYMLINK_FORBIDDEN") << path;
    }
    // The outside directory still holds only its one original file, unchanged.
    EXPECT_EQ(snapshot(outside_), (std::map<std::string, std::string>{{"secret", "outside"}}));

    // Deleting a link removes the link, never its target.
    EXPECT_TRUE(delete_file_below(root_, "flink"));
    EXPECT_FALSE(fs::is_symlink(root_ + "/flink"));
    EXPECT_EQ(slurp(outside_ + "/secret"), "outside");
}

TEST_F(DirectWrite, DeleteFileBelow) {
    put_file(root_ + "/d/file.txt", "x");
    fs::create_directories(root_ + "/empty");
    struct Case {
        const char* path;
        bool removed;
    };
    // The cases run in order, so the second "d/file.txt" meets a file that is already gone. An
    // empty directory counts as removable.
    const Case cases[] = {
        {"d/file.txt", true}, {"d/file.txt", false},  // already gone
        {"missing/file.txt", false}, {"empty", true},
        {"d//", false},  // names no entry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(delete_file_below(root_, c.path), c.removed) << c.path;
    }
    put_file(root_ + "/full/f", "x");
    // A directory that still has entries is refused, and the snapshot shows d left empty while
    // full keeps its file.
    EXPECT_FALSE(delete_file_below(root_, "full"));
    EXPECT_EQ(snapshot(root_), (std::map<std::string, std::string>{{"d", "<dir>"}, {"full", "<dir>"}, {"full/f", "x"}}));
}

TEST_F(DirectWrite, RenameFileBelowMovesInOneStepAndNeverReplaces) {
    put_file(root_ + "/app/mailbox.rb", "first");
    EXPECT_TRUE(rename_file_below(root_, "app/mailbox.rb", "app/done/mailbox-5.rb"));
    EXPECT_FALSE(rename_file_below(root_, "app/mailbox.rb", "app/done/mailbox-6.rb"));  // gone
    // A destination that exists is kept, and so is the source.
    put_file(root_ + "/app/mailbox.rb", "second");
    // The destination already exists, so the rename fails and both files keep their content, as
    // checked at the end.
    EXPECT_FALSE(rename_file_below(root_, "app/mailbox.rb", "app/done/mailbox-5.rb"));
    fs::create_directories(root_ + "/app/dir");
    put_file(outside_ + "/secret", "outside");
    fs::create_symlink(outside_ + "/secret", root_ + "/app/flink");
    const auto before = snapshot(base_);
    // Escaping source or destination paths, a directory and a link are all refused, and the
    // snapshot shows that nothing moved.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"../x", "app/a.rb"}, {"app/mailbox.rb", "../moved"}, {"app/mailbox.rb", "/tmp/moved"},
             {"app/dir", "app/moved-dir"},  // only files move
             {"app/flink", "app/moved-link"}}) {
        EXPECT_FALSE(rename_file_below(root_, from, to)) << from << " -> " << to;
    }
    EXPECT_EQ(snapshot(base_), before);
    EXPECT_EQ(slurp(root_ + "/app/done/mailbox-5.rb"), "first");
    EXPECT_EQ(slurp(root_ + "/app/mailbox.rb"), "second");
}

// ---- Status, listing, deletion through the file system ----------------------

TEST_F(Vfs, StatOfFilesDirectoriesAndMissingPaths) {
    ASSERT_TRUE(write_file_below(root_, "dir/five.txt", "12345", false));
    VfsStat st{};
    ASSERT_TRUE(vfs_stat("dir/five.txt", &st));
    EXPECT_EQ(st.file_size, 5);
    EXPECT_EQ(st.type, VfsStat::Type::Regular);
    EXPECT_GT(st.mod_time, 0);
    // The stat time and vfs_mtime agree, both in whole seconds.
    EXPECT_EQ(st.mod_time, vfs_mtime("dir/five.txt"));
    EXPECT_FALSE(st.readonly);

    ASSERT_TRUE(vfs_stat("dir", &st));
    EXPECT_EQ(st.type, VfsStat::Type::Directory);

    // Found in the second root too.
    put_file(other_ + "/only_other.txt", "abc");
    ASSERT_TRUE(vfs_stat("only_other.txt", &st));
    EXPECT_EQ(st.file_size, 3);

    EXPECT_FALSE(vfs_stat("missing.txt", &st));
    // A path through a regular file is missing, not an error of some other kind. For a missing
    // path vfs_mtime returns -1.
    EXPECT_FALSE(vfs_stat("dir/five.txt/below", &st));
    EXPECT_EQ(vfs_mtime("missing.txt"), -1);
}

TEST_F(Vfs, ListMergesRootsAndNamesEachEntryOnce) {
    put_file(root_ + "/d/x", "");
    put_file(root_ + "/d/both", "first");
    put_file(other_ + "/d/both", "second");
    put_file(other_ + "/d/z", "");
    fs::create_directories(other_ + "/d/sub");
    // Sorted before comparing because the order in which the roots are merged is not asserted.
    // "both" is listed once even though both roots hold it.
    std::vector<std::string> names = vfs_list("d");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"both", "sub", "x", "z"}));
    EXPECT_TRUE(vfs_list("no_such_dir").empty());
}

TEST_F(Vfs, DeleteReportsTheLibrarysErrorName) {
    put_file(root_ + "/gone.txt", "x");
    put_file(root_ + "/full/f", "x");
    put_file(other_ + "/elsewhere.txt", "not in the write directory");
    struct Case {
        const char* path;
        const char* error;  // nullptr: success
    };
    const Case cases[] = {
        {"gone.txt", nullptr},
        {"gone.txt", "Error occurred in delete_file: PHYSFS_ERR_NOT_FOUND"},
        {"missing/file.txt", "Error occurred in delete_file: PHYSFS_ERR_NOT_FOUND"},
        {"elsewhere.txt", "Error occurred in delete_file: PHYSFS_ERR_NOT_FOUND"},
        {"full", "Error occurred in delete_file: PHYSFS_ERR_DIR_NOT_EMPTY"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(vfs_delete(c.path, &error), c.error == nullptr) << c.path;
        EXPECT_EQ(error, c.error ? c.error : "") << c.path;
    }
    EXPECT_FALSE(fs::exists(root_ + "/gone.txt"));
    EXPECT_TRUE(fs::exists(other_ + "/elsewhere.txt"));

    // A failure recorded earlier on this thread is not reported for a later success or failure.
    VfsStat st;
    // This leaves a library error recorded on the thread. The delete after it must still report
    // its own error.
    EXPECT_FALSE(vfs_stat("missing.txt", &st));  // leaves PHYSFS_ERR_NOT_FOUND behind
    std::string error;
    EXPECT_FALSE(vfs_delete("full", &error));
    EXPECT_EQ(error, "Error occurred in delete_file: PHYSFS_ERR_DIR_NOT_EMPTY");
}

TEST_F(Vfs, EntriesInsideAZipAppendedToAFileAreReadOnly) {
    // Checks the checksum helper against the well-known CRC-32 value before trusting the archive
    // it builds.
    EXPECT_EQ(zip_crc32("123456789"), 0xCBF43926u);  // the standard check value
    ZipWriter zip;
    zip.add("pkg/data.bin", all_byte_values());
    zip.add("pkg/hello.txt", "hello");
    // As a release ships it: the archive after the bytes of an executable.
    const std::string package = base_ + "/game_with_package";
    // 4096 bytes come before the archive. Reading it depends on finding the zip end record at the
    // end of the file, not a header at offset 0.
    put_file(package, std::string(4096, '\x7f') + zip.bytes());
    ASSERT_NE(PHYSFS_mount(package.c_str(), nullptr, 1), 0) << vfs_last_error();
    ASSERT_TRUE(write_file_below(root_, "loose.txt", "w", false));

    VfsStat st{};
    ASSERT_TRUE(vfs_stat("pkg/hello.txt", &st));
    // An archive entry is read-only, while a loose file in the write directory is not.
    EXPECT_TRUE(st.readonly);
    EXPECT_EQ(st.type, VfsStat::Type::Regular);
    EXPECT_EQ(st.file_size, 5);
    EXPECT_GT(st.mod_time, 0);
    ASSERT_TRUE(vfs_stat("pkg", &st));
    EXPECT_EQ(st.type, VfsStat::Type::Directory);
    ASSERT_TRUE(vfs_stat("loose.txt", &st));
    EXPECT_FALSE(st.readonly);

    std::string read;
    ASSERT_TRUE(vfs_read_whole("pkg/data.bin", &read));
    EXPECT_EQ(read, all_byte_values());
    // Not sorted: the archive listing is expected in the order the entries were added.
    EXPECT_EQ(vfs_list("pkg"), (std::vector<std::string>{"data.bin", "hello.txt"}));
}

// Two saves in one second with the same size differ only in the finer time.
TEST_F(Vfs, ChangeStampsTellApartSavesWithinOneSecond) {
    put_file(other_ + "/app/main.rb", "12345");
    const std::string os_path = other_ + "/app/main.rb";
    // Sets access and modification time to the same instant, with nanoseconds, through utimensat.
    auto set_mtime = [&](time_t second, long nanoseconds) {
        struct timespec times[2] = {{second, nanoseconds}, {second, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, os_path.c_str(), times, 0), 0);
    };
    const time_t second = 1700000000;
    // 0.1 s and then 0.3 s into the same second: whole-second mtime is equal and mtime_ns differs
    // by 200000000.
    set_mtime(second, 100000000);
    VfsChangeStamp first{}, second_save{}, grown{};
    ASSERT_TRUE(vfs_change_stamp("app/main.rb", &first));
    const int64_t seconds_first = vfs_mtime("app/main.rb");
    set_mtime(second, 300000000);
    ASSERT_TRUE(vfs_change_stamp("app/main.rb", &second_save));
    EXPECT_EQ(vfs_mtime("app/main.rb"), seconds_first);
    EXPECT_EQ(second_save.mtime_ns - first.mtime_ns, 200000000);
    EXPECT_EQ(second_save.size, 5);
    // Same nanosecond time but one byte more, so only the size tells this save apart.
    put_file(os_path, "123456");
    set_mtime(second, 300000000);
    ASSERT_TRUE(vfs_change_stamp("app/main.rb", &grown));
    EXPECT_EQ(grown.mtime_ns, second_save.mtime_ns);
    EXPECT_EQ(grown.size, 6);

    VfsChangeStamp missing{};
    EXPECT_FALSE(vfs_change_stamp("app/missing.rb", &missing));

    // Inside a package the archive's whole seconds are all there is.
    ZipWriter zip;
    zip.add("pkg/hello.txt", "hello");
    const std::string package = base_ + "/game_with_package";
    put_file(package, std::string(64, '\x7f') + zip.bytes());
    ASSERT_NE(PHYSFS_mount(package.c_str(), nullptr, 1), 0) << vfs_last_error();
    VfsChangeStamp packaged{};
    ASSERT_TRUE(vfs_change_stamp("pkg/hello.txt", &packaged));
    // Inside the archive the stamp is the whole-second time times 1e9, with no finer part.
    EXPECT_EQ(packaged.mtime_ns, vfs_mtime("pkg/hello.txt") * 1000000000);
    EXPECT_EQ(packaged.size, 5);
}

// ---- SDL stream -------------------------------------------------------------

TEST_F(Vfs, RwopsReadsSeeksAndRefusesWrites) {
    std::string bytes;
    // (i * 7) & 0xFF makes neighbouring bytes differ, so reading from a wrong position shows up in
    // the byte compared.
    for (int i = 0; i < 1000; i++) bytes.push_back(static_cast<char>((i * 7) & 0xFF));
    put_file(other_ + "/stream.bin", bytes);

    SDL_RWops* rw = vfs_open_rwops("stream.bin");
    ASSERT_NE(rw, nullptr) << SDL_GetError();
    EXPECT_EQ(SDL_RWsize(rw), 1000);

    std::string all(2000, '\0');
    // Asking for 2000 one-byte objects returns the 1000 that exist.
    EXPECT_EQ(SDL_RWread(rw, all.data(), 1, all.size()), 1000u);  // asks for more than there is
    EXPECT_EQ(all.substr(0, 1000), bytes);
    char c = 0;
    EXPECT_EQ(SDL_RWread(rw, &c, 1, 1), 0u);  // at the end

    struct Seek {
        Sint64 offset;
        int whence;
        Sint64 position;
    };
    // Each step reads one byte after seeking, which moves the position on by one.
    const Seek seeks[] = {{10, RW_SEEK_SET, 10}, {5, RW_SEEK_CUR, 16}, {-3, RW_SEEK_CUR, 14},
                          {-1, RW_SEEK_END, 999}, {0, RW_SEEK_SET, 0}};
    for (const Seek& s : seeks) {
        ASSERT_EQ(SDL_RWseek(rw, s.offset, s.whence), s.position) << s.offset << " " << s.whence;
        EXPECT_EQ(SDL_RWtell(rw), s.position);
        ASSERT_EQ(SDL_RWread(rw, &c, 1, 1), 1u);
        EXPECT_EQ(c, bytes[static_cast<size_t>(s.position)]);
        EXPECT_EQ(SDL_RWtell(rw), s.position + 1);
    }
    // A position before the start is refused with a negative result.
    EXPECT_LT(SDL_RWseek(rw, -1, RW_SEEK_SET), 0);

    // Whole objects only: a partial tail is left to read.
    ASSERT_EQ(SDL_RWseek(rw, 994, RW_SEEK_SET), 994);
    uint32_t words[2];
    // From 994 one 4-byte word ends at 998. The second would need bytes up to 1002, so only 1
    // object is counted and the 2 tail bytes stay unread.
    EXPECT_EQ(SDL_RWread(rw, words, 4, 2), 1u);
    EXPECT_EQ(SDL_RWtell(rw), 998);
    char tail[2];
    EXPECT_EQ(SDL_RWread(rw, tail, 1, 2), 2u);
    EXPECT_EQ(std::string(tail, 2), bytes.substr(998));

    // Writing fails with zero objects, and the file on disk is unchanged after close.
    EXPECT_EQ(SDL_RWwrite(rw, "x", 1, 1), 0u);
    EXPECT_EQ(SDL_RWclose(rw), 0);
    EXPECT_EQ(slurp(other_ + "/stream.bin"), bytes);

    EXPECT_EQ(vfs_open_rwops("missing.bin"), nullptr);
    // A path leaving the mounted roots yields no stream.
    EXPECT_EQ(vfs_open_rwops("../stream.bin"), nullptr);
}

// ---- Images -----------------------------------------------------------------

void append_bytes(void* context, void* data, int size) {
    // The context is the std::string passed to the encoder; each chunk the encoder emits is
    // appended to it.
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string encode_png(int w, int h, int channels, const std::vector<uint8_t>& pixels) {
    std::string png;
    // A stride of w * channels means rows are packed with no padding. On failure nothing is
    // appended, and callers assert the result is non-empty.
    stbi_write_png_to_func(append_bytes, &png, w, h, channels, pixels.data(), w * channels);
    return png;
}

TEST_F(ImageFile, DecodesToArgbRowByRowFromTheTopLeft) {
    struct Case {
        const char* name;
        int w, h, channels;
        std::vector<uint8_t> pixels;
        std::vector<uint32_t> argb;
    };
    const Case cases[] = {
        {"rgba.png", 2, 2, 4,
         {0x11, 0x22, 0x33, 0x44, 0xFF, 0x00, 0x00, 0xFF,    // top row
          0x00, 0xFF, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00},   // bottom row
         {0x44112233u, 0xFFFF0000u, 0x8000FF00u, 0x000000FFu}},
        // No alpha channel in the file: opaque.
        {"sub/rgb.png", 3, 1, 3, {0x01, 0x02, 0x03, 0xFE, 0xFD, 0xFC, 0, 0, 0}, {0xFF010203u, 0xFFFEFDFCu, 0xFF000000u}},
    };
    for (const Case& c : cases) {
        std::string png = encode_png(c.w, c.h, c.channels, c.pixels);
        ASSERT_FALSE(png.empty());
        ASSERT_TRUE(write_file_below(root_, c.name, png, false));
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        ASSERT_TRUE(load_image_argb(c.name, &pixels, &w, &h)) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
        EXPECT_EQ(pixels, c.argb) << c.name;
    }
}

TEST_F(ImageFile, MissingOrUndecodableFilesFailWithoutTouchingTheOutputs) {
    put_file(root_ + "/not_an_image.png", "this is text, not a PNG");
    put_file(root_ + "/empty.png", "");
    for (const char* path : {"missing.png", "not_an_image.png", "empty.png", "."}) {
        // The outputs are preset to values a successful load would never leave, so any write to
        // them shows up. "." is a directory.
        std::vector<uint32_t> pixels{7};
        int w = -5, h = -6;
        EXPECT_FALSE(load_image_argb(path, &pixels, &w, &h)) << path;
        EXPECT_EQ(pixels, std::vector<uint32_t>{7}) << path;
        EXPECT_EQ(w, -5);
        EXPECT_EQ(h, -6);
    }
}

// A truncated PNG names the problem in words; the other decoder codes are
// put in words too, and an unknown one is still shown.
TEST_F(ImageFile, ATruncatedPngIsRefusedWithAReasonInWords) {
    const std::string png = encode_png(8, 8, 4, std::vector<uint8_t>(8 * 8 * 4, 0x7F));
    ASSERT_GT(png.size(), 40u);
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
        bool decoder_refuses;  // the decoder itself notices (it ignores a missing checksum)
    };
    // The IEND chunk is 12 bytes: length, type and CRC, with no data. Cutting 5 leaves its length
    // and 3 type bytes, cutting 12 removes it whole, and cutting 2 leaves part of its CRC. 20
    // bytes end 4 bytes into IHDR's data, and 8 bytes are the signature alone.
    const Case cases[] = {
        // The decoder's own code for this one is "IEN": the bytes it found
        // where a chunk name should be.
        {"cut_in_iend_header.png", png.substr(0, png.size() - 5),
         "the PNG file is cut short: it ends in the middle of a chunk header after its IDAT chunk", true},
        {"cut_after_idat.png", png.substr(0, png.size() - 12),
         "the PNG file is cut short: it ends after its IDAT chunk, before the IEND chunk", true},
        {"cut_in_iend.png", png.substr(0, png.size() - 2), "it ends inside its IEND chunk", false},
        {"cut_in_ihdr.png", png.substr(0, 20), "it ends inside its IHDR chunk, which declares 13 bytes", false},
        {"signature_only.png", png.substr(0, 8), "it ends after its signature", false},
    };
    for (const Case& c : cases) {
        // The text is checked for every case, but only the cuts the decoder itself refuses are
        // also loaded through load_image_argb.
        EXPECT_NE(image_decode_failure_text(c.bytes, "IEN").find(c.says), std::string::npos)
            << c.name << ": " << image_decode_failure_text(c.bytes, "IEN");
        if (!c.decoder_refuses) continue;
        put_file(root_ + "/" + c.name, c.bytes);
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        std::string refusal;
        EXPECT_FALSE(load_image_argb(c.name, &pixels, &w, &h, &refusal)) << c.name;
        // The refusal is the quoted file name followed by the same text the failure function
        // gives.
        EXPECT_EQ(refusal, std::string("can't read '") + c.name + "': " + image_decode_failure_text(c.bytes, "IEN"));
    }
    EXPECT_EQ(image_decode_failure_text(png, "zlib corrupt"), "the compressed pixel data is damaged");
    EXPECT_EQ(image_decode_failure_text("GIF89a", "not GIF"),
              "the image is damaged or of an unsupported kind (decoder: not GIF)");
    EXPECT_EQ(image_decode_failure_text("", nullptr), "the file is empty");
}

// ---- What is not a regular file ---------------------------------------------

// Opening a FIFO blocks until its other end is opened: every read and write
// must refuse it before opening. A hang here fails the test by its timeout.
TEST_F(Vfs, AFifoIsRefusedByEveryReadAndWrite) {
    ASSERT_EQ(mkfifo((root_ + "/pipe").c_str(), 0644), 0);
    std::string data;
    std::string refusal;
    EXPECT_FALSE(vfs_read_whole("pipe", &data, &refusal));
    EXPECT_EQ(refusal, "can't read 'pipe': it is not a regular file");
    std::vector<std::string> lines;
    EXPECT_FALSE(vfs_read_lines("pipe", &lines));
    char byte = 0;
    // Even a read of zero bytes must refuse the FIFO and not open it.
    EXPECT_FALSE(vfs_read_exact("pipe", &byte, 0));
    EXPECT_EQ(vfs_open_rwops("pipe"), nullptr);
    EXPECT_FALSE(vfs_is_regular_file("pipe"));
    EXPECT_FALSE(write_file_below(root_, "pipe", "x", false));
    EXPECT_FALSE(write_file_below(root_, "pipe", "x", true));
    EXPECT_FALSE(replace_file_below(root_, "pipe", "x"));
    struct stat st {};
    ASSERT_EQ(stat((root_ + "/pipe").c_str(), &st), 0);
    // The FIFO is still a FIFO, so no write or replace put a regular file in its place.
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    // A directory is no file to read either, and says nothing about it.
    refusal.clear();
    // A directory fails as well, but with an empty refusal.
    EXPECT_FALSE(vfs_read_whole(".", &data, &refusal));
    EXPECT_EQ(refusal, "");
}

// ---- The engine's own files -------------------------------------------------

TEST_F(DirectWrite, InstalledFilesAreNeitherDeletedNorOverwritten) {
    put_file(root_ + "/font.ttf", "the font");
    put_file(root_ + "/game/keep.txt", "kept");
    // The same file by a second name (a hard link) is the same file.
    ASSERT_EQ(link((root_ + "/font.ttf").c_str(), (root_ + "/alias.ttf").c_str()), 0);
    korvex::platform::protect_installed_file(root_ + "/font.ttf");
    std::string error;
    EXPECT_FALSE(vfs_delete("font.ttf", &error));
    EXPECT_EQ(error, "Error occurred in delete_file: PHYSFS_ERR_PERMISSION");
    EXPECT_FALSE(vfs_delete("alias.ttf", &error));
    // Other spellings of the same path, including one that climbs out of another root, are refused
    // just the same.
    EXPECT_FALSE(delete_file_below(root_, "./font.ttf"));
    EXPECT_FALSE(delete_file_below(root_ + "/game", "../font.ttf"));
    EXPECT_FALSE(write_file_below(root_, "font.ttf", "x", false));
    EXPECT_FALSE(write_file_below(root_, "font.ttf", "x", true));
    EXPECT_FALSE(replace_file_below(root_, "font.ttf", "x"));
    EXPECT_FALSE(rename_file_below(root_, "font.ttf", "moved.ttf"));
    EXPECT_EQ(slurp(root_ + "/font.ttf"), "the font");
    // Everything else stays the game's.
    EXPECT_TRUE(vfs_delete("game/keep.txt", &error)) << error;
    EXPECT_TRUE(write_file_below(root_, "other.ttf", "x", false));
    // Once the protected list is cleared, the same delete succeeds.
    korvex::platform::forget_installed_files();
    EXPECT_TRUE(vfs_delete("font.ttf", &error)) << error;
}

}  // namespace
