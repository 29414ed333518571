// The runtime's bridge methods as the input code sees them: a method name
// and plain values. The interpreter side (engine/ffi/ffi_input_bridge.cpp)
// turns them into calls on the runtime object; tests record them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BridgeArg {
    enum Kind { Int, Bool, Float, Str } kind = Int;
    int64_t i = 0;
    double f = 0;
    std::string s;

    static BridgeArg integer(int64_t v) { return {Int, v, 0, {}}; }
    static BridgeArg boolean(bool v) { return {Bool, v ? 1 : 0, 0, {}}; }
    static BridgeArg real(double v) { return {Float, 0, v, {}}; }
    static BridgeArg text(std::string v) { return {Str, 0, 0, std::move(v)}; }
};

class InputBridge {
public:
    virtual ~InputBridge() = default;
    // One call on the runtime. Every name called is one of the runtime's
    // entry points (engine/host/runtime_entry_points.hpp), which boot has
    // checked the runtime answers.
    virtual void call(const char* method, const std::vector<BridgeArg>& args) = 0;
};
