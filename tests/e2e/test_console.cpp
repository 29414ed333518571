// The in-game console on the real executable, driven through the input
// test hook: opening and closing with the backtick, typing and evaluating
// with persistent locals, the keyboard taken from the game while open, the
// history across two runs, repeated log lines, toasts, and the console an
// exception opens with the reset command ready. Screenshots are judged by
// their pixels.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "input_game.hpp"
#include "test_colours.hpp"

namespace {

// The test game: a green canvas; it says every key and text that reaches
// it, runs `extra` in its tick, and quits at quit_at. Screenshots are
// taken at global ticks (which also run while the game is paused) by
// naming them in $shots before the game starts.
std::string console_game(const std::string& extra, int quit_at, const std::string& shots = "{}") {
    return std::string(kInputGamePrelude) +
           "class Lumo::Runtime\n"
           "  alias_method :after_tick_unshot, :tick_lumo_engine_after\n"
           "  def tick_lumo_engine_after\n"
           "    after_tick_unshot\n"
           "    path = $shots[Kernel.global_tick_count]\n"
           "    args.outputs.screenshots << { x: 0, y: 0, w: 1280, h: 720, path: path, a: 255 } if path\n"
           "  end\n"
           "end\n"
           "$shots = " + shots + "\n"
           "def tick args\n"
           "  args.outputs.solids << { x: 0, y: 0, w: 1280, h: 720, r: 40, g: 90, b: 40 }\n"
           "  keys = args.inputs.keyboard.key_down.truthy_keys - [:char, :raw_key]\n"
           "  say \"#{Kernel.tick_count} game keys #{keys}\" unless keys.empty?\n"
           "  say \"#{Kernel.tick_count} game text #{args.inputs.text}\" unless args.inputs.text.empty?\n" +
           extra +
           "\n  $lumo.request_quit if Kernel.tick_count == " + std::to_string(quit_at) +
           "\n"
           "end\n";
}

constexpr PngPixel kGameGreen{40, 90, 40};
constexpr PngPixel kCursorRed{187, 21, 6};
constexpr PngPixel kErrorRed{255, 80, 80};
constexpr PngPixel kWarnYellow{255, 255, 0};

// Pixels of exactly colour c in the rectangle (image coordinates, from the top).
int count_colour(const PngImage& image, unsigned x, unsigned y, unsigned w, unsigned h, PngPixel c) {
    int n = 0;
    for (unsigned j = y; j < y + h && j < image.height; j++)
        for (unsigned i = x; i < x + w && i < image.width; i++)
            if (image.at(i, j) == c) n++;
    return n;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Console : public InputGameTest {};

TEST_F(Console, TypedCommandsRunOnceOpenWithPersistentLocalsAndTheGameSeesNoKeys) {
    const std::string script =
        "5 key_down a\n"
        "6 key_up a\n"
        "10 key_down `\n"
        "11 key_up `\n"
        "11 text x = 5\n"
        "# too early: the panel is still sliding in, so Enter does nothing\n"
        "12 key_down Return\n"
        "13 key_up Return\n"
        "20 text 0\n"
        "40 key_down Return\n"
        "41 key_up Return\n"
        "42 text x + 1\n"
        "44 key_down Return\n"
        "45 key_up Return\n"
        "46 text _ * 10\n"
        "48 key_down Return\n"
        "49 key_up Return\n"
        "50 text $lumo.log_warn 'careful now'\n"
        "52 key_down Return\n"
        "53 key_up Return\n"
        "54 text $lumo.log_error 'broken thing'\n"
        "56 key_down Return\n"
        "57 key_up Return\n"
        "58 key_down z\n"
        "58 text zz\n"
        "59 key_up z\n"
        "80 key_down `\n"
        "81 key_up `\n"
        "90 key_down b\n";
    GameRun r = run_script(console_game("", 160, "{ 75 => 'open.png', 150 => 'closed.png' }"), script);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0);
    const auto lines = said(log());
    // Enter at tick 12 came too early: "0" joined "x = 5" before Enter ran it.
    EXPECT_EQ(count_of(lines, "-> x = 50"), 1u) << log();
    EXPECT_FALSE(has_line(lines, "-> x = 5")) << log();
    for (const char* expected : {"=> 50", "-> x + 1", "=> 51", "-> _ * 10", "=> 510", "careful now", "broken thing"})
        EXPECT_TRUE(has_line(lines, expected)) << expected << "\n" << log();
    // The game saw the keys before and after, none while the console was open
    // (nor the backtick that closed it).
    std::vector<std::string> game_lines;
    for (const auto& l : lines)
        if (l.find(" game ") != std::string::npos) game_lines.push_back(l);
    EXPECT_EQ(game_lines, (std::vector<std::string>{"5 game keys [:a]", "90 game keys [:b]"})) << log();

    PngImage open = read_png("game/open.png");
    ASSERT_TRUE(open.ok()) << open.error;
    // The panel covers the game; the prompt's cursor sits at the bottom left;
    // the warning is yellow and the error red in the log above it.
    EXPECT_TRUE(open.area_is(900, 300, 200, 100, kBlack));
    EXPECT_GT(count_colour(open, 0, 680, 300, 40, kCursorRed), 10);
    EXPECT_GT(count_colour(open, 0, 300, 640, 390, kWarnYellow), 20);
    EXPECT_GT(count_colour(open, 0, 300, 640, 390, kErrorRed), 20);
    EXPECT_GT(count_colour(open, 0, 300, 640, 390, kWhite), 100);
    PngImage closed = read_png("game/closed.png");
    ASSERT_TRUE(closed.ok()) << closed.error;
    EXPECT_TRUE(closed.area_is(0, 0, 1280, 720, kGameGreen));
}

}  // namespace

namespace {

// Opens the console at tick 10, then each command of the list is typed and
// entered 20 ticks apart from tick 40 (the slide has finished by then);
// the console closes 20 ticks after the last.
std::string typing_script(const std::vector<std::string>& commands, int* last_tick) {
    std::string script = "10 key_down `\n11 key_up `\n";
    int t = 40;
    for (const auto& c : commands) {
        if (c.rfind("key ", 0) == 0) {
            script += std::to_string(t) + " key_down " + c.substr(4) + "\n";
            script += std::to_string(t + 1) + " key_up " + c.substr(4) + "\n";
        } else {
            script += std::to_string(t) + " text " + c + "\n";
            script += std::to_string(t + 2) + " key_down Return\n" + std::to_string(t + 3) + " key_up Return\n";
        }
        t += 20;
    }
    script += std::to_string(t) + " key_down `\n" + std::to_string(t + 1) + " key_up `\n";
    *last_tick = t;
    return script;
}

TEST_F(Console, TheHistoryIsKeptForItsOwnerAndRecalledWithUpInTheNextRun) {
    int end = 0;
    std::string first = typing_script({"1 + 1", "'second'.size", "'third'.size", "1 + 1"}, &end);
    GameRun r = run_script(console_game("", end + 10), first);
    ASSERT_TRUE(r.exited) << r.err;
    // Oldest first in the file; a command entered again moves to the end.
    EXPECT_EQ(read_file("logs/console_history.txt"), "'second'.size\n'third'.size\n1 + 1");
    struct stat st {};
    ASSERT_EQ(stat((root() / "logs/console_history.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Up recalls the newest first: two steps back is 'third'.size, and Down
    // comes forward again to 1 + 1 before Enter.
    std::string second = typing_script({"key Up", "key Up", "key Up", "key Down"}, &end);
    second += std::to_string(end - 5) + " key_down Return\n";
    GameRun again = run_script(console_game("", end + 10), second);
    ASSERT_TRUE(again.exited) << again.err;
    const auto lines = said(log());
    EXPECT_TRUE(has_line(lines, "-> 'third'.size")) << log();
    EXPECT_TRUE(has_line(lines, "=> 5")) << log();
}

TEST_F(Console, RepeatedLinesAreCountedAndAToastShowsOncePerIdAndRefusesAWrongSignature) {
    const std::string extra =
        "  3.times { say 'same' } if Kernel.tick_count == 5\n"
        "  say \"#{Kernel.tick_count} console has #{$lumo.console.log.select { |l| l.end_with?('same') || l.include?('same (') }}\" "
        "if Kernel.tick_count == 8\n"
        "  $lumo.console.toast(:hello, 'hi there') if Kernel.tick_count == 10 || Kernel.tick_count == 12\n"
        "  say \"#{Kernel.tick_count} visible #{$lumo.console.visible?}\" if [200, 430].include?(Kernel.tick_count)\n";
    const std::string script =
        "40 key_down Escape\n"
        "41 key_up Escape\n"
        "# SDL's text events hold at most 31 bytes\n"
        "42 text $lumo.console.toast(\n"
        "42 text 'hello', 'wrong')\n"
        "44 key_down Return\n"
        "45 key_up Return\n";
    GameRun r = run_script(console_game(extra, 440), script);
    ASSERT_TRUE(r.exited) << r.err;
    const auto lines = said(log());
    EXPECT_TRUE(has_line(lines, "8 console has [\"!c!2same (3)\"]")) << log();
    EXPECT_EQ(count_of(lines, "* TOAST: :hello"), 1u) << log();
    EXPECT_TRUE(has_line(lines, "** hi there")) << log();
    EXPECT_TRUE(has_line(lines, "* EXCEPTION: * ERROR:")) << log();
    EXPECT_TRUE(contains_line_with(log(), "args.lumo.console.toast has the following signature:")) << log();
    // Open for the toast's time (five seconds and one for its line), closed after.
    EXPECT_TRUE(has_line(lines, "200 visible true")) << log();
    EXPECT_TRUE(has_line(lines, "430 visible false")) << log();
}

// The game raises in its tick 30: it pauses and the console opens with the
// error and "$lumo.reset seed: N" in the prompt. Input then arrives by
// global tick (the game tick stands still while paused); Enter runs the
// reset, and the game starts again from tick 0 with the same seed.
TEST_F(Console, AnExceptionOpensTheConsoleWithTheResetCommandReady) {
    const std::string extra =
        "  say \"#{Kernel.tick_count} running with seed #{$lumo.seed}\" if Kernel.tick_count == 5\n"
        "  if Kernel.tick_count == 30 && !$broke\n"
        "    $broke = true\n"
        "    raise 'the game broke'\n"
        "  end\n";
    GameRun r = run_script(console_game(extra, 300, "{ 100 => 'exception.png', 250 => 'after.png' }"),
                           "g110 key_down Return\ng111 key_up Return\n");
    ASSERT_TRUE(r.exited) << r.err;
    const auto lines = said(log());
    std::vector<std::string> runs;
    std::string seed;
    for (const auto& l : lines) {
        if (l.rfind("5 running with seed ", 0) == 0) runs.push_back(l);
        if (l.rfind("-> $lumo.reset seed: ", 0) == 0) seed = l.substr(std::string("-> $lumo.reset seed: ").size());
    }
    ASSERT_FALSE(seed.empty()) << log();
    EXPECT_EQ(runs, (std::vector<std::string>{"5 running with seed " + seed, "5 running with seed " + seed})) << log();

    PngImage shot = read_png("game/exception.png");
    ASSERT_TRUE(shot.ok()) << shot.error;
    EXPECT_TRUE(shot.area_is(900, 300, 200, 100, kBlack));
    EXPECT_GT(count_colour(shot, 0, 200, 700, 480, kErrorRed), 50);
    // The preset command is in the prompt: white text there, and the cursor
    // after it (right of the marker).
    EXPECT_GT(count_colour(shot, 0, 690, 400, 30, kWhite), 50);
    EXPECT_GT(count_colour(shot, 150, 680, 250, 40, kCursorRed), 10);
    // After the reset the console has slid away and the game draws again.
    PngImage after = read_png("game/after.png");
    ASSERT_TRUE(after.ok()) << after.error;
    EXPECT_TRUE(after.area_is(0, 0, 1280, 720, kGameGreen));
}

// The mouse wheel scrolls the log up; the menu opens from its button and
// its "close console" button closes the console. The window is 1024 x 576
// for the 1280 x 720 canvas, so window pixels are canvas units times 0.8:
// "show menu" is centred at canvas (1214, 79) from the top, "close
// console" two cells to its left at (1110, 79).
TEST_F(Console, TheWheelScrollsAndTheMenuButtonsAct) {
    const std::string extra =
        "  c = $lumo.console\n"
        "  say \"#{Kernel.tick_count} offset #{c.log_offset > 0} menu #{c.menu.shown?} open #{c.visible?}\" "
        "if [39, 45, 70, 90, 130].include?(Kernel.tick_count)\n";
    const std::string script =
        "10 key_down `\n"
        "11 key_up `\n"
        "40 wheel 0 1\n"
        "60 mouse_move 971 63\n"
        "61 mouse_down left 971 63\n"
        "62 mouse_up left 971 63\n"
        "80 mouse_move 888 63\n"
        "81 mouse_down left 888 63\n"
        "82 mouse_up left 888 63\n";
    GameRun r = run_script(console_game(extra, 131), script);
    ASSERT_TRUE(r.exited) << r.err;
    const auto lines = said(log());
    for (const char* expected : {"39 offset false menu false open true", "45 offset true menu false open true",
                                 "70 offset true menu true open true", "90 offset false menu false open false"})
        EXPECT_TRUE(has_line(lines, expected)) << expected << "\n" << log();
}

// A released game: the player presses the console key and types Ruby.
// The input hook is off in production builds, so the game hands the same
// calls the event pump makes (key_down_raw, textinput) to the runtime just
// before each step's console. Without the opt-in nothing opens or runs and
// the key reaches the game; with it the console is the developer's again.
TEST_F(Console, AReleasedGameRunsNothingThePlayerTypesUnlessItOptedIn) {
    const std::string game = R"RUBY(
def say(text); $lumo.ffi_misc.log('Game', 2, text.to_s); end
class Lumo::Runtime
  alias_method :before_unplayed, :tick_lumo_engine_before
  def tick_lumo_engine_before
    case Kernel.global_tick_count + 1
    when 10 then key_down_raw(96, 0)
    when 11 then key_up_raw(96, 0)
    when 80 then textinput('$lumo.write_file("console_pwned.txt", "pwned")')
    when 85 then key_down_raw(13, 0)
    when 86 then key_up_raw(13, 0)
    end
    before_unplayed
  end
end
def tick args
  keys = args.inputs.keyboard.key_down.truthy_keys - [:char, :raw_key]
  say "game keys #{keys}" unless keys.empty?
  if Kernel.global_tick_count == 120
    say "console #{$lumo.console.visible?} #{$lumo.console.prompt.current_input_str.inspect}"
    $lumo.request_quit
  end
end
)RUBY";
    for (bool opted_in : {false, true}) {
        SCOPED_TRACE(opted_in ? "opted in" : "not opted in");
        std::filesystem::remove_all(root() / ".local");
        std::filesystem::remove_all(root() / "game");
        write_file("game/metadata/game_metadata.txt",
                   std::string("devid=t\ndevtitle=T\ngameid=locked\ngametitle=Locked\nversion=1\n") +
                       (opted_in ? "production_console=true\n" : ""));
        write_file("game/metadata/KORVEX_PRODUCTION_BUILD", "");
        write_file("game/app/main.rb", game);
        GameRun r = run({.args = {"game"}, .timeout_seconds = 40, .log_dir = ".local/share/Locked/logs"});
        ASSERT_TRUE(r.exited) << r.err;
        const std::string log = read_file(".local/share/Locked/logs/locked.log");
        const auto lines = said(log);
        const bool pwned = file_exists(".local/share/Locked/console_pwned.txt");
        bool anywhere = false;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
            anywhere = anywhere || entry.path().filename() == "console_pwned.txt";
        if (opted_in) {
            EXPECT_TRUE(pwned) << log;
            EXPECT_TRUE(has_line(lines, "console true \"\"")) << log;
            EXPECT_FALSE(has_line(lines, "game keys [:backtick]")) << log;
        } else {
            EXPECT_FALSE(anywhere) << log;
            EXPECT_TRUE(has_line(lines, "console false \"\"")) << log;
            // The key was the game's.
            EXPECT_TRUE(has_line(lines, "game keys [:backtick]")) << log;
        }
    }
}

}  // namespace
