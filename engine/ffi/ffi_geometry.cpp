// The native methods of Lumo::Geometry: intersect_rect?,
// find_intersect_rect, find_all_intersect_rect, find_intersect_rect_quad_tree
// and find_collisions, each both a singleton method and an instance method
// of the module (so Hash, entities, array points and AttrRect answer them).
// The arithmetic lives in engine/render/geometry; here operands are read.
//
// Reading a rect for the overlap tests: a Hash by exactly its keys :x, :y,
// :w, :h; nil, false, true, numbers, symbols and strings are not rects;
// anything else answers its x, y, w and h methods. A field counts when it is
// an Integer or a Float, converted to a 32-bit float.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/error.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cstdint>
#include <vector>

#include "engine/ffi/ffi.hpp"
#include "engine/ffi/ffi_hash_fields.hpp"
#include "engine/render/geometry.hpp"
#include "engine/host/script_host.hpp"

namespace {

// A user-made tree could refer to itself; the search stops descending here.
constexpr int kTreeSearchDepthLimit = 256;

struct Symbols {
    mrb_state* owner = nullptr;
    mrb_sym x, y, w, h, bounding_box, rects, top_left, top_right, bottom_left, bottom_right, index;
    mrb_sym rect_keys[4];  // x, y, w, h
};

Symbols symbols_for(mrb_state* mrb) {
    static Symbols cached;
    if (cached.owner != mrb) {
        cached.x = mrb_intern_lit(mrb, "x");
        cached.y = mrb_intern_lit(mrb, "y");
        cached.w = mrb_intern_lit(mrb, "w");
        cached.h = mrb_intern_lit(mrb, "h");
        cached.bounding_box = mrb_intern_lit(mrb, "bounding_box");
        cached.rects = mrb_intern_lit(mrb, "rects");
        cached.top_left = mrb_intern_lit(mrb, "top_left");
        cached.top_right = mrb_intern_lit(mrb, "top_right");
        cached.bottom_left = mrb_intern_lit(mrb, "bottom_left");
        cached.bottom_right = mrb_intern_lit(mrb, "bottom_right");
        cached.index = mrb_intern_lit(mrb, "[]");
        cached.rect_keys[0] = cached.x;
        cached.rect_keys[1] = cached.y;
        cached.rect_keys[2] = cached.w;
        cached.rect_keys[3] = cached.h;
        cached.owner = mrb;
    }
    return cached;
}

bool number_of(mrb_value value, float* out) {
    if (mrb_integer_p(value)) {
        *out = static_cast<float>(mrb_integer(value));
        return true;
    }
    if (mrb_float_p(value)) {
        *out = static_cast<float>(mrb_float(value));
        return true;
    }
    return false;
}

// Values that cannot answer x, y, w and h: asking them would only raise
// NoMethodError (or, for a nil armed by args.state, start auto-assigning).
bool cannot_be_rect(mrb_value value) {
    return mrb_nil_p(value) || mrb_false_p(value) || mrb_true_p(value) || mrb_integer_p(value) ||
           mrb_float_p(value) || mrb_symbol_p(value) || mrb_string_p(value);
}

mrb_value hash_value(mrb_state* mrb, mrb_value hash, mrb_sym key) {
    return mrb_hash_fetch(mrb, hash, mrb_symbol_value(key), mrb_nil_value());
}

bool read_hash_rect(mrb_state* mrb, const Symbols& s, mrb_value hash, GeometryRect* out) {
    mrb_value fields[4];
    hash_fields_read(mrb, hash, s.rect_keys, 4, fields);
    return number_of(fields[0], &out->x) && number_of(fields[1], &out->y) && number_of(fields[2], &out->w) &&
           number_of(fields[3], &out->h);
}

// The rect of an overlap test; false when any field is not a number.
bool read_rect(mrb_state* mrb, const Symbols& s, mrb_value value, GeometryRect* out) {
    if (mrb_hash_p(value)) return read_hash_rect(mrb, s, value, out);
    if (cannot_be_rect(value)) return false;
    return number_of(mrb_funcall_argv(mrb, value, s.x, 0, nullptr), &out->x) &&
           number_of(mrb_funcall_argv(mrb, value, s.y, 0, nullptr), &out->y) &&
           number_of(mrb_funcall_argv(mrb, value, s.w, 0, nullptr), &out->w) &&
           number_of(mrb_funcall_argv(mrb, value, s.h, 0, nullptr), &out->h);
}

// A field for find_collisions: its method's answer, 0 when not a number. A
// Hash whose key holds a number answers that number from Hash#x and its
// kin, so the key is read directly then.
float collision_field(mrb_state* mrb, mrb_value value, mrb_value key_value, mrb_sym name) {
    float number = 0;
    if (number_of(key_value, &number)) return number;
    if (!number_of(mrb_funcall_argv(mrb, value, name, 0, nullptr), &number)) return 0;
    return number;
}

// nil, false and true mean the default; a number is used as given; anything
// else means the default too.
float tolerance_of(mrb_value value) {
    float tolerance = kGeometryDefaultTolerance;
    if (!number_of(value, &tolerance)) tolerance = kGeometryDefaultTolerance;
    return tolerance;
}

[[noreturn]] void raise_invalid(mrb_state* mrb, mrb_value one, mrb_value two) {
    mrb_value text = mrb_str_new_lit(mrb,
                                     "* ERROR: ~Geometry::intersect_rect~\n"
                                     "I was given arguments that look invalid.\n"
                                     "** rect_one:\n");
    mrb_str_cat_str(mrb, text, mrb_obj_as_string(mrb, one));
    mrb_str_cat_lit(mrb, text, "\n** rect_two:\n");
    mrb_str_cat_str(mrb, text, mrb_obj_as_string(mrb, two));
    mrb_str_cat_lit(mrb, text,
                    "\n** NOTE:\n"
                    "~intersect_rect?~ must be given two objects that ~respond_to?~ ~:x~, ~:y~, ~:w~, and ~:h~ "
                    "all of which must return ~Numeric~ values.");
    mrb_exc_raise(mrb, mrb_exc_new_str(mrb, E_ARGUMENT_ERROR, text));
    __builtin_unreachable();
}

mrb_value intersect(mrb_state* mrb, mrb_value one, mrb_value two, mrb_value tolerance) {
    Symbols s = symbols_for(mrb);
    GeometryRect a, b;
    bool valid = read_rect(mrb, s, one, &a);
    valid = valid && read_rect(mrb, s, two, &b);
    if (!valid) raise_invalid(mrb, one, two);
    return mrb_bool_value(geometry_intersect_rect(a, b, tolerance_of(tolerance)));
}

// Geometry.intersect_rect?(rect_one, rect_two, tolerance = 0.1)
mrb_value geometry_intersect_rect_singleton(mrb_state* mrb, mrb_value) {
    mrb_value one, two, tolerance = mrb_nil_value();
    mrb_get_args(mrb, "oo|o", &one, &two, &tolerance);
    return intersect(mrb, one, two, tolerance);
}

// rect.intersect_rect?(other, tolerance = 0.1)
mrb_value geometry_intersect_rect_instance(mrb_state* mrb, mrb_value self) {
    mrb_value two, tolerance = mrb_nil_value();
    mrb_get_args(mrb, "o|o", &two, &tolerance);
    return intersect(mrb, self, two, tolerance);
}

// A scan of many hash rects waits on memory more than it computes: ask for
// the hash a few elements ahead, and for the pairs of the one after next.
void prefetch_ahead(mrb_value rects, mrb_int i) {
    constexpr mrb_int kObjectsAhead = 8, kPairsAhead = 4;
    mrb_int length = RARRAY_LEN(rects);
    const mrb_value* elements = RARRAY_PTR(rects);
    if (i + kObjectsAhead < length && mrb_hash_p(elements[i + kObjectsAhead])) {
        __builtin_prefetch(mrb_hash_ptr(elements[i + kObjectsAhead]));
    }
    if (i + kPairsAhead < length && mrb_hash_p(elements[i + kPairsAhead])) {
        __builtin_prefetch(mrb_hash_ptr(elements[i + kPairsAhead])->hsh.ea);
    }
}

// Walks rects in order; with collect false returns the first element that
// intersects rect, else an Array of every one.
mrb_value linear_search(mrb_state* mrb, mrb_value rect, mrb_value rects, mrb_value tolerance_value, bool collect) {
    if (mrb_nil_p(rect) || mrb_nil_p(rects)) return collect ? mrb_ary_new(mrb) : mrb_nil_value();
    rects = mrb_ensure_array_type(mrb, rects);
    mrb_value found = collect ? mrb_ary_new(mrb) : mrb_nil_value();
    if (RARRAY_LEN(rects) == 0) return found;
    Symbols s = symbols_for(mrb);
    float tolerance = tolerance_of(tolerance_value);
    GeometryRect a;
    bool rect_valid = read_rect(mrb, s, rect, &a);
    int arena = mrb_gc_arena_save(mrb);
    // The length is read on every step: an x method that shrinks the
    // array ends the walk instead of reading past it.
    for (mrb_int i = 0; i < RARRAY_LEN(rects); i++) {
        prefetch_ahead(rects, i);
        mrb_value element = RARRAY_PTR(rects)[i];
        GeometryRect b;
        bool valid = rect_valid && read_rect(mrb, s, element, &b);
        if (!valid) raise_invalid(mrb, rect, element);
        mrb_gc_arena_restore(mrb, arena);
        if (!geometry_intersect_rect(a, b, tolerance)) continue;
        if (!collect) return element;
        mrb_ary_push(mrb, found, element);
    }
    return found;
}

// Geometry.find_intersect_rect(rect, rects, tolerance = 0.1); the instance
// form takes the same arguments and ignores its receiver.
mrb_value geometry_find_intersect_rect(mrb_state* mrb, mrb_value) {
    mrb_value rect, rects, tolerance = mrb_nil_value();
    mrb_get_args(mrb, "oo|o", &rect, &rects, &tolerance);
    return linear_search(mrb, rect, rects, tolerance, false);
}

// Geometry.find_all_intersect_rect(rect, rects, tolerance = 0.1): every
// element that find_intersect_rect would accept, in order.
mrb_value geometry_find_all_intersect_rect(mrb_state* mrb, mrb_value) {
    mrb_value rect, rects, tolerance = mrb_nil_value();
    mrb_get_args(mrb, "oo|o", &rect, &rects, &tolerance);
    return linear_search(mrb, rect, rects, tolerance, true);
}

mrb_value node_value(mrb_state* mrb, const Symbols& s, mrb_value node, mrb_sym key) {
    if (mrb_hash_p(node)) return hash_value(mrb, node, key);
    mrb_value argument = mrb_symbol_value(key);
    return mrb_funcall_argv(mrb, node, s.index, 1, &argument);
}

// The quad-tree search: a node whose box misses the rect ends this branch; then the
// node's own rects in order, the first three children depth first, and the
// fourth child in the same loop.
mrb_value tree_search(mrb_state* mrb, const Symbols& s, mrb_value rect, const GeometryRect& a, bool rect_valid,
                      mrb_value node, float tolerance, int depth) {
    int arena = mrb_gc_arena_save(mrb);
    for (; !mrb_nil_p(node) && !mrb_false_p(node) && depth <= kTreeSearchDepthLimit; depth++) {
        mrb_value box_value = node_value(mrb, s, node, s.bounding_box);
        GeometryRect box;
        bool box_valid = read_rect(mrb, s, box_value, &box);
        if (!box_valid || !rect_valid) raise_invalid(mrb, box_value, rect);
        if (!geometry_intersect_rect(box, a, tolerance)) return mrb_nil_value();
        mrb_value rects = node_value(mrb, s, node, s.rects);
        if (mrb_array_p(rects)) {
            for (mrb_int i = 0; i < RARRAY_LEN(rects); i++) {
                mrb_value element = RARRAY_PTR(rects)[i];
                GeometryRect b;
                if (!read_rect(mrb, s, element, &b)) raise_invalid(mrb, rect, element);
                if (geometry_intersect_rect(a, b, tolerance)) return element;
            }
        }
        const mrb_sym first_three[3] = {s.top_left, s.top_right, s.bottom_left};
        for (mrb_sym child : first_three) {
            mrb_value hit = tree_search(mrb, s, rect, a, rect_valid, node_value(mrb, s, node, child), tolerance, depth + 1);
            if (!mrb_nil_p(hit)) return hit;
        }
        node = node_value(mrb, s, node, s.bottom_right);
        mrb_gc_arena_restore(mrb, arena);
        // The node stays reachable from its parent; protect it anyway, in
        // case the tree is being changed from a reader.
        mrb_gc_protect(mrb, node);
    }
    return mrb_nil_value();
}

// Geometry.find_intersect_rect_quad_tree(rect, tree, tolerance = 0.1); the
// instance form takes the same arguments and ignores its receiver.
mrb_value geometry_find_intersect_rect_quad_tree(mrb_state* mrb, mrb_value) {
    mrb_value rect, tree, tolerance = mrb_nil_value();
    mrb_get_args(mrb, "oo|o", &rect, &tree, &tolerance);
    if (mrb_nil_p(rect)) return mrb_nil_value();
    Symbols s = symbols_for(mrb);
    GeometryRect a;
    bool rect_valid = read_rect(mrb, s, rect, &a);
    return tree_search(mrb, s, rect, a, rect_valid, tree, tolerance_of(tolerance), 0);
}

// find_collisions keeps native buffers alive across interpreter calls that
// may raise, so those calls run protected (ffi_build_protected) and the
// exception is raised again once the buffers are gone.
struct CollisionCall {
    mrb_value objects;  // a snapshot of the rects Array
    std::vector<GeometryCollisionEntry> entries;
    std::vector<int32_t> hits;
};

mrb_value read_collision_entries(mrb_state* mrb, void* data) {
    CollisionCall* call = static_cast<CollisionCall*>(data);
    Symbols s = symbols_for(mrb);
    mrb_int count = RARRAY_LEN(call->objects);
    int arena = mrb_gc_arena_save(mrb);
    for (mrb_int i = 0; i < count; i++) {
        mrb_value object = RARRAY_PTR(call->objects)[i];
        GeometryCollisionEntry& entry = call->entries[i];
        entry.identity = static_cast<uint64_t>(mrb_obj_id(object));
        if (cannot_be_rect(object)) continue;  // all zero: skipped
        mrb_value keys[4] = {mrb_nil_value(), mrb_nil_value(), mrb_nil_value(), mrb_nil_value()};
        if (mrb_hash_p(object)) hash_fields_read(mrb, object, s.rect_keys, 4, keys);
        entry.rect.x = collision_field(mrb, object, keys[0], s.x);
        entry.rect.y = collision_field(mrb, object, keys[1], s.y);
        entry.rect.w = collision_field(mrb, object, keys[2], s.w);
        entry.rect.h = collision_field(mrb, object, keys[3], s.h);
        mrb_gc_arena_restore(mrb, arena);
    }
    return mrb_nil_value();
}

mrb_value build_collision_hash(mrb_state* mrb, void* data) {
    CollisionCall* call = static_cast<CollisionCall*>(data);
    // Sized up front: a Hash that grows computes its keys' hash codes again,
    // and a rect Hash's code is a walk of its pairs in script.
    mrb_int count = 0;
    for (int32_t hit : call->hits) count += hit >= 0 ? 1 : 0;
    mrb_value result = mrb_hash_new_capa(mrb, count);
    const mrb_value* objects = RARRAY_PTR(call->objects);
    for (size_t i = 0; i < call->hits.size(); i++) {
        if (call->hits[i] >= 0) mrb_hash_set(mrb, result, objects[i], objects[call->hits[i]]);
    }
    return result;
}

// The Hash of collisions, or (with *raised set) the exception to raise.
mrb_value collide(mrb_state* mrb, mrb_value objects, bool* raised) {
    CollisionCall call;
    call.objects = objects;
    call.entries.resize(static_cast<size_t>(RARRAY_LEN(objects)));
    mrb_value outcome = ffi_build_protected(mrb, read_collision_entries, &call, raised);
    if (*raised) return outcome;
    geometry_find_collisions(call.entries, call.hits);
    return ffi_build_protected(mrb, build_collision_hash, &call, raised);
}

// Geometry.find_collisions(rects); the instance form takes the same argument
// and ignores its receiver.
mrb_value geometry_find_collisions_method(mrb_state* mrb, mrb_value) {
    mrb_value rects = mrb_nil_value();
    mrb_get_args(mrb, "|o", &rects);
    if (mrb_nil_p(rects) || mrb_false_p(rects)) return mrb_hash_new(mrb);
    rects = mrb_ensure_array_type(mrb, rects);
    if (RARRAY_LEN(rects) == 0) return mrb_hash_new(mrb);
    // A copy, so readers that change the Array cannot move what the
    // indexes of the search point at.
    mrb_value objects = mrb_ary_new_from_values(mrb, RARRAY_LEN(rects), RARRAY_PTR(rects));
    bool raised = false;
    mrb_value outcome = collide(mrb, objects, &raised);
    if (raised) mrb_exc_raise(mrb, outcome);
    return outcome;
}

}  // namespace

void ffi_define_geometry(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* geometry = mrb_module_get_under(mrb, host->module_lumo, "Geometry");
    hash_fields_probe(mrb);
    mrb_define_class_method(mrb, geometry, "intersect_rect?", geometry_intersect_rect_singleton, MRB_ARGS_ARG(2, 1));
    mrb_define_method(mrb, geometry, "intersect_rect?", geometry_intersect_rect_instance, MRB_ARGS_ARG(1, 1));
    struct Both {
        const char* name;
        mrb_func_t function;
        mrb_aspec aspec;
    };
    const Both both[] = {
        {"find_intersect_rect", geometry_find_intersect_rect, MRB_ARGS_ARG(2, 1)},
        {"find_all_intersect_rect", geometry_find_all_intersect_rect, MRB_ARGS_ARG(2, 1)},
        {"find_intersect_rect_quad_tree", geometry_find_intersect_rect_quad_tree, MRB_ARGS_ARG(2, 1)},
        {"find_collisions", geometry_find_collisions_method, MRB_ARGS_OPT(1)},
    };
    for (const Both& method : both) {
        mrb_define_class_method(mrb, geometry, method.name, method.function, method.aspec);
        mrb_define_method(mrb, geometry, method.name, method.function, method.aspec);
    }
}
