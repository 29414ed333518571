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
