// Saving and loading game state on the real engine: across two runs, and
// with the process killed in the middle of saving.
#include <algorithm>
#include <csignal>

#include "engine_fixture.hpp"

namespace {

// The constructor sets the game's id and title before any test body runs, so every game these
// tests write and run is the "save" game.
class SaveStateRun : public EngineTest {
protected:
    SaveStateRun() {
        game_id = "save";
        game_title = "Save Test";
    }
};

// The first run saves at tick 5: an open entity holding a float that is not exactly 0.3 and a name
// with both kinds of quote, a strict entity, and two fields that point at one array. The second
// run loads at tick 0 and checks that the float compares equal, that the name survives, and that
// both fields still point at one object.
TEST_F(SaveStateRun, AStateSavedInOneRunLoadsInTheNextWithItsTickAndEntityKinds) {
    write_game(R"rb(
def tick args
  s = args.state
  s.player ||= s.new_entity(:player, x: 0.1 + 0.2, name: "O'Neil \"Q\"")
  s.boss ||= s.new_entity_strict(:boss, hp: 100, phases: [:one, :two])
  s.shared ||= [1, 2]
  s.same ||= s.shared
  if Kernel.tick_count == 5
    say "saved #{$lumo.save_state}"
    $lumo.request_quit
  end
end
)rb");
    GameRun first = run({.args = {"game"}, .timeout_seconds = 30});
    ASSERT_TRUE(first.exited) << first.err;
    // save_state answers true, and "saved true" is the last line the game said before quitting.
    EXPECT_EQ(said(log()).back(), "saved true") << log();
    EXPECT_TRUE(contains_line_with(log(), "saved to file game_state.txt.")) << log();
    EXPECT_TRUE(file_exists("game/game_state.txt"));

    // main.rb is replaced in the same folder, so the second run finds the game_state.txt the first
    // run left behind.
    write_game(R"rb(
def tick args
  if Kernel.tick_count == 0
    loaded = $lumo.load_state
    s = args.state
    say [loaded, Kernel.tick_count, s.player.class, s.player.x == 0.1 + 0.2, s.player.name].inspect
    say [s.boss.class.superclass, s.boss.is_a?(:boss), s.boss.hp, s.boss.phases, s.shared.equal?(s.same)].inspect
    $lumo.request_quit
  end
end
)rb");
    GameRun second = run({.args = {"game"}, .timeout_seconds = 30});
    ASSERT_TRUE(second.exited) << second.err;
    std::vector<std::string> lines = said(log());
    // Only the two lines starting with "[" are kept; rfind(prefix, 0) != 0 means the line does not
    // begin with the prefix.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("[", 0) != 0; }),
                lines.end());
    // Loading sets Kernel.tick_count to the saved 5, even though this run's tick is 0. inspect
    // escapes the quotes inside the name.
    EXPECT_EQ(lines, (std::vector<std::string>{
                               "[true, 5, Lumo::OpenEntity, true, \"O'Neil \\\"Q\\\"\"]",
                               "[Lumo::StrictEntity, true, 100, [:one, :two], true]"}))
        << log();
}

// A save at tick 3 stores level 1. At tick 5 the game sets level 2 and adds a Range, so the second
// save is refused and the file on disk still holds level 1.
TEST_F(SaveStateRun, ASaveOfARangeIsRefusedAndThePreviousSaveStillLoads) {
    write_game(R"rb(
def tick args
  s = args.state
  s.level ||= 1
  say "first #{$lumo.save_state}" if Kernel.tick_count == 3
  if Kernel.tick_count == 5
    s.level = 2
    s.span = 1..5
    say "second #{$lumo.save_state}"
    $lumo.request_quit
  end
end
)rb");
    GameRun first = run({.args = {"game"}, .timeout_seconds = 30});
    ASSERT_TRUE(first.exited) << first.err;
    std::vector<std::string> answers = said(log());
    // Keeps only the answers from the two saves and drops every other logged line.
    answers.erase(std::remove_if(answers.begin(), answers.end(),
                                 [](const std::string& l) { return l.rfind("first", 0) != 0 && l.rfind("second", 0) != 0; }),
                  answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"first true", "second false"})) << log();
    EXPECT_TRUE(contains_line_with(log(), "args.state.span: Range cannot be written as saved data")) << log();
    const std::string saved = read_file("game/game_state.txt");
    // ":level=>1" still being in the file shows the refused save did not overwrite it.
    EXPECT_NE(saved.find(":level=>1"), std::string::npos) << saved;

    write_game(R"rb(
def tick args
  if Kernel.tick_count == 0
    say "loaded #{$lumo.load_state} level #{args.state.level}"
    $lumo.request_quit
  end
end
)rb");
    GameRun second = run({.args = {"game"}, .timeout_seconds = 30});
    ASSERT_TRUE(second.exited) << second.err;
    EXPECT_TRUE(contains_line_with(log(), "[Game] loaded true level 1")) << log();
}

// Three half-written temporaries are placed before the start. The two named with the
// ".NAME.tmp-number-number" form are removed, one of them in saves/. The one whose suffix does not
// fit that form is left alone.
TEST_F(SaveStateRun, TemporariesOfASaveThatWasKilledAreRemovedAtTheNextStart) {
    // The game quits at tick 1, so the start-up cleanup has already run by the time the files are
    // checked.
    write_game("def tick args\n  $lumo.request_quit if Kernel.tick_count == 1\nend\n");
    write_file("game/.game_state.txt.tmp-999999999-4", "half a save");
    write_file("game/saves/.slot.txt.tmp-999999999-0", "half a save");
    write_file("game/.game_state.txt.tmp-not-ours", "someone else's");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 30});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_FALSE(file_exists("game/.game_state.txt.tmp-999999999-4"));
    EXPECT_FALSE(file_exists("game/saves/.slot.txt.tmp-999999999-0"));
    EXPECT_TRUE(file_exists("game/.game_state.txt.tmp-not-ours"));
    EXPECT_TRUE(contains_line_with(log(), "Removed 2 unfinished save file(s)")) << log();
}

TEST_F(SaveStateRun, AProcessKilledWhileSavingLeavesAWholeFile) {
    // This must match the 400000 in the Ruby below, or neither expected string could match.
    const size_t size = 400000;
    // Each tick overwrites the same file with a 400000-character payload, alternating between all
    // "a" and all "b".
    write_game(R"rb(
def tick args
  letter = Kernel.tick_count % 2 == 0 ? "a" : "b"
  $lumo.serialize_state("game_state.txt", { payload: letter * 400000 })
end
)rb");
    RunOptions o{.args = {"game"}, .timeout_seconds = 30};
    // Killed once ten saves are through: the game is saving again by then,
    // every tick.
    o.signal_when_log_contains = "saved to file game_state.txt";
    o.signal_when_log_count = 10;
    o.signal_to_send = SIGKILL;
    GameRun r = run(o);
    ASSERT_EQ(r.term_signal, SIGKILL) << r.err;
    const std::string saved = read_file("game/game_state.txt");
    // The expected file is the inspect form of the hash, made of one letter only.
    const std::string a = "{:payload=>\"" + std::string(size, 'a') + "\"}";
    const std::string b = "{:payload=>\"" + std::string(size, 'b') + "\"}";
    // A torn or mixed write would match neither string. Only the size and the first 20 bytes are
    // printed, to keep a failure readable.
    EXPECT_TRUE(saved == a || saved == b) << "a file of " << saved.size() << " bytes beginning "
                                          << saved.substr(0, 20);
}

}  // namespace
