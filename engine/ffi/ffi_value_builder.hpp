// Builds nested script values (Arrays and Hashes of scalars) from a stream
// of reader events, in one pass: a container is placed in its parent the
// moment it opens and filled afterwards. Shared by the JSON and the saved
// state readers.
#pragma once

#include <mruby.h>

#include <vector>

class ScriptValueBuilder {
public:
    struct Frame {
        mrb_value container;
        bool is_hash;
        bool has_key;
        mrb_value key;
    };
    // The open containers. Owned by the caller, outside any protected call,
    // so an interpreter raise while building unwinds past no native memory.
    using Frames = std::vector<Frame>;

    // Creates the array that keeps the open work reachable for the
    // collector; build inside one GC arena frame of the caller's.
    ScriptValueBuilder(mrb_state* mrb, Frames* frames);

    // Adds a finished value: the result when nothing is open, the next
    // element of an open Array, or alternately the key and the value of a
    // member of an open Hash (a later value of an equal key replaces the
    // earlier one). A String key is frozen, as Hash would copy it otherwise.
    void add(mrb_value value);
    void open_array();
    void open_hash();
    void close();

    // The top value once everything is closed.
    mrb_value result() const { return result_; }

private:
    void open(mrb_value container, bool is_hash);

    mrb_state* mrb_;
    mrb_value keep_;  // an Array: the result, open containers and pending keys
    int arena_;
    mrb_value result_;
    Frames& open_;
};
