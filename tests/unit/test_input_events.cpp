// Translation of SDL events into bridge calls, with a bridge that records,
// and the canvas conversions the calls carry.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/input/input_coordinates.hpp"
#include "engine/input/input_controllers.hpp"
#include "engine/input/input_events.hpp"
#include "engine/host/runtime_entry_points.hpp"

namespace {

// Records the calls; every name called must be one that boot checks the
// runtime answers.
class RecordingBridge : public InputBridge {
public:
    // Each call is kept as text such as "mouse_move(640, 360)", so a whole sequence of calls is
    // checked with one vector comparison.
    std::vector<std::string> calls;
    void call(const char* method, const std::vector<BridgeArg>& args) override {
        // Any method name that runtime_entry_point_listed does not know fails the test. This ties
        // every call the input code makes to the list that boot checks.
        EXPECT_TRUE(runtime_entry_point_listed(method)) << method << " is not among the runtime's entry points";
        std::ostringstream out;
        out << method << "(";
        for (size_t i = 0; i < args.size(); i++) {
            if (i) out << ", ";
            const BridgeArg& a = args[i];
            // Int and Bool share the i field: Bool prints as true or false, Str is printed in
            // quotes and Float goes through the stream's default formatting.
            if (a.kind == BridgeArg::Int) out << a.i;
            if (a.kind == BridgeArg::Bool) out << (a.i ? "true" : "false");
            if (a.kind == BridgeArg::Float) out << a.f;
            if (a.kind == BridgeArg::Str) out << '"' << a.s << '"';
        }
        out << ")";
        calls.push_back(out.str());
    }
};

// Window 7 is the game window and both focus flags start at 1. ctx points at the fixture's own
// members, so deliver works on this test's state and recording bridge.
class InputEvents : public ::testing::Test {
protected:
    InputState state;
    RecordingBridge bridge;
    // 1 means focused. Window events for window 7 set these to 0 or 1, and the values carry from
    // one case to the next.
    SDL_atomic_t keyboard{1}, mouse{1};
    InputEventContext ctx;

    void SetUp() override {
        ctx.state = &state;
        ctx.bridge = &bridge;
        ctx.window_id = 7;
        ctx.keyboard_focus = &keyboard;
        ctx.mouse_focus = &mouse;
    }
    void deliver(SDL_Event e) { input_deliver_event(&ctx, e); }
    // Finger positions are normalised to 0..1. Touch id 3 stands for a real touch device, unlike
    // SDL_MOUSE_TOUCHID.
    SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID touch = 3) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = touch;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    }
};

// On the 1280 x 720 canvas, 0.5 maps to 640 and 360. The first finger, 10, gets index 0 and also
// drives the mouse: down gives finger_down, mouse_move and mouse_button_pressed(1), and motion
// sends mouse_move before finger_move. Finger 11 gets index 1 and never touches the mouse, even
// after finger 10 lifts with mouse_button_up(1) then finger_up(0). Motion or lift of an unknown
// finger, and a down from SDL's mouse touch id, produce no call.
TEST_F(InputEvents, TheFirstFingerIsTheMouseUntilItLiftsAndNoOtherTakesOver) {
    deliver(finger(SDL_FINGERDOWN, 10, 0.5f, 0.5f));
    deliver(finger(SDL_FINGERDOWN, 11, 0.25f, 0.0f));
    deliver(finger(SDL_FINGERMOTION, 10, 0.0f, 1.0f));
    deliver(finger(SDL_FINGERMOTION, 11, 1.0f, 1.0f));
    deliver(finger(SDL_FINGERUP, 10, 0.0f, 1.0f));
    deliver(finger(SDL_FINGERMOTION, 11, 0.5f, 0.5f));
    deliver(finger(SDL_FINGERUP, 11, 0.5f, 0.5f));
    deliver(finger(SDL_FINGERMOTION, 99, 0.5f, 0.5f));  // unknown touch
    deliver(finger(SDL_FINGERUP, 99, 0.5f, 0.5f));
    deliver(finger(SDL_FINGERDOWN, 12, 0.5f, 0.5f, SDL_MOUSE_TOUCHID));  // the mouse's own
    EXPECT_EQ(bridge.calls, (std::vector<std::string>{
                                "finger_down(0, 640, 360)", "mouse_move(640, 360)", "mouse_button_pressed(1)",
                                "finger_down(1, 320, 0)", "mouse_move(0, 720)", "finger_move(0, 0, 720)",
                                "finger_move(1, 1280, 720)", "mouse_button_up(1)", "finger_up(0)",
                                "finger_move(1, 640, 360)", "finger_up(1)"}));
    // Every lifted finger is removed, and an unknown finger's lift adds nothing.
    EXPECT_TRUE(state.touches.empty());
}

// Mouse events with which equal to SDL_TOUCH_MOUSEID come from touches. They are dropped because
// fingers already drive the mouse, so a touch would otherwise be reported twice. A real wheel
// event gives mouse_wheel(x, y, flipped), and SDL_MOUSEWHEEL_FLIPPED prints as true.
TEST_F(InputEvents, MouseEventsMadeFromTouchesAreFilteredOut) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = SDL_TOUCH_MOUSEID;
    deliver(e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.which = SDL_TOUCH_MOUSEID;
    e.button.button = 1;
    deliver(e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.which = SDL_TOUCH_MOUSEID;
    deliver(e);
    EXPECT_TRUE(bridge.calls.empty());
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -3;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    deliver(e);
    EXPECT_EQ(bridge.calls, (std::vector<std::string>{"mouse_wheel(0, -3, true)"}));
}

// The cases run in order. The keyboard flag stays 0 when window 8 gains focus, because only window
// 7 counts. Leave and Enter drive the mouse flag, and MOVED makes no call and changes no flag.
TEST_F(InputEvents, WindowEventsOfTheGameWindowSetTheFocusFlags) {
    struct Case {
        Uint8 event;
        uint32_t window;
        const char* call;  // null: ignored
        int keyboard, mouse;
    };
    const Case cases[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, 7, "window_keyboard_focus_changed(false)", 0, 1},
        {SDL_WINDOWEVENT_FOCUS_GAINED, 8, nullptr, 0, 1},  // another window
        {SDL_WINDOWEVENT_LEAVE, 7, "window_mouse_focus_changed(false)", 0, 0},
        {SDL_WINDOWEVENT_ENTER, 7, "window_mouse_focus_changed(true)", 0, 1},
        {SDL_WINDOWEVENT_FOCUS_GAINED, 7, "window_keyboard_focus_changed(true)", 1, 1},
        {SDL_WINDOWEVENT_MOVED, 7, nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        bridge.calls.clear();
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = c.event;
        e.window.windowID = c.window;
        deliver(e);
        EXPECT_EQ(bridge.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_EQ(SDL_AtomicGet(&keyboard), c.keyboard);
        EXPECT_EQ(SDL_AtomicGet(&mouse), c.mouse);
    }
}

// Canvas position is (window − offset) / scale, truncated toward zero rather than floored. So
// inside the top bar, y = 59 with offset 60 at scale 1.5 gives −0.67, which becomes 0, the same as
// the canvas's first row.
TEST(InputCoordinates, MousePositionsGoThroughTheScaleAndLetterbox) {
    struct Case {
        float scale;
        int ox, oy, x, y, cx, cy;
    };
    const Case cases[] = {
        {1.0f, 0, 0, 100, 50, 100, 50},    // without HD nothing changes
        {2.0f, 0, 0, 100, 50, 50, 25},     // 2560 x 1440 at scale 2
        {1.0f, 40, 0, 30, 10, -10, 10},    // left letterbox: truncated toward zero
        {1.5f, 0, 60, 3, 61, 2, 0},        // (61 - 60) / 1.5 = 0.67 -> 0
        {1.5f, 0, 60, 3, 58, 2, -1},       // -1.33 -> -1
    };
    for (const Case& c : cases) {
        InputCanvas canvas;
        canvas.scale = c.scale;
        canvas.offset_x = c.ox;
        canvas.offset_y = c.oy;
        CanvasPoint p = input_mouse_to_canvas(canvas, c.x, c.y);
        EXPECT_EQ(p.x, c.cx) << c.scale << " " << c.x;
        EXPECT_EQ(p.y, c.cy) << c.scale << " " << c.y;
    }
    // The fields are scale, offsets, output size 2560 x 1440, 200, and canvas 1280 x 720. The
    // touch result is in canvas units: 640 x 180 is 0.5 and 0.25 of 1280 x 720.
    InputCanvas hd{2.0f, 0, 0, 2560, 1440, 200, 1280, 720};
    CanvasPoint t = input_touch_to_canvas(hd, 0.5f, 0.25f);
    EXPECT_EQ(t.x, 640);
    EXPECT_EQ(t.y, 180);
}

TEST(InputCoordinates, DeviceAndRenderSizesFollowTheLetterboxAndTheCanvasSize) {
    // 2000 x 720 output at scale 1: 360 units of letterbox left and right.
    InputCanvas wide{1.0f, 360, 0, 2000, 720, 100, 1280, 720};
    // For the portrait case below, offset_y 100 at scale 2 is 50 canvas units. That gives −50,
    // 1330 = 1280 + 50 and 1380 = 2760 / 2, while the last two values stay in output pixels. With
    // the letterbox off, the first eight values describe the bare canvas.
    auto on = input_device_and_render_sizes(wide, true, false);
    EXPECT_EQ(on.ints, (std::array<int, 10>{-360, 1640, 720, 0, 2000, 720, 360, 0, 2000, 720}));
    EXPECT_FLOAT_EQ(on.native_scale, 1.0f);
    // Centred, the first value becomes minus half the 2000 width (−1000) and the fourth minus half
    // the 720 height (−360).
    auto centred = input_device_and_render_sizes(wide, true, true);
    EXPECT_EQ(centred.ints[0], -1000);
    EXPECT_EQ(centred.ints[3], -360);
    auto off = input_device_and_render_sizes(wide, false, false);
    EXPECT_EQ(off.ints, (std::array<int, 10>{0, 1280, 720, 0, 1280, 720, 0, 0, 2000, 720}));
    // A portrait canvas reports its own extents, 720 x 1280.
    InputCanvas tall{2.0f, 0, 100, 1440, 2760, 200, 720, 1280};
    auto portrait = input_device_and_render_sizes(tall, true, false);
    EXPECT_EQ(portrait.ints, (std::array<int, 10>{0, 720, 1330, -50, 720, 1380, 0, 50, 1440, 2760}));
    // The 200 given as the canvas's sixth field comes back unchanged as native_scale_enum.
    EXPECT_EQ(portrait.native_scale_enum, 200);
}

TEST(ControllerMappings, NamesAndLinesAreCleanedBeforeTheyAreStored) {
    // Control characters, newline and comma each become a space, so "\x01\n," turns into three
    // spaces.
    EXPECT_EQ(input_clean_device_name("Pad\x01\n,Pro"), "Pad   Pro");
    // Names are capped at 64 bytes. The cut backs off so no UTF-8 character is split: 63 'x' plus
    // the two-byte "é" would need 65 bytes, so only the 63 'x' remain.
    EXPECT_EQ(input_clean_device_name(std::string(70, 'x')).size(), 64u);
    // Cut before a two-byte character that would straddle the limit.
    EXPECT_EQ(input_clean_device_name(std::string(63, 'x') + "é"), std::string(63, 'x'));
    // CR and LF each become a space, giving two spaces between "Evil" and "Pad", and the trailing
    // LF becomes a space too. Only the name field, the second comma-separated field, is cut to 64
    // bytes; the GUID and the bindings are kept.
    EXPECT_EQ(input_clean_mapping_line("0300abcd,Evil\r\nPad,a:b0,\n"), "0300abcd,Evil  Pad,a:b0, ");
    std::string longname = "0300abcd," + std::string(80, 'n') + ",a:b0,";
    EXPECT_EQ(input_clean_mapping_line(longname), "0300abcd," + std::string(64, 'n') + ",a:b0,");
}

}  // namespace

namespace {

TEST(ControllerMappings, OnlyAMappingSdlAcceptsIsSaved) {
    std::string dir = ::testing::TempDir() + "/korvex_mappings_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/user_controller_mappings.txt";
    // The file is removed first, in case a run with the same process id left it behind, which
    // would make the exists check below meaningless.
    std::filesystem::remove(file);
    // A refused mapping writes nothing, not even an empty file.
    EXPECT_FALSE(input_add_controller_mapping(dir, "not a mapping"));
    EXPECT_FALSE(std::filesystem::exists(file));
    // The accepted line is stored cleaned, with the newline in the name turned into a space, and
    // ends with CRLF. Binary reading keeps those bytes exact.
    EXPECT_TRUE(input_add_controller_mapping(dir, "03000000aaaa0000bbbb000000000000,Test\nPad,a:b0,b:b1,"));
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "03000000aaaa0000bbbb000000000000,Test Pad,a:b0,b:b1,\r\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
