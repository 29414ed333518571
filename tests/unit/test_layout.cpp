// Lumo::Layout: the cell grid in landscape and portrait, the
// options of rect, groups, points, the single measurements, font sizes,
// the memoised rects and debug primitives, and args.layout.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

// Every test shares two layouts: $l, 1280×720 landscape, and $p, 720×1280 portrait. It also shares
// xywh, which cuts a rect Hash down to [x, y, w, h].
class LayoutTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // eval returns the inspected value of the script's last expression, so :ok shows the whole
        // setup ran without raising.
        ASSERT_EQ(eval("$l = Lumo::Layout.new(1280, 720, 16, 9, :landscape)\n"
                       "$p = Lumo::Layout.new(720, 1280, 9, 16, :portrait)\n"
                       "def xywh(r); [r[:x], r[:y], r[:w], r[:h]]; end\n"
                       ":ok"),
                  ":ok");
    }
};

// $layout and $lumo.args.layout must be the very same object: a landscape grid of 12 rows by 24
// columns.
TEST_F(LayoutTest, ArgsCarryTheRuntimesLayout) {
    expect_cases({
        {"$lumo.args.layout.class", "Lumo::Layout"},
        {"$layout.equal?($lumo.args.layout)", "true"},
        {"$lumo.args.layout.rect(row: 0, col: 0)[:x]", "20"},
        {"[$layout.row_count, $layout.col_count]", "[12, 24]"},
    });
}

// Columns step right by 52 (48 cell plus 4 gutter) from the outer gutter of 20, so col 23 sits at
// 20 + 23·52 = 1216. Rows step down by 52, with y as the rect's lower edge: row 0 has y 617 and
// row 11 has 617 − 11·52 = 45. A size of n cells is n·48 + (n − 1)·4, so w: 2 is 100, and h: 5
// capped at max_height 3 is 152. w: 0.5 gives 24 − 2 = 22, centred at 20 + 11 = 31.0.
TEST_F(LayoutTest, LandscapeCells) {
    expect_cases({
        {"$l.rect(row: 0, col: 0)",
         "{:x=>20, :y=>617, :w=>48, :h=>48, :center_x=>44, :center_y=>641, :center=>{:x=>44, :y=>641}}"},
        {"xywh($l.rect(row: 11, col: 23))", "[1216, 45, 48, 48]"},
        {"$l.rect(row: 0, col: 0, w: 2, h: 2)",
         "{:x=>20, :y=>565, :w=>100, :h=>100, :center_x=>70, :center_y=>615, :center=>{:x=>70, :y=>615}}"},
        {"xywh($l.rect)", "[20, 617, 48, 48]"},
        {"xywh($l.rect(row_from_bottom: 0))", "[20, 45, 48, 48]"},
        {"xywh($l.rect(col_from_right: 0))", "[1216, 617, 48, 48]"},
        {"xywh($l.rect(row: 3, row_from_bottom: 1, col_from_right: 2))", "[1112, 97, 48, 48]"},
        {"xywh($l.rect(row: 0, col: 0, include_row_gutter: true))", "[16, 617, 56, 48]"},
        {"xywh($l.rect(row: 0, col: 0, include_col_gutter: true))", "[20, 613, 48, 56]"},
        // The -4 of a zero-cell width is clamped.
        {"xywh($l.rect(w: 0))", "[20, 617, 0, 48]"},
        {"$l.rect(w: 0, h: 0)[:center]", "{:x=>20, :y=>669}"},
        {"$l.rect(h: 5, max_height: 3)[:h]", "152"},
        {"$l.rect(max_height: 3)[:h]", "48"},
        {"$l.rect(w: 6, max_width: 2)[:w]", "100"},
        {"xywh($l.rect(row: 1, col: 1, dx: 3, dy: -2))", "[75, 563, 48, 48]"},
        // Odd sizes centre with integer division.
        {"$l.rect(w: 0.5)[:center_x]", "31.0"},
    });
}

// Option Hashes merge left to right, so the later row: 3 wins and gives x 124, y 617 − 3·52 = 461.
// Keys in merge: overwrite the computed ones, and extra keys such as text pass through.
TEST_F(LayoutTest, OptionsMergeAndMergeKeysWin) {
    expect_cases({
        {"xywh($l.rect({ row: 1 }, { col: 2 }, { row: 3 }))", "[124, 461, 48, 48]"},
        {"$l.rect(row: 0, col: 0, merge: { x: 1, text: 'a' })",
         "{:x=>1, :y=>617, :w=>48, :h=>48, :center_x=>44, :center_y=>641, :center=>{:x=>44, :y=>641}, :text=>\"a\"}"},
        // One Hash is read as it is (not copied).
        {"o = { row: 2 }; $l.rect(o); o", "{:row=>2}"},
    });
}

// calc_col_offset centres count groups of w columns: (24 − 4·2) / 2 = 8.0. calc_row_offset does
// the same over 12 rows, (12 − 2·3) / 2 = 3.0, or 12 / 2 = 6.0 with nothing given. rect_center
// puts the first rect's centre on the second's: 10 + 20/2 − 100/2 = −30.0.
TEST_F(LayoutTest, SingleMeasurements) {
    expect_cases({
        {"$l.w(3)", "152"},
        {"$l.h(1)", "48"},
        {"[$l.row(0), $l.row(1), $l.col(0), $l.col(1)]", "[669, 617, 20, 72]"},
        {"[$l.row_from_bottom(0), $l.col_from_right(0)]", "[97, 1216]"},
        {"[$l.row_max_index, $l.col_max_index, $l.cell_height, $l.cell_width, $l.gutter_height, $l.gutter_width, $l.outer_gutter]",
         "[11, 23, 48, 48, 4, 4, 20]"},
        {"$l.calc_col_offset(count: 4, w: 2)", "8.0"},
        {"$l.calc_row_offset(length: 2, h: 3)", "3.0"},
        {"$l.calc_row_offset", "6.0"},
        {"$l.rect_center({ w: 100, h: 50 }, { x: 10, y: 10, w: 20, h: 10 })", "{:x=>-30.0, :y=>-10.0, :w=>100, :h=>50}"},
        {"begin; $l.w; rescue ArgumentError => e; e.class; end", "ArgumentError"},
        {"$l.w = 1000; $l.h = 500; $l.serialize.values_at(:w, :h)", "[1000, 500]"},
    });
}

// In portrait the grid turns to 24 rows by 12 columns, and the wider gutters move to the sides.
// control_rect is the screen minus 52 left and right and 20 top and bottom. Centring four
// two-column groups leaves (12 − 8) / 2 = 2.0.
TEST_F(LayoutTest, Portrait) {
    expect_cases({
        {"[$p.row_count, $p.col_count, $p.gutter_left, $p.gutter_right, $p.gutter_top, $p.gutter_bottom]",
         "[24, 12, 52, 52, 20, 20]"},
        {"xywh($p.rect(row: 0, col: 0))", "[52, 1209, 48, 48]"},
        {"xywh($p.rect(row_from_bottom: 0, col_from_right: 0))", "[624, 13, 48, 48]"},
        {"$p.control_rect", "{:x=>52, :y=>20, :w=>616, :h=>1240}"},
        {"$p.calc_col_offset(count: 4, w: 2)", "2.0"},
        // Anything but :portrait is landscape.
        {"Lumo::Layout.new(1280, 720, 16, 9, :sideways).col_count", "24"},
    });
}

// control_rect, logical_rect and safe_rect are built once. After w and gutter_left change,
// control_rect is the same object with w 1240 (1280 − 2·20), and logical_rect still says 1280.
// logical_rect and safe_rect hold equal values but are distinct objects.
TEST_F(LayoutTest, FixedRectsAreMemoised) {
    expect_cases({
        {"$l.logical_rect", "{:x=>0, :y=>0, :w=>1280, :h=>720}"},
        {"$l.safe_rect", "{:x=>0, :y=>0, :w=>1280, :h=>720}"},
        {"$l.control_rect", "{:x=>20, :y=>52, :w=>1240, :h=>616}"},
        {"$l.logical_rect.equal?($l.safe_rect)", "false"},
        {"a = $l.control_rect; $l.w = 2000; $l.gutter_left = 0; [$l.control_rect.equal?(a), $l.control_rect[:w], $l.logical_rect[:w]]",
         "[true, 1240, 1280]"},
        {"$l.rect_defaults",
         "{:row=>nil, :col=>nil, :h=>1, :w=>1, :dx=>0, :dx_ratio=>1, :dy=>0, :dy_ratio=>1, :dh_ratio=>1, :dw_ratio=>1, "
         ":merge=>nil, :rect=>:control_rect}"},
    });
}

// The first element takes the given row and col, and each later one moves by drow and dcol: with
// dcol 3 the second element lands at col 5, x 20 + 5·52 = 280. Alignment shifts a text label by
// its width: with 100 px, centred gives 70.0 and right gives 120, while a path-only element stays
// at 20. col_offset 8.0 gives x 436.0, and row offset (12 − 1)/2 = 5.5 gives y 617 − 5.5·52 =
// 331.0.
TEST_F(LayoutTest, Groups) {
    expect_cases({
        // Size 0 unless given; one step of drow/dcol between elements; the
        // element's own keys win.
        {"$l.rect_group(row: 1, col: 2, dcol: 3, w: 2, h: 1, group: [{ id: :a }, { id: :b, y: 5 }]).map { |r| [r[:id], r[:x], r[:y], r[:w]] }",
         "[[:a, 124, 565, 100], [:b, 280, 5, 100]]"},
        {"$l.rect_group(group: [{}, {}], drow: 1).map { |r| [r[:x], r[:y], r[:w], r[:h]] }",
         "[[20, 669, 0, 0], [20, 617, 0, 0]]"},
        {"$l.rect_group(row_from_bottom: 0, col_from_right: 1, group: [{}]).map { |r| [r[:x], r[:y]] }", "[[1164, 97]]"},
        // The element's layout Hash adds options; the running values win.
        {"$l.rect_group(row: 0, col: 0, w: 1, h: 1, group: [{ layout: { dx: 7, col: 9 } }])[0].values_at(:x, :layout)",
         "[27, {:dx=>7, :col=>9}]"},
        {"$l.rect_group(row: 0, col: 0, w: 1, h: 1, merge: { r: 9 }, group: [{}])[0][:r]", "9"},
        // Centred and right-aligned labels sit at the centre or right edge.
        {"$l.rect_group(col: 0, w: 2, h: 1, group: [{ text: 'a' }, { text: 'b', alignment_enum: 1 }, { text: 'c', alignment_enum: 2 }, "
         "{ path: 'p', alignment_enum: 2 }]).map { |r| r[:x] }",
         "[20, 70.0, 120, 20]"},
        {"$l.rect_group(col_offset: { count: 4, w: 2 }, row_offset: { count: 1 }, dcol: 2, w: 2, h: 1, group: [{}, {}]).map { |r| [r[:x], r[:y]] }",
         "[[436.0, 331.0], [540.0, 331.0]]"},
    });
}

// The anchors pick a spot in the cell: x = 72 + 0.5·48 = 96.0, and row_anchor 1 lifts y to the
// cell's top, 565 + 48 = 613. point writes w: 1, h: 1 and defaults for row and col back into the
// given Hash, replacing a w already there.
TEST_F(LayoutTest, Points) {
    expect_cases({
        {"o = { row: 1, col: 1, col_anchor: 0.5, row_anchor: 1 }; r = $l.point(o); [r[:x], r[:y], r[:w], r[:center_x], o[:w], o[:h]]",
         "[96.0, 613, 48, 96, 1, 1]"},
        {"o = { w: 5 }; r = $l.point(o); [r[:x], r[:y], r[:w], o]", "[20, 617, 48, {:w=>1, :h=>1, :row=>0, :col=>0}]"},
        {"$l.point.values_at(:x, :y)", "[20, 617]"},
    });
}

// lg, med, sm and xs are 0.8, 0.7, 0.6 and 0.5 of font_size_cell; for example, 36.00009 · 0.8 ≈
// 28.80007. font_relative_size_enum gives the same value for 0 and −2, and three times as much for
// 3 as for 1.
TEST_F(LayoutTest, FontSizes) {
    expect_cases({
        {"$l.font_px_to_pt(20)", "15"},
        {"$l.font_pt_to_px(16).round(6)", "21.333328"},
        {"$l.font_size_cell.round(5)", "36.00009"},
        {"[$l.font_size_xl == $l.font_size_cell, $l.font_size_med == $l.font_size]", "[true, true]"},
        {"[$l.font_size_lg, $l.font_size_med, $l.font_size_sm, $l.font_size_xs].map { |s| s.round(5) }",
         "[28.80007, 25.20006, 21.60005, 18.00005]"},
        {"[$l.font_relative_size_enum(0), $l.font_relative_size_enum(-2)].map { |s| s.round(6) }", "[1.145457, 1.145457]"},
        {"($l.font_relative_size_enum(3) / $l.font_relative_size_enum(1)).round(6)", "3.0"},
    });
}

// debug_primitives is indexed [col][row], with a border and a label per cell. Each label sits at
// its cell's centre (124 + 24 = 148.0) with the text row,col. Once built, the array is returned
// again and new options are ignored until reset.
TEST_F(LayoutTest, DebugPrimitivesAreMemoisedUntilReset) {
    expect_cases({
        {"d = $l.debug_primitives; [d.length, d[0].length, d[23][11].length]", "[24, 12, 2]"},
        {"border, label = $l.debug_primitives[2][1]; [border[:primitive_marker], border[:x], border[:y], border[:w]]",
         "[:border, 124, 565, 48]"},
        {"label = $l.debug_primitives[2][1][1]; label.values_at(:primitive_marker, :x, :y, :text, :size_enum, :vertical_alignment_enum, :alignment_enum)",
         "[:label, 148.0, 589.0, \"1,2\", -3, 1, 1]"},
        {"$l.debug_primitives({ r: 255 }).equal?($l.debug_primitives)", "true"},
        {"$l.debug_primitives[0][0][0].key?(:r)", "false"},
        {"$l.reset; $l.debug_primitives({ r: 255 })[0][0].map { |p| p[:r] }", "[255, 255]"},
        {"$p.debug_primitives.length", "12"},
    });
}

// serialize lists the constructor's arguments plus the derived gutters, cell size and gutter. to_s
// and inspect both print that Hash.
TEST_F(LayoutTest, SerialisesItsSettings) {
    expect_cases({
        {"$l.serialize",
         "{:w=>1280, :h=>720, :ratio_w=>16, :ratio_h=>9, :orientation=>:landscape, :gutter_left=>20, :gutter_right=>20, "
         ":gutter_top=>52, :gutter_bottom=>52, :cell_size=>48, :gutter=>4}"},
        {"$l.to_s == $l.serialize.to_s && $l.inspect == $l.to_s", "true"},
    });
}

// n.to_layout_row matches row(n) on the runtime layout; with h: 1 it gives the rect's y instead,
// 617 for row 0.
TEST_F(LayoutTest, NumberHelpersWorkOnTheRuntimesLayout) {
    expect_cases({
        {"[0.to_layout_row, 1.to_layout_row, 0.to_layout_row(h: 1)]", "[669, 617, 617]"},
        {"[0.to_layout_col, 1.to_layout_col, 23.to_layout_col(w: 1)]", "[20, 72, 1216]"},
        {"[3.to_layout_w, 1.to_layout_h]", "[152, 48]"},
        {"[0.to_layout_row_from_bottom, 0.to_layout_col_from_right]", "[97, 1216]"},
    });
}

}  // namespace
