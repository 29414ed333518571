/*
 * Checks how the engine's command-line scanner turns arguments into startup options and cvar
 * values, and that the script layer's joined command line ends where the scanner stopped reading.
 * Each fixture test starts from a registry holding four boolean cvars, one of them locked. The
 * `scan` helper puts a program path at index 0, as in argv. The joining tests check which argument
 * first crosses the 253-character limit.
 */
#include <gtest/gtest.h>

#include "engine/config/command_line.hpp"
#include "engine/config/cvars.hpp"

namespace {

// Gives every test the same four registered cvars. `game_metadata.hd` is locked, so a `--set` on
// it can be shown to leave its default in place.
class CommandLineScan : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears cvars left over from an earlier test so that each registration below starts from
        // an empty registry.
        cvar_shutdown();
        ASSERT_TRUE(cvar_register("renderer.fullscreen", CVAR_TYPE_BOOL, "d", nullptr, "false"));
        ASSERT_TRUE(cvar_register("renderer.start_headless", CVAR_TYPE_BOOL, "d", nullptr, "false"));
        ASSERT_TRUE(cvar_register("renderer.vsync", CVAR_TYPE_BOOL, "d", nullptr, "true"));
        ASSERT_TRUE(cvar_register("game_metadata.hd", CVAR_TYPE_BOOL, "d", nullptr, "false"));
        ASSERT_TRUE(cvar_lock("game_metadata.hd"));
    }
    void TearDown() override { cvar_shutdown(); }

    // Reads a boolean through its integer field, where any nonzero value is true. The cvar must
    // already be registered, because the optional is dereferenced without a check.
    static bool flag(const char* name) { return cvar_get_value(name)->integer != 0; }

    // Takes the list by value so the program path can be put in front without changing the
    // caller's vector.
    static bool scan(std::vector<std::string> args, StartupOptions* options, std::string* failure) {
        args.insert(args.begin(), "/opt/korvex/korvex");
        return scan_command_line(args, options, failure);
    }
};

TEST_F(CommandLineScan, GameDirectoryIsTheFirstNonSwitch) {
    StartupOptions options;
    std::string failure;
    // `other`, a second non-switch, does not replace the game directory, and `app/repl.rb` is
    // taken as the argument of `--eval`.
    ASSERT_TRUE(scan({"--windowed", "mygame", "other", "--eval", "app/repl.rb"}, &options, &failure));
    ASSERT_TRUE(options.game_directory.has_value());
    EXPECT_EQ(*options.game_directory, "mygame");
    EXPECT_FALSE(options.production);
}

TEST_F(CommandLineScan, EvalAndTestNeedTheGameDirectoryFirst) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        const char* failure;
    };
    const Case cases[] = {
        {{"--eval", "x.rb", "mygame"}, false,
         "The game directory must be provided as the first argument to ./korvex if you want to use --eval."},
        {{"--test", "t.rb", "mygame"}, false,
         "The game directory must be provided as the first argument to ./korvex if you want to use --test."},
        {{"mygame", "--eval", "app/repl.rb"}, true, ""},
        {{"mygame", "--test", "app/tests.rb"}, true, ""},
    };
    for (const Case& c : cases) {
        StartupOptions options;
        std::string failure;
        // The first argument labels a failing case so it can be told apart from the others.
        EXPECT_EQ(scan(c.args, &options, &failure), c.ok) << c.args[0];
        EXPECT_EQ(failure, c.failure);
    }
}

TEST_F(CommandLineScan, SwitchesApplyInOrderWithAnyNumberOfDashes) {
    StartupOptions options;
    std::string failure;
    // Switches written with one, two or three dashes are all recognised. `--windowed` comes before
    // the second `--fullscreen`, so fullscreen ends up on, and `--no-tick` starts the renderer
    // headless.
    ASSERT_TRUE(scan({"g", "---fullscreen", "-windowed", "--fullscreen", "--production", "--no-tick"}, &options,
                     &failure));
    EXPECT_TRUE(flag("renderer.fullscreen"));
    EXPECT_TRUE(flag("renderer.start_headless"));
    EXPECT_TRUE(options.production);

    StartupOptions later;
    // With `--windowed` last, fullscreen ends up off, which shows that later switches override
    // earlier ones.
    ASSERT_TRUE(scan({"g", "--fullscreen", "--windowed"}, &later, &failure));
    EXPECT_FALSE(flag("renderer.fullscreen"));
}

TEST_F(CommandLineScan, TestSwitchStartsHeadless) {
    StartupOptions options;
    std::string failure;
    ASSERT_TRUE(scan({"g", "--test", "app/tests.rb"}, &options, &failure));
    EXPECT_TRUE(flag("renderer.start_headless"));
}

TEST_F(CommandLineScan, SetTable) {
    struct Case {
        std::vector<std::string> args;
        bool vsync_after;
    };
    const Case cases[] = {
        {{"g", "--set"}, true},                                    // nothing to set
        {{"g", "--set", "renderer.vsync"}, true},                  // value missing
        {{"g", "--set", "renderer.vsync", "false"}, false},
        {{"g", "--set", "renderer.vsync", "false", "--set", "renderer.vsync", "1"}, true},
        {{"g", "--set", "renderer.vsync", "--fullscreen"}, false},  // a switch-like word is taken as the value
    };
    for (const Case& c : cases) {
        // Cvars keep their values between loop iterations, so vsync is reset before each case.
        ASSERT_TRUE(cvar_set("renderer.vsync", "true"));
        StartupOptions options;
        std::string failure;
        EXPECT_TRUE(scan(c.args, &options, &failure));
        EXPECT_EQ(flag("renderer.vsync"), c.vsync_after) << c.args.size();
        // In the last case `--fullscreen` is used up as the value of `--set`, so it never acts as
        // a switch.
        EXPECT_FALSE(flag("renderer.fullscreen"));
    }
}

TEST_F(CommandLineScan, SetOfUnregisteredIsPendingAndLockedIsRefused) {
    StartupOptions options;
    std::string failure;
    // `log.level` is not registered yet, so its value is held back and applied when it is
    // registered later. The locked `game_metadata.hd` keeps false.
    ASSERT_TRUE(scan({"g", "--set", "log.level", "spam", "--set", "game_metadata.hd", "true"}, &options, &failure));
    EXPECT_FALSE(flag("game_metadata.hd"));
    EXPECT_FALSE(cvar_get_value("log.level").has_value());  // pending, not registered
    ASSERT_TRUE(cvar_register("log.level", CVAR_TYPE_STRING, "d", nullptr, "debug"));
    EXPECT_EQ(cvar_get_value("log.level")->text, "spam");
}

TEST(ScriptCommandLine, JoinsArgumentsWithinTheLimit) {
    std::vector<std::string> dropped;
    EXPECT_EQ(join_command_line_for_script({"./korvex", "mygame", "--no-tick"}, &dropped),
              "./korvex mygame --no-tick ");
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(join_command_line_for_script({}, &dropped), "");
}

TEST(ScriptCommandLine, DropsTheArgumentThatCrossesTheLimitAndAllLaterOnes) {
    // Each argument counts its length plus one for its trailing blank.
    std::string a(200, 'a');   // count 201
    std::string b(52, 'b');    // count 254: crosses 253
    std::string c(1, 'c');     // would fit alone, but the count already passed the limit
    std::vector<std::string> dropped;
    std::string joined = join_command_line_for_script({a, b, c}, &dropped);
    EXPECT_EQ(joined, a + " ");
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0], b);
    EXPECT_EQ(dropped[1], c);

    // Exactly 253 characters fit.
    std::string d(51, 'd');    // 201 + 52 = 253
    dropped.clear();
    EXPECT_EQ(join_command_line_for_script({a, d}, &dropped), a + " " + d + " ");
    EXPECT_TRUE(dropped.empty());
}

// The engine reads no argument the script layer is not given: past the
// length limit a switch reaches neither side.
TEST_F(CommandLineScan, ArgumentsPastTheScriptLimitReachNeitherSide) {
    // This path alone is far longer than the 253-character limit.
    const std::string long_path(100000, 'x');
    struct Case {
        const char* label;
        std::vector<std::string> args;
        bool headless;
        bool fullscreen;
    };
    const Case cases[] = {
        {"a huge --eval path hides the --no-tick after it", {"mygame", "--eval", long_path, "--no-tick"}, false, false},
        {"within the limit both act", {"mygame", "--no-tick", "--fullscreen"}, true, true},
        {"crossing at the last one", {"mygame", "--no-tick", std::string(230, 'y'), "--fullscreen"}, true, false},
        {"--set cut in half sets nothing", {"mygame", "--set", "renderer.fullscreen", long_path}, false, false},
    };
    for (const Case& c : cases) {
        // Resets the flags so that one case's switches cannot leak into the next.
        cvar_set("renderer.start_headless", "false");
        cvar_set("renderer.fullscreen", "false");
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "/opt/korvex/korvex");
        StartupOptions options;
        std::string failure;
        // The program path counts too. For "crossing at the last one", the path gives 19, `mygame`
        // brings the count to 26 and `--no-tick` to 36, so the 230-character argument would reach
        // 267 and is dropped along with everything after it.
        ASSERT_TRUE(scan_command_line(args, &options, &failure)) << c.label;
        EXPECT_EQ(flag("renderer.start_headless"), c.headless) << c.label;
        EXPECT_EQ(flag("renderer.fullscreen"), c.fullscreen) << c.label;
        // What the script layer is given ends where the engine stopped reading.
        std::vector<std::string> dropped;
        const std::string joined = join_command_line_for_script(args, &dropped);
        // The scanner and the joiner must stop at the same argument: the count of arguments kept
        // equals all arguments minus those dropped.
        EXPECT_EQ(args.size() - dropped.size(), command_line_kept_count(args)) << c.label;
        EXPECT_EQ(joined.find("--no-tick") != std::string::npos, c.headless) << c.label;
    }
}

}  // namespace
