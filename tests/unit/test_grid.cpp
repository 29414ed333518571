// The grid: bottom-left and centre origins on the logical canvas, the
// conversions to and from canvas coordinates, the origin handed to the
// renderer, the first-seen device values and the deprecated render names.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script_fixture.hpp"

namespace {

using Case = std::pair<std::string, std::string>;

class GridTest : public ScriptTest {
protected:
    // The base SetUp runs first so the interpreter exists; eval answers with the inspect text of
    // the last value, so ":ok" proves the class definitions ran without raising.
    void SetUp() override {
        ScriptTest::SetUp();
        // A runtime of any canvas size whose draw bridge records grid origins.
        ASSERT_EQ(eval("class RecordingDraw\n"
                       "  attr_reader :grids\n"
                       "  def initialize; @grids = []; end\n"
                       "  def set_grid(*args); @grids << args; end\n"
                       "end\n"
                       "class TestRuntime\n"
                       "  attr_accessor :logical_width, :logical_height, :orientation, :ffi_draw\n"
                       "  def initialize(w, h, orientation)\n"
                       "    @logical_width = w; @logical_height = h; @orientation = orientation\n"
                       "    @ffi_draw = RecordingDraw.new\n"
                       "  end\n"
                       "end\n"
                       ":ok"),
                  ":ok");
    }
};

// Uses the fixture's own $lumo runtime, whose 1280×720 canvas gives these numbers; left, bottom
// and centre come back as floats while right and top pass the runtime's integer width and height
// through.
TEST_F(GridTest, FreshGridHasItsOriginBottomLeft) {
    // The engine's draw bridge has no grid command yet; building still works.
    ASSERT_EQ(eval("$g = Lumo::Grid.new($lumo); $g.class"), "Lumo::Grid");
    // In bottom-left mode origin_y is 720 because canvas y runs down from the top edge, the sign
    // given by SCREEN_Y_DIRECTION; a switch to the mode already in force answers nil.
    expect_cases({
        {"[$g.name, $g.left, $g.right, $g.top, $g.bottom]", "[:bottom_left, 0.0, 1280, 720, 0.0]"},
        {"[$g.center, $g.center_x, $g.center_y, $g.rect]", "[[640.0, 360.0], 640.0, 360.0, [0.0, 0.0, 1280, 720]]"},
        {"[$g.origin_x, $g.origin_y, $g.x, $g.y, $g.left_margin, $g.bottom_margin]", "[0.0, 720, 0, 0, 0.0, 0.0]"},
        {"[$g.w, $g.h, $g.w_half, $g.h_half, $g.orientation]", "[1280, 720, 640.0, 360.0, :landscape]"},
        {"[$g.bottom_right, $g.ffi_draw.equal?($lumo.ffi_draw), Lumo::Grid::SCREEN_Y_DIRECTION]",
         "[[1280, 0.0], true, -1.0]"},
        {"[$g.native_width, $g.native_height, $g.native_scale, $g.native_scale_enum]", "[1280, 720, 1.0, 1.0]"},
        {"$g.origin_bottom_left!", "nil"},
    });
}

TEST_F(GridTest, CentreModeMovesEdgesAndCentre) {
    // A real switch answers the grid itself, so calls can chain.
    ASSERT_EQ(eval("$g = Lumo::Grid.new(TestRuntime.new(1280, 720, :landscape)); $g.origin_center!.equal?($g)"), "true");
    // Centre mode halves each extent around zero: left is -1280/2 = -640.0, and origin_x 640.0 is
    // the canvas x of game x 0.
    expect_cases({
        {"[$g.name, $g.left, $g.right, $g.top, $g.bottom]", "[:center, -640.0, 640.0, 360.0, -360.0]"},
        {"[$g.center, $g.center_x, $g.center_y, $g.rect]", "[[0.0, 0.0], 0.0, 0.0, [-640.0, -360.0, 1280, 720]]"},
        {"[$g.origin_x, $g.origin_y, $g.x, $g.y, $g.left_margin, $g.bottom_margin]", "[640.0, 360.0, 0, 0, 0.0, 0.0]"},
        {"$g.bottom_right", "[640.0, -360.0]"},
        {"$g.bottom_right.equal?($g.bottom_right)", "false"},
        {"$g.origin_center!", "nil"},
        // A reset goes back to bottom-left.
        {"$g.origin_bottom_left!; [$g.name, $g.left, $g.top, $g.center, $g.origin_x, $g.origin_y]",
         "[:bottom_left, 0.0, 720, [640.0, 360.0], 0.0, 720]"},
    });
}

// The cases fit transform_x(x) = origin_x + x and transform_y(y) = origin_y - y, with untransform
// as the inverse: in bottom-left mode transform_y(100) = 720 - 100 = 620; in centre mode
// transform_x(-640) = 640 - 640 = 0 and transform_y(360) = 360 - 360 = 0.
TEST_F(GridTest, TransformsConvertBetweenGameAndCanvas) {
    // Bottom-left grid, so origin is (0, 720).
    ASSERT_EQ(eval("$g = Lumo::Grid.new(TestRuntime.new(1280, 720, :landscape)); :ok"), ":ok");
    // Canvas y grows downwards from the top edge; game y grows upwards.
    expect_cases({
        {"[$g.transform_x(100), $g.transform_y(0), $g.transform_y(100)]", "[100.0, 720.0, 620.0]"},
        {"[$g.untransform_x(100), $g.untransform_y(720), $g.untransform_y(0), $g.untransform_y(620)]",
         "[100.0, 0.0, 720.0, 100.0]"},
        {"$g.origin_center!; [$g.transform_x(0), $g.transform_y(0), $g.transform_x(-640), $g.transform_y(360)]",
         "[640.0, 360.0, 0.0, 0.0]"},
        {"[$g.untransform_x(0), $g.untransform_y(0), $g.untransform_x(1280), $g.untransform_y(720)]",
         "[-640.0, 360.0, 640.0, -360.0]"},
        {"[$g.untransform_x($g.transform_x(-17.5)), $g.untransform_y($g.transform_y(-17.5))]", "[-17.5, -17.5]"},
    });
}

TEST_F(GridTest, RendererLearnsTheOriginOncePerSwitch) {
    // Building the grid already sends one set_grid with origin_x, origin_y and the y direction.
    ASSERT_EQ(eval("$r = TestRuntime.new(1280, 720, :landscape); $g = Lumo::Grid.new($r); $r.ffi_draw.grids"),
              "[[0.0, 720, -1.0]]");
    // Four switches add only two entries, since a repeat of the current mode sends nothing; after
    // a replaced bridge the old one keeps its count of three.
    expect_cases({
        {"$g.origin_center!; $g.origin_center!; $r.ffi_draw.grids", "[[0.0, 720, -1.0], [640.0, 360.0, -1.0]]"},
        {"$g.origin_bottom_left!; $g.origin_bottom_left!; $r.ffi_draw.grids.size", "3"},
        {"$r.ffi_draw.grids.last", "[0.0, 720, -1.0]"},
        // A replaced bridge receives the following switches.
        {"$g.ffi_draw = RecordingDraw.new; $g.origin_center!; [$g.ffi_draw.grids, $r.ffi_draw.grids.size]",
         "[[[640.0, 360.0, -1.0]], 3]"},
    });
}

TEST_F(GridTest, PortraitCanvasAndLiveSizes) {
    // Portrait swaps the sizes: 720 wide, 1280 tall.
    ASSERT_EQ(eval("$r = TestRuntime.new(720, 1280, :portrait); $g = Lumo::Grid.new($r); :ok"), ":ok");
    // After the runtime changes, right still reads 360.0, the half width of 720 stored by the
    // centre switch, while w, h and orientation are read live; origin_bottom_left! then recomputes
    // the edges from 1280×720.
    expect_cases({
        {"[$g.orientation, $g.right, $g.top, $g.center, $g.rect]", "[:portrait, 720, 1280, [360.0, 640.0], [0.0, 0.0, 720, 1280]]"},
        {"$g.origin_center!; [$g.origin_x, $g.origin_y, $g.left, $g.bottom]", "[360.0, 640.0, -360.0, -640.0]"},
        // Width and height follow the runtime; the edges wait for the next switch.
        {"$r.logical_width = 1280; $r.logical_height = 720; $r.orientation = :landscape; "
         "[$g.w, $g.h, $g.w_half, $g.orientation, $g.right]",
         "[1280, 720, 640.0, :landscape, 360.0]"},
        {"$g.origin_bottom_left!; [$g.right, $g.top, $g.origin_y]", "[1280, 720, 720]"},
    });
}

TEST_F(GridTest, DeviceValuesKeepTheFirstSwitch) {
    // The helpers read instance variables directly, so the check needs no accessors for device_*
    // and render_* state.
    ASSERT_EQ(eval("$g = Lumo::Grid.new(TestRuntime.new(1280, 720, :landscape)); "
                   "def device(g); %w[left right top bottom width height].map { |n| g.instance_variable_get(:\"@device_#{n}\") }; end; "
                   "def render(g); %w[width height scale offset_x offset_y].map { |n| g.instance_variable_get(:\"@render_#{n}\") }; end; "
                   ":ok"),
              ":ok");
    // The device values are filled when the grid is built and stay put; the render values stay nil
    // until the first real switch fills them, and a later switch leaves engine-written
    // native_width and native_scale alone while native_height keeps its first value.
    expect_cases({
        {"[device($g), render($g)]", "[[0.0, 1280, 720, 0.0, 1280, 720], [nil, nil, nil, nil, nil]]"},
        {"$g.origin_center!; [device($g), render($g)]", "[[0.0, 1280, 720, 0.0, 1280, 720], [1280, 720, 1.0, 0, 0]]"},
        // Engine-written native values survive later switches.
        {"$g.native_width = 1920; $g.native_scale = 1.5; $g.origin_bottom_left!; [$g.native_width, $g.native_height, $g.native_scale]",
         "[1920, 720, 1.5]"},
    });
}

TEST_F(GridTest, DeprecatedRenderNamesForwardToNativeAndWarn) {
    // Without the log facility the old names still answer.
    ASSERT_EQ(eval("$g = Lumo::Grid.new(TestRuntime.new(1280, 720, :landscape)); $g.render_scale"), "1.0");
    // The recording log_once takes its last positional argument as the message and every earlier
    // one as ids.
    ASSERT_EQ(eval("$once = []; class Object; def log_once(*ids, message); $once << [ids, message]; end; end; :ok"), ":ok");
    // Setters forward too: writing render_width reaches native_width; each of the six old names
    // warns once here.
    expect_cases({
        {"[$g.render_scale, $g.render_width, $g.render_height, $g.render_scale_enum]", "[1.0, 1280, 720, 1.0]"},
        {"$g.render_width = 640; $g.render_scale_enum = 2; [$g.native_width, $g.native_scale_enum]", "[640, 2]"},
        {"$once.map { |ids, message| message }",
         "[\"* WARNING: ~Grid#render_scale is deprecated. Use Grid#native_scale instead.\\n\", "
         "\"* WARNING: ~Grid#render_width is deprecated. Use Grid#native_width instead.\\n\", "
         "\"* WARNING: ~Grid#render_height is deprecated. Use Grid#native_height instead.\\n\", "
         "\"* WARNING: ~Grid#render_scale_enum is deprecated. Use Grid#native_scale_enum instead.\\n\", "
         "\"* WARNING: ~Grid#render_width= is deprecated. Use Grid#native_width= instead.\\n\", "
         "\"* WARNING: ~Grid#render_scale_enum= is deprecated. Use Grid#native_scale_enum= instead.\\n\"]"},
        // One id per old name, so each warning is shown once however often it is used.
        {"$g.render_scale; ids = $once.map { |i, m| i }; [ids.uniq.size, ids.first == ids.last]", "[6, true]"},
    });
}

TEST_F(GridTest, RectAndCentreAreMarkedWhenArraysKnowTheirKinds) {
    // Arrays learn a kind through a module on their singleton class.
    ASSERT_EQ(eval("module RectKind; def kind; :rect; end; end\n"
                   "module PointKind; def kind; :point; end; end\n"
                   "class Array\n"
                   "  def mark_as_rect!; extend(RectKind); end\n"
                   "  def mark_as_point!; extend(PointKind); end\n"
                   "end\n"
                   "$g = Lumo::Grid.new(TestRuntime.new(1280, 720, :landscape)); :ok"),
              ":ok");
    // rect is marked as a rect, center and bottom_right as points, and centre mode keeps the marks
    // on freshly built arrays.
    expect_cases({
        {"[$g.rect.kind, $g.center.kind, $g.bottom_right.kind]", "[:rect, :point, :point]"},
        {"$g.origin_center!; [$g.rect.kind, $g.center.kind, $g.rect]", "[:rect, :point, [-640.0, -360.0, 1280, 720]]"},
    });
}

TEST_F(GridTest, NumbersMeasureFromTheEdgesOfTheRuntimesGrid) {
    // The Numeric helpers measure from the edges of $lumo.args.grid: bottom-left gives 10.from_top
    // = 720 - 10 = 710 and Numeric.from_top(2.5) = 717.5; after origin_center! the same call gives
    // 360 - 10 = 350.0 and from_left gives -640 + 10 = -630.0.
    expect_cases({
        {"[10.from_top, 10.from_right, 10.from_left, 10.from_bottom, Numeric.from_top(2.5)]",
         "[710, 1270, 10.0, 10.0, 717.5]"},
        {"$lumo.args.grid.origin_center!; [10.from_top, 10.from_right, 10.from_left, 10.from_bottom]",
         "[350.0, 630.0, -630.0, -350.0]"},
    });
}

}  // namespace
