// The input code's bridge onto the runtime object (engine/input/input_bridge.hpp),
// and the game tick the development input hook schedules by.
#pragma once

#include <mruby.h>

#include <cstdint>

#include "engine/input/input_bridge.hpp"

struct ScriptHost;

class RuntimeBridge : public InputBridge {
public:
    explicit RuntimeBridge(ScriptHost* host) : host_(host) {}
    void call(const char* method, const std::vector<BridgeArg>& args) override;

private:
    ScriptHost* host_;
};

// Kernel.tick_count, or false when it cannot be read.
bool ffi_game_tick_count(ScriptHost* host, int64_t* tick);
// Kernel.global_tick_count (which also runs while the game is paused), or false.
bool ffi_global_tick_count(ScriptHost* host, int64_t* tick);
