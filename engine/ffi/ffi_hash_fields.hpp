// Reading a few symbol-keyed values out of a Hash the way the hot loops of
// the native helpers need it: no script code runs (a missing key is nil,
// the Hash's default is never consulted) and nothing is allocated.
//
// Small hashes keep their pairs in one array. Walking that array directly
// is several times cheaper than the interpreter's per-pair callback, which
// is what lets a native scan over thousands of hash rects stay far ahead of
// the same scan in script. The array's layout is the interpreter's own
// business, so it is only walked after hash_fields_probe has checked, on
// real hashes, that a direct walk gives what the interpreter's own lookup
// gives; otherwise every read takes the ordinary path.
#pragma once

#include <mruby.h>

// Runs the check once per process (later calls return its answer): true
// when direct walks are in use.
bool hash_fields_probe(mrb_state* mrb);

// out[i] receives the value under keys[i], nil when absent. count is at
// most kHashFieldsMax.
constexpr int kHashFieldsMax = 8;
void hash_fields_read(mrb_state* mrb, mrb_value hash, const mrb_sym* keys, int count, mrb_value* out);
