// Reading symbol-keyed values out of hashes for the native hot loops: the
// direct walk of a small hash's pairs is in use on this interpreter, and it
// answers what the interpreter's own lookup answers whatever the hash has
// been through (pairs removed and added again, other kinds of keys, a
// default, many pairs).
#include <gtest/gtest.h>
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/variable.h>

#include <string>

#include "engine/ffi/ffi_hash_fields.hpp"
#include "script_fixture.hpp"

namespace {

class HashFields : public ScriptTest {
protected:
    // The inspect text of the values read for keys x, y, w, h from the hash
    // the code leaves in $h.
    std::string read(const std::string& code) {
        std::string made = eval(code + "\nnil");
        if (made != "nil") return "eval failed: " + made;
        mrb_state* mrb = host.mrb;
        mrb_value hash = mrb_gv_get(mrb, mrb_intern_lit(mrb, "$h"));
        const mrb_sym keys[4] = {mrb_intern_lit(mrb, "x"), mrb_intern_lit(mrb, "y"), mrb_intern_lit(mrb, "w"),
                                 mrb_intern_lit(mrb, "h")};
        mrb_value out[4];
        hash_fields_read(mrb, hash, keys, 4, out);
        mrb_gv_set(mrb, mrb_intern_lit(mrb, "$read"), mrb_ary_new_from_values(mrb, 4, out));
        return eval("$read");
    }
};

TEST_F(HashFields, DirectWalksAreInUseHere) {
    EXPECT_TRUE(hash_fields_probe(host.mrb));
}

TEST_F(HashFields, ReadsAgreeWithLookups) {
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"$h = { x: 1, y: 2.5, w: 3, h: 4 }", "[1, 2.5, 3, 4]"},
        {"$h = { h: 4, path: 'p', x: nil, 'y' => 7 }", "[nil, nil, nil, 4]"},
        {"$h = {}", "[nil, nil, nil, nil]"},
        // A default is never consulted.
        {"$h = Hash.new(5); $h[:x] = 1", "[1, nil, nil, nil]"},
        {"$h = Hash.new { |hash, key| hash[key] = 9 }; $h[:y] = 2", "[nil, 2, nil, nil]"},
        // Removed pairs are gone, pairs added again are found.
        {"$h = { x: 1, y: 2, w: 3, h: 4 }; $h.delete(:x); $h.delete(:w)", "[nil, 2, nil, 4]"},
        {"$h = { x: 1, y: 2, w: 3, h: 4 }; $h.delete(:x); $h[:x] = 8; $h[:y] = 6", "[8, 6, 3, 4]"},
        {"$h = { x: 1, y: 2 }; 20.times { |i| $h[\"k#{i}\"] = i }; 20.times { |i| $h.delete(\"k#{i}\") }; $h[:w] = 3",
         "[1, 2, 3, nil]"},
        // Enough pairs for a hash table of their own.
        {"$h = {}; 40.times { |i| $h[:\"k#{i}\"] = i }; $h[:h] = 4; $h[:x] = 1", "[1, nil, nil, 4]"},
        {"$h = { x: 1 }.merge(y: 2).merge!(w: 3); $h.shift", "[nil, 2, 3, nil]"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.code), c.expected) << c.code;
}

}  // namespace
