// Saved game state against the game's files: a missing save, a name that is
// no file, load_state, and the size warning. The literal text itself and
// reading it back are tested in Ruby (tests/script/test_save_state.rb).
#include <string>

#include "script_fixture.hpp"

namespace {

class SaveState : public ScriptTest {};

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

}  // namespace
