// The file API on the real engine against what a game (or a player's
// folder) can throw at it: a FIFO where a file should be, a process killed
// while rewriting a large file, and a game deleting the engine's own files.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "engine_fixture.hpp"

namespace {

class FileSafety : public EngineTest {};

TEST_F(FileSafety, AFifoIsNeitherReadNorWrittenAndNothingWaits) {
    write_game(R"rb(
def tick args
  return unless Kernel.tick_count == 1
  started = Time.now
  say "read #{$lumo.read_file('pipe').inspect}"
  say "stat #{$lumo.ffi_file.stat('pipe')[:file_type]}"
  say "write #{$lumo.ffi_file.write('pipe', 'x')} append #{$lumo.ffi_file.append('pipe', 'x')}"
  say "parsed #{$lumo.parse_json_file('pipe').inspect}"
  say "took #{((Time.now - started) * 1000).to_i} ms"
  $lumo.request_quit
end
)rb");
    ASSERT_EQ(mkfifo((root() / "game/pipe").c_str(), 0644), 0);
    GameRun r = run({.args = {"game"}, .timeout_seconds = 60});
    ASSERT_TRUE(r.exited) << "timed out: " << r.timed_out;
    std::vector<std::string> lines = said(log());
    ASSERT_GE(lines.size(), 5u) << log();
    EXPECT_EQ(lines[0], "read nil");
    EXPECT_EQ(lines[1], "stat other");
    EXPECT_EQ(lines[2], "write false append false");
    EXPECT_EQ(lines[3], "parsed nil");
    EXPECT_LT(std::stoi(lines[4].substr(5)), 1000) << lines[4];
    EXPECT_TRUE(contains_line_with(log(), "can't read 'pipe': it is not a regular file")) << log();
    // Still a FIFO: the write did not replace it either.
    struct stat st {};
    ASSERT_EQ(stat((root() / "game/pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A 3 MB file rewritten over and over with one letter throughout and its
// version at the end; the process is killed at a random moment each time.
TEST_F(FileSafety, AFileRewrittenInALoopAndKilledIsAlwaysWhole) {
    constexpr size_t kSize = 3000000;
    write_game(R"rb(
def tick args
  args.state.v ||= 0
  3.times do
    args.state.v += 1
    v = args.state.v
    $lumo.write_file('save.dat', (97 + v % 26).chr * 3_000_000 + "|#{v}")
  end
  say "wrote #{args.state.v}" if args.state.v == 6
end
)rb");
    std::mt19937 random(34);
    std::uniform_int_distribution<int> delay_ms(0, 400);
    int whole_new = 0;
    for (int run_index = 0; run_index < 20; run_index++) {
        const int delay = delay_ms(random);
        GameRun r = run({.args = {"game"},
                         .timeout_seconds = 60,
                         .signal_when_log_contains = "wrote 6",
                         .signal_to_send = SIGKILL,
                         .before_signal = [delay](int) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                         }});
        ASSERT_EQ(r.term_signal, SIGKILL) << run_index << r.err;
        const std::string saved = read_file("game/save.dat");
        ASSERT_GT(saved.size(), kSize) << run_index;
        const size_t bar = saved.find('|');
        ASSERT_EQ(bar, kSize) << run_index << ": a file of " << saved.size() << " bytes";
        const int version = std::stoi(saved.substr(bar + 1));
        const char letter = static_cast<char>('a' + version % 26);
        EXPECT_EQ(saved.find_first_not_of(letter), bar) << run_index << " version " << version;
        whole_new += version > 6;
        // A kill between linking the finished temporary and renaming it over
        // the file can leave that temporary (whole, hidden, named by the
        // engine); nothing else may be left beside the file.
        for (const auto& entry : std::filesystem::directory_iterator(root() / "game")) {
            const std::string name = entry.path().filename().string();
            if (name == "save.dat" || name.find("save.dat") == std::string::npos) continue;
            EXPECT_EQ(name.rfind(".save.dat.tmp-", 0), 0u) << run_index << ": " << name;
        }
    }
    // The kills did land while the file was being rewritten.
    EXPECT_GT(whole_new, 0);
    // The next start removes what a killed write left.
    GameRun last = run({.args = {"game"}, .timeout_seconds = 60, .quit_after_boot = true});
    ASSERT_TRUE(last.exited) << last.err;
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root() / "game")) {
        entries += entry.path().filename().string().find("save.dat") != std::string::npos;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(FileSafety, AGameCannotDeleteOrOverwriteTheEngineFiles) {
    write_game(R"rb(
def attempt(what)
  result = yield
  say "#{what}: #{result.inspect}"
rescue => e
  say "#{what}: #{e.message}"
end

def tick args
  return unless Kernel.tick_count == 1
  attempt('delete font') { $lumo.ffi_file.delete('font.ttf') }
  attempt('delete engine') { $lumo.ffi_file.delete('korvex') }
  attempt('delete image') { $lumo.ffi_file.delete('./console-logo.png') }
  attempt('write engine') { $lumo.ffi_file.write_root('korvex', 'x') }
  attempt('append font') { $lumo.ffi_file.append_root('font.ttf', 'x') }
  attempt('delete own') { $lumo.ffi_file.write_root('mine.txt', 'x'); $lumo.ffi_file.delete('mine.txt') }
  $lumo.request_quit
end
)rb");
    const auto font_size = std::filesystem::file_size(root() / "font.ttf");
    const auto engine_size = std::filesystem::file_size(root() / "korvex");
    GameRun first = run({.args = {"game"}, .timeout_seconds = 60});
    ASSERT_TRUE(first.exited) << first.err;
    const std::vector<std::string> lines = said(log());
    const std::vector<std::string> expected = {
        "delete font: Error occurred in delete_file: PHYSFS_ERR_PERMISSION",
        "delete engine: Error occurred in delete_file: PHYSFS_ERR_PERMISSION",
        "delete image: Error occurred in delete_file: PHYSFS_ERR_PERMISSION",
        "write engine: false",
        "append font: false",
        "delete own: nil",
    };
    EXPECT_EQ(lines, expected) << log();
    EXPECT_EQ(std::filesystem::file_size(root() / "font.ttf"), font_size);
    EXPECT_EQ(std::filesystem::file_size(root() / "korvex"), engine_size);
    EXPECT_TRUE(file_exists("console-logo.png"));
    EXPECT_FALSE(file_exists("mine.txt"));
    // And the engine still starts.
    write_game("def tick args\n  say 'started'\n  $lumo.request_quit\nend\n");
    GameRun second = run({.args = {"game"}, .timeout_seconds = 60});
    ASSERT_TRUE(second.exited);
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(said(log()), std::vector<std::string>{"started"});
}

}  // namespace
