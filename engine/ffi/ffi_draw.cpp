// FFI::Draw: the script layer's way to put records into the frame the
// current tick is building. Each method turns its arguments into DrawValue
// and hands them to the queue functions of engine/render/draw_commands, which
// own the conversion rules and defaults. Window and cursor requests are
// recorded like drawing is; the render thread carries them out when it
// replays the frame. Outside a tick there is no frame: the methods check
// their arguments and do nothing else.
//
// Nothing in this file owns a C++ object with a destructor while the
// interpreter may raise (see ffi.hpp): arguments are plain values and views.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cstdio>

#include "engine/ffi/ffi.hpp"
#include "engine/logging/log.hpp"
#include "engine/render/draw_commands.hpp"
#include "engine/host/script_host.hpp"

namespace {

CommandBuffer* current_frame(mrb_state* mrb) {
    ScriptHost* host = script_host_of(mrb);
    return host ? host->current_frame : nullptr;
}

// Drawing records belong inside the passes the dispatch writes after the
// tick. A game that calls them from its own tick gets a warning, and the
// frame stays intact.
CommandBuffer* pass_frame(mrb_state* mrb) {
    ScriptHost* host = script_host_of(mrb);
    if (!host || !host->current_frame) return nullptr;
    if (host->drawing_passes) return host->current_frame;
    static int refused = 0;
    log_throttled(&refused, "Engine", LOG_LEVEL_WARN,
                  "FFI::Draw drawing calls only work while the outputs are drawn; append the primitive to "
                  "args.outputs instead.");
    return nullptr;
}


[[noreturn]] void raise_wrong_type(mrb_state* mrb, mrb_value v, const char* expected) {
    // Named as the interpreter's own type errors name them.
    const char* given = mrb_nil_p(v)     ? "nil"
                        : mrb_true_p(v)  ? "true"
                        : mrb_false_p(v) ? "false"
                                         : mrb_obj_classname(mrb, v);
    char message[160];
    snprintf(message, sizeof(message), "wrong argument type %s (expected %s)", given, expected);
    mrb_raise(mrb, E_TYPE_ERROR, message);
    __builtin_unreachable();
}

// The arguments of a method with a fixed count. Read through mrb_get_args
// so that keywords written without braces arrive as one trailing Hash, as
// they do for every other native method.
const mrb_value* exact_args(mrb_state* mrb, mrb_int expected) {
    const mrb_value* argv = nullptr;
    mrb_int given = 0;
    mrb_get_args(mrb, "*!", &argv, &given);
    if (given != expected) {
        char message[96];
        snprintf(message, sizeof(message), "wrong number of arguments (given %lld, expected %lld)",
                 static_cast<long long>(given), static_cast<long long>(expected));
        mrb_raise(mrb, E_ARGUMENT_ERROR, message);
    }
    return argv;
}

// `S`: a String.
std::string_view string_arg(mrb_state* mrb, mrb_value v) {
    if (!mrb_string_p(v)) raise_wrong_type(mrb, v, "String");
    return std::string_view(RSTRING_PTR(v), static_cast<size_t>(RSTRING_LEN(v)));
}

// `z`: a String, or nil for the missing-text marker.
DrawText optional_string_arg(mrb_state* mrb, mrb_value v) {
    if (mrb_nil_p(v)) return std::nullopt;
    return string_arg(mrb, v);
}

// `i` and `f`: a number, converted by the field rules (so a Float saturates
// and NaN takes the default instead of raising).
DrawValue number_arg(mrb_state* mrb, mrb_value v, const char* expected) {
    DrawValue value = ffi_draw_value(mrb, v);
    if (!value.numeric()) raise_wrong_type(mrb, v, expected);
    return value;
}

// The first count arguments, into the members of args in their call order.
template <class Args>
void unpack_values(mrb_state* mrb, const mrb_value* argv, mrb_int count, Args* args) {
    constexpr auto order = Args::call_order();
    for (mrb_int i = 0; i < count && i < static_cast<mrb_int>(order.size()); i++) {
        args->*order[i] = ffi_draw_value(mrb, argv[i]);
    }
}

// ---- Rectangles and lines ------------------------------------------------------------

mrb_value queue_rect(mrb_state* mrb, DrawOp op, mrb_int count) {
    const mrb_value* argv = exact_args(mrb, count);
    CommandBuffer* frame = pass_frame(mrb);
    if (!frame) return mrb_nil_value();
    DrawRectArgs a;
    unpack_values(mrb, argv, count, &a);
    draw_queue_rect(frame, op, a);
    return mrb_nil_value();
}

mrb_value draw_solid(mrb_state* mrb, mrb_value) { return queue_rect(mrb, DrawOp::Solid, 8); }
mrb_value draw_solid_2(mrb_state* mrb, mrb_value) { return queue_rect(mrb, DrawOp::Solid, 9); }
mrb_value draw_border(mrb_state* mrb, mrb_value) { return queue_rect(mrb, DrawOp::Border, 8); }
mrb_value draw_border_2(mrb_state* mrb, mrb_value) { return queue_rect(mrb, DrawOp::Border, 9); }

mrb_value queue_line(mrb_state* mrb, mrb_int count) {
    const mrb_value* argv = exact_args(mrb, count);
    CommandBuffer* frame = pass_frame(mrb);
    if (!frame) return mrb_nil_value();
    DrawLineArgs a;  // no w or h here: a missing end coordinate is one past the start
    unpack_values(mrb, argv, count, &a);
    draw_queue_line(frame, a);
    return mrb_nil_value();
}

mrb_value draw_line(mrb_state* mrb, mrb_value) { return queue_line(mrb, 8); }
mrb_value draw_line_2(mrb_state* mrb, mrb_value) { return queue_line(mrb, 9); }

// ---- Labels ------------------------------------------------------------------------------------

mrb_value queue_label(mrb_state* mrb, mrb_int count) {
    const mrb_value* argv = exact_args(mrb, count);
    DrawLabelArgs a;
    a.text = string_arg(mrb, argv[2]);
    a.font = optional_string_arg(mrb, argv[9]);
    CommandBuffer* frame = pass_frame(mrb);
    if (!frame) return mrb_nil_value();
    a.x = ffi_draw_value(mrb, argv[0]);
    a.y = ffi_draw_value(mrb, argv[1]);
    a.size_enum = ffi_draw_value(mrb, argv[3]);
    a.alignment = ffi_draw_value(mrb, argv[4]);
    a.r = ffi_draw_value(mrb, argv[5]);
    a.g = ffi_draw_value(mrb, argv[6]);
    a.b = ffi_draw_value(mrb, argv[7]);
    a.a = ffi_draw_value(mrb, argv[8]);
    if (count > 10) a.vertical_alignment = ffi_draw_value(mrb, argv[10]);
    if (count > 11) a.blend = ffi_draw_value(mrb, argv[11]);
    draw_queue_label(frame, a);
    return mrb_nil_value();
}

mrb_value draw_label(mrb_state* mrb, mrb_value) { return queue_label(mrb, 10); }
mrb_value draw_label_2(mrb_state* mrb, mrb_value) { return queue_label(mrb, 11); }
mrb_value draw_label_3(mrb_state* mrb, mrb_value) { return queue_label(mrb, 12); }

// ---- Sprites -----------------------------------------------------------------------------------

// Sprite paths are read as any value: path resolution turns Symbols into
// their names and everything that is not a String or Symbol into "pixel".
mrb_value queue_sprite(mrb_state* mrb, mrb_int count) {
    const mrb_value* argv = exact_args(mrb, count);
    CommandBuffer* frame = pass_frame(mrb);
    if (!frame) return mrb_nil_value();
    DrawSpriteArgs a;
    unpack_values(mrb, argv, count, &a);
    draw_queue_sprite(frame, a);
    return mrb_nil_value();
}

mrb_value draw_sprite(mrb_state* mrb, mrb_value) { return queue_sprite(mrb, 5); }
mrb_value draw_sprite_2(mrb_state* mrb, mrb_value) { return queue_sprite(mrb, 7); }
mrb_value draw_sprite_3(mrb_state* mrb, mrb_value) { return queue_sprite(mrb, 22); }
mrb_value draw_sprite_4(mrb_state* mrb, mrb_value) { return queue_sprite(mrb, 23); }

}  // namespace

DrawValue ffi_draw_value(mrb_state* mrb, mrb_value v) {
    switch (mrb_type(v)) {
        case MRB_TT_FALSE:
            return mrb_nil_p(v) ? DrawValue::nil() : DrawValue::boolean(false);
        case MRB_TT_TRUE:
            return DrawValue::boolean(true);
        case MRB_TT_INTEGER:
            return DrawValue::integer_value(mrb_integer(v));
        case MRB_TT_FLOAT:
            return DrawValue::real_value(mrb_float(v));
        case MRB_TT_STRING:
            return DrawValue::string(std::string_view(RSTRING_PTR(v), static_cast<size_t>(RSTRING_LEN(v))));
        case MRB_TT_SYMBOL: {
            mrb_int length = 0;
            const char* name = mrb_sym_name_len(mrb, mrb_symbol(v), &length);
            return DrawValue::symbol(std::string_view(name, static_cast<size_t>(length)));
        }
        default:
            return DrawValue::other();
    }
}

namespace {

mrb_value draw_sprite_hash(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 1);
    if (!mrb_hash_p(argv[0])) raise_wrong_type(mrb, argv[0], "Hash");
    CommandBuffer* frame = pass_frame(mrb);
    if (frame) ffi_draw_queue_sprite_hash(mrb, frame, argv[0]);
    return mrb_nil_value();
}

// Colour components the caller left nil take the defaults of the primitive
// the triangle came from: with a path it is a sprite triangle (255), without
// one a solid triangle (0). Alpha defaults to 255 either way.
mrb_value draw_triangle(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 18);
    CommandBuffer* frame = pass_frame(mrb);
    if (!frame) return mrb_nil_value();
    DrawTriangleArgs t;
    unpack_values(mrb, argv, 18, &t);
    bool sprite = t.path.kind == DrawValue::Kind::String || t.path.kind == DrawValue::Kind::Symbol;
    draw_queue_triangle(frame, t, sprite ? 255 : 0);
    return mrb_nil_value();
}

// Takes the sprite calls' 22 arguments; path, position and size, angle as
// the colour tolerance, r, g, b and a as the key colour are queued, the rest
// is accepted and not used.
mrb_value draw_screenshot(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 22);
    DrawScreenshotArgs s;
    s.path = string_arg(mrb, argv[0]);
    CommandBuffer* frame = pass_frame(mrb);
    if (!frame) return mrb_nil_value();
    s.x = ffi_draw_value(mrb, argv[1]);
    s.y = ffi_draw_value(mrb, argv[2]);
    s.w = ffi_draw_value(mrb, argv[3]);
    s.h = ffi_draw_value(mrb, argv[4]);
    s.tolerance = ffi_draw_value(mrb, argv[5]);
    s.a = ffi_draw_value(mrb, argv[6]);
    s.r = ffi_draw_value(mrb, argv[7]);
    s.g = ffi_draw_value(mrb, argv[8]);
    s.b = ffi_draw_value(mrb, argv[9]);
    draw_queue_screenshot(frame, s);
    return mrb_nil_value();
}

// ---- Frame-level requests ------------------------------------------------------------------------

mrb_value set_grid(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 3);
    DrawValue x = number_arg(mrb, argv[0], "Float");
    DrawValue y = number_arg(mrb, argv[1], "Float");
    DrawValue direction = number_arg(mrb, argv[2], "Integer");
    CommandBuffer* frame = current_frame(mrb);
    DrawGridOrigin origin{draw_to_f32(x), draw_to_f32(y), draw_to_i32(direction)};
    if (frame) {
        draw_write_grid_origin(frame, origin);
    } else if (ScriptHost* host = script_host_of(mrb)) {
        // Outside a tick: the renderer still has to learn it, with the next frame.
        host->grid_origin_pending = true;
        host->grid_origin_x = origin.x;
        host->grid_origin_y = origin.y;
        host->grid_origin_y_direction = origin.y_direction;
    }
    return mrb_nil_value();
}

mrb_value unload_sprite(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 1);
    DrawText path = optional_string_arg(mrb, argv[0]);
    CommandBuffer* frame = current_frame(mrb);
    if (frame) draw_write_unload_texture(frame, {path});
    return mrb_nil_value();
}

mrb_value set_cursor(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 3);
    DrawText path = optional_string_arg(mrb, argv[0]);
    DrawValue hot_x = number_arg(mrb, argv[1], "Integer");
    DrawValue hot_y = number_arg(mrb, argv[2], "Integer");
    CommandBuffer* frame = current_frame(mrb);
    if (frame) draw_write_custom_cursor(frame, {path, draw_to_i32(hot_x), draw_to_i32(hot_y)});
    return mrb_nil_value();
}

mrb_value set_system_cursor(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 1);
    DrawText name = optional_string_arg(mrb, argv[0]);
    CommandBuffer* frame = current_frame(mrb);
    if (frame) draw_write_system_cursor(frame, {name});
    return mrb_nil_value();
}

mrb_value toggle_cursor(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 1);
    CommandBuffer* frame = current_frame(mrb);
    if (frame) draw_write_cursor_visibility(frame, {mrb_test(argv[0])});
    return mrb_nil_value();
}

mrb_value set_mouse_grab(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 1);
    DrawValue mode = number_arg(mrb, argv[0], "Integer");
    CommandBuffer* frame = current_frame(mrb);
    if (frame) draw_write_mouse_grab(frame, {draw_to_i32(mode)});
    return mrb_nil_value();
}

mrb_value toggle_fullscreen(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 1);
    CommandBuffer* frame = current_frame(mrb);
    if (frame) draw_write_fullscreen(frame, {mrb_test(argv[0])});
    return mrb_nil_value();
}

// name, width, height, pixels (an Array of 0xAARRGGBB Integers). The size
// must be positive, its byte count must fit a record and the Array must hold
// exactly width * height pixels; anything else is refused with a log line.
// An element that is not an Integer is a transparent pixel.
mrb_value upload_pixel_array(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 4);
    mrb_value name_value = argv[0];
    if (!mrb_string_p(name_value) && !mrb_symbol_p(name_value)) raise_wrong_type(mrb, name_value, "String");
    mrb_value pixels = argv[3];
    if (!mrb_array_p(pixels)) raise_wrong_type(mrb, pixels, "Array");
    CommandBuffer* frame = current_frame(mrb);
    if (!frame) return mrb_nil_value();
    std::string_view name = ffi_draw_value(mrb, name_value).text;
    int32_t width = draw_to_i32(ffi_draw_value(mrb, argv[1]));
    int32_t height = draw_to_i32(ffi_draw_value(mrb, argv[2]));
    mrb_int count = RARRAY_LEN(pixels);
    if (!draw_pixel_upload_size_ok(width, height, static_cast<uint64_t>(count))) {
        static int refusals = 0;
        log_throttled(&refusals, "Engine", LOG_LEVEL_WARN,
                      "Pixel array '%.*s' not uploaded: %d x %d needs a positive size that fits and exactly that "
                      "many pixels, it has %lld.",
                      static_cast<int>(name.size() > 64 ? 64 : name.size()), name.data(), width, height,
                      static_cast<long long>(count));
        return mrb_nil_value();
    }
    if (!draw_begin_pixel_upload(frame, name, width, height)) return mrb_nil_value();
    uint32_t chunk[512];
    const mrb_value* elements = RARRAY_PTR(pixels);
    for (mrb_int i = 0; i < count;) {
        size_t n = 0;
        for (; n < 512 && i < count; n++, i++) {
            mrb_value v = elements[i];
            chunk[n] = mrb_integer_p(v) ? static_cast<uint32_t>(mrb_integer(v)) : 0u;
        }
        if (!draw_append_pixels(frame, chunk, n)) return mrb_nil_value();
    }
    draw_end_pixel_upload(frame);
    return mrb_nil_value();
}

// Only http, https and mailto URLs are recorded; others are refused with a
// log line (and the render thread checks again before it opens anything).
mrb_value openurl(mrb_state* mrb, mrb_value) {
    const mrb_value* argv = exact_args(mrb, 1);
    DrawText url = optional_string_arg(mrb, argv[0]);
    CommandBuffer* frame = current_frame(mrb);
    if (frame && url && draw_accept_url(*url)) draw_write_open_url(frame, {url});
    return mrb_nil_value();
}

mrb_value draw_to_s(mrb_state* mrb, mrb_value) { return mrb_str_new_lit(mrb, ""); }

}  // namespace

void ffi_define_draw(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* c = host->class_ffi_draw;
    mrb_define_method(mrb, c, "draw_solid", draw_solid, MRB_ARGS_REQ(8));
    mrb_define_method(mrb, c, "draw_solid_2", draw_solid_2, MRB_ARGS_REQ(9));
    mrb_define_method(mrb, c, "draw_border", draw_border, MRB_ARGS_REQ(8));
    mrb_define_method(mrb, c, "draw_border_2", draw_border_2, MRB_ARGS_REQ(9));
    mrb_define_method(mrb, c, "draw_line", draw_line, MRB_ARGS_REQ(8));
    mrb_define_method(mrb, c, "draw_line_2", draw_line_2, MRB_ARGS_REQ(9));
    mrb_define_method(mrb, c, "draw_label", draw_label, MRB_ARGS_REQ(10));
    mrb_define_method(mrb, c, "draw_label_2", draw_label_2, MRB_ARGS_REQ(11));
    mrb_define_method(mrb, c, "draw_label_3", draw_label_3, MRB_ARGS_REQ(12));
    mrb_define_method(mrb, c, "draw_sprite", draw_sprite, MRB_ARGS_REQ(5));
    mrb_define_method(mrb, c, "draw_sprite_2", draw_sprite_2, MRB_ARGS_REQ(7));
    mrb_define_method(mrb, c, "draw_sprite_3", draw_sprite_3, MRB_ARGS_REQ(22));
    mrb_define_method(mrb, c, "draw_sprite_4", draw_sprite_4, MRB_ARGS_REQ(23));
    mrb_define_method(mrb, c, "draw_sprite_hash", draw_sprite_hash, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "draw_triangle", draw_triangle, MRB_ARGS_REQ(18));
    mrb_define_method(mrb, c, "draw_screenshot", draw_screenshot, MRB_ARGS_REQ(22));
    mrb_define_method(mrb, c, "set_grid", set_grid, MRB_ARGS_REQ(3));
    mrb_define_method(mrb, c, "unload_sprite", unload_sprite, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "set_cursor", set_cursor, MRB_ARGS_REQ(3));
    mrb_define_method(mrb, c, "set_system_cursor", set_system_cursor, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "toggle_cursor", toggle_cursor, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "set_mouse_grab", set_mouse_grab, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "toggle_fullscreen", toggle_fullscreen, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "upload_pixel_array", upload_pixel_array, MRB_ARGS_REQ(4));
    mrb_define_method(mrb, c, "openurl", openurl, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "to_s", draw_to_s, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "inspect", draw_to_s, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "serialize", draw_to_s, MRB_ARGS_NONE());
}
