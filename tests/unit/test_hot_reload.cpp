// The engine half of hot reload that needs no interpreter: which paths are
// compiled code, and the text a file with syntax errors is reported with.
#include <gtest/gtest.h>

#include <string>

#include "engine/hot_reload.hpp"

namespace {

TEST(HotReloadPaths, OnlyAFinalRbcInAnyCaseIsCompiledCode) {
    struct Case {
        const char* path;
        bool compiled;
    };
    const Case cases[] = {
        {"app/main.rbc", true},  {"app/MAIN.RBC", true},     {"app/main.Rbc", true},
        {"app/main.rb", false},  {"app/main.rbc.bak", false}, {"app/main.rbcx", false},
        {"rbc", false},          {"app.rbc/main.rb", false},
    };
    for (const Case& c : cases) EXPECT_EQ(hot_reload_is_compiled_path(c.path), c.compiled) << c.path;
}

TEST(HotReloadErrorText, OneLinePerErrorEachCappedAndTheWholeCapped) {
    ParseErrorLine two[] = {{4, 3, "syntax error, unexpected end"}, {9, 1, nullptr}};
    EXPECT_EQ(hot_reload_error_text(two, 2), "line 4:3: syntax error, unexpected end\nline 9:1: syntax error\n");

    const std::string long_message(400, 'm');
    ParseErrorLine one_long[] = {{1, 2, long_message.c_str()}};
    std::string text = hot_reload_error_text(one_long, 1);
    EXPECT_EQ(text.size(), 254u);
    EXPECT_EQ(text.substr(0, 10), "line 1:2: ");

    ParseErrorLine many[20];
    for (auto& e : many) e = {1, 1, long_message.c_str()};
    EXPECT_EQ(hot_reload_error_text(many, 20).size(), 2999u);
}

}  // namespace
