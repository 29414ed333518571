// The engine half of hot reload: which paths are compiled code, the text a
// file with syntax errors is reported with, and what loading files at top
// level leaves behind in the interpreter.
#include <gtest/gtest.h>
#include <mruby/proc.h>
#include <mruby/string.h>
#include <mruby/variable.h>
#include <physfs.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/host/hot_reload.hpp"
#include "script_fixture.hpp"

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

namespace fs = std::filesystem;

// Files below a mounted temporary folder, loaded by the engine's reload pass.
class HotReloadPass : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        char tmpl[] = "/tmp/korvex-reload-XXXXXX";
        root = mkdtemp(tmpl);
        if (PHYSFS_isInit()) PHYSFS_deinit();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 0), 0);
    }
    void TearDown() override {
        PHYSFS_deinit();
        ScriptTest::TearDown();
        fs::remove_all(root);
    }
    void load(const std::string& name, const std::string& source) {
        std::ofstream(root / name, std::ios::binary) << source;
        ASSERT_EQ(eval("$lumo.mark_ruby_file_for_reload('" + name + "')"), "true");
        ASSERT_EQ(hot_reload_pass(&host), 1);
    }
    fs::path root;
};

// A closure made at the top of a loaded file keeps its own copy of the
// file's locals: the next file's load leaves the outermost frame, and the
// register stack may move when it grows, so pointing into it would leave the
// closure reading freed memory.
TEST_F(HotReloadPass, ClosuresMadeAtTopLevelKeepTheirVariablesAfterLaterLoads) {
    load("a.rb", "x = 41\n$f = lambda { x + 1 }\n");
    mrb_value f = mrb_gv_get(host.mrb, mrb_intern_lit(host.mrb, "$f"));
    ASSERT_EQ(mrb_type(f), MRB_TT_PROC);
    const REnv* env = MRB_PROC_ENV(mrb_proc_ptr(f));
    ASSERT_NE(env, nullptr);
    // Checked first: a closure still pointing into the stack makes what follows undefined.
    ASSERT_FALSE(MRB_ENV_ONSTACK_P(env));
    load("b.rb", "y = 1\n$g = lambda { y }\n");
    EXPECT_EQ(eval("def deep(n) n == 0 ? 0 : deep(n - 1) end; deep(300); GC.start; [$f.call, $g.call]"), "[42, 1]");
}

// An exception raised later does not end its backtrace with the line where
// the last file loaded happened to stop.
TEST_F(HotReloadPass, LaterBacktracesDoNotEndInTheLastFileLoaded) {
    load("a.rb", "def a_method; 1; end\nz = 2\n");
    bool raised = false;
    mrb_value name = mrb_str_new_lit(host.mrb, "missing.rb");
    mrb_value error = script_protected_call(host.mrb, host.runtime, mrb_intern_lit(host.mrb, "require"), 1, &name,
                                            &raised);
    ASSERT_TRUE(raised);
    mrb_value trace = mrb_funcall(host.mrb, error, "backtrace", 0);
    mrb_value text = mrb_funcall(host.mrb, trace, "inspect", 0);
    EXPECT_EQ(std::string(RSTRING_PTR(text), RSTRING_LEN(text)).find("a.rb"), std::string::npos)
        << std::string(RSTRING_PTR(text), RSTRING_LEN(text));
}

}  // namespace
