// FFI::Draw from the script layer: each method's records, read back from the
// frame with the frame reader.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/command_buffer.hpp"
#include "engine/logging/log.hpp"
#include "engine/render/draw_commands.hpp"
#include "engine/render/frame_executor.hpp"
#include "script_fixture.hpp"

namespace {

// Drives the script layer's drawing object, bound to $d, through eval and checks each call's
// effect on a command buffer that stands as the tick's frame. Calls write into host.current_frame
// only while it is set, and drawing calls also need host.drawing_passes to be true.
// DrawFrameReader then decodes the buffer back into DrawRecord values, which the tests compare
// field by field. start_frame leaves exactly 8 bytes in the buffer, so a later frame->used of 8
// proves that nothing was written. drawn wraps the code in one pass and keeps only the records
// inside it, while requested returns every record in the frame.
class FfiDrawTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The pool must be initialised before a buffer can be taken from it; a failed init stops
        // the test before any eval runs.
        ASSERT_TRUE(buffer_pool_init());
        frame = buffer_pool_take();
        ASSERT_NE(frame, nullptr);
        // Binding $d once here lets every later eval string call the drawing object without
        // fetching it again.
        ASSERT_EQ(eval("$d = $lumo.ffi_draw; nil"), "nil");
    }

    void TearDown() override {
        // The host's pointers are cleared before the buffer goes back to the pool, so no later
        // eval can write into a buffer the test no longer owns; the buffer is returned before the
        // pool shuts down.
        host.current_frame = nullptr;
        host.drawing_passes = false;
        buffer_pool_return(frame);
        buffer_pool_shutdown();
        ScriptTest::TearDown();
    }

    void start_frame() {
        // The reset empties the buffer, then two 32-bit values, a 0 and the format version, form
        // the 8-byte header that the frame->used checks count on.
        command_buffer_reset(frame);
        command_buffer_write_i32(frame, 0);
        command_buffer_write_i32(frame, kFrameFormatVersion);
    }

    // Runs the code while a tick's frame is open; it must not raise.
    void run(const std::string& code) {
        // drawing_passes stays true after the eval and is only reset in TearDown; the frame
        // pointer is cleared at once so stray calls made after run write nothing.
        host.current_frame = frame;
        host.drawing_passes = true;
        std::string result = eval(code);
        host.current_frame = nullptr;
        // eval reports an exception as a string starting with "raised:", so finding that prefix at
        // position 0 means the code threw.
        EXPECT_EQ(result.rfind("raised:", 0), std::string::npos) << result;
    }

    std::vector<DrawRecord> read_frame() {
        std::vector<DrawRecord> records;
        DrawFrameReader reader(frame);
        DrawRecord record;
        DrawReadStatus status;
        while ((status = reader.next(&record)) == DrawReadStatus::Record) records.push_back(record);
        EXPECT_EQ(status, DrawReadStatus::End) << (reader.error() ? reader.error() : "");
        return records;
    }

    // Drawing calls, made inside one pass as the engine's walk makes them.
    // The records point into the frame: check them before the next call.
    std::vector<DrawRecord> drawn(const std::string& code) {
        start_frame();
        // A pass block, an empty pass header and an end marker surround the code, as the engine's
        // walk would write them, so the draw records land inside a pass.
        draw_write_pass_block(frame, {1, false});
        draw_write_pass_header(frame, {});
        run(code);
        draw_write_end_pass(frame);
        std::vector<DrawRecord> inside;
        for (const DrawRecord& r : read_frame()) {
            // Pass headers, end markers and records outside any pass are dropped, so index 0 of
            // the result is the record of the first drawing call.
            if (r.pass_index >= 0 && r.op != DrawOp::PassHeader && r.op != DrawOp::EndPass) inside.push_back(r);
        }
        return inside;
    }

    // Frame-level requests (cursor, window, textures, grid, screenshots).
    std::vector<DrawRecord> requested(const std::string& code) {
        start_frame();
        // With no pass block around the code, every record the calls wrote comes back, header
        // records included if there are any.
        run(code);
        return read_frame();
    }

    // Drains the engine's log; calling it at the start of a test throws away messages left by
    // earlier calls.
    static std::vector<std::string> log_lines() {
        std::vector<std::string> lines;
        LogEntry* entries = log_take_all();
        for (LogEntry* e = entries; e; e = e->next) lines.emplace_back(e->message);
        log_free_entries(entries);
        return lines;
    }

    // Taken from the pool in SetUp and handed back in TearDown; each helper resets it before
    // writing.
    CommandBuffer* frame = nullptr;
};

// The initialiser order is x, y, z, w, h, r, g, b, a, blend; z is always compared with 0, whatever
// s.z holds.
void expect_solid(const DrawRecord& r, DrawOp op, DrawSolid s) {
    EXPECT_EQ(r.op, op);
    EXPECT_FLOAT_EQ(r.solid.x, s.x);
    EXPECT_FLOAT_EQ(r.solid.y, s.y);
    EXPECT_EQ(r.solid.z, 0);
    EXPECT_FLOAT_EQ(r.solid.w, s.w);
    EXPECT_FLOAT_EQ(r.solid.h, s.h);
    EXPECT_EQ(r.solid.r, s.r);
    EXPECT_EQ(r.solid.g, s.g);
    EXPECT_EQ(r.solid.b, s.b);
    EXPECT_EQ(r.solid.a, s.a);
    EXPECT_EQ(r.solid.blend, s.blend);
}

// Same field order as the solid, with x2 and y2 after z; the two z fields are not compared.
void expect_line(const DrawRecord& r, DrawLine l) {
    EXPECT_EQ(r.op, DrawOp::Line);
    EXPECT_FLOAT_EQ(r.line.x, l.x);
    EXPECT_FLOAT_EQ(r.line.y, l.y);
    EXPECT_FLOAT_EQ(r.line.x2, l.x2);
    EXPECT_FLOAT_EQ(r.line.y2, l.y2);
    EXPECT_EQ(r.line.r, l.r);
    EXPECT_EQ(r.line.g, l.g);
    EXPECT_EQ(r.line.b, l.b);
    EXPECT_EQ(r.line.a, l.a);
    EXPECT_EQ(r.line.blend, l.blend);
}

// draw_solid's arguments map in order onto x, y, w, h, r, g, b, a; the _2 variants add blend as a
// ninth argument, and the others get blend 1.
TEST_F(FfiDrawTest, RectanglesAndLinesCarryTheirArguments) {
    std::vector<DrawRecord> r = drawn(
        "$d.draw_solid(1, 2, 3, 4, 5, 6, 7, 8)\n"
        "$d.draw_solid_2(1, 2, 3, 4, 5, 6, 7, 8, 2)\n"
        "$d.draw_border(1.5, 2, -3, 4, nil, 6, 7, nil)\n"
        "$d.draw_border_2(1, 2, 3, 4, 5, 6, 7, 8, nil)\n"
        "$d.draw_line(1, 2, 3, 4, 5, 6, 7, 8)\n"
        "$d.draw_line_2(1, 2, 3, 4, 5, 6, 7, 8, 3)\n"
        "$d.draw_line(10, 20, nil, nil, 0, 0, 0, 255)\n"
        "$d.draw_line(10, 20, 30, nil, 0, 0, 0, nil)\n");
    ASSERT_EQ(r.size(), 8u);
    expect_solid(r[0], DrawOp::Solid, {1, 2, 0, 3, 4, 5, 6, 7, 8, 1});
    expect_solid(r[1], DrawOp::Solid, {1, 2, 0, 3, 4, 5, 6, 7, 8, 2});
    // A nil red becomes 0 and a nil alpha becomes 255, while the negative width -3 is kept as
    // given.
    expect_solid(r[2], DrawOp::Border, {1.5f, 2, 0, -3, 4, 0, 6, 7, 255, 1});
    expect_solid(r[3], DrawOp::Border, {1, 2, 0, 3, 4, 5, 6, 7, 8, 1});
    expect_line(r[4], {1, 2, 0, 3, 4, 5, 6, 7, 8, 1});
    expect_line(r[5], {1, 2, 0, 3, 4, 5, 6, 7, 8, 3});
    expect_line(r[6], {10, 20, 0, 11, 21, 0, 0, 0, 255, 1});  // no end point and no size: size 1
    expect_line(r[7], {10, 20, 0, 30, 21, 0, 0, 0, 255, 1});  // a given x2 is kept
}

TEST_F(FfiDrawTest, AlphaDecidesWhetherTheDrawingCallsQueueAnything) {
    std::vector<DrawRecord> r = drawn(
        "[0, 0.5, -0.9, false, true, 'x', :a, nil, 300, 12.9].each do |a|\n"
        "  $d.draw_solid(0, 0, 1, 1, 0, 0, 0, a)\n"
        "  $d.draw_border(0, 0, 1, 1, 0, 0, 0, a)\n"
        "  $d.draw_line(0, 0, 1, 1, 0, 0, 0, a)\n"
        "  $d.draw_label(0, 0, 't', 0, 0, 0, 0, 0, a, nil)\n"
        "  $d.draw_sprite_2(0, 0, 1, 1, 'p.png', 0, a)\n"
        "  $d.draw_sprite_hash({x: 0, y: 0, w: 1, h: 1, a: a})\n"
        "end\n"
        "$d.draw_sprite(0, 0, 1, 1, 'p.png')\n");
    // Only nil (255), 300 and 12.9 (12) draw: six calls each, plus the sprite without alpha.
    ASSERT_EQ(r.size(), 19u);
    // One expected alpha for each value that draws, in list order: nil gives 255, 300 is kept, and
    // 12.9 is truncated to 12.
    const int32_t expected[] = {255, 300, 12};
    // 18 records are 3 drawing alphas times 6 calls each, in the order solid, border, line, label,
    // sprite_2, sprite_hash, so i / 6 picks the alpha; for example, i = 13 falls in the third
    // group and expects 12.
    for (size_t i = 0; i < 18; i++) {
        const DrawRecord& rec = r[i];
        // Each record kind keeps its alpha in its own struct, so the op decides which member to
        // read.
        int32_t alpha = rec.op == DrawOp::Solid || rec.op == DrawOp::Border ? rec.solid.a
                        : rec.op == DrawOp::Line                          ? rec.line.a
                        : rec.op == DrawOp::Label                         ? rec.label.a
                                                                          : rec.sprite.a;
        EXPECT_EQ(alpha, expected[i / 6]) << i;
    }
    // The 19th record is the draw_sprite call, which takes no alpha argument and gets 255.
    EXPECT_EQ(r[18].sprite.a, 255);
}

TEST_F(FfiDrawTest, LabelsCarryTextFontAndEnums) {
    std::vector<DrawRecord> r = drawn(
        "$d.draw_label(1, 2, 'héllo 漢字', 1.5, 1, 10, 20, 30, 40, nil)\n"
        "$d.draw_label_2(1, 2, '', nil, nil, nil, nil, nil, nil, 'fonts/mono.ttf', 0)\n"
        "$d.draw_label_3(1, 2, 'x', -2, 2, 1, 2, 3, 4, nil, nil, 3)\n");
    ASSERT_EQ(r.size(), 3u);
    // draw_label's arguments after the text are size, alignment, r, g, b, a and font; vertical
    // alignment 2 and blend 1 are defaults it does not take.
    const DrawLabel& a = r[0].label;
    EXPECT_EQ(a.text, "héllo 漢字");
    EXPECT_EQ(a.font, std::nullopt);
    EXPECT_FLOAT_EQ(a.size_enum, 1.5f);  // stays a float
    EXPECT_EQ(a.alignment, 1);
    EXPECT_EQ(a.r, 10);
    EXPECT_EQ(a.g, 20);
    EXPECT_EQ(a.b, 30);
    EXPECT_EQ(a.a, 40);
    EXPECT_EQ(a.vertical_alignment, 2);
    EXPECT_EQ(a.blend, 1);
    // In the _2 variant nil size and colours become 0, nil alpha becomes 255, and the trailing 0
    // sets the vertical alignment.
    const DrawLabel& b = r[1].label;
    EXPECT_EQ(b.text, "");
    EXPECT_EQ(b.font, "fonts/mono.ttf");
    EXPECT_FLOAT_EQ(b.size_enum, 0.0f);
    EXPECT_EQ(b.r, 0);
    EXPECT_EQ(b.a, 255);
    EXPECT_EQ(b.vertical_alignment, 0);
    // The _3 variant takes a nil vertical alignment as 2 and ends with the blend, here 3.
    const DrawLabel& c = r[2].label;
    EXPECT_FLOAT_EQ(c.size_enum, -2.0f);
    EXPECT_EQ(c.alignment, 2);
    EXPECT_EQ(c.vertical_alignment, 2);
    EXPECT_EQ(c.blend, 3);
}

TEST_F(FfiDrawTest, SpriteCallsFillEveryFieldInOrder) {
    std::vector<DrawRecord> r = drawn(
        "$d.draw_sprite(1, 2, 3, 4, 'a.png')\n"
        "$d.draw_sprite(1, 2, 3, 4, nil)\n"
        "$d.draw_sprite(1, 2, 3, 4, :target)\n"
        "$d.draw_sprite_2(1, 2, 3, 4, 'a.png', 45, 128)\n"
        "$d.draw_sprite_3(1, 2, 3, 4, 'b.png', 90, 100, 10, 20, 30, 5, 6, 7, 8, true, false, 0.25, 0.75, 9, 11, "
        "12, 13)\n"
        "$d.draw_sprite_4(1, 2, 3, 4, 'c.png', nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, "
        "nil, nil, nil, 4)\n");
    ASSERT_EQ(r.size(), 6u);
    DrawSprite plain;
    plain.x = 1;
    plain.y = 2;
    plain.w = 3;
    plain.h = 4;
    // Records 0, 1, 2 and 5 give only position, size and path (plus blend for 5), so they show the
    // defaults: angle 0, colours 255, tile and source sizes -1, anchor 0.5, no flips and image
    // scale 100.
    for (size_t i : {0u, 1u, 2u, 5u}) {
        const DrawSprite& s = r[i].sprite;
        EXPECT_EQ(r[i].op, DrawOp::Sprite);
        EXPECT_FLOAT_EQ(s.x, 1);
        EXPECT_FLOAT_EQ(s.h, 4);
        EXPECT_FLOAT_EQ(s.angle, 0);
        EXPECT_EQ(s.r, 255);
        EXPECT_EQ(s.a, 255);
        EXPECT_FLOAT_EQ(s.tile_w, -1);
        EXPECT_FLOAT_EQ(s.source_h, -1);
        EXPECT_FLOAT_EQ(s.angle_anchor_x, 0.5f);
        EXPECT_FALSE(s.flip_horizontally);
        EXPECT_EQ(s.image_scale, 100);
    }
    EXPECT_EQ(r[0].sprite.path, "a.png");
    // A nil path becomes "pixel" and a symbol becomes its name as a string.
    EXPECT_EQ(r[1].sprite.path, "pixel");
    EXPECT_EQ(r[2].sprite.path, "target");
    EXPECT_EQ(r[5].sprite.path, "c.png");
    EXPECT_EQ(r[5].sprite.blend, 4);
    EXPECT_FLOAT_EQ(r[3].sprite.angle, 45);
    EXPECT_EQ(r[3].sprite.a, 128);
    // draw_sprite_3's arguments after the path: angle, a, r, g, b, tile x/y/w/h, both flips,
    // anchor x/y, then source x/y/w/h; it has no blend argument, so blend is 1.
    const DrawSprite& s = r[4].sprite;
    EXPECT_EQ(s.path, "b.png");
    EXPECT_FLOAT_EQ(s.angle, 90);
    EXPECT_EQ(s.a, 100);
    EXPECT_EQ(s.r, 10);
    EXPECT_EQ(s.g, 20);
    EXPECT_EQ(s.b, 30);
    EXPECT_FLOAT_EQ(s.tile_x, 5);
    EXPECT_FLOAT_EQ(s.tile_y, 6);
    EXPECT_FLOAT_EQ(s.tile_w, 7);
    EXPECT_FLOAT_EQ(s.tile_h, 8);
    EXPECT_TRUE(s.flip_horizontally);
    EXPECT_FALSE(s.flip_vertically);
    EXPECT_FLOAT_EQ(s.angle_anchor_x, 0.25f);
    EXPECT_FLOAT_EQ(s.angle_anchor_y, 0.75f);
    EXPECT_FLOAT_EQ(s.source_x, 9);
    EXPECT_FLOAT_EQ(s.source_y, 11);
    EXPECT_FLOAT_EQ(s.source_w, 12);
    EXPECT_FLOAT_EQ(s.source_h, 13);
    EXPECT_EQ(s.blend, 1);
    EXPECT_FLOAT_EQ(s.z, 0);
    EXPECT_FLOAT_EQ(s.angle_x, 0);
}

TEST_F(FfiDrawTest, HashSpritesAreReadByTheirSymbolKeys) {
    std::vector<DrawRecord> r = drawn(
        // A rectangle sprite, with truthy non-boolean flips.
        "$d.draw_sprite_hash({x: 1, y: 2, w: 3, h: 4, path: 'a.png', r: 10, angle: 30, flip_horizontally: 1,\n"
        "                     source_w: 16, blendmode_enum: 2})\n"
        // Only the keys themselves count: x1 is not x, string keys are not read.
        "$d.draw_sprite_hash({x1: 50, 'y' => 60, w: 3, h: 4, path: :sym})\n"
        // w and h both missing: a textured triangle with sprite defaults.
        "$d.draw_sprite_hash({x: 1, y: 2, x2: 3, y2: 4, x3: 5, y3: 6, source_x3: 7, source_y2: 8})\n"
        // ... whether or not it has texture coordinates.
        "$d.draw_sprite_hash({x: 1, y: 2, x2: 3, y2: 4, x3: 5, y3: 6, path: 'tri.png', r: 1, w: nil, h: false})\n"
        // A zero width is a size, not a missing one.
        "$d.draw_sprite_hash({x: 1, y: 2, w: 0, x2: 3, y2: 4, x3: 5, y3: 6, source_x3: 7})\n"
        // The hash's default is never consulted.
        "h = Hash.new { |hash, k| raise 'default block ran' }\n"
        "h[:x] = 5; h[:w] = 6; h[:h] = 7\n"
        "$d.draw_sprite_hash(h)\n"
        // Without braces the keys arrive as one Hash all the same.
        "$d.draw_sprite_hash(x: 9, w: 1, h: 1, path: 'kw.png')\n");
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[6].sprite.path, "kw.png");
    EXPECT_FLOAT_EQ(r[6].sprite.x, 9);
    EXPECT_EQ(r[0].op, DrawOp::Sprite);
    EXPECT_EQ(r[0].sprite.path, "a.png");
    EXPECT_FLOAT_EQ(r[0].sprite.angle, 30);
    EXPECT_EQ(r[0].sprite.r, 10);
    EXPECT_EQ(r[0].sprite.g, 255);
    EXPECT_TRUE(r[0].sprite.flip_horizontally);
    EXPECT_FLOAT_EQ(r[0].sprite.source_w, 16);
    EXPECT_FLOAT_EQ(r[0].sprite.source_h, -1);
    EXPECT_EQ(r[0].sprite.blend, 2);
    // Neither x1 nor the string key 'y' is read, so x and y fall back to 0.
    EXPECT_FLOAT_EQ(r[1].sprite.x, 0);
    EXPECT_FLOAT_EQ(r[1].sprite.y, 0);
    EXPECT_EQ(r[1].sprite.path, "sym");

    // With both w and h absent the hash becomes a triangle with sprite defaults: white, opaque,
    // path "pixel" and blend 1, keeping its source coordinates.
    ASSERT_EQ(r[2].op, DrawOp::Triangle);
    const DrawTriangle& t = r[2].triangle;
    EXPECT_FLOAT_EQ(t.x, 1);
    EXPECT_FLOAT_EQ(t.y2, 4);
    EXPECT_FLOAT_EQ(t.x3, 5);
    EXPECT_EQ(t.r, 255);
    EXPECT_EQ(t.g, 255);
    EXPECT_EQ(t.b, 255);
    EXPECT_EQ(t.a, 255);
    EXPECT_EQ(t.path, "pixel");
    EXPECT_FLOAT_EQ(t.source_x3, 7);
    EXPECT_FLOAT_EQ(t.source_y2, 8);
    EXPECT_EQ(t.blend, 1);
    // A nil w and a false h count as missing too; without source keys the texture coordinates stay
    // 0.
    ASSERT_EQ(r[3].op, DrawOp::Triangle);
    EXPECT_EQ(r[3].triangle.path, "tri.png");
    EXPECT_EQ(r[3].triangle.r, 1);
    EXPECT_FLOAT_EQ(r[3].triangle.source_x3, 0);
    // A width of 0 is present, so this hash stays a rectangle sprite despite its triangle keys.
    EXPECT_EQ(r[4].op, DrawOp::Sprite);
    EXPECT_EQ(r[5].op, DrawOp::Sprite);
    // The default block never ran, or run would have reported the raise; the absent y is simply 0.
    EXPECT_FLOAT_EQ(r[5].sprite.x, 5);
    EXPECT_FLOAT_EQ(r[5].sprite.y, 0);
}

TEST_F(FfiDrawTest, TrianglesDefaultTheirColourByKind) {
    std::vector<DrawRecord> r = drawn(
        // A solid triangle as the dispatch passes it: no path, its own (nil) colours.
        "$d.draw_triangle(1, 2, 3, 4, 5, 6, 10, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, 1)\n"
        // A sprite triangle with a path: nil colours are 255.
        "$d.draw_triangle(1, 2, 3, 4, 5, 6, nil, nil, nil, nil, 'tex.png', 0, 0, 64, 0, 0, 64, 2)\n"
        "$d.draw_triangle(1, 2, 3, 4, 5, 6, nil, nil, nil, 0, 'hidden.png', 0, 0, 0, 0, 0, 0, 1)\n");
    // The third call has alpha 0 and draws nothing, so only two records come back.
    ASSERT_EQ(r.size(), 2u);
    const DrawTriangle& solid = r[0].triangle;
    // Without a path the triangle is solid: it draws with "pixel", nil green and blue become 0 and
    // a nil alpha becomes 255.
    EXPECT_EQ(solid.path, "pixel");
    EXPECT_EQ(solid.r, 10);
    EXPECT_EQ(solid.g, 0);
    EXPECT_EQ(solid.b, 0);
    EXPECT_EQ(solid.a, 255);
    EXPECT_FLOAT_EQ(solid.x3, 5);
    EXPECT_FLOAT_EQ(solid.y3, 6);
    EXPECT_FLOAT_EQ(solid.z2, 0);
    const DrawTriangle& sprite = r[1].triangle;
    EXPECT_EQ(sprite.path, "tex.png");
    // With a path, nil colours become 255 so the texture is not tinted.
    EXPECT_EQ(sprite.r, 255);
    EXPECT_EQ(sprite.g, 255);
    EXPECT_EQ(sprite.b, 255);
    EXPECT_FLOAT_EQ(sprite.source_x2, 64);
    EXPECT_FLOAT_EQ(sprite.source_y3, 64);
    EXPECT_EQ(sprite.blend, 2);
    EXPECT_EQ(sprite.image_scale, 100);
}

TEST_F(FfiDrawTest, OutOfRangeAndNaNNumbersSaturateOrTakeDefaults) {
    std::vector<DrawRecord> r = drawn(
        "nan = 0.0 / 0.0; inf = 1.0 / 0.0\n"
        "$d.draw_solid(nan, 1e40, inf, -1e300, nan, 1e20, -(2**40), nan)\n"
        "$d.draw_sprite_4(0, 0, 1, 1, 'a', nan, 2**40, nan, 1e99, -1e99, 0, 0, nan, nan, false, nil, nan, nan, 0, 0, "
        "-inf, nan, nan)\n"
        "$d.draw_label_3(0, 0, 'x', nan, nan, 0, 0, 0, 255, nil, nan, -1e30)\n");
    ASSERT_EQ(r.size(), 3u);
    // NaN takes the field's default (x 0, red 0, alpha 255); finite floats beyond the float range
    // clamp to plus or minus FLT_MAX while infinity passes through; integer fields saturate at the
    // int32 limits.
    expect_solid(r[0], DrawOp::Solid, {0, FLT_MAX, 0, INFINITY, -FLT_MAX, 0, INT32_MAX, INT32_MIN, 255, 1});
    // Traced by position: a NaN angle gives 0, 2**40 alpha gives INT32_MAX, a NaN red gives 255,
    // NaN tile sizes and source height give -1, a NaN anchor gives 0.5, and a NaN blend gives 1.
    const DrawSprite& s = r[1].sprite;
    EXPECT_FLOAT_EQ(s.angle, 0);
    EXPECT_EQ(s.a, INT32_MAX);
    EXPECT_EQ(s.r, 255);
    EXPECT_EQ(s.g, INT32_MAX);
    EXPECT_EQ(s.b, INT32_MIN);
    EXPECT_FLOAT_EQ(s.tile_w, -1);
    EXPECT_FLOAT_EQ(s.tile_h, -1);
    EXPECT_FLOAT_EQ(s.angle_anchor_x, 0.5f);
    EXPECT_TRUE(std::isinf(s.source_w) && s.source_w < 0);
    EXPECT_FLOAT_EQ(s.source_h, -1);
    EXPECT_EQ(s.blend, 1);
    // A NaN size and alignment become 0, a NaN vertical alignment becomes 2, and -1e30 blend
    // saturates to INT32_MIN.
    EXPECT_FLOAT_EQ(r[2].label.size_enum, 0);
    EXPECT_EQ(r[2].label.alignment, 0);
    EXPECT_EQ(r[2].label.vertical_alignment, 2);
    EXPECT_EQ(r[2].label.blend, INT32_MIN);
}

TEST_F(FfiDrawTest, WindowCursorAndTextureRequestsAreRecordedInCallOrder) {
    std::vector<DrawRecord> r = requested(
        "$d.set_grid(0.0, 720, -1.0)\n"
        "$d.unload_sprite('old.png'); $d.unload_sprite(nil)\n"
        "$d.set_cursor('cursor.png', 3, 4); $d.set_cursor(nil, 0, 0)\n"
        "$d.set_system_cursor('hand')\n"
        "$d.toggle_cursor(false); $d.toggle_cursor(1)\n"
        "$d.set_mouse_grab(2)\n"
        "$d.toggle_fullscreen(nil); $d.toggle_fullscreen(true)\n"
        "$d.openurl('https://example.org/a b'); $d.openurl(nil)\n"
        "$d.draw_screenshot('shot.png', 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, true, true, 0, 0, 0, 0, 0, 0)\n");
    std::vector<DrawOp> ops;
    for (const DrawRecord& rec : r) ops.push_back(rec.op);
    std::vector<DrawOp> expected = {DrawOp::GridOrigin,       DrawOp::UnloadTexture,    DrawOp::UnloadTexture,
                                    DrawOp::CustomCursor,     DrawOp::CustomCursor,     DrawOp::SystemCursor,
                                    DrawOp::CursorVisibility, DrawOp::CursorVisibility, DrawOp::MouseGrab,
                                    DrawOp::Fullscreen,       DrawOp::Fullscreen,       DrawOp::OpenUrl,
                                    DrawOp::Screenshot};
    // openurl(nil) adds no record, which is why only one OpenUrl appears in the list.
    ASSERT_EQ(ops, expected);
    EXPECT_FLOAT_EQ(r[0].grid.x, 0);
    EXPECT_FLOAT_EQ(r[0].grid.y, 720);
    // The y direction comes from the float -1.0 and is stored as the integer -1.
    EXPECT_EQ(r[0].grid.y_direction, -1);
    EXPECT_EQ(r[1].unload.path, "old.png");
    // A nil path is kept as no value instead of an empty string; the same holds for set_cursor
    // below.
    EXPECT_EQ(r[2].unload.path, std::nullopt);
    EXPECT_EQ(r[3].custom_cursor.path, "cursor.png");
    EXPECT_EQ(r[3].custom_cursor.hot_x, 3);
    EXPECT_EQ(r[3].custom_cursor.hot_y, 4);
    EXPECT_EQ(r[4].custom_cursor.path, std::nullopt);
    EXPECT_EQ(r[5].system_cursor.name, "hand");
    EXPECT_FALSE(r[6].cursor_visibility.shown);
    // toggle_cursor treats the truthy 1 as shown, and toggle_fullscreen treats nil as false.
    EXPECT_TRUE(r[7].cursor_visibility.shown);
    EXPECT_EQ(r[8].mouse_grab.mode, 2);
    EXPECT_FALSE(r[9].fullscreen.fullscreen);
    EXPECT_TRUE(r[10].fullscreen.fullscreen);
    EXPECT_EQ(r[11].open_url.url, "https://example.org/a b");
    const DrawScreenshot& s = r[12].screenshot;
    EXPECT_EQ(s.path, "shot.png");
    EXPECT_FLOAT_EQ(s.x, 1);
    EXPECT_FLOAT_EQ(s.h, 4);
    EXPECT_EQ(s.tolerance, 5);  // the angle argument
    EXPECT_EQ(s.key_a, 6);      // the alpha argument
    EXPECT_EQ(s.key_r, 7);
    EXPECT_EQ(s.key_g, 8);
    EXPECT_EQ(s.key_b, 9);
}

TEST_F(FfiDrawTest, RefusedUrlsAreLoggedAndNotRecorded) {
    log_lines();
    std::vector<DrawRecord> r = requested(
        "$d.openurl('file:///etc/passwd')\n"
        "$d.openurl('javascript:alert(1)')\n"
        "$d.openurl(\"https://ok.example/\\nInjected line\")\n"
        "$d.openurl('mailto:someone@example.org')\n");
    // Only the mailto URL survives; the file and javascript URLs and the one with an embedded
    // newline are refused.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].open_url.url, "mailto:someone@example.org");
    std::vector<std::string> lines = log_lines();
    int refusals = 0;
    for (const std::string& line : lines) {
        if (line.find("Refusing to open") == std::string::npos) continue;
        refusals++;
        // The refusal is written as one line, so the newline inside the rejected URL does not
        // reach the log.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    EXPECT_EQ(refusals, 3);
    bool named = false;
    for (const std::string& line : lines) named = named || line.find("'file:///etc/passwd'") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(FfiDrawTest, PixelArraysUploadOnlyWithAMatchingSize) {
    log_lines();
    std::vector<DrawRecord> r = requested(
        "$d.upload_pixel_array('canvas', 2, 2, [0xFF112233, 0x80445566, -1, 'x'])\n"
        "$d.upload_pixel_array('short', 2, 2, [1, 2, 3])\n"
        "$d.upload_pixel_array('empty', 0, 5, [])\n"
        "$d.upload_pixel_array('negative', -2, -2, [1, 2, 3, 4])\n"
        "$d.upload_pixel_array('wrap', 65536, 65536, [])\n"
        "$d.upload_pixel_array(:sym, 1.9, 1, [7])\n");
    // Only "canvas" (4 pixels for 2 by 2) and :sym (width 1.9 truncated to 1, one pixel) match;
    // the short array, zero area, negative sizes and 65536 by 65536, which is 2^32 and is 0 if
    // reduced to 32 bits, are all refused.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].upload.name, "canvas");
    EXPECT_EQ(r[0].upload.width, 2);
    EXPECT_EQ(r[0].upload.height, 2);
    // Each pixel's 32-bit value is written low byte first: 0xFF112233 becomes 33 22 11 FF, -1
    // becomes four FF bytes, and the string 'x' becomes zero.
    EXPECT_EQ(r[0].upload.pixels,
              std::string_view("\x33\x22\x11\xFF\x66\x55\x44\x80\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 16));
    EXPECT_EQ(r[1].upload.name, "sym");
    EXPECT_EQ(r[1].upload.width, 1);
    int refusals = 0;
    for (const std::string& line : log_lines()) refusals += line.find("not uploaded") != std::string::npos;
    EXPECT_EQ(refusals, 4);
}

TEST_F(FfiDrawTest, WrongArgumentsRaise) {
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"$d.draw_solid(1, 2, 3, 4, 5, 6, 7)",
         "raised: wrong number of arguments (given 7, expected 8) (ArgumentError)"},
        {"$d.draw_sprite_4(*Array.new(22))",
         "raised: wrong number of arguments (given 22, expected 23) (ArgumentError)"},
        {"$d.draw_label(0, 0, nil, 0, 0, 0, 0, 0, 255, nil)",
         "raised: wrong argument type nil (expected String) (TypeError)"},
        {"$d.draw_label(0, 0, 'x', 0, 0, 0, 0, 0, 255, :font)",
         "raised: wrong argument type Symbol (expected String) (TypeError)"},
        {"$d.draw_sprite_hash([1, 2])", "raised: wrong argument type Array (expected Hash) (TypeError)"},
        {"$d.set_mouse_grab('1')", "raised: wrong argument type String (expected Integer) (TypeError)"},
        {"$d.set_grid(nil, 0, 1)", "raised: wrong argument type nil (expected Float) (TypeError)"},
        {"$d.unload_sprite(3)", "raised: wrong argument type Integer (expected String) (TypeError)"},
        {"$d.upload_pixel_array('p', 1, 1, nil)", "raised: wrong argument type nil (expected Array) (TypeError)"},
    };
    start_frame();
    host.current_frame = frame;
    host.drawing_passes = true;
    for (const Case& c : cases) EXPECT_EQ(eval(c.code), c.expected) << c.code;
    host.current_frame = nullptr;
    // Every case raised before writing, so the frame still holds only its 8-byte header.
    EXPECT_EQ(frame->used, 8u);  // nothing half-written
}

TEST_F(FfiDrawTest, OutsideATickNothingIsRecordedAndNothingBreaks) {
    start_frame();
    host.current_frame = nullptr;
    std::string all =
        "[$d.draw_solid(1, 2, 3, 4, 5, 6, 7, 8), $d.draw_border_2(1, 2, 3, 4, 5, 6, 7, 8, 1),\n"
        " $d.draw_line(1, 2, 3, 4, 5, 6, 7, 8), $d.draw_label(1, 2, 'x', 0, 0, 0, 0, 0, 255, nil),\n"
        " $d.draw_sprite(1, 2, 3, 4, 'a'), $d.draw_sprite_hash({x: 1, w: 2, h: 3}),\n"
        " $d.draw_triangle(*Array.new(18)), $d.draw_screenshot('s', *Array.new(21)),\n"
        " $d.set_grid(0, 0, 1), $d.unload_sprite('a'), $d.set_cursor(nil, 0, 0), $d.set_system_cursor('hand'),\n"
        " $d.toggle_cursor(true), $d.set_mouse_grab(1), $d.toggle_fullscreen(true),\n"
        " $d.upload_pixel_array('p', 1, 1, [0]), $d.openurl('https://example.org')].uniq";
    // With no current frame every method returns nil, which uniq folds into one element, and
    // nothing reaches the buffer.
    EXPECT_EQ(eval(all), "[nil]");
    EXPECT_EQ(frame->used, 8u);
    // Arguments are still checked.
    EXPECT_EQ(eval("$d.draw_solid(1)"), "raised: wrong number of arguments (given 1, expected 8) (ArgumentError)");
}

// A game calling the drawing methods from its own tick (outside the pass
// walk) would put records where only frame-level requests may stand.
TEST_F(FfiDrawTest, DrawingCallsFromTheGamesTickAreRefusedButRequestsStillWork) {
    start_frame();
    host.current_frame = frame;
    host.drawing_passes = false;
    // With a frame open but drawing_passes false, each drawing call returns nil and writes
    // nothing.
    EXPECT_EQ(eval("[$d.draw_solid(1, 2, 3, 4, 5, 6, 7, 8), $d.draw_sprite(1, 2, 3, 4, 'a'), "
                   "$d.draw_label(1, 2, 'x', 0, 0, 0, 0, 0, 255, nil), $d.draw_line(1, 2, 3, 4, 5, 6, 7, 8)].uniq"),
              "[nil]");
    EXPECT_EQ(frame->used, 8u);
    // Frame-level requests are still recorded during the tick.
    EXPECT_EQ(eval("$d.unload_sprite('a')"), "nil");
    // unload_sprite is a frame-level request, so it grows the buffer past the header even outside
    // the pass walk.
    EXPECT_GT(frame->used, 8u);
    host.current_frame = nullptr;
}

TEST_F(FfiDrawTest, DrawObjectPrintsAsAnEmptyString) {
    // to_s, inspect and serialize all answer an empty string.
    EXPECT_EQ(eval("[$d.to_s, $d.inspect, $d.serialize]"), "[\"\", \"\", \"\"]");
}

}  // namespace
