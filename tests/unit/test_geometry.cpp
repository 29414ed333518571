// Lumo::Geometry through the interpreter: the native overlap test
// and searches with their operand forms and error text, the searches held
// to a linear scan on seeded random rects, the script quad tree (which
// leaves out rects it could never place and stops at a depth), points and angles, rect transforms, lines, the instance forms on
// hashes, entities, arrays and AttrRect objects, and the error texts of the
// script operations.
#include <gtest/gtest.h>
#include <mruby.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include <string>
#include <utility>
#include <vector>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

// The text begins with the prefix (an error text's head; its tail is the
// interpreter's own message).
#define EXPECT_PREFIX(text, prefix)                                       \
    do {                                                                  \
        std::string text_ = (text), prefix_ = (prefix);                   \
        EXPECT_EQ(text_.substr(0, prefix_.size()), prefix_) << text_;     \
    } while (0)

class GeometryTest : public ScriptTest {
protected:
    // The class and message of what the code raised, as plain text.
    std::string raised(const std::string& code) {
        std::string result = eval("$raised_text = begin\n" + code +
                                  "\nnil\nrescue => e\n\"#{e.class}: #{e.message}\"\nend; nil");
        if (result != "nil") return "eval failed: " + result;
        mrb_value text = mrb_gv_get(host.mrb, mrb_intern_lit(host.mrb, "$raised_text"));
        if (!mrb_string_p(text)) return "(nothing raised)";
        return std::string(RSTRING_PTR(text), RSTRING_LEN(text));
    }
};

TEST_F(GeometryTest, ModuleIsReachedFromArgsAndTheGlobal) {
    expect_cases({
        {"$lumo.args.geometry.equal?(Lumo::Geometry)", "true"},
        {"$geometry.equal?(Lumo::Geometry)", "true"},
        {"[Hash, Lumo::OpenEntity, Lumo::StrictEntity, Lumo::Primitive::Point, AttrRect].all? { |m| m.include?(Lumo::Geometry) }",
         "true"},
    });
}

TEST_F(GeometryTest, OverlapNeedsTwiceTheTolerance) {
    expect_cases({
        // Touching rects: apart with the default tolerance, together with none.
        {"Lumo::Geometry.intersect_rect?({ x: 0, y: 0, w: 10, h: 10 }, { x: 10, y: 0, w: 10, h: 10 })", "false"},
        {"Lumo::Geometry.intersect_rect?({ x: 0, y: 0, w: 10, h: 10 }, { x: 10, y: 0, w: 10, h: 10 }, 0)", "true"},
        // 0.15 of overlap is less than 0.2.
        {"Lumo::Geometry.intersect_rect?({ x: 0, y: 0, w: 10, h: 10 }, { x: 9.85, y: 0, w: 10, h: 10 }, 0.1)", "false"},
        {"Lumo::Geometry.intersect_rect?({ x: 0, y: 0, w: 10, h: 10 }, { x: 9.7, y: 0, w: 10, h: 10 })", "true"},
        // nil, false, true and anything not a number mean 0.1.
        {"[nil, false, true, 'x', :y].map { |t| Lumo::Geometry.intersect_rect?({ x: 0, y: 0, w: 10, h: 10 }, { x: 9.85, y: 0, w: 10, h: 10 }, t) }",
         "[false, false, false, false, false]"},
        {"Lumo::Geometry.intersect_rect?({ x: 0, y: 0, w: 10, h: 10 }, { x: 9.85, y: 0, w: 10, h: 10 }, 0.05)", "true"},
        {"Lumo::Geometry.intersect_rect?({ x: 0, y: 0, w: 10, h: 10 }, { x: 0, y: 30, w: 10, h: 10 }, 0)", "false"},
        // A NaN is a Float, but overlaps nothing.
        {"Lumo::Geometry.intersect_rect?({ x: 0.0 / 0.0, y: 0, w: 10, h: 10 }, { x: 0, y: 0, w: 10, h: 10 })", "false"},
    });
}

TEST_F(GeometryTest, OverlapReadsHashKeysAndOtherObjectsMethods) {
    ASSERT_EQ(eval("class Box\n"
                   "  attr_accessor :x, :y, :w, :h\n"
                   "  def initialize(x, y, w, h); @x = x; @y = y; @w = w; @h = h; end\n"
                   "  def to_s; \"Box(#{x}, #{y})\"; end\n"
                   "end\n"
                   "class Sprite2\n"
                   "  attr_sprite\n"
                   "  def initialize(x, y, w, h); @x = x; @y = y; @w = w; @h = h; end\n"
                   "end\n"
                   ":ok"),
              ":ok");
    expect_cases({
        // A hash is read by exactly its keys: :x1 or :rect do not stand in.
        {"Lumo::Geometry.intersect_rect?(Box.new(0, 0, 10, 10), Box.new(5, 5, 10, 10))", "true"},
        {"Lumo::Geometry.intersect_rect?(Box.new(0, 0, 10, 10), { x: 5, y: 5, w: 10, h: 10 })", "true"},
        {"Lumo::Geometry.intersect_rect?([0, 0, 10, 10], [5, 5, 10, 10])", "true"},
        {"Lumo::Geometry.intersect_rect?(Sprite2.new(0, 0, 10, 10), Sprite2.new(20, 5, 10, 10))", "false"},
        {"e = $lumo.args.state.new_entity(:box, x: 0, y: 0, w: 10, h: 10); Lumo::Geometry.intersect_rect?(e, { x: 5, y: 5, w: 1, h: 1 })",
         "true"},
        {"e = $lumo.args.state.new_entity_strict(:sbox, x: 0, y: 0, w: 10, h: 10); Lumo::Geometry.intersect_rect?({ x: 5, y: 5, w: 1, h: 1 }, e)",
         "true"},
    });
    EXPECT_PREFIX(raised("Lumo::Geometry.intersect_rect?({ x1: 0, y: 0, w: 10, h: 10 }, { x: 5, y: 5, w: 10, h: 10 })"),
              "ArgumentError:");
}

TEST_F(GeometryTest, InvalidOperandsRaiseTheArgumentError) {
    EXPECT_EQ(raised("Lumo::Geometry.intersect_rect?({ x: '0', y: 0, w: 10, h: 10 }, { x: 5, y: 5, w: 10, h: 10 })"),
              "ArgumentError: * ERROR: ~Geometry::intersect_rect~\n"
              "I was given arguments that look invalid.\n"
              "** rect_one:\n"
              "{:x=>\"0\", :y=>0, :w=>10, :h=>10}\n"
              "** rect_two:\n"
              "{:x=>5, :y=>5, :w=>10, :h=>10}\n"
              "** NOTE:\n"
              "~intersect_rect?~ must be given two objects that ~respond_to?~ ~:x~, ~:y~, ~:w~, and ~:h~ all of "
              "which must return ~Numeric~ values.");
    EXPECT_EQ(raised("Lumo::Geometry.intersect_rect?({ x: 0, y: 0, w: 10, h: 10 }, nil)"),
              "ArgumentError: * ERROR: ~Geometry::intersect_rect~\n"
              "I was given arguments that look invalid.\n"
              "** rect_one:\n"
              "{:x=>0, :y=>0, :w=>10, :h=>10}\n"
              "** rect_two:\n"
              "\n"
              "** NOTE:\n"
              "~intersect_rect?~ must be given two objects that ~respond_to?~ ~:x~, ~:y~, ~:w~, and ~:h~ all of "
              "which must return ~Numeric~ values.");
    // A search raises the same error for the element it cannot read.
    EXPECT_PREFIX(raised("Lumo::Geometry.find_intersect_rect({ x: 0, y: 0, w: 10, h: 10 }, [{ x: 50, y: 0, w: 1, h: 1 }, { x: 0 }])"),
              "ArgumentError: * ERROR: ~Geometry::intersect_rect~\nI was giv");
}

TEST_F(GeometryTest, LinearSearches) {
    expect_cases({
        {"Lumo::Geometry.find_intersect_rect({ x: 0, y: 0, w: 10, h: 10 }, nil)", "nil"},
        {"Lumo::Geometry.find_intersect_rect(nil, [{ x: 0, y: 0, w: 10, h: 10 }])", "nil"},
        {"Lumo::Geometry.find_intersect_rect({ x: 0, y: 0, w: 10, h: 10 }, [])", "nil"},
        // The earliest of several hits.
        {"Lumo::Geometry.find_intersect_rect({ x: 0, y: 0, w: 10, h: 10 }, [{ x: 50, y: 0, w: 5, h: 5, id: 1 }, "
         "{ x: 5, y: 5, w: 5, h: 5, id: 2 }, { x: 1, y: 1, w: 5, h: 5, id: 3 }])[:id]",
         "2"},
        {"Lumo::Geometry.find_intersect_rect({ x: 0, y: 0, w: 10, h: 10 }, [{ x: 10, y: 0, w: 5, h: 5 }])", "nil"},
        {"Lumo::Geometry.find_intersect_rect({ x: 0, y: 0, w: 10, h: 10 }, [{ x: 10, y: 0, w: 5, h: 5 }], 0)",
         "{:x=>10, :y=>0, :w=>5, :h=>5}"},
        // Every hit, in order.
        {"Lumo::Geometry.find_all_intersect_rect({ x: 0, y: 0, w: 10, h: 10 }, [{ x: 50, y: 0, w: 5, h: 5, id: 1 }, "
         "{ x: 5, y: 5, w: 5, h: 5, id: 2 }, { x: 1, y: 1, w: 5, h: 5, id: 3 }]).map { |r| r[:id] }",
         "[2, 3]"},
        {"Lumo::Geometry.find_all_intersect_rect({ x: 0, y: 0, w: 10, h: 10 }, nil)", "[]"},
        // Instance forms take the same arguments; the receiver is ignored.
        {"{}.find_intersect_rect({ x: 0, y: 0, w: 10, h: 10 }, [{ x: 5, y: 5, w: 5, h: 5 }])", "{:x=>5, :y=>5, :w=>5, :h=>5}"},
        {"{}.find_all_intersect_rect({ x: 0, y: 0, w: 10, h: 10 }, [{ x: 5, y: 5, w: 5, h: 5 }]).length", "1"},
    });
}

TEST_F(GeometryTest, CollisionsMapEachCollidingRectToOneItOverlaps) {
    expect_cases({
        {"Lumo::Geometry.find_collisions(nil)", "{}"},
        {"Lumo::Geometry.find_collisions([])", "{}"},
        // Touching counts here.
        {"a = { x: 0, y: 0, w: 10, h: 10 }; b = { x: 10, y: 0, w: 10, h: 10 }; c = { x: 50, y: 50, w: 1, h: 1 }\n"
         "r = Lumo::Geometry.find_collisions([a, b, c]); [r.length, r[a].equal?(b), r[b].equal?(a), r.key?(c)]",
         "[2, true, true, false]"},
        // Entries come in array order.
        {"a = { x: 0, y: 0, w: 10, h: 10, id: 1 }; b = { x: 5, y: 5, w: 10, h: 10, id: 2 }; c = { x: 100, y: 0, w: 10, h: 10, id: 3 }\n"
         "Lumo::Geometry.find_collisions([c, b, a]).keys.map { |k| k[:id] }",
         "[2, 1]"},
        // One object listed twice does not collide with itself.
        {"a = { x: 0, y: 0, w: 10, h: 10 }; Lumo::Geometry.find_collisions([a, a])", "{}"},
        // Objects read through their methods; numbers that are not numbers are 0.
        {"a = [0, 0, 10, 10]; b = [5, 5, 10, 10]; r = Lumo::Geometry.find_collisions([a, b]); r[a].equal?(b)", "true"},
        {"e = $lumo.args.state.new_entity(:box, x: 0, y: 0, w: 10, h: 10); f = $lumo.args.state.new_entity(:box, x: 5, y: 5, w: 10, h: 10)\n"
         "Lumo::Geometry.find_collisions([e, f]).length",
         "2"},
        // A hash answering x through :rect counts as Hash#x does.
        {"a = { rect: [0, 0, 10, 10] }; b = { x: 5, y: 5, w: 10, h: 10 }; Lumo::Geometry.find_collisions([a, b]).length", "2"},
        {"{}.find_collisions([{ x: 0, y: 0, w: 10, h: 10 }, { x: 5, y: 5, w: 10, h: 10 }]).length", "2"},
        // What a reader raises comes through once the native buffers are gone.
        {"class Boom; def x; raise 'boom'; end; end\n"
         "begin; Lumo::Geometry.find_collisions([{ x: 0, y: 0, w: 1, h: 1 }, Boom.new]); rescue => e; [e.class, e.message]; end",
         "[RuntimeError, \"boom\"]"},
        // A reader that empties the Array does not disturb the search.
        {"$list = []; class Shrinker; def x; $list.clear; 0; end; def y; 0; end; def w; 10; end; def h; 10; end; end\n"
         "$list.concat([Shrinker.new, { x: 5, y: 5, w: 10, h: 10 }]); Lumo::Geometry.find_collisions($list).length",
         "2"},
    });
}

TEST_F(GeometryTest, CollisionsSkipRectsOfNoSizeOrNotFinite) {
    // A hash missing :w used to make the tree's insertion never end.
    expect_cases({
        {"Lumo::Geometry.find_collisions([{ x: 0, y: 0, h: 10 }, { x: 0, y: 0, w: 10, h: 10 }])", "{}"},
        {"Lumo::Geometry.find_collisions([{ x: 0, y: 0, w: 0, h: 0 }, { x: 0, y: 0, w: 0, h: 0 }, { x: 0, y: 0, w: 10, h: 10 }])",
         "{}"},
        {"nan = 0.0 / 0.0; inf = 1.0 / 0.0\n"
         "Lumo::Geometry.find_collisions([{ x: nan, y: 0, w: 10, h: 10 }, { x: 0, y: 0, w: inf, h: 10 }, { x: 0, y: 0, w: 10, h: 10 }])",
         "{}"},
        {"Lumo::Geometry.find_collisions([nil, false, 3, 'a', { x: 0, y: 0, w: 10, h: 10 }, { x: 1, y: 1, w: 1, h: 1 }]).length",
         "2"},
        {"Lumo::Geometry.find_collisions([{ x: 0, y: 0, w: -10, h: 10 }, { x: -5, y: 0, w: 10, h: 10 }])", "{}"},
    });
}

TEST_F(GeometryTest, SearchesAgreeWithALinearScanOnSeededRandomRects) {
    // A seeded generator of its own, so the rects do not depend on the
    // interpreter's random numbers.
    ASSERT_EQ(eval("$seed = 20261213\n"
                   "def next_random(n)\n"
                   "  $seed = ($seed * 1103515245 + 12345) % 2147483648\n"
                   "  $seed % n\n"
                   "end\n"
                   "def random_rect(i)\n"
                   "  { x: next_random(1200), y: next_random(700), w: 1 + next_random(80), h: 1 + next_random(80), id: i }\n"
                   "end\n"
                   "def overlap_inclusive?(a, b)\n"
                   "  a[:x] + a[:w] >= b[:x] && a[:x] <= b[:x] + b[:w] && a[:y] + a[:h] >= b[:y] && a[:y] <= b[:y] + b[:h]\n"
                   "end\n"
                   "def script_intersect?(a, b, t = 0.1)\n"
                   "  !(t + b[:x] > a[:x] + a[:w] - t || a[:x] + t > b[:x] + b[:w] - t ||\n"
                   "    t + b[:y] > a[:y] + a[:h] - t || a[:y] + t > b[:y] + b[:h] - t)\n"
                   "end\n"
                   "$rects = (0...200).map { |i| random_rect(i) }\n"
                   "$probes = (0...200).map { |i| random_rect(1000 + i) }\n"
                   "$tree = Lumo::Geometry.quad_tree_create($rects)\n"
                   ":ok"),
              ":ok");
    expect_cases({
        // The native linear search returns what a script scan finds first.
        {"$probes.all? { |p| Lumo::Geometry.find_intersect_rect(p, $rects).equal?($rects.find { |r| script_intersect?(p, r) }) }",
         "true"},
        {"$probes.all? { |p| Lumo::Geometry.find_all_intersect_rect(p, $rects) == $rects.select { |r| script_intersect?(p, r) } }",
         "true"},
        // The tree finds a hit exactly when the scan does, and a real one.
        {"$probes.all? do |p|\n"
         "  hit = Lumo::Geometry.find_intersect_rect_quad_tree(p, $tree)\n"
         "  linear = $rects.find { |r| script_intersect?(p, r) }\n"
         "  hit.nil? ? linear.nil? : (!linear.nil? && script_intersect?(p, hit))\n"
         "end",
         "true"},
        // Every stored rect is in the tree once.
        {"def all_rects(node); node ? node[:rects] + [:top_left, :top_right, :bottom_left, :bottom_right].flat_map { |k| all_rects(node[k]) } : []; end\n"
         "all_rects($tree).map { |r| r[:id] }.sort == (0...200).to_a",
         "true"},
        // Some probes hit and some miss, so both sides are exercised.
        {"c = $probes.count { |p| Lumo::Geometry.find_intersect_rect(p, $rects) }; c > 20 && c < 190", "true"},
        // find_collisions: the same rects collide as in a check of every pair.
        {"r = Lumo::Geometry.find_collisions($rects)\n"
         "expected = $rects.select { |a| $rects.any? { |b| !b.equal?(a) && overlap_inclusive?(a, b) } }\n"
         "[r.keys.map { |k| k[:id] } == expected.map { |k| k[:id] }, r.all? { |k, v| !k.equal?(v) && overlap_inclusive?(k, v) }, r.length > 20]",
         "[true, true, true]"},
    });
}

TEST_F(GeometryTest, ScriptQuadTree) {
    expect_cases({
        {"Lumo::Geometry.quad_tree_bounding_box(nil)", "{:x=>0, :y=>0, :w=>0, :h=>0}"},
        {"Lumo::Geometry.quad_tree_bounding_box([])", "{:x=>0, :y=>0, :w=>0, :h=>0}"},
        {"Lumo::Geometry.quad_tree_bounding_box([{ x: 10, y: 20, w: 100, h: 5 }, { x: 50, y: -5, w: 10, h: 10 }])",
         "{:x=>10, :y=>-5, :w=>100, :h=>30}"},
        {"t = Lumo::Geometry.quad_tree_create([{ x: 0, y: 0, w: 100, h: 100 }]); [t[:bounding_box], t[:rects].length, t.key?(:top_left)]",
         "[{:x=>0, :y=>0, :w=>100, :h=>100}, 1, true]"},
        // Children: top_left above bottom_left, sizes halved (integer division).
        {"t = Lumo::Geometry.quad_tree_create([{ x: 0, y: 0, w: 101, h: 51 }, { x: 1, y: 1, w: 10, h: 10 }])\n"
         "[t[:top_left][:bounding_box], t[:top_right][:bounding_box], t[:bottom_left][:bounding_box], t[:bottom_right][:bounding_box]]",
         "[{:x=>0, :y=>25, :w=>50, :h=>25}, {:x=>50, :y=>25, :w=>50, :h=>25}, {:x=>0, :y=>0, :w=>50, :h=>25}, "
         "{:x=>50, :y=>0, :w=>50, :h=>25}]"},
        {"t = Lumo::Geometry.quad_tree_create([{ x: 0, y: 0, w: 100, h: 100 }, { x: 1, y: 1, w: 10, h: 10 }])\n"
         "t[:bottom_left][:bottom_left][:bottom_left][:rects]",
         "[{:x=>1, :y=>1, :w=>10, :h=>10}]"},
        // A rect outside the node's box is silently not stored.
        {"t = Lumo::Geometry.quad_tree_create([{ x: 0, y: 0, w: 100, h: 100 }])\n"
         "[Lumo::Geometry.quad_tree_insert_rect(t, { x: 90, y: 90, w: 20, h: 20 }), t[:rects].length]",
         "[nil, 1]"},
        {"t = Lumo::Geometry.quad_tree_create([{ x: 0, y: 0, w: 100, h: 100 }])\n"
         "Lumo::Geometry.quad_tree_insert_rect(t, { x: 60, y: 60, w: 10, h: 10 }).equal?(t[:top_right][:bottom_left])",
         "true"},
        {"Lumo::Geometry.create_quad_tree([{ x: 0, y: 0, w: 4, h: 4 }])[:rects].length", "1"},
        {"Lumo::Geometry.find_intersect_rect_quad_tree(nil, Lumo::Geometry.quad_tree_create([{ x: 0, y: 0, w: 4, h: 4 }]))", "nil"},
        {"Lumo::Geometry.find_intersect_rect_quad_tree({ x: 1, y: 1, w: 1, h: 1 }, Lumo::Geometry.quad_tree_create([{ x: 0, y: 0, w: 4, h: 4 }]))",
         "{:x=>0, :y=>0, :w=>4, :h=>4}"},
        {"{}.find_intersect_rect_quad_tree({ x: 1, y: 1, w: 1, h: 1 }, Lumo::Geometry.quad_tree_create([{ x: 0, y: 0, w: 4, h: 4 }]))",
         "{:x=>0, :y=>0, :w=>4, :h=>4}"},
    });
}

TEST_F(GeometryTest, ScriptQuadTreeSkipsRectsItCouldNeverPlaceAndCapsItsDepth) {
    expect_cases({
        // No size, no :w, not finite: left out, and the box ignores them.
        {"t = Lumo::Geometry.quad_tree_create([{ x: 5, y: 5, w: 0, h: 0 }, { x: -50, y: 0, h: 10 }, { x: 0.0 / 0.0, y: 0, w: 1, h: 1 }, "
         "{ x: 0, y: 0, w: 10, h: 10 }])\n"
         "[t[:bounding_box], t[:rects].length]",
         "[{:x=>0, :y=>0, :w=>10, :h=>10}, 1]"},
        {"t = Lumo::Geometry.quad_tree_create([{ x: 0, y: 0, w: 10, h: 10 }]); Lumo::Geometry.quad_tree_insert_rect(t, { x: 5, y: 5, w: 0, h: 0 })",
         "nil"},
        // Tiny rects descend no deeper than the cap.
        {"def depth_of(node); node ? 1 + [:top_left, :top_right, :bottom_left, :bottom_right].map { |k| depth_of(node[k]) }.max : 0; end\n"
         "t = Lumo::Geometry.quad_tree_create([{ x: 999.0, y: 999.0, w: 1.0, h: 1.0 }] + (1..20).map { { x: 1.0, y: 1.0, w: 1e-12, h: 1e-12 } })\n"
         "[depth_of(t), Lumo::Geometry::QUAD_TREE_MAX_DEPTH]",
         "[25, 24]"},
        {"t = Lumo::Geometry.quad_tree_create([{ x: 999.0, y: 999.0, w: 1.0, h: 1.0 }] + (1..20).map { { x: 1.0, y: 1.0, w: 1e-12, h: 1e-12 } })\n"
         "Lumo::Geometry.find_intersect_rect_quad_tree({ x: 0.5, y: 0.5, w: 1.0, h: 1.0 }, t, 0)[:w]",
         "1.0e-12"},
    });
}

TEST_F(GeometryTest, ContainmentPointsAndAngles) {
    expect_cases({
        {"r = { x: 0, y: 0, w: 10, h: 10 }; Lumo::Geometry.inside_rect?(r, r)", "true"},
        {"Lumo::Geometry.inside_rect?(nil, { x: 0, y: 0, w: 10, h: 10 })", "nil"},
        {"Lumo::Geometry.inside_rect?({ x: 0, y: 0, w: 10, h: 10 }, false)", "nil"},
        {"Lumo::Geometry.inside_rect?({ x: -1, y: 0, w: 10, h: 10 }, { x: 0, y: 0, w: 10, h: 10 })", "false"},
        {"Lumo::Geometry.inside_rect?({ x: -1, y: 0, w: 10, h: 10 }, { x: 0, y: 0, w: 10, h: 10 }, 0.5)", "true"},
        // The mouse is a point of size zero.
        {"{ x: 12, y: 12, w: 0, h: 0 }.inside_rect?({ x: 10, y: 10, w: 5, h: 5 })", "true"},
        {"{ x: 16, y: 12, w: 0, h: 0 }.inside_rect?({ x: 10, y: 10, w: 5, h: 5 })", "false"},
        {"{ x: 3, y: 4 }.point_inside_circle?({ x: 0, y: 0 }, 5.1)", "true"},
        {"Lumo::Geometry.point_inside_circle?({ x: 3, y: 4 }, { x: 0, y: 0 }, 5)", "false"},  // strict
        {"Lumo::Geometry.distance({ x: 0, y: 0 }, { x: 3, y: 4 })", "5.0"},
        {"Lumo::Geometry.angle_to({ x: 0, y: 0 }, { x: 0, y: 10 })", "90.0"},
        {"Lumo::Geometry.angle_from({ x: 0, y: 0 }, { x: 0, y: 10 })", "270.0"},
        {"Lumo::Geometry.angle_to({ x: 0, y: 0 }, { x: 10, y: 0 })", "0.0"},
        {"Lumo::Geometry.angle_to({ x: 0, y: 0 }, { x: -10, y: 0 })", "180.0"},
        {"{ x: 0, y: 0 }.angle_to({ x: 10, y: 10 }).round(6)", "45.0"},
        {"{ x: 0, y: 0 }.angle_from({ x: 10, y: 10 }).round(6)", "225.0"},
        {"[0, 0].angle_to([0, -5])", "270.0"},
        {"p = Lumo::Geometry.rotate_point({ x: 10, y: 0, id: 1 }, 90); [p[:x].round(6), p[:y].round(6), p[:id]]", "[0.0, 10.0, 1]"},
        {"p = Lumo::Geometry.rotate_point({ x: 10, y: 0 }, 180, { x: 5, y: 5 }); [p[:x].round(6), p[:y].round(6)]", "[0.0, 10.0]"},
        {"Lumo::Geometry.cubic_bezier(0.5, 0, 0, 1, 1)", "0.5"},
        {"Lumo::Geometry.cubic_bezier(0, 3, 7, 8, 9)", "3"},
    });
}

TEST_F(GeometryTest, RectTransforms) {
    ASSERT_EQ(eval("class Panel\n"
                   "  attr_rect\n"
                   "  attr_accessor :x, :y, :w, :h\n"
                   "  def initialize; @x = 0; @y = 0; @w = 100; @h = 50; end\n"
                   "end\n"
                   ":ok"),
              ":ok");
    expect_cases({
        {"Lumo::Geometry.scale_rect({ x: 0, y: 0, w: 100, h: 50 }, 0.5, 0.5)", "{:x=>25.0, :y=>12.5, :w=>50.0, :h=>25.0}"},
        {"{ x: 0, y: 0, w: 100, h: 50 }.scale_rect(2)", "{:x=>0, :y=>0, :w=>200, :h=>100}"},
        {"{ x: 0, y: 0, w: 100, h: 50 }.scale_rect(0.5, [1, 0])", "{:x=>50.0, :y=>0.0, :w=>50.0, :h=>25.0}"},
        // An Array keeps its elements after the first four.
        {"[0, 0, 100, 50, 'sprites/a.png', 30].scale_rect(0.5, 0.5)", "[25.0, 12.5, 50.0, 25.0, \"sprites/a.png\", 30]"},
        {"a = [0, 0, 100, 50].sprite; b = a.scale_rect(2); [b.primitive_marker, a]", "[:sprite, [0, 0, 100, 50]]"},
        {"Lumo::Geometry.scale_rect_extended({ x: 0, y: 0, w: 100, h: 50 }, percentage_x: 0.5, anchor_x: 1)",
         "{:x=>50.0, :y=>0.0, :w=>50.0, :h=>50.0}"},
        {"{ x: 0, y: 0, w: 100, h: 50 }.scale_rect_extended(percentage_y: 2.0, anchor_y: nil)",
         "{:x=>0.0, :y=>0.0, :w=>100.0, :h=>100.0}"},
        // Other objects change in place.
        {"p = Panel.new; q = p.scale_rect(0.5, 0.5); [q.equal?(p), p.x, p.y, p.w, p.h]", "[true, 25.0, 12.5, 50.0, 25.0]"},
        {"Lumo::Geometry.center_inside_rect({ x: 0, y: 0, w: 10, h: 10, id: 1 }, { x: 100, y: 100, w: 50, h: 30 })",
         "{:x=>120.0, :y=>110.0, :w=>10, :h=>10, :id=>1}"},
        {"{ x: 0, y: 0, w: 10, h: 10 }.center_inside_rect_x({ x: 100, y: 100, w: 50, h: 30 })",
         "{:x=>120.0, :y=>100, :w=>10, :h=>10}"},
        {"{ x: 0, y: 0, w: 10, h: 10 }.center_inside_rect_y({ x: 100, y: 100, w: 50, h: 30 })",
         "{:x=>100, :y=>110.0, :w=>10, :h=>10}"},
        {"e = $lumo.args.state.new_entity(:panel, x: 0, y: 0, w: 10, h: 10); c = e.center_inside_rect({ x: 100, y: 100, w: 50, h: 30 })\n"
         "[c.class, c.x, c.y, e.x, e.y]",
         "[Lumo::OpenEntity, 120.0, 110.0, 0, 0]"},
        {"{ x: 10, y: 10, w: 100, h: 50 }.anchor_rect(0.5, 0.5)", "{:x=>-40.0, :y=>-15.0, :w=>100, :h=>50}"},
        {"p = Panel.new; q = p.anchor_rect(1, 0); [q.equal?(p), q.x, p.x]", "[false, -100, 0]"},
        {"{ x: 10, y: 10, w: 100, h: 50 }.rect_center_point", "{:x=>60.0, :y=>35.0}"},
        {"Lumo::Geometry.rect_to_line({ x: 10, y: 10, w: 100, h: 50 })", "{:x=>10, :y=>10, :x2=>109, :y2=>60}"},
        {"{ x: 10, y: 10, w: 100, h: 50 }.rect_to_line", "{:x=>10, :y=>10, :x2=>109, :y2=>60}"},
    });
}

TEST_F(GeometryTest, DeprecatedSquare) {
    ensure_logging();
    take_log();
    expect_cases({
        {"Lumo::Geometry.to_square(10, 100, 100)", "[95.0, 95.0, 10, 10]"},
        {"Lumo::Geometry.to_square(10, 100, 100, 0, 1)", "[100, 90, 10, 10]"},
        {"10.to_square(100, 100, 1)", "[90, 90, 10, 10]"},
    });
    EXPECT_EQ(log_lines_mentioning("Numeric#to_square and Geometry::to_square are deprecated"), 1);
    EXPECT_PREFIX(raised("Lumo::Geometry.to_square(nil, 1, 2)"),
              "NoMethodError: :to_square failed for size:  x: 1 y: 2 anchor_x: 0.5 anchor_y: 0.5.\n");
}

TEST_F(GeometryTest, Lines) {
    expect_cases({
        {"Lumo::Geometry.line_rect({ x: 10, y: 50, x2: 0, y2: 20 })", "{:x=>0, :y=>20, :w=>10, :h=>30}"},
        {"Lumo::Geometry.line_rect({ x: 0, y: 0, x2: 10, y2: 0 }, min_h: 4)", "{:x=>0, :y=>-2, :w=>10, :h=>4}"},
        {"Lumo::Geometry.line_rect({ x: 0, y: 0, x2: 0, y2: 10 }, min_w: 5)", "{:x=>-2, :y=>0, :w=>5, :h=>10}"},
        {"{ x: 0, y: 0, x2: 0, y2: 10 }.line_to_rect(min_w: 5)", "{:x=>0, :y=>0, :w=>0, :h=>10}"},
        {"Lumo::Geometry.line_to_rect({ x: 0, y: 0, x2: 0, y2: 10 }, min_w: 5)", "{:x=>0, :y=>0, :w=>0, :h=>10}"},
        {"Lumo::Geometry.shift_line({ x: 0, y: 0, x2: 10, y2: 5, r: 1 }, 2, 3)", "{:x=>2, :y=>3, :x2=>12, :y2=>8, :r=>1}"},
        {"Lumo::Geometry.shift_line([0, 0, 10, 5, 255], 2, 3)", "[2, 3, 12, 8, 255]"},
        {"Lumo::Geometry.line_slope({ x: 0, y: 0, x2: 10, y2: 5 })", "0.5"},
        {"Lumo::Geometry.line_slope({ x: 0, y: 3, x2: 10, y2: 3 })", "0"},
        {"Lumo::Geometry.line_slope({ x: 0, y: 0, x2: 0, y2: 5 })", "nil"},
        {"Lumo::Geometry.line_slope({ x: 0, y: 10, x2: 0, y2: 0 }, replace_infinity: 1000)", "-1000"},
        {"Lumo::Geometry.line_slope({ x: 0, y: 0, x2: 0, y2: 10 }, replace_infinity: 1000)", "1000"},
        // A Hash line may carry its own replace_infinity.
        {"Lumo::Geometry.line_slope({ x: 0, y: 0, x2: 0, y2: 10, replace_infinity: 7 })", "7"},
        {"Lumo::Geometry.line_slope({ x: 0, y: 0, x2: 0, y2: 10, replace_infinity: 7 }, replace_infinity: nil)", "nil"},
        {"Lumo::Geometry.line_y_intercept({ x: 2, y: 3, x2: 4, y2: 7 })", "-1.0"},
        {"Lumo::Geometry.angle_between_lines({ x: 0, y: 0, x2: 10, y2: 10 }, { x: 0, y: 0, x2: 10, y2: 0 }).round(6)", "45.0"},
        {"Lumo::Geometry.line_rise_run({ x: 0, y: 0, x2: 3, y2: 4 })", "{:x=>0.6, :y=>0.8}"},
        {"Lumo::Geometry.line_rise_run({ x: 1, y: 1, x2: 1, y2: 1 })", "{:x=>0, :y=>0}"},
        // Parallel lines never cross; segments that do not touch still give
        // the crossing of their extensions.
        {"Lumo::Geometry.line_intersect({ x: 0, y: 0, x2: 10, y2: 10 }, { x: 0, y: 5, x2: 10, y2: 15 })", "nil"},
        {"Lumo::Geometry.line_intersect({ x: 0, y: 0, x2: 1, y2: 1 }, { x: 10, y: 0, x2: 9, y2: 1 })", "{:x=>5, :y=>5}"},
        {"Lumo::Geometry.line_intersect({ x: 0.0, y: 0, x2: 4, y2: 0 }, { x: 1, y: -1, x2: 1, y2: 1 })", "{:x=>1.0, :y=>0.0}"},
        {"Lumo::Geometry.ray_test({ x: 5, y: 5 }, { x: 0, y: 0, x2: 10, y2: 10 })", ":on"},
        {"Lumo::Geometry.ray_test({ x: 0, y: 10 }, { x: 0, y: 0, x2: 10, y2: 10 })", ":left"},
        {"Lumo::Geometry.ray_test({ x: 10, y: 0 }, { x: 0, y: 0, x2: 10, y2: 10 })", ":right"},
        // Ends given right to left are ordered first.
        {"Lumo::Geometry.ray_test({ x: 10, y: 0 }, { x: 10, y: 10, x2: 0, y2: 0 })", ":right"},
        {"Lumo::Geometry.ray_test({ x: 0, y: 0 }, { x: 0, y: 10, x2: 10, y2: 0 })", ":left"},
        {"Lumo::Geometry.ray_test({ x: 10, y: 10 }, { x: 0, y: 10, x2: 10, y2: 0 })", ":right"},
    });
}

TEST_F(GeometryTest, LineErrorTexts) {
    EXPECT_EQ(raised("Lumo::Geometry.line_rect({ x: 0, y: 0, x2: 1, y2: 1 }, min_w: -1)"),
              "RuntimeError: * ERROR: ~Geometry::line_rect~\n"
              "  ~min_w~ and ~min_h~ must be greater than min\n"
              "  line:  {:x=>0, :y=>0, :x2=>1, :y2=>1}\n"
              "  min_w: -1\n"
              "  min_h: 0\n");
    EXPECT_EQ(raised("Lumo::Geometry.shift_line(5, 1, 1)"), "RuntimeError: shift_line for 5 is not supported.");
    EXPECT_EQ(raised("Lumo::Geometry.line_slope({ x: 1, y: 1, x2: 1, y2: 1 })"),
              "RuntimeError: * ERROR: ~Geometry::line_slope~\n"
              "  I was given a line with zero length and can't compute its slope:\n"
              "  {:x=>1, :y=>1, :x2=>1, :y2=>1}\n");
    std::string text = raised("Lumo::Geometry.line_y_intercept({ x: 1, y: 1, x2: 1, y2: 5 })");
    const std::string head =
        "RuntimeError: * ERROR: ~Geometry::line_y_intercept~\n"
        "The following exception was thrown for line: {:x=>1, :y=>1, :x2=>1, :y2=>5}\n";
    const std::string tail = "\n\nConsider passing in ~replace_infinity: VALUE~ to handle for vertical lines.\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(GeometryTest, ScriptOperationsNameThemselvesWhenTheyFail) {
    EXPECT_PREFIX(raised("Lumo::Geometry.distance({ x: 0, y: 0 }, nil)"),
              "NoMethodError: :distance failed for point_one: {:x=>0, :y=>0} poin");
    EXPECT_PREFIX(raised("Lumo::Geometry.distance({ x: 0, y: 0 }, nil)"),
              "NoMethodError: :distance failed for point_one: {:x=>0, :y=>0} point_two .\n* ERROR - :x method missing");
    EXPECT_PREFIX(raised("Lumo::Geometry.angle_from({ x: 0 }, { x: 1, y: 1 })"),
              "TypeError: :angle_from failed for start_point: {:x=>0} end_point: {:x=>1, :y=>1}.\ncan't convert nil");
    EXPECT_PREFIX(raised("Lumo::Geometry.angle_to({ x: 0 }, { x: 1, y: 1 })"),
              "NoMethodError: :angle_to failed for start_point: {:x=>0} end_point: {:x=>1, :y=>1}.\n* ERROR - :- method");
    EXPECT_PREFIX(raised("Lumo::Geometry.point_inside_circle?({ x: 0 }, { x: 1, y: 1 }, 3)"),
              "NoMethodError: :point_inside_circle? failed for point: {:x=>0} circle_center_point: {:x=>1, :y=>1} radius: 3.");
    EXPECT_PREFIX(raised("Lumo::Geometry.inside_rect?({ y: 0 }, { x: 1, y: 1, w: 1, h: 1 })"),
              "NoMethodError: :inside_rect? failed for inner_rect: {:y=>0} outer_rect: {:x=>1, :y=>1, :w=>1, :h=>1}.\n");
    EXPECT_PREFIX(raised("Lumo::Geometry.scale_rect_extended({ x: 0 }, percentage_x: 2)"),
              "NoMethodError: :scale_rect_extended failed for rect: {:x=>0} percentage_x: 2 percentage_y: 1.0 anchors_x: 0.0 "
              "anchor_y: 0.0.");
    EXPECT_PREFIX(raised("Lumo::Geometry.scale_rect({ x: 0 }, 2, 0.5)"),
              "NoMethodError: :scale_rect failed for rect: {:x=>0} percentage: 2 anchors [0.5 (x), 0.5 (y)].");
    std::string centring = raised("Lumo::Geometry.center_inside_rect({ x: 0 }, { x: 1, y: 1 })");
    EXPECT_PREFIX(centring,
              "NoMethodError: * ERROR:\ncenter_inside_rect for self Lumo::Geometry and other_rect {:x=>1, :y=>1}.\n");
    EXPECT_EQ(centring.substr(centring.size() - 2), ".\n");
    EXPECT_PREFIX(raised("{ x: 0 }.center_inside_rect_x({ x: 1, y: 1 })"),
              "NoMethodError: * ERROR:\ncenter_inside_rect_x for sel");
    EXPECT_PREFIX(raised("{ x: 0 }.center_inside_rect_y({ x: 1, y: 1 })"),
              "NoMethodError: * ERROR:\ncenter_inside_rect_y for sel");
}

TEST_F(GeometryTest, DeprecatedOperationsRaise) {
    const std::string intersects =
        "RuntimeError: intersects_rect? (with an \"s\") has been deprecated.\n"
        "Use intersect_rect? instead (remove the \"s\").\n"
        "\n"
        "* NOTE:\n"
        "Ruby's naming convention is to *never* include the \"s\" for\n"
        "interrogative method names (methods that end with a ?). It\n"
        "doesn't sound grammatically correct, but that has been the\n"
        "rule for a long time (and why intersects_rect? has been deprecated).\n"
        "\n";
    EXPECT_EQ(raised("Lumo::Geometry.intersects_rect?({}, {})"), intersects);
    EXPECT_EQ(raised("{ x: 0, y: 0, w: 1, h: 1 }.intersects_rect?({ x: 0, y: 0, w: 1, h: 1 })"), intersects);
    EXPECT_EQ(raised("[0, 0, 1, 1].intersects_rect?([0, 0, 1, 1])"), intersects);
    EXPECT_EQ(raised("{ x: 0, y: 0 }.angle_given_point({ x: 1, y: 1 })"),
              "RuntimeError: :angle_given_point has been deprecated use :angle_from instead.");
}

TEST_F(GeometryTest, InstanceFormsOnHashesEntitiesArraysAndAttrRect) {
    ASSERT_EQ(eval("class Paddle\n"
                   "  attr_rect\n"
                   "  attr_accessor :x, :y, :w, :h\n"
                   "  def initialize(x, y, w, h); @x = x; @y = y; @w = w; @h = h; end\n"
                   "end\n"
                   "$open = $lumo.args.state.new_entity(:ball, x: 5, y: 5, w: 10, h: 10)\n"
                   "$strict = $lumo.args.state.new_entity_strict(:brick, x: 12, y: 5, w: 10, h: 10)\n"
                   ":ok"),
              ":ok");
    expect_cases({
        {"{ x: 0, y: 0, w: 10, h: 10 }.intersect_rect?({ x: 5, y: 5, w: 10, h: 10 })", "true"},
        {"{ x: 0, y: 0, w: 10, h: 10 }.intersect_rect?({ x: 10, y: 0, w: 10, h: 10 }, 0)", "true"},
        {"$open.intersect_rect?($strict)", "true"},
        {"$strict.intersect_rect?({ x: 0, y: 0, w: 1, h: 1 })", "false"},
        {"[0, 0, 10, 10].intersect_rect?([5, 5, 10, 10])", "true"},
        {"Paddle.new(0, 0, 10, 10).intersect_rect?($open)", "true"},
        {"$open.inside_rect?({ x: 0, y: 0, w: 100, h: 100 })", "true"},
        {"$strict.inside_rect?($open)", "false"},
        {"[1, 1, 2, 2].inside_rect?([0, 0, 10, 10])", "true"},
        {"[1, 1].mark_as_point!.point_inside_circle?([0, 0], 2)", "true"},
        {"Paddle.new(1, 1, 2, 2).inside_rect?([0, 0, 10, 10])", "true"},
        {"$open.rect_center_point", "{:x=>10.0, :y=>10.0}"},
        {"Paddle.new(0, 0, 10, 4).rect_center_point", "{:x=>5.0, :y=>2.0}"},
        {"$open.angle_to({ x: 5, y: 15 })", "90.0"},
        {"$strict.point_inside_circle?({ x: 12, y: 6 }, 2)", "true"},
        {"s = $strict.scale_rect(2); [s.equal?($strict), s.w]", "[true, 20]"},
        {"[0, 0, 10, 10].center_inside_rect([0, 0, 20, 20])", "[5.0, 5.0, 10, 10]"},
        {"$open.find_collisions([$open, $strict, { x: 100, y: 100, w: 1, h: 1 }]).length", "2"},
    });
}

}  // namespace
