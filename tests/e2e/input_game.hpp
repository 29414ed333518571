// Games played through the development input hook (KORVEX_INPUT_SCRIPT):
// the fixture writes a game and an input script and runs the engine on them.
#pragma once

#include <string>
#include <vector>

#include "engine_fixture.hpp"

// Ruby for a test game: say (kSay); one game step per engine tick even
// when a busy machine runs ticks back to back (the runtime skips a step
// then), so a test can pin the tick each input is seen in; and
// hold_at(tick) { condition }, which holds the game at that tick until the
// condition is true. Keys, text, the mouse and fingers reach
// the game in the tick their script line names; a device the script plugs
// in or unplugs arrives through the main thread's event queue, as late as a
// busy machine makes it. Held, the tick runs again (and the script's later
// lines wait) until the device is there; after 30 seconds the hold gives up
// and the test's own checks say what is missing.
inline const char* const kInputGamePrelude =
    "def say(text); $lumo.ffi_misc.log('Game', 2, text.to_s); end\n"
    "class Lumo::Runtime\n"
    "  alias_method :sdl_tick_unpaced, :__sdl_tick__\n"
    "  def __sdl_tick__(ms); @paced_ms = (@paced_ms || ms) + 16; sdl_tick_unpaced(@paced_ms); end\n"
    "end\n"
    "def hold_at(tick)\n"
    "  return if Kernel.tick_count != tick || yield\n"
    "  since = ($held_since ||= {})[tick] ||= Time.now.to_f\n"
    "  Kernel.tick_count -= 1 if Time.now.to_f - since < 30\n"
    "end\n";

class InputGameTest : public EngineTest {
protected:
    InputGameTest() {
        game_id = "in";
        game_title = "Input Test";
    }

    // With stop_when_log_contains, the engine is asked to quit once that
    // text is logged (the game's own quit may never come, for instance once
    // an exception has paused it).
    GameRun run_script(const std::string& main_rb, const std::string& script, std::vector<std::string> extra = {},
                       const std::string& stop_when_log_contains = "") {
        write_metadata();
        write_file("game/app/main.rb", main_rb);
        write_file("input.txt", script);
        std::vector<std::string> args = {"game"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run({.args = args,
                    .timeout_seconds = 60,
                    .signal_when_log_contains = stop_when_log_contains,
                    .env = {{"KORVEX_INPUT_SCRIPT", (root() / "input.txt").string()}}});
    }
};

// A game that says "<tick> <probe>" in every tick whose probe (Ruby, with
// args, kb = args.inputs.keyboard and mouse = args.inputs.mouse) is not nil,
// and quits at quit_at. An exception in the probe is said with its tick and
// quits at once. `setup` comes before the tick; `hold` (Ruby, e.g. a
// hold_at) runs in every tick after the probe.
inline std::string probe_game(const std::string& probe, int quit_at, const std::string& setup = "",
                              const std::string& hold = "") {
    return std::string(kInputGamePrelude) + setup +
           "\ndef probe(args, kb, mouse)\n" + probe +
           "\nend\n"
           "def tick args\n"
           "  line = probe(args, args.inputs.keyboard, args.inputs.mouse)\n"
           "  say \"#{Kernel.tick_count} #{line}\" unless line.nil?\n" +
           hold + "\n"
           "  $lumo.request_quit if Kernel.tick_count == " +
           std::to_string(quit_at) +
           "\n"
           "rescue => e\n"
           "  say \"#{Kernel.tick_count} raised #{e.class}: #{e.message}\"\n"
           "  $lumo.request_quit\n"
           "end\n";
}
