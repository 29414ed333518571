/*
 * Tests how start-up failures are handled. When the runtime cannot be created, the process exits
 * with 255 after every queued log line has reached the log file. Whether a failure message box can
 * be shown is decided from display and driver environment variables. Interpreter creation returns
 * null, rather than crashing, when every allocation fails. ScopedEnv clears the variables a case
 * sets and restores them on destruction.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <physfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/config/cvars.hpp"
#include "engine/loop/engine.hpp"
#include "engine/logging/log.hpp"
#include "engine/host/script_host.hpp"

#include <mruby/variable.h>

namespace {

// Restores the environment variables a test changes.
class ScopedEnv {
public:
    // Records each variable's value, or its absence, then unsets it, so every case starts with all
    // four cleared. The names are kept as pointers and must outlive the object.
    explicit ScopedEnv(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
    }
    // Saved values are written back with overwrite on, and variables that were absent are unset
    // again.
    ~ScopedEnv() {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(RuntimeCreationFailure, ExitsWithEveryQueuedLineInTheLogFile) {
    char tmpl[] = "/tmp/korvex-runtime-failure-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // The child restarts logging and cvars so log.filename and log.stdout take effect before
    // log_start. runtime_creation_failure must then flush the queue into the file and exit with
    // 255.
    EXPECT_EXIT(
        {
            SDL_Init(0);
            log_shutdown();
            cvar_shutdown();
            log_init();
            if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
            PHYSFS_setWriteDir(dir.c_str());
            PHYSFS_mkdir("logs");
            cvar_set("log.filename", "failure.log");
            cvar_set("log.stdout", "false");
            log_start();
            engine_log_error("Engine", "Couldn't create the runtime: boom (RuntimeError)");
            runtime_creation_failure();
        },
        ::testing::ExitedWithCode(255), "");
    // The parent reads the file only after the child has exited. Lines end in CRLF, and the final
    // line must be the shutdown notice.
    std::ifstream in(dir + "/logs/failure.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Couldn't create the runtime: boom (RuntimeError)\r\n"), std::string::npos) << log;
    const std::string last = "Logging shutting down\r\n";
    ASSERT_GE(log.size(), last.size()) << log;
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    std::filesystem::remove_all(dir);
}

TEST(StartupFailureMessageBox, OnlyWithARealDisplayAndNotSuppressed) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* video_driver;
        const char* no_box;
        bool shown;
    };
    // Any value of KORVEX_NO_MESSAGEBOX suppresses the box, even an empty one. A dummy or
    // offscreen driver rules it out even when a display is set.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false},    // no display server at all
        {":0", nullptr, nullptr, nullptr, true},        // X display
        {nullptr, "wayland-0", nullptr, nullptr, true}, // Wayland display
        {":0", nullptr, "dummy", nullptr, false},       // headless driver despite a display
        {":0", nullptr, "offscreen", nullptr, false},
        {":0", nullptr, "x11", nullptr, true},
        {":0", nullptr, nullptr, "1", false},           // suppressed by the developer
        {":0", nullptr, nullptr, "", false},            // set at all means suppressed
    };
    for (const Case& c : cases) {
        // Constructed inside the loop, so the variables one case sets are gone before the next
        // case begins.
        ScopedEnv env({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "KORVEX_NO_MESSAGEBOX"});
        if (c.display) setenv("DISPLAY", c.display, 1);
        if (c.wayland) setenv("WAYLAND_DISPLAY", c.wayland, 1);
        if (c.video_driver) setenv("SDL_VIDEODRIVER", c.video_driver, 1);
        if (c.no_box) setenv("KORVEX_NO_MESSAGEBOX", c.no_box, 1);
        EXPECT_EQ(startup_failure_can_show_message_box(), c.shown)
            << (c.display ? c.display : "-") << " " << (c.video_driver ? c.video_driver : "-") << " "
            << (c.no_box ? "suppressed" : "");
    }
}

// Every request fails. Size 0 still frees p, which is the release half of the allocf contract.
void* failing_allocator(mrb_state*, void* p, size_t size, void*) {
    if (size == 0) free(p);
    return nullptr;
}

TEST(Interpreter, CreationReportsFailureInsteadOfCrashing) {
    // When every allocation fails, creation must return nullptr rather than crash.
    EXPECT_EQ(script_host_create_interpreter(failing_allocator, nullptr), nullptr);

    mrb_state* mrb = script_host_create_interpreter();
    ASSERT_NE(mrb, nullptr);
    // The compiled script layer runs and defines its root module.
    EXPECT_TRUE(script_host_load_runtime_blob(mrb));
    EXPECT_TRUE(mrb_class_defined(mrb, "Lumo"));
    mrb_close(mrb);
}

}  // namespace
