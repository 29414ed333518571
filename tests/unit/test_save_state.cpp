// Saved game state: the literal text written for entities and values, and
// reading it back without evaluating anything.
#include <string>

#include "script_fixture.hpp"

namespace {

class SaveState : public ScriptTest {};

TEST_F(SaveState, StateRoundTripsWithEntitiesSharedReferencesAndExactValues) {
    ASSERT_EQ(eval(R"rb(
      Lumo::Entity.__reset_id__!
      s = Lumo::OpenEntity.new
      s.tick_count = 42
      s.player = s.new_entity(:player, x: 0.1 + 0.2, y: 1.0 / 3, hp: -7)
      s.boss = s.new_entity_strict(:boss_type, name: "Big \"B\"\n\t\\ #{'#'}{not code} \e\x01", scale: 1e20)
      s.path = [[1, 2], [3.5, -0.0]]
      s.other_path = s.path
      s.tags = [:"a b", :ok?, :+, :set=, nil, true, false, 9007199254740993]
      s.lookup = { "k" => 1, 2 => :v, [1] => { nested: Float::INFINITY } }
      $saved = s
      $text = $lumo.serialize_state(s)
      nil
    )rb"),
              "nil");
    EXPECT_EQ(eval("$text.include?('__thrash_count__')"), "false");
    EXPECT_EQ(eval("Kernel.tick_count = 0; $back = $lumo.deserialize_state($text); "
                   "[$back.class, Kernel.tick_count, $back.entity_id == $saved.entity_id]"),
              "[Lumo::OpenEntity, 42, true]");
    // Saved again, it says the same (attribute order aside).
    EXPECT_EQ(eval("Lumo::LiteralReader.read($back.to_s) == Lumo::LiteralReader.read($text)"), "true");
    // Floats come back bit for bit, not to 15 digits.
    EXPECT_EQ(eval("[$back.player.x == $saved.player.x, $back.player.y == $saved.player.y, "
                   "$back.boss.scale == 1e20, $back.path[1][1].to_s, $back.lookup[[1]][:nested]]"),
              "[true, true, true, \"-0.0\", Infinity]");
    EXPECT_EQ(eval("[$back.boss.class.superclass, $back.boss.name == $saved.boss.name, $back.tags == $saved.tags, "
                   "$back.player.class, $back.player.entity_type]"),
              "[Lumo::StrictEntity, true, true, Lumo::OpenEntity, :player]");
    // Two attributes that held one array hold one array again.
    EXPECT_EQ(eval("[$back.path.equal?($back.other_path), $back.path == [[1, 2], [3.5, -0.0]]]"), "[true, true]");
    // Entities made after the load get ids of their own.
    EXPECT_EQ(eval("ids = [$back.entity_id, $back.player.entity_id, $back.boss.entity_id]; "
                   "Lumo::Entity.id! > ids.max"),
              "true");
}

TEST_F(SaveState, TheReaderUnderstandsTheLiteralsTheWriterProduces) {
    struct Case {
        const char* text;
        const char* value;  // inspect of what it reads as
    };
    const Case cases[] = {
        {"{}", "{}"},
        {" [ 1 , -2, 3.25, -1.5e-05, 1.0e+20 ] ", "[1, -2, 3.25, -1.5e-05, 1.0e+20]"},
        {"{:a=>1, \"b\"=>nil, 3=>[true, false]}", "{:a=>1, \"b\"=>nil, 3=>[true, false]}"},
        {"{a: 1, ok?: 2, b: {c: :d}}", "{:a=>1, :ok?=>2, :b=>{:c=>:d}}"},
        {"[:\"a b\", :a=, :[]=, :<=>, :-, :@iv, :$g, :A]", "[:\"a b\", :a=, :[]=, :<=>, :-, :@iv, :$g, :A]"},
        {"\"q\\\"\\\\\\n\\t\\e\\x41\\101\\u00e9\\u{1F600}\\#{x}\"", "\"q\\\"\\\\\\n\\t\\eAA\\xc3\\xa9\\xf0\\x9f\\x98\\x80\\#{x}\""},
        {"[Infinity, -Infinity, 007, -0, 9223372036854775807]", "[Infinity, -Infinity, 7, 0, 9223372036854775807]"},
        {"[1, 2,]", "[1, 2]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(std::string("Lumo::LiteralReader.read(") + "'" + [&] {
                      std::string escaped;
                      for (const char* p = c.text; *p; p++) {
                          if (*p == '\'' || *p == '\\') escaped += '\\';
                          escaped += *p;
                      }
                      return escaped;
                  }() + "')"),
                  c.value)
            << c.text;
    }
}

TEST_F(SaveState, TextThatWouldRunCodeOrIsDamagedIsRejectedWithoutRunningAnything) {
    ASSERT_EQ(eval("$ran = []; def pwn(*); $ran << 1; 1; end; nil"), "nil");
    const char* hostile[] = {
        "{:a=>pwn}",         "{:a=>`touch pwned`}",    "{:a=>system('touch pwned')}", "{:a=>\"#{pwn}\"}",
        "[pwn()]",           "{:a=>Kernel.pwn}",       "{:a=>1}; pwn",                "{:a=>1}\npwn",
        "{:a=>%x(pwn)}",     "{:a=>1",                 "[1, 2",                       "{:a=>}",
        "{:a 1}",            "[1 2]",                  "{:a=>\"unterminated}",        "{:a=>99999999999999999999}",
        "{:a=>#<Object:0x1>}",
    };
    for (const char* text : hostile) {
        std::string quoted;
        for (const char* p = text; *p; p++) {
            if (*p == '\'' || *p == '\\') quoted += '\\';
            quoted += *p;
        }
        const std::string result = eval("$lumo.deserialize_state('" + quoted + "')");
        EXPECT_NE(result.find("raised: "), std::string::npos) << text << " -> " << result;
        EXPECT_NE(result.find("Serialization data may be corrupt."), std::string::npos) << text << " -> " << result;
    }
    EXPECT_EQ(eval("$ran"), "[]");
    // Ten thousand open brackets are refused, not a crash.
    EXPECT_NE(eval("$lumo.deserialize_state('[' * 10000)").find("nested too deeply"), std::string::npos);
}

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
