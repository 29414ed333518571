// The script layer travels inside the executable.
#include <unistd.h>

#include <filesystem>

#include "engine_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Moves a folder aside for the lifetime of the object.
class FolderHidden {
public:
    explicit FolderHidden(fs::path folder)
        : folder_(std::move(folder)), hidden_(folder_.string() + ".hidden-" + std::to_string(getpid())) {
        fs::rename(folder_, hidden_);
    }
    ~FolderHidden() {
        std::error_code ec;
        fs::rename(hidden_, folder_, ec);
    }

private:
    fs::path folder_;
    fs::path hidden_;
};

class ScriptLayer : public EngineTest {};

TEST_F(ScriptLayer, RunsFromTheExecutableWithoutItsSources) {
    write_basic_game();
    GameRun r;
    {
        FolderHidden hidden(fs::path(KORVEX_SOURCE_DIR) / "script");
        ASSERT_FALSE(fs::exists(fs::path(KORVEX_SOURCE_DIR) / "script"));
        r = run({.args = {"game"}, .quit_after_boot = true});
    }
    ASSERT_TRUE(fs::exists(fs::path(KORVEX_SOURCE_DIR) / "script" / "runtime.rb"));
    ASSERT_TRUE(r.exited);
    // A runtime that could not be built ends the process with -1 (255).
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    // Nothing was raised while the script layer loaded or the runtime was built.
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    EXPECT_TRUE(contains_line_with(r.out, "Janitor is using")) << r.out;
}

}  // namespace
