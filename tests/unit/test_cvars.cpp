/*
 * Tests the cvar registry. Named, typed variables are registered with a default text and either
 * caller storage or storage the registry owns. Values are set by name from text, converted by
 * type, and read back through the cvar_read_* helpers or copied out with cvar_get_value. Setting a
 * name before it is registered keeps the text pending until registration. Locks, a registration
 * listener and line-based loading are also covered, along with throttled logging, thread-safe
 * reads and linear-time pending lookup. Each test starts and ends with cvar_shutdown, and the log
 * is drained so that exact log lines can be compared.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/config/cvars.hpp"
#include "engine/logging/log.hpp"
#include "log_capture.hpp"

namespace {

class CvarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_logging();
        // Clears whatever registry state other tests left behind, then discards the log so far.
        cvar_shutdown();
        take_log();
    }
    void TearDown() override { cvar_shutdown(); }
};

TEST_F(CvarTest, PendingValueWaitsForRegistration) {
    // Setting an unregistered name succeeds; the text is only kept as pending.
    EXPECT_TRUE(cvar_set("late.var", "3"));
    EXPECT_TRUE(cvar_set("late.var", "9")); // replaces the earlier pending text
    EXPECT_FALSE(cvar_get_value("late.var").has_value()) << "a pending value is not a variable";
    EXPECT_FALSE(cvar_find("late.var").has_value());

    CvarStorage storage;
    // The pending "9" takes precedence over the default "1".
    ASSERT_TRUE(cvar_register("late.var", CVAR_TYPE_INT, "late", &storage, "1"));
    EXPECT_EQ(cvar_read_int(storage), 9);

    // With null storage the registry holds the value itself, and it is reached through the storage
    // pointer in cvar_find's info.
    ASSERT_TRUE(cvar_register("plain.var", CVAR_TYPE_INT, "plain", nullptr, "4"));
    std::optional<CvarInfo> info = cvar_find("plain.var");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(cvar_read_int(*info->storage), 4);
    EXPECT_EQ(info->type, CVAR_TYPE_INT);
    EXPECT_EQ(info->description, "plain");
}

TEST_F(CvarTest, RegistrationRefusesMissingArgumentsAndDuplicates) {
    // A null name or a null default is refused and nothing is registered.
    EXPECT_FALSE(cvar_register(nullptr, CVAR_TYPE_INT, "d", nullptr, "1"));
    EXPECT_FALSE(cvar_register("no.default", CVAR_TYPE_INT, "d", nullptr, nullptr));
    EXPECT_FALSE(cvar_find("no.default").has_value());

    ASSERT_TRUE(cvar_register("dup", CVAR_TYPE_STRING, "first", nullptr, "one"));
    // Drains the log so that only the refusal line remains to compare.
    take_log();
    CvarStorage other;
    other.text = "keep";
    // The second registration fails, the caller's storage is left untouched, and the first
    // registration keeps its type, description and value.
    EXPECT_FALSE(cvar_register("dup", CVAR_TYPE_INT, "second", &other, "two"));
    EXPECT_EQ(other.text, "keep");

    std::optional<CvarInfo> info = cvar_find("dup");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->type, CVAR_TYPE_STRING);
    EXPECT_EQ(info->description, "first");
    EXPECT_EQ(cvar_read_string(*info->storage), "one");
    EXPECT_EQ(take_log(), (std::vector<LoggedLine>{
                              {LOG_LEVEL_ERROR, "Engine", "Refusing to register cvar 'dup' twice"}}));
}

TEST_F(CvarTest, LockedVariableRefusesEverySet) {
    CvarStorage storage;
    ASSERT_TRUE(cvar_register("game.flag", CVAR_TYPE_BOOL, "flag", &storage, "false"));
    // cvar_is_locked answers with an int, 0 or 1.
    EXPECT_EQ(cvar_is_locked("game.flag"), 0);
    ASSERT_TRUE(cvar_lock("game.flag"));
    EXPECT_EQ(cvar_is_locked("game.flag"), 1);
    take_log();

    // The failed set leaves the value at false and logs one error naming the variable and the
    // refused text.
    EXPECT_FALSE(cvar_set("game.flag", "true"));
    EXPECT_FALSE(cvar_read_bool(storage));
    EXPECT_EQ(take_log(), (std::vector<LoggedLine>{
                              {LOG_LEVEL_ERROR, "Engine", "Refusing to set locked cvar 'game.flag' to 'true'"}}));

    ASSERT_TRUE(cvar_unlock("game.flag"));
    EXPECT_TRUE(cvar_set("game.flag", "true"));
    EXPECT_TRUE(cvar_read_bool(storage));

    // Locking or unlocking an unknown name fails, and an unknown name reports as unlocked.
    EXPECT_FALSE(cvar_lock("missing"));
    EXPECT_FALSE(cvar_unlock("missing"));
    EXPECT_EQ(cvar_is_locked("missing"), 0);
}

struct ConversionCase {
    CvarType type;
    const char* text;
    int64_t integer; // int, uint, bool
    float real;      // float
};

TEST_F(CvarTest, SetConvertsTextByType) {
    // Bool is true only for a case-insensitive "true" or a nonzero leading integer, so "yes" and
    // "truely" give false. Int and uint skip leading whitespace, parse the leading digits, ignore
    // trailing text and clamp: "99999999999" gives INT32_MAX, and "-1" as uint gives 0. Float
    // reads a decimal prefix, clamps to ±FLT_MAX, and a bare "1e" gives 1.
    const ConversionCase cases[] = {
        {CVAR_TYPE_BOOL, "TRUE", 1, 0},
        {CVAR_TYPE_BOOL, "true", 1, 0},
        {CVAR_TYPE_BOOL, "1", 1, 0},
        {CVAR_TYPE_BOOL, "42", 1, 0},
        {CVAR_TYPE_BOOL, "-2", 1, 0},
        {CVAR_TYPE_BOOL, "yes", 0, 0},
        {CVAR_TYPE_BOOL, "", 0, 0},
        {CVAR_TYPE_BOOL, "0", 0, 0},
        {CVAR_TYPE_BOOL, "false", 0, 0},
        {CVAR_TYPE_BOOL, "truely", 0, 0},
        {CVAR_TYPE_INT, "12abc", 12, 0},
        {CVAR_TYPE_INT, "abc", 0, 0},
        {CVAR_TYPE_INT, " 7", 7, 0},
        {CVAR_TYPE_INT, "-5", -5, 0},
        {CVAR_TYPE_INT, "99999999999", INT32_MAX, 0},
        {CVAR_TYPE_INT, "-99999999999", INT32_MIN, 0},
        {CVAR_TYPE_UINT, "42", 42, 0},
        {CVAR_TYPE_UINT, "  8x", 8, 0},
        {CVAR_TYPE_UINT, "-1", 0, 0},
        {CVAR_TYPE_UINT, "4294967295", 4294967295LL, 0},
        {CVAR_TYPE_UINT, "99999999999", 4294967295LL, 0},
        {CVAR_TYPE_FLOAT, "1.5", 0, 1.5f},
        {CVAR_TYPE_FLOAT, "2.5e1x", 0, 25.0f},
        {CVAR_TYPE_FLOAT, "-0.1", 0, -0.1f},
        {CVAR_TYPE_FLOAT, "abc", 0, 0.0f},
        // Decimal only: no words for special values, no hexadecimal.
        {CVAR_TYPE_FLOAT, "nan", 0, 0.0f},
        {CVAR_TYPE_FLOAT, "-NaN", 0, 0.0f},
        {CVAR_TYPE_FLOAT, "inf", 0, 0.0f},
        {CVAR_TYPE_FLOAT, "-Infinity", 0, 0.0f},
        {CVAR_TYPE_FLOAT, "0x10", 0, 0.0f},
        {CVAR_TYPE_FLOAT, "0x1p3", 0, 0.0f},
        {CVAR_TYPE_FLOAT, " +.5", 0, 0.5f},
        {CVAR_TYPE_FLOAT, "5.", 0, 5.0f},
        {CVAR_TYPE_FLOAT, "1e", 0, 1.0f},
        {CVAR_TYPE_FLOAT, "1e+2", 0, 100.0f},
        {CVAR_TYPE_FLOAT, "1e50", 0, FLT_MAX},
        {CVAR_TYPE_FLOAT, "-1e50", 0, -FLT_MAX},
    };
    const CvarType types[] = {CVAR_TYPE_INT, CVAR_TYPE_UINT, CVAR_TYPE_FLOAT, CVAR_TYPE_BOOL};
    CvarStorage storage[4];
    const char* names[] = {"t.int", "t.uint", "t.float", "t.bool"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(cvar_register(names[i], types[i], "conversion", &storage[i], "0"));
    }
    for (const ConversionCase& c : cases) {
        // Assumes INT, UINT, FLOAT and BOOL follow one another in that order in CvarType, matching
        // the names and storage arrays; for example, FLOAT maps to index 2, "t.float".
        const int index = c.type - CVAR_TYPE_INT;
        const char* name = names[index];
        // Start from a non-zero value so a conversion to 0 is visible.
        ASSERT_TRUE(cvar_set(name, "3"));
        ASSERT_TRUE(cvar_set(name, c.text));
        std::optional<CvarValue> value = cvar_get_value(name);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->type, c.type);
        const CvarStorage& s = storage[index];
        switch (c.type) {
        case CVAR_TYPE_INT:
            EXPECT_EQ(cvar_read_int(s), c.integer) << c.text;
            EXPECT_EQ(value->integer, c.integer) << c.text;
            break;
        case CVAR_TYPE_UINT:
            EXPECT_EQ(cvar_read_uint(s), c.integer) << c.text;
            EXPECT_EQ(value->integer, c.integer) << c.text;
            break;
        case CVAR_TYPE_BOOL:
            // The storage reads back a bool, while the copied value carries 0 or 1 in its integer
            // field.
            EXPECT_EQ(cvar_read_bool(s), c.integer != 0) << c.text;
            EXPECT_EQ(value->integer, c.integer) << c.text;
            break;
        case CVAR_TYPE_FLOAT:
            // Narrowed to 32 bits, then widened unchanged.
            EXPECT_EQ(cvar_read_float(s), c.real) << c.text;
            EXPECT_EQ(value->real, static_cast<double>(c.real)) << c.text;
            break;
        default:
            FAIL();
        }
    }
}

TEST_F(CvarTest, StringValuesAreReplacedAndCopied) {
    CvarStorage storage;
    ASSERT_TRUE(cvar_register("s.engine", CVAR_TYPE_STRING, "engine", &storage, "default"));
    // An empty default is accepted; only a null default is refused.
    ASSERT_TRUE(cvar_register("s.inner", CVAR_TYPE_STRING, "inner", nullptr, ""));
    EXPECT_EQ(cvar_read_string(storage), "default");

    ASSERT_TRUE(cvar_set("s.engine", "a considerably longer replacement text"));
    // Leading and trailing spaces are kept; string values are not trimmed.
    ASSERT_TRUE(cvar_set("s.inner", "  kept as written  "));
    EXPECT_EQ(cvar_read_string(storage), "a considerably longer replacement text");

    std::optional<CvarValue> inner = cvar_get_value("s.inner");
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->type, CVAR_TYPE_STRING);
    EXPECT_EQ(inner->text, "  kept as written  ");
    // An unknown name gives an empty optional.
    EXPECT_FALSE(cvar_get_value("s.none").has_value());
}

// One listener call; the defaulted equality lets whole vectors of calls be compared.
struct Heard {
    std::string name;
    std::string description;
    CvarType type;
    bool operator==(const Heard&) const = default;
};

// The context is the vector passed to cvar_set_listener.
void record_listener(void* context, const char* name, const char* description, CvarType type) {
    static_cast<std::vector<Heard>*>(context)->push_back({name, description, type});
}

TEST_F(CvarTest, ListenerHearsExistingAndNewRegistrations) {
    ASSERT_TRUE(cvar_register("l.a", CVAR_TYPE_INT, "first", nullptr, "1"));
    ASSERT_TRUE(cvar_register("l.b", CVAR_TYPE_STRING, "second", nullptr, "x"));

    std::vector<Heard> heard;
    // Installing a listener replays every existing registration right away.
    cvar_set_listener(record_listener, &heard);
    // Registry order: most recent first.
    EXPECT_EQ(heard, (std::vector<Heard>{{"l.b", "second", CVAR_TYPE_STRING}, {"l.a", "first", CVAR_TYPE_INT}}));

    heard.clear();
    ASSERT_TRUE(cvar_register("l.c", CVAR_TYPE_FLOAT, "third", nullptr, "0.5"));
    EXPECT_FALSE(cvar_register("l.c", CVAR_TYPE_FLOAT, "again", nullptr, "0.5"));
    EXPECT_TRUE(cvar_set("l.a", "2"));
    EXPECT_TRUE(cvar_set("l.pending", "2"));
    // Only the successful new registration is heard; a duplicate, a set on a registered name and a
    // pending set are not.
    EXPECT_EQ(heard, (std::vector<Heard>{{"l.c", "third", CVAR_TYPE_FLOAT}}));

    heard.clear();
    // A null callback removes the listener, so later registrations go unheard.
    cvar_set_listener(nullptr, nullptr);
    ASSERT_TRUE(cvar_register("l.d", CVAR_TYPE_BOOL, "fourth", nullptr, "true"));
    EXPECT_TRUE(heard.empty());
}

TEST_F(CvarTest, ShutdownForgetsRecordsPendingValuesAndListener) {
    CvarStorage storage;
    ASSERT_TRUE(cvar_register("gone.s", CVAR_TYPE_STRING, "s", &storage, "value"));
    ASSERT_TRUE(cvar_lock("gone.s"));
    ASSERT_TRUE(cvar_set("gone.pending", "7"));
    std::vector<Heard> heard;
    cvar_set_listener(record_listener, &heard);
    // Drops the replayed registration so that only calls after shutdown would show.
    heard.clear();

    // Shutdown forgets registrations, locks, pending values and the listener; the caller's storage
    // stays usable for re-registration.
    cvar_shutdown();
    EXPECT_FALSE(cvar_find("gone.s").has_value());
    EXPECT_EQ(cvar_is_locked("gone.s"), 0);

    // The name is free again, unlocked, and the pending value is gone.
    ASSERT_TRUE(cvar_register("gone.s", CVAR_TYPE_STRING, "s", &storage, "fresh"));
    EXPECT_TRUE(cvar_set("gone.s", "changed"));
    EXPECT_EQ(cvar_read_string(storage), "changed");
    ASSERT_TRUE(cvar_register("gone.pending", CVAR_TYPE_INT, "p", nullptr, "1"));
    // The pending "7" was dropped, so the default 1 is used.
    EXPECT_EQ(cvar_get_value("gone.pending")->integer, 1);
    EXPECT_TRUE(heard.empty());
}

TEST_F(CvarTest, LoadLinesAppliesInOrderAndReportsBadLines) {
    CvarStorage vsync;
    CvarStorage locked;
    ASSERT_TRUE(cvar_register("renderer.vsync", CVAR_TYPE_BOOL, "v", &vsync, "true"));
    ASSERT_TRUE(cvar_register("game.locked", CVAR_TYPE_INT, "l", &locked, "5"));
    ASSERT_TRUE(cvar_lock("game.locked"));
    take_log();

    // Lines starting with '#' or ';' and empty lines are skipped silently. A line without '=' or
    // with an empty name is warned about with its 1-based number. Spaces around the name and value
    // are trimmed. A locked variable logs its refusal but loading continues, and unknown names
    // become pending.
    cvar_load_lines("metadata/cvars.txt", {"# comment", "renderer.vsync=true", "", "garbage line",
                                           "renderer.vsync = false", " =7", "game.locked=9", "log.level=spam"});
    cvar_load_lines("user_cvars.txt", {"log.level = info", ";log.level=error"});

    EXPECT_FALSE(cvar_read_bool(vsync));
    EXPECT_EQ(cvar_read_int(locked), 5);
    CvarStorage level;
    ASSERT_TRUE(cvar_register("log.level", CVAR_TYPE_STRING, "level", &level, "debug"));
    // The later file's "info" replaced the pending "spam", and the pending value takes precedence
    // over the default "debug".
    EXPECT_EQ(cvar_read_string(level), "info");

    const std::vector<LoggedLine> expected = {
        {LOG_LEVEL_DEBUG, "Engine", "Loading cvars from file 'metadata/cvars.txt' ..."},
        {LOG_LEVEL_DEBUG, "Engine", "File 'metadata/cvars.txt' line 2 setting cvar 'renderer.vsync' to 'true'"},
        {LOG_LEVEL_WARN, "Engine", "metadata/cvars.txt: invalid data on line 4, ignored"},
        {LOG_LEVEL_DEBUG, "Engine", "File 'metadata/cvars.txt' line 5 setting cvar 'renderer.vsync' to 'false'"},
        {LOG_LEVEL_WARN, "Engine", "metadata/cvars.txt: invalid data on line 6, ignored"},
        {LOG_LEVEL_DEBUG, "Engine", "File 'metadata/cvars.txt' line 7 setting cvar 'game.locked' to '9'"},
        {LOG_LEVEL_ERROR, "Engine", "Refusing to set locked cvar 'game.locked' to '9'"},
        {LOG_LEVEL_DEBUG, "Engine", "File 'metadata/cvars.txt' line 8 setting cvar 'log.level' to 'spam'"},
        {LOG_LEVEL_DEBUG, "Engine", "File 'metadata/cvars.txt' complete"},
        {LOG_LEVEL_DEBUG, "Engine", "Loading cvars from file 'user_cvars.txt' ..."},
        {LOG_LEVEL_DEBUG, "Engine", "File 'user_cvars.txt' line 1 setting cvar 'log.level' to 'info'"},
        {LOG_LEVEL_DEBUG, "Engine", "File 'user_cvars.txt' complete"},
    };
    EXPECT_EQ(take_log(), expected);
}

TEST_F(CvarTest, TypeNamesRoundTrip) {
    for (CvarType type : {CVAR_TYPE_STRING, CVAR_TYPE_INT, CVAR_TYPE_UINT, CVAR_TYPE_FLOAT, CVAR_TYPE_BOOL}) {
        // Every valid type has a name that maps back to the same type.
        ASSERT_NE(cvar_type_name(type), nullptr);
        EXPECT_EQ(cvar_type_from_name(cvar_type_name(type)), type);
    }
    EXPECT_STREQ(cvar_type_name(CVAR_TYPE_UINT), "uint");
    // An out-of-range type has no name, and name lookup is exact and case-sensitive.
    EXPECT_EQ(cvar_type_name(static_cast<CvarType>(9)), nullptr);
    for (const char* bad : {"Int", "bogus", "", "integer"}) {
        EXPECT_FALSE(cvar_type_from_name(bad).has_value()) << bad;
    }
}

// A reader must always see one whole value, never a string being replaced
// (a torn or freed buffer shows up here, and loudly under the sanitizers).
TEST_F(CvarTest, ConcurrentStringReadsSeeWholeValues) {
    // The strings differ in length, so each replacement changes the buffer size.
    const std::vector<std::string> values = {
        "short",
        "a value long enough to live on the heap, number one",
        "another heap-allocated value that differs in length entirely, number two",
    };
    CvarStorage storage;
    ASSERT_TRUE(cvar_register("race.s", CVAR_TYPE_STRING, "race", &storage, values[0].c_str()));
    ASSERT_TRUE(cvar_register("race.n", CVAR_TYPE_UINT, "race", nullptr, "0"));
    // Read through the storage the registry owns for this variable.
    const CvarStorage& number = *cvar_find("race.n")->storage;

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            cvar_set("race.s", values[i % values.size()].c_str());
            // Alternates 1 and 4294967295, so a torn 32-bit read would show up as some other
            // number.
            cvar_set("race.n", (i % 2) ? "4294967295" : "1");
        }
        done = true;
    });

    const std::set<std::string> allowed(values.begin(), values.end());
    int bad_strings = 0;
    int bad_numbers = 0;
    int reads = 0;
    // Keeps reading until the writer finishes and at least 1000 reads have been made.
    while (!done || reads < 1000) {
        // Each iteration checks the string through both the storage read and the copied value.
        if (allowed.count(cvar_read_string(storage)) == 0) ++bad_strings;
        std::optional<CvarValue> value = cvar_get_value("race.s");
        if (!value || allowed.count(value->text) == 0) ++bad_strings;
        const uint32_t n = cvar_read_uint(number);
        if (n != 0 && n != 1 && n != 4294967295u) ++bad_numbers;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(bad_strings, 0);
    EXPECT_EQ(bad_numbers, 0);
}

// Many thousand distinct names nobody registers: each set and each
// registration costs the same however many are pending (the pending values
// once sat in a list walked per name: 80,000 lines took 43 s).
TEST_F(CvarTest, ManyPendingNamesLoadInLinearTime) {
    std::vector<std::string> lines;
    // 80000 distinct names, none of them registered, so every line becomes pending.
    for (int i = 0; i < 80000; i++) lines.push_back("unknown.key" + std::to_string(i) + "=" + std::to_string(i));
    const auto start = std::chrono::steady_clock::now();
    cvar_load_lines("metadata/cvars.txt", lines);
    CvarStorage last;
    // Registering the last name picks up its pending value, 79999.
    ASSERT_TRUE(cvar_register("unknown.key79999", CVAR_TYPE_INT, "d", &last, "0"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(cvar_read_int(last), 79999);
    EXPECT_LT(seconds, 10.0);
    // The per-line log is throttled too.
    size_t setting = 0;
    for (const LoggedLine& line : take_log()) setting += line.message.find("setting cvar") != std::string::npos;
    // Only 30 of the 80000 setting lines reach the log.
    EXPECT_EQ(setting, 30u);
}

} // namespace
