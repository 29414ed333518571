/*
 * Each end-to-end test gets a fresh temporary folder holding a copy of the engine and its assets,
 * writes a game there and launches the engine as a headless child process with a controlled
 * environment. run polls the child every 10 ms. It kills the child on timeout, or sends a signal
 * once a log file appears or chosen text shows up in the logs or standard error. It then collects
 * the exit status and the captured output. The helpers decode, build and compare PNG images and
 * split log text into lines, to count it and read back what the game said.
 */
#include "engine_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lodepng.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

const char* const kSay = "def say(text); $lumo.ffi_misc.log('Game', 2, text.to_s); end\n";

// Wraps the runtime's tick: the first paused tick records the global tick count, and the line is
// logged once 30 more have passed. @paused_probe_said keeps it to a single line, and the wrapped
// tick's result is returned unchanged.
const char* const kPausedProbe = R"rb(
class Lumo::Runtime
  alias_method :sdl_tick_before_paused_probe, :__sdl_tick__
  def __sdl_tick__(ms)
    result = sdl_tick_before_paused_probe(ms)
    if paused? && !@paused_probe_said
      @paused_probe_from ||= Kernel.global_tick_count
      if Kernel.global_tick_count >= @paused_probe_from + 30
        @paused_probe_said = true
        $lumo.ffi_misc.log('Probe', 2, 'paused for 30 steps')
      end
    end
    result
  end
end
)rb";

// An empty needle would be found at every position without the search moving on, so it counts as
// zero. Each search restarts after the previous match, so "aaaa" holds "aa" twice, not three
// times.
size_t count_of(const std::string& text, const std::string& needle) {
    if (needle.empty()) return 0;
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) n++;
    return n;
}

// A line counts once however often needle occurs in it; an empty needle matches every line.
size_t count_lines_with(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (const auto& line : text_lines(text)) n += line.find(needle) != std::string::npos;
    return n;
}

size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The condition is tested before the deadline, so a condition that is already true wins even with
// zero seconds. The last test can fall up to about 10 ms past the deadline.
bool wait_until(const std::function<bool()>& condition, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

// A missing folder leaves the iterator empty through ec, giving 0. Matches add up across every
// .log file directly in the folder.
size_t count_in_log_files(const fs::path& logs, const std::string& text) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(logs, ec)) {
        if (entry.path().extension() == ".log") n += count_of(slurp(entry.path()), text);
    }
    return n;
}

// True as soon as any .log file exists, even an empty one; a missing folder is false.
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
    // mkdtemp fills in the X's in place, which is why the template is a writable array.
    char* made = mkdtemp(tmpl);
    // On failure the assertion returns from SetUp and leaves root_ empty, which TearDown checks
    // before removing anything.
    ASSERT_NE(made, nullptr);
    root_ = made;
    // A real copy: a development build writes logs and files beside the executable.
    const fs::path build = engine_build_dir();
    // copy_file throws when a copy fails, and the test then fails in SetUp before anything runs.
    fs::copy_file(build / "korvex", root_ / "korvex");
    fs::copy_file(build / "font.ttf", root_ / "font.ttf");
    fs::copy_file(build / "console-logo.png", root_ / "console-logo.png");
    fs::copy_file(build / "korvex-controller.png", root_ / "korvex-controller.png");
}

fs::path engine_build_dir() {
    const char* dir = std::getenv("KORVEX_E2E_ENGINE_DIR");
    // A set but empty variable counts as unset.
    return dir && *dir ? fs::path(dir) : fs::path(KORVEX_BUILD_DIR);
}

void EngineTest::TearDown() {
    if (root_.empty()) return;
    // A kept folder is named on standard error for inspection. Errors from removing it are
    // ignored.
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
    // Binary mode keeps the bytes exactly as given, such as PNG data or bare \n line ends, and an
    // existing file is replaced whole.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool EngineTest::file_exists(const std::string& relative_path) const { return fs::exists(root_ / relative_path); }

std::string EngineTest::read_file(const std::string& relative_path) const { return slurp(root_ / relative_path); }

PngImage EngineTest::read_png(const std::string& relative_path) const {
    // Checked first, so a missing file gets a plain message rather than a decoding error for empty
    // input.
    if (!fs::exists(root_ / relative_path)) {
        PngImage missing;
        missing.error = "no file " + relative_path;
        return missing;
    }
    return decode_png(read_file(relative_path));
}

std::ostream& operator<<(std::ostream& out, const PngPixel& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

PngPixel PngImage::at(unsigned x, unsigned y) const {
    // A pixel outside the image has every component at -1, which no decoded pixel has, so any
    // comparison with it fails.
    if (x >= width || y >= height) return {-1, -1, -1, -1};
    // Rows are stored one after another, four bytes a pixel. At width 1280, pixel (2, 1) starts at
    // byte (1280 + 2) * 4 = 5128. Widening to size_t keeps the product from wrapping in unsigned.
    const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult PngImage::area_is(unsigned x, unsigned y, unsigned w, unsigned h, PngPixel c,
                                             int tolerance) const {
    if (!ok()) return ::testing::AssertionFailure() << error;
    // Checked up front, so at() is never asked for a pixel outside the image inside the loop.
    if (x + w > width || y + h > height) {
        return ::testing::AssertionFailure() << "area (" << x << ", " << y << ", " << w << ", " << h
                                             << ") leaves the " << width << " x " << height << " image";
    }
    for (unsigned j = y; j < y + h; j++) {
        for (unsigned i = x; i < x + w; i++) {
            PngPixel p = at(i, j);
            // Each component, alpha included, is compared on its own, and a tolerance of 0 demands
            // an exact match. Only the first differing pixel in row order is reported.
            if (std::abs(p.r - c.r) > tolerance || std::abs(p.g - c.g) > tolerance ||
                std::abs(p.b - c.b) > tolerance || std::abs(p.a - c.a) > tolerance) {
                return ::testing::AssertionFailure() << "pixel (" << i << ", " << j << ") is " << p << ", expected "
                                                     << c;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

PngImage decode_png(const std::string& bytes) {
    PngImage image;
    unsigned status = lodepng::decode(image.rgba, image.width, image.height,
                                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // On failure the image is emptied, so ok() being false always comes with zero size and no
    // pixels.
    if (status != 0) {
        image.error = std::string("PNG decoding failed: ") + lodepng_error_text(status);
        image.rgba.clear();
        image.width = image.height = 0;
    }
    return image;
}

// Pixels go row by row from the top, four bytes each, which is lodepng's default 8-bit RGBA
// layout. An encoding error gives an empty string.
std::string encode_png(unsigned w, unsigned h, const std::function<PngPixel(unsigned x, unsigned y)>& colour) {
    std::vector<unsigned char> pixels;
    pixels.reserve(static_cast<size_t>(w) * h * 4);
    for (unsigned y = 0; y < h; y++) {
        for (unsigned x = 0; x < w; x++) {
            PngPixel p = colour(x, y);
            for (int c : {p.r, p.g, p.b, p.a}) pixels.push_back(static_cast<unsigned char>(c));
        }
    }
    std::vector<unsigned char> png;
    if (lodepng::encode(png, pixels, w, h) != 0) return {};
    return std::string(png.begin(), png.end());
}

void EngineTest::write_basic_game(const std::string& dir) {
    write_file(dir + "/metadata/game_metadata.txt",
               "devid=testdev\ndevtitle=Test Developer\ngameid=testgame\ngametitle=Test Game\nversion=0.1\n");
    write_file(dir + "/app/main.rb", "def tick args\nend\n");
}

void EngineTest::write_metadata() {
    // Uses game_id and game_title as the fixture has set them, so log() finds the file under the
    // same game_id.
    write_file("game/metadata/game_metadata.txt", "devid=t\ndevtitle=T\ngameid=" + game_id + "\ngametitle=" + game_title +
                                                      "\nversion=1\n");
}

void EngineTest::write_game(const std::string& main_rb) {
    write_metadata();
    // kSay comes first, so say is defined before the test's own code runs.
    write_file("game/app/main.rb", std::string(kSay) + main_rb);
}

std::string EngineTest::log() const { return read_file("logs/" + game_id + ".log"); }

GameRun EngineTest::run_game(const std::vector<std::string>& extra, double timeout_seconds) {
    std::vector<std::string> args = {"game"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run({.args = args, .timeout_seconds = timeout_seconds});
}

void EngineTest::write_packaged_executable(const std::string& name, const std::string& archive) {
    // The engine's own bytes come first, then the archive. The permissions then let execv run the
    // file.
    write_file(name, slurp(root_ / "korvex") + archive);
    fs::permissions(root_ / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
}

GameRun EngineTest::run(const RunOptions& options) {
    GameRun result;
    fs::path out_path = root_ / ".stdout";
    fs::path err_path = root_ / ".stderr";

    std::vector<std::string> argv_strings;
    // The absolute path below root is both the program execv runs and the argv[0] the engine sees.
    argv_strings.push_back((root_ / options.executable).string());
    for (const auto& a : options.args) argv_strings.push_back(a);

    // A log file left by an earlier run would look like a finished boot.
    if (options.quit_after_boot || !options.signal_when_log_contains.empty()) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root_ / options.log_dir, ec)) {
            if (entry.path().extension() == ".log") fs::remove(entry.path(), ec);
        }
    }

    // An earlier run's output must not be read as this one's.
    {
        std::error_code ec;
        fs::remove(out_path, ec);
        fs::remove(err_path, ec);
    }

    // Between fork and execv the child only sets descriptors and environment. A failed chdir exits
    // with 126 and a failed execv with 127, and the parent sees these as exit statuses.
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(root_.c_str()) != 0) _exit(126);
        int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(out_fd, STDOUT_FILENO);
        int ends[2];
        // With stdout_reader_gone, the read end is closed at once, so the engine writes to a pipe
        // without a reader and gets SIGPIPE or EPIPE. The captured .stdout file then stays empty.
        if (options.stdout_reader_gone && pipe(ends) == 0) {
            close(ends[0]);
            dup2(ends[1], STDOUT_FILENO);
            close(ends[1]);
        }
        dup2(err_fd, STDERR_FILENO);
        dup2(null_fd, STDIN_FILENO);
        // Dummy video and null audio let the engine run without a display or sound device.
        // Unsetting DISPLAY and WAYLAND_DISPLAY keeps it off any desktop session. HOME and
        // XDG_DATA_HOME point into root, so per-user files land in the test folder.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("KORVEX_NO_MESSAGEBOX", "1", 1);
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Applied after the defaults above, so a test can override or unset any of them.
        for (const auto& [k, v] : options.env) {
            if (v.empty()) {
                unsetenv(k.c_str());
            } else {
                setenv(k.c_str(), v.c_str(), 1);
            }
        }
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
        // WNOHANG lets the parent check the timeout and the triggers every 10 ms while the child
        // runs.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > options.timeout_seconds) {
            // SIGKILL cannot be ignored by an engine that has stopped responding. The blocking
            // wait then reaps the child, whose status reads as killed by SIGKILL alongside
            // timed_out.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timed_out = true;
            break;
        }
        // quit_sent makes the triggers fire at most once between them: whichever fires first stops
        // the others from sending again.
        if (options.quit_after_boot && !quit_sent && any_log_file(root_ / options.log_dir)) {
            kill(pid, SIGTERM);
            quit_sent = true;
        }
        if (!options.signal_when_log_contains.empty() && !quit_sent &&
            count_in_log_files(root_ / options.log_dir, options.signal_when_log_contains) >=
                static_cast<size_t>(std::max(1, options.signal_when_log_count))) {
            if (options.before_signal) options.before_signal(pid);
            kill(pid, options.signal_to_send);
            quit_sent = true;
        }
        if (!options.signal_when_err_contains.empty() && !quit_sent &&
            slurp(err_path).find(options.signal_when_err_contains) != std::string::npos) {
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
    // Both files are read only after the child has been reaped, so they hold everything it wrote.
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    return result;
}

std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // A trailing carriage return is dropped so CRLF text compares like LF. A last line without
        // a newline still counts, and a final newline adds no empty line.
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

std::vector<std::string> said(const std::string& log) {
    std::vector<std::string> lines;
    for (const auto& line : text_lines(log)) {
        auto at = line.find("[Game] ");
        // Keeps the text after the first "[Game] " on the line, 7 being that marker's length;
        // lines without the marker are skipped.
        if (at != std::string::npos) lines.push_back(line.substr(at + 7));
    }
    return lines;
}
