#include "engine_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool any_log_file_contains(const fs::path& logs, const std::string& text) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(logs, ec)) {
        if (entry.path().extension() == ".log" && slurp(entry.path()).find(text) != std::string::npos) return true;
    }
    return false;
}

bool any_log_file(const fs::path& logs) {
    std::error_code ec;
    if (!fs::is_directory(logs, ec)) return false;
    for (const auto& entry : fs::directory_iterator(logs, ec)) {
        if (entry.path().extension() == ".log") return true;
    }
    return false;
}

}  // namespace

void EngineTest::SetUp() {
    char tmpl[] = "/tmp/korvex-e2e-XXXXXX";
    char* made = mkdtemp(tmpl);
    ASSERT_NE(made, nullptr);
    root_ = made;
    // A real copy: a development build writes logs and files beside the executable.
    fs::copy_file(fs::path(KORVEX_BUILD_DIR) / "korvex", root_ / "korvex");
    fs::copy_file(fs::path(KORVEX_BUILD_DIR) / "font.ttf", root_ / "font.ttf");
}

void EngineTest::TearDown() {
    if (root_.empty()) return;
    if (HasFailure() || std::getenv("KORVEX_KEEP_TEST_DIRS")) {
        std::cerr << "test folder kept: " << root_ << "\n";
        return;
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void EngineTest::write_file(const std::string& relative_path, const std::string& content) {
    fs::path path = root_ / relative_path;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool EngineTest::file_exists(const std::string& relative_path) const { return fs::exists(root_ / relative_path); }

std::string EngineTest::read_file(const std::string& relative_path) const { return slurp(root_ / relative_path); }

void EngineTest::write_basic_game(const std::string& dir) {
    write_file(dir + "/metadata/game_metadata.txt",
               "devid=testdev\ndevtitle=Test Developer\ngameid=testgame\ngametitle=Test Game\nversion=0.1\n");
    write_file(dir + "/app/main.rb", "def tick args\nend\n");
}

void EngineTest::write_packaged_executable(const std::string& name, const std::string& archive) {
    write_file(name, slurp(root_ / "korvex") + archive);
    fs::permissions(root_ / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
}

GameRun EngineTest::run(const RunOptions& options) {
    GameRun result;
    fs::path out_path = root_ / ".stdout";
    fs::path err_path = root_ / ".stderr";

    std::vector<std::string> argv_strings;
    argv_strings.push_back((root_ / options.executable).string());
    for (const auto& a : options.args) argv_strings.push_back(a);

    // A log file left by an earlier run would look like a finished boot.
    if (options.quit_after_boot || !options.signal_when_log_contains.empty()) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root_ / options.log_dir, ec)) {
            if (entry.path().extension() == ".log") fs::remove(entry.path(), ec);
        }
    }

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(root_.c_str()) != 0) _exit(126);
        int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        dup2(null_fd, STDIN_FILENO);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("KORVEX_NO_MESSAGEBOX", "1", 1);
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        for (auto& s : argv_strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    auto start = std::chrono::steady_clock::now();
    bool quit_sent = false;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > options.timeout_seconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timed_out = true;
            break;
        }
        if (options.quit_after_boot && !quit_sent && any_log_file(root_ / options.log_dir)) {
            kill(pid, SIGTERM);
            quit_sent = true;
        }
        if (!options.signal_when_log_contains.empty() && !quit_sent &&
            any_log_file_contains(root_ / options.log_dir, options.signal_when_log_contains)) {
            if (options.before_signal) options.before_signal(pid);
            kill(pid, options.signal_to_send);
            quit_sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.term_signal = WTERMSIG(status);
    }
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    return result;
}

std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool contains_line_with(const std::string& text, const std::string& needle) {
    for (const auto& line : text_lines(text)) {
        if (line.find(needle) != std::string::npos) return true;
    }
    return false;
}
