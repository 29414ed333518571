// Primitive conversion: the kind of hashes, arrays and objects, the fields
// each form answers, marking arrays (lazily or explicitly), the converters,
// the error texts and the native Fn iteration helpers.
#include <gtest/gtest.h>
#include <mruby.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include <string>

#include "script_fixture.hpp"

namespace {

// Primitives adds one helper to ScriptTest: it turns whatever a snippet raises into "Class:
// message" text, so tests can compare whole error texts.
class Primitives : public ScriptTest {
protected:
    // The class and message of what the code raised, as plain text.
    std::string raised(const std::string& code) {
        // The snippet runs inside begin/rescue. The block ends in nil, so $raised_text is nil when
        // nothing is raised. The trailing "; nil" makes a successful eval answer "nil" whether or
        // not the snippet raised.
        std::string result = eval("$raised_text = begin\n" + code +
                                  "\nnil\nrescue => e\n\"#{e.class}: #{e.message}\"\nend; nil");
        // Any other answer means the wrapper itself could not run (for example a syntax error in
        // the snippet, which rescue cannot catch). That answer comes back prefixed, so the test's
        // comparison fails and shows it.
        if (result != "nil") return "eval failed: " + result;
        // The global is read through the mruby C API rather than through eval, which would hand
        // back inspect text with quotes and escaped newlines.
        mrb_value text = mrb_gv_get(host.mrb, mrb_intern_lit(host.mrb, "$raised_text"));
        // No string means the begin block finished normally and left nil behind.
        if (!mrb_string_p(text)) return "(nothing raised)";
        // The length is taken from RSTRING_LEN because the messages compared below run over
        // several lines.
        return std::string(RSTRING_PTR(text), RSTRING_LEN(text));
    }
};

// Case pairs a Ruby snippet with the inspect text its value must produce. Several table-driven
// tests below share it.
struct Case {
    const char* code;
    const char* expected;
};

// The kind comes from the keys present. text beats path (:label). An explicit primitive_marker
// beats both, and a marker of nil stays nil even with text present. x2/y2 make a :line, and adding
// x3/y3 makes a :solid. A plain x/y/w/h hash has no kind.
TEST_F(Primitives, HashKindComesFromItsKeys) {
    const Case cases[] = {
        {"{ x: 1, y: 2, text: 'a', path: 'p' }", ":label"},  // text wins over path
        {"{ x: 1, y: 2, text: 'a', path: 'p', primitive_marker: :sprite }", ":sprite"},
        {"{ x: 1, path: 'p' }", ":sprite"},
        {"{ x: 1, y: 1, x2: 5, y2: 5 }", ":line"},
        {"{ x: 1, y: 1, x2: 5, y2: 5, x3: 9, y3: 0 }", ":solid"},  // a filled triangle
        {"{ x: 1, y: 1, w: 5, h: 5 }", "nil"},
        {"{ primitive_marker: nil, text: 'a' }", "nil"},
    };
    for (const Case& c : cases) {
        // The parentheses make Ruby parse the literal as a hash expression before
        // .primitive_marker is sent. The snippet is printed when the check fails.
        EXPECT_EQ(eval(std::string("(") + c.code + ").primitive_marker"), c.expected) << c.code;
    }
}

// Readers fall back in a fixed way. x/y come from a rect array or a point hash. x1/y1 and x/y
// alias each other. A stored key wins even when it is 0: w stays 0 while h comes from rect. A
// single colour key wins over rgb/rgba. Edges are derived: right 1+3=4, top 2+4=6. rect of a hash
// with no rect key is the hash itself. Keys the hash stores are returned as they are, and missing
// ones read nil. The x1=/y1= writers store under :x/:y.
TEST_F(Primitives, HashReadersAndTheirFallbacks) {
    const Case cases[] = {
        {"h = { rect: [10, 20, 30, 40] }; [h.x, h.y, h.w, h.h]", "[10, 20, 30, 40]"},
        {"h = { point: { x: 3, y: 4 } }; [h.x, h.y, h.w]", "[3, 4, nil]"},
        {"h = { x1: 5, y1: 6 }; [h.x, h.y, h.x1, h.y1]", "[5, 6, 5, 6]"},
        {"h = { x: 7, y: 8 }; [h.x1, h.y1]", "[7, 8]"},
        {"h = { w: 0, rect: [0, 0, 9, 9] }; [h.w, h.h]", "[0, 9]"},
        {"h = { r: 10, rgb: [1, 2, 3] }; [h.r, h.g, h.b, h.a]", "[10, 2, 3, nil]"},
        {"h = { rgba: [1, 2, 3, 4] }; [h.r, h.a]", "[1, 4]"},
        {"h = { rgb: { r: 9, g: 8, b: 7 } }; [h.r, h.g, h.b]", "[9, 8, 7]"},
        {"h = { x: 1, y: 2, w: 3, h: 4 }; [h.left, h.bottom, h.right, h.top, h.rect.equal?(h)]",
         "[1, 2, 4, 6, true]"},
        {"h = { x: 1, left: 0, right: 50, rect: [1] }; [h.left, h.right, h.rect]", "[0, 50, [1]]"},
        {"h = { path: 'p', tile_w: 5, source_x3: 2, id: :a, dx: 1, pos: 3 }; "
         "[h.path, h.tile_w, h.source_x3, h.id, h.dx, h.pos, h.angle]",
         "[\"p\", 5, 2, :a, 1, 3, nil]"},
        {"h = {}; h.x1 = 4; h.y1 = 5; h.w = 6; h.text = 't'; h", "{:x=>4, :y=>5, :w=>6, :text=>\"t\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.code), c.expected) << c.code;
}

// to_sprite returns a new hash holding the marker and the given attributes, and leaves the
// receiver alone. border! writes them into the receiver and returns it. In both, the marker key is
// placed before the merged attributes.
TEST_F(Primitives, HashConvertersCopyOrChangeInPlace) {
    EXPECT_EQ(eval("h = { x: 1 }; c = h.to_sprite(path: 'p'); [h, c, c.primitive_marker]"),
              "[{:x=>1}, {:x=>1, :primitive_marker=>:sprite, :path=>\"p\"}, :sprite]");
    EXPECT_EQ(eval("h = { x: 1 }; r = h.border!(r: 2); [r.equal?(h), h]"),
              "[true, {:x=>1, :primitive_marker=>:border, :r=>2}]");
    // Each converter also works on an empty hash and sets only the marker.
    EXPECT_EQ(eval("[{}.to_label, {}.to_solid, {}.to_line].map(&:primitive_marker) + [{}.solid!.primitive_marker]"),
              "[:label, :solid, :line, :solid]");
}

// A label array has two layouts. The plain one is [x, y, text, r, g, b, a]. The enum one is [x, y,
// text, size, alignment, r, g, b, a, font, valign, blend]. A fourth element that is not followed
// by a full colour puts the label in the enum layout. A colour written to a plain layout fills its
// own slot: r=99 replaces index 3, and a=5 lands at index 6.
TEST_F(Primitives, ArrayLabelsHaveTwoLayouts) {
    const Case cases[] = {
        // x, y, text: plain form, no colour given.
        {"l = [1, 2, 'a'].label; [l.defines_enums?, l.text, l.r, l.size_enum, l.alignment_enum]",
         "[false, \"a\", nil, 0, 0]"},
        // A fourth element is the size enum.
        {"l = [1, 2, 'a', 1].label; [l.defines_enums?, l.size_enum, l.alignment_enum, l.r]", "[true, 1, nil, nil]"},
        // Plain form with colour right after the text.
        {"l = [1, 2, 'a', 10, 20, 30, 40].label; [l.defines_enums?, l.r, l.g, l.b, l.a]", "[false, 10, 20, 30, 40]"},
        {"l = [1, 2, 'a', -1, 2, 10, 20, 30, 40, 'f.ttf', 1, 2].label; "
         "[l.size_enum, l.alignment_enum, l.r, l.g, l.b, l.a, l.font, l.vertical_alignment_enum, l.blendmode_enum]",
         "[-1, 2, 10, 20, 30, 40, \"f.ttf\", 1, 2]"},
        // Label#to_hash carries the alpha.
        {"[1, 2, 'a', 0, 0, 5, 6, 7, 8].label.to_hash",
         "{:x=>1, :y=>2, :z=>0, :text=>\"a\", :size_enum=>0, :alignment_enum=>0, :r=>5, :g=>6, :b=>7, :a=>8, "
         ":font=>nil, :vertical_alignment_enum=>nil, :blendmode_enum=>nil, :primitive_marker=>:label}"},
        {"l = [1, 2, 'a', 10, 20, 30].label; l.r = 99; l.a = 5; l", "[1, 2, \"a\", 99, 20, 30, 5]"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.code), c.expected) << c.code;
    // Labels refuse the size readers outright instead of returning nil.
    EXPECT_EQ(raised("[1, 2, 'a'].label.w"), "RuntimeError: Labels do not support :w.");
    EXPECT_EQ(raised("[1, 2, 'a'].label.h"), "RuntimeError: Labels do not support :h.");
    // A three-element label has no size slot, so writing size_enum raises rather than growing the
    // array.
    EXPECT_EQ(raised("[1, 2, 'a'].label.size_enum = 2"),
              "RuntimeError: * ERROR:\nIt doesn't look like this label is structured in such a way that allows for "
              "text_size.\n");
    // In the five-element enum layout, alignment_enum= writes index 4 in place.
    EXPECT_EQ(eval("l = [1, 2, 'a', 0, 0].label; l.alignment_enum = 1; l"), "[1, 2, \"a\", 0, 1]");
}

// Solids and borders read x, y, w, h, r, g, b, a and blend at indices 0 to 8. A short array reads
// w/h as 0 and its colour as nil, while a string in the r slot reads as opaque black. A line keeps
// its end point at 2 and 3 and has no w/h; its blend mode exists only when a ninth element is
// there. The 23-element sprite shows every sprite slot in order. angle_x, angle_y and z still read
// 0 there, and angle_x= does not extend the array.
TEST_F(Primitives, ArraySolidsLinesAndSpritesReadByPosition) {
    const Case cases[] = {
        {"s = [1, 2, 3, 4, 5, 6, 7, 8, 2].solid; [s.x, s.y, s.w, s.h, s.r, s.g, s.b, s.a, s.blendmode_enum]",
         "[1, 2, 3, 4, 5, 6, 7, 8, 2]"},
        {"s = [1, 2].solid; [s.w, s.h, s.r, s.a]", "[0, 0, nil, nil]"},
        // An image path where the colour goes reads black and opaque.
        {"s = [0, 0, 10, 10, 'sprites/a.png'].solid; [s.r, s.g, s.b, s.a]", "[0, 0, 0, 255]"},
        {"[1, 2, 3, 4, 5, 6, 7, 8, 3].border.to_hash",
         "{:x=>1, :y=>2, :z=>0, :w=>3, :h=>4, :r=>5, :g=>6, :b=>7, :a=>8, :blendmode_enum=>3, "
         ":primitive_marker=>:border}"},
        // Lines: end point at 2-3, blend mode at 8 whatever the colour holds.
        {"l = [1, 2, 3, 4, 255, 0, 0, 128, 2].line; [l.x1, l.y1, l.x2, l.y2, l.w, l.h, l.a, l.blendmode_enum]",
         "[1, 2, 3, 4, nil, nil, 128, 2]"},
        {"[1, 2, 3, 4, 5, 6, 7].line.blendmode_enum", "nil"},
        {"l = [0, 0, 1, 1].line; l.x1 = 7; l.y2 = 9; l.to_hash",
         "{:x=>7, :y=>0, :x2=>1, :y2=>9, :z=>0, :r=>nil, :g=>nil, :b=>nil, :a=>nil, :blendmode_enum=>nil, "
         ":primitive_marker=>:line}"},
        {"s = [1, 2, 3, 4, 'p', 45, 128, 1, 2, 3, 4, 5, 6, 7, true, false, 0.1, 0.2, 8, 9, 10, 11, 4].sprite; "
         "[s.path, s.angle, s.a, s.r, s.g, s.b, s.tile_x, s.tile_y, s.tile_w, s.tile_h, s.flip_horizontally, "
         "s.flip_vertically, s.angle_anchor_x, s.angle_anchor_y, s.source_x, s.source_y, s.source_w, s.source_h, "
         "s.blendmode_enum, s.angle_x, s.angle_y, s.z]",
         "[\"p\", 45, 128, 1, 2, 3, 4, 5, 6, 7, true, false, 0.1, 0.2, 8, 9, 10, 11, 4, 0, 0, 0]"},
        {"[1, 2, 3, 4, 'p'].sprite.to_hash.values_at(:x, :w, :path, :r, :z, :angle_x, :primitive_marker)",
         "[1, 3, \"p\", nil, 0, 0, :sprite]"},
        {"s = [0, 0, 1, 1, 'p'].sprite; s.path = 'q'; s.angle = 9; s.angle_x = 5; [s, s.angle_x]",
         "[[0, 0, 1, 1, \"q\", 9], 0]"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.code), c.expected) << c.code;
}

// mark_as_rect! flattens a nested point ([[0, 0], 10, 10] becomes [0, 0, 10, 10]) and returns the
// receiver. A rect-marked array reports :pending. Marking twice includes Solid only once.
// mark_as_primitive! accepts any module. An unmarked array answers nil.
TEST_F(Primitives, MarkingFlattensAndIncludesKindsOnce) {
    EXPECT_EQ(eval("a = [[0, 0], 10, 10]; r = a.mark_as_rect!; [r.equal?(a), a, a.w, a.primitive_marker]"),
              "[true, [0, 0, 10, 10], 10, :pending]");
    EXPECT_EQ(eval("a = [0, 0, 1, 1]; a.mark_as_solid!; a.mark_as_solid!; "
                   "a.singleton_class.ancestors.count { |m| m == Lumo::Primitive::Solid }"),
              "1");
    EXPECT_EQ(eval("a = [0, 0, 1, 1]; a.mark_as_common!; a.mark_as_primitive!(Comparable); "
                   "[a.is_a?(Comparable), a.primitive_marker, [1].primitive_marker]"),
              "[true, :pending, nil]");
    // An array already common is not flattened again.
    EXPECT_EQ(eval("a = [1]; a.mark_as_common!; a << [2, 3]; a.mark_as_point!; a"), "[1, [2, 3]]");
    // Each converter and the explicit triangle mark sets its own marker.
    EXPECT_EQ(eval("[[0, 0, 1, 1].solid, [0, 0, 1, 1].border, [0, 0].line, [0, 0, 't'].label, "
                   "[0, 0, 1, 1, 'p'].sprite, [0, 0].mark_as_triangle!].map(&:primitive_marker)"),
              "[:solid, :border, :line, :label, :sprite, :triangle]");
}

// The first call of a reader on an unmarked array marks the array to match. A two-element array
// becomes a Point (z reads 0) but not a Rect. Writers assign by position, so w= on [5, 4] appends
// 7. Derived values: right 1+3=4, top 2+4=6, width 3, w_half 1.5. x2, text and path mark :line,
// :label and :sprite. rect_shift_up copies the array, keeping its kind and colour, and moves y up
// by 3. center_inside_rect gives (100-10)/2=45.0 and (50-10)/2=20.0.
TEST_F(Primitives, LazyReadersMarkOnFirstUse) {
    const Case cases[] = {
        {"a = [0, 0, 10, 10]; [a.w, a.is_a?(Lumo::Primitive::Rect)]", "[10, true]"},
        {"a = [3, 4]; [a.x, a.y, a.z, a.is_a?(Lumo::Primitive::Point), a.is_a?(Lumo::Primitive::Rect)]",
         "[3, 4, 0, true, false]"},
        {"a = [3, 4]; a.x = 5; a.w = 7; a", "[5, 4, 7]"},
        {"a = [1, 2, 3, 4]; [a.right, a.top, a.width, a.w_half]", "[4, 6, 3, 1.5]"},
        {"a = [0, 0, 5, 5]; [a.x2, a.primitive_marker]", "[5, :line]"},
        {"a = [0, 0, 'hello']; [a.text, a.primitive_marker]", "[\"hello\", :label]"},
        {"a = [0, 0, 1, 1, 'p']; [a.path, a.primitive_marker]", "[\"p\", :sprite]"},
        {"a = [1, 2, 3, 4]; [a.point, a.point]", "[[1, 2], [1, 2]]"},
        {"a = [1, 2, 3, 4]; [a.solid.equal?(a), a.primitive_marker]", "[true, :solid]"},
        {"a = [1, 2, 3, 4]; a.rect.primitive_marker", ":pending"},
        {"[0, 0, 10, 10].shift_rect(5, -5)", "[5, -5, 10, 10]"},
        {"s = [0, 0, 10, 10, 255].solid; c = s.rect_shift_up(3); [c, c.primitive_marker, c.r, s]",
         "[[0, 3, 10, 10, 255], :solid, 255, [0, 0, 10, 10, 255]]"},
        {"[0, 0, 10, 10].center_inside_rect([0, 0, 100, 50])", "[45.0, 20.0, 10, 10]"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.code), c.expected) << c.code;
    // Common#merge: a hash of the same kind.
    EXPECT_EQ(eval("[0, 0, 1, 1, 9].solid.merge({ r: 1 }, { a: 2 })"),
              "{:x=>0, :y=>0, :z=>0, :w=>1, :h=>1, :r=>1, :g=>nil, :b=>nil, :a=>2, :blendmode_enum=>nil, "
              ":primitive_marker=>:solid}");
    // A point's merge fills w and h with 0 and carries the :point marker.
    EXPECT_EQ(eval("[1, 2].mark_as_point!.merge(z: 3)"),
              "{:x=>1, :y=>2, :z=>3, :w=>0, :h=>0, :primitive_marker=>:point}");
}

// Lazy marking has to change the array. On a frozen unmarked array it raises FrozenError with this
// guidance, naming the reader and the mark_as method it needed.
TEST_F(Primitives, FrozenArraysCannotBeMarkedLater) {
    EXPECT_EQ(raised("[0, 0, 10, 10].freeze.w"),
              "FrozenError: * ERROR:\n"
              "The primitive function ~w~ was invoked on array [0, 0, 10, 10], which\n"
              "required the invocation of ~mark_as_rect!~ (this function dynamically\n"
              "adds the ~w~ helper function). This invocation failed because\n"
              "the array is frozen (at some point before this exception, ~Array#freeze~\n"
              "was invoked on this ~Array~ instance).\n\n"
              "Here's how you can resolve this issue:\n\n"
              "- Call ~mark_as_rect!~ before freezing the array.\n\n"
              "OR\n\n"
              "- Convert the array to a ~Hash~ (primitive functions are not dynamically\n"
              "  added to ~Hash~ and can safely be frozen).\n");
    // Label readers name mark_as_label! in the same text.
    std::string text = raised("[0, 0, 'a'].freeze.text");
    EXPECT_NE(text.find("~text~ was invoked on array [0, 0, \"a\"]"), std::string::npos) << text;
    EXPECT_NE(text.find("- Call ~mark_as_label!~ before"), std::string::npos) << text;
    // A converter such as solid fails the same way as a lazy reader.
    text = raised("[0, 0, 1, 1].freeze.solid");
    EXPECT_NE(text.find("- Call ~mark_as_solid!~ before"), std::string::npos) << text;
    // Collection converters on a frozen list name themselves in the error.
    text = raised("[[0, 0, 1, 1]].freeze.sprites");
    EXPECT_NE(text.find("~sprites~ was invoked"), std::string::npos) << text;
    // Marked before freezing, the readers are already there.
    EXPECT_EQ(eval("a = [0, 0, 10, 10].mark_as_rect!.freeze; [a.w, a.right, a.frozen?]"), "[10, 10, true]");
}

// A colour reader on an unmarked four-element array cannot choose a kind, so it raises and lists
// the kinds that have one. The text between the parentheses is not checked.
TEST_F(Primitives, AmbiguousReadersAskForAKind) {
    std::string text = raised("[0, 0, 10, 10].a");
    // rfind starting at position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("RuntimeError: * ERROR:\nThe invocation of :a is ambiguous on [0, 0, 10, 10] (", 0), 0u)
        << text;
    const std::string tail =
        ").\n\nYou need first tell me what kind of primitive you're trying to create:\n\n"
        "self.solid.a\nself.label.a\nself.sprite.a\nself.line.a\nself.border.a\n";
    // The size guard keeps substr from throwing out_of_range on a short message.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    // to_hash on an unmarked array lists a different set of kinds, ending with border, rect and
    // point.
    text = raised("[0, 0].to_hash");
    const std::string hash_tail = "self.border.to_hash\nself.rect.to_hash\nself.point.to_hash\n";
    ASSERT_GE(text.size(), hash_tail.size());
    EXPECT_EQ(text.substr(text.size() - hash_tail.size()), hash_tail) << text;
    EXPECT_NE(raised("[0, 0].associate").find("self.solid.associate\n"), std::string::npos);
    // Writers are ambiguous too and name themselves with the trailing "=".
    EXPECT_NE(raised("[0, 0].a = 5").find("The invocation of :a= is ambiguous"), std::string::npos);
    // A point has no colour either; a kind with one answers.
    EXPECT_NE(raised("a = [0, 0]; a.x; a.a").find("is ambiguous"), std::string::npos);
    // Once marked solid, a reads index 7.
    EXPECT_EQ(eval("[0, 0, 1, 1, 2, 3, 4, 5].solid.a"), "5");
}

// Triangle readers and source-corner writers raise for arrays. The message points to Hash and
// quotes a source_x3: key.
TEST_F(Primitives, ArraysCannotBeTriangles) {
    std::string text = raised("[0, 0, 10, 10].x3");
    EXPECT_EQ(text.rfind("RuntimeError: * ERROR: ~Array#x3~ is not supported, use a ~Hash~.\n"
                         "~Arrays~ do not support the ability to be interacted with as if it were a triangle. Use a "
                         "~Hash~ instead.\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("source_x3:"), std::string::npos) << text;
    // The rescue modifier swallows the error, yet the array has already been marked :triangle.
    // After that, even x raises.
    EXPECT_EQ(eval("a = [0, 0]; a.y3 rescue nil; [a.primitive_marker, (a.x rescue :raised)]"), "[:triangle, :raised]");
    EXPECT_NE(raised("[0, 0].source_y2 = 1").find("~Array#source_y2=~ is not supported"), std::string::npos);
    // An array that already has a kind keeps it.
    EXPECT_EQ(eval("s = [0, 0, 1, 1, 'p'].sprite; s.source_x2 rescue nil; [s.primitive_marker, s.path]"),
              "[:sprite, \"p\"]");
}

// After a lazy x (Point), calling label makes the label's own w win, so it raises the label
// message instead of reading index 2.
TEST_F(Primitives, KindModulesWinOverPointAndRect) {
    // Marked fresh or after a lazy reader, the kind's own readers answer.
    EXPECT_EQ(eval("a = [0, 0, 'a']; a.x; a.label; begin; a.w; :no_error; rescue => e; e.message; end"),
              "\"Labels do not support :w.\"");
    // A sprite's to_hash holds 27 keys.
    EXPECT_EQ(eval("[[0, 0, 1, 1, 9].solid.to_hash[:primitive_marker], [0, 0, 1, 1, 'p'].sprite.to_hash.size]"),
              "[:solid, 27]");
}

// sprites changes the list in place and returns it. A nested list of arrays is spread into its
// elements (3 entries become 4), and a hash is left unmarked.
TEST_F(Primitives, CollectionConvertersMarkEveryElement) {
    EXPECT_EQ(eval("list = [[0, 0, 10, 10, 'a'], { x: 1 }, [[1, 1, 5, 5, 'b'], [2, 2, 5, 5, 'c']]]; "
                   "r = list.sprites; [r.equal?(list), list.size, list.map(&:primitive_marker)]"),
              "[true, 4, [:sprite, nil, :sprite, :sprite]]");
    EXPECT_EQ(eval("l = [[0, 0, 'a'], [0, 0, 'b']].labels; l.map(&:text)"), "[\"a\", \"b\"]");
    // A flat rect is wrapped into a one-element list.
    EXPECT_EQ(eval("l = [0, 0, 10, 10].solids; [l.size, l[0], l[0].primitive_marker]"),
              "[1, [0, 0, 10, 10], :solid]");
    // Elements that already have a kind, or are only common-marked, are re-marked as borders.
    EXPECT_EQ(eval("[[0, 0, 1, 1].rect, [5, 5].mark_as_common!].borders.map(&:primitive_marker)"),
              "[:border, :border]");
    // Of nil, 5, [] and a range, only one element comes out, marked :line.
    EXPECT_EQ(eval("[nil, 5, [], (1..4)].lines.map(&:primitive_marker)"), "[:line]");
    // sprites keeps an element that is already a solid as a solid.
    EXPECT_EQ(eval("[[0, 0, 1, 1, 1].solid, [0, 0, 1, 1, 'p']].sprites.map(&:primitive_marker)"),
              "[:solid, :sprite]");
    // A failure names the value, the kind's contract and the cause, and
    // leaves the list as it was.
    std::string text = raised("$list = [{ x: 1 }, [0, 0, 1, 1].freeze]; $list.solids");
    EXPECT_EQ(text.rfind("FrozenError: * ERROR:\nArray#solids\nFailed to convert (Array", 0), 0u) << text;
    EXPECT_NE(text.find(") to a primitive.\n\nA primitive must respond to :primitive_marker, and then subsequently\n"
                        "respond to ALL the methods required for that specific marker:\n\n"
                        "** :solid\n~primitive_marker~ returns ~:solid~"),
              std::string::npos)
        << text;
    // The cause's own message follows the end of the source block.
    EXPECT_NE(text.find("#+end_src\n\ncan't modify frozen"), std::string::npos) << text;
    EXPECT_EQ(eval("$list"), "[{:x=>1}, [0, 0, 1, 1]]");
    EXPECT_EQ(eval("Lumo::Help.primitive_contract(:sprite).include?('path')"), "true");
}

// attr_sprite reads instance variables: x1= writes @x, right = 11+30 = 41, top = 20+40 = 60, and
// an unset path is nil.
TEST_F(Primitives, ObjectMixins) {
    EXPECT_EQ(eval("class Ship; attr_sprite; def initialize; @x = 10; @y = 20; @w = 30; @h = 40; end; end; "
                   "s = Ship.new; s.x1 = 11; "
                   "[s.primitive_marker, s.sprite.equal?(s), s.x, s.left, s.x1, s.right, s.top, s.path]"),
              "[:sprite, true, 11, 11, 11, 41, 60, nil]");
    // attr_line stores x1/y1 as x/y.
    EXPECT_EQ(eval("class Beam; attr_line; end; b = Beam.new; b.x1 = 1; b.y1 = 2; b.x2 = 3; "
                   "[b.primitive_marker, b.line.equal?(b), b.x, b.y, b.x1, b.y1, b.x2]"),
              "[:line, true, 1, 2, 1, 2, 3]");
    // attr_rect reads the stored values, or the readers when nothing is stored.
    EXPECT_EQ(eval("class Box; attr_rect; def x; 5; end; def y; 6; end; def w; 7; end; def h; 8; end; end; "
                   "b = Box.new; [b.left, b.bottom, b.x1, b.y1, b.right, b.top, b.primitive_marker]"),
              "[5, 6, 5, 6, 12, 14, nil]");
    // Calling attr_sprite on an instance includes AttrSprite into its class once. New instances of
    // that class then report :sprite.
    EXPECT_EQ(eval("class Plain; end; p1 = Plain.new; p1.attr_sprite; p1.attr_sprite; "
                   "[Plain.ancestors.count(AttrSprite), Plain.new.primitive_marker]"),
              "[1, :sprite]");
}

TEST_F(Primitives, ArrayPrimitivesAreReportedOncePerPlace) {
    // The place is the game's line, not the runtime's own.
    EXPECT_EQ(eval("$warn_array_primitives = true; $warn_array_primitives_caller_lookup = {}; "
                   "eval(\"3.times { [0, 0, 1, 1].solid }\\n[0, 0, 1, 1].solid\\n\", nil, 'app/main.rb', 1); "
                   "$warn_array_primitives = false; $warn_array_primitives_caller_lookup.keys.map { |k| k[0, 13] }"),
              "[\"app/main.rb:1\", \"app/main.rb:2\"]");
    // With the flag off, nothing is recorded.
    EXPECT_EQ(eval("$warn_array_primitives_caller_lookup = {}; [0, 0].solid; $warn_array_primitives_caller_lookup"),
              "{}");
}

// each_send calls the method once per element and returns the array itself. each_with_index_send
// adds the index as a second argument.
TEST_F(Primitives, FnIterationHelpers) {
    EXPECT_EQ(eval("class Rec; attr_reader :got; def initialize; @got = []; end; "
                   "def take(*a); @got << a; end; end; r = Rec.new; a = [:a, :b]; "
                   "x = Fn.each_send(a, r, :take); Fn.each_with_index_send(a, r, :take); [x.equal?(a), r.got]"),
              "[true, [[:a], [:b], [:a, 0], [:b, 1]]]");
    EXPECT_EQ(eval("got = []; Fn.each([1, 2]) { |e| got << e }; Fn.each_with_index([3, 4]) { |e, i| got << [e, i] }; "
                   "[got, Fn.map([1, 2, 3]) { |e| e * 2 }, Fn.map([]) { 1 }]"),
              "[[1, 2, [3, 0], [4, 1]], [2, 4, 6], []]");
    // A callee that shrinks the array ends the walk.
    EXPECT_EQ(eval("a = [1, 2, 3, 4]; seen = []; Fn.each(a) { |e| seen << e; a.clear if e == 2 }; seen"), "[1, 2]");
    // map raises TypeError on a non-array, and each raises ArgumentError without a block.
    EXPECT_EQ(eval("begin; Fn.map(5) { 1 }; rescue TypeError; :type_error; end"), ":type_error");
    EXPECT_EQ(eval("begin; Fn.each([1]); rescue ArgumentError => e; e.message; end"), "\"no block given\"");
}

}  // namespace
