// Draw command records: the layouts of every record a frame can carry, the
// writers that append them to a frame's CommandBuffer, the conversion rules
// that turn script values into record fields, and a reader that walks a
// finished frame back into plain structs for the render thread.
//
// Nothing here knows the interpreter: the native bridge (FFI::Draw) and the
// engine's pass walk translate interpreter values into DrawValue and call the
// draw_queue_* functions; code that already has plain numbers calls the
// draw_write_* functions directly.
//
// Wire format: little-endian, 4-byte aligned words. Each record is written
// once, as a field table below; draw_record_layout.hpp tells the wire types
// and how the writers, the reader and the frame dump follow the tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/command_buffer.hpp"
#include "engine/render/draw_record_layout.hpp"

enum class DrawOp : int32_t {
    Noop = 0,
    Solid = 1,
    Sprite = 2,
    Label = 3,
    Line = 4,
    Border = 5,
    Screenshot = 6,
    GridOrigin = 7,
    PassBlock = 8,
    EndPass = 9,
    UnloadTexture = 10,
    CursorVisibility = 11,
    Fullscreen = 12,
    PixelArrayUpload = 13,
    OpenUrl = 14,
    CustomCursor = 15,
    SystemCursor = 16,
    Triangle = 17,
    MouseGrab = 18,
    // Never written as an opcode: the reader reports each pass's header
    // (which follows op 8, or the previous pass's op 9) under this kind.
    PassHeader = 256,
};

enum DrawBlendMode : int32_t {
    DRAW_BLEND_NONE = 0,
    DRAW_BLEND_ALPHA = 1,
    DRAW_BLEND_ADD = 2,
    DRAW_BLEND_MODULATE = 3,
    DRAW_BLEND_MULTIPLY = 4,
};

constexpr int32_t kDrawDefaultImageScale = 100;
constexpr std::string_view kDrawPixelPath = "pixel";

// Longest text a record can carry (its padded size must fit an i32).
constexpr size_t kDrawMaxTextLength = 0x7FFFFFF0;

// ---- Record layouts -----------------------------------------------------------
// One field table per record, in wire order: F(wire type, name, default,
// dump key) as draw_record_layout.hpp describes. The struct, its writer, the
// reader's size checks and its dump line all come from the table.
//
// The records do not agree on the type of z, and the frame format wants it
// so: the z of a solid, a border and a label is an i32, the z of a sprite, a
// line and a triangle (z2 and z3 too) an f32. No replay reads a z yet.

// op 1 solid rectangle and op 5 border
#define KORVEX_DRAW_SOLID_FIELDS(F)          \
    F(f32, x, 0, "x")                        \
    F(f32, y, 0, "y")                        \
    F(i32, z, 0, "")                         \
    F(f32, w, 0, "w")                        \
    F(f32, h, 0, "h")                        \
    F(i32, r, 0, "rgba")                     \
    F(i32, g, 0, "+,")                       \
    F(i32, b, 0, "+,")                       \
    F(i32, a, 255, "+,")                     \
    F(i32, blend, DRAW_BLEND_ALPHA, "blend")
KORVEX_DRAW_RECORD(DrawSolid, KORVEX_DRAW_SOLID_FIELDS)

// op 2
#define KORVEX_DRAW_SPRITE_FIELDS(F)                          \
    F(text, path, std::nullopt, "path")                       \
    F(f32, x, 0, "x")                                         \
    F(f32, y, 0, "y")                                         \
    F(f32, z, 0, "")                                          \
    F(f32, w, 0, "w")                                         \
    F(f32, h, 0, "h")                                         \
    F(f32, angle_x, 0, "")                                    \
    F(f32, angle_y, 0, "")                                    \
    F(f32, angle, 0, "angle")                                 \
    F(i32, r, 255, "rgba")                                    \
    F(i32, g, 255, "+,")                                      \
    F(i32, b, 255, "+,")                                      \
    F(i32, a, 255, "+,")                                      \
    F(f32, tile_x, 0, "tile")                                 \
    F(f32, tile_y, 0, "+,")                                   \
    F(f32, tile_w, -1, "+,")                                  \
    F(f32, tile_h, -1, "+,")                                  \
    F(f32, source_x, 0, "source")                             \
    F(f32, source_y, 0, "+,")                                 \
    F(f32, source_w, -1, "+,")                                \
    F(f32, source_h, -1, "+,")                                \
    F(flag, flip_horizontally, false, "flip")                 \
    F(flag, flip_vertically, false, "+,")                     \
    F(f32, angle_anchor_x, 0.5f, "anchor")                    \
    F(f32, angle_anchor_y, 0.5f, "+,")                        \
    F(i32, blend, DRAW_BLEND_ALPHA, "blend")                  \
    F(i32, image_scale, kDrawDefaultImageScale, "scale")
KORVEX_DRAW_RECORD(DrawSprite, KORVEX_DRAW_SPRITE_FIELDS)

// op 3. A missing font is the default font.
#define KORVEX_DRAW_LABEL_FIELDS(F)                 \
    F(f32, x, 0, "x")                               \
    F(f32, y, 0, "y")                               \
    F(i32, z, 0, "")                                \
    F(text, text, std::nullopt, "text")             \
    F(text, font, std::nullopt, "font")             \
    F(f32, size_enum, 0, "size")                    \
    F(i32, alignment, 0, "align")                   \
    F(i32, r, 0, "rgba")                            \
    F(i32, g, 0, "+,")                              \
    F(i32, b, 0, "+,")                              \
    F(i32, a, 255, "+,")                            \
    F(i32, vertical_alignment, 2, "valign")         \
    F(i32, blend, DRAW_BLEND_ALPHA, "blend")
KORVEX_DRAW_RECORD(DrawLabel, KORVEX_DRAW_LABEL_FIELDS)

// op 4
#define KORVEX_DRAW_LINE_FIELDS(F)           \
    F(f32, x, 0, "x")                        \
    F(f32, y, 0, "y")                        \
    F(f32, z, 0, "")                         \
    F(f32, x2, 0, "x2")                      \
    F(f32, y2, 0, "y2")                      \
    F(i32, r, 0, "rgba")                     \
    F(i32, g, 0, "+,")                       \
    F(i32, b, 0, "+,")                       \
    F(i32, a, 255, "+,")                     \
    F(i32, blend, DRAW_BLEND_ALPHA, "blend")
KORVEX_DRAW_RECORD(DrawLine, KORVEX_DRAW_LINE_FIELDS)

// op 6
#define KORVEX_DRAW_SCREENSHOT_FIELDS(F)     \
    F(text, path, std::nullopt, "path")      \
    F(f32, x, 0, "x")                        \
    F(f32, y, 0, "y")                        \
    F(f32, w, 0, "w")                        \
    F(f32, h, 0, "h")                        \
    F(i32, tolerance, 0, "tolerance")        \
    F(i32, key_r, 0, "key")                  \
    F(i32, key_g, 0, "+,")                   \
    F(i32, key_b, 0, "+,")                   \
    F(i32, key_a, 0, "+,")
KORVEX_DRAW_RECORD(DrawScreenshot, KORVEX_DRAW_SCREENSHOT_FIELDS)

// op 7
#define KORVEX_DRAW_GRID_ORIGIN_FIELDS(F) \
    F(f32, x, 0, "x")                     \
    F(f32, y, 0, "y")                     \
    F(i32, y_direction, 0, "direction")
KORVEX_DRAW_RECORD(DrawGridOrigin, KORVEX_DRAW_GRID_ORIGIN_FIELDS)

// op 8: a pass header follows, then the pass's records and op 9, per pass
#define KORVEX_DRAW_PASS_BLOCK_FIELDS(F)  \
    F(i32, pass_count, 0, "count")        \
    F(flag, screenshot_frame, false, "screenshot")
KORVEX_DRAW_RECORD(DrawPassBlock, KORVEX_DRAW_PASS_BLOCK_FIELDS)

// Written after op 8 and after every op 9 but the last, with no opcode of
// its own. A missing target is the window.
#define KORVEX_DRAW_PASS_HEADER_FIELDS(F)               \
    F(i32, clear_r, 0, "clear")                         \
    F(i32, clear_g, 0, "+,")                            \
    F(i32, clear_b, 0, "+,")                            \
    F(i32, clear_a, 0, "+,")                            \
    F(text, target, std::nullopt, "target")             \
    F(i32, width, 0, "size")                            \
    F(i32, height, 0, "+x")                             \
    F(flag, transient, false, "transient")              \
    F(flag, clear_before_render, false, "clear_before_render")
KORVEX_DRAW_RECORD(DrawPassHeader, KORVEX_DRAW_PASS_HEADER_FIELDS)

// op 10
#define KORVEX_DRAW_UNLOAD_TEXTURE_FIELDS(F) F(text, path, std::nullopt, "path")
KORVEX_DRAW_RECORD(DrawUnloadTexture, KORVEX_DRAW_UNLOAD_TEXTURE_FIELDS)

// op 11
#define KORVEX_DRAW_CURSOR_VISIBILITY_FIELDS(F) F(flag, shown, true, "shown")
KORVEX_DRAW_RECORD(DrawCursorVisibility, KORVEX_DRAW_CURSOR_VISIBILITY_FIELDS)

// op 12
#define KORVEX_DRAW_FULLSCREEN_FIELDS(F) F(flag, fullscreen, false, "on")
KORVEX_DRAW_RECORD(DrawFullscreen, KORVEX_DRAW_FULLSCREEN_FIELDS)

// op 13. The block holds width * height pixels, each a 32-bit ARGB value
// (0xAARRGGBB) stored as a little-endian word, so the bytes run B, G, R, A:
// SDL's ARGB8888 layout. Written in pieces (draw_begin_pixel_upload).
#define KORVEX_DRAW_PIXEL_UPLOAD_FIELDS(F)   \
    F(text, name, std::nullopt, "name")      \
    F(i32, width, 0, "size")                 \
    F(i32, height, 0, "+x")                  \
    F(block, pixels, {}, "bytes")
KORVEX_DRAW_RECORD(DrawPixelUpload, KORVEX_DRAW_PIXEL_UPLOAD_FIELDS)

// op 14
#define KORVEX_DRAW_OPEN_URL_FIELDS(F) F(text, url, std::nullopt, "url")
KORVEX_DRAW_RECORD(DrawOpenUrl, KORVEX_DRAW_OPEN_URL_FIELDS)

// op 15. A missing path is the default cursor.
#define KORVEX_DRAW_CUSTOM_CURSOR_FIELDS(F) \
    F(text, path, std::nullopt, "path")     \
    F(i32, hot_x, 0, "hot")                 \
    F(i32, hot_y, 0, "+,")
KORVEX_DRAW_RECORD(DrawCustomCursor, KORVEX_DRAW_CUSTOM_CURSOR_FIELDS)

// op 16
#define KORVEX_DRAW_SYSTEM_CURSOR_FIELDS(F) F(text, name, std::nullopt, "name")
KORVEX_DRAW_RECORD(DrawSystemCursor, KORVEX_DRAW_SYSTEM_CURSOR_FIELDS)

// op 17
#define KORVEX_DRAW_TRIANGLE_FIELDS(F)                        \
    F(f32, x, 0, "points")                                    \
    F(f32, y, 0, "+,")                                        \
    F(f32, z, 0, "")                                          \
    F(f32, x2, 0, "+,")                                       \
    F(f32, y2, 0, "+,")                                       \
    F(f32, z2, 0, "")                                         \
    F(f32, x3, 0, "+,")                                       \
    F(f32, y3, 0, "+,")                                       \
    F(f32, z3, 0, "")                                         \
    F(i32, r, 255, "rgba")                                    \
    F(i32, g, 255, "+,")                                      \
    F(i32, b, 255, "+,")                                      \
    F(i32, a, 255, "+,")                                      \
    F(text, path, std::nullopt, "path")                       \
    F(f32, source_x, 0, "source")                             \
    F(f32, source_y, 0, "+,")                                 \
    F(f32, source_x2, 0, "+,")                                \
    F(f32, source_y2, 0, "+,")                                \
    F(f32, source_x3, 0, "+,")                                \
    F(f32, source_y3, 0, "+,")                                \
    F(i32, blend, DRAW_BLEND_ALPHA, "blend")                  \
    F(i32, image_scale, kDrawDefaultImageScale, "scale")
KORVEX_DRAW_RECORD(DrawTriangle, KORVEX_DRAW_TRIANGLE_FIELDS)

// op 18: 0 released, 1 grabbed, 2 relative
#define KORVEX_DRAW_MOUSE_GRAB_FIELDS(F) F(i32, mode, 0, "mode")
KORVEX_DRAW_RECORD(DrawMouseGrab, KORVEX_DRAW_MOUSE_GRAB_FIELDS)

// ---- Writers --------------------------------------------------------------------
// Each appends one whole record (opcode included). False when the buffer
// could not grow; its overflow flag is then set and the frame is dropped.

bool draw_write_noop(CommandBuffer* buffer);
bool draw_write_solid(CommandBuffer* buffer, const DrawSolid& solid);
bool draw_write_border(CommandBuffer* buffer, const DrawSolid& border);
bool draw_write_sprite(CommandBuffer* buffer, const DrawSprite& sprite);
bool draw_write_label(CommandBuffer* buffer, const DrawLabel& label);
bool draw_write_line(CommandBuffer* buffer, const DrawLine& line);
bool draw_write_screenshot(CommandBuffer* buffer, const DrawScreenshot& screenshot);
bool draw_write_grid_origin(CommandBuffer* buffer, const DrawGridOrigin& grid);
bool draw_write_pass_block(CommandBuffer* buffer, const DrawPassBlock& block);
bool draw_write_pass_header(CommandBuffer* buffer, const DrawPassHeader& header);
bool draw_write_end_pass(CommandBuffer* buffer);
bool draw_write_unload_texture(CommandBuffer* buffer, const DrawUnloadTexture& unload);
bool draw_write_cursor_visibility(CommandBuffer* buffer, const DrawCursorVisibility& cursor);
bool draw_write_fullscreen(CommandBuffer* buffer, const DrawFullscreen& fullscreen);
bool draw_write_open_url(CommandBuffer* buffer, const DrawOpenUrl& url);
bool draw_write_custom_cursor(CommandBuffer* buffer, const DrawCustomCursor& cursor);
bool draw_write_system_cursor(CommandBuffer* buffer, const DrawSystemCursor& cursor);
bool draw_write_triangle(CommandBuffer* buffer, const DrawTriangle& triangle);
bool draw_write_mouse_grab(CommandBuffer* buffer, const DrawMouseGrab& grab);

// A text field on its own (length word, bytes, NUL, filler).
bool draw_write_text(CommandBuffer* buffer, DrawText text);

// Pixel-array uploads. The size must be positive, width * height * 4 must fit
// a record, and exactly width * height pixels must follow.
bool draw_pixel_upload_size_ok(int64_t width, int64_t height, uint64_t pixel_count);
// Writes the whole record; false (nothing written) when the size check fails.
bool draw_write_pixel_upload(CommandBuffer* buffer, DrawText name, int32_t width, int32_t height,
                             const uint32_t* pixels, size_t pixel_count);
// The same in pieces, for callers that convert pixels in chunks: begin
// (checks the size, writes everything up to the pixel bytes), append exactly
// width * height pixels in any number of calls, then end.
bool draw_begin_pixel_upload(CommandBuffer* buffer, DrawText name, int32_t width, int32_t height);
bool draw_append_pixels(CommandBuffer* buffer, const uint32_t* pixels, size_t count);
bool draw_end_pixel_upload(CommandBuffer* buffer);

// ---- Script values and the conversion rules ----------------------------------------

// A script value as the conversion rules see it. Texts point into the
// interpreter's string or symbol table and must outlive the queue call.
struct DrawValue {
    enum class Kind : uint8_t { Nil, False, True, Integer, Float, String, Symbol, Other };
    Kind kind = Kind::Nil;
    int64_t integer = 0;
    double real = 0;
    std::string_view text;

    static DrawValue nil() { return {}; }
    static DrawValue boolean(bool value) { return {value ? Kind::True : Kind::False, 0, 0, {}}; }
    static DrawValue integer_value(int64_t value) { return {Kind::Integer, value, 0, {}}; }
    static DrawValue real_value(double value) { return {Kind::Float, 0, value, {}}; }
    static DrawValue string(std::string_view value) { return {Kind::String, 0, 0, value}; }
    static DrawValue symbol(std::string_view name) { return {Kind::Symbol, 0, 0, name}; }
    static DrawValue other() { return {Kind::Other, 0, 0, {}}; }

    bool truthy() const { return kind != Kind::Nil && kind != Kind::False; }
    bool numeric() const { return kind == Kind::Integer || kind == Kind::Float; }
};

// i32 fields: an Integer saturates to the i32 range; a Float is truncated
// toward zero and saturates, NaN gives the fallback; anything else gives the
// fallback.
int32_t draw_to_i32(const DrawValue& value, int32_t fallback = 0);
// f32 fields: an Integer or a finite Float, saturated to the float range;
// infinities stay infinite; NaN and non-numbers give the fallback.
float draw_to_f32(const DrawValue& value, float fallback = 0.0f);
// The same rule without the narrowing (for arithmetic before a field is set).
double draw_to_f64(const DrawValue& value, double fallback = 0.0);

// The alpha rule of the drawing calls: nil means 255; 0, false, true and
// non-numeric values (a Float by its truncated value) mean "draw nothing".
// True with the alpha to queue when the record should be written.
bool draw_alpha(const DrawValue& value, int32_t* alpha);

// ---- Path resolution ------------------------------------------------------------------

// An image of the texture atlases: the variant of a path for the current
// image scale.
struct DrawAtlasVariant {
    std::string_view path;
    int32_t image_scale = kDrawDefaultImageScale;
};
// Answers whether the path names an atlas image and, if so, which variant to
// draw. The texture-atlas table installs one at start-up; the returned path
// must stay valid for the rest of the session. Without one installed, no
// path is an atlas image.
using DrawAtlasLookup = bool (*)(std::string_view path, DrawAtlasVariant* variant, void* context);
void draw_set_atlas_lookup(DrawAtlasLookup lookup, void* context);
bool draw_atlas_lookup(std::string_view path, DrawAtlasVariant* variant);

// Sprite and triangle paths: a String goes through the atlas lookup (its
// variant and scale, or itself at scale 100); a Symbol is its name at scale
// 100; anything else is "pixel" at scale 100.
DrawAtlasVariant draw_resolve_sprite_path(const DrawValue& path);

// ---- Queueing from script values ---------------------------------------------------------
// Each applies the conversion rules and defaults, then writes the record.
// True when a record was written; false when the alpha rule (or a failed
// write) left the frame unchanged.
//
// The arguments of the rectangle, line, sprite and triangle calls are listed
// once, in the order FFI::Draw takes them: Args::call_order() gives the
// members in that order, so a call with n arguments fills the first n and
// the rest stay nil.
#define KORVEX_DRAW_ARG_MEMBER(name) DrawValue name;
#define KORVEX_DRAW_ARG_ENTRY(name) &Self::name,
#define KORVEX_DRAW_ARGS(Args, ARGS)                        \
    struct Args {                                           \
        ARGS(KORVEX_DRAW_ARG_MEMBER)                        \
        static constexpr auto call_order();                 \
    };                                                      \
    constexpr auto Args::call_order() {                     \
        using Self = Args;                                  \
        return std::array{ARGS(KORVEX_DRAW_ARG_ENTRY)};     \
    }

#define KORVEX_DRAW_RECT_ARGS(A) A(x) A(y) A(w) A(h) A(r) A(g) A(b) A(a) A(blend)
KORVEX_DRAW_ARGS(DrawRectArgs, KORVEX_DRAW_RECT_ARGS)
// op is DrawOp::Solid or DrawOp::Border.
bool draw_queue_rect(CommandBuffer* buffer, DrawOp op, const DrawRectArgs& args);

// Lines. An end coordinate that is nil or false is computed from the start
// and the size: x2 = x + w - 1 and y2 = y + h - 1, where a missing w or h, or
// one within 0.0001 of zero, counts as 1. So a size of w covers w units from
// x inclusive, and a missing h keeps the line horizontal. Each coordinate is
// decided on its own, so a given x2 is never discarded because y2 is nil.
// No call passes w and h: they come last.
#define KORVEX_DRAW_LINE_ARGS(A) A(x) A(y) A(x2) A(y2) A(r) A(g) A(b) A(a) A(blend) A(w) A(h)
KORVEX_DRAW_ARGS(DrawLineArgs, KORVEX_DRAW_LINE_ARGS)
// check_alpha false skips the alpha rule (the engine's walk over hash and
// object lines); nil alpha is still 255 then and a non-number is 255.
bool draw_queue_line(CommandBuffer* buffer, const DrawLineArgs& args, bool check_alpha = true);

struct DrawLabelArgs {
    DrawValue x, y;
    std::string_view text;
    DrawText font;
    DrawValue size_enum, alignment, r, g, b, a, vertical_alignment, blend;
};
bool draw_queue_label(CommandBuffer* buffer, const DrawLabelArgs& args);

#define KORVEX_DRAW_SPRITE_ARGS(A)                                                                              \
    A(x) A(y) A(w) A(h) A(path) A(angle) A(a) A(r) A(g) A(b) A(tile_x) A(tile_y) A(tile_w) A(tile_h)               \
    A(flip_horizontally) A(flip_vertically) A(angle_anchor_x) A(angle_anchor_y) A(source_x) A(source_y) A(source_w) \
    A(source_h) A(blend)
KORVEX_DRAW_ARGS(DrawSpriteArgs, KORVEX_DRAW_SPRITE_ARGS)
bool draw_queue_sprite(CommandBuffer* buffer, const DrawSpriteArgs& args);

// Triangles. The alpha rule applies as for the solids and sprites they come
// from. Colour components that are nil or not numbers take colour_default
// (255 for sprite triangles, 0 for solid triangles); alpha takes 255.
#define KORVEX_DRAW_TRIANGLE_ARGS(A)                                                                         \
    A(x) A(y) A(x2) A(y2) A(x3) A(y3) A(r) A(g) A(b) A(a) A(path) A(source_x) A(source_y) A(source_x2) A(source_y2) \
    A(source_x3) A(source_y3) A(blend)
KORVEX_DRAW_ARGS(DrawTriangleArgs, KORVEX_DRAW_TRIANGLE_ARGS)
bool draw_queue_triangle(CommandBuffer* buffer, const DrawTriangleArgs& args, int32_t colour_default);

struct DrawScreenshotArgs {
    std::string_view path;
    DrawValue x, y, w, h, tolerance, r, g, b, a;
};
bool draw_queue_screenshot(CommandBuffer* buffer, const DrawScreenshotArgs& args);

// ---- Opening URLs -----------------------------------------------------------------------------

// Only web and mail addresses reach the system: the scheme must be http or
// https (followed by "//" and something more) or mailto (followed by
// something), in any letter case, and the text may hold no control bytes.
bool draw_url_allowed(std::string_view url);
// draw_url_allowed, and when it says no, one log line about the refusal.
bool draw_accept_url(std::string_view url);
// Opens an accepted URL with the system's handler; the render thread calls
// this for op 14. True when the URL was handed to the system.
bool draw_open_url(std::string_view url);

// ---- Reading a frame -------------------------------------------------------------------------

// One record read back from a frame. Only the member named by op is filled:
// solid (Solid and Border), sprite, label, line, screenshot, grid, pass_block,
// pass_header (PassHeader), unload, cursor_visibility, fullscreen, upload,
// open_url, custom_cursor, system_cursor, triangle, mouse_grab. Noop never
// reaches the caller; EndPass carries no payload.
struct DrawRecord {
    DrawOp op = DrawOp::Noop;
    size_t offset = 0;        // byte offset of the record (of a pass header: its first word)
    int32_t pass_index = -1;  // the pass it belongs to, inside a pass block; -1 at frame level

    DrawSolid solid;
    DrawSprite sprite;
    DrawLabel label;
    DrawLine line;
    DrawScreenshot screenshot;
    DrawGridOrigin grid;
    DrawPassBlock pass_block;
    DrawPassHeader pass_header;
    DrawUnloadTexture unload;
    DrawCursorVisibility cursor_visibility;
    DrawFullscreen fullscreen;
    DrawPixelUpload upload;
    DrawOpenUrl open_url;
    DrawCustomCursor custom_cursor;
    DrawSystemCursor system_cursor;
    DrawTriangle triangle;
    DrawMouseGrab mouse_grab;
};

enum class DrawReadStatus {
    Record,  // *out holds the next record
    End,     // the frame ended cleanly at frame level
    Failed,  // the frame is malformed; error() says why. Stays failed.
};

// Walks a frame: header first, then records in order, keeping track of the
// pass block. Frame-level opcodes outside the table, and drawing records at
// frame level, fail the frame. Inside a pass, opcodes other than the drawing
// records and op 9 are skipped one word at a time. Every length is checked
// against the written size before anything is read, so a damaged frame fails
// instead of reading past its bytes.
class DrawFrameReader {
public:
    DrawFrameReader(const uint8_t* data, size_t size);
    explicit DrawFrameReader(const CommandBuffer* frame);

    // Header words; header_ok() is false for a short frame or a foreign
    // format version (every next() then fails).
    bool header_ok() const { return header_ok_; }
    int32_t elapsed_ms() const { return elapsed_ms_; }

    DrawReadStatus next(DrawRecord* out);

    // Goes back to a pass header reported earlier, so that pass and what
    // follows it are read again (a screenshot frame draws its last pass twice).
    void rewind_to_pass(const DrawRecord& pass_header);

    bool in_pass_block() const { return state_ != State::FrameLevel; }
    size_t position() const { return position_; }
    const char* error() const { return error_; }
    size_t error_offset() const { return error_offset_; }

private:
    enum class State { FrameLevel, PassHeader, InPass };

    bool need(size_t bytes);
    int32_t take_i32();
    bool take_text(DrawText* out);
    bool take_text(std::string_view* block);  // a pixel block
    // A record's payload, field by field from its table.
    template <class Record>
    bool read_fields(Record* out);
    DrawReadStatus fail(const char* why, size_t offset);
    bool read_drawing(DrawOp op, DrawRecord* out);
    bool read_frame_level(DrawOp op, DrawRecord* out);

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool header_ok_ = false;
    int32_t elapsed_ms_ = 0;
    State state_ = State::FrameLevel;
    int32_t pass_count_ = 0;
    int32_t pass_index_ = 0;
    bool failed_ = false;
    const char* error_ = nullptr;
    size_t error_offset_ = 0;
};
