// Reads the text form of saved game state: the interpreter's literal
// syntax for nil, true, false, integers, floats (with Infinity, -Infinity
// and NaN), double-quoted strings with escapes, symbols, arrays and hashes
// ("key => value" pairs, and "name: value" labels). Nothing else: a method
// call, a constant, a string interpolation or any other code is refused,
// so a save file edited by someone else cannot run anything.
//
// The reader hands the values to a sink as it goes; the script binding
// builds interpreter values from them in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Containers nested deeper than this are refused ("nested too deeply"):
// deeper than any game state needs.
constexpr int kLiteralMaxDepth = 100;

// Receives the values in text order. A hash's pairs come as its key's
// value and then the member's value, alternately, between begin and end.
class LiteralSink {
public:
    virtual ~LiteralSink() = default;
    virtual void nil_value() = 0;
    virtual void boolean(bool value) = 0;
    virtual void integer(int64_t value) = 0;
    virtual void real(double value) = 0;
    virtual void string(std::string_view bytes) = 0;
    virtual void symbol(std::string_view name) = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void begin_hash() = 0;
    virtual void end_hash() = 0;
};

// Where and why the reading stopped; message() is "<reason> at offset <n>".
struct LiteralError {
    std::string reason;  // empty when the text was read
    size_t offset = 0;   // bytes before the offending one
    std::string message() const;
};

// The working storage is the reader's, so a sink that leaves read() by a
// non-local jump (an interpreter raising) leaks nothing.
class LiteralReader {
public:
    // True when the whole text (white space around it aside) is one value.
    bool read(std::string_view text, LiteralSink* sink, LiteralError* error);

private:
    std::string scratch_;
};
