// A growing block of decoded sample bytes for the decoders that do not know
// the length in advance. Growth doubles, is capped at kAudioDecodedLimit and
// reports failure instead of throwing, so a hostile file can neither exhaust
// memory nor take the engine down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/audio/audio_decode.hpp"

struct SampleGrowth {
    uint8_t* data = nullptr;  // SDL_malloc'd
    size_t used = 0;
    size_t capacity = 0;
};

// Makes room for at least `more` bytes after `used`. TooLong when the total
// would pass the limit, OutOfMemory when allocation fails, else Decoded.
AudioDecodeStatus sample_growth_reserve(SampleGrowth* growth, size_t more);

// Hands the bytes over to a DecodedAudio (trimmed to size) and empties growth.
void sample_growth_release_to(SampleGrowth* growth, DecodedAudio* out);

void sample_growth_free(SampleGrowth* growth);

// The common end of a decode that grew its samples here: what the loop left
// is cut to whole frames and handed over with the sound's shape; a decode
// that failed, or produced no whole frame, frees the bytes. Returns the
// final status (Unrecognised for a sound without a frame).
AudioDecodeStatus sample_growth_finish(SampleGrowth* growth, AudioDecodeStatus status, int bits, int channels,
                                       int frequency, const char* decoder, DecodedAudio* out);
