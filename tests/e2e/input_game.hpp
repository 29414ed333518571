// Games played through the development input hook (KORVEX_INPUT_SCRIPT):
// the fixture writes a game and an input script and runs the engine on them.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.hpp"

// Ruby for a test game: one game step per engine tick even when a busy
// machine runs ticks back to back (the runtime skips a step then), so a
// test can pin the tick each input is seen in; and say(text), which logs
// text under "Game" for said() to read back.
inline const char* const kInputGamePrelude =
    "def say(text); $lumo.ffi_misc.log('Game', 2, text.to_s); end\n"
    "class Lumo::Runtime\n"
    "  alias_method :sdl_tick_unpaced, :__sdl_tick__\n"
    "  def __sdl_tick__(ms); @paced_ms = (@paced_ms || ms) + 16; sdl_tick_unpaced(@paced_ms); end\n"
    "end\n";

class InputGameTest : public EngineTest {
protected:
    // With stop_when_log_contains, the engine is asked to quit a little after
    // that text is logged (the game's own quit may never come, for instance
    // once an exception has paused it).
    GameRun run_script(const std::string& main_rb, const std::string& script, std::vector<std::string> extra = {},
                       const std::string& stop_when_log_contains = "") {
        write_file("game/metadata/game_metadata.txt",
                   "devid=t\ndevtitle=T\ngameid=in\ngametitle=Input Test\nversion=1\n");
        write_file("game/app/main.rb", main_rb);
        write_file("input.txt", script);
        std::vector<std::string> args = {"game"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run({.args = args,
                    .timeout_seconds = 40,
                    .signal_when_log_contains = stop_when_log_contains,
                    .before_signal = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(400)); },
                    .env = {{"KORVEX_INPUT_SCRIPT", (root() / "input.txt").string()}}});
    }
    std::string log() const { return read_file("logs/in.log"); }
};

// A game that says "<tick> <probe>" in every tick whose probe (Ruby, with
// args, kb = args.inputs.keyboard and mouse = args.inputs.mouse) is not nil,
// and quits at quit_at. An exception in the probe is said with its tick and
// quits at once.
inline std::string probe_game(const std::string& probe, int quit_at, const std::string& setup = "") {
    return std::string(kInputGamePrelude) + setup +
           "\ndef probe(args, kb, mouse)\n" + probe +
           "\nend\n"
           "def tick args\n"
           "  line = probe(args, args.inputs.keyboard, args.inputs.mouse)\n"
           "  say \"#{Kernel.tick_count} #{line}\" unless line.nil?\n"
           "  $lumo.request_quit if Kernel.tick_count == " +
           std::to_string(quit_at) +
           "\n"
           "rescue => e\n"
           "  say \"#{Kernel.tick_count} raised #{e.class}: #{e.message}\"\n"
           "  $lumo.request_quit\n"
           "end\n";
}
