// A sample from samples/ played headless: copied below the test's root,
// with a probe appended to its main.rb that wraps the sample's own tick,
// says what the test wants to know and takes a screenshot at one tick,
// then quits.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "input_game.hpp"

class SampleTest : public EngineTest {
protected:
    // report is a Ruby expression (with args in scope) said at shot_tick,
    // when the screenshot "probe.png" is taken in the sample's folder;
    // input is a KORVEX_INPUT_SCRIPT text; hold (Ruby, e.g. a hold_at) runs
    // after the sample's tick.
    GameRun run_sample(const std::string& name, const std::string& input, int shot_tick, const std::string& report,
                       const std::string& hold = "") {
        namespace fs = std::filesystem;
        fs::copy(fs::path(KORVEX_SOURCE_DIR) / "samples" / name, root() / name, fs::copy_options::recursive);
        std::ifstream in(root() / name / "app" / "main.rb");
        std::stringstream source;
        source << in.rdbuf();
        const std::string tick = std::to_string(shot_tick);
        write_file(name + "/app/main.rb", source.str() + kInputGamePrelude +
                                              "alias sample_tick_before_probe tick\n"
                                              "def tick args\n"
                                              "  sample_tick_before_probe args\n" +
                                              hold + "\n"
                                              "  if Kernel.tick_count == " + tick + "\n"
                                              "    args.outputs.screenshots << { path: 'probe.png', x: 0, y: 0, "
                                              "w: 1280, h: 720, a: 255 }\n"
                                              "    say(" + report + ")\n"
                                              "  end\n"
                                              "  $lumo.request_quit if Kernel.tick_count == " + tick + " + 8\n"
                                              "end\n");
        write_file("input.txt", input);
        return run({.args = {name},
                    .timeout_seconds = 60,
                    .env = {{"KORVEX_INPUT_SCRIPT", (root() / "input.txt").string()}}});
    }

    std::string shot_path(const std::string& name) const { return (root() / name / "probe.png").string(); }
};
