// The outputs model: pushing values into collections (ignored, flattened,
// marked or appended as they are), the mixed collections' checks, the id
// index, the background colour, the clearing rules and the error texts.
#include <gtest/gtest.h>
#include <mruby.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include <string>

#include "script_fixture.hpp"

namespace {

class Outputs : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // A fresh output object in $o, and the game running (tick 0).
        ASSERT_EQ(eval("$o = Lumo::Outputs.new; $lumo.instance_variable_set(:@load_status, :ready); "
                       "Kernel.tick_count = 0; Kernel.global_tick_count = 0; nil"),
                  "nil");
    }

    // The class and message of what the code raised, as plain text.
    std::string raised(const std::string& code) {
        std::string result = eval("$raised_text = begin\n" + code +
                                  "\nnil\nrescue => e\n\"#{e.class}: #{e.message}\"\nend; nil");
        if (result != "nil") return "eval failed: " + result;
        mrb_value text = mrb_gv_get(host.mrb, mrb_intern_lit(host.mrb, "$raised_text"));
        if (!mrb_string_p(text)) return "(nothing raised)";
        return std::string(RSTRING_PTR(text), RSTRING_LEN(text));
    }

    // Records what the code puts into the console's prompt in $hints.
    void record_console_hints() {
        ASSERT_EQ(eval("$hints = []; $console_double = Object.new; "
                       "def $console_double.set_command(command, reason = nil); $hints << command; end; "
                       "$lumo.instance_variable_set(:@console, $console_double); nil"),
                  "nil");
    }
};

struct PushCase {
    const char* pushed;    // expression pushed into $o.<collection>
    const char* collection;
    const char* expected;  // inspect of [returned the collection?, contents, markers]
};

TEST_F(Outputs, PushTable) {
    const PushCase cases[] = {
        // Nothing is appended, and the collection comes back.
        {"nil", "solids", "[true, [], []]"},
        {"false", "solids", "[true, [], []]"},
        {"5", "solids", "[true, [], []]"},
        {"2.5", "solids", "[true, [], []]"},
        {"\"text\"", "solids", "[true, [], []]"},
        {":symbol", "solids", "[true, [], []]"},
        {"[]", "solids", "[true, [], []]"},
        {"[[], []]", "solids", "[true, [], []]"},
        {"(1...1)", "solids", "[true, [], []]"},
        // Arrays and ranges become one marked primitive.
        {"[0, 0, 10, 10]", "solids", "[true, [[0, 0, 10, 10]], [:solid]]"},
        {"(1..4)", "solids", "[true, [[1, 2, 3, 4]], [:solid]]"},
        {"[10, 710, \"text\"]", "labels", "[true, [[10, 710, \"text\"]], [:label]]"},
        {"[0, 0, 5, 5, 255, 0, 0]", "borders", "[true, [[0, 0, 5, 5, 255, 0, 0]], [:border]]"},
        {"[[0, 0], 10, 10]", "lines", "[true, [[0, 0, 10, 10]], [:line]]"},
        {"[0, [255, 0, 0]]", "solids", "[true, [[0, 255, 0, 0]], [:solid]]"},
        // Nested arrays flatten into the collection.
        {"[[0, 0, 10, 10, \"a\"], [1, 1, 10, 10, \"b\"]]", "sprites",
         "[true, [[0, 0, 10, 10, \"a\"], [1, 1, 10, 10, \"b\"]], [:sprite, :sprite]]"},
        {"[[[0, 0, 10, 10, \"a\"]], [[[1, 1, 10, 10, \"b\"]]]]", "sprites",
         "[true, [[0, 0, 10, 10, \"a\"], [1, 1, 10, 10, \"b\"]], [:sprite, :sprite]]"},
        {"[nil, [0, 0, 1, 1], 7]", "solids", "[true, [[nil, 0, 0, 1, 1, 7]], [:solid]]"},
        // Hashes append as they are, alone or from an array of them.
        {"{ x: 1 }", "solids", "[true, [{:x=>1}], [nil]]"},
        {"[{ x: 1 }, { text: \"a\" }]", "labels", "[true, [{:x=>1}, {:text=>\"a\"}], [nil, :label]]"},
    };
    for (const PushCase& c : cases) {
        std::string code = std::string("$o = Lumo::Outputs.new; c = $o.") + c.collection + "; r = (c << " + c.pushed +
                           "); [r.equal?(c), c.to_a, c.map(&:primitive_marker)]";
        EXPECT_EQ(eval(code), c.expected) << c.pushed << " into " << c.collection;
    }
}

TEST_F(Outputs, PushedValuesKeepTheirIdentity) {
    // The pushed array itself is marked and stored; a hash is not changed.
    EXPECT_EQ(eval("a = [0, 0, 10, 10]; h = { x: 1, y: 2 }; $o.solids << a << h; "
                   "[$o.solids[0].equal?(a), $o.solids[1].equal?(h), h, a.primitive_marker]"),
              "[true, true, {:x=>1, :y=>2}, :solid]");
    // An array of already marked arrays is concatenated, each keeping its kind.
    EXPECT_EQ(eval("$o.primitives << [[0, 0, 1, 1].solid, [0, 0, 1, 1, 'p'].sprite, { text: 'a' }]; "
                   "$o.primitives.map(&:primitive_marker)"),
              "[:solid, :sprite, :label]");
    // A marked array is not marked again by a collection of another kind.
    EXPECT_EQ(eval("s = [0, 0, 1, 1].solid; $o.sprites << s; [$o.sprites.size, s.primitive_marker]"), "[1, :solid]");
    // A collection pushed into itself is a list of its own elements.
    EXPECT_EQ(eval("c = $o.labels; c << { text: 'a' } << { text: 'b' }; c << c; c.size"), "4");
}

TEST_F(Outputs, ObjectsStructsAndEntitiesAreAppendedAsTheyAre) {
    EXPECT_EQ(eval("Pt = Struct.new(:x, :y); class Drawn; def draw_override(ffi); end; end; "
                   "class Spr; attr_sprite; end; "
                   "v = [Pt.new(1, 2), Drawn.new, Spr.new, Lumo::OpenEntity.new, Object.new]; "
                   "v.each { |e| $o.sprites << e }; "
                   "[$o.sprites.size, $o.sprites.each_with_index.all? { |e, i| e.equal?(v[i]) }]"),
              "[5, true]");
    // A list of them is concatenated.
    EXPECT_EQ(eval("$o.solids << [Pt.new(1, 2), Spr.new]; $o.solids.map(&:class)"), "[Pt, Spr]");
}

TEST_F(Outputs, PushCountsEveryPushAndEveryArrayPrimitive) {
    EXPECT_EQ(eval("$perf_counter_outputs_push_count = 0; $perf_counter_primitive_is_array = 0; "
                   "$o.solids << nil << 5 << { x: 1 } << [0, 0, 1, 1] << [[0, 0, 1, 1], [0, 0, 2, 2]]; "
                   "[$perf_counter_outputs_push_count, $perf_counter_primitive_is_array]"),
              "[5, 3]");
}

TEST_F(Outputs, AnArrayThatContainsItselfRaisesInsteadOfRecursingForever) {
    std::string text = raised("a = [[]]; a << a; $o.solids << a");
    EXPECT_EQ(text.rfind("ArgumentError: The value pushed into the output collection nests arrays", 0), 0u) << text;
}

// The mixed collections (primitives, reserved, debug) check every value they
// take when it is pushed, not later when the frame is drawn.
TEST_F(Outputs, MixedCollectionsRejectValuesWithoutAKindWhenPushed) {
    const std::string unknown_object_tail =
        "\n\nI don't know how to use the above Object with SDL's FFI. Please\n"
        "add a method on the object called ~primitive_marker~ that\n"
        "returns :solid, :sprite, :label, :line, or :border. If the object\n"
        "is a Hash, please add { primitive_marker: :PRIMITIVE_SYMBOL } to the Hash.\n\n";
    EXPECT_EQ(raised("obj = Object.new; def obj.to_s; 'the object'; end; $o.primitives << obj"),
              "RuntimeError: * ERROR:\nthe object" + unknown_object_tail);
    // Hashes that name no kind, alone or inside a list.
    const std::string hash_text =
        "RuntimeError: * ERROR:\n{:x=>0}\n\nI don't know how to use the above Hash with SDL's FFI. Please\n"
        "add a method on the object called ~primitive_marker~ that\n"
        "returns :solid, :sprite, :label, :line, or :border. If the object\n"
        "is a Hash, please add { primitive_marker: :PRIMITIVE_SYMBOL } to the Hash.\n\n";
    EXPECT_EQ(raised("$o.debug << { x: 0 }"), hash_text);
    EXPECT_EQ(raised("$o.static_reserved << [{ x: 0 }]"), hash_text);
    // An unmarked array is asked to be marked, not reported element by element.
    EXPECT_EQ(raised("$o.primitives << [0, 0, 10, 10]"),
              "RuntimeError: * ERROR:\n"
              "Cannot add [0, 0, 10, 10] to outputs.(primitives|debug|reserved).\n\n"
              "Auto-guessing the primitive has been deprecated. You need to mark [0, 0, 10, 10] explicitly as a "
              "primitive. To do so, do one of the following:\n\n"
              "[0, 0, 10, 10].solid\n[0, 0, 10, 10].label\n[0, 0, 10, 10].sprite\n[0, 0, 10, 10].line\n"
              "[0, 0, 10, 10].border\n");
    EXPECT_EQ(raised("$o.primitives << [:solid, 0, 0, 10, 10]"),
              "RuntimeError: * ERROR:\n"
              "Cannot add [:solid, 0, 0, 10, 10] to outputs.(primitives|debug|reserved).\n\n"
              "The symbol marker has been deprecated. You need to remove the symbol and instead do the "
              "following:\n\n"
              "[0, 0, 10, 10].solid\n[0, 0, 10, 10].label\n[0, 0, 10, 10].sprite\n[0, 0, 10, 10].line\n"
              "[0, 0, 10, 10].border\n");
    // Nothing was appended by the failed pushes; values with a kind are fine,
    // and the ordinary collections take what the mixed ones refuse.
    EXPECT_EQ(eval("[$o.primitives.size, $o.debug.size, $o.static_reserved.size]"), "[0, 0, 0]");
    EXPECT_EQ(eval("class Spr; attr_sprite; end; "
                   "$o.primitives << [0, 0, 1, 1].border << { x: 0, path: 'p' } << Spr.new << 5 << nil; "
                   "$o.solids << Object.new << { x: 0 }; [$o.primitives.size, $o.solids.size]"),
              "[3, 2]");
    EXPECT_EQ(eval("$o.primitives.resolved?([0, 0, 1, 1])"), "false");
}

TEST_F(Outputs, ArrayPrimitiveDetection) {
    struct Case {
        const char* array;
        const char* expected;
    } cases[] = {
        {"[0, 0, 10, 10]", "true"},                 // scalars
        {"[[0, 0], [10, 10]]", "true"},             // starts with a point
        {"[[0, 0, 1], [255, 0, 0]]", "true"},       // colour second
        {"[[0, 0, 1], [255, 0]]", "false"},         // neither
        {"[[0, 0, 1, 1], [2, 2, 1, 1]]", "false"},  // a list of primitives
        {"[{ x: 1 }, nil]", "false"},
        {"[]", "false"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(std::string("$o.solids.array_primitive?(") + c.array + ")"), c.expected) << c.array;
    }
}

TEST_F(Outputs, ResolvedValuesNeedNoMarking) {
    ASSERT_EQ(eval("Pt = Struct.new(:x, :y); class Drawn; def draw_override(ffi); end; end; "
                   "class Spr; attr_sprite; end; nil"),
              "nil");
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"{}", "true"},
        {"Pt.new(1, 2)", "true"},
        {"Lumo::OpenEntity.new", "true"},
        {"Drawn.new", "true"},
        {"Spr.new", "true"},
        {"[0, 0, 1, 1].solid", "true"},
        {"[0, 0, 1, 1].rect", "false"},  // only common: still pending
        {"[0, 0, 1, 1]", "false"},
        {"Object.new", "false"},
        {"5", "false"},
        {"nil", "false"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(std::string("$o.solids.resolved?(") + c.value + ")"), c.expected) << c.value;
    }
}

TEST_F(Outputs, IdIndexIsSharedByPerTickCollectionsOnly) {
    EXPECT_EQ(eval("a = [0, 0, 1, 1]; def a.id; :player; end; "
                   "b = [5, 5, 1, 1]; def b.id; :enemy; end; "
                   "h = { id: :hash, x: 1 }; "
                   "$o.solids << a; $o.static_sprites << b; $o.sprites << h; "
                   "[$o.sprites[:player].equal?(a), $o.labels[:player].equal?(a), $o.solids[:enemy], "
                   "$o.static_labels[:enemy].equal?(b), $o.solids[:hash], $o.solids[0].equal?(a), "
                   "$o.solids[0, 1].size]"),
              "[true, true, nil, true, nil, true, 1]");
    // A later primitive with the same id replaces the earlier one.
    EXPECT_EQ(eval("c = [9, 9, 1, 1]; def c.id; :player; end; $o.lines << c; $o.solids[:player].equal?(c)"),
              "true");
    EXPECT_EQ(eval("$o.clear_non_static; [$o.solids[:player], $o.static_sprites[:enemy].nil?]"), "[nil, false]");
}

TEST_F(Outputs, CollectionsAreBuiltOnceWithTheirKinds) {
    EXPECT_EQ(eval("Lumo::Outputs::COLLECTIONS.map { |n, *| c = $o.send(n); "
                   "[c.class.name.split('::').last, c.reference_name, c.mark_method] }.uniq.size"),
              "17");
    EXPECT_EQ(eval("[$o.solids.class, $o.primitives.class, $o.static_debug.class.superclass, "
                   "$o.screenshots.mark_method, $o.static_primitives.mark_method, $o.static_lines.reference_name]"),
              "[Lumo::OutputsArray, Lumo::GenericOutputsArray, Lumo::OutputsArray, :mark_as_sprite!, "
              ":mark_assert!, \"static_lines\"]");
    EXPECT_EQ(eval("[$o.target, $o.w, $o.h, $o.transient, $o.clear_before_render, $o.sounds, $o.outputs_with_ids]"),
              "[nil, 1280, 720, false, true, [], {}]");
    // A copy keeps the collection's readers, so it still takes pushes.
    EXPECT_EQ(eval("c = $o.sprites.dup; c << [0, 0, 1, 1, 'p']; [c.reference_name, c.first.primitive_marker]"),
              "[\"sprites\", :sprite]");
}

TEST_F(Outputs, RenderTargetsComeFromArgs) {
    EXPECT_EQ(eval("args = Lumo::Args.new($lumo, nil); rt = args.outputs[:minimap]; "
                   "[rt.equal?(args.outputs['minimap']), rt.target, args.passes.size, "
                   "rt.instance_variable_get(:@background_color), rt.background_color, rt.solids.empty?]"),
              "[true, \"minimap\", 1, [255, 255, 255, 0], [255, 255, 255, 0], true]");
}

TEST_F(Outputs, BackgroundColor) {
    EXPECT_EQ(eval("$o.background_color"), "[230, 230, 230, 255]");
    EXPECT_EQ(eval("$o.background_color = [10, 20, 30]; $o.background_color"), "[10, 20, 30, 255]");
    EXPECT_EQ(eval("$o.background_color = [1.5, nil, 3]; $o.background_color"), "[1, 230, 3, 255]");
    // Setting the stored value again changes nothing.
    EXPECT_EQ(eval("v = [1, 2, 3]; $o.background_color = v; $o.send(:background_color=, v)"), "nil");
    // Black until the game runs.
    EXPECT_EQ(eval("Kernel.global_tick_count = -1; $o.background_color"), "[0, 0, 0]");
    EXPECT_EQ(eval("Kernel.global_tick_count = 0; $lumo.instance_variable_set(:@load_status, :main_rb_first_time_load); "
                   "$o.background_color"),
              "[0, 0, 0]");
}

TEST_F(Outputs, InvalidBackgroundColorKeepsThePreviousOne) {
    ASSERT_EQ(eval("$o.background_color = [1, 2, 3, 4]; nil"), "nil");
    std::string text = raised("$o.background_color = [{ r: 1 }, 0, 0]");
    // The component's own error, whatever the object layer makes of it.
    std::string caught = raised("{ r: 1 }.to_i");
    size_t colon = caught.find(": ");
    ASSERT_NE(colon, std::string::npos) << caught;
    EXPECT_EQ(text,
              caught.substr(0, colon) + ": * ERROR: Failed to set background_color for Output.\n"
              "The ~value~ sent to\n\n"
              "  args.outputs.background_color=\n\n"
              "looks invalid\n\n"
              "  [{:r=>1}, 0, 0] (Array)\n\n"
              "~Outputs#background_color must be an ~Array~ with three or four values representing the background "
              "color's rgba. For example:\n\n"
              "#+begin_src\n"
              "  args.outputs.background_color = [255, 0, 0] # red background\n"
              "#+end_src\n\n" +
                  caught.substr(colon + 2) + "\n\n");
    EXPECT_EQ(eval("$o.background_color"), "[1, 2, 3, 4]");

    // A render target names itself; an exception class that cannot be built
    // from a message alone becomes a RuntimeError with the same text.
    text = raised("class TwoPartError < StandardError; def initialize(a, b); super(\"#{a} #{b}\"); end; end; "
                  "bad = Object.new; def bad.to_i; raise TwoPartError.new('broken', 'component'); end; "
                  "rt = Lumo::Outputs.new(target: :minimap); rt.background_color = [0, bad, 0]");
    EXPECT_EQ(text.rfind("RuntimeError: * ERROR: Failed to set background_color for Output.\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n  args.outputs[:minimap].background_color=\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  args.outputs[:minimap].background_color = [255, 0, 0] # red background\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 18), "broken component\n\n") << text;

    // A value that is not an Array would break every later read.
    text = raised("$o.background_color = nil");
    EXPECT_NE(text.find("\n   (NilClass)\n"), std::string::npos) << text;
    EXPECT_EQ(eval("$o.background_color"), "[1, 2, 3, 4]");
}

TEST_F(Outputs, ClearingRules) {
    const char* fill =
        "$o.static_solids << [0, 0, 1, 1]; $o.static_primitives << { x: 0, path: 'p' }; "
        "%i[solids sprites labels lines borders primitives debug reserved screenshots].each { |n| "
        "$o.send(n) << { x: 0, text: 'a' } }; "
        "$o.background_color = [1, 2, 3]; $o.clear_before_render = false; nil";
    const char* sizes =
        "%i[solids sprites labels lines borders primitives debug reserved screenshots static_solids "
        "static_primitives].map { |n| $o.send(n).size }";
    ASSERT_EQ(eval(fill), "nil");
    // Tick 0: screenshots stay, reserved and statics stay.
    EXPECT_EQ(eval(std::string("$o.clear_non_static; ") + sizes), "[0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1]");
    EXPECT_EQ(eval("[$o.background_color, $o.clear_before_render]"), "[[230, 230, 230, 255], true]");
    EXPECT_EQ(eval(std::string("$o.clear_non_static_reserved; ") + sizes), "[0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1]");
    // Later ticks empty the screenshots too; clear empties the statics.
    ASSERT_EQ(eval(fill), "nil");
    EXPECT_EQ(eval(std::string("Kernel.tick_count = 1; $o.clear_non_static; ") + sizes),
              "[0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 2]");
    EXPECT_EQ(eval(std::string("$o.clear; ") + sizes), "[0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0]");
}

TEST_F(Outputs, TickSerializeAndInspect) {
    EXPECT_EQ(eval("$o.target = false; $o.width = nil; $o.height = nil; $o.sounds = nil; $o.tick; "
                   "[$o.target, $o.width, $o.height, $o.sounds]"),
              "[nil, 1280, 720, []]");
    EXPECT_EQ(eval("$o.solids << { x: 1 }; s = $o.serialize; [s.keys, s[:solids]]"),
              "[[:solids, :sprites, :lines, :labels, :sounds, :borders, :primitives, :static_solids, "
              ":static_borders, :static_sprites, :static_lines, :static_labels, :static_primitives], [{:x=>1}]]");
    EXPECT_EQ(eval("$o.inspect == $o.serialize.to_s"), "true");
}

TEST_F(Outputs, RetiredUsesExplainThemselves) {
    record_console_hints();
    EXPECT_EQ(raised("$o.solids = []"),
              "RuntimeError: * ERROR:\nThe solids property on outputs no longer supports\n"
              "reassignment. Please use the << operator instead. Or if you need to\n"
              "clear it use the .clear method instead.\n\n");
    EXPECT_EQ(raised("$o.static_background_color = [0, 0, 0]"),
              "RuntimeError: * ERROR:\nThe property outputs.static_background_color has been renamed.\n"
              "Use outputs.background_color instead.\n");
    EXPECT_EQ(raised("$o.labels + [1]"),
              "RuntimeError: * ERROR:\nThe + has been deprecated on the output collection\n"
              "named args.outputs.labels.\n");
    EXPECT_EQ(eval("$hints"),
              "[\"$lumo.grep_source(\\\".solids =\\\") # remove assignment and use << or .clear instead.\", "
              "\"$lumo.grep_source(\\\".static_background_color\\\") # property name changed to background_color.\", "
              "\"$lumo.grep_source(\\\".labels +=\\\") # change the += operator to <<.\", "
              "\"$lumo.grep_source(\\\".labels =\\\") # remove assignment and use <<.\", "
              "\"$lumo.grep_source(\\\".labels +\\\") # change + operator to <<.\"]");
    // Every collection refuses reassignment; the collections are untouched.
    EXPECT_EQ(eval("%i[sprites lines labels borders primitives reserved static_triangles static_solids "
                   "static_sprites static_lines static_labels static_borders static_primitives static_reserved]"
                   ".count { |n| begin; $o.send(:\"#{n}=\", []); false; rescue RuntimeError => e; "
                   "e.message.include?(\"The #{n} property\"); end }"),
              "14");
    EXPECT_EQ(raised("$o.static_background_color"), raised("$o.static_background_color = 1"));
}

}  // namespace
