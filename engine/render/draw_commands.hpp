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
// Wire format: little-endian, 4-byte aligned words. i32 and f32 fields are
// one word each, a bool is an i32 0 or 1, and a text is an i32 byte length L
// followed by L bytes, a NUL and zero filler up to the next multiple of 4
// (a missing text is the single word -1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/command_buffer.hpp"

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

// A text field; std::nullopt is the "missing" marker (-1 on the wire). Texts
// read back from a frame point into the frame's bytes and are followed there
// by a NUL, so data() is usable as a C string while the frame lives.
using DrawText = std::optional<std::string_view>;

// Longest text a record can carry (its padded size must fit an i32).
constexpr size_t kDrawMaxTextLength = 0x7FFFFFF0;

// ---- Record layouts -----------------------------------------------------------
// Member defaults are the documented defaults of each field.

struct DrawSolid {  // op 1 solid rectangle and op 5 border
    float x = 0, y = 0;
    int32_t z = 0;
    float w = 0, h = 0;
    int32_t r = 0, g = 0, b = 0, a = 255;
    int32_t blend = DRAW_BLEND_ALPHA;
};

struct DrawSprite {  // op 2
    DrawText path;
    float x = 0, y = 0, z = 0, w = 0, h = 0;
    float angle_x = 0, angle_y = 0, angle = 0;
    int32_t r = 255, g = 255, b = 255, a = 255;
    float tile_x = 0, tile_y = 0, tile_w = -1, tile_h = -1;
    float source_x = 0, source_y = 0, source_w = -1, source_h = -1;
    bool flip_horizontally = false, flip_vertically = false;
    float angle_anchor_x = 0.5f, angle_anchor_y = 0.5f;
    int32_t blend = DRAW_BLEND_ALPHA;
    int32_t image_scale = kDrawDefaultImageScale;
};

struct DrawLabel {  // op 3
    float x = 0, y = 0;
    int32_t z = 0;
    DrawText text;
    DrawText font;  // missing: the default font
    float size_enum = 0;
    int32_t alignment = 0;
    int32_t r = 0, g = 0, b = 0, a = 255;
    int32_t vertical_alignment = 2;
    int32_t blend = DRAW_BLEND_ALPHA;
};

struct DrawLine {  // op 4
    float x = 0, y = 0, z = 0, x2 = 0, y2 = 0;
    int32_t r = 0, g = 0, b = 0, a = 255;
    int32_t blend = DRAW_BLEND_ALPHA;
};

struct DrawScreenshot {  // op 6
    DrawText path;
    float x = 0, y = 0, w = 0, h = 0;
    int32_t tolerance = 0;
    int32_t key_r = 0, key_g = 0, key_b = 0, key_a = 0;
};

struct DrawGridOrigin {  // op 7
    float x = 0, y = 0;
    int32_t y_direction = 0;
};

struct DrawPassBlock {  // op 8: a pass header follows, then the pass's records and op 9, per pass
    int32_t pass_count = 0;
    bool screenshot_frame = false;
};

struct DrawPassHeader {  // written after op 8 and after every op 9 but the last
    int32_t clear_r = 0, clear_g = 0, clear_b = 0, clear_a = 0;
    DrawText target;  // missing: the window
    int32_t width = 0, height = 0;
    bool transient = false;
    bool clear_before_render = false;
};

struct DrawUnloadTexture {  // op 10
    DrawText path;
};

struct DrawCursorVisibility {  // op 11
    bool shown = true;
};

struct DrawFullscreen {  // op 12
    bool fullscreen = false;
};

// op 13. Each pixel is a 32-bit ARGB value (0xAARRGGBB) stored as a
// little-endian word, so the bytes run B, G, R, A: SDL's ARGB8888 layout.
struct DrawPixelUpload {
    DrawText name;
    int32_t width = 0, height = 0;
    std::string_view pixels;  // width * height * 4 bytes (read side only)
};

struct DrawOpenUrl {  // op 14
    DrawText url;
};

struct DrawCustomCursor {  // op 15
    DrawText path;  // missing: the default cursor
    int32_t hot_x = 0, hot_y = 0;
};

struct DrawSystemCursor {  // op 16
    DrawText name;
};

struct DrawTriangle {  // op 17
    float x = 0, y = 0, z = 0, x2 = 0, y2 = 0, z2 = 0, x3 = 0, y3 = 0, z3 = 0;
    int32_t r = 255, g = 255, b = 255, a = 255;
    DrawText path;
    float source_x = 0, source_y = 0, source_x2 = 0, source_y2 = 0, source_x3 = 0, source_y3 = 0;
    int32_t blend = DRAW_BLEND_ALPHA;
    int32_t image_scale = kDrawDefaultImageScale;
};

struct DrawMouseGrab {  // op 18: 0 released, 1 grabbed, 2 relative
    int32_t mode = 0;
};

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

struct DrawRectArgs {
    DrawValue x, y, w, h, r, g, b, a, blend;
};
// op is DrawOp::Solid or DrawOp::Border.
bool draw_queue_rect(CommandBuffer* buffer, DrawOp op, const DrawRectArgs& args);

// Lines. An end coordinate that is nil or false is computed from the start
// and the size: x2 = x + w - 1 and y2 = y + h - 1, where a missing w or h, or
// one within 0.0001 of zero, counts as 1. So a size of w covers w units from
// x inclusive, and a missing h keeps the line horizontal. Each coordinate is
// decided on its own, so a given x2 is never discarded because y2 is nil.
struct DrawLineArgs {
    DrawValue x, y, x2, y2, w, h, r, g, b, a, blend;
};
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

struct DrawSpriteArgs {
    DrawValue x, y, w, h, path, angle, a, r, g, b;
    DrawValue tile_x, tile_y, tile_w, tile_h;
    DrawValue flip_horizontally, flip_vertically;
    DrawValue angle_anchor_x, angle_anchor_y;
    DrawValue source_x, source_y, source_w, source_h;
    DrawValue blend;
};
bool draw_queue_sprite(CommandBuffer* buffer, const DrawSpriteArgs& args);

// Triangles. The alpha rule applies as for the solids and sprites they come
// from. Colour components that are nil or not numbers take colour_default
// (255 for sprite triangles, 0 for solid triangles); alpha takes 255.
struct DrawTriangleArgs {
    DrawValue x, y, x2, y2, x3, y3, r, g, b, a, path;
    DrawValue source_x, source_y, source_x2, source_y2, source_x3, source_y3;
    DrawValue blend;
};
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
    float take_f32();
    bool take_text(DrawText* out);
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
