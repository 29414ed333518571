// The controller configuration screen end to end: a virtual joystick that
// SDL does not know (the input test hook's joy_* lines) is configured
// through the real executable, keys and all, and the mapping it saves makes
// it a gamepad at the next start.
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "engine_fixture.hpp"
#include "zip_writer.hpp"

namespace {

namespace fs = std::filesystem;

// The screen's gamepad picture and the corners of the frames it draws round
// the parts, in canvas units from the bottom left, in asking order.
constexpr const char* kPicture = "korvex-controller.png";
constexpr int kParts[25][2] = {{919, 282}, {960, 323}, {878, 323}, {919, 365}, {433, 246}, {497, 246}, {466, 283},
                               {466, 218}, {466, 246}, {741, 246}, {802, 246}, {773, 283}, {773, 218}, {772, 246},
                               {263, 465}, {263, 503}, {977, 465}, {977, 503}, {318, 365}, {360, 322}, {318, 280},
                               {275, 322}, {570, 402}, {619, 448}, {669, 402}};

// The game: its tick says when it runs again after a pause and logs player
// one's arrival and A presses; it quits at quit_at. The input script counts
// game ticks, which stand still while the screen holds the game; they are
// run on meanwhile so the script reaches the screen. `while_held` runs
// after every step in which the screen holds the game. The joystick reaches
// the engine through the main thread's event queue, as late as a busy
// machine makes it: the game stays at tick `hold` (so the script's lines
// from hold + 2 on wait) until the joystick is player one or the screen is
// up and asking for its first part. So do the joystick's moves, while keys
// reach the screen in the tick their line names: before each key line the
// game waits until the screen has had every change of the joystick the
// script made before it (JOYSTICK_WAITS, filled in from the script: key
// line tick => changes before it).
std::string game(int quit_at, const std::string& while_held = "", int hold = 108) {
    const std::string h = std::to_string(hold);
    return std::string(kSay) + R"(
WAITS = JOYSTICK_WAITS
$joystick_changes = 0
class Lumo::Runtime
  # Counts the changes among the joystick's reports (SDL may repeat a
  # resting value).
  %i[rawjoystick_button rawjoystick_axis rawjoystick_hat].each do |name|
    alias_method :"#{name}_uncounted", name
    define_method(name) do |jid, index, value|
      now = name == :rawjoystick_button ? (value ? 1 : 0) : value
      $joystick_values ||= Hash.new(0)
      $joystick_changes += 1 if now != $joystick_values[[name, index]]
      $joystick_values[[name, index]] = now
      send(:"#{name}_uncounted", jid, index, value)
    end
  end
  alias_method :sdl_tick_unpaced, :__sdl_tick__
  # One step per engine call, so script ticks hold on a busy machine.
  def __sdl_tick__(ms)
    @paced_ms = (@paced_ms || ms) + 16
    result = sdl_tick_unpaced(@paced_ms)
    if controller_config.should_tick?
      asking = controller_config.instance_variable_get(:@fading) == 0
      waits = WAITS[Kernel.tick_count + 2]
      held = (Kernel.tick_count == )" + h + R"( && !asking) || (waits && $joystick_changes < waits)
      Kernel.tick_count += 1 unless held
)" + while_held + R"(
    end
    request_quit if Kernel.tick_count == )" + std::to_string(quit_at) + R"(
    result
  end
end
def tick args
  say "resumed at #{Kernel.tick_count}" if $last_tick && Kernel.tick_count > $last_tick + 1
  $last_tick = Kernel.tick_count
  one = args.inputs.controller_one
  say "player one" if one.connected && !$player_one
  $player_one = one.connected
  say "a down" if one.key_down.a
  Kernel.tick_count -= 1 if Kernel.tick_count == )" + h + R"( && !one.connected
end
)";
}

// Input script lines, each input a few ticks after the last so that SDL
// reports every change of the virtual joystick in slot 0 on its own.
class InputScript {
public:
    explicit InputScript(int first_tick) : tick_(first_tick) {}
    InputScript& line(const std::string& text, int then_wait) {
        text_ += std::to_string(tick_) + " " + text + "\n";
        // A move of the joystick in slot 0 that changes its state.
        std::istringstream words(text);
        std::string op, slot;
        int index = 0, value = 0;
        if (words >> op >> slot >> index >> value && (op == "joy_button" || op == "joy_axis" || op == "joy_hat")) {
            int& now = state_[op + " " + std::to_string(index)];
            changes_ += now != value;
            now = value;
        }
        tick_ += then_wait;
        return *this;
    }
    InputScript& key(const std::string& name) {
        waits_[tick_] = changes_;
        return line("key_down " + name, 1).line("key_up " + name, 3);
    }
    // Ruby: key line tick => the joystick changes the script made before it.
    std::string waits() const {
        std::string ruby = "{";
        for (const auto& [tick, changes] : waits_) ruby += " " + std::to_string(tick) + " => " + std::to_string(changes) + ",";
        return ruby + " }";
    }
    InputScript& button(int index) {
        return line("joy_button 0 " + std::to_string(index) + " 1", 2).line("joy_button 0 " + std::to_string(index) + " 0", 3);
    }
    // From rest at 0 to one side and back, a small first movement as a real
    // stick makes.
    InputScript& stick(int axis, int far) {
        const std::string a = "joy_axis 0 " + std::to_string(axis) + " ";
        return line(a + std::to_string(far < 0 ? -1000 : 1000), 2).line(a + std::to_string(far), 2).line(a + "0", 3);
    }
    // A trigger resting at -32768 (set before the screen came up), pulled.
    InputScript& trigger(int axis) {
        const std::string a = "joy_axis 0 " + std::to_string(axis) + " ";
        return line(a + "-30000", 2).line(a + "32767", 2).line(a + "-32768", 3);
    }
    InputScript& hat(int value) { return line("joy_hat 0 0 " + std::to_string(value), 2).line("joy_hat 0 0 0", 3); }
    InputScript& at(int tick) {
        tick_ = tick;
        return *this;
    }
    int tick() const { return tick_; }
    const std::string& text() const { return text_; }

private:
    int tick_;
    std::string text_;
    std::map<std::string, int> state_;
    int changes_ = 0;
    std::map<int, int> waits_;
};

// The game with the script's waits filled in.
std::string with_waits(std::string main_rb, const InputScript& script) {
    main_rb.replace(main_rb.find("JOYSTICK_WAITS"), 14, script.waits());
    return main_rb;
}

// A six-axis, twelve-button, one-hat joystick plugged in at tick 2; its
// triggers (axes 2 and 5) rest pulled back. It has USB ids: SDL 2.26 finds
// no mapping for a device whose GUID is made from its name instead. The
// screen fades in for 90 ticks; the script goes on at tick 110 once it is
// asking for the first part.
constexpr const char* kAttach = "joy_attach 0 6 12 1 vendor=0x1234 product=0x5678 Old Stick";
InputScript plugged_in() {
    InputScript s(2);
    s.line(kAttach, 1).line("joy_axis 0 2 -32768", 0).line("joy_axis 0 5 -32768", 0);
    return s.at(110);
}

class ControllerConfigScreen : public EngineTest {
protected:
    GameRun run_game(const std::string& main_rb, const InputScript& script) {
        write_file("game/metadata/game_metadata.txt",
                   "devid=t\ndevtitle=T\ngameid=cc\ngametitle=Controller Config Test\nversion=1\n");
        write_file("game/app/main.rb", with_waits(main_rb, script));
        write_file("input.txt", script.text());
        return run({.args = {"game"},
                    .timeout_seconds = 90,
                    .env = {{"KORVEX_INPUT_SCRIPT", (root() / "input.txt").string()}}});
    }
    std::string log() const { return read_file("logs/cc.log"); }

    // The GUID SDL gave the virtual joystick, as the engine logged it.
    std::string guid() const {
        std::smatch m;
        const std::string text = log();
        if (!std::regex_search(text, m, std::regex("Opened joystick 'Old Stick': idx=\\d+ jid=\\d+ guid='([0-9a-f]{32})'")))
            return "";
        return m[1];
    }

    int resumed_at() const {
        for (const auto& line : said(log()))
            if (line.rfind("resumed at ", 0) == 0) return std::stoi(line.substr(11));
        return -1;
    }
};


// A screenshot of the whole canvas to `path` at game tick `tick`, taken
// while the screen holds the game.
std::string screenshot_at(int tick, const std::string& path) {
    return "      args.outputs.screenshots << { path: '" + path + "', x: 0, y: 0, w: 1280, h: 720, a: 255 } if "
           "Kernel.tick_count == " + std::to_string(tick) + "\n";
}

// Within tolerance of c, alpha aside.
bool near(const PngPixel& p, PngPixel c, int tolerance) {
    return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
}

// Pixels darker than mid grey in the rows [top, bottom) of x in [left, right): text.
int dark_pixels(const PngImage& image, unsigned left, unsigned right, unsigned top, unsigned bottom) {
    int count = 0;
    for (unsigned y = top; y < bottom; y++)
        for (unsigned x = left; x < right; x++) {
            PngPixel p = image.at(x, y);
            count += p.r < 100 && p.g < 100 && p.b < 100;
        }
    return count;
}

const PngPixel kWhite{255, 255, 255, 255};
const PngPixel kAButton{88, 170, 100, 255};  // the picture's green A
const PngPixel kBody{226, 229, 235, 255};    // the picture's gamepad body

// The configuration screen as a screenshot shows it: white page, the
// picture (A button, body), and the prompt line between the name and the
// gamepad.
void expect_asking_screen(const PngImage& shot) {
    ASSERT_TRUE(shot.ok()) << shot.error;
    ASSERT_EQ(shot.width, 1280u);
    ASSERT_EQ(shot.height, 720u);
    EXPECT_TRUE(near(shot.at(20, 300), kWhite, 0)) << shot.at(20, 300);
    // A at canvas (939, 302), y counted from the bottom.
    EXPECT_TRUE(near(shot.at(939, 720 - 303), kAButton, 4)) << shot.at(939, 720 - 303);
    EXPECT_TRUE(near(shot.at(640, 720 - 330), kBody, 4)) << shot.at(640, 720 - 330);
    // "Please press the A button." below y 575, and nothing of the picture there.
    EXPECT_GT(dark_pixels(shot, 400, 880, 140, 185), 100);
    // The key help at the bottom.
    EXPECT_GT(dark_pixels(shot, 200, 1080, 625, 665), 200);
}

TEST_F(ControllerConfigScreen, ThePictureHasAPartUnderEveryFrame) {
    PngImage picture = read_png(kPicture);
    ASSERT_TRUE(picture.ok()) << picture.error;
    ASSERT_EQ(picture.width, 1280u);
    ASSERT_EQ(picture.height, 720u);
    // Transparent round the gamepad, so the screen's white page shows.
    EXPECT_EQ(picture.at(10, 10).a, 0);
    EXPECT_EQ(picture.at(1270, 710).a, 0);
    for (const auto& part : kParts) {
        // The frame is 41 units square; its centre, in rows from the top.
        const PngPixel p = picture.at(part[0] + 20, 720 - 1 - (part[1] + 20));
        EXPECT_EQ(p.a, 255) << part[0] << "," << part[1];
        EXPECT_FALSE(near(p, kBody, 40)) << part[0] << "," << part[1] << ": " << p;
    }
}

TEST_F(ControllerConfigScreen, TheWholeWalkSavesTheMappingLineAndTheNextStartKnowsTheJoystick) {
    InputScript s = plugged_in();
    s.button(0).button(1).button(2).button(3);                                   // a b x y
    s.stick(0, -32768).stick(0, 32767).stick(1, -32768).stick(1, 32767).button(9);  // left stick
    s.stick(3, 32767).stick(3, -32768).stick(4, 32767).stick(4, -32768).button(10);  // right stick, inverted
    s.button(4).trigger(2).button(5).trigger(5);                                 // shoulders and triggers
    s.hat(1).hat(2).hat(4).hat(8);                                               // D-pad
    s.button(6).button(8).button(7);                                             // back guide start
    s.key("Space");
    const int saved_at = s.tick();
    // The pad the joystick has become.
    s.at(saved_at + 100).button(0);
    GameRun r = run_game(game(saved_at + 130), s);
    ASSERT_TRUE(r.exited) << r.err << "signal " << r.term_signal << (r.timed_out ? " timed out" : "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string g = guid();
    ASSERT_FALSE(g.empty()) << log();
    EXPECT_EQ(read_file("user_controller_mappings.txt"),
              g + ",Old Stick,platform:Linux,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,leftstick:b9,rightx:a3~,"
                  "righty:a4~,rightstick:b10,leftshoulder:b4,lefttrigger:+a2,rightshoulder:b5,righttrigger:+a5,"
                  "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,back:b6,guide:b8,start:b7,\r\n")
        << log();
    EXPECT_TRUE(contains_line_with(log(), "  Assigned to: player 1")) << log();
    // The game was held from the joystick's arrival until the fade-out after
    // the save, and then has a player one whose A is the joystick's button 0.
    const int resumed = resumed_at();
    EXPECT_GT(resumed, saved_at) << log();
    EXPECT_LT(resumed, saved_at + 100) << log();
    EXPECT_EQ(said(log()), (std::vector<std::string>{"resumed at " + std::to_string(resumed), "player one", "a down"}))
        << log();

    // The next start reads the saved line: the joystick is a gamepad at once.
    fs::remove(root() / "logs/cc.log");
    // The press waits for the plug-in, which may reach the engine late.
    InputScript again(2);
    again.line(kAttach, 0).at(40).button(0);
    r = run_game(game(80, "", 38), again);
    ASSERT_TRUE(r.exited) << r.err << "signal " << r.term_signal << (r.timed_out ? " timed out" : "");
    EXPECT_EQ(said(log()), (std::vector<std::string>{"player one", "a down"})) << log();
    EXPECT_TRUE(contains_line_with(log(), "  Assigned to: player 1")) << log();
    EXPECT_FALSE(contains_line_with(log(), "New non-controller joystick connected")) << log();
}

TEST_F(ControllerConfigScreen, SplitAxesSkippedPartsAndBackspaceShapeTheLine) {
    InputScript s = plugged_in();
    s.button(0).button(1).key("Backspace").button(3);  // a, then b bound again
    s.key("Space").button(1);                          // x skipped; y takes the freed button
    s.stick(0, -32768).stick(3, 32767);                // the halves of left x on two axes
    s.key("Space").trigger(2);                         // -lefty skipped, +lefty a trigger
    s.hat(3);                                          // a diagonal binds nothing
    for (int part = 8; part < 25; part++) s.key("Space");
    s.key("Space");
    GameRun r = run_game(game(s.tick() + 100), s);
    ASSERT_TRUE(r.exited) << r.err << "signal " << r.term_signal << (r.timed_out ? " timed out" : "");
    const std::string g = guid();
    ASSERT_FALSE(g.empty()) << log();
    EXPECT_EQ(read_file("user_controller_mappings.txt"),
              g + ",Old Stick,platform:Linux,a:b0,b:b3,y:b1,-leftx:-a0,+leftx:+a3,+lefty:+a2,\r\n")
        << log();
}

TEST_F(ControllerConfigScreen, EscapeIgnoresTheJoystickAndTheGameGoesOn) {
    InputScript s = plugged_in();
    s.at(130).key("Escape");
    s.at(240).button(0);
    GameRun r = run_game(game(270, screenshot_at(120, "shot.png")), s);
    ASSERT_TRUE(r.exited) << r.err << "signal " << r.term_signal << (r.timed_out ? " timed out" : "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_asking_screen(read_png("game/shot.png"));
    EXPECT_FALSE(file_exists("user_controller_mappings.txt"));
    // Held until the fade-out is over, and the joystick (now closed) is no
    // player's.
    const int resumed = resumed_at();
    EXPECT_GT(resumed, 130) << log();
    EXPECT_LT(resumed, 230) << log();
    EXPECT_EQ(said(log()), (std::vector<std::string>{"resumed at " + std::to_string(resumed)})) << log();
}

TEST_F(ControllerConfigScreen, UnpluggingTheJoystickEndsTheScreenAtOnce) {
    InputScript s = plugged_in();
    s.at(120).line("joy_detach 0", 1);
    GameRun r = run_game(game(160), s);
    ASSERT_TRUE(r.exited) << r.err << "signal " << r.term_signal << (r.timed_out ? " timed out" : "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // No fade-out, which would hold the game 55 ticks more: it runs again
    // as soon as the unplug arrives (a tick or two later, more on a busy
    // machine).
    const int resumed = resumed_at();
    EXPECT_GE(resumed, 120) << log();
    EXPECT_LT(resumed, 150) << log();
    EXPECT_TRUE(contains_line_with(log(), "disconnected.")) << log();
}

TEST_F(ControllerConfigScreen, APackagedExecutableCarriesThePicture) {
    ZipWriter zip;
    zip.add("metadata/game_metadata.txt",
            "devid=t\ndevtitle=T\ngameid=cc\ngametitle=Controller Config Test\nversion=1\n");
    zip.add("app/main.rb", with_waits(game(130, screenshot_at(120, "shot.png")), plugged_in()));
    zip.add(kPicture, read_file(kPicture));
    fs::remove(root() / kPicture);
    write_packaged_executable("korvex2", zip.bytes());
    write_file("input.txt", plugged_in().text());
    GameRun r = run({.timeout_seconds = 90,
                     .env = {{"KORVEX_INPUT_SCRIPT", (root() / "input.txt").string()}},
                     .executable = "korvex2"});
    ASSERT_TRUE(r.exited) << r.err << "signal " << r.term_signal << (r.timed_out ? " timed out" : "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string shot;
    for (const auto& entry : fs::recursive_directory_iterator(root()))
        if (entry.path().filename() == "shot.png") shot = fs::relative(entry.path(), root()).string();
    ASSERT_FALSE(shot.empty()) << log();
    expect_asking_screen(read_png(shot));
}

}  // namespace
