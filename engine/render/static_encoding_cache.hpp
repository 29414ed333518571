// The encoded records of static output collections, kept from one frame to
// the next. A static collection usually holds the same primitives tick after
// tick; when its contents are unchanged (same fingerprint) its records are
// copied into the new frame instead of being read and encoded again.
//
// Plain records: the fingerprint itself is computed where the primitives are
// read (the interpreter binding), this only keeps and matches entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CommandBuffer;

// Word-at-a-time mixing for fingerprints (64-bit finaliser per word, so a
// change of any bit of any word changes the result).
uint64_t fingerprint_mix(uint64_t state, uint64_t word);
uint64_t fingerprint_bytes(uint64_t state, const void* bytes, size_t size);

struct StaticEncoding {
    uintptr_t collection = 0;  // identity of the collection object
    size_t kind = 0;           // which output collection it was
    uint64_t fingerprint = 0;
    std::vector<uint8_t> bytes;
    bool used = false;  // seen in the current frame
};

class StaticEncodingCache {
public:
    // Marks every entry unused; entries not used by the end of the frame go.
    void begin_frame();
    void end_frame();

    // Appends the kept records of the collection to the frame when its
    // fingerprint is unchanged; false (nothing written) otherwise.
    bool replay(uintptr_t collection, size_t kind, uint64_t fingerprint, CommandBuffer* frame);
    // Keeps the records just written to the frame from byte `start` on.
    void store(uintptr_t collection, size_t kind, uint64_t fingerprint, const CommandBuffer* frame, size_t start);
    // Drops the collection's entry (its contents cannot be fingerprinted).
    void forget(uintptr_t collection, size_t kind);

    size_t size() const { return entries_.size(); }
    size_t replays() const { return replays_; }

private:
    StaticEncoding* find(uintptr_t collection, size_t kind);
    std::vector<StaticEncoding> entries_;
    size_t replays_ = 0;
};
