/*
 * Maps handles to object pointers through a vector of slots. Released slots are reused from a free
 * stack, the last released first. Each release bumps the slot's generation, so older handles to
 * that slot stop matching.
 */
#include "engine/core/handle_table.hpp"

Handle HandleTable::add(HandleKind kind, void* object) {
    if (kind == HandleKind::None || !object) return Handle{};
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Slot& slot = slots_[index];
    slot.object = object;
    slot.kind = kind;
    slot.used = true;
    live_++;
    return Handle{kind, index, slot.generation};
}

void* HandleTable::get(const Handle& handle, HandleKind expected) const {
    // Both the handle's kind and the slot's kind must equal expected.
    if (handle.kind == HandleKind::None || handle.kind != expected || handle.index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[handle.index];
    if (!slot.used || slot.kind != expected || slot.generation != handle.generation) return nullptr;
    return slot.object;
}

bool HandleTable::release(const Handle& handle) {
    // Checking with the handle's own kind rejects empty, stale and already released handles, so a
    // second release returns false.
    if (!get(handle, handle.kind)) return false;
    Slot& slot = slots_[handle.index];
    slot.object = nullptr;
    slot.used = false;
    // Generation 0 is never handed out, so a zeroed handle is never valid.
    if (++slot.generation == 0) slot.generation = 1;
    free_.push_back(handle.index);
    live_--;
    return true;
}

HandleTable& engine_handles() {
    static HandleTable table;
    return table;
}
