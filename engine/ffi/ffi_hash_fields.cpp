/*
 * Reads a few symbol-keyed values from a Hash, either by walking a small hash's pair array in
 * place or through the interpreter's own fetch and foreach. hash_fields_probe decides once which
 * path to use: it builds test hashes, deletes and re-adds keys, and compares both paths, storing
 * the verdict in g_direct. Until that verdict is 1, hash_fields_read always takes the ordinary
 * path. Both paths leave out[k] nil when a key is absent.
 */
#include "engine/ffi/ffi_hash_fields.hpp"

#include <mruby/hash.h>

namespace {

// 0: not probed yet, 1: direct walks, -1: the ordinary path.
int g_direct = 0;

// One pair of a small hash's array, as the interpreter lays it out: a
// removed pair's key no longer matches any symbol.
struct Pair {
    mrb_value key;
    mrb_value value;
};

// Only the array form (no MRB_HASH_HT flag) is walked; without MRB_64BIT nothing is, so reads stay
// on the ordinary path.
bool walkable(mrb_value hash) {
#ifdef MRB_64BIT
    return (mrb_hash_ptr(hash)->flags & MRB_HASH_HT) == 0;
#else
    (void)hash;
    return false;
#endif
}

void read_direct(mrb_value hash, const mrb_sym* keys, int count, mrb_value* out) {
#ifdef MRB_64BIT
    const RHash* h = mrb_hash_ptr(hash);
    const Pair* pairs = reinterpret_cast<const Pair*>(h->hsh.ea);
    // Every ea_n_used slot is scanned, removed ones included; the probe's delete-and-add-again
    // case is what confirms those slots are passed over.
    for (uint32_t i = 0; i < h->ea_n_used; i++) {
        if (!mrb_symbol_p(pairs[i].key)) continue;
        mrb_sym name = mrb_symbol(pairs[i].key);
        for (int k = 0; k < count; k++) {
            if (keys[k] == name) {
                out[k] = pairs[i].value;
                // break ends only the key loop, so a later pair with the same symbol would
                // overwrite out[k].
                break;
            }
        }
    }
#else
    (void)hash, (void)keys, (void)count, (void)out;
#endif
}

struct Collector {
    const mrb_sym* keys;
    int count;
    mrb_value* out;
};

// Returning 0 keeps mrb_hash_foreach going, so every pair is visited, and non-symbol keys such as
// the String "x" are ignored.
int collect(mrb_state*, mrb_value key, mrb_value value, void* data) {
    if (!mrb_symbol_p(key)) return 0;
    Collector* c = static_cast<Collector*>(data);
    mrb_sym name = mrb_symbol(key);
    for (int k = 0; k < c->count; k++) {
        if (c->keys[k] == name) c->out[k] = value;
    }
    return 0;
}

// Up to this many pairs one walk is cheaper than a lookup per key.
constexpr mrb_int kWalkedSize = 8;

void read_ordinary(mrb_state* mrb, mrb_value hash, const mrb_sym* keys, int count, mrb_value* out) {
    // A 4-pair rect hash takes one foreach pass; a 20-pair hash takes one fetch per key instead.
    if (mrb_hash_size(mrb, hash) <= kWalkedSize) {
        Collector c{keys, count, out};
        mrb_hash_foreach(mrb, mrb_hash_ptr(hash), collect, &c);
        return;
    }
    for (int k = 0; k < count; k++) out[k] = mrb_hash_fetch(mrb, hash, mrb_symbol_value(keys[k]), mrb_nil_value());
}

bool same(mrb_state* mrb, mrb_value a, mrb_value b) {
    // nil matches only nil, so a key found by one path and missing from the other fails the probe.
    if (mrb_nil_p(a) || mrb_nil_p(b)) return mrb_nil_p(a) && mrb_nil_p(b);
    return mrb_obj_eq(mrb, a, b);
}

// Direct and ordinary reads agree on this hash (when it is walkable at all).
bool agrees(mrb_state* mrb, mrb_value hash, const mrb_sym* keys, int count) {
    // A table-form hash is never walked directly, so there is nothing for the two paths to
    // disagree about.
    if (!walkable(hash)) return true;
    mrb_value direct[kHashFieldsMax], ordinary[kHashFieldsMax];
    for (int k = 0; k < count; k++) direct[k] = ordinary[k] = mrb_nil_value();
    read_direct(hash, keys, count, direct);
    for (int k = 0; k < count; k++) ordinary[k] = mrb_hash_fetch(mrb, hash, mrb_symbol_value(keys[k]), mrb_nil_value());
    for (int k = 0; k < count; k++) {
        if (!same(mrb, direct[k], ordinary[k])) return false;
    }
    return true;
}

bool probe(mrb_state* mrb) {
#ifndef MRB_64BIT
    return false;
#else
    int arena = mrb_gc_arena_save(mrb);
    const mrb_sym keys[4] = {mrb_intern_lit(mrb, "x"), mrb_intern_lit(mrb, "y"), mrb_intern_lit(mrb, "w"),
                             mrb_intern_lit(mrb, "h")};
    bool ok = true;
    mrb_value hash = mrb_hash_new(mrb);
    for (int k = 0; k < 4; k++) mrb_hash_set(mrb, hash, mrb_symbol_value(keys[k]), mrb_int_value(mrb, k + 1));
    ok = ok && walkable(hash) && agrees(mrb, hash, keys, 4);
    // Removed pairs must not be found, a pair added again must be.
    mrb_hash_delete_key(mrb, hash, mrb_symbol_value(keys[0]));
    mrb_hash_delete_key(mrb, hash, mrb_symbol_value(keys[1]));
    ok = ok && agrees(mrb, hash, keys, 4);
    mrb_hash_set(mrb, hash, mrb_symbol_value(keys[0]), mrb_int_value(mrb, 9));
    mrb_hash_set(mrb, hash, mrb_symbol_value(keys[2]), mrb_int_value(mrb, 7));
    // A String "x" beside :x must not be taken for the symbol by either path.
    mrb_hash_set(mrb, hash, mrb_str_new_lit(mrb, "x"), mrb_int_value(mrb, 5));
    ok = ok && agrees(mrb, hash, keys, 4);
    // A hash that also holds other keys, and an empty one.
    mrb_value other = mrb_hash_new(mrb);
    mrb_hash_set(mrb, other, mrb_symbol_value(mrb_intern_lit(mrb, "path")), mrb_int_value(mrb, 0));
    mrb_hash_set(mrb, other, mrb_symbol_value(keys[3]), mrb_int_value(mrb, 3));
    ok = ok && agrees(mrb, other, keys, 4) && agrees(mrb, mrb_hash_new(mrb), keys, 4);
    // Restoring the arena lets the test hashes become garbage; only the bool is kept.
    mrb_gc_arena_restore(mrb, arena);
    return ok;
#endif
}

}  // namespace

bool hash_fields_probe(mrb_state* mrb) {
    // g_direct is process-wide and set once to 1 or -1, whichever mrb_state triggers the probe
    // first.
    if (g_direct == 0) g_direct = probe(mrb) ? 1 : -1;
    return g_direct == 1;
}

void hash_fields_read(mrb_state* mrb, mrb_value hash, const mrb_sym* keys, int count, mrb_value* out) {
    for (int k = 0; k < count; k++) out[k] = mrb_nil_value();
    // Checked on every call: a hash that has grown into table form falls back to the ordinary path
    // even when direct walks are on.
    if (g_direct == 1 && walkable(hash)) {
        read_direct(hash, keys, count, out);
        return;
    }
    read_ordinary(mrb, hash, keys, count, out);
}
