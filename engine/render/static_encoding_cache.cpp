/*
 * Keeps, for each collection and kind, the bytes last encoded into a frame with their fingerprint.
 * Between begin_frame and end_frame, replay appends them when the fingerprint still matches and
 * store captures fresh ones; both mark the entry used, and end_frame drops every entry neither
 * touched.
 */
#include "engine/render/static_encoding_cache.hpp"

#include <algorithm>

#include "engine/core/command_buffer.hpp"

uint64_t fingerprint_mix(uint64_t state, uint64_t word) {
    uint64_t x = word + 0x9E3779B97F4A7C15ull + (state << 6) + (state >> 2);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return state ^ x;
}

uint64_t fingerprint_bytes(uint64_t state, const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Mixing the length first separates inputs whose words match, such as the bytes 1,0,0 and the
    // single byte 1, which share a tail word of 1.
    state = fingerprint_mix(state, size);
    while (size >= 8) {
        uint64_t word = 0;
        // Bytes are packed little-endian by hand, so the result depends neither on host byte order
        // nor on alignment.
        for (int i = 0; i < 8; i++) word |= uint64_t(p[i]) << (8 * i);
        state = fingerprint_mix(state, word);
        p += 8;
        size -= 8;
    }
    uint64_t tail = 0;
    for (size_t i = 0; i < size; i++) tail |= uint64_t(p[i]) << (8 * i);
    return fingerprint_mix(state, tail);
}

void StaticEncodingCache::begin_frame() {
    for (StaticEncoding& e : entries_) e.used = false;
}

void StaticEncodingCache::end_frame() {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const StaticEncoding& e) { return !e.used; }),
                   entries_.end());
}

StaticEncoding* StaticEncodingCache::find(uintptr_t collection, size_t kind) {
    for (StaticEncoding& e : entries_) {
        if (e.collection == collection && e.kind == kind) return &e;
    }
    return nullptr;
}

bool StaticEncodingCache::replay(uintptr_t collection, size_t kind, uint64_t fingerprint, CommandBuffer* frame) {
    StaticEncoding* e = find(collection, kind);
    if (!e || e->fingerprint != fingerprint) return false;
    e->used = true;
    if (!e->bytes.empty()) command_buffer_write(frame, e->bytes.data(), e->bytes.size());
    replays_++;
    return true;
}

void StaticEncodingCache::store(uintptr_t collection, size_t kind, uint64_t fingerprint, const CommandBuffer* frame,
                                size_t start) {
    // Incomplete bytes are never kept: the entry goes, so the next frame encodes the collection
    // afresh.
    if (frame->overflow || start > frame->used) {
        forget(collection, kind);
        return;
    }
    StaticEncoding* e = find(collection, kind);
    if (!e) {
        entries_.push_back({});
        e = &entries_.back();
        e->collection = collection;
        e->kind = kind;
    }
    e->fingerprint = fingerprint;
    // Everything from start to the frame's current end is kept, so store must come right after the
    // collection's records.
    e->bytes.assign(frame->data + start, frame->data + frame->used);
    e->used = true;
}

void StaticEncodingCache::forget(uintptr_t collection, size_t kind) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const StaticEncoding& e) { return e.collection == collection && e.kind == kind; }),
                   entries_.end());
}
