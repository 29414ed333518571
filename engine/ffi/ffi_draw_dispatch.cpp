// The frame walk over interpreter values (the order and the dump are in
// engine/render/draw_dispatch). Runs on the simulation thread after the
// tick, from engine code: there is no interpreter frame above it to unwind
// into, so every call that can raise goes through guarded_call (the
// interpreter's own protection) and nothing here may raise otherwise.
//
// Sprites and lines are most of a frame, so hash sprites, hash lines,
// open-entity sprites and lines and strict-entity sprites are read here
// directly (one pass over their keys or instance variables, no method
// dispatch).
// Everything else is handed to the runtime's draw_* methods one primitive at
// a time, so one bad primitive costs only itself: its exception is logged
// through the throttled logger and the walk goes on.
//
// Rules shared with script/runtime/draw.rb: a sprite whose w and h are both
// nil or false is a textured triangle, and a line's missing end coordinate is
// start + size (draw_queue_line applies it to what is read here).
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/error.h>
#include <mruby/hash.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/ffi/ffi.hpp"
#include "engine/logging/log.hpp"
#include "engine/render/draw_commands.hpp"
#include "engine/render/draw_dispatch.hpp"
#include "engine/render/static_encoding_cache.hpp"
#include "engine/host/script_host.hpp"

namespace {

// ---- Symbols ----------------------------------------------------------------------

// The fields a sprite, triangle or line can carry. Hashes and strict
// entities are read in one pass over their entries (a hash sprite has a
// handful of keys, the record two dozen fields): each entry's symbol is
// looked up in a small table keyed by symbol id.
enum Field : uint8_t {
    F_X, F_Y, F_W, F_H, F_PATH, F_ANGLE, F_A, F_R, F_G, F_B, F_TILE_X, F_TILE_Y, F_TILE_W, F_TILE_H,
    F_FLIP_HORIZONTALLY, F_FLIP_VERTICALLY, F_ANGLE_ANCHOR_X, F_ANGLE_ANCHOR_Y, F_SOURCE_X, F_SOURCE_Y,
    F_SOURCE_W, F_SOURCE_H, F_BLENDMODE_ENUM, F_X2, F_Y2, F_X3, F_Y3, F_SOURCE_X2, F_SOURCE_Y2, F_SOURCE_X3,
    F_SOURCE_Y3, kFieldCount
};
constexpr const char* kFieldNames[kFieldCount] = {
    "x", "y", "w", "h", "path", "angle", "a", "r", "g", "b", "tile_x", "tile_y", "tile_w", "tile_h",
    "flip_horizontally", "flip_vertically", "angle_anchor_x", "angle_anchor_y", "source_x", "source_y",
    "source_w", "source_h", "blendmode_enum", "x2", "y2", "x3", "y3", "source_x2", "source_y2", "source_x3",
    "source_y3",
};

// Symbol id -> field, open addressing. Symbol ids are not dense (short
// names may be packed into the id itself), so the table hashes them.
struct FieldTable {
    static constexpr uint32_t kSlots = 128;  // a power of two, over twice the field count
    mrb_sym sym[kSlots] = {};                // 0: empty (no symbol has id 0)
    uint8_t field[kSlots] = {};

    static uint32_t slot_of(mrb_sym s) { return (static_cast<uint32_t>(s) * 2654435761u) >> 25; }

    void build(const mrb_sym (&syms)[kFieldCount]) {
        *this = FieldTable();
        for (uint8_t f = 0; f < kFieldCount; f++) {
            uint32_t i = slot_of(syms[f]);
            while (sym[i] != 0 && sym[i] != syms[f]) i = (i + 1) & (kSlots - 1);
            sym[i] = syms[f];
            field[i] = f;
        }
    }
    int lookup(mrb_sym s) const {
        for (uint32_t i = slot_of(s);; i = (i + 1) & (kSlots - 1)) {
            if (sym[i] == s) return field[i];
            if (sym[i] == 0) return -1;
        }
    }
};
static_assert(FieldTable::kSlots == 1u << (32 - 25), "slot_of keeps the top 7 bits");

struct Symbols {
    mrb_state* owner = nullptr;
    mrb_sym field_keys[kFieldCount];   // :x, :y, ...
    mrb_sym field_ivars[kFieldCount];  // @x, @y, ...
    FieldTable keys, ivars;
    mrb_sym iv_hash;
    // runtime methods
    mrb_sym draw_solid, draw_sprite, draw_label, draw_line, draw_border, draw_primitive, draw_screenshots,
        pixel_arrays, passes, take_screenshot, primitives, target, render_width, render_height, render_transient,
        pause_for_draw_failure;
    // pass and primitive methods
    mrb_sym background_color, clear_before_render, draw_override, primitive_marker;
    // marker keys and values
    mrb_sym key_primitive_marker, key_text, key_path, key_x2, key_x3, sprite, line;
    mrb_sym collections[kDrawCollectionCount];
};
Symbols g_syms;

void intern_symbols(mrb_state* mrb) {
    Symbols& s = g_syms;
    for (uint8_t f = 0; f < kFieldCount; f++) {
        s.field_keys[f] = mrb_intern_cstr(mrb, kFieldNames[f]);
        std::string ivar = std::string("@") + kFieldNames[f];
        s.field_ivars[f] = mrb_intern(mrb, ivar.data(), ivar.size());
    }
    s.keys.build(s.field_keys);
    s.ivars.build(s.field_ivars);
#define KORVEX_SYM(field, text) s.field = mrb_intern_lit(mrb, text)
    KORVEX_SYM(iv_hash, "@hash");
    KORVEX_SYM(draw_solid, "draw_solid");
    KORVEX_SYM(draw_sprite, "draw_sprite");
    KORVEX_SYM(draw_label, "draw_label");
    KORVEX_SYM(draw_line, "draw_line");
    KORVEX_SYM(draw_border, "draw_border");
    KORVEX_SYM(draw_primitive, "draw_primitive");
    KORVEX_SYM(draw_screenshots, "draw_screenshots");
    KORVEX_SYM(pixel_arrays, "pixel_arrays");
    KORVEX_SYM(passes, "passes");
    KORVEX_SYM(take_screenshot, "take_screenshot");
    KORVEX_SYM(primitives, "primitives");
    KORVEX_SYM(target, "target");
    KORVEX_SYM(render_width, "render_width");
    KORVEX_SYM(render_height, "render_height");
    KORVEX_SYM(render_transient, "render_transient");
    KORVEX_SYM(pause_for_draw_failure, "pause_for_draw_failure!");
    KORVEX_SYM(background_color, "background_color");
    KORVEX_SYM(clear_before_render, "clear_before_render");
    KORVEX_SYM(draw_override, "draw_override");
    KORVEX_SYM(primitive_marker, "primitive_marker");
    KORVEX_SYM(key_primitive_marker, "primitive_marker");
    KORVEX_SYM(key_text, "text");
    KORVEX_SYM(key_path, "path");
    KORVEX_SYM(key_x2, "x2");
    KORVEX_SYM(key_x3, "x3");
    KORVEX_SYM(sprite, "sprite");
    KORVEX_SYM(line, "line");
#undef KORVEX_SYM
    for (size_t i = 0; i < kDrawCollectionCount; i++) s.collections[i] = mrb_intern_cstr(mrb, kDrawCollections[i].name);
    s.owner = mrb;
}

// ---- Values -------------------------------------------------------------------------


// The field values of a primitive, nil where it has none.
struct Fields {
    mrb_value v[kFieldCount];
    Fields() {
        for (mrb_value& value : v) value = mrb_nil_value();
    }
};

struct FieldCollector {
    const FieldTable* table;
    Fields* fields;
};

int collect_key(mrb_state*, mrb_value key, mrb_value value, void* data) {
    auto* c = static_cast<FieldCollector*>(data);
    if (mrb_symbol_p(key)) {
        int f = c->table->lookup(mrb_symbol(key));
        if (f >= 0) c->fields->v[f] = value;
    }
    return 0;
}

int collect_ivar(mrb_state*, mrb_sym name, mrb_value value, void* data) {
    auto* c = static_cast<FieldCollector*>(data);
    int f = c->table->lookup(name);
    if (f >= 0) c->fields->v[f] = value;
    return 0;
}

// Only symbol keys count and a missing key is nil: the hash's default
// (which could run script code) is never consulted, and the derived readers
// of hashes (x1, rect, rgb, ...) do not apply.
void read_hash(mrb_state* mrb, mrb_value hash, Fields* fields) {
    FieldCollector c{&g_syms.keys, fields};
    mrb_hash_foreach(mrb, mrb_hash_ptr(hash), collect_key, &c);
}

void read_ivars(mrb_state* mrb, mrb_value object, Fields* fields) {
    FieldCollector c{&g_syms.ivars, fields};
    mrb_iv_foreach(mrb, object, collect_ivar, &c);
}

// ---- Guarded calls --------------------------------------------------------------------

// Runs body under the interpreter's protection. On an exception the
// exception object is returned with *raised set.
mrb_value protect(mrb_state* mrb, mrb_protect_error_func* body, void* data, bool* raised) {
    mrb_bool error = FALSE;
    mrb_value result = mrb_protect_error(mrb, body, data, &error);
    if (!error && mrb->exc) {
        result = mrb_obj_value(mrb->exc);
        error = TRUE;
    }
    mrb->exc = nullptr;
    *raised = error;
    return result;
}

// Conversion failures: one counter for the whole walk, so a primitive that
// fails every frame fills the log for a moment, not for the whole session.
int g_conversion_failures = 0;
int g_walk_failures = 0;
int g_target_size_refusals = 0;
std::string g_last_target_size_refusal;  // simulation thread only

void log_exception(mrb_state* mrb, mrb_value exc, int* counter) {
    mrb->exc = mrb_obj_ptr(exc);
    std::string text = script_host_take_exception_text(mrb);
    log_throttled(counter, "Engine", LOG_LEVEL_ERROR, "%s", text.c_str());
}

// The walk's state for one frame.
struct Walk {
    ScriptHost* host;
    mrb_state* mrb;
    CommandBuffer* frame;
    mrb_value runtime;
    RClass* open_entity;
    RClass* strict_entity;
};

// Calls a method; an exception is logged (throttled) and nil returned.
mrb_value guarded_call(Walk& w, mrb_value receiver, mrb_sym method, mrb_int argc = 0,
                       const mrb_value* argv = nullptr, int* counter = &g_conversion_failures) {
    bool raised = false;
    mrb_value result = script_protected_call(w.mrb, receiver, method, argc, argv, &raised);
    if (raised) {
        log_exception(w.mrb, result, counter);
        return mrb_nil_value();
    }
    return result;
}

// ---- Native sprite path -------------------------------------------------------------------

// One sprite from its fields. A sprite whose w and h are both nil or false
// is a textured triangle (whatever source_x3 says); its colour and alpha
// default to 255 and its path to "pixel", as on the script path.
bool queue_sprite_fields(Walk& w, const Fields& f) {
    mrb_state* mrb = w.mrb;
    auto at = [&](Field field) { return ffi_draw_value(mrb, f.v[field]); };
    DrawValue width = at(F_W);
    DrawValue height = at(F_H);
    if (!width.truthy() && !height.truthy()) {
        DrawTriangleArgs t;
        t.x = at(F_X);
        t.y = at(F_Y);
        t.x2 = at(F_X2);
        t.y2 = at(F_Y2);
        t.x3 = at(F_X3);
        t.y3 = at(F_Y3);
        t.r = at(F_R);
        t.g = at(F_G);
        t.b = at(F_B);
        t.a = at(F_A);
        t.path = at(F_PATH);
        t.source_x = at(F_SOURCE_X);
        t.source_y = at(F_SOURCE_Y);
        t.source_x2 = at(F_SOURCE_X2);
        t.source_y2 = at(F_SOURCE_Y2);
        t.source_x3 = at(F_SOURCE_X3);
        t.source_y3 = at(F_SOURCE_Y3);
        t.blend = at(F_BLENDMODE_ENUM);
        return draw_queue_triangle(w.frame, t, 255);
    }
    DrawSpriteArgs s;
    s.x = at(F_X);
    s.y = at(F_Y);
    s.w = width;
    s.h = height;
    s.path = at(F_PATH);
    s.angle = at(F_ANGLE);
    s.a = at(F_A);
    s.r = at(F_R);
    s.g = at(F_G);
    s.b = at(F_B);
    s.tile_x = at(F_TILE_X);
    s.tile_y = at(F_TILE_Y);
    s.tile_w = at(F_TILE_W);
    s.tile_h = at(F_TILE_H);
    s.flip_horizontally = at(F_FLIP_HORIZONTALLY);
    s.flip_vertically = at(F_FLIP_VERTICALLY);
    s.angle_anchor_x = at(F_ANGLE_ANCHOR_X);
    s.angle_anchor_y = at(F_ANGLE_ANCHOR_Y);
    s.source_x = at(F_SOURCE_X);
    s.source_y = at(F_SOURCE_Y);
    s.source_w = at(F_SOURCE_W);
    s.source_h = at(F_SOURCE_H);
    s.blend = at(F_BLENDMODE_ENUM);
    return draw_queue_sprite(w.frame, s);
}

void queue_hash_sprite(Walk& w, mrb_value hash) {
    Fields f;
    read_hash(w.mrb, hash, &f);
    queue_sprite_fields(w, f);
}

bool is_a(mrb_state* mrb, mrb_value v, RClass* klass) {
    return klass && !mrb_immediate_p(v) && mrb_obj_is_kind_of(mrb, v, klass);
}

// An object that draws itself goes to the runtime, which hands it the
// drawing object; that wins over every other form.
bool draws_itself(Walk& w, mrb_value v) { return mrb_respond_to(w.mrb, v, g_syms.draw_override); }

void sprite_path(Walk& w, mrb_value v) {
    mrb_state* mrb = w.mrb;
    if (mrb_hash_p(v)) {
        queue_hash_sprite(w, v);
        return;
    }
    if (!mrb_immediate_p(v) && !draws_itself(w, v)) {
        if (is_a(mrb, v, w.open_entity)) {
            mrb_value hash = mrb_iv_get(mrb, v, g_syms.iv_hash);
            if (mrb_hash_p(hash)) queue_hash_sprite(w, hash);
            return;
        }
        // Strict entities keep every attribute in an instance variable.
        if (is_a(mrb, v, w.strict_entity)) {
            Fields f;
            read_ivars(mrb, v, &f);
            queue_sprite_fields(w, f);
            return;
        }
    }
    guarded_call(w, w.runtime, g_syms.draw_sprite, 1, &v);
}

// ---- Native line path ---------------------------------------------------------------------

// No alpha check for lines read here: a = 0 still writes its record.
void queue_hash_line(Walk& w, mrb_value hash) {
    mrb_state* mrb = w.mrb;
    Fields f;
    read_hash(mrb, hash, &f);
    auto at = [&](Field field) { return ffi_draw_value(mrb, f.v[field]); };
    DrawLineArgs l;
    l.x = at(F_X);
    l.y = at(F_Y);
    l.w = at(F_W);
    l.h = at(F_H);
    l.x2 = at(F_X2);
    l.y2 = at(F_Y2);
    l.r = at(F_R);
    l.g = at(F_G);
    l.b = at(F_B);
    l.a = at(F_A);
    l.blend = at(F_BLENDMODE_ENUM);
    draw_queue_line(w.frame, l, false);
}

struct ObjectLine {
    Walk* walk;
    mrb_value object;
};

// The body of an object line: its readers may raise, so this runs under
// protection and owns nothing with a destructor. w and h are asked only for
// an end coordinate the object leaves nil, as the script path does.
mrb_value object_line_body(mrb_state* mrb, void* data) {
    auto* line = static_cast<ObjectLine*>(data);
    const Symbols& k = g_syms;
    mrb_value o = line->object;
    auto read = [&](Field field) {
        return ffi_draw_value(mrb, mrb_funcall_argv(mrb, o, k.field_keys[field], 0, nullptr));
    };
    DrawLineArgs l;
    l.x = read(F_X);
    l.y = read(F_Y);
    l.x2 = read(F_X2);
    l.y2 = read(F_Y2);
    if (!l.x2.truthy()) l.w = read(F_W);
    if (!l.y2.truthy()) l.h = read(F_H);
    l.r = read(F_R);
    l.g = read(F_G);
    l.b = read(F_B);
    l.a = read(F_A);
    l.blend = read(F_BLENDMODE_ENUM);
    draw_queue_line(line->walk->frame, l, false);
    return mrb_nil_value();
}

void line_path(Walk& w, mrb_value v) {
    mrb_state* mrb = w.mrb;
    if (mrb_hash_p(v)) {
        queue_hash_line(w, v);
        return;
    }
    if (mrb_array_p(v)) {
        guarded_call(w, w.runtime, g_syms.draw_line, 1, &v);
        return;
    }
    if (!mrb_immediate_p(v) && draws_itself(w, v)) {
        guarded_call(w, v, g_syms.draw_override, 1, &w.host->ffi_draw);
        return;
    }
    if (is_a(mrb, v, w.open_entity)) {
        mrb_value hash = mrb_iv_get(mrb, v, g_syms.iv_hash);
        if (mrb_hash_p(hash)) queue_hash_line(w, hash);
        return;
    }
    ObjectLine line{&w, v};
    bool raised = false;
    mrb_value result = protect(mrb, object_line_body, &line, &raised);
    if (raised) log_exception(mrb, result, &g_conversion_failures);
}

// ---- Mixed collections -------------------------------------------------------------------

// Hash#primitive_marker without the call, for plain hashes: the
// :primitive_marker key when present, else :label with a :text key, :sprite
// with :path, :solid with :x3, :line with :x2. Only :sprite and :line matter
// here; 0 stands for every other answer.
mrb_sym plain_hash_marker(mrb_state* mrb, mrb_value hash) {
    const Symbols& k = g_syms;
    mrb_value marker_key = mrb_symbol_value(k.key_primitive_marker);
    if (mrb_hash_key_p(mrb, hash, marker_key)) {
        mrb_value marker = mrb_hash_get(mrb, hash, marker_key);
        return mrb_symbol_p(marker) ? mrb_symbol(marker) : 0;
    }
    if (mrb_hash_key_p(mrb, hash, mrb_symbol_value(k.key_text))) return 0;
    if (mrb_hash_key_p(mrb, hash, mrb_symbol_value(k.key_path))) return k.sprite;
    if (mrb_hash_key_p(mrb, hash, mrb_symbol_value(k.key_x3))) return 0;
    if (mrb_hash_key_p(mrb, hash, mrb_symbol_value(k.key_x2))) return k.line;
    return 0;
}

void mixed_path(Walk& w, mrb_value v) {
    mrb_state* mrb = w.mrb;
    if (mrb_hash_p(v)) {
        mrb_sym marker = 0;
        if (mrb_class(mrb, v) == mrb->hash_class) {
            marker = plain_hash_marker(mrb, v);
        } else {
            // A Hash subclass or a hash with singleton methods may answer
            // primitive_marker its own way.
            mrb_value m = guarded_call(w, v, g_syms.primitive_marker);
            marker = mrb_symbol_p(m) ? mrb_symbol(m) : 0;
        }
        if (marker == g_syms.sprite) return sprite_path(w, v);
        if (marker == g_syms.line) return line_path(w, v);
    }
    guarded_call(w, w.runtime, g_syms.draw_primitive, 1, &v);
}

// ---- Passes ------------------------------------------------------------------------------

DrawText text_of(mrb_state* mrb, mrb_value v) {
    if (mrb_string_p(v)) return std::string_view(RSTRING_PTR(v), static_cast<size_t>(RSTRING_LEN(v)));
    if (mrb_symbol_p(v)) {
        mrb_int length = 0;
        const char* name = mrb_sym_name_len(mrb, mrb_symbol(v), &length);
        return std::string_view(name, static_cast<size_t>(length));
    }
    return std::nullopt;
}

// The header of one pass. A value that cannot be read (its exception is
// logged) takes the field's zero value: the pass count is already written,
// so every pass gets its header.
void write_pass_header(Walk& w, mrb_value pass) {
    mrb_state* mrb = w.mrb;
    const Symbols& k = g_syms;
    DrawPassHeader header;
    if (!mrb_nil_p(pass)) {
        mrb_value colour = guarded_call(w, pass, k.background_color, 0, nullptr, &g_walk_failures);
        if (mrb_array_p(colour)) {
            int32_t* components[4] = {&header.clear_r, &header.clear_g, &header.clear_b, &header.clear_a};
            for (mrb_int i = 0; i < 4; i++) *components[i] = draw_to_i32(ffi_draw_value(mrb, mrb_ary_entry(colour, i)));
        }
        header.clear_before_render =
            mrb_test(guarded_call(w, pass, k.clear_before_render, 0, nullptr, &g_walk_failures));
    }
    mrb_value target = guarded_call(w, w.runtime, k.target, 1, &pass, &g_walk_failures);
    header.target = text_of(mrb, target);
    DrawValue width = ffi_draw_value(mrb, guarded_call(w, w.runtime, k.render_width, 1, &pass, &g_walk_failures));
    DrawValue height = ffi_draw_value(mrb, guarded_call(w, w.runtime, k.render_height, 1, &pass, &g_walk_failures));
    header.width = draw_to_i32(width);
    header.height = draw_to_i32(height);
    // A size that is no number of pixels would otherwise become 0 (NaN) or
    // the largest integer (infinity) without a word about why.
    auto unusable = [](const DrawValue& v) { return v.kind == DrawValue::Kind::Float && !std::isfinite(v.real); };
    if (header.target && (unusable(width) || unusable(height))) {
        char text[320];
        snprintf(text, sizeof(text), "Render target '%.*s' has no usable size (w %g, h %g); nothing is drawn into it.",
                 static_cast<int>(std::min<size_t>(header.target->size(), 200)), header.target->data(),
                 width.kind == DrawValue::Kind::Float ? width.real : static_cast<double>(header.width),
                 height.kind == DrawValue::Kind::Float ? height.real : static_cast<double>(header.height));
        // The same target asks every tick: one line until something changes.
        if (g_last_target_size_refusal != text) {
            g_last_target_size_refusal = text;
            log_throttled(&g_target_size_refusals, "Render", LOG_LEVEL_WARN, "%s", text);
        }
    }
    header.transient = mrb_test(guarded_call(w, w.runtime, k.render_transient, 1, &pass, &g_walk_failures));
    draw_write_pass_header(w.frame, header);
}

void walk_collection(Walk& w, mrb_value collection, DrawCollectionPath path) {
    mrb_state* mrb = w.mrb;
    mrb_sym method = 0;
    switch (path) {
        case DrawCollectionPath::Solid: method = g_syms.draw_solid; break;
        case DrawCollectionPath::Label: method = g_syms.draw_label; break;
        case DrawCollectionPath::Border: method = g_syms.draw_border; break;
        case DrawCollectionPath::Primitive: method = g_syms.draw_primitive; break;
        default: break;
    }
    int arena = mrb_gc_arena_save(mrb);
    // Script calls may change the collection: its length and storage are
    // read again for every element.
    for (mrb_int i = 0; i < RARRAY_LEN(collection); i++) {
        mrb_value v = RARRAY_PTR(collection)[i];
        if (mrb_nil_p(v)) continue;
        switch (path) {
            case DrawCollectionPath::Sprite: sprite_path(w, v); break;
            case DrawCollectionPath::Line: line_path(w, v); break;
            case DrawCollectionPath::Mixed: mixed_path(w, v); break;
            default: guarded_call(w, w.runtime, method, 1, &v); break;
        }
        mrb_gc_arena_restore(mrb, arena);
    }
}

// ---- Unchanged static sprites ------------------------------------------------------------

StaticEncodingCache g_static_cache;  // simulation thread only

struct FingerprintState {
    mrb_state* mrb;
    uint64_t value;
    bool usable;
    int depth;
};

int fingerprint_pair(mrb_state*, mrb_value key, mrb_value value, void* data);

// Folds one value into the fingerprint. Only values whose every bit is seen
// here qualify: immediates, floats, strings (by their bytes, so a string
// changed in place is noticed), and hashes and arrays of those (entities
// keep their bookkeeping in nested hashes). Anything else could change
// unseen.
bool fingerprint_value(FingerprintState* fp, mrb_value v) {
    constexpr int kMaxDepth = 4;
    if (mrb_hash_p(v) || mrb_array_p(v)) {
        if (fp->depth >= kMaxDepth) return false;
        fp->depth++;
        if (mrb_hash_p(v)) {
            fp->value = fingerprint_mix(fp->value, 0x4A54ull);
            mrb_hash_foreach(fp->mrb, mrb_hash_ptr(v), fingerprint_pair, fp);
        } else {
            fp->value = fingerprint_mix(fp->value, 0xA77A7ull + static_cast<uint64_t>(RARRAY_LEN(v)));
            for (mrb_int i = 0; i < RARRAY_LEN(v) && fp->usable; i++) {
                if (!fingerprint_value(fp, RARRAY_PTR(v)[i])) fp->usable = false;
            }
        }
        fp->depth--;
        return fp->usable;
    }
    if (mrb_string_p(v)) {
        fp->value = fingerprint_bytes(fp->value, RSTRING_PTR(v), static_cast<size_t>(RSTRING_LEN(v)));
        return true;
    }
    if (mrb_float_p(v)) {
        double d = mrb_float(v);
        uint64_t bits = 0;
        memcpy(&bits, &d, sizeof(bits));
        fp->value = fingerprint_mix(fp->value, bits ^ 0xF10A7ull);
        return true;
    }
    if (mrb_immediate_p(v)) {
        uint64_t word = 0;
        memcpy(&word, &v, sizeof(v) < sizeof(word) ? sizeof(v) : sizeof(word));
        fp->value = fingerprint_mix(fp->value, word);
        return true;
    }
    return false;
}

int fingerprint_pair(mrb_state*, mrb_value key, mrb_value value, void* data) {
    auto* fp = static_cast<FingerprintState*>(data);
    if (!fingerprint_value(fp, key) || !fingerprint_value(fp, value)) {
        fp->usable = false;
        return 1;  // stop
    }
    return 0;
}

int fingerprint_ivar(mrb_state*, mrb_sym name, mrb_value value, void* data) {
    auto* fp = static_cast<FingerprintState*>(data);
    fp->value = fingerprint_mix(fp->value, name);
    if (!fingerprint_value(fp, value)) {
        fp->usable = false;
        return 1;
    }
    return 0;
}

// The fingerprint of everything the sprite walk would read from the
// collection, or false when some element is read through script code (an
// object that draws itself or answers through methods).
bool fingerprint_sprites(Walk& w, mrb_value collection, uint64_t* out) {
    mrb_state* mrb = w.mrb;
    FingerprintState fp{mrb, fingerprint_mix(0, static_cast<uint64_t>(RARRAY_LEN(collection))), true, 0};
    for (mrb_int i = 0; i < RARRAY_LEN(collection) && fp.usable; i++) {
        mrb_value v = RARRAY_PTR(collection)[i];
        fp.value = fingerprint_mix(fp.value, 0x5EED + static_cast<uint64_t>(i));
        if (mrb_nil_p(v)) continue;
        if (mrb_hash_p(v)) {
            mrb_hash_foreach(mrb, mrb_hash_ptr(v), fingerprint_pair, &fp);
        } else if (mrb_immediate_p(v) || draws_itself(w, v)) {
            return false;
        } else if (is_a(mrb, v, w.open_entity)) {
            mrb_value hash = mrb_iv_get(mrb, v, g_syms.iv_hash);
            if (!mrb_hash_p(hash)) return false;
            mrb_hash_foreach(mrb, mrb_hash_ptr(hash), fingerprint_pair, &fp);
        } else if (is_a(mrb, v, w.strict_entity)) {
            mrb_iv_foreach(mrb, v, fingerprint_ivar, &fp);
        } else {
            return false;
        }
    }
    *out = fp.value;
    return fp.usable;
}

// Static sprites unchanged since the last frame are not read and encoded
// again: their records from that frame are copied.
void walk_static_sprites(Walk& w, mrb_value collection, size_t kind) {
    uintptr_t identity = reinterpret_cast<uintptr_t>(mrb_ptr(collection));
    uint64_t fingerprint = 0;
    if (!fingerprint_sprites(w, collection, &fingerprint)) {
        g_static_cache.forget(identity, kind);
        walk_collection(w, collection, DrawCollectionPath::Sprite);
        return;
    }
    if (g_static_cache.replay(identity, kind, fingerprint, w.frame)) return;
    size_t start = w.frame->used;
    walk_collection(w, collection, DrawCollectionPath::Sprite);
    g_static_cache.store(identity, kind, fingerprint, w.frame, start);
}

void walk_pass(Walk& w, mrb_value pass, bool runtime_draws_passes) {
    mrb_state* mrb = w.mrb;
    if (runtime_draws_passes) {
        guarded_call(w, w.runtime, g_syms.primitives, 1, &pass);
        return;
    }
    if (mrb_nil_p(pass)) return;
    for (size_t i = 0; i < kDrawCollectionCount; i++) {
        if (kDrawCollections[i].debug_only && w.host->production) continue;
        int arena = mrb_gc_arena_save(mrb);
        mrb_value collection = guarded_call(w, pass, g_syms.collections[i], 0, nullptr, &g_walk_failures);
        if (mrb_array_p(collection)) {
            mrb_gc_protect(mrb, collection);
            if (kDrawCollections[i].path == DrawCollectionPath::Sprite && kDrawCollections[i].is_static) {
                walk_static_sprites(w, collection, i);
            } else {
                walk_collection(w, collection, kDrawCollections[i].path);
            }
        }
        mrb_gc_arena_restore(mrb, arena);
    }
}

// The passes of the frame, copied so the walk's pass count stays true even
// if drawing changes the list. Reading them may fail; the game is then
// paused with the exception shown, and the frame has no passes.
mrb_value read_passes(Walk& w) {
    mrb_state* mrb = w.mrb;
    bool raised = false;
    mrb_value passes = script_protected_call(mrb, w.runtime, g_syms.passes, 0, nullptr, &raised);
    if (raised) {
        mrb_gc_protect(mrb, passes);
        guarded_call(w, w.runtime, g_syms.pause_for_draw_failure, 1, &passes, &g_walk_failures);
        return mrb_ary_new(mrb);
    }
    if (!mrb_array_p(passes)) return mrb_ary_new(mrb);
    return mrb_ary_new_from_values(mrb, RARRAY_LEN(passes), RARRAY_PTR(passes));
}

RClass* lumo_class(ScriptHost* host, const char* name) {
    mrb_state* mrb = host->mrb;
    if (!host->module_lumo) return nullptr;
    mrb_sym sym = mrb_intern_cstr(mrb, name);
    mrb_value lumo = mrb_obj_value(host->module_lumo);
    if (!mrb_const_defined_at(mrb, lumo, sym)) return nullptr;
    mrb_value v = mrb_const_get(mrb, lumo, sym);
    return mrb_type(v) == MRB_TT_CLASS ? mrb_class_ptr(v) : nullptr;
}

}  // namespace

// FFI::Draw#draw_sprite_hash reads a hash sprite exactly as the walk does:
// one pass over its entries, symbol keys only. A hash whose w and h are both
// nil or false is a textured triangle (colour and alpha 255, path "pixel").
bool ffi_draw_queue_sprite_hash(mrb_state* mrb, CommandBuffer* frame, mrb_value hash) {
    if (g_syms.owner != mrb) intern_symbols(mrb);
    Walk w{script_host_of(mrb), mrb, frame, mrb_nil_value(), nullptr, nullptr};
    Fields f;
    read_hash(mrb, hash, &f);
    return queue_sprite_fields(w, f);
}

size_t draw_dispatch_static_replays() { return g_static_cache.replays(); }

void draw_dispatch_reset_log_throttle() {
    g_conversion_failures = 0;
    g_walk_failures = 0;
    g_target_size_refusals = 0;
    g_last_target_size_refusal.clear();
}

void draw_dispatch_frame(ScriptHost* host, CommandBuffer* frame) {
    if (!host || !host->mrb || !frame) return;
    mrb_state* mrb = host->mrb;
    if (mrb_nil_p(host->runtime)) {
        draw_frame_dump(frame);
        return;
    }
    if (g_syms.owner != mrb) intern_symbols(mrb);
    // The entity classes arrive with the script layer, after the native
    // classes were defined.
    if (!host->class_open_entity) host->class_open_entity = lumo_class(host, "OpenEntity");
    if (!host->class_strict_entity) host->class_strict_entity = lumo_class(host, "StrictEntity");
    Walk w{host, mrb, frame, host->runtime, host->class_open_entity, host->class_strict_entity};
    const Symbols& k = g_syms;

    int arena = mrb_gc_arena_save(mrb);
    guarded_call(w, w.runtime, k.pixel_arrays, 0, nullptr, &g_walk_failures);
    mrb_gc_arena_restore(mrb, arena);

    mrb_value passes = read_passes(w);
    mrb_gc_protect(mrb, passes);
    bool screenshot = mrb_test(guarded_call(w, w.runtime, k.take_screenshot, 0, nullptr, &g_walk_failures));
    mrb_int count = RARRAY_LEN(passes);
    draw_write_pass_block(frame, {static_cast<int32_t>(count), screenshot});
    host->drawing_passes = true;
    bool runtime_draws_passes = mrb_respond_to(mrb, w.runtime, k.primitives);
    int pass_arena = mrb_gc_arena_save(mrb);
    g_static_cache.begin_frame();
    for (mrb_int i = 0; i < count; i++) {
        mrb_value pass = RARRAY_PTR(passes)[i];
        write_pass_header(w, pass);
        walk_pass(w, pass, runtime_draws_passes);
        draw_write_end_pass(frame);
        mrb_gc_arena_restore(mrb, pass_arena);
    }
    g_static_cache.end_frame();
    if (screenshot) guarded_call(w, w.runtime, k.draw_screenshots, 0, nullptr, &g_walk_failures);
    host->drawing_passes = false;
    mrb_gc_arena_restore(mrb, arena);
    draw_frame_dump(frame);
}
