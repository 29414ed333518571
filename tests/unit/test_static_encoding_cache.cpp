// The cache of encoded static collections, on its own.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "engine/core/command_buffer.hpp"
#include "engine/render/static_encoding_cache.hpp"

namespace {

// Owns one CommandBuffer whose first four bytes are a zero i32 written on construction, so records
// stored or replayed into it start at offset 4; the destructor frees the data with SDL_free.
struct Frame {
    CommandBuffer buffer;
    Frame() { command_buffer_write_i32(&buffer, 0); }
    ~Frame() { SDL_free(buffer.data); }
    // Returns the bytes from `from` up to `used` as a string, so a replayed record can be compared
    // with the text written before it was stored.
    std::string tail(size_t from) const {
        return std::string(reinterpret_cast<const char*>(buffer.data) + from, buffer.used - from);
    }
};

TEST(StaticEncodingCache, ReplaysOnlyTheSameCollectionWithTheSameFingerprintWithinLiveFrames) {
    StaticEncodingCache cache;
    Frame first;
    cache.begin_frame();
    // The offset before the records is handed to store; the replay below brings back exactly the
    // eight bytes written after it.
    size_t start = first.buffer.used;
    command_buffer_write(&first.buffer, "records!", 8);
    cache.store(0x1000, 3, 42, &first.buffer, start);
    cache.end_frame();

    Frame second;
    cache.begin_frame();
    // Each miss changes exactly one of the three keys: collection, kind and fingerprint.
    EXPECT_FALSE(cache.replay(0x1000, 3, 43, &second.buffer));  // contents changed
    EXPECT_FALSE(cache.replay(0x1000, 4, 42, &second.buffer));  // another collection kind
    EXPECT_FALSE(cache.replay(0x2000, 3, 42, &second.buffer));  // another collection
    // Failed replays append nothing: the buffer still holds only the leading i32.
    EXPECT_EQ(second.buffer.used, 4u);
    EXPECT_TRUE(cache.replay(0x1000, 3, 42, &second.buffer));
    EXPECT_EQ(second.tail(4), "records!");
    cache.end_frame();

    // A frame that does not use an entry drops it.
    cache.begin_frame();
    cache.end_frame();
    Frame third;
    EXPECT_FALSE(cache.replay(0x1000, 3, 42, &third.buffer));
    // A size of zero shows the entry is removed, not just skipped on lookup.
    EXPECT_EQ(cache.size(), 0u);
}

TEST(StaticEncodingCache, AnOverflowedFrameOrAForgottenCollectionKeepsNothing) {
    StaticEncodingCache cache;
    Frame frame;
    cache.store(0x1000, 1, 7, &frame.buffer, 0);
    // forget takes no fingerprint; it drops the entry for that collection and kind.
    cache.forget(0x1000, 1);
    EXPECT_FALSE(cache.replay(0x1000, 1, 7, &frame.buffer));
    // With the overflow flag set, store keeps nothing, so the cache stays empty.
    frame.buffer.overflow = true;
    cache.store(0x1000, 1, 7, &frame.buffer, 0);
    EXPECT_EQ(cache.size(), 0u);
}

TEST(StaticEncodingCache, FingerprintsSeeEveryBitAndTheLength) {
    uint64_t base = fingerprint_mix(0, 1);
    // Flipping any one of the 64 bits must move the mix away from base; `<< bit` names the bit
    // that failed.
    for (int bit = 0; bit < 64; bit++) EXPECT_NE(fingerprint_mix(0, 1ull ^ (1ull << bit)), base) << bit;
    EXPECT_NE(fingerprint_mix(fingerprint_mix(0, 1), 2), fingerprint_mix(fingerprint_mix(0, 2), 1));
    EXPECT_NE(fingerprint_bytes(0, "ab", 2), fingerprint_bytes(0, "ab\0", 3));
    // The inputs differ only in their ninth byte.
    EXPECT_NE(fingerprint_bytes(0, "abcdefghi", 9), fingerprint_bytes(0, "abcdefghj", 9));
}

}  // namespace
