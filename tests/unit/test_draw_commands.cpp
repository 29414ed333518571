// Draw command records: writers, conversion rules and the frame reader,
// without an interpreter.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/command_buffer.hpp"
#include "engine/render/draw_commands.hpp"
#include "engine/render/draw_dispatch.hpp"
#include "engine/render/frame_executor.hpp"

namespace {

// Edge values for the round trip and for the saturation cases.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Bit-exact float comparison: a frame must give back exactly what was
// written, NaN payloads and negative zero included.
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// Each argument is evaluated twice, once to compare and once for the message, so pass only
// expressions without side effects.
#define EXPECT_SAME(a, b) EXPECT_TRUE(same((a), (b))) << #a << " = " << (a) << ", expected " << (b)

// Floats are compared by their bits, so NaN equals the same NaN and -0 differs from 0. Integer
// fields use plain equality.
void expect_same(const DrawSolid& a, const DrawSolid& b) {
    EXPECT_SAME(a.x, b.x);
    EXPECT_SAME(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_SAME(a.w, b.w);
    EXPECT_SAME(a.h, b.h);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.blend, b.blend);
}

void expect_same(const DrawSprite& a, const DrawSprite& b) {
    EXPECT_EQ(a.path, b.path);
    // Pointers to members let one loop compare every float field and report its index, which is
    // its position in this list.
    const float DrawSprite::*floats[] = {&DrawSprite::x,        &DrawSprite::y,        &DrawSprite::z,
                                         &DrawSprite::w,        &DrawSprite::h,        &DrawSprite::angle_x,
                                         &DrawSprite::angle_y,  &DrawSprite::angle,    &DrawSprite::tile_x,
                                         &DrawSprite::tile_y,   &DrawSprite::tile_w,   &DrawSprite::tile_h,
                                         &DrawSprite::source_x, &DrawSprite::source_y, &DrawSprite::source_w,
                                         &DrawSprite::source_h, &DrawSprite::angle_anchor_x,
                                         &DrawSprite::angle_anchor_y};
    for (size_t i = 0; i < std::size(floats); i++) EXPECT_SAME(a.*floats[i], b.*floats[i]) << " (float field " << i << ")";
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.flip_horizontally, b.flip_horizontally);
    EXPECT_EQ(a.flip_vertically, b.flip_vertically);
    EXPECT_EQ(a.blend, b.blend);
    EXPECT_EQ(a.image_scale, b.image_scale);
}

void expect_same(const DrawLabel& a, const DrawLabel& b) {
    EXPECT_SAME(a.x, b.x);
    EXPECT_SAME(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.font, b.font);
    // size_enum is a float, so it is compared by its bits.
    EXPECT_SAME(a.size_enum, b.size_enum);
    EXPECT_EQ(a.alignment, b.alignment);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.vertical_alignment, b.vertical_alignment);
    EXPECT_EQ(a.blend, b.blend);
}

void expect_same(const DrawLine& a, const DrawLine& b) {
    EXPECT_SAME(a.x, b.x);
    EXPECT_SAME(a.y, b.y);
    // Unlike the solid's z, the line's z is a float.
    EXPECT_SAME(a.z, b.z);
    EXPECT_SAME(a.x2, b.x2);
    EXPECT_SAME(a.y2, b.y2);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.blend, b.blend);
}

void expect_same(const DrawTriangle& a, const DrawTriangle& b) {
    const float DrawTriangle::*floats[] = {
        &DrawTriangle::x,         &DrawTriangle::y,         &DrawTriangle::z,         &DrawTriangle::x2,
        &DrawTriangle::y2,        &DrawTriangle::z2,        &DrawTriangle::x3,        &DrawTriangle::y3,
        &DrawTriangle::z3,        &DrawTriangle::source_x,  &DrawTriangle::source_y,  &DrawTriangle::source_x2,
        &DrawTriangle::source_y2, &DrawTriangle::source_x3, &DrawTriangle::source_y3};
    for (size_t i = 0; i < std::size(floats); i++) EXPECT_SAME(a.*floats[i], b.*floats[i]) << " (float field " << i << ")";
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.blend, b.blend);
    EXPECT_EQ(a.image_scale, b.image_scale);
}

void expect_same(const DrawScreenshot& a, const DrawScreenshot& b) {
    EXPECT_EQ(a.path, b.path);
    EXPECT_SAME(a.x, b.x);
    EXPECT_SAME(a.y, b.y);
    EXPECT_SAME(a.w, b.w);
    EXPECT_SAME(a.h, b.h);
    EXPECT_EQ(a.tolerance, b.tolerance);
    EXPECT_EQ(a.key_r, b.key_r);
    EXPECT_EQ(a.key_g, b.key_g);
    EXPECT_EQ(a.key_b, b.key_b);
    EXPECT_EQ(a.key_a, b.key_a);
}

void expect_same(const DrawPassHeader& a, const DrawPassHeader& b) {
    EXPECT_EQ(a.clear_r, b.clear_r);
    EXPECT_EQ(a.clear_g, b.clear_g);
    EXPECT_EQ(a.clear_b, b.clear_b);
    EXPECT_EQ(a.clear_a, b.clear_a);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.transient, b.transient);
    EXPECT_EQ(a.clear_before_render, b.clear_before_render);
}

// A buffer of its own per test (the pool is not needed here).
class DrawCommandsTest : public ::testing::Test {
protected:
    // Every test starts with a frame header already written.
    void SetUp() override { begin_frame(); }
    void TearDown() override {
        // The buffer's storage is released with SDL_free. The atlas lookup is reset so one a test
        // installs does not reach the next test.
        SDL_free(buffer.data);
        draw_set_atlas_lookup(nullptr, nullptr);
    }

    // The frame header is two words: elapsed milliseconds, then the format version. Records
    // therefore start at byte 8, which the byte-level tests rely on.
    void begin_frame(int32_t elapsed = 1234) {
        command_buffer_reset(&buffer);
        command_buffer_write_i32(&buffer, elapsed);
        command_buffer_write_i32(&buffer, kFrameFormatVersion);
    }

    // One pass into the window, open until end_pass().
    void begin_pass() {
        // Announces one pass with no screenshot, then writes a default header.
        ASSERT_TRUE(draw_write_pass_block(&buffer, {1, false}));
        ASSERT_TRUE(draw_write_pass_header(&buffer, {}));
    }
    void end_pass() { ASSERT_TRUE(draw_write_end_pass(&buffer)); }

    // Every record up to the end; fails the test if the frame is malformed.
    std::vector<DrawRecord> read_all() {
        std::vector<DrawRecord> records;
        DrawFrameReader reader(&buffer);
        DrawRecord record;
        DrawReadStatus status;
        while ((status = reader.next(&record)) == DrawReadStatus::Record) records.push_back(record);
        // A read that stops on anything but End fails the test and shows the reader's reason. The
        // records read before it are still returned.
        EXPECT_EQ(status, DrawReadStatus::End) << (reader.error() ? reader.error() : "");
        return records;
    }

    // The drawing records between the pass header and the end of the pass.
    std::vector<DrawRecord> drawn() {
        std::vector<DrawRecord> all = read_all();
        std::vector<DrawRecord> inside;
        for (const DrawRecord& r : all) {
            // pass_index is -1 outside passes, and the pass's own header and end records are left
            // out.
            if (r.pass_index >= 0 && r.op != DrawOp::PassHeader && r.op != DrawOp::EndPass) inside.push_back(r);
        }
        return inside;
    }

    // Status after reading everything, and the failure text.
    DrawReadStatus read_status(std::string* why = nullptr) {
        DrawFrameReader reader(&buffer);
        DrawRecord record;
        DrawReadStatus status;
        while ((status = reader.next(&record)) == DrawReadStatus::Record) {
        }
        if (why) *why = reader.error() ? reader.error() : "";
        return status;
    }

    // Owned by the fixture; each test's writes grow it.
    CommandBuffer buffer;
};

// ---- Every record kind ---------------------------------------------------------------

TEST_F(DrawCommandsTest, EveryRecordKindReadsBackAsWritten) {
    // DrawSolid's order is x, y, z, w, h, r, g, b, a, blend. Borders use the same struct.
    DrawSolid solid{10, 20, 3, 30, 40, 1, 2, 3, 4, DRAW_BLEND_ADD};
    DrawSolid border{-1, -2, 0, -3, -4, 250, 251, 252, 253, DRAW_BLEND_NONE};
    DrawSprite sprite;
    sprite.path = "sprites/hero.png";
    sprite.x = 1.5f;
    sprite.y = 2.5f;
    sprite.z = 3;
    sprite.w = 64;
    sprite.h = 32;
    sprite.angle_x = 4;
    sprite.angle_y = 5;
    sprite.angle = 45;
    sprite.r = 9;
    sprite.g = 8;
    sprite.b = 7;
    sprite.a = 6;
    sprite.tile_x = 11;
    sprite.tile_y = 12;
    sprite.tile_w = 13;
    sprite.tile_h = 14;
    sprite.source_x = 15;
    sprite.source_y = 16;
    sprite.source_w = 17;
    sprite.source_h = 18;
    sprite.flip_horizontally = true;
    sprite.angle_anchor_x = 0.25f;
    sprite.angle_anchor_y = 0.75f;
    sprite.blend = DRAW_BLEND_MULTIPLY;
    sprite.image_scale = 200;
    // Label order: x, y, z, text, font, size, alignment, r, g, b, a, vertical alignment, blend.
    DrawLabel label{100, 200, 0, "Score: 10", "fonts/mono.ttf", 1.5f, 1, 10, 20, 30, 40, 0, DRAW_BLEND_MODULATE};
    DrawLine line{1, 2, 0, 3, 4, 5, 6, 7, 8, 9};
    DrawTriangle triangle{1, 2, 0, 3, 4, 0, 5, 6, 0, 7, 8, 9, 10, "pixel", 11, 12, 13, 14, 15, 16, 2, 150};
    DrawScreenshot screenshot{"shot.png", 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Pass header order: clear r, g, b, a, target, width, height, transient, clear_before_render.
    DrawPassHeader target{1, 2, 3, 4, "minimap", 320, 180, true, true};
    DrawPassHeader window{0, 0, 0, 255, std::nullopt, 1280, 720, false, false};
    const uint32_t pixels[] = {0xFF112233u, 0x80445566u};

    // The no-op is written first but never comes back as a record.
    ASSERT_TRUE(draw_write_noop(&buffer));
    ASSERT_TRUE(draw_write_grid_origin(&buffer, {0, 720, -1}));
    ASSERT_TRUE(draw_write_unload_texture(&buffer, {"old.png"}));
    ASSERT_TRUE(draw_write_cursor_visibility(&buffer, {false}));
    ASSERT_TRUE(draw_write_fullscreen(&buffer, {true}));
    ASSERT_TRUE(draw_write_open_url(&buffer, {"https://example.org/"}));
    ASSERT_TRUE(draw_write_custom_cursor(&buffer, {"cursor.png", 3, 4}));
    ASSERT_TRUE(draw_write_system_cursor(&buffer, {"hand"}));
    ASSERT_TRUE(draw_write_mouse_grab(&buffer, {2}));
    ASSERT_TRUE(draw_write_pixel_upload(&buffer, "canvas", 2, 1, pixels, 2));
    // Announces the two passes that follow, the render-target pass and then the window pass.
    ASSERT_TRUE(draw_write_pass_block(&buffer, {2, true}));
    ASSERT_TRUE(draw_write_pass_header(&buffer, target));
    ASSERT_TRUE(draw_write_solid(&buffer, solid));
    ASSERT_TRUE(draw_write_sprite(&buffer, sprite));
    ASSERT_TRUE(draw_write_end_pass(&buffer));
    ASSERT_TRUE(draw_write_pass_header(&buffer, window));
    ASSERT_TRUE(draw_write_label(&buffer, label));
    ASSERT_TRUE(draw_write_line(&buffer, line));
    ASSERT_TRUE(draw_write_border(&buffer, border));
    ASSERT_TRUE(draw_write_triangle(&buffer, triangle));
    ASSERT_TRUE(draw_write_end_pass(&buffer));
    ASSERT_TRUE(draw_write_screenshot(&buffer, screenshot));

    DrawFrameReader reader(&buffer);
    // The header is checked and read by the constructor's reader, separately from read_all's own
    // reader.
    ASSERT_TRUE(reader.header_ok());
    EXPECT_EQ(reader.elapsed_ms(), 1234);
    std::vector<DrawRecord> r = read_all();
    std::vector<DrawOp> ops;
    for (const DrawRecord& record : r) ops.push_back(record.op);
    // The no-op is consumed by the reader.
    std::vector<DrawOp> expected_ops = {
        DrawOp::GridOrigin, DrawOp::UnloadTexture, DrawOp::CursorVisibility, DrawOp::Fullscreen,
        DrawOp::OpenUrl,    DrawOp::CustomCursor,  DrawOp::SystemCursor,     DrawOp::MouseGrab,
        DrawOp::PixelArrayUpload, DrawOp::PassBlock, DrawOp::PassHeader,     DrawOp::Solid,
        DrawOp::Sprite,     DrawOp::EndPass,       DrawOp::PassHeader,       DrawOp::Label,
        DrawOp::Line,       DrawOp::Border,        DrawOp::Triangle,         DrawOp::EndPass,
        DrawOp::Screenshot};
    // ASSERT, so the fixed indices below cannot run past the records.
    ASSERT_EQ(ops, expected_ops);

    EXPECT_SAME(r[0].grid.x, 0.0f);
    EXPECT_SAME(r[0].grid.y, 720.0f);
    EXPECT_EQ(r[0].grid.y_direction, -1);
    EXPECT_EQ(r[1].unload.path, "old.png");
    EXPECT_FALSE(r[2].cursor_visibility.shown);
    EXPECT_TRUE(r[3].fullscreen.fullscreen);
    EXPECT_EQ(r[4].open_url.url, "https://example.org/");
    EXPECT_EQ(r[5].custom_cursor.path, "cursor.png");
    EXPECT_EQ(r[5].custom_cursor.hot_x, 3);
    EXPECT_EQ(r[5].custom_cursor.hot_y, 4);
    EXPECT_EQ(r[6].system_cursor.name, "hand");
    EXPECT_EQ(r[7].mouse_grab.mode, 2);
    EXPECT_EQ(r[8].upload.name, "canvas");
    EXPECT_EQ(r[8].upload.width, 2);
    EXPECT_EQ(r[8].upload.height, 1);
    // ARGB words as little-endian bytes: B, G, R, A.
    EXPECT_EQ(r[8].upload.pixels, std::string_view("\x33\x22\x11\xFF\x66\x55\x44\x80", 8));
    EXPECT_EQ(r[9].pass_block.pass_count, 2);
    EXPECT_TRUE(r[9].pass_block.screenshot_frame);
    expect_same(r[10].pass_header, target);
    // pass_index counts passes within the block from 0. A header carries the index of the pass it
    // opens.
    EXPECT_EQ(r[10].pass_index, 0);
    expect_same(r[11].solid, solid);
    expect_same(r[12].sprite, sprite);
    expect_same(r[14].pass_header, window);
    EXPECT_EQ(r[14].pass_index, 1);
    expect_same(r[15].label, label);
    expect_same(r[16].line, line);
    // A border comes back in the solid member, since it shares DrawSolid.
    expect_same(r[17].solid, border);
    expect_same(r[18].triangle, triangle);
    // The end of a pass keeps its pass's index. The screenshot after the block is at frame level.
    EXPECT_EQ(r[19].pass_index, 1);
    EXPECT_EQ(r[20].pass_index, -1);
    expect_same(r[20].screenshot, screenshot);
}

// Texts read back point into the frame and are NUL-terminated there.
TEST_F(DrawCommandsTest, TextsAreLengthBytesNulAndFillerToAWordBoundary) {
    struct Case {
        std::string text;
        size_t bytes_after_length;
    };
    // The padding is 4 - (length mod 4) zero bytes, always at least one, which is the NUL. For
    // example "abc" takes 3 + 1 = 4 bytes, and "abcd" takes 4 + 4 = 8.
    const Case cases[] = {{"", 4}, {"a", 4}, {"abc", 4}, {"abcd", 8}, {"abcde", 8}, {"abcdefgh", 12}};
    for (const Case& c : cases) {
        begin_frame();
        ASSERT_TRUE(draw_write_text(&buffer, c.text));
        // 8 bytes of frame header and a 4-byte length word come before the text.
        ASSERT_EQ(buffer.used, 8 + 4 + c.bytes_after_length) << '"' << c.text << '"';
        int32_t length = 0;
        // memcpy reads the length without assuming the bytes are aligned for an int32.
        memcpy(&length, buffer.data + 8, 4);
        EXPECT_EQ(length, static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data + 12), c.text.size()), c.text);
        for (size_t i = c.text.size(); i < c.bytes_after_length; i++) EXPECT_EQ(buffer.data[12 + i], 0) << i;
    }
    begin_frame();
    // A missing text is only a length of -1, with no bytes and no NUL.
    ASSERT_TRUE(draw_write_text(&buffer, std::nullopt));
    int32_t missing = 0;
    memcpy(&missing, buffer.data + 8, 4);
    EXPECT_EQ(buffer.used, 12u);
    EXPECT_EQ(missing, -1);
}

// ---- Wire layout -------------------------------------------------------------------------
// The writer and the reader come from the same field table, so a round trip
// cannot notice two fields swapped or a field changing type: here each
// record's bytes are spelled out word by word from the frame format, with
// every field a distinct value (a float and an integer of the same value
// differ in their bits, so a field written as the wrong type shows too).

// Expected bytes, appended one word or text at a time.
struct Words {
    std::vector<uint8_t> bytes;
    // Words are copied in host byte order, as the writer's are, so the test compares the same
    // bytes.
    Words& i(int32_t v) { return put(&v, 4); }
    Words& f(float v) { return put(&v, 4); }
    Words& t(std::string_view text) {
        i(static_cast<int32_t>(text.size()));
        put(text.data(), text.size());
        static const uint8_t kZeros[4] = {};
        // Pads with 1 to 4 zeros, matching the writer's NUL plus filler.
        return put(kZeros, 4 - (text.size() & 3));
    }
    Words& put(const void* p, size_t n) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
};

TEST_F(DrawCommandsTest, EveryRecordIsWrittenInTheDocumentedWordOrder) {
    // Every field holds a distinct value, so a swapped pair shows. Values 1 to 8 are the floats up
    // to angle, 9 to 12 are the colour, 13 to 20 are tile and source, then the flips, the anchors
    // at 21 and 22, blend at 23 and scale at 24.
    DrawSprite sprite{"hero", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                      true, false, 21, 22, 23, 24};
    DrawLabel label{1, 2, 3, "text", "font.ttf", 4.5f, 5, 6, 7, 8, 9, 10, 11};
    DrawTriangle triangle{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, "tri", 14, 15, 16, 17, 18, 19, 20, 21};
    const uint32_t pixels[] = {0x11223344u, 0x55667788u};
    struct Case {
        const char* name;
        std::function<bool()> write;
        Words expected;
    };
    // Each record starts with its opcode word, except the pass header, which follows its block
    // without one. A missing text is -1, and the unset label fields write their defaults: alpha
    // 255, vertical alignment 2, blend 1. The pixel block is a counted block like a text: 8 bytes,
    // then a filler word of zeros.
    const Case cases[] = {
        {"noop", [&] { return draw_write_noop(&buffer); }, Words().i(0)},
        {"solid", [&] { return draw_write_solid(&buffer, {1.5f, 2.5f, 3, 4.5f, 5.5f, 6, 7, 8, 9, 10}); },
         Words().i(1).f(1.5f).f(2.5f).i(3).f(4.5f).f(5.5f).i(6).i(7).i(8).i(9).i(10)},
        {"sprite", [&] { return draw_write_sprite(&buffer, sprite); },
         Words().i(2).t("hero").f(1).f(2).f(3).f(4).f(5).f(6).f(7).f(8).i(9).i(10).i(11).i(12).f(13).f(14).f(15)
             .f(16).f(17).f(18).f(19).f(20).i(1).i(0).f(21).f(22).i(23).i(24)},
        {"label", [&] { return draw_write_label(&buffer, label); },
         Words().i(3).f(1).f(2).i(3).t("text").t("font.ttf").f(4.5f).i(5).i(6).i(7).i(8).i(9).i(10).i(11)},
        {"label with the default font", [&] { return draw_write_label(&buffer, {1, 2, 3, "", std::nullopt}); },
         Words().i(3).f(1).f(2).i(3).t("").i(-1).f(0).i(0).i(0).i(0).i(0).i(255).i(2).i(1)},
        {"line", [&] { return draw_write_line(&buffer, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); },
         Words().i(4).f(1).f(2).f(3).f(4).f(5).i(6).i(7).i(8).i(9).i(10)},
        {"border", [&] { return draw_write_border(&buffer, {1.5f, 2.5f, 3, 4.5f, 5.5f, 6, 7, 8, 9, 10}); },
         Words().i(5).f(1.5f).f(2.5f).i(3).f(4.5f).f(5.5f).i(6).i(7).i(8).i(9).i(10)},
        {"screenshot", [&] { return draw_write_screenshot(&buffer, {"shot.png", 1, 2, 3, 4, 5, 6, 7, 8, 9}); },
         Words().i(6).t("shot.png").f(1).f(2).f(3).f(4).i(5).i(6).i(7).i(8).i(9)},
        {"grid origin", [&] { return draw_write_grid_origin(&buffer, {1.5f, 2.5f, -1}); },
         Words().i(7).f(1.5f).f(2.5f).i(-1)},
        {"pass block", [&] { return draw_write_pass_block(&buffer, {3, true}); }, Words().i(8).i(3).i(1)},
        {"pass header (no opcode)",
         [&] { return draw_write_pass_header(&buffer, {1, 2, 3, 4, "rt", 5, 6, true, false}); },
         Words().i(1).i(2).i(3).i(4).t("rt").i(5).i(6).i(1).i(0)},
        {"end of pass", [&] { return draw_write_end_pass(&buffer); }, Words().i(9)},
        {"unload texture", [&] { return draw_write_unload_texture(&buffer, {"old.png"}); },
         Words().i(10).t("old.png")},
        {"cursor visibility", [&] { return draw_write_cursor_visibility(&buffer, {false}); }, Words().i(11).i(0)},
        {"fullscreen", [&] { return draw_write_fullscreen(&buffer, {true}); }, Words().i(12).i(1)},
        {"pixel-array upload", [&] { return draw_write_pixel_upload(&buffer, "px", 2, 1, pixels, 2); },
         Words().i(13).t("px").i(2).i(1).i(8).i(0x11223344).i(0x55667788).i(0)},
        {"open url", [&] { return draw_write_open_url(&buffer, {"https://example.org/"}); },
         Words().i(14).t("https://example.org/")},
        {"custom cursor", [&] { return draw_write_custom_cursor(&buffer, {std::nullopt, 3, 4}); },
         Words().i(15).i(-1).i(3).i(4)},
        {"system cursor", [&] { return draw_write_system_cursor(&buffer, {"hand"}); }, Words().i(16).t("hand")},
        {"triangle", [&] { return draw_write_triangle(&buffer, triangle); },
         Words().i(17).f(1).f(2).f(3).f(4).f(5).f(6).f(7).f(8).f(9).i(10).i(11).i(12).i(13).t("tri").f(14).f(15)
             .f(16).f(17).f(18).f(19).i(20).i(21)},
        {"mouse grab", [&] { return draw_write_mouse_grab(&buffer, {2}); }, Words().i(18).i(2)},
    };
    for (const Case& c : cases) {
        begin_frame();
        ASSERT_TRUE(c.write()) << c.name;
        std::vector<uint8_t> written(buffer.data + 8, buffer.data + buffer.used);
        // Compares only the record's bytes, after the 8-byte frame header.
        EXPECT_EQ(written, c.expected.bytes) << c.name;
    }
}

// The reader's size checks come from the same field tables: each record's
// least size must be the sum of its fields, so that a field added to a table
// is checked, written and read alike. With every text missing a record is
// exactly that sum after its opcode; the reader takes exactly those bytes,
// and a frame cut anywhere inside the record fails without reading past the
// cut.
TEST_F(DrawCommandsTest, EachRecordsSizeCheckIsTheSumOfItsFields) {
    enum Where { FrameLevel, InPass, AsPassHeader };
    const uint32_t pixel = 0xFF000000u;
    struct Case {
        const char* name;
        size_t documented_words;  // payload words with every text missing, from the frame format
        size_t table_bytes;       // the least payload of the record's field table
        Where where;
        std::function<void()> write;
        // Left at 0 except for the upload: 4 pixel bytes plus 4 bytes of NUL and filler.
        size_t streamed_bytes = 0;  // beyond the fields' least size: the pixels, their NUL and filler
    };
    const Case cases[] = {
        {"solid", 10, draw_payload_min_bytes<DrawSolid>(), InPass, [&] { draw_write_solid(&buffer, {}); }},
        {"border", 10, draw_payload_min_bytes<DrawSolid>(), InPass, [&] { draw_write_border(&buffer, {}); }},
        {"sprite", 27, draw_payload_min_bytes<DrawSprite>(), InPass, [&] { draw_write_sprite(&buffer, {}); }},
        {"label", 13, draw_payload_min_bytes<DrawLabel>(), InPass, [&] { draw_write_label(&buffer, {}); }},
        {"line", 10, draw_payload_min_bytes<DrawLine>(), InPass, [&] { draw_write_line(&buffer, {}); }},
        {"triangle", 22, draw_payload_min_bytes<DrawTriangle>(), InPass, [&] { draw_write_triangle(&buffer, {}); }},
        {"pass header", 9, draw_payload_min_bytes<DrawPassHeader>(), AsPassHeader,
         [&] { draw_write_pass_header(&buffer, {}); }},
        {"screenshot", 10, draw_payload_min_bytes<DrawScreenshot>(), FrameLevel,
         [&] { draw_write_screenshot(&buffer, {}); }},
        {"grid origin", 3, draw_payload_min_bytes<DrawGridOrigin>(), FrameLevel,
         [&] { draw_write_grid_origin(&buffer, {}); }},
        {"pass block", 2, draw_payload_min_bytes<DrawPassBlock>(), FrameLevel,
         [&] { draw_write_pass_block(&buffer, {}); }},
        {"unload texture", 1, draw_payload_min_bytes<DrawUnloadTexture>(), FrameLevel,
         [&] { draw_write_unload_texture(&buffer, {}); }},
        {"cursor visibility", 1, draw_payload_min_bytes<DrawCursorVisibility>(), FrameLevel,
         [&] { draw_write_cursor_visibility(&buffer, {}); }},
        {"fullscreen", 1, draw_payload_min_bytes<DrawFullscreen>(), FrameLevel,
         [&] { draw_write_fullscreen(&buffer, {}); }},
        {"pixel-array upload", 4, draw_payload_min_bytes<DrawPixelUpload>(), FrameLevel,
         [&] { draw_write_pixel_upload(&buffer, std::nullopt, 1, 1, &pixel, 1); }, 8},
        {"open url", 1, draw_payload_min_bytes<DrawOpenUrl>(), FrameLevel, [&] { draw_write_open_url(&buffer, {}); }},
        {"custom cursor", 3, draw_payload_min_bytes<DrawCustomCursor>(), FrameLevel,
         [&] { draw_write_custom_cursor(&buffer, {}); }},
        {"system cursor", 1, draw_payload_min_bytes<DrawSystemCursor>(), FrameLevel,
         [&] { draw_write_system_cursor(&buffer, {}); }},
        {"mouse grab", 1, draw_payload_min_bytes<DrawMouseGrab>(), FrameLevel,
         [&] { draw_write_mouse_grab(&buffer, {}); }},
    };
    for (const Case& c : cases) {
        // A solid, for example, has 10 words, so its table must give 40 bytes, and its whole
        // record is 4 + 40 bytes.
        EXPECT_EQ(c.table_bytes, 4 * c.documented_words) << c.name;
        begin_frame();
        // Pass-level records need an open block, and drawing records also need a header before
        // them.
        if (c.where != FrameLevel) draw_write_pass_block(&buffer, {1, false});
        if (c.where == InPass) draw_write_pass_header(&buffer, {});
        const size_t start = buffer.used;
        c.write();
        const size_t end = buffer.used;
        // The pass header is written without an opcode, so its record is only its payload.
        const size_t opcode = c.where == AsPassHeader ? 0 : 4;
        EXPECT_EQ(end - start, opcode + c.table_bytes + c.streamed_bytes) << c.name;
        // The reader is given exactly n bytes, so a cut from one byte into the record up to its
        // full length is tried.
        for (size_t n = start + 1; n <= end; n++) {
            DrawFrameReader reader(buffer.data, n);
            DrawRecord record;
            DrawReadStatus status;
            bool read_whole = false;
            while ((status = reader.next(&record)) == DrawReadStatus::Record) read_whole |= record.offset == start;
            // However the frame is cut, the reader never reports a position past the bytes it was
            // given.
            EXPECT_LE(reader.position(), n) << c.name << " cut " << n - start << " bytes in";
            // read_whole holds only when the record starting at start was returned, which must
            // happen at the full length and never before.
            EXPECT_EQ(read_whole, n == end) << c.name << " cut " << n - start << " bytes in";
            // Inside a pass even the whole record leaves the frame ending before the pass does.
            EXPECT_EQ(status, n == end && c.where == FrameLevel ? DrawReadStatus::End : DrawReadStatus::Failed)
                << c.name << " cut " << n - start << " bytes in";
        }
    }
}

// The frame dump shows every record kind on one line, its fields in wire
// order under their dump keys (z and the sprite's angle_x and angle_y are
// not shown).
TEST_F(DrawCommandsTest, EveryRecordKindHasADumpLine) {
    const uint32_t pixels[] = {1, 2};
    draw_write_noop(&buffer);
    draw_write_grid_origin(&buffer, {1.5f, 2.5f, -1});
    draw_write_unload_texture(&buffer, {"old.png"});
    draw_write_cursor_visibility(&buffer, {false});
    draw_write_fullscreen(&buffer, {true});
    draw_write_open_url(&buffer, {"https://example.org/"});
    draw_write_custom_cursor(&buffer, {std::nullopt, 3, 4});
    // A quote, a backslash, a newline, a tab and a control byte, to show how the dump escapes each
    // of them.
    draw_write_system_cursor(&buffer, {"a\"b\\c\nd\te\x01"});
    draw_write_mouse_grab(&buffer, {2});
    draw_write_pixel_upload(&buffer, "px", 2, 1, pixels, 2);
    draw_write_pass_block(&buffer, {1, true});
    draw_write_pass_header(&buffer, {1, 2, 3, 4, "rt", 5, 6, true, false});
    draw_write_solid(&buffer, {1.5f, 2.5f, 3, 4.5f, 5.5f, 6, 7, 8, 9, 10});
    draw_write_sprite(&buffer, {"hero", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, true,
                                false, 21, 22, 23, 24});
    draw_write_label(&buffer, {1, 2, 3, "text", "font.ttf", 4.5f, 5, 6, 7, 8, 9, 10, 11});
    draw_write_line(&buffer, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    draw_write_border(&buffer, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    draw_write_triangle(&buffer, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, "tri", 14, 15, 16, 17, 18, 19, 20, 21});
    draw_write_end_pass(&buffer);
    draw_write_screenshot(&buffer, {"shot.png", 1, 2, 3, 4, 5, 6, 7, 8, 9});
    std::vector<std::string> lines;
    // One summary per record. The no-op gives no record, so it has no line.
    for (const DrawRecord& r : read_all()) lines.push_back(draw_record_summary(r));
    // A missing text shows as -, and records inside a pass start with the pass index in brackets.
    // The sprite line skips 3, 6 and 7 (z, angle_x, angle_y), and the triangle's points skip the
    // three z values.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "grid x=1.5 y=2.5 direction=-1",
                         "unload path=\"old.png\"",
                         "cursor shown=0",
                         "fullscreen on=1",
                         "open_url url=\"https://example.org/\"",
                         "custom_cursor path=- hot=3,4",
                         "system_cursor name=\"a\\\"b\\\\c\\nd\\te\\x01\"",
                         "mouse_grab mode=2",
                         "pixel_upload name=\"px\" size=2x1 bytes=8",
                         "pass_block count=1 screenshot=1",
                         "pass 0 clear=1,2,3,4 target=\"rt\" size=5x6 transient=1 clear_before_render=0",
                         "[0] solid x=1.5 y=2.5 w=4.5 h=5.5 rgba=6,7,8,9 blend=10",
                         "[0] sprite path=\"hero\" x=1 y=2 w=4 h=5 angle=8 rgba=9,10,11,12 tile=13,14,15,16 "
                         "source=17,18,19,20 flip=1,0 anchor=21,22 blend=23 scale=24",
                         "[0] label x=1 y=2 text=\"text\" font=\"font.ttf\" size=4.5 align=5 rgba=6,7,8,9 valign=10 "
                         "blend=11",
                         "[0] line x=1 y=2 x2=4 y2=5 rgba=6,7,8,9 blend=10",
                         "[0] border x=1 y=2 w=4 h=5 rgba=6,7,8,9 blend=10",
                         "[0] triangle points=1,2,4,5,7,8 rgba=10,11,12,13 path=\"tri\" source=14,15,16,17,18,19 "
                         "blend=20 scale=21",
                         "[0] end_pass",
                         "screenshot path=\"shot.png\" x=1 y=2 w=3 h=4 tolerance=5 key=6,7,8,9",
                     }));
}

// ---- Round trip over edge values --------------------------------------------------------

TEST_F(DrawCommandsTest, EdgeValuesSurviveTheRoundTripBitForBit) {
    const float floats[] = {kNaN, kInf, -kInf, FLT_MAX, -FLT_MAX, 1e30f, -50.0f, -0.0f, FLT_MIN, 0.1f};
    const int32_t ints[] = {INT32_MIN, INT32_MAX, -1, 0, 300};
    // Missing, empty, multibyte UTF-8, an embedded NUL, and exactly one word, which gets a whole
    // filler word.
    const DrawText texts[] = {std::nullopt, "", "é", "漢字と🙂", std::string_view("a\0b", 3), "abcd"};
    begin_pass();
    std::vector<DrawSolid> solids;
    std::vector<DrawSprite> sprites;
    std::vector<DrawLabel> labels;
    std::vector<DrawLine> lines;
    std::vector<DrawTriangle> triangles;
    // Ten floats with five integers and six texts cycling, so the combinations vary from record to
    // record.
    for (size_t i = 0; i < std::size(floats); i++) {
        float f = floats[i];
        int32_t n = ints[i % std::size(ints)];
        DrawText text = texts[i % std::size(texts)];
        DrawSolid s{f, f, n, f, f, n, n, n, n, n};
        DrawSprite sp;
        sp.path = text;
        sp.x = sp.y = sp.z = sp.w = sp.h = sp.angle_x = sp.angle_y = sp.angle = f;
        sp.tile_x = sp.tile_y = sp.tile_w = sp.tile_h = sp.source_x = sp.source_y = sp.source_w = sp.source_h = f;
        sp.angle_anchor_x = sp.angle_anchor_y = f;
        sp.r = sp.g = sp.b = sp.a = sp.blend = sp.image_scale = n;
        sp.flip_vertically = i % 2;
        // The label's text falls back to empty when the case's text is missing, while its font
        // keeps the missing value.
        DrawLabel l{f, f, n, text.value_or(""), text, f, n, n, n, n, n, n, n};
        DrawLine ln{f, f, f, f, f, n, n, n, n, n};
        DrawTriangle t{f, f, f, f, f, f, f, f, f, n, n, n, n, text, f, f, f, f, f, f, n, n};
        solids.push_back(s);
        sprites.push_back(sp);
        labels.push_back(l);
        lines.push_back(ln);
        triangles.push_back(t);
        ASSERT_TRUE(draw_write_solid(&buffer, s));
        ASSERT_TRUE(draw_write_sprite(&buffer, sp));
        ASSERT_TRUE(draw_write_label(&buffer, l));
        ASSERT_TRUE(draw_write_line(&buffer, ln));
        ASSERT_TRUE(draw_write_triangle(&buffer, t));
    }
    end_pass();
    std::vector<DrawRecord> r = drawn();
    // Five records per edge value, read back in the order written.
    ASSERT_EQ(r.size(), 5 * std::size(floats));
    for (size_t i = 0; i < std::size(floats); i++) {
        SCOPED_TRACE("edge value " + std::to_string(i));
        expect_same(r[5 * i].solid, solids[i]);
        expect_same(r[5 * i + 1].sprite, sprites[i]);
        expect_same(r[5 * i + 2].label, labels[i]);
        expect_same(r[5 * i + 3].line, lines[i]);
        expect_same(r[5 * i + 4].triangle, triangles[i]);
        // A path read back points into the frame, with a NUL one past its size even when the text
        // holds its own NUL.
        if (r[5 * i + 1].sprite.path) EXPECT_EQ(r[5 * i + 1].sprite.path->data()[r[5 * i + 1].sprite.path->size()], '\0');
    }
}

// ---- Conversion rules -------------------------------------------------------------------------

TEST(DrawConversionTest, IntegerFieldsSaturateAndNaNTakesTheDefault) {
    const double nan = std::nan("");
    struct Case {
        DrawValue value;
        int32_t expected;
    };
    // Integers saturate to the int32 range, and reals are cut toward zero before saturating (2.9
    // gives 2, -2.9 gives -2). NaN, nil, booleans, strings, symbols and other values take the
    // default.
    const Case cases[] = {
        {DrawValue::integer_value(42), 42},
        {DrawValue::integer_value(-42), -42},
        {DrawValue::integer_value(int64_t(1) << 40), INT32_MAX},
        {DrawValue::integer_value(-(int64_t(1) << 40)), INT32_MIN},
        {DrawValue::real_value(2.9), 2},
        {DrawValue::real_value(-2.9), -2},
        {DrawValue::real_value(2147483647.5), INT32_MAX},
        {DrawValue::real_value(-2147483648.9), INT32_MIN},
        {DrawValue::real_value(1e300), INT32_MAX},
        {DrawValue::real_value(-1e300), INT32_MIN},
        {DrawValue::real_value(HUGE_VAL), INT32_MAX},
        {DrawValue::real_value(-HUGE_VAL), INT32_MIN},
        {DrawValue::real_value(nan), 77},
        {DrawValue::nil(), 77},
        {DrawValue::boolean(true), 77},
        {DrawValue::boolean(false), 77},
        {DrawValue::string("12"), 77},
        {DrawValue::symbol("a"), 77},
        {DrawValue::other(), 77},
    };
    for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(draw_to_i32(cases[i].value, 77), cases[i].expected) << i;
}

TEST(DrawConversionTest, FloatFieldsKeepNumbersAndSaturateToTheFloatRange) {
    struct Case {
        DrawValue value;
        float expected;
    };
    // Finite doubles beyond the float range saturate to ±FLT_MAX, but infinities stay infinite.
    // NaN and values that are not numbers take the default.
    const Case cases[] = {
        {DrawValue::integer_value(7), 7.0f},
        {DrawValue::real_value(1.5), 1.5f},
        {DrawValue::real_value(-0.25), -0.25f},
        {DrawValue::real_value(1e300), FLT_MAX},
        {DrawValue::real_value(-1e300), -FLT_MAX},
        {DrawValue::real_value(HUGE_VAL), kInf},
        {DrawValue::real_value(-HUGE_VAL), -kInf},
        {DrawValue::real_value(std::nan("")), 0.5f},
        {DrawValue::nil(), 0.5f},
        {DrawValue::boolean(true), 0.5f},
        {DrawValue::string("1.0"), 0.5f},
    };
    for (size_t i = 0; i < std::size(cases); i++) EXPECT_SAME(draw_to_f32(cases[i].value, 0.5f), cases[i].expected);
}

TEST(DrawConversionTest, AlphaRuleDecidesWhetherAnythingIsDrawn) {
    struct Case {
        DrawValue value;
        bool drawn;
        int32_t alpha;
    };
    // nil draws at 255, and NaN does too. Numbers are narrowed as in draw_to_i32 and drawn when
    // the result is not 0, so 0.5 and -0.5 are hidden. Booleans, strings and symbols are never
    // drawn.
    const Case cases[] = {
        {DrawValue::nil(), true, 255},
        {DrawValue::integer_value(128), true, 128},
        {DrawValue::integer_value(300), true, 300},  // clamped when drawn, not here
        {DrawValue::integer_value(-5), true, -5},
        {DrawValue::integer_value(int64_t(1) << 33), true, INT32_MAX},  // not 0 once narrowed
        {DrawValue::real_value(200.7), true, 200},
        {DrawValue::real_value(std::nan("")), true, 255},
        {DrawValue::integer_value(0), false, 0},
        {DrawValue::real_value(0.5), false, 0},
        {DrawValue::real_value(-0.5), false, 0},
        {DrawValue::boolean(false), false, 0},
        {DrawValue::boolean(true), false, 0},
        {DrawValue::string("x"), false, 0},
        {DrawValue::symbol("x"), false, 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        // The marker value is ignored because alpha is checked only when the value is drawn.
        int32_t alpha = -1234;
        EXPECT_EQ(draw_alpha(cases[i].value, &alpha), cases[i].drawn) << i;
        if (cases[i].drawn) EXPECT_EQ(alpha, cases[i].alpha) << i;
    }
}

// ---- Queue functions -----------------------------------------------------------------------------

TEST_F(DrawCommandsTest, QueuedRectanglesApplyDefaultsAndTheAlphaRule) {
    begin_pass();
    DrawRectArgs plain;
    plain.x = DrawValue::integer_value(5);
    plain.y = DrawValue::real_value(6.5);
    plain.w = DrawValue::integer_value(-10);  // negative sizes are kept
    plain.h = DrawValue::nil();
    // Returns true because the record was queued; an alpha of 0.5 is cut to 0, so the next call
    // writes nothing and returns false.
    EXPECT_TRUE(draw_queue_rect(&buffer, DrawOp::Solid, plain));
    DrawRectArgs invisible = plain;
    invisible.a = DrawValue::real_value(0.5);
    EXPECT_FALSE(draw_queue_rect(&buffer, DrawOp::Solid, invisible));
    DrawRectArgs border = plain;
    border.r = DrawValue::real_value(1e20);
    border.blend = DrawValue::integer_value(0);
    EXPECT_TRUE(draw_queue_rect(&buffer, DrawOp::Border, border));
    end_pass();
    std::vector<DrawRecord> r = drawn();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].op, DrawOp::Solid);
    // The nil height became 0. z, r, g and b take 0, alpha takes 255 and blend takes 1.
    expect_same(r[0].solid, DrawSolid{5, 6.5f, 0, -10, 0, 0, 0, 0, 255, 1});
    EXPECT_EQ(r[1].op, DrawOp::Border);
    // 1e20 saturates to INT32_MAX, and the given blend of 0 is kept.
    expect_same(r[1].solid, DrawSolid{5, 6.5f, 0, -10, 0, INT32_MAX, 0, 0, 255, 0});
}

TEST_F(DrawCommandsTest, LineEndPointsComeFromTheSizeWhenNotGiven) {
    auto v = [](double d) { return DrawValue::real_value(d); };
    struct Case {
        const char* name;
        DrawValue x2, y2, w, h;
        float expected_x2, expected_y2;
    };
    // Start point (100, 50) in every case.
    const Case cases[] = {
        {"both given", v(300), v(400), v(10), v(10), 300, 400},
        {"width 10 ends at x + 10", DrawValue::nil(), DrawValue::nil(), v(10), DrawValue::nil(), 110, 51},
        {"no size counts as 1", DrawValue::nil(), DrawValue::nil(), DrawValue::nil(), DrawValue::nil(), 101, 51},
        {"near-zero size counts as 1", DrawValue::nil(), DrawValue::nil(), v(0.00001), v(-0.00005), 101, 51},
        {"negative size runs backwards", DrawValue::nil(), DrawValue::nil(), v(-10), v(5), 90, 55},
        {"given x2 is kept when y2 is nil", v(300), DrawValue::nil(), v(10), DrawValue::nil(), 300, 51},
        {"given y2 is kept when x2 is nil", DrawValue::nil(), v(20), v(10), v(99), 110, 20},
        {"false counts as not given", DrawValue::boolean(false), DrawValue::nil(), v(3), v(3), 103, 53},
    };
    begin_pass();
    for (const Case& c : cases) {
        DrawLineArgs args;
        args.x = v(100);
        args.y = DrawValue::integer_value(50);
        args.x2 = c.x2;
        args.y2 = c.y2;
        args.w = c.w;
        args.h = c.h;
        ASSERT_TRUE(draw_queue_line(&buffer, args)) << c.name;
    }
    end_pass();
    std::vector<DrawRecord> r = drawn();
    ASSERT_EQ(r.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_SAME(r[i].line.x, 100.0f);
        EXPECT_SAME(r[i].line.x2, cases[i].expected_x2) << cases[i].name;
        EXPECT_SAME(r[i].line.y2, cases[i].expected_y2) << cases[i].name;
    }
}

TEST_F(DrawCommandsTest, EngineLinesSkipTheAlphaCheck) {
    begin_pass();
    DrawLineArgs args;
    args.a = DrawValue::integer_value(0);
    // Alpha 0 hides the line by default.
    EXPECT_FALSE(draw_queue_line(&buffer, args));
    EXPECT_TRUE(draw_queue_line(&buffer, args, /*check_alpha=*/false));
    args.a = DrawValue::string("x");
    EXPECT_TRUE(draw_queue_line(&buffer, args, false));
    end_pass();
    std::vector<DrawRecord> r = drawn();
    ASSERT_EQ(r.size(), 2u);
    // With the check off, alpha 0 is written as it is, and the string alpha takes the default of
    // 255.
    EXPECT_EQ(r[0].line.a, 0);
    EXPECT_EQ(r[1].line.a, 255);
}

// Only this one path hits. It gives the variant path, with a scale read from the int32 that
// context points to.
bool fake_atlas(std::string_view path, DrawAtlasVariant* variant, void* context) {
    if (path != "sprites/tree.png") return false;
    *variant = {"sprites/tree@2x.png", *static_cast<int32_t*>(context)};
    return true;
}

TEST_F(DrawCommandsTest, SpritePathsResolveThroughTheAtlasLookup) {
    struct Case {
        DrawValue path;
        std::string_view expected;
        int32_t scale;
    };
    // Without a lookup, strings and symbol names are kept as they are, even an empty string. nil
    // and other values become "pixel". Each gives scale 100.
    const Case without_atlas[] = {
        {DrawValue::string("sprites/tree.png"), "sprites/tree.png", 100},
        {DrawValue::symbol("target"), "target", 100},
        {DrawValue::nil(), "pixel", 100},
        {DrawValue::integer_value(3), "pixel", 100},
        {DrawValue::string(""), "", 100},
    };
    for (const Case& c : without_atlas) {
        DrawAtlasVariant resolved = draw_resolve_sprite_path(c.path);
        EXPECT_EQ(resolved.path, c.expected);
        EXPECT_EQ(resolved.image_scale, c.scale);
    }
    int32_t scale = 200;
    draw_set_atlas_lookup(fake_atlas, &scale);
    DrawAtlasVariant hit = draw_resolve_sprite_path(DrawValue::string("sprites/tree.png"));
    EXPECT_EQ(hit.path, "sprites/tree@2x.png");
    EXPECT_EQ(hit.image_scale, 200);
    // Symbols are names, never atlas images.
    EXPECT_EQ(draw_resolve_sprite_path(DrawValue::symbol("sprites/tree.png")).image_scale, 100);
    // A path the lookup misses keeps its own name.
    EXPECT_EQ(draw_resolve_sprite_path(DrawValue::string("other.png")).path, "other.png");

    begin_pass();
    DrawSpriteArgs sprite;
    sprite.path = DrawValue::string("sprites/tree.png");
    // Both queue functions resolve their path through the same lookup.
    ASSERT_TRUE(draw_queue_sprite(&buffer, sprite));
    DrawTriangleArgs triangle;
    triangle.path = DrawValue::string("sprites/tree.png");
    ASSERT_TRUE(draw_queue_triangle(&buffer, triangle, 255));
    end_pass();
    std::vector<DrawRecord> r = drawn();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].sprite.path, "sprites/tree@2x.png");
    EXPECT_EQ(r[0].sprite.image_scale, 200);
    EXPECT_EQ(r[1].triangle.path, "sprites/tree@2x.png");
    EXPECT_EQ(r[1].triangle.image_scale, 200);
}

TEST_F(DrawCommandsTest, QueuedSpritesAndTrianglesTakeTheirDefaults) {
    begin_pass();
    DrawSpriteArgs sprite;  // every argument nil
    ASSERT_TRUE(draw_queue_sprite(&buffer, sprite));
    DrawTriangleArgs solid_triangle;
    solid_triangle.r = DrawValue::integer_value(10);
    ASSERT_TRUE(draw_queue_triangle(&buffer, solid_triangle, 0));
    DrawTriangleArgs hidden;
    hidden.a = DrawValue::integer_value(0);
    EXPECT_FALSE(draw_queue_triangle(&buffer, hidden, 255));
    end_pass();
    std::vector<DrawRecord> r = drawn();
    ASSERT_EQ(r.size(), 2u);
    DrawSprite expected;
    expected.path = "pixel";
    // The queued sprite with every argument nil must equal a default-constructed DrawSprite with
    // path "pixel".
    expect_same(r[0].sprite, expected);
    EXPECT_EQ(r[1].triangle.path, "pixel");
    EXPECT_EQ(r[1].triangle.r, 10);
    EXPECT_EQ(r[1].triangle.g, 0);
    EXPECT_EQ(r[1].triangle.b, 0);
    EXPECT_EQ(r[1].triangle.a, 255);
    EXPECT_EQ(r[1].triangle.blend, 1);
    EXPECT_EQ(r[1].triangle.image_scale, 100);
}

// ---- Pixel-array uploads ----------------------------------------------------------------------------

TEST_F(DrawCommandsTest, PixelUploadsNeedAPositiveSizeThatFitsAndMatchingPixels) {
    struct Case {
        int64_t width, height;
        uint64_t count;
        bool ok;
    };
    // The size must be positive, the pixel count must equal width times height, and width × height
    // × 4 bytes must fit 32 bits. For example, 65536 × 65536 × 4 needs 2^34 bytes.
    const Case cases[] = {
        {2, 3, 6, true},
        {1, 1, 1, true},
        {2, 3, 5, false},
        {2, 3, 7, false},
        {0, 3, 0, false},
        {3, 0, 0, false},
        {-2, -3, 6, false},
        {65536, 65536, uint64_t(65536) * 65536, false},  // 16 GiB of pixels: w * h * 4 overflows 32 bits
        {int64_t(1) << 32, 1, uint64_t(1) << 32, false},
        {0x7FFFFFFF, 2, uint64_t(0x7FFFFFFF) * 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(draw_pixel_upload_size_ok(c.width, c.height, c.count), c.ok) << c.width << " x " << c.height;
    const uint32_t pixels[6] = {};
    size_t before = buffer.used;
    EXPECT_FALSE(draw_write_pixel_upload(&buffer, "p", 2, 3, pixels, 5));
    EXPECT_FALSE(draw_write_pixel_upload(&buffer, "p", 0, 0, pixels, 0));
    EXPECT_FALSE(draw_begin_pixel_upload(&buffer, "p", -1, 5));
    // Refused uploads write nothing at all, not even an opcode.
    EXPECT_EQ(buffer.used, before);
}

// ---- URLs -------------------------------------------------------------------------------------------------

TEST(DrawUrlTest, OnlyWebAndMailAddressesAreAllowed) {
    struct Case {
        std::string_view url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.org/path?q=1", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"mailto:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"file:///tmp", true},
        {"file:///tmp/", true},
        {"file:///t%6Dp", true},
        {"file:///tmp%00", false},
        {"file:///tmp%2", false},
        {"file:///no%20such%20folder", false},
        {"file://tmp", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"https:", false},
        {"https://", false},
        {"https:example.org", false},
        {"mailto:", false},
        {" https://example.org", false},
        {"https://example.org/\nsecond line", false},
        {std::string_view("https://a\0b", 11), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(draw_url_allowed(c.url), c.allowed) << c.url;
}

// ---- Malformed frames -----------------------------------------------------------------------------------

TEST_F(DrawCommandsTest, DamagedFramesFailInsteadOfReadingPastTheBuffer) {
    // Appends one raw int32 word to the frame.
    auto word = [&](int32_t v) { command_buffer_write_i32(&buffer, v); };
    struct Case {
        const char* name;
        std::function<void()> build;
    };
    // 19 is one past the last opcode used above. INT32_MAX wraps when its padding is added. The
    // text "without its NUL" has a nonzero word where its filler should be. Grid origin (7) gets
    // one of its three words, and the 2 × 2 upload brings 8 of the 16 bytes it needs.
    const std::vector<Case> cases = {
        {"drawing record at frame level", [&] { draw_write_solid(&buffer, {}); }},
        {"end of pass at frame level", [&] { draw_write_end_pass(&buffer); }},
        {"unknown opcode", [&] { word(19); }},
        {"negative opcode", [&] { word(-7); }},
        {"text longer than the frame", [&] { word(10), word(1000), word(0x41414141); }},
        {"text length that wraps", [&] { word(10), word(INT32_MAX); }},
        {"negative text length", [&] { word(16), word(-2), word(0); }},
        {"text without its NUL", [&] { word(16), word(4), word(0x61626364), word(0x61626364); }},
        {"record cut short", [&] { word(7), word(0); }},
        {"frame ends inside a pass",
         [&] {
             begin_pass();
             draw_write_solid(&buffer, {});
         }},
        {"fewer passes than announced",
         [&] {
             draw_write_pass_block(&buffer, {2, false});
             draw_write_pass_header(&buffer, {});
             draw_write_end_pass(&buffer);
         }},
        {"upload size that does not match its pixels",
         [&] {
             // The comma operator runs the writes left to right.
             word(13), draw_write_text(&buffer, "p"), word(2), word(2);
             draw_write_text(&buffer, std::string_view("12345678", 8));
         }},
        {"upload with a negative size",
         [&] {
             word(13), draw_write_text(&buffer, "p"), word(-1), word(-2);
             draw_write_text(&buffer, std::string_view("12345678", 8));
         }},
        {"upload without a pixel block", [&] { word(13), draw_write_text(&buffer, "p"), word(1), word(1), word(-1); }},
        {"trailing bytes that are not a word",
         [&] {
             uint8_t two[2] = {0, 0};
             // Two bytes, less than a whole word.
             command_buffer_write(&buffer, two, 2);
         }},
    };
    for (const Case& c : cases) {
        begin_frame();
        // A good record first, so each failure comes from the damaged bytes after it, not from the
        // frame header.
        draw_write_grid_origin(&buffer, {1, 2, 3});  // a good record first
        c.build();
        std::string why;
        EXPECT_EQ(read_status(&why), DrawReadStatus::Failed) << c.name;
        // Every failure comes with a reason.
        EXPECT_FALSE(why.empty()) << c.name;
    }

    // Every prefix of a valid frame either ends cleanly at a record boundary
    // or fails; none reads past its end (the sanitizer-free check: the
    // reader is handed exactly the prefix, in a buffer of that size).
    begin_frame();
    draw_write_cursor_visibility(&buffer, {true});
    begin_pass();
    DrawSprite sprite;
    sprite.path = "abc";
    draw_write_sprite(&buffer, sprite);
    draw_write_label(&buffer, {1, 2, 0, "hello", std::nullopt});
    end_pass();
    std::vector<uint8_t> whole(buffer.data, buffer.data + buffer.used);
    int clean_ends = 0;
    for (size_t n = 0; n <= whole.size(); n++) {
        std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        DrawFrameReader reader(prefix.data(), prefix.size());
        DrawRecord record;
        DrawReadStatus status;
        int records = 0;
        while ((status = reader.next(&record)) == DrawReadStatus::Record) records++;
        // Prefixes shorter than the header fail, and so does any cut inside a record or inside the
        // pass.
        if (status == DrawReadStatus::End) clean_ends++;
        EXPECT_LE(reader.position(), n);
    }
    // Header only, after the cursor record, and the whole frame.
    EXPECT_EQ(clean_ends, 3);
}

TEST_F(DrawCommandsTest, HeaderAndOverflowAreChecked) {
    DrawRecord record;
    {
        CommandBuffer foreign;
        command_buffer_write_i32(&foreign, 0);
        // A version other than the reader's is refused, and no record is read.
        command_buffer_write_i32(&foreign, kFrameFormatVersion + 1);
        DrawFrameReader reader(&foreign);
        EXPECT_FALSE(reader.header_ok());
        EXPECT_EQ(reader.next(&record), DrawReadStatus::Failed);
        SDL_free(foreign.data);
    }
    {
        // Six bytes cut the header inside its second word.
        DrawFrameReader reader(buffer.data, 6);
        EXPECT_FALSE(reader.header_ok());
    }
    // A frame that could not grow is not replayed.
    size_t limit = command_buffer_capacity_limit();
    command_buffer_set_capacity_limit(4096);
    begin_pass();
    DrawSprite sprite;
    sprite.path = "sprites/hero.png";
    int written = 0;
    while (draw_write_sprite(&buffer, sprite)) written++;
    command_buffer_set_capacity_limit(limit);
    EXPECT_TRUE(buffer.overflow);
    EXPECT_GT(written, 10);
    // Once the buffer has overflowed, later writes fail too.
    EXPECT_FALSE(draw_write_end_pass(&buffer));
    DrawFrameReader reader(&buffer);
    // A frame that overflowed is refused as a whole.
    EXPECT_EQ(reader.next(&record), DrawReadStatus::Failed);
}

TEST_F(DrawCommandsTest, InsideAPassUnknownOpcodesAreSkippedOneWordAtATime) {
    begin_pass();
    // 12 and 77 are each skipped alone, and the 0 between them reads as a no-op.
    command_buffer_write_i32(&buffer, 12);  // a frame-level opcode: skipped alone
    command_buffer_write_i32(&buffer, 0);
    command_buffer_write_i32(&buffer, 77);
    draw_write_line(&buffer, {1, 2, 0, 3, 4, 5, 6, 7, 8, 1});
    end_pass();
    draw_write_mouse_grab(&buffer, {1});
    std::vector<DrawRecord> all = read_all();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2].op, DrawOp::Line);
    // The line's last field reads correctly, so the skips kept the records aligned to words.
    EXPECT_SAME(all[2].line.y2, 4.0f);
    EXPECT_EQ(all[4].op, DrawOp::MouseGrab);
    EXPECT_EQ(all[4].mouse_grab.mode, 1);
}

TEST_F(DrawCommandsTest, EmptyOrNegativePassBlocksHaveNoPasses) {
    draw_write_pass_block(&buffer, {0, false});
    draw_write_pass_block(&buffer, {-3, true});
    draw_write_fullscreen(&buffer, {false});
    std::vector<DrawRecord> all = read_all();
    // Both blocks are read as records, but no pass follows them.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].op, DrawOp::Fullscreen);
    // The next record is at frame level.
    EXPECT_EQ(all[2].pass_index, -1);
}

// A screenshot frame draws its last pass twice: once into the screenshot
// canvas, then again into the window.
TEST_F(DrawCommandsTest, RewindingToAPassReadsItAgain) {
    draw_write_pass_block(&buffer, {2, true});
    draw_write_pass_header(&buffer, {0, 0, 0, 0, "rt", 10, 10, false, true});
    draw_write_solid(&buffer, {1});
    draw_write_end_pass(&buffer);
    draw_write_pass_header(&buffer, {});
    draw_write_solid(&buffer, {2});
    draw_write_line(&buffer, {3});
    draw_write_end_pass(&buffer);
    draw_write_screenshot(&buffer, {"a.png"});

    DrawFrameReader reader(&buffer);
    DrawRecord record;
    // A copy of the last header read, which rewind_to_pass needs to find its pass again.
    DrawRecord last_header;
    std::vector<std::pair<DrawOp, float>> seen;
    bool rewound = false;
    while (reader.next(&record) == DrawReadStatus::Record) {
        if (record.op == DrawOp::PassHeader) last_header = record;
        // -1 stands for records that carry no x.
        float x = record.op == DrawOp::Solid ? record.solid.x : record.op == DrawOp::Line ? record.line.x : -1;
        seen.emplace_back(record.op, x);
        // Rewinds only once, after the second pass ends, so the loop does end.
        if (record.op == DrawOp::EndPass && record.pass_index == 1 && !rewound) {
            rewound = true;
            reader.rewind_to_pass(last_header);
        }
    }
    // After the second reading of the pass the reader goes on to the screenshot with no error.
    EXPECT_EQ(reader.error(), nullptr);
    std::vector<std::pair<DrawOp, float>> expected = {
        {DrawOp::PassBlock, -1}, {DrawOp::PassHeader, -1}, {DrawOp::Solid, 1},      {DrawOp::EndPass, -1},
        {DrawOp::PassHeader, -1}, {DrawOp::Solid, 2},      {DrawOp::Line, 3},       {DrawOp::EndPass, -1},
        {DrawOp::PassHeader, -1}, {DrawOp::Solid, 2},      {DrawOp::Line, 3},       {DrawOp::EndPass, -1},
        {DrawOp::Screenshot, -1}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
