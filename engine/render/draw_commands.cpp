/*
 * Encodes draw records into a frame's command buffer and decodes them back, along with the value
 * conversions, sprite path resolution and URL checks the records need. Writers go through
 * RecordWriter, which stages fixed fields in a 256-byte block and flushes them to the buffer;
 * put_fields and read_fields walk the same field table, so writer and reader agree on field order
 * and word offsets. Writers also raise the buffer's lasting-effect flags. DrawFrameReader checks
 * the header, then next() returns one record per call, entering pass state after a PassBlock and
 * leaving it at the last pass's EndPass.
 */
#include "engine/render/draw_commands.hpp"

#include <SDL.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/logging/log.hpp"
#include "engine/render/frame_executor.hpp"
#include "engine/render/static_encoding_cache.hpp"

namespace {

// Collects one record in a small local block so a typical record costs one
// append to the frame; long texts go straight to the buffer.
// Records a late frame still executes when it is never shown (see the
// frame executor): anything but drawing into the window or into a
// transient target.
bool has_lasting_effect(DrawOp op) {
    switch (op) {
        case DrawOp::Screenshot:
        case DrawOp::GridOrigin:
        case DrawOp::PixelArrayUpload:
        case DrawOp::UnloadTexture:
        case DrawOp::CursorVisibility:
        case DrawOp::Fullscreen:
        case DrawOp::OpenUrl:
        case DrawOp::CustomCursor:
        case DrawOp::SystemCursor:
        case DrawOp::MouseGrab:
            return true;
        default:
            return false;
    }
}

// Any failed buffer write sets failed_ rather than stopping at once; finish turns it into the
// buffer's overflow flag, so one bad field drops the whole frame.
class RecordWriter {
public:
    explicit RecordWriter(CommandBuffer* buffer) : buffer_(buffer) {}
    // The opcode word comes first; ops with effects beyond the window raise both lasting flags
    // before anything is written.
    RecordWriter(CommandBuffer* buffer, DrawOp op) : buffer_(buffer) {
        if (has_lasting_effect(op)) buffer->lasting_effects = buffer->lasting_beyond_targets = true;
        i32(static_cast<int32_t>(op));
    }

    void i32(int32_t value) { put(&value, 4); }

    // Room for a run of fixed-size fields, made once for the whole run: the
    // caller stores the run's words at the returned address.
    uint8_t* claim(size_t size) {
        // A run that does not fit flushes what is staged; the static_assert in put_fields keeps
        // every run within kSpace, so after a flush it always fits.
        if (size > kSpace - used_) flush();
        uint8_t* run = bytes_ + used_;
        used_ += size;
        return run;
    }

    static constexpr size_t kSpace = 256;

    void text(DrawText text) {
        if (!text) {
            i32(-1);
            return;
        }
        size_t length = text->size();
        // Returns before even the length word is written.
        if (length > kDrawMaxTextLength) {
            failed_ = true;
            return;
        }
        static const uint8_t kZeros[4] = {0, 0, 0, 0};
        // The tail is 1 to 4 bytes: length 5 gives tail 3 (5 + 3 = 8); length 8 gives tail 4, a
        // NUL plus three filler bytes.
        size_t tail = 4 - (length & 3);  // the NUL and the filler
        i32(static_cast<int32_t>(length));
        // Short texts join the staged block; longer ones flush it first so the bytes stay in
        // order, then go straight to the buffer.
        if (length + tail <= kSpace - used_) {
            if (length) memcpy(bytes_ + used_, text->data(), length);
            memcpy(bytes_ + used_ + length, kZeros, tail);
            used_ += length + tail;
        } else {
            flush();
            if (!command_buffer_write(buffer_, text->data(), length) || !command_buffer_write(buffer_, kZeros, tail))
                failed_ = true;
        }
    }

    bool finish() {
        flush();
        // A text too long to encode leaves a partial record: drop the frame.
        if (failed_) buffer_->overflow = true;
        // Also false when an earlier record had already overflowed the buffer.
        return !buffer_->overflow;
    }

private:
    void put(const void* bytes, size_t size) {
        if (size > kSpace - used_) flush();
        memcpy(bytes_ + used_, bytes, size);
        used_ += size;
    }

    // Runs before any direct write and at finish; an empty block writes nothing.
    void flush() {
        if (!used_) return;
        if (!command_buffer_write(buffer_, bytes_, used_)) failed_ = true;
        used_ = 0;
    }

    CommandBuffer* buffer_;
    alignas(4) uint8_t bytes_[kSpace];
    // Stays a multiple of 4, since every put, claim and text adds whole words.
    size_t used_ = 0;
    bool failed_ = false;
};

// Each field takes one 4-byte word in host byte order; a bool is stored as 0 or 1.
void store_word(uint8_t* at, float value) { memcpy(at, &value, 4); }
void store_word(uint8_t* at, int32_t value) { memcpy(at, &value, 4); }
void store_word(uint8_t* at, bool value) {
    int32_t word = value ? 1 : 0;
    memcpy(at, &word, 4);
}

// The fields of a record from its table, in wire order: each run of
// fixed-size fields claims its room once and becomes stores at constant
// offsets. A pixel block is left out: its bytes are streamed by the caller.
template <class Record>
void put_fields(RecordWriter& w, const Record& record) {
    // Set at the first field of each fixed run and reused for the rest of it; a text between runs
    // may flush the block, which is why every run claims afresh.
    uint8_t* run = nullptr;
    draw_visit_fields<Record>([&](auto index) __attribute__((always_inline)) {
        constexpr size_t I = decltype(index)::value;
        using Type = DrawFieldType<Record, I>;
        const Type& value = record.*kDrawField<Record, I>.member;
        if constexpr (std::is_same_v<Type, DrawText>) {
            w.text(value);
        } else if constexpr (kDrawWireIsText<Type>) {
            static_assert(I + 1 == kDrawFieldCount<Record>, "a pixel block is the last field of its record");
        } else {
            if constexpr (draw_fixed_run_starts<Record, I>()) {
                static_assert(draw_fixed_run_words<Record, I>() * 4 <= RecordWriter::kSpace);
                run = w.claim(draw_fixed_run_words<Record, I>() * 4);
            }
            // The field's word lands at its constant offset inside the run's claimed room.
            store_word(run + 4 * draw_fixed_run_offset<Record, I>(), value);
        }
        return true;
    });
}

template <class Record>
bool write_record(CommandBuffer* buffer, DrawOp op, const Record& record) {
    // Opcode, fields, finish: false if any part failed to write or the frame had already
    // overflowed.
    RecordWriter w(buffer, op);
    put_fields(w, record);
    return w.finish();
}

// Saturating conversions. Narrowing an out-of-range floating value is
// undefined behaviour, so every bound is checked before the cast.
int32_t i32_from_double(double value) {
    // 2147483647.0 is exact in double, so anything at or above INT32_MAX saturates; the callers
    // shown rule out NaN first, since NaN fails both comparisons.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);  // truncates toward zero
}

int32_t i32_from_integer(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// NaN gives the fallback, infinities pass through, and finite values beyond float range saturate
// to plus or minus FLT_MAX.
float f32_from_double(double value, float fallback) {
    if (std::isnan(value)) return fallback;
    if (std::isinf(value)) return static_cast<float>(value);
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

// A size used to compute a line's end point: missing or (nearly) zero is 1.
double line_extent(const DrawValue& size) {
    // A missing size or one like 0.00005 gives 1; -3 stays -3.
    double value = draw_to_f64(size, 0.0);
    return std::fabs(value) < 0.0001 ? 1.0 : value;
}

float line_end(const DrawValue& given, double start, const DrawValue& size) {
    // A truthy end point wins; otherwise the end is start plus the size, e.g. x = 10 with w
    // missing gives x2 = 11.
    if (given.truthy()) return draw_to_f32(given, 0.0f);
    return f32_from_double(start + line_extent(size), 0.0f);
}

// Installed by draw_set_atlas_lookup; while null, draw_atlas_lookup fails and string paths are
// used as given.
DrawAtlasLookup g_atlas_lookup = nullptr;
void* g_atlas_context = nullptr;

// Log text for a URL that may hold anything: at most 120 bytes, control
// bytes shown as '?', so a refused URL cannot forge log lines.
void printable_url(std::string_view url, char* out, size_t out_size) {
    size_t n = 0;
    for (unsigned char c : url) {
        // n + 4 leaves room for "..." and the NUL; with the 128-byte buffers here the 120 cap
        // comes first, and "..." is added only when a byte is left over, so a URL of exactly 120
        // bytes is shown whole.
        if (n + 4 >= out_size || n >= 120) {
            memcpy(out + n, "...", 3);
            n += 3;
            break;
        }
        out[n++] = (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    out[n] = '\0';
}

// lower must already be lower case; only ASCII letters of text are folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

// ---- Writers ---------------------------------------------------------------------

bool draw_write_noop(CommandBuffer* buffer) { return command_buffer_write_i32(buffer, 0); }

bool draw_write_solid(CommandBuffer* buffer, const DrawSolid& solid) {
    return write_record(buffer, DrawOp::Solid, solid);
}

bool draw_write_border(CommandBuffer* buffer, const DrawSolid& border) {
    return write_record(buffer, DrawOp::Border, border);
}

bool draw_write_sprite(CommandBuffer* buffer, const DrawSprite& sprite) {
    return write_record(buffer, DrawOp::Sprite, sprite);
}

bool draw_write_label(CommandBuffer* buffer, const DrawLabel& label) {
    return write_record(buffer, DrawOp::Label, label);
}

bool draw_write_line(CommandBuffer* buffer, const DrawLine& line) { return write_record(buffer, DrawOp::Line, line); }

bool draw_write_screenshot(CommandBuffer* buffer, const DrawScreenshot& screenshot) {
    return write_record(buffer, DrawOp::Screenshot, screenshot);
}

bool draw_write_grid_origin(CommandBuffer* buffer, const DrawGridOrigin& grid) {
    return write_record(buffer, DrawOp::GridOrigin, grid);
}

bool draw_write_pass_block(CommandBuffer* buffer, const DrawPassBlock& block) {
    // A pass block that screenshots the frame has an effect beyond the window.
    if (block.screenshot_frame) buffer->lasting_effects = buffer->lasting_beyond_targets = true;
    return write_record(buffer, DrawOp::PassBlock, block);
}

bool draw_write_pass_header(CommandBuffer* buffer, const DrawPassHeader& h) {
    // A render target that lasts is drawn into even by a late frame.
    if (h.target && !h.transient) {
        buffer->lasting_effects = true;
        // Drawn onto whatever it held: the earlier contents matter.
        if (!h.clear_before_render) buffer->lasting_beyond_targets = true;
        // Each lasting target's name is fingerprinted from seed 0 and noted with the buffer,
        // whether or not this pass clears it.
        command_buffer_note_cleared_target(buffer, fingerprint_bytes(0, h.target->data(), h.target->size()));
    }
    RecordWriter w(buffer);  // part of the pass block: no opcode of its own
    put_fields(w, h);
    return w.finish();
}

bool draw_write_end_pass(CommandBuffer* buffer) {
    // A bare opcode word that closes the current pass.
    return command_buffer_write_i32(buffer, static_cast<int32_t>(DrawOp::EndPass));
}

bool draw_write_unload_texture(CommandBuffer* buffer, const DrawUnloadTexture& unload) {
    return write_record(buffer, DrawOp::UnloadTexture, unload);
}

bool draw_write_cursor_visibility(CommandBuffer* buffer, const DrawCursorVisibility& cursor) {
    return write_record(buffer, DrawOp::CursorVisibility, cursor);
}

bool draw_write_fullscreen(CommandBuffer* buffer, const DrawFullscreen& fullscreen) {
    return write_record(buffer, DrawOp::Fullscreen, fullscreen);
}

bool draw_write_open_url(CommandBuffer* buffer, const DrawOpenUrl& url) {
    return write_record(buffer, DrawOp::OpenUrl, url);
}

bool draw_write_custom_cursor(CommandBuffer* buffer, const DrawCustomCursor& cursor) {
    return write_record(buffer, DrawOp::CustomCursor, cursor);
}

bool draw_write_system_cursor(CommandBuffer* buffer, const DrawSystemCursor& cursor) {
    return write_record(buffer, DrawOp::SystemCursor, cursor);
}

bool draw_write_triangle(CommandBuffer* buffer, const DrawTriangle& triangle) {
    return write_record(buffer, DrawOp::Triangle, triangle);
}

bool draw_write_mouse_grab(CommandBuffer* buffer, const DrawMouseGrab& grab) {
    return write_record(buffer, DrawOp::MouseGrab, grab);
}

bool draw_write_text(CommandBuffer* buffer, DrawText text) {
    // Same encoding as RecordWriter::text, written straight to the buffer: -1 for a missing text,
    // else length, bytes and a 1 to 4 byte zero tail.
    if (!text) return command_buffer_write_i32(buffer, -1);
    size_t length = text->size();
    if (length > kDrawMaxTextLength) {
        // An over-long text marks the whole frame as overflowed, as a record's failed text does.
        buffer->overflow = true;
        return false;
    }
    static const uint8_t kZeros[4] = {0, 0, 0, 0};
    return command_buffer_write_i32(buffer, static_cast<int32_t>(length)) &&
           command_buffer_write(buffer, text->data(), length) &&
           command_buffer_write(buffer, kZeros, 4 - (length & 3));
}

bool draw_pixel_upload_size_ok(int64_t width, int64_t height, uint64_t pixel_count) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
    // Both below 2^31, so the product cannot wrap in 64 bits.
    uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // Each pixel is 4 bytes of a text-coded block, so the pixel count is capped at a quarter of
    // the text limit.
    if (pixels > kDrawMaxTextLength / 4) return false;
    return pixel_count == pixels;
}

bool draw_begin_pixel_upload(CommandBuffer* buffer, DrawText name, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // With pixel_count equal to the product, this checks only the range and the cap.
    if (!draw_pixel_upload_size_ok(width, height, pixels)) return false;
    RecordWriter w(buffer, DrawOp::PixelArrayUpload);
    // Only name, width and height are encoded; put_fields leaves out the empty trailing pixel
    // field.
    put_fields(w, DrawPixelUpload{name, width, height, {}});
    // Example: 16x8 pixels give 512.
    w.i32(static_cast<int32_t>(pixels * 4));  // the block's length word; its bytes follow in draw_append_pixels
    return w.finish();
}

// Frames are little-endian and so is every machine this engine runs on: the
// words are copied as they are (see command_buffer.cpp).
bool draw_append_pixels(CommandBuffer* buffer, const uint32_t* pixels, size_t count) {
    // Pixels may arrive in any number of calls, but exactly width*height words must be appended
    // before draw_end_pixel_upload, or the reader's size check fails the frame.
    return command_buffer_write(buffer, pixels, count * sizeof(uint32_t));
}

bool draw_end_pixel_upload(CommandBuffer* buffer) {
    static const uint8_t kTail[4] = {0, 0, 0, 0};  // the block is a multiple of 4: NUL and 3 filler bytes
    return command_buffer_write(buffer, kTail, 4);
}

bool draw_write_pixel_upload(CommandBuffer* buffer, DrawText name, int32_t width, int32_t height,
                             const uint32_t* pixels, size_t pixel_count) {
    // A mismatch is caught before anything is written, so the buffer is left untouched.
    if (!draw_pixel_upload_size_ok(width, height, pixel_count)) return false;
    return draw_begin_pixel_upload(buffer, name, width, height) && draw_append_pixels(buffer, pixels, pixel_count) &&
           draw_end_pixel_upload(buffer);
}

// ---- Conversion rules ---------------------------------------------------------------

int32_t draw_to_i32(const DrawValue& value, int32_t fallback) {
    // Integers saturate, floats truncate toward zero and saturate, and NaN or any other kind gives
    // the fallback.
    switch (value.kind) {
        case DrawValue::Kind::Integer:
            return i32_from_integer(value.integer);
        case DrawValue::Kind::Float:
            return std::isnan(value.real) ? fallback : i32_from_double(value.real);
        default:
            return fallback;
    }
}

// Large integers may lose precision in the conversion.
float draw_to_f32(const DrawValue& value, float fallback) {
    switch (value.kind) {
        case DrawValue::Kind::Integer:
            return static_cast<float>(value.integer);
        case DrawValue::Kind::Float:
            return f32_from_double(value.real, fallback);
        default:
            return fallback;
    }
}

double draw_to_f64(const DrawValue& value, double fallback) {
    switch (value.kind) {
        case DrawValue::Kind::Integer:
            return static_cast<double>(value.integer);
        case DrawValue::Kind::Float:
            // Infinities are kept; only NaN falls back.
            return std::isnan(value.real) ? fallback : value.real;
        default:
            return fallback;
    }
}

// False means the record is dropped: any alpha that truncates to zero, such as 0.7 or -0.5. Nil
// and NaN mean opaque 255. Nothing is clamped here: 300 stays 300.
bool draw_alpha(const DrawValue& value, int32_t* alpha) {
    switch (value.kind) {
        case DrawValue::Kind::Nil:
            *alpha = 255;
            return true;
        case DrawValue::Kind::Integer:
            if (value.integer == 0) return false;
            *alpha = i32_from_integer(value.integer);
            return true;
        case DrawValue::Kind::Float:
            if (std::isnan(value.real)) {
                *alpha = 255;
                return true;
            }
            if (std::trunc(value.real) == 0.0) return false;
            *alpha = i32_from_double(value.real);
            return true;
        default:
            // Any other kind, such as a string, drops the record too.
            return false;
    }
}

// ---- Path resolution ----------------------------------------------------------------------

void draw_set_atlas_lookup(DrawAtlasLookup lookup, void* context) {
    g_atlas_lookup = lookup;
    g_atlas_context = context;
}

bool draw_atlas_lookup(std::string_view path, DrawAtlasVariant* variant) {
    return g_atlas_lookup && g_atlas_lookup(path, variant, g_atlas_context);
}

// Strings try the atlas first and fall back to the path itself at the default image scale; symbols
// skip the atlas; anything else draws the pixel path.
DrawAtlasVariant draw_resolve_sprite_path(const DrawValue& path) {
    switch (path.kind) {
        case DrawValue::Kind::String: {
            DrawAtlasVariant variant;
            if (draw_atlas_lookup(path.text, &variant)) return variant;
            return {path.text, kDrawDefaultImageScale};
        }
        case DrawValue::Kind::Symbol:
            return {path.text, kDrawDefaultImageScale};
        default:
            return {kDrawPixelPath, kDrawDefaultImageScale};
    }
}

// ---- Queueing ---------------------------------------------------------------------------------

bool draw_queue_rect(CommandBuffer* buffer, DrawOp op, const DrawRectArgs& args) {
    int32_t alpha = 255;
    // A zero alpha queues nothing and returns false, just as a failed write does.
    if (!draw_alpha(args.a, &alpha)) return false;
    DrawSolid s;
    s.x = draw_to_f32(args.x);
    s.y = draw_to_f32(args.y);
    s.w = draw_to_f32(args.w);
    s.h = draw_to_f32(args.h);
    s.r = draw_to_i32(args.r);
    s.g = draw_to_i32(args.g);
    s.b = draw_to_i32(args.b);
    s.a = alpha;
    s.blend = draw_to_i32(args.blend, DRAW_BLEND_ALPHA);
    // Any op other than Border is written as Solid.
    return write_record(buffer, op == DrawOp::Border ? DrawOp::Border : DrawOp::Solid, s);
}

bool draw_queue_line(CommandBuffer* buffer, const DrawLineArgs& args, bool check_alpha) {
    int32_t alpha = 255;
    // Without check_alpha, a zero alpha is kept and the line is still queued; a missing alpha is
    // 255.
    if (check_alpha) {
        if (!draw_alpha(args.a, &alpha)) return false;
    } else {
        alpha = draw_to_i32(args.a, 255);
    }
    // Start points stay in double so the default end, start plus size, is summed before narrowing.
    double x = draw_to_f64(args.x);
    double y = draw_to_f64(args.y);
    DrawLine l;
    l.x = f32_from_double(x, 0.0f);
    l.y = f32_from_double(y, 0.0f);
    l.x2 = line_end(args.x2, x, args.w);
    l.y2 = line_end(args.y2, y, args.h);
    l.r = draw_to_i32(args.r);
    l.g = draw_to_i32(args.g);
    l.b = draw_to_i32(args.b);
    l.a = alpha;
    l.blend = draw_to_i32(args.blend, DRAW_BLEND_ALPHA);
    return draw_write_line(buffer, l);
}

bool draw_queue_label(CommandBuffer* buffer, const DrawLabelArgs& args) {
    int32_t alpha = 255;
    if (!draw_alpha(args.a, &alpha)) return false;
    DrawLabel l;
    l.x = draw_to_f32(args.x);
    l.y = draw_to_f32(args.y);
    l.text = args.text;
    l.font = args.font;
    l.size_enum = draw_to_f32(args.size_enum);
    l.alignment = draw_to_i32(args.alignment);
    l.r = draw_to_i32(args.r);
    l.g = draw_to_i32(args.g);
    l.b = draw_to_i32(args.b);
    l.a = alpha;
    l.vertical_alignment = draw_to_i32(args.vertical_alignment, 2);
    l.blend = draw_to_i32(args.blend, DRAW_BLEND_ALPHA);
    return draw_write_label(buffer, l);
}

bool draw_queue_sprite(CommandBuffer* buffer, const DrawSpriteArgs& args) {
    int32_t alpha = 255;
    if (!draw_alpha(args.a, &alpha)) return false;
    DrawAtlasVariant path = draw_resolve_sprite_path(args.path);
    DrawSprite s;
    s.path = path.path;
    s.image_scale = path.image_scale;
    s.x = draw_to_f32(args.x);
    s.y = draw_to_f32(args.y);
    s.w = draw_to_f32(args.w);
    s.h = draw_to_f32(args.h);
    s.angle = draw_to_f32(args.angle);
    // Sprite colours fall back to 255 rather than to the default fallback.
    s.r = draw_to_i32(args.r, 255);
    s.g = draw_to_i32(args.g, 255);
    s.b = draw_to_i32(args.b, 255);
    s.a = alpha;
    s.tile_x = draw_to_f32(args.tile_x);
    s.tile_y = draw_to_f32(args.tile_y);
    // Tile and source sizes fall back to -1, distinct from an explicit zero.
    s.tile_w = draw_to_f32(args.tile_w, -1.0f);
    s.tile_h = draw_to_f32(args.tile_h, -1.0f);
    s.flip_horizontally = args.flip_horizontally.truthy();
    s.flip_vertically = args.flip_vertically.truthy();
    s.angle_anchor_x = draw_to_f32(args.angle_anchor_x, 0.5f);
    s.angle_anchor_y = draw_to_f32(args.angle_anchor_y, 0.5f);
    s.source_x = draw_to_f32(args.source_x);
    s.source_y = draw_to_f32(args.source_y);
    s.source_w = draw_to_f32(args.source_w, -1.0f);
    s.source_h = draw_to_f32(args.source_h, -1.0f);
    s.blend = draw_to_i32(args.blend, DRAW_BLEND_ALPHA);
    return draw_write_sprite(buffer, s);
}

bool draw_queue_triangle(CommandBuffer* buffer, const DrawTriangleArgs& args, int32_t colour_default) {
    int32_t alpha = 255;
    if (!draw_alpha(args.a, &alpha)) return false;
    DrawAtlasVariant path = draw_resolve_sprite_path(args.path);
    DrawTriangle t;
    t.x = draw_to_f32(args.x);
    t.y = draw_to_f32(args.y);
    t.x2 = draw_to_f32(args.x2);
    t.y2 = draw_to_f32(args.y2);
    t.x3 = draw_to_f32(args.x3);
    t.y3 = draw_to_f32(args.y3);
    // The caller chooses the colour fallback.
    t.r = draw_to_i32(args.r, colour_default);
    t.g = draw_to_i32(args.g, colour_default);
    t.b = draw_to_i32(args.b, colour_default);
    t.a = alpha;
    t.path = path.path;
    t.image_scale = path.image_scale;
    t.source_x = draw_to_f32(args.source_x);
    t.source_y = draw_to_f32(args.source_y);
    t.source_x2 = draw_to_f32(args.source_x2);
    t.source_y2 = draw_to_f32(args.source_y2);
    t.source_x3 = draw_to_f32(args.source_x3);
    t.source_y3 = draw_to_f32(args.source_y3);
    t.blend = draw_to_i32(args.blend, DRAW_BLEND_ALPHA);
    return draw_write_triangle(buffer, t);
}

// No alpha check: a is the key colour's alpha, and a screenshot record is queued whatever it
// holds.
bool draw_queue_screenshot(CommandBuffer* buffer, const DrawScreenshotArgs& args) {
    DrawScreenshot s;
    s.path = args.path;
    s.x = draw_to_f32(args.x);
    s.y = draw_to_f32(args.y);
    s.w = draw_to_f32(args.w);
    s.h = draw_to_f32(args.h);
    s.tolerance = draw_to_i32(args.tolerance);
    s.key_r = draw_to_i32(args.r);
    s.key_g = draw_to_i32(args.g);
    s.key_b = draw_to_i32(args.b);
    s.key_a = draw_to_i32(args.a);
    return draw_write_screenshot(buffer, s);
}

// ---- URLs ---------------------------------------------------------------------------------------

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a file URL, percent escapes decoded; false when an escape is
// malformed or decodes to a NUL.
bool decode_url_path(std::string_view encoded, std::string* path) {
    for (size_t i = 0; i < encoded.size(); i++) {
        if (encoded[i] != '%') {
            *path += encoded[i];
            continue;
        }
        // An escape needs two more characters: "%4" at the end fails.
        if (i + 2 >= encoded.size()) return false;
        int high = hex_value(encoded[i + 1]);
        int low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
        *path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

bool url_names_directory(std::string_view encoded_path) {
    std::string path;
    if (!decode_url_path(encoded_path, &path) || path.empty() || path[0] != '/') return false;
    std::error_code error;
    // The error_code form turns a missing or unreadable path into false instead of throwing.
    return std::filesystem::is_directory(path, error);
}

}  // namespace

bool draw_url_allowed(std::string_view url) {
    // A control byte anywhere refuses the URL before the scheme is looked at.
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 1);
    if (equals_ignoring_case(scheme, "http") || equals_ignoring_case(scheme, "https"))
        return rest.size() > 2 && rest.substr(0, 2) == "//";
    if (equals_ignoring_case(scheme, "mailto")) return !rest.empty();
    // A folder opens in the file manager; a file URL to anything else could
    // start a program, so only existing directories pass.
    if (equals_ignoring_case(scheme, "file"))
        return rest.size() > 2 && rest.substr(0, 2) == "//" && url_names_directory(rest.substr(2));
    return false;
}

bool draw_accept_url(std::string_view url) {
    if (draw_url_allowed(url)) return true;
    // Both threads check URLs (the bridge when recording, the render thread
    // before opening), so each keeps its own throttle count.
    static thread_local int refusals = 0;
    char shown[128];
    printable_url(url, shown, sizeof(shown));
    log_throttled(&refusals, "Engine", LOG_LEVEL_WARN,
                  "Refusing to open '%s': only http, https and mailto URLs and folders are opened.", shown);
    return false;
}

bool draw_open_url(std::string_view url) {
    if (!draw_accept_url(url)) return false;
    std::string text(url);
    // SDL_OpenURL returns 0 on success; a failure is logged with SDL's error text.
    if (SDL_OpenURL(text.c_str()) != 0) {
        char shown[128];
        printable_url(url, shown, sizeof(shown));
        engine_log_error("Engine", "Couldn't open '%s': %s", shown, SDL_GetError());
        return false;
    }
    return true;
}

// ---- Reader -------------------------------------------------------------------------------------

namespace {
const char* const kPastEnd = "a record runs past the end of the frame";
}

// A null data pointer reads as an empty frame. The 8-byte header is elapsed milliseconds then the
// format version; a shorter frame or another version fails here, and next() then returns Failed.
DrawFrameReader::DrawFrameReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {
    if (size_ >= 8) {
        int32_t version = 0;
        memcpy(&elapsed_ms_, data_, 4);
        memcpy(&version, data_ + 4, 4);
        header_ok_ = version == kFrameFormatVersion;
        position_ = 8;
    }
    if (!header_ok_) {
        failed_ = true;
        error_ = "the frame header is missing or of another format";
    }
}

DrawFrameReader::DrawFrameReader(const CommandBuffer* frame) : DrawFrameReader(frame->data, frame->used) {
    // An overflowed frame fails even with a good header, since its records may be cut short; a
    // header failure keeps its own message.
    if (frame->overflow && !failed_) {
        failed_ = true;
        error_ = "the frame overflowed while it was written";
    }
}

bool DrawFrameReader::need(size_t bytes) {
    // Compared as remaining room, so bytes + position_ cannot wrap; position_ never passes size_.
    if (bytes <= size_ - position_) return true;
    error_ = kPastEnd;
    return false;
}

// Reads without a bound: callers check need(4) first.
int32_t DrawFrameReader::take_i32() {
    int32_t value;
    memcpy(&value, data_ + position_, 4);
    position_ += 4;
    return value;
}

bool DrawFrameReader::take_text(DrawText* out) {
    if (!need(4)) return false;
    int32_t length = take_i32();
    if (length == -1) {
        *out = std::nullopt;
        return true;
    }
    if (length < 0) {
        error_ = "a text has a negative length";
        return false;
    }
    // Example: length 5 spans 8 bytes and length 8 spans 12, matching the writer's tail.
    size_t span = (static_cast<size_t>(length) + 4) & ~static_cast<size_t>(3);  // bytes, NUL, filler
    if (span > size_ - position_) {
        error_ = "a text runs past the end of the frame";
        return false;
    }
    // The byte right after the text must be the writer's NUL. The view returned points into the
    // frame data and lives only as long as it does.
    if (data_[position_ + static_cast<size_t>(length)] != 0) {
        error_ = "a text is not terminated";
        return false;
    }
    *out = std::string_view(reinterpret_cast<const char*>(data_ + position_), static_cast<size_t>(length));
    position_ += span;
    return true;
}

// The offset is where the failing record began.
DrawReadStatus DrawFrameReader::fail(const char* why, size_t offset) {
    failed_ = true;
    error_ = why;
    error_offset_ = offset;
    return DrawReadStatus::Failed;
}

// A missing block reads as an empty one, which no record accepts.
bool DrawFrameReader::take_text(std::string_view* block) {
    DrawText text;
    if (!take_text(&text)) return false;
    *block = text.value_or(std::string_view());
    return true;
}

namespace {
void load_word(const uint8_t* at, float* out) { memcpy(out, at, 4); }
void load_word(const uint8_t* at, int32_t* out) { memcpy(out, at, 4); }
// Any nonzero word reads as true.
void load_word(const uint8_t* at, bool* out) {
    int32_t word;
    memcpy(&word, at, 4);
    *out = word != 0;
}
}  // namespace

// The room for each run of fixed-size fields is checked once, before the
// run, whose words are then loads at constant offsets; a text checks its own
// span.
template <class Record>
bool DrawFrameReader::read_fields(Record* out) {
    const uint8_t* run = nullptr;
    return draw_visit_fields<Record>([&](auto index) __attribute__((always_inline)) {
        constexpr size_t I = decltype(index)::value;
        auto* field = &(out->*kDrawField<Record, I>.member);
        if constexpr (kDrawWireIsText<DrawFieldType<Record, I>>) {
            return take_text(field);
        } else {
            if constexpr (draw_fixed_run_starts<Record, I>()) {
                constexpr size_t bytes = draw_fixed_run_words<Record, I>() * 4;
                // A short frame stops the visit, with need having set kPastEnd.
                if (!need(bytes)) return false;
                run = data_ + position_;
                position_ += bytes;
            }
            load_word(run + 4 * draw_fixed_run_offset<Record, I>(), field);
            return true;
        }
    });
}

bool DrawFrameReader::read_drawing(DrawOp op, DrawRecord* out) {
    switch (op) {
        case DrawOp::Solid:
        case DrawOp::Border:
            // Solid and Border share one layout.
            return read_fields(&out->solid);
        case DrawOp::Sprite:
            return read_fields(&out->sprite);
        case DrawOp::Label:
            return read_fields(&out->label);
        case DrawOp::Line:
            return read_fields(&out->line);
        case DrawOp::Triangle:
            return read_fields(&out->triangle);
        default:
            return false;
    }
}

bool DrawFrameReader::read_frame_level(DrawOp op, DrawRecord* out) {
    switch (op) {
        case DrawOp::Screenshot:
            return read_fields(&out->screenshot);
        case DrawOp::GridOrigin:
            return read_fields(&out->grid);
        case DrawOp::PassBlock:
            return read_fields(&out->pass_block);
        case DrawOp::UnloadTexture:
            return read_fields(&out->unload);
        case DrawOp::CursorVisibility:
            return read_fields(&out->cursor_visibility);
        case DrawOp::Fullscreen:
            return read_fields(&out->fullscreen);
        case DrawOp::PixelArrayUpload: {
            DrawPixelUpload& u = out->upload;
            if (!read_fields(&u)) return false;
            // The block holds 4 bytes per pixel, so its length must divide by 4 and give exactly
            // width*height pixels within the cap; an empty or missing block always fails, since
            // width and height must be positive.
            if (u.pixels.size() % 4 != 0 || !draw_pixel_upload_size_ok(u.width, u.height, u.pixels.size() / 4)) {
                error_ = "a pixel-array upload's size does not match its pixels";
                return false;
            }
            return true;
        }
        case DrawOp::OpenUrl:
            return read_fields(&out->open_url);
        case DrawOp::CustomCursor:
            return read_fields(&out->custom_cursor);
        case DrawOp::SystemCursor:
            return read_fields(&out->system_cursor);
        case DrawOp::MouseGrab:
            return read_fields(&out->mouse_grab);
        default:
            return false;
    }
}

DrawReadStatus DrawFrameReader::next(DrawRecord* out) {
    // Failure is sticky: once failed, every later call returns Failed at once.
    if (failed_) return DrawReadStatus::Failed;
    for (;;) {
        size_t start = position_;
        // Right after a PassBlock, or after an EndPass with passes left, come a header's fields
        // with no opcode, read before anything else.
        if (state_ == State::PassHeader) {
            if (!read_fields(&out->pass_header)) return fail(error_, start);
            out->op = DrawOp::PassHeader;
            out->offset = start;
            out->pass_index = pass_index_;
            state_ = State::InPass;
            return DrawReadStatus::Record;
        }
        if (position_ == size_) {
            // A frame may end only outside a pass; ending inside one means its EndPass is missing.
            if (state_ == State::InPass) return fail("the frame ends inside a pass", start);
            return DrawReadStatus::End;
        }
        if (!need(4)) return fail(kPastEnd, start);
        int32_t code = take_i32();
        // The code is range-checked only on the frame-level path below; inside a pass an unknown
        // code matches nothing and is skipped.
        DrawOp op = static_cast<DrawOp>(code);
        bool drawing = op == DrawOp::Solid || op == DrawOp::Border || op == DrawOp::Sprite || op == DrawOp::Label ||
                       op == DrawOp::Line || op == DrawOp::Triangle;
        if (state_ == State::InPass) {
            if (drawing) {
                if (!read_drawing(op, out)) return fail(error_, start);
                out->op = op;
                out->offset = start;
                out->pass_index = pass_index_;
                return DrawReadStatus::Record;
            }
            if (op == DrawOp::EndPass) {
                out->op = op;
                out->offset = start;
                out->pass_index = pass_index_;
                pass_index_++;
                // Example: pass_count 2 yields header, records, EndPass twice, then frame-level
                // records again.
                state_ = pass_index_ < pass_count_ ? State::PassHeader : State::FrameLevel;
                return DrawReadStatus::Record;
            }
            continue;  // anything else inside a pass: skip its one word
        }
        // Noop words between frame-level records are skipped.
        if (op == DrawOp::Noop) continue;
        if (drawing || op == DrawOp::EndPass) return fail("a drawing record outside a pass block", start);
        if (code < 0 || code > static_cast<int32_t>(DrawOp::MouseGrab)) return fail("an unknown opcode", start);
        if (!read_frame_level(op, out)) return fail(error_, start);
        out->op = op;
        out->offset = start;
        // -1 marks a record that belongs to no pass.
        out->pass_index = -1;
        // A pass block with no passes starts no pass state, so what follows stays frame-level.
        if (op == DrawOp::PassBlock && out->pass_block.pass_count > 0) {
            pass_count_ = out->pass_block.pass_count;
            pass_index_ = 0;
            state_ = State::PassHeader;
        }
        return DrawReadStatus::Record;
    }
}

// Replays a pass: position goes back to the header's offset, so the next call rereads that header
// and its records with the same pass index. Anything but a pass header, or an offset past the end,
// is ignored.
void DrawFrameReader::rewind_to_pass(const DrawRecord& pass_header) {
    if (pass_header.op != DrawOp::PassHeader || pass_header.offset > size_) return;
    position_ = pass_header.offset;
    pass_index_ = pass_header.pass_index;
    state_ = State::PassHeader;
}
