// Handles to engine objects that scripts hold (audio sources, server
// requests, ...). A handle names its kind, a slot and the slot's generation:
// once the object is released the slot's generation moves on, so an old
// handle reads as "no object" instead of as freed memory, and a handle of one
// kind never yields an object of another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class HandleKind : uint8_t {
    None = 0,
    AudioSource = 1,
    ServerRequest = 2,
    Count = 3,
};

struct Handle {
    HandleKind kind = HandleKind::None;
    uint32_t index = 0;
    uint32_t generation = 0;
};

class HandleTable {
public:
    Handle add(HandleKind kind, void* object);
    // The object, or nullptr when the handle is empty, stale or of another kind.
    void* get(const Handle& handle, HandleKind expected) const;
    // Forgets the object; every copy of the handle goes stale. False when it
    // already was.
    bool release(const Handle& handle);
    size_t live_count() const { return live_; }

private:
    struct Slot {
        void* object = nullptr;
        HandleKind kind = HandleKind::None;
        uint32_t generation = 1;
        bool used = false;
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t live_ = 0;
};

// The engine's table; used from the simulation thread only.
HandleTable& engine_handles();
