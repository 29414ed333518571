// The interpreter-free half of the frame walk: the frame dump that lets a
// developer (and the end-to-end tests) see what a game's frames carry.
#include "engine/render/draw_dispatch.hpp"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "engine/core/command_buffer.hpp"
#include "engine/logging/log.hpp"
#include "engine/render/draw_commands.hpp"

namespace {

void append_format(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string* out, const char* fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length the full text would have had, so a negative n means a
    // formatting error and the text is dropped, while a result longer than the 256-byte buffer is
    // cut to its first 255 bytes (a 300-character line appends 255).
    int n = vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    if (n < 0) return;
    out->append(line, static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1);
}

// A text field: quoted with \n, \t, \\, \" and other control bytes escaped
// (so a record stays on one line); a missing text is "-".
void append_text(std::string* out, const DrawText& text) {
    if (!text) {
        out->push_back('-');
        return;
    }
    out->push_back('"');
    // Iterating as unsigned char keeps bytes of 0x80 and above from comparing as negative, so they
    // pass through unescaped.
    for (unsigned char c : *text) {
        switch (c) {
            case '\n': out->append("\\n"); break;
            case '\t': out->append("\\t"); break;
            case '\\': out->append("\\\\"); break;
            case '"': out->append("\\\""); break;
            default:
                // The remaining control bytes and DEL become hex escapes, e.g. byte 0x01 is
                // written as \x01, so no raw control byte reaches the dump line.
                if (c < 0x20 || c == 0x7f) {
                    append_format(out, "\\x%02x", c);
                } else {
                    out->push_back(static_cast<char>(c));
                }
        }
    }
    out->push_back('"');
}

void append_value(std::string* out, float value) { append_format(out, "%g", value); }
void append_value(std::string* out, int32_t value) { append_format(out, "%d", value); }
void append_value(std::string* out, bool value) { out->push_back(value ? '1' : '0'); }
void append_value(std::string* out, const DrawText& text) { append_text(out, text); }
// A block shows only its byte count, not its raw bytes.
void append_value(std::string* out, std::string_view block) { append_format(out, "%zu", block.size()); }

// The record's name, then its fields in wire order under their dump keys.
template <class Record>
void append_record(std::string* out, const char* name, const Record& record) {
    out->append(name);
    draw_visit_fields<Record>([&](auto index) {
        constexpr auto field = kDrawField<Record, decltype(index)::value>;
        // A "+c" key writes the separator c and then the value, with no key of its own, e.g.
        // "rgba=255" followed by ",0", ",0" and ",255".
        if (field.dump[0] == '+') {
            out->push_back(field.dump[1]);
        } else if (field.dump[0]) {
            out->push_back(' ');
            out->append(field.dump);
            out->push_back('=');
        } else {
            // Returning true here skips the field but keeps visiting the rest; returning false
            // would stop the walk.
            return true;  // not shown
        }
        append_value(out, record.*field.member);
        return true;
    });
}

}  // namespace

std::string draw_record_summary(const DrawRecord& r) {
    std::string out;
    // Records inside a pass get an "[N] " prefix, but a pass header prints its index itself as
    // "pass N", so it is left out here.
    if (r.pass_index >= 0 && r.op != DrawOp::PassHeader) append_format(&out, "[%d] ", r.pass_index);
    switch (r.op) {
        case DrawOp::Noop: out += "noop"; break;
        case DrawOp::Solid: append_record(&out, "solid", r.solid); break;
        // Border records are shown from the solid member's fields, under the name "border".
        case DrawOp::Border: append_record(&out, "border", r.solid); break;
        case DrawOp::Sprite: append_record(&out, "sprite", r.sprite); break;
        case DrawOp::Label: append_record(&out, "label", r.label); break;
        case DrawOp::Line: append_record(&out, "line", r.line); break;
        case DrawOp::Triangle: append_record(&out, "triangle", r.triangle); break;
        case DrawOp::Screenshot: append_record(&out, "screenshot", r.screenshot); break;
        case DrawOp::GridOrigin: append_record(&out, "grid", r.grid); break;
        case DrawOp::PassBlock: append_record(&out, "pass_block", r.pass_block); break;
        case DrawOp::PassHeader:
            append_format(&out, "pass %d", r.pass_index);
            // The empty name makes the header's fields follow "pass N" directly.
            append_record(&out, "", r.pass_header);
            break;
        case DrawOp::EndPass: out += "end_pass"; break;
        case DrawOp::UnloadTexture: append_record(&out, "unload", r.unload); break;
        case DrawOp::CursorVisibility: append_record(&out, "cursor", r.cursor_visibility); break;
        case DrawOp::Fullscreen: append_record(&out, "fullscreen", r.fullscreen); break;
        case DrawOp::PixelArrayUpload: append_record(&out, "pixel_upload", r.upload); break;
        case DrawOp::OpenUrl: append_record(&out, "open_url", r.open_url); break;
        case DrawOp::CustomCursor: append_record(&out, "custom_cursor", r.custom_cursor); break;
        case DrawOp::SystemCursor: append_record(&out, "system_cursor", r.system_cursor); break;
        case DrawOp::MouseGrab: append_record(&out, "mouse_grab", r.mouse_grab); break;
    }
    return out;
}

std::string draw_frame_summary(const uint8_t* data, size_t size, uint64_t frame_number) {
    std::string out;
    append_format(&out, "frame %llu bytes %zu\n", static_cast<unsigned long long>(frame_number), size);
    DrawFrameReader reader(data, size);
    DrawRecord record;
    for (;;) {
        // The loop ends at End or at the first Failed read; records decoded before a failure stay
        // in the text, and nothing after it is shown.
        DrawReadStatus status = reader.next(&record);
        if (status == DrawReadStatus::End) break;
        if (status == DrawReadStatus::Failed) {
            append_format(&out, "failed: %s at %zu\n", reader.error() ? reader.error() : "?", reader.error_offset());
            break;
        }
        out += draw_record_summary(record);
        out.push_back('\n');
    }
    return out;
}

namespace {

// once guards the single open, a null file means dumping is off, and frames numbers every frame
// handed to the dump, overflowed ones included.
struct FrameDump {
    std::once_flag once;
    FILE* file = nullptr;
    uint64_t frames = 0;
};
FrameDump g_dump;

void open_dump() {
    const char* path = getenv("KORVEX_FRAME_DUMP");
    // An unset or empty variable leaves file null, so dumping stays off; "ab" appends to what
    // earlier runs wrote.
    if (!path || !*path) return;
    g_dump.file = fopen(path, "ab");
    if (!g_dump.file) engine_log_warn("Engine", "KORVEX_FRAME_DUMP: cannot open '%s' for appending.", path);
}

}  // namespace

bool draw_frame_dump_enabled() {
    // call_once reads the variable and opens the file once even if several threads ask first; a
    // failed open is never retried.
    std::call_once(g_dump.once, open_dump);
    return g_dump.file != nullptr;
}

void draw_frame_dump(const CommandBuffer* frame) {
    if (!frame || !draw_frame_dump_enabled()) return;
    // An overflowed frame gets only a one-line note instead of a decode of its bytes.
    std::string text = frame->overflow ? "frame " + std::to_string(g_dump.frames) + " overflowed\n"
                                       : draw_frame_summary(frame->data, frame->used, g_dump.frames);
    // The counter advances for overflowed frames too, so frame numbers match the order of frames
    // handed over.
    g_dump.frames++;
    fwrite(text.data(), 1, text.size(), g_dump.file);
    // Flushing after each frame puts every finished frame in the file even if the process later
    // ends without closing it.
    fflush(g_dump.file);
}
