/*
 * Checks that game metadata is registered as twenty locked game_metadata. variables and that
 * metadata_apply_lines parses key=value text into them, reporting bad lines through the log. It
 * also checks that plain cvar_set is refused afterwards while metadata_force_set still changes a
 * value. Every test starts from a fresh registry: SetUp shuts the cvar system down, registers
 * again and drains the log, so nothing carries over between tests. Values are read back as text
 * through cvar_get_value, and logged warnings and errors are compared exactly and in order.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/config/cvars.hpp"
#include "engine/config/key_value.hpp"
#include "engine/logging/log.hpp"
#include "log_capture.hpp"
#include "engine/config/metadata.hpp"

namespace {

// Warnings and errors only: the reader's own messages are at those levels.
std::vector<LoggedLine> take_problems() { return take_log(LOG_LEVEL_WARN); }

// A value as text: strings as stored, numbers and booleans as decimal.
std::string value_of(const std::string& key) {
    const std::string name = "game_metadata." + key;
    std::optional<CvarValue> value = cvar_get_value(name.c_str());
    if (!value) {
        return "<unregistered>";
    }
    // Booleans and integers both come back in integer, so true reads as "1"; a name that was never
    // registered gives a marker that no expected value uses.
    return value->type == CVAR_TYPE_STRING ? value->text : std::to_string(value->integer);
}

// All twenty keys registered under game_metadata.; the registration test counts them and the
// locking test walks them.
const char* const kAllKeys[] = {
    "devid",   "devtitle",   "gameid",    "gametitle",           "version",       "icon",    "readme",
    "deployment", "compile_ruby", "packageid", "vrmode", "hd", "allscreen", "allscreen_max_scale",
    "scale_quality", "highdpi", "orientation", "sprites_directory", "remote_hotload",
    "production_console",
};

// Values right after registration for nineteen keys; packageid is left out because it is filled in
// only when lines are applied.
const std::vector<std::pair<std::string, std::string>> kDefaults = {
    {"devid", "korvex"},
    {"devtitle", "Korvex LLC"},
    {"gameid", "hello-SDL"},
    {"gametitle", "Update metadata/game_metadata.txt in your mygame directory to change this title."},
    {"version", "1.0"},
    {"icon", "metadata/icon.png"},
    {"readme", ""},
    {"deployment", "0"},
    {"compile_ruby", "0"},
    {"vrmode", "0"},
    {"hd", "0"},
    {"allscreen", "0"},
    {"allscreen_max_scale", "100"},
    {"scale_quality", "0"},
    {"highdpi", "0"},
    {"orientation", "landscape"},
    {"sprites_directory", "sprites"},
    {"remote_hotload", "0"},
    {"production_console", "0"},
};

// Logged after the lines when any key in kRequired is absent; metadata_apply_lines then returns
// false, yet the keys it did read stay set.
const LoggedLine kMissingFields = {LOG_LEVEL_ERROR, "Engine", "Metadata file does not have all required fields!"};

LoggedLine invalid_line(unsigned number) {
    return {LOG_LEVEL_WARN, "Engine", "Invalid metadata on line " + std::to_string(number) + ", ignored"};
}

LoggedLine unknown_key(const std::string& key) {
    return {LOG_LEVEL_WARN, "Engine", "Unknown game metadata key '" + key + "', ignoring"};
}

// SetUp clears the registry before registering because a second registration is refused, then
// drains the registration messages so each test sees only its own problems.
class MetadataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_logging();
        cvar_shutdown();
        ASSERT_TRUE(metadata_register_cvars());
        take_problems();
    }
    void TearDown() override { cvar_shutdown(); }
};

// The five required keys; appending lines to this gives a text that passes the required-field
// check.
constexpr const char* kRequired = "devid=a\ndevtitle=b\ngameid=c\ngametitle=d\nversion=1\n";

// values lists only the keys a case checks; problems must match the logged warnings and errors
// exactly and in order.
struct FileCase {
    const char* label;
    std::string text;
    bool result;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<LoggedLine> problems;
};

TEST_F(MetadataTest, ReadsFileTexts) {
    // packageid, when not written, becomes "org." + devid + "." + gameid from the final values, so
    // a later duplicate gameid changes it too. Booleans take true in any case or 1, and yes counts
    // as false. Numbers take leading digits, so 150x gives 150 and abc gives 0. deployment and
    // remote_hotload are registered yet unknown in a file, and vrmode=1 is stored as 0. A value is
    // split at the first = and trimmed of blanks and tabs.
    const FileCase cases[] = {
        {"required keys in any order and case, blanks around =",
         "Version = 1\r\nGAMEID=c\ndevTitle =b\r  devid= a\ngametitle=d",
         true,
         {{"devid", "a"}, {"devtitle", "b"}, {"gameid", "c"}, {"gametitle", "d"}, {"version", "1"},
          {"packageid", "org.a.c"}},
         {}},
        {"title trimmed", std::string(kRequired) + "GameTitle = My Game \t", true, {{"gametitle", "My Game"}}, {}},
        {"invalid lines numbered across mixed endings",
         "devid=a\r\n=oops\rno equals here\n\n# c=d\r\n;e=f\nx\r\ngameid=c",
         false,
         {{"devid", "a"}, {"gameid", "c"}, {"packageid", "org.a.c"}, {"devtitle", "Korvex LLC"}},
         {invalid_line(2), invalid_line(3), invalid_line(7), kMissingFields}},
        {"keys without a file form are unknown",
         std::string(kRequired) + "deployment=true\nRemote_Hotload=1\nbogus = 1",
         true,
         {{"deployment", "0"}, {"remote_hotload", "0"}},
         {unknown_key("deployment"), unknown_key("Remote_Hotload"), unknown_key("bogus")}},
        {"hd=TRUE", std::string(kRequired) + "hd=TRUE", true, {{"hd", "1"}}, {}},
        {"hd=1", std::string(kRequired) + "hd=1", true, {{"hd", "1"}}, {}},
        {"hd=yes", std::string(kRequired) + "hd=yes", true, {{"hd", "0"}}, {}},
        {"the production console is opted into by its key", std::string(kRequired) + "Production_Console = true",
         true, {{"production_console", "1"}}, {}},
        {"vrmode accepted but forced to 0", std::string(kRequired) + "vrmode=1", true, {{"vrmode", "0"}}, {}},
        {"empty icon", std::string(kRequired) + "icon =", true, {{"icon", ""}}, {}},
        {"orientation kept as written", std::string(kRequired) + "orientation=Portrait", true,
         {{"orientation", "Portrait"}}, {}},
        {"wrong-form numbers convert", std::string(kRequired) + "scale_quality=abc\nallscreen_max_scale=150x", true,
         {{"scale_quality", "0"}, {"allscreen_max_scale", "150"}}, {}},
        {"a later duplicate wins", std::string(kRequired) + "gameid=first\nGameId=second", true,
         {{"gameid", "second"}, {"packageid", "org.a.second"}}, {}},
        {"explicit package id kept", std::string(kRequired) + "packageid=com.example.game", true,
         {{"packageid", "com.example.game"}}, {}},
        {"value keeps inline # and extra =", std::string(kRequired) + "readme = a=b # c", true,
         {{"readme", "a=b # c"}}, {}},
        {"one required key missing", "devid=a\ndevtitle=b\ngameid=c\ngametitle=d\n", false,
         {{"version", "1.0"}, {"packageid", "org.a.c"}}, {kMissingFields}},
    };
    for (const FileCase& c : cases) {
        // All cases share one registry, which works because each read starts again from the
        // defaults.
        SCOPED_TRACE(c.label);
        const std::vector<std::string> lines = split_lines(c.text);
        EXPECT_EQ(metadata_apply_lines(&lines), c.result);
        for (const auto& [key, expected] : c.values) {
            EXPECT_EQ(value_of(key), expected) << key;
        }
        EXPECT_EQ(take_problems(), c.problems);
    }
}

// An empty text still counts as a read: it fails the required check, leaves every default, and
// derives packageid from the default devid and gameid.
TEST_F(MetadataTest, EmptyOrMissingFileKeepsDefaults) {
    const std::vector<std::string> empty = split_lines("");
    EXPECT_FALSE(metadata_apply_lines(&empty));
    EXPECT_EQ(take_problems(), std::vector<LoggedLine>{kMissingFields});
    for (const auto& [key, expected] : kDefaults) {
        EXPECT_EQ(value_of(key), expected) << key;
    }
    EXPECT_EQ(value_of("packageid"), "org.korvex.hello-SDL");

    // Missing file: nothing changes, nothing is logged, the packageid is
    // not filled in.
    cvar_shutdown();
    // A fresh registry drops the packageid derived above, so the checks below show that neither a
    // null list nor an unreadable path derives one.
    ASSERT_TRUE(metadata_register_cvars());
    take_problems();
    EXPECT_FALSE(metadata_apply_lines(nullptr));
    EXPECT_FALSE(metadata_read("metadata/no_such_file_anywhere.txt"));
    EXPECT_EQ(take_problems(), std::vector<LoggedLine>{});
    for (const auto& [key, expected] : kDefaults) {
        EXPECT_EQ(value_of(key), expected) << key;
    }
    EXPECT_EQ(value_of("packageid"), "");
}

// Each read resets every variable to its default first. hd, icon and the explicit packageid from
// the first text do not survive a second text that omits them, and packageid is derived again as
// org.a.c.
TEST_F(MetadataTest, RereadingStartsFromDefaults) {
    std::vector<std::string> lines = split_lines(std::string(kRequired) + "hd=true\nicon=x.png\npackageid=p");
    ASSERT_TRUE(metadata_apply_lines(&lines));
    ASSERT_EQ(value_of("hd"), "1");

    lines = split_lines(kRequired);
    ASSERT_TRUE(metadata_apply_lines(&lines));
    EXPECT_EQ(value_of("hd"), "0");
    EXPECT_EQ(value_of("icon"), "metadata/icon.png");
    EXPECT_EQ(value_of("packageid"), "org.a.c");
}

// Reading changes values through the lock without leaving any variable unlocked. Plain cvar_set is
// refused with a logged error. metadata_force_set takes the full name or the bare key, parses the
// value by the variable's type and keeps the lock; for an unknown name it returns false without
// logging.
TEST_F(MetadataTest, VariablesStayLockedAndOnlyForceSetChangesThem) {
    for (const char* key : kAllKeys) {
        const std::string name = std::string("game_metadata.") + key;
        EXPECT_EQ(cvar_is_locked(name.c_str()), 1) << name << " after registration";
    }
    const std::vector<std::string> lines = split_lines(std::string(kRequired) + "hd=true");
    ASSERT_TRUE(metadata_apply_lines(&lines));
    for (const char* key : kAllKeys) {
        const std::string name = std::string("game_metadata.") + key;
        EXPECT_EQ(cvar_is_locked(name.c_str()), 1) << name << " after reading";
    }
    take_problems();

    EXPECT_FALSE(cvar_set("game_metadata.hd", "false"));
    EXPECT_EQ(value_of("hd"), "1");
    EXPECT_EQ(take_problems(), (std::vector<LoggedLine>{
                                   {LOG_LEVEL_ERROR, "Engine", "Refusing to set locked cvar 'game_metadata.hd' to 'false'"}}));

    EXPECT_TRUE(metadata_force_set("game_metadata.deployment", "true"));
    EXPECT_TRUE(metadata_force_set("remote_hotload", "1"));
    EXPECT_EQ(value_of("deployment"), "1");
    EXPECT_EQ(value_of("remote_hotload"), "1");
    EXPECT_EQ(cvar_is_locked("game_metadata.deployment"), 1);
    EXPECT_EQ(cvar_is_locked("game_metadata.remote_hotload"), 1);
    EXPECT_EQ(cvar_is_locked("game_metadata.hd"), 1) << "force_set must not leave others unlocked";
    EXPECT_FALSE(metadata_force_set("game_metadata.nonexistent", "1"));
    EXPECT_EQ(take_problems(), std::vector<LoggedLine>{});
}

TEST_F(MetadataTest, RegistersTwentyTypedVariables) {
    int registered = 0;
    for (const char* key : kAllKeys) {
        const std::string name = std::string("game_metadata.") + key;
        if (cvar_find(name.c_str())) ++registered;
    }
    EXPECT_EQ(registered, 20);
    // value_of reads the integer and boolean kinds alike through integer, and packageid as text.
    EXPECT_EQ(cvar_find("game_metadata.vrmode")->type, CVAR_TYPE_INT);
    EXPECT_EQ(cvar_find("game_metadata.allscreen_max_scale")->type, CVAR_TYPE_INT);
    EXPECT_EQ(cvar_find("game_metadata.deployment")->type, CVAR_TYPE_BOOL);
    EXPECT_EQ(cvar_find("game_metadata.packageid")->type, CVAR_TYPE_STRING);
    EXPECT_FALSE(metadata_register_cvars()) << "a second registration is refused";
}

// A file of many bad lines logs the first few and one notice, then nothing.
TEST_F(MetadataTest, ProblemLinesAreLoggedAFewTimesOnly) {
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; i++) lines.push_back("unknown" + std::to_string(i) + "=1");
    for (int i = 0; i < 2000; i++) lines.push_back("no equals sign");
    metadata_apply_lines(&lines);
    size_t unknown = 0, invalid = 0, notices = 0;
    // Each kind of problem stops after 30 lines with one notice, so 4000 bad lines give 30 + 30
    // warnings and two notices; rfind from position 0 tests for a prefix.
    for (const LoggedLine& line : take_log(LOG_LEVEL_WARN)) {
        unknown += line.message.rfind("Unknown game metadata key", 0) == 0;
        invalid += line.message.rfind("Invalid metadata on line", 0) == 0;
        notices += line.message.find("Too many logs entries like this") != std::string::npos;
    }
    EXPECT_EQ(unknown, 30u);
    EXPECT_EQ(invalid, 30u);
    EXPECT_EQ(notices, 2u);
    // Read again, the file is reported again.
    metadata_apply_lines(&lines);
    // The limit starts over for each read, so the second pass logs at least the 60 warnings again.
    EXPECT_GE(take_log(LOG_LEVEL_WARN).size(), 60u);
}

} // namespace
