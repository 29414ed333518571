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
    for (unsigned char c : *text) {
        switch (c) {
            case '\n': out->append("\\n"); break;
            case '\t': out->append("\\t"); break;
            case '\\': out->append("\\\\"); break;
            case '"': out->append("\\\""); break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    append_format(out, "\\x%02x", c);
                } else {
                    out->push_back(static_cast<char>(c));
                }
        }
    }
    out->push_back('"');
}

void append_rect(std::string* out, const char* name, const DrawSolid& s) {
    append_format(out, "%s x=%g y=%g w=%g h=%g rgba=%d,%d,%d,%d blend=%d", name, s.x, s.y, s.w, s.h, s.r, s.g, s.b,
                  s.a, s.blend);
}

}  // namespace

std::string draw_record_summary(const DrawRecord& r) {
    std::string out;
    if (r.pass_index >= 0 && r.op != DrawOp::PassHeader) append_format(&out, "[%d] ", r.pass_index);
    switch (r.op) {
        case DrawOp::Noop:
            out += "noop";
            break;
        case DrawOp::Solid:
            append_rect(&out, "solid", r.solid);
            break;
        case DrawOp::Border:
            append_rect(&out, "border", r.solid);
            break;
        case DrawOp::Sprite: {
            const DrawSprite& s = r.sprite;
            out += "sprite path=";
            append_text(&out, s.path);
            append_format(&out, " x=%g y=%g w=%g h=%g angle=%g rgba=%d,%d,%d,%d", s.x, s.y, s.w, s.h, s.angle, s.r,
                          s.g, s.b, s.a);
            append_format(&out, " tile=%g,%g,%g,%g source=%g,%g,%g,%g flip=%d,%d anchor=%g,%g blend=%d scale=%d",
                          s.tile_x, s.tile_y, s.tile_w, s.tile_h, s.source_x, s.source_y, s.source_w, s.source_h,
                          s.flip_horizontally ? 1 : 0, s.flip_vertically ? 1 : 0, s.angle_anchor_x,
                          s.angle_anchor_y, s.blend, s.image_scale);
            break;
        }
        case DrawOp::Label: {
            const DrawLabel& l = r.label;
            out += "label text=";
            append_text(&out, l.text);
            out += " font=";
            append_text(&out, l.font);
            append_format(&out, " x=%g y=%g size=%g align=%d valign=%d rgba=%d,%d,%d,%d blend=%d", l.x, l.y,
                          l.size_enum, l.alignment, l.vertical_alignment, l.r, l.g, l.b, l.a, l.blend);
            break;
        }
        case DrawOp::Line: {
            const DrawLine& l = r.line;
            append_format(&out, "line x=%g y=%g x2=%g y2=%g rgba=%d,%d,%d,%d blend=%d", l.x, l.y, l.x2, l.y2, l.r,
                          l.g, l.b, l.a, l.blend);
            break;
        }
        case DrawOp::Triangle: {
            const DrawTriangle& t = r.triangle;
            out += "triangle path=";
            append_text(&out, t.path);
            append_format(&out, " points=%g,%g,%g,%g,%g,%g rgba=%d,%d,%d,%d", t.x, t.y, t.x2, t.y2, t.x3, t.y3, t.r,
                          t.g, t.b, t.a);
            append_format(&out, " source=%g,%g,%g,%g,%g,%g blend=%d scale=%d", t.source_x, t.source_y, t.source_x2,
                          t.source_y2, t.source_x3, t.source_y3, t.blend, t.image_scale);
            break;
        }
        case DrawOp::Screenshot: {
            const DrawScreenshot& s = r.screenshot;
            out += "screenshot path=";
            append_text(&out, s.path);
            append_format(&out, " x=%g y=%g w=%g h=%g tolerance=%d key=%d,%d,%d,%d", s.x, s.y, s.w, s.h,
                          s.tolerance, s.key_r, s.key_g, s.key_b, s.key_a);
            break;
        }
        case DrawOp::GridOrigin:
            append_format(&out, "grid x=%g y=%g direction=%d", r.grid.x, r.grid.y, r.grid.y_direction);
            break;
        case DrawOp::PassBlock:
            append_format(&out, "pass_block count=%d screenshot=%d", r.pass_block.pass_count,
                          r.pass_block.screenshot_frame ? 1 : 0);
            break;
        case DrawOp::PassHeader: {
            const DrawPassHeader& h = r.pass_header;
            append_format(&out, "pass %d target=", r.pass_index);
            append_text(&out, h.target);
            append_format(&out, " size=%dx%d clear=%d,%d,%d,%d transient=%d clear_before_render=%d", h.width,
                          h.height, h.clear_r, h.clear_g, h.clear_b, h.clear_a, h.transient ? 1 : 0,
                          h.clear_before_render ? 1 : 0);
            break;
        }
        case DrawOp::EndPass:
            out += "end_pass";
            break;
        case DrawOp::UnloadTexture:
            out += "unload path=";
            append_text(&out, r.unload.path);
            break;
        case DrawOp::CursorVisibility:
            append_format(&out, "cursor shown=%d", r.cursor_visibility.shown ? 1 : 0);
            break;
        case DrawOp::Fullscreen:
            append_format(&out, "fullscreen on=%d", r.fullscreen.fullscreen ? 1 : 0);
            break;
        case DrawOp::PixelArrayUpload:
            out += "pixel_upload name=";
            append_text(&out, r.upload.name);
            append_format(&out, " size=%dx%d bytes=%zu", r.upload.width, r.upload.height, r.upload.pixels.size());
            break;
        case DrawOp::OpenUrl:
            out += "open_url url=";
            append_text(&out, r.open_url.url);
            break;
        case DrawOp::CustomCursor:
            out += "custom_cursor path=";
            append_text(&out, r.custom_cursor.path);
            append_format(&out, " hot=%d,%d", r.custom_cursor.hot_x, r.custom_cursor.hot_y);
            break;
        case DrawOp::SystemCursor:
            out += "system_cursor name=";
            append_text(&out, r.system_cursor.name);
            break;
        case DrawOp::MouseGrab:
            append_format(&out, "mouse_grab mode=%d", r.mouse_grab.mode);
            break;
    }
    return out;
}

std::string draw_frame_summary(const uint8_t* data, size_t size, uint64_t frame_number) {
    std::string out;
    append_format(&out, "frame %llu bytes %zu\n", static_cast<unsigned long long>(frame_number), size);
    DrawFrameReader reader(data, size);
    DrawRecord record;
    for (;;) {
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

struct FrameDump {
    std::once_flag once;
    FILE* file = nullptr;
    uint64_t frames = 0;
};
FrameDump g_dump;

void open_dump() {
    const char* path = getenv("KORVEX_FRAME_DUMP");
    if (!path || !*path) return;
    g_dump.file = fopen(path, "ab");
    if (!g_dump.file) engine_log_warn("Engine", "KORVEX_FRAME_DUMP: cannot open '%s' for appending.", path);
}

}  // namespace

bool draw_frame_dump_enabled() {
    std::call_once(g_dump.once, open_dump);
    return g_dump.file != nullptr;
}

void draw_frame_dump(const CommandBuffer* frame) {
    if (!frame || !draw_frame_dump_enabled()) return;
    std::string text = frame->overflow ? "frame " + std::to_string(g_dump.frames) + " overflowed\n"
                                       : draw_frame_summary(frame->data, frame->used, g_dump.frames);
    g_dump.frames++;
    fwrite(text.data(), 1, text.size(), g_dump.file);
    fflush(g_dump.file);
}
