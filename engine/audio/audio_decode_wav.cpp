// WAV through SDL's loader, reading from memory.
#include <SDL.h>

#include <cstring>

#include "engine/audio/audio_decode.hpp"

namespace {

// 24- and 32-bit integer files arrive as signed 32-bit samples; OpenAL has
// no such format, so they become float in place (same size per sample).
void convert_s32_to_float(uint8_t* data, uint32_t size) {
    const uint32_t count = size / 4;
    for (uint32_t i = 0; i < count; i++) {
        int32_t sample;
        memcpy(&sample, data + i * 4, 4);
        float value = static_cast<float>(sample) / 2147483648.0f;
        memcpy(data + i * 4, &value, 4);
    }
}

}  // namespace

AudioDecodeStatus audio_decode_wav(const uint8_t* bytes, size_t size, bool float32, DecodedAudio* out) {
    if (size == 0 || size > static_cast<size_t>(INT32_MAX)) return AudioDecodeStatus::Unrecognised;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    if (!rw) return AudioDecodeStatus::OutOfMemory;
    SDL_AudioSpec spec;
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(rw, 1, &spec, &samples, &length)) return AudioDecodeStatus::Unrecognised;

    int bits = 0;
    bool convert = false;
    switch (spec.format) {
        case AUDIO_U8: bits = 8; break;
        case AUDIO_S16LSB: bits = 16; break;
        case AUDIO_F32LSB: bits = float32 ? 32 : 0; break;
        case AUDIO_S32LSB:
            bits = float32 ? 32 : 0;
            convert = true;
            break;
        default: break;
    }
    const uint32_t frame = static_cast<uint32_t>(spec.channels) * static_cast<uint32_t>(bits / 8);
    if (bits == 0 || (spec.channels != 1 && spec.channels != 2) || !audio_frequency_ok(spec.freq) ||
        length < frame || length > kAudioDecodedLimit) {
        SDL_FreeWAV(samples);
        return length > kAudioDecodedLimit ? AudioDecodeStatus::TooLong : AudioDecodeStatus::Unrecognised;
    }
    length -= length % frame;
    if (convert) convert_s32_to_float(samples, length);

    // SDL_FreeWAV is SDL_free, so the samples are handed on as they are.
    out->data = samples;
    out->size = length;
    out->bits = bits;
    out->channels = spec.channels;
    out->frequency = spec.freq;
    out->decoder = "wav";
    return AudioDecodeStatus::Decoded;
}
