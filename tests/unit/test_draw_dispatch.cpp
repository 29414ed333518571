// The frame walk on a real interpreter with the script layer: what a tick's
// outputs turn into, read back from the frame as record summaries.
#include <SDL.h>

#include <string>
#include <vector>

#include "engine/core/command_buffer.hpp"
#include "engine/logging/log.hpp"
#include "engine/render/draw_commands.hpp"
#include "engine/render/draw_dispatch.hpp"
#include "engine/render/frame_executor.hpp"
#include "script_fixture.hpp"

namespace {

// Readers for every field from a hash, through method_missing: an object
// primitive that reaches the runtime's draw_* methods (or the walk's object
// line path) with exactly the fields a hash would give.
const char* kFieldObject = R"(
class FieldObject
  def initialize(fields); @fields = fields; end
  def method_missing(name, *args); @fields[name]; end
  def primitive_marker; @fields[:primitive_marker]; end
  def to_s; "FieldObject#{@fields}"; end
end
class HashDrawer
  def initialize(fields); @fields = fields; end
  def draw_override(ffi); ffi.draw_sprite_hash(@fields); end
end
class RaisingSolid
  def primitive_marker; :solid; end
  def w; 1; end
  def h; 1; end
  def x; raise ArgumentError, "no x today"; end
end
nil
)";

// Fixture over the script interpreter and host: owns the CommandBuffer that each walk fills, and
// lends it to host.current_frame only while a tick's script or the walk is running.
class DrawDispatch : public ScriptTest {
protected:
    // Clears the walk's failure throttle and drops any queued log entries, so the counts in
    // logged() and the throttle test start at zero for each test. Then it loads the helper
    // classes, whose script ends in nil, so a clean load evaluates to "nil".
    void SetUp() override {
        ScriptTest::SetUp();
        draw_dispatch_reset_log_throttle();
        log_free_entries(log_take_all());
        ASSERT_EQ(eval(kFieldObject), "nil");
    }
    // The host pointer is cleared before the buffer data is freed, so the host is not left
    // pointing at memory that SDL_free releases on the next line.
    void TearDown() override {
        host.current_frame = nullptr;
        SDL_free(frame_.data);
        ScriptTest::TearDown();
    }

    // Runs code as the tick would (the frame open for records), then the
    // walk, and returns every record of the frame as its summary line.
    std::vector<std::string> walk(const std::string& code) {
        // Each walk starts from an emptied buffer with two i32 header words: a leading 0 and
        // kFrameFormatVersion. They are written before any script runs, so records from the tick
        // and from the walk follow them.
        command_buffer_reset(&frame_);
        command_buffer_write_i32(&frame_, 0);
        command_buffer_write_i32(&frame_, kFrameFormatVersion);
        // While the script runs, the frame is attached, so runtime helpers called in the tick
        // write their requests into it. These are the cursor and fullscreen lines that walk()
        // returns ahead of the pass block.
        host.current_frame = &frame_;
        std::string result = eval(code);
        // eval hands back a script exception as text containing "raised:". A failing tick
        // therefore fails the test, but the walk below still runs on whatever the script left
        // behind.
        EXPECT_EQ(result.find("raised:"), std::string::npos) << result;
        // The walk runs with the frame still attached. It is detached right after, so evals made
        // later in a test, outside walk(), have no frame to write into.
        draw_dispatch_frame(&host, &frame_);
        host.current_frame = nullptr;
        std::vector<std::string> lines;
        // Reads records until the reader stops. Any status other than End fails the test and
        // prints the reader's error text; error() may be null, hence the fallback to an empty
        // string.
        DrawFrameReader reader(&frame_);
        DrawRecord record;
        DrawReadStatus status;
        while ((status = reader.next(&record)) == DrawReadStatus::Record) lines.push_back(draw_record_summary(record));
        EXPECT_EQ(status, DrawReadStatus::End) << (reader.error() ? reader.error() : "");
        return lines;
    }

    // The same for a tick that draws only into the main output: the per-tick
    // collections emptied first and the main output appended as the last
    // pass, as the tick pipeline does. Only the records drawn inside passes
    // are returned.
    std::vector<std::string> drawn(const std::string& code) {
        // The tick text clears passes and both non-static collections before the test code, so
        // nothing carries over from an earlier drawn() call. Static collections are not cleared
        // and persist from frame to frame, which the static-sprite and paused-failure tests rely
        // on. A trailing nil makes a clean run evaluate to "nil".
        std::vector<std::string> out;
        std::string tick = "$args.passes.clear\n$args.outputs.clear_non_static\n"
                           "$args.outputs.clear_non_static_reserved\n" +
                           code + "\n$args.outputs.tick\n$args.passes << $args.outputs\nnil";
        // Keeps only lines starting with "[", the per-pass records tagged with their pass index,
        // and drops "[n] end_pass". For example, "[0] solid x=1 ..." is kept, while "pass_block
        // count=1 ..." and "pass 0 clear=..." are dropped.
        for (auto& line : walk(tick)) {
            if (line.rfind("[", 0) == 0 && line.find("end_pass") == std::string::npos) out.push_back(line);
        }
        return out;
    }

    // Messages logged since the last call that contain the text.
    std::vector<std::string> logged(const std::string& needle) {
        // log_take_all hands over the whole queued list, so each call sees only messages logged
        // since the previous call or since SetUp. Messages are copied into strings before the list
        // is freed.
        std::vector<std::string> out;
        LogEntry* entries = log_take_all();
        for (LogEntry* e = entries; e; e = e->next) {
            std::string message = e->message;
            if (message.find(needle) != std::string::npos) out.push_back(message);
        }
        log_free_entries(entries);
        return out;
    }

    // Reused by every walk() in a test; reset at the start of each walk and freed once in
    // TearDown.
    CommandBuffer frame_;
};

// ---- Walk order -------------------------------------------------------------------------

TEST_F(DrawDispatch, KindOrderDecidesStackingAndPrimitivesKeepPushOrder) {
    // Pushed in the opposite of the walk order on purpose.
    auto lines = drawn(R"(
o = $args.outputs
o.static_reserved << { x: 16, y: 0, w: 1, h: 1, primitive_marker: :solid }
o.reserved << { x: 15, y: 0, w: 1, h: 1, primitive_marker: :solid }
o.static_debug << { x: 14, y: 0, w: 1, h: 1, primitive_marker: :solid }
o.debug << { x: 13, y: 0, w: 1, h: 1, primitive_marker: :solid }
o.static_borders << { x: 12, y: 0, w: 1, h: 1 }
o.borders << { x: 11, y: 0, w: 1, h: 1 }
o.static_lines << { x: 10, y: 0, x2: 1, y2: 1 }
o.lines << { x: 9, y: 0, x2: 1, y2: 1 }
o.static_labels << { x: 8, y: 0, text: "s" }
o.labels << { x: 7, y: 0, text: "l" }
o.static_primitives << { x: 6, y: 0, w: 1, h: 1, path: "sp" }
o.primitives << { x: 5, y: 0, x2: 1, y2: 1, primitive_marker: :line }
o.primitives << { x: 5, y: 1, w: 1, h: 1, path: "p2" }
o.primitives << [5, 2, 1, 1].solid
o.primitives << { x: 5, y: 3, text: "p4" }
o.static_sprites << { x: 4, y: 0, w: 1, h: 1, path: "ss" }
o.sprites << { x: 3, y: 0, w: 1, h: 1, path: "s" }
o.static_solids << { x: 2, y: 0, w: 1, h: 1 }
o.solids << { x: 1, y: 0, w: 1, h: 1 }
)");
    // Reduces each record to "kind x". For "[0] solid x=1 y=0 w=1 ...", substr(4) skips "[0] ",
    // the kind runs up to the next space ("solid"), and x runs from after " x=" up to the next
    // space ("1"). This assumes a one-digit pass index.
    std::vector<std::string> kinds_and_x;
    for (const auto& line : lines) {
        std::string kind = line.substr(4, line.find(' ', 4) - 4);
        auto at = line.find(" x=");
        kinds_and_x.push_back(kind + " " + line.substr(at + 3, line.find(' ', at + 3) - at - 3));
    }
    // Each x value marks the collection it came from, so the expected list is the walk order:
    // solids, sprites, primitives, labels, lines, borders, debug, reserved, each non-static
    // collection before its static counterpart. Inside primitives, the four entries keep their
    // push order whatever their markers. Borders and lines with no marker still draw as their
    // collection's kind.
    EXPECT_EQ(kinds_and_x, (std::vector<std::string>{
                               "solid 1", "solid 2", "sprite 3", "sprite 4",
                               "line 5", "sprite 5", "solid 5", "label 5",  // primitives: push order
                               "sprite 6", "label 7", "label 8", "line 9", "line 10", "border 11", "border 12",
                               "solid 13", "solid 14",  // debug, in a development build
                               "solid 15", "solid 16"}))
        << ::testing::PrintToString(lines);
}

// With host.production set, both debug collections are skipped, while reserved still draws. The
// expected record also shows the solid defaults: opaque black, blend 1.
TEST_F(DrawDispatch, ProductionBuildsSkipDebugOutput) {
    host.production = true;
    auto lines = drawn(R"(
$args.outputs.debug << { x: 1, y: 1, w: 1, h: 1, primitive_marker: :solid }
$args.outputs.static_debug << { x: 2, y: 1, w: 1, h: 1, primitive_marker: :solid }
$args.outputs.reserved << { x: 3, y: 1, w: 1, h: 1, primitive_marker: :solid }
)");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "[0] solid x=3 y=1 w=1 h=1 rgba=0,0,0,255 blend=1");
}

// Not drawn(): header lines are kept here. The render target named :minimap becomes pass 0, with
// its width, height, flags and its own sprite. The main output is pass 1, with no target and a
// size of 1280x720. The main sprite refers to the target by the symbol path :minimap, which reads
// back as "minimap".
TEST_F(DrawDispatch, RenderTargetsComeFirstWithTheirHeadersAndTheMainOutputLast) {
    auto lines = walk(R"(
rt = $args.outputs[:minimap]
rt.width = 64
rt.height = 32
rt.transient = true
rt.clear_before_render = false
rt.background_color = [1, 2, 3, 4]
rt.sprites << { x: 1, y: 2, w: 3, h: 4, path: "tile" }
$args.outputs.sprites << { x: 0, y: 0, w: 64, h: 32, path: :minimap }
$args.outputs.tick
$args.passes << $args.outputs
nil
)");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "pass_block count=2 screenshot=0",
                         // Outside a running game the clear colour reads black.
                         "pass 0 clear=0,0,0,0 target=\"minimap\" size=64x32 transient=1 clear_before_render=0",
                         "[0] sprite path=\"tile\" x=1 y=2 w=3 h=4 angle=0 rgba=255,255,255,255 tile=0,0,-1,-1 "
                         "source=0,0,-1,-1 flip=0,0 anchor=0.5,0.5 blend=1 scale=100",
                         "[0] end_pass",
                         "pass 1 clear=0,0,0,0 target=- size=1280x720 transient=0 clear_before_render=1",
                         "[1] sprite path=\"minimap\" x=0 y=0 w=64 h=32 angle=0 rgba=255,255,255,255 tile=0,0,-1,-1 "
                         "source=0,0,-1,-1 flip=0,0 anchor=0.5,0.5 blend=1 scale=100",
                         "[1] end_pass",
                     }));
}

// Only "good" uploads: 2x1 pixels at 4 bytes each gives bytes=8. "short" needs 2x2 = 4 pixels but
// has 3, and "empty" is given no size or pixels; neither appears in any line. The screenshot takes
// r and a from the hash, leaves g and b at 0, and is written after the passes.
TEST_F(DrawDispatch, PixelArraysUploadBeforeThePassesAndScreenshotsFollowThem) {
    auto lines = walk(R"(
good = $args.pixel_array(:good)
good.width = 2
good.height = 1
good.pixels = [0xFF0000FF, 0xFF00FF00]
short = $args.pixel_array(:short)
short.width = 2
short.height = 2
short.pixels = [1, 2, 3]
$args.pixel_array(:empty)
$args.outputs.screenshots << { x: 1, y: 2, w: 3, h: 4, path: "shot.png", r: 9, a: 7 }
$args.passes << $args.outputs
nil
)");
    // The indexed checks below need the upload, the block header, at least one pass record,
    // end_pass and the screenshot.
    ASSERT_GE(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.front(), "pixel_upload name=\"good\" size=2x1 bytes=8");
    EXPECT_EQ(lines[1], "pass_block count=1 screenshot=1");
    EXPECT_EQ(lines.back(), "screenshot path=\"shot.png\" x=1 y=2 w=3 h=4 tolerance=0 key=9,0,0,7");
    EXPECT_EQ(lines[lines.size() - 2], "[0] end_pass");
    for (const auto& line : lines) EXPECT_EQ(line.find("short"), std::string::npos) << line;
}

// A singleton primitives method on $lumo takes over from the collection walk for the pass. The
// solid pushed to outputs.solids is not drawn; only the record from ffi_draw.draw_solid appears.
TEST_F(DrawDispatch, ARuntimePrimitivesMethodReplacesTheCollectionWalk) {
    auto lines = drawn(R"(
def $lumo.primitives(pass)
  ffi_draw.draw_solid(7, 7, 7, 7, 1, 2, 3, 4)
end
$args.outputs.solids << { x: 1, y: 1, w: 1, h: 1 }
)");
    EXPECT_EQ(lines, (std::vector<std::string>{"[0] solid x=7 y=7 w=7 h=7 rgba=1,2,3,4 blend=1"}));
}

// ---- One rule on both paths ----------------------------------------------------------------

// Every form a sprite can take must draw the same record for the same
// fields: hashes, open entities and strict entities are read natively, the
// object form goes through $lumo.draw_sprite.
TEST_F(DrawDispatch, SpriteFormsAgreeOnTrianglesAndFields) {
    // Each case is a field set and the single record every form below must draw. In order: plain
    // defaults; every field, with a symbol path; a triangle with a texture and source points when
    // w and h are both absent; a triangle with no path, which gets "pixel" and zero sources; and a
    // sprite with w but no h, where x2 and source_x3 are ignored.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{ x: 1, y: 2, w: 3, h: 4, path: 'p.png' }",
         "[0] sprite path=\"p.png\" x=1 y=2 w=3 h=4 angle=0 rgba=255,255,255,255 tile=0,0,-1,-1 source=0,0,-1,-1 "
         "flip=0,0 anchor=0.5,0.5 blend=1 scale=100"},
        {"{ x: 1, y: 2, w: 3, h: 4, path: :sym, angle: 45, a: 128, r: 1, g: 2, b: 3, tile_x: 1, tile_y: 2, "
         "tile_w: 3, tile_h: 4, flip_horizontally: 1, flip_vertically: nil, angle_anchor_x: 0.25, "
         "angle_anchor_y: 0.75, source_x: 5, source_y: 6, source_w: 7, source_h: 8, blendmode_enum: 2 }",
         "[0] sprite path=\"sym\" x=1 y=2 w=3 h=4 angle=45 rgba=1,2,3,128 tile=1,2,3,4 source=5,6,7,8 flip=1,0 "
         "anchor=0.25,0.75 blend=2 scale=100"},
        // w and h both missing: a textured triangle.
        {"{ x: 0, y: 1, x2: 10, y2: 20, x3: 30, y3: 2, path: 't.png', r: 9, source_x: 1, source_y: 2, "
         "source_x2: 3, source_y2: 4, source_x3: 5, source_y3: 6 }",
         "[0] triangle points=0,1,10,20,30,2 rgba=9,255,255,255 path=\"t.png\" source=1,2,3,4,5,6 blend=1 scale=100"},
        {"{ x: 0, y: 1, x2: 10, y2: 20, x3: 30, y3: 2 }",
         "[0] triangle points=0,1,10,20,30,2 rgba=255,255,255,255 path=\"pixel\" source=0,0,0,0,0,0 blend=1 "
         "scale=100"},
        // source_x3 plays no part once a size is given; h nil is height 0.
        {"{ x: 1, y: 1, w: 5, x2: 2, source_x3: 4, path: 'q' }",
         "[0] sprite path=\"q\" x=1 y=1 w=5 h=0 angle=0 rgba=255,255,255,255 tile=0,0,-1,-1 source=0,0,-1,-1 "
         "flip=0,0 anchor=0.5,0.5 blend=1 scale=100"},
    };
    // Each form contains the placeholder FIELDS exactly once. The FieldObject forms reach the
    // fields through method_missing, and HashDrawer draws the same hash through its draw_override.
    const char* forms[] = {
        "$args.outputs.sprites << FIELDS",
        "$args.outputs.sprites << $args.state.new_entity(:s, FIELDS)",
        "$args.outputs.sprites << $args.state.new_entity_strict(:s, FIELDS)",
        "$args.outputs.sprites << FieldObject.new(FIELDS)",
        "$args.outputs.primitives << FieldObject.new(FIELDS.merge(primitive_marker: :sprite))",
        "$args.outputs.primitives << FIELDS.merge(primitive_marker: :sprite)",
        // FFI::Draw#draw_sprite_hash, the script layer's own hash reader.
        "$args.outputs.sprites << HashDrawer.new(FIELDS)",
    };
    for (const auto& [fields, expected] : cases) {
        for (const char* form : forms) {
            std::string code = form;
            // Replaces the first "FIELDS", whose length is 6, with the case's field literal.
            code.replace(code.find("FIELDS"), 6, fields);
            auto lines = drawn(code);
            EXPECT_EQ(lines, std::vector<std::string>{expected}) << code;
        }
    }
    // Across 5 cases times 7 forms, 35 draws in all, no conversion failure may be logged.
    EXPECT_TRUE(logged("Failed to convert").empty());
}

// Line end points: start + size, a missing or ~0 size counting as 1,
// each end on its own; hash, open-entity and object lines are read natively,
// arrays and mixed-collection objects through $lumo.draw_line.
TEST_F(DrawDispatch, LineFormsAgreeOnEndPoints) {
    // Worked ends: {x:10, y:20, w:10} gives x2 = 10+10 = 20, and y2 = 20+1 = 21 because a missing
    // h counts as 1. w: 0.00001 counts as 1, so x2 = 1. A negative w is kept: 1.5 + (-4) = -2.5.
    // An explicit x2 or y2 is used as given, and each end is worked out on its own.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{ x: 10, y: 20, w: 10 }", "x=10 y=20 x2=20 y2=21"},
        {"{ x: 500, y: 20, w: 10, h: 0 }", "x=500 y=20 x2=510 y2=21"},
        {"{ x: 10, y: 20, x2: 50 }", "x=10 y=20 x2=50 y2=21"},
        {"{ x: 10, y: 20, y2: 7, w: 3 }", "x=10 y=20 x2=13 y2=7"},
        {"{ x: 0, y: 0, w: 0.00001, h: 5 }", "x=0 y=0 x2=1 y2=5"},
        {"{ x: 1.5, y: 2, w: -4, r: 1, g: 2, b: 3, a: 4, blendmode_enum: 0 }", "x=1.5 y=2 x2=-2.5 y2=3"},
    };
    const char* forms[] = {
        "$args.outputs.lines << FIELDS",
        "$args.outputs.lines << $args.state.new_entity(:l, FIELDS)",
        "$args.outputs.lines << FieldObject.new(FIELDS)",
        "$args.outputs.primitives << FIELDS.merge(primitive_marker: :line)",
        "$args.outputs.primitives << FieldObject.new(FIELDS.merge(primitive_marker: :line))",
    };
    for (const auto& [fields, ends] : cases) {
        // Only the last case sets colour and blendmode_enum 0. Every other case expects the line
        // defaults: opaque black, blend 1.
        bool coloured = fields.find("r: 1") != std::string::npos;
        std::string expected =
            "[0] line " + ends + (coloured ? " rgba=1,2,3,4 blend=0" : " rgba=0,0,0,255 blend=1");
        for (const char* form : forms) {
            std::string code = form;
            code.replace(code.find("FIELDS"), 6, fields);
            EXPECT_EQ(drawn(code), std::vector<std::string>{expected}) << code;
        }
    }
    // Arrays carry end points only.
    EXPECT_EQ(drawn("$args.outputs.lines << [1, 2, 3, 4, 5, 6, 7, 8]"),
              std::vector<std::string>{"[0] line x=1 y=2 x2=3 y2=4 rgba=5,6,7,8 blend=1"});
    EXPECT_TRUE(logged("Failed to convert").empty());
}

TEST_F(DrawDispatch, SolidsLabelsAndBordersUseTheirReaders) {
    // Solids accept x1 for x, while sprites ignore it and read x=0. A solid with a third point
    // draws a "pixel" triangle. A missing h is 0 for solids, where lines use 1. The ninth array
    // element of a solid is its blend. A nil label text becomes "", and a nil
    // vertical_alignment_enum becomes 2. The label array order is x, y, text, size, align, r, g,
    // b, a, font, valign, blend.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Solids read through the hash readers (x1 stands in for x) ...
        {"$args.outputs.solids << { x1: 5, y: 1, w: 2, h: 3, r: 9 }",
         "[0] solid x=5 y=1 w=2 h=3 rgba=9,0,0,255 blend=1"},
        // ... sprites by their keys alone.
        {"$args.outputs.sprites << { x1: 5, y: 1, w: 2, h: 3, path: 'a' }",
         "[0] sprite path=\"a\" x=0 y=1 w=2 h=3 angle=0 rgba=255,255,255,255 tile=0,0,-1,-1 source=0,0,-1,-1 "
         "flip=0,0 anchor=0.5,0.5 blend=1 scale=100"},
        {"$args.outputs.solids << { x: 0, y: 1, x2: 2, y2: 3, x3: 4, y3: 5, r: 9 }",
         "[0] triangle points=0,1,2,3,4,5 rgba=9,0,0,255 path=\"pixel\" source=0,0,0,0,0,0 blend=1 scale=100"},
        {"$args.outputs.solids << { x: 1, y: 1, w: 4 }", "[0] solid x=1 y=1 w=4 h=0 rgba=0,0,0,255 blend=1"},
        {"$args.outputs.solids << [1, 2, 3, 4, 5, 6, 7, 8, 2]", "[0] solid x=1 y=2 w=3 h=4 rgba=5,6,7,8 blend=2"},
        {"$args.outputs.borders << $args.state.new_entity(:b, x: 1, y: 2, w: 3, h: 4, g: 5)",
         "[0] border x=1 y=2 w=3 h=4 rgba=0,5,0,255 blend=1"},
        {"$args.outputs.labels << { x: 1, y: 2, text: nil, vertical_alignment_enum: nil }",
         "[0] label x=1 y=2 text=\"\" font=- size=0 align=0 rgba=0,0,0,255 valign=2 blend=1"},
        {"$args.outputs.labels << [1, 2, 'hi', 1.5, 1, 4, 5, 6, 7, 'f.ttf', 0, 3]",
         "[0] label x=1 y=2 text=\"hi\" font=\"f.ttf\" size=1.5 align=1 rgba=4,5,6,7 valign=0 blend=3"},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(drawn(code), std::vector<std::string>{expected}) << code;
    }
}

TEST_F(DrawDispatch, DrawOverrideDrawsInsteadOfTheFields) {
    // Custom has a marker but no fields. Every collection, primitives included, must draw only
    // what draw_override emits, never a record built from fields.
    ASSERT_EQ(eval(R"(
class Custom
  def initialize(marker); @marker = marker; end
  def primitive_marker; @marker; end
  def draw_override(ffi); ffi.draw_solid(3, 3, 3, 3, 1, 1, 1, 255); end
end
nil)"),
              "nil");
    const std::vector<std::pair<std::string, std::string>> collections = {
        {"solids", ":solid"}, {"sprites", ":sprite"}, {"labels", ":label"},
        {"lines", ":line"},   {"borders", ":border"}, {"primitives", ":sprite"},
    };
    for (const auto& [collection, marker] : collections) {
        auto lines = drawn("$args.outputs." + collection + " << Custom.new(" + marker + ")");
        EXPECT_EQ(lines, std::vector<std::string>{"[0] solid x=3 y=3 w=3 h=3 rgba=1,1,1,255 blend=1"}) << collection;
    }
}

// ---- Failures ---------------------------------------------------------------------------

TEST_F(DrawDispatch, AFailingPrimitiveIsLoggedAndTheRestIsDrawn) {
    // RaisingSolid raises on x and the label's numeric font fails to convert; both are skipped
    // while the rest draw. The FieldObject line does not fail: its string x2 reads as 0, and its
    // missing h gives y2 = 1+1 = 2.
    auto lines = drawn(R"(
$args.outputs.solids << { x: 1, y: 1, w: 1, h: 1 }
$args.outputs.solids << RaisingSolid.new
$args.outputs.solids << { x: 2, y: 1, w: 1, h: 1 }
$args.outputs.lines << FieldObject.new(x: 1, y: 1, x2: "not a number")
$args.outputs.labels << { x: 3, y: 1, text: "after", font: 12 }
$args.outputs.borders << { x: 4, y: 1, w: 1, h: 1 }
)");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[0] solid x=1 y=1 w=1 h=1 rgba=0,0,0,255 blend=1",
                         "[0] solid x=2 y=1 w=1 h=1 rgba=0,0,0,255 blend=1",
                         "[0] line x=1 y=1 x2=0 y2=2 rgba=0,0,0,255 blend=1",
                         "[0] border x=4 y=1 w=1 h=1 rgba=0,0,0,255 blend=1",
                     }));
    auto failures = logged("Failed to convert");
    ASSERT_EQ(failures.size(), 2u) << ::testing::PrintToString(failures);
    // The exception keeps its class and carries the kind, the contract and
    // the original message, one item per line.
    EXPECT_NE(failures[0].find("ArgumentError"), std::string::npos) << failures[0];
    // The solid's message must carry the kind in parentheses and the marker contract text.
    EXPECT_NE(failures[0].find("for rendering (solid).\n\nA primitive must respond to :primitive_marker, and "
                               "then subsequently\nrespond to ALL the methods required for that specific "
                               "marker:\n\n** :solid"),
              std::string::npos)
        << failures[0];
    EXPECT_NE(failures[0].find("no x today"), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("TypeError"), std::string::npos) << failures[1];
    EXPECT_NE(failures[1].find("(label)"), std::string::npos) << failures[1];
    // A conversion failure in a typed collection is logged without pausing the game, unlike the
    // unknown marker below.
    EXPECT_EQ(eval("$lumo.paused?"), "false");
}

// Forty frames each fail once. The throttle is not reset per frame, so only 30 failure messages
// get through, followed by a single notice that there are too many.
TEST_F(DrawDispatch, FailuresAreThrottledAcrossFrames) {
    for (int i = 0; i < 40; i++) drawn("$args.outputs.solids << RaisingSolid.new");
    LogEntry* entries = log_take_all();
    int failures = 0, too_many = 0;
    for (LogEntry* e = entries; e; e = e->next) {
        std::string message = e->message;
        failures += message.find("no x today") != std::string::npos;
        too_many += message.find("too many") != std::string::npos || message.find("Too many") != std::string::npos;
    }
    log_free_entries(entries);
    EXPECT_EQ(failures, 30);
    EXPECT_EQ(too_many, 1);
}

// An unknown marker in a mixed collection skips that entry, still draws the next one, pauses the
// game, and logs one message that lists the supported markers and the failing hash.
TEST_F(DrawDispatch, AnUnknownMarkerInAMixedCollectionPausesTheGame) {
    auto lines = drawn(R"(
$args.outputs.primitives << { x: 1, y: 1, w: 1, h: 1, primitive_marker: :circle }
$args.outputs.primitives << { x: 2, y: 1, w: 1, h: 1, primitive_marker: :solid }
)");
    EXPECT_EQ(lines, std::vector<std::string>{"[0] solid x=2 y=1 w=1 h=1 rgba=0,0,0,255 blend=1"});
    EXPECT_EQ(eval("$lumo.paused?"), "true");
    auto shown = logged("No contract found for primitive circle. The supported primitives are :label, :solid, "
                        ":border, :sprite.");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Failed to convert {:x=>1, :y=>1, :w=>1, :h=>1, :primitive_marker=>:circle} for "
                            "rendering (circle)."),
              std::string::npos)
        << shown[0];
}

// static_primitives persists, so the :circle entry fails in each of the three frames, but it is
// shown once while paused. logged() consumes the queue, so the later count of 1 is the single new
// message logged after unpausing.
TEST_F(DrawDispatch, AFailureThatRepeatsWhilePausedIsShownOnce) {
    ASSERT_EQ(eval("$args.outputs.static_primitives << { x: 1, y: 1, primitive_marker: :circle }; nil"), "nil");
    for (int i = 0; i < 3; i++) drawn("");
    EXPECT_EQ(eval("$lumo.paused?"), "true");
    EXPECT_EQ(logged("No contract found for primitive circle.").size(), 1u);
    // Shown again once the game runs again and fails again.
    ASSERT_EQ(eval("$lumo.unpause!; nil"), "nil");
    drawn("");
    EXPECT_EQ(logged("No contract found for primitive circle.").size(), 1u);
}

// Not drawn(): when passes cannot be read, the walk still writes a pass block with count 0 and
// then pauses the game.
TEST_F(DrawDispatch, PassesThatCannotBeReadPauseTheGameAndDrawNoPass) {
    auto lines = walk("def $lumo.passes; raise 'passes are gone'; end\nnil");
    EXPECT_EQ(lines, std::vector<std::string>{"pass_block count=0 screenshot=0"});
    EXPECT_EQ(eval("$lumo.paused?"), "true");
    EXPECT_EQ(logged("passes are gone").empty(), false);
}

// The subclass's own primitive_marker decides the kind, so the path key is ignored and the entry
// draws as a solid from its hash fields.
TEST_F(DrawDispatch, AHashSubclassAnswersItsOwnMarker) {
    auto lines = drawn(R"(
class SolidHash < Hash
  def primitive_marker; :solid; end
end
h = SolidHash.new
h[:x] = 4; h[:y] = 4; h[:w] = 1; h[:h] = 1; h[:path] = "ignored"
$args.outputs.primitives << h
)");
    EXPECT_EQ(lines, std::vector<std::string>{"[0] solid x=4 y=4 w=1 h=1 rgba=0,0,0,255 blend=1"});
}

// ---- Runtime helpers -----------------------------------------------------------------------

TEST_F(DrawDispatch, CursorGrabAndFullscreenRequestsAreQueuedOnlyOnChange) {
    // Requests reach the frame only when they change the state. The cursor starts shown, so the
    // first show_cursor and the second hide_cursor write nothing. A grab of 1.0 equals the current
    // grab of 1. The truthy :yes repeats the fullscreen state already requested.
    auto lines = walk(R"(
$lumo.show_cursor
$lumo.hide_cursor
$lumo.hide_cursor
$lumo.show_cursor
$lumo.set_mouse_grab(1)
$lumo.set_mouse_grab(1.0)
$lumo.set_mouse_grab(2)
$lumo.set_window_fullscreen
$lumo.set_window_fullscreen(:yes)
$lumo.set_window_fullscreen(false)
$lumo.set_system_cursor(:hand)
$lumo.set_cursor("c.png", 1, 2)
$lumo.reset_sprite("old.png")
$lumo.openurl("https://example.com/x")
nil
)");
    // Drops the trailing pass_block line, which the walk writes even though this script pushes no
    // passes.
    lines.resize(lines.size() - 1);  // the empty pass block
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "cursor shown=0",
                         "cursor shown=1",
                         "mouse_grab mode=1",
                         "mouse_grab mode=2",
                         "fullscreen on=1",
                         "fullscreen on=0",
                         "system_cursor name=\"hand\"",
                         "custom_cursor path=\"c.png\" hot=1,2",
                         "unload path=\"old.png\"",
                         "open_url url=\"https://example.com/x\"",
                     }));
    // The query methods report the last requests: the cursor shown, fullscreen off, and no text
    // font set.
    EXPECT_EQ(eval("[$lumo.cursor_shown?, $lumo.window_fullscreen?, $lumo.text_font]"), "[true, false, nil]");
}

// ---- Unchanged static sprites --------------------------------------------------------------

TEST_F(DrawDispatch, UnchangedStaticSpritesAreCopiedAndEveryChangeIsSeen) {
    // Two static sprites, a hash and an OpenEntity. drawn() never clears static collections, so
    // both are drawn in every frame that follows.
    ASSERT_EQ(eval("$args.outputs.static_sprites << { x: 1, y: 2, w: 3, h: 4, path: 'a.png' } << "
                   "Lumo::OpenEntity.new.tap { |e| e.x = 5; e.y = 6; e.w = 7; e.h = 8; e.path = 'b.png' }; nil"),
              "nil");
    std::vector<std::string> first = drawn("");
    ASSERT_EQ(first.size(), 2u);
    // The counter rises by one for the whole unchanged frame, not once per sprite: two sprites,
    // one replay.
    size_t replays = draw_dispatch_static_replays();
    EXPECT_EQ(drawn(""), first);
    EXPECT_EQ(draw_dispatch_static_replays(), replays + 1);

    // Changes made in place, of every kind a game makes, reach the frame.
    struct Change {
        const char* code;
        const char* expected;
    };
    // Each change is made in place on the persisting sprites: a new value, a float, a string
    // mutated by <<, an entity setter, a new colour key, a reassigned path, and an appended
    // sprite. Each must show up in the very next frame.
    const Change changes[] = {
        {"$args.outputs.static_sprites[0][:x] = 10", "sprite path=\"a.png\" x=10 y=2"},
        {"$args.outputs.static_sprites[0][:x] = 10.5", "sprite path=\"a.png\" x=10.5 y=2"},
        {"$args.outputs.static_sprites[0][:path] << 'x'", "sprite path=\"a.pngx\""},
        {"$args.outputs.static_sprites[1].x = 50", "sprite path=\"b.png\" x=50 y=6"},
        {"$args.outputs.static_sprites[0][:r] = 7", "rgba=7,255,255,255"},
        {"$args.outputs.static_sprites[1].path = 'd.png'", "sprite path=\"d.png\" x=50"},
        {"$args.outputs.static_sprites << { x: 9, y: 9, w: 9, h: 9, path: 'c.png' }", "sprite path=\"c.png\" x=9"},
    };
    for (const Change& c : changes) {
        std::vector<std::string> lines = drawn(c.code);
        bool found = false;
        for (const auto& line : lines) found = found || line.find(c.expected) != std::string::npos;
        EXPECT_TRUE(found) << c.code << "\n" << testing::PrintToString(lines);
        // The next frame, unchanged, is copied again and draws the same.
        size_t before = draw_dispatch_static_replays();
        EXPECT_EQ(drawn(""), lines) << c.code;
        EXPECT_EQ(draw_dispatch_static_replays(), before + 1) << c.code;
    }
}

TEST_F(DrawDispatch, StaticSpritesReadThroughScriptCodeAreNeverCopied) {
    // An object that draws itself may draw something else every time.
    ASSERT_EQ(eval("$n = 0; class Counter; def draw_override(ffi); $n += 1; "
                   "ffi.draw_sprite_hash({ x: $n, y: 0, w: 1, h: 1, path: 'n.png' }); end; end; "
                   "$args.outputs.static_sprites << Counter.new; nil"),
              "nil");
    // Counter's draw_override bumps $n on every call, so frame one draws x=1 and frame two draws
    // x=2. The replay count must stay where it was before both frames.
    size_t replays = draw_dispatch_static_replays();
    std::vector<std::string> first = drawn("");
    std::vector<std::string> second = drawn("");
    EXPECT_NE(first, second);
    // The trailing space keeps "x=2 " from also matching longer values such as x=20.
    EXPECT_NE(testing::PrintToString(second).find("x=2 "), std::string::npos) << testing::PrintToString(second);
    EXPECT_EQ(draw_dispatch_static_replays(), replays);
}
}  // namespace
