// The input script of the development test hook: what each line becomes and
// which lines are refused.
#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/input/input_script.hpp"

namespace {

// A line that must parse into exactly one event of op, with a check for the fields that op fills.
struct Good {
    const char* line;
    InputScriptOp op;
    std::function<void(const InputScriptEvent&)> check;
};

// Every line is "<tick> <op> <args>". Key names are SDL's and may contain spaces ("Left Shift"),
// and a trailing "# …" after a key is a comment. text takes the rest of the line verbatim, '#'
// included. Mouse buttons middle and right give 2 and 3, finger positions are 0..1, and the
// pad_attach name is optional. joy_attach reads slot, axes, buttons, hats, then hex vendor= and
// product=, then the name.
TEST(InputScript, ReadsEveryKindOfLine) {
    const std::vector<Good> cases = {
        {"3 key_down a", InputScriptOp::KeyDown, [](auto& e) { EXPECT_EQ(e.key, SDLK_a); }},
        {"3 key_up Left Shift", InputScriptOp::KeyUp, [](auto& e) { EXPECT_EQ(e.key, SDLK_LSHIFT); }},
        {"3 key_down Return   # enter", InputScriptOp::KeyDown, [](auto& e) { EXPECT_EQ(e.key, SDLK_RETURN); }},
        {"3 key_down F1", InputScriptOp::KeyDown, [](auto& e) { EXPECT_EQ(e.key, SDLK_F1); }},
        {"3 text héllo # not a comment", InputScriptOp::Text,
         [](auto& e) { EXPECT_EQ(e.text, "héllo # not a comment"); }},
        {"3 mouse_move 100 -5", InputScriptOp::MouseMove, [](auto& e) { EXPECT_EQ(e.x, 100); EXPECT_EQ(e.y, -5); }},
        {"3 mouse_down right 7 8", InputScriptOp::MouseDown,
         [](auto& e) { EXPECT_EQ(e.button, 3); EXPECT_EQ(e.x, 7); EXPECT_EQ(e.y, 8); }},
        {"3 mouse_up middle 0 0", InputScriptOp::MouseUp, [](auto& e) { EXPECT_EQ(e.button, 2); }},
        {"3 wheel 0 -2", InputScriptOp::Wheel, [](auto& e) { EXPECT_EQ(e.y, -2); }},
        {"3 finger_down 9 0.25 1", InputScriptOp::FingerDown,
         [](auto& e) { EXPECT_EQ(e.finger, 9); EXPECT_FLOAT_EQ(e.fx, 0.25f); EXPECT_FLOAT_EQ(e.fy, 1.0f); }},
        {"3 focus_lost", InputScriptOp::FocusLost, [](auto&) {}},
        {"3 pad_attach 2 My Pad", InputScriptOp::PadAttach,
         [](auto& e) { EXPECT_EQ(e.slot, 2); EXPECT_EQ(e.text, "My Pad"); }},
        {"3 pad_attach 0", InputScriptOp::PadAttach, [](auto& e) { EXPECT_EQ(e.text, ""); }},
        {"3 pad_button 1 dpleft 1", InputScriptOp::PadButton,
         [](auto& e) { EXPECT_EQ(e.button, SDL_CONTROLLER_BUTTON_DPAD_LEFT); EXPECT_EQ(e.value, 1); }},
        {"3 pad_axis 1 righttrigger -32768", InputScriptOp::PadAxis,
         [](auto& e) { EXPECT_EQ(e.button, SDL_CONTROLLER_AXIS_TRIGGERRIGHT); EXPECT_EQ(e.value, -32768); }},
        {"3 joy_attach 4 2 6 1 vendor=0x46D product=0xC626 Space Mouse", InputScriptOp::JoyAttach,
         [](auto& e) {
             EXPECT_EQ(e.axes, 2); EXPECT_EQ(e.buttons, 6); EXPECT_EQ(e.hats, 1);
             EXPECT_EQ(e.vendor, 0x46D); EXPECT_EQ(e.product, 0xC626); EXPECT_EQ(e.text, "Space Mouse");
         }},
        {"3 joy_hat 4 0 8", InputScriptOp::JoyHat, [](auto& e) { EXPECT_EQ(e.value, 8); }},
        {"3 joy_detach 7", InputScriptOp::JoyDetach, [](auto& e) { EXPECT_EQ(e.slot, 7); }},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.line);
        InputScript s = input_script_parse(c.line);
        // errors[0] is only evaluated when the assertion fails, which is exactly when errors is
        // not empty.
        ASSERT_TRUE(s.errors.empty()) << s.errors[0].message;
        ASSERT_EQ(s.events.size(), 1u);
        EXPECT_EQ(s.events[0].op, c.op);
        EXPECT_EQ(s.events[0].tick, 3);
        c.check(s.events[0]);
    }
}

TEST(InputScript, RefusesUnreadableLinesOnceEachWithTheirNumber) {
    // Among the refusals: pad slot 8, button value 2, axis 40000, a vendor above 0xFFFF, an
    // argument after focus_lost, text with nothing after it, and a 'g' with no digits, a negative
    // or a doubled 'g'.
    const char* bad[] = {
        "x key_down a",          "-1 key_down a",         "3 key_down NoSuchKey", "3 jump",
        "3 mouse_down left 1",   "3 mouse_down thumb 1 2", "3 finger_down 1 1.5 0", "3 pad_attach 8",
        "3 pad_button 0 z 1",    "3 pad_button 0 a 2",     "3 pad_axis 0 leftx 40000", "3 focus_lost now",
        "3 text",                "3 joy_attach 0 1 1",     "3 joy_attach 0 1 1 1 vendor=0x10000",
        "g key_down a",          "g -1 key_down a",        "gg3 key_down a",
    };
    std::string text = "# a comment\n\n";
    for (const char* line : bad) text += std::string(line) + "\r\n";
    text += "5 key_down space\n";
    InputScript s = input_script_parse(text);
    ASSERT_EQ(s.errors.size(), std::size(bad));
    for (size_t i = 0; i < std::size(bad); i++) EXPECT_EQ(s.errors[i].line, static_cast<int>(i + 3)) << bad[i];
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].key, SDLK_SPACE);
    EXPECT_EQ(s.events[0].line, static_cast<int>(std::size(bad) + 3));
}

// A "g" directly before the number sets global_tick and leaves the number as the tick. Lines
// without it have global_tick false. Events keep file order.
TEST(InputScript, AGPrefixedTickIsAGlobalTick) {
    InputScript s = input_script_parse("g40 key_down Return\n7 key_down a\n");
    ASSERT_TRUE(s.errors.empty()) << s.errors[0].message;
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_TRUE(s.events[0].global_tick);
    EXPECT_EQ(s.events[0].tick, 40);
    EXPECT_EQ(s.events[0].key, SDLK_RETURN);
    EXPECT_FALSE(s.events[1].global_tick);
    EXPECT_EQ(s.events[1].tick, 7);
}

}  // namespace
