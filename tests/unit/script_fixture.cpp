#include "script_fixture.hpp"

#include <SDL.h>
#include <mruby/compile.h>
#include <mruby/string.h>

#include "engine/config/cvars.hpp"
#include "engine/logging/log.hpp"
#include "engine/config/metadata.hpp"

void ScriptTest::SetUp() {
    SDL_Init(0);
    if (!log_is_initialized()) log_init();
    cvar_shutdown();
    ASSERT_TRUE(metadata_register_cvars());
    mrb_state* mrb = script_host_create_interpreter();
    ASSERT_NE(mrb, nullptr);
    script_host_attach(&host, mrb);
    host.command_line = "./korvex game ";
    host.executable_path = "./korvex";
    ASSERT_TRUE(script_host_load_runtime_blob(mrb));
    script_host_define_native_classes(&host);
    RuntimeArguments arguments;
    arguments.platform = "Linux";
    ASSERT_TRUE(script_host_create_runtime(&host, arguments));
    script_host_install_cvar_listener(&host);
    script_host_define_default_tick(&host);
}

void ScriptTest::TearDown() {
    cvar_shutdown();
    script_host_close(&host);
    LogEntry* lines = log_take_all();
    log_free_entries(lines);
}

std::string ScriptTest::eval(const std::string& code) {
    mrb_state* mrb = host.mrb;
    int arena = mrb_gc_arena_save(mrb);
    mrb_value result = mrb_load_nstring(mrb, code.data(), code.size());
    // As after every top-level run in the engine: closures the code made
    // (a lambda in a global) get their own copy of its variables, or they
    // point into the stack once deeper calls have grown and moved it.
    script_host_settle_top_level(mrb);
    std::string text;
    if (mrb->exc) {
        text = "raised: " + script_host_take_exception_text(mrb);
    } else {
        mrb_value inspected = mrb_inspect(mrb, result);
        text.assign(RSTRING_PTR(inspected), RSTRING_LEN(inspected));
    }
    mrb_gc_arena_restore(mrb, arena);
    return text;
}

void ScriptTest::expect_cases(const std::vector<EvalCase>& cases) {
    for (const auto& [code, expected] : cases) EXPECT_EQ(eval(code), expected) << code;
}
