// Saved game state against the game's files: a missing save, a name that is
// no file, load_state, the size warning, refused saves that keep the last
// good one, and saved keys that name methods. The literal text itself and
// reading it back are tested in Ruby (tests/script/test_save_state.rb).
#include <physfs.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

namespace fs = std::filesystem;

class SaveState : public ScriptTest {};

// Saves that land in a real game directory.
class SaveStateOnDisk : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        char tmpl[] = "/tmp/korvex-saves-XXXXXX";
        dir = mkdtemp(tmpl);
        host.base_directory = dir.string();
        host.game_directory = dir.string();
        // Old copies are found through the virtual file system, as at boot.
        if (PHYSFS_isInit()) PHYSFS_deinit();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(dir.c_str(), nullptr, 0), 0);
        ASSERT_NE(PHYSFS_setWriteDir(dir.c_str()), 0);
        ensure_logging();
    }
    void TearDown() override {
        PHYSFS_deinit();
        ScriptTest::TearDown();
        fs::remove_all(dir);
    }
    std::string slurp(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Every file in the directory with its content.
    std::vector<std::pair<std::string, std::string>> files() const {
        std::vector<std::pair<std::string, std::string>> all;
        for (const auto& entry : fs::directory_iterator(dir)) {
            all.emplace_back(entry.path().filename().string(), slurp(entry.path().filename().string()));
        }
        std::sort(all.begin(), all.end());
        return all;
    }
    fs::path dir;
};


TEST_F(SaveState, MissingFilesAndTheSizeWarning) {
    EXPECT_EQ(eval("$lumo.deserialize_state('no_such_save.txt')"), "nil");
    // A name that is no file and no save name is taken as the text itself.
    EXPECT_EQ(eval("$lumo.deserialize_state(':just_a_symbol')"), ":just_a_symbol");
    EXPECT_EQ(eval("before = $lumo.args.state; [$lumo.load_state, $lumo.args.state.equal?(before)]"), "[false, true]");
    EXPECT_EQ(eval("t = $lumo.serialize_state({ big: 'x' * 20_000 }); [t.length > 20_000, "
                   "$serialize_state_serialization_too_large]"),
              "[true, true]");
    EXPECT_EQ(eval("$lumo.serialize_state({ small: 1 }); $serialize_state_serialization_too_large"), "false");
}

TEST_F(SaveStateOnDisk, AStateThatWouldNotReadBackIsNotSavedAndThePreviousSaveStays) {
    ASSERT_EQ(eval("$lumo.args.state.score = 10; $lumo.args.state.player.name = 'ada'; $lumo.save_state"), "true");
    const auto before = files();
    ASSERT_EQ(before.size(), 2u);  // game_state.txt and one timestamped copy
    struct Case {
        const char* assignment;
        const char* member;  // what the one error line names
    };
    const Case cases[] = {
        {"s.player.spawned_at = Time.now", "args.state.player.spawned_at: Time"},
        {"s.span = 1..5", "args.state.span: Range"},
        {"class Gem1; end; s.gems = [1, Gem1.new]", "args.state.gems[1]: Gem1"},
        {"s.kind = String", "args.state.kind: Class"},
        {"s.on_hit = proc { 1 }", "args.state.on_hit: Proc"},
        {"s.lookup = { \"k\" => { 3 => 1..2 } }", "args.state.lookup[\"k\"][3]: Range"},
        {"a = [1]; a << [a]; s.deep = { list: a }", "args.state.deep[:list][1][0]: Array that contains itself"},
        {"h = {}; h[:me] = h; s.loop_hash = h", "args.state.loop_hash[:me]: Hash that contains itself"},
        {"s.me = s", "args.state.me: Lumo::OpenEntity that contains itself"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(eval("s = $lumo.args.state; [:spawned_at].each { |k| s.player.as_hash.delete(k) }; "
                       "[:span, :gems, :kind, :on_hit, :lookup, :deep, :loop_hash, :me].each { |k| "
                       "s.as_hash.delete(k) }; nil"),
                  "nil");
        take_log();
        EXPECT_EQ(eval(std::string("s = $lumo.args.state; ") + c.assignment + "; $lumo.save_state"), "false")
            << c.assignment;
        // Neither the save nor its copies changed, and no new copy appeared.
        EXPECT_EQ(files(), before) << c.assignment;
        std::vector<LoggedLine> errors = take_log(LOG_LEVEL_ERROR);
        ASSERT_EQ(errors.size(), 1u) << c.assignment;
        EXPECT_NE(errors[0].message.find(std::string(": ") + c.member + " cannot be written"), std::string::npos)
            << errors[0].message;
        EXPECT_EQ(errors[0].message.find('\n'), std::string::npos) << errors[0].message;
        // The same refusal for a file of the game's own choosing.
        EXPECT_EQ(eval(std::string("$lumo.serialize_state('other.txt', $lumo.args.state)")), "nil") << c.assignment;
        EXPECT_FALSE(fs::exists(dir / "other.txt"));
    }
    // What was saved before still loads.
    EXPECT_EQ(eval("[$lumo.load_state, $lumo.args.state.score, $lumo.args.state.player.name]"), "[true, 10, \"ada\"]");
}

TEST_F(SaveStateOnDisk, AnObjectThatSaysHowToSaveItIsSavedAsThat) {
    ASSERT_EQ(eval("class Spot; def initialize(x); @x = x; end; def serialize; { x: @x, tag: :spot }; end; end; "
                   "$lumo.args.state.spot = Spot.new(4); $lumo.args.state.shared = [1]; "
                   "$lumo.args.state.same = $lumo.args.state.shared; $lumo.save_state"),
              "true");
    EXPECT_EQ(eval("$lumo.load_state; s = $lumo.args.state; [s.spot, s.shared.equal?(s.same)]"),
              "[{:x=>4, :tag=>:spot}, true]");
}

TEST_F(SaveState, SavedKeysThatNameMethodsStayDataForEveryEntityOfTheType) {
    // A crafted save: its keys name methods every object relies on.
    const char* text =
        "{:entity_id=>5, :entity_strict=>true, :entity_name=>:gem, :entity_type=>:gem, :hash=>1, :to_s=>2, "
        ":inspect=>3, :class=>4, :send=>5, :update_entity_keys_by_ref=>6, :x=>7}";
    ASSERT_EQ(eval(std::string("$loaded = $lumo.deserialize_state('") + text + "'); nil"), "nil");
    // The keys are the loaded entity's data...
    EXPECT_EQ(eval("e = $loaded; [e[:hash], e[:to_s], e[:inspect], e[:class], e[:send], e.x]"), "[1, 2, 3, 4, 5, 7]");
    // ...and no entity of the type, old or new, answers them as methods.
    EXPECT_EQ(eval("fresh = Lumo::Entity.new_entity_strict(:gem, x: 1); "
                   "[$loaded, fresh].map { |e| [e.hash.is_a?(Integer), e.to_s.start_with?('{'), "
                   "e.inspect.start_with?('{'), e.class.superclass, e.send(:x).is_a?(Integer)] }"),
              "[[true, true, true, Lumo::StrictEntity, true], [true, true, true, Lumo::StrictEntity, true]]");
    // Saved again, the data is still there and reads back the same way.
    EXPECT_EQ(eval("again = $lumo.deserialize_state($lumo.serialize_state($loaded)); "
                   "[again[:hash], again[:class], again.x, again.class == $loaded.class]"),
              "[1, 4, 7, true]");
    // Open entities keep such keys as data too.
    EXPECT_EQ(eval("o = $lumo.deserialize_state('{:entity_id=>9, :hash=>1, :class=>2, :to_s=>3}'); "
                   "[o[:hash], o[:class], o[:to_s], o.class, o.hash.is_a?(Integer), Lumo::OpenEntity.new.to_s.class]"),
              "[1, 2, 3, Lumo::OpenEntity, true, String]");
    // A game's own strict entity with such an attribute keeps it as data as well.
    EXPECT_EQ(eval("b = Lumo::Entity.new_entity_strict(:box, hash: 8, w: 2); b[:hash] = 9; "
                   "[b[:hash], b.hash.is_a?(Integer), b.w]"),
              "[9, true, 2]");
}

}  // namespace
