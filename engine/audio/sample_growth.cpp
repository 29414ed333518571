/*
 * Grows one SDL-allocated byte block of decoded samples, never past kAudioDecodedLimit. A decoder
 * reserves room before each write and advances used itself. At the end, sample_growth_finish
 * either trims the block and hands it to a DecodedAudio or frees it. Both paths zero the
 * SampleGrowth, so it can be reused.
 */
#include "engine/audio/sample_growth.hpp"

#include <SDL.h>

AudioDecodeStatus sample_growth_reserve(SampleGrowth* growth, size_t more) {
    // Written as used > limit - more so the check cannot overflow the way used + more could.
    if (more > kAudioDecodedLimit || growth->used > kAudioDecodedLimit - more) return AudioDecodeStatus::TooLong;
    size_t needed = growth->used + more;
    if (needed <= growth->capacity) return AudioDecodeStatus::Decoded;
    // Doubles, with at least the amount needed. For example, capacity 4096, used 4000 and more 200
    // need 4200 and get 8192. The first reservation allocates exactly more. The cap at the limit
    // still covers needed, which the check above keeps within the limit.
    size_t capacity = growth->capacity ? growth->capacity * 2 : more;
    if (capacity < needed) capacity = needed;
    if (capacity > kAudioDecodedLimit) capacity = kAudioDecodedLimit;
    void* grown = SDL_realloc(growth->data, capacity);
    // On failure the old block and capacity stay in place, and the caller still owns them.
    if (!grown) return AudioDecodeStatus::OutOfMemory;
    growth->data = static_cast<uint8_t*>(grown);
    growth->capacity = capacity;
    return AudioDecodeStatus::Decoded;
}

void sample_growth_release_to(SampleGrowth* growth, DecodedAudio* out) {
    // Shrinking never fails in practice; when it does the larger block is kept.
    if (growth->used > 0 && growth->used < growth->capacity) {
        if (void* trimmed = SDL_realloc(growth->data, growth->used)) growth->data = static_cast<uint8_t*>(trimmed);
    }
    out->data = growth->data;
    out->size = static_cast<uint32_t>(growth->used);
    *growth = SampleGrowth{};
}

void sample_growth_free(SampleGrowth* growth) {
    SDL_free(growth->data);
    *growth = SampleGrowth{};
}

AudioDecodeStatus sample_growth_finish(SampleGrowth* growth, AudioDecodeStatus status, int bits, int channels,
                                       int frequency, const char* decoder, DecodedAudio* out) {
    if (status == AudioDecodeStatus::Decoded) {
        const size_t frame = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
        // Drops a trailing partial frame: with 16-bit stereo (4-byte frames), used 10 becomes 8. A
        // result with no whole frame left counts as Unrecognised and is freed.
        growth->used -= growth->used % frame;
        if (growth->used == 0) status = AudioDecodeStatus::Unrecognised;
    }
    if (status != AudioDecodeStatus::Decoded) {
        sample_growth_free(growth);
        return status;
    }
    sample_growth_release_to(growth, out);
    out->bits = bits;
    out->channels = channels;
    out->frequency = frequency;
    out->decoder = decoder;
    return AudioDecodeStatus::Decoded;
}
