// WAV through SDL's loader, reading from memory.
#include <SDL.h>

#include <cstring>
#include <string>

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

uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void write_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// SDL allocates a chunk's declared length before reading it, so a file of a
// few hundred bytes could claim gigabytes. Every chunk must fit in the file:
// a data chunk cut short (a truncated file) is declared as long as what is
// there, and a cut chunk after the data is dropped, in a copy. False when
// the file cannot be made to fit.
bool make_chunks_fit(const uint8_t* bytes, size_t size, std::string* patched) {
    // SDL also takes a file that starts at "WAVE", without the RIFF header.
    const bool riff = size >= 12 && memcmp(bytes, "RIFF", 4) == 0 && memcmp(bytes + 8, "WAVE", 4) == 0;
    const bool bare = size >= 4 && memcmp(bytes, "WAVE", 4) == 0;
    if (!riff && !bare) return true;
    bool seen_data = false;
    size_t offset = riff ? 12 : 4;
    while (offset + 8 <= size) {
        const bool data = memcmp(bytes + offset, "data", 4) == 0;
        const uint32_t length = read_u32(bytes + offset + 4);
        const size_t room = size - offset - 8;
        if (length > room) {
            if (!data && !seen_data) return false;
            const size_t kept = data ? size : offset;
            patched->assign(reinterpret_cast<const char*>(bytes), kept);
            auto* copy = reinterpret_cast<uint8_t*>(patched->data());
            if (data) write_u32(copy + offset + 4, static_cast<uint32_t>(room));
            if (riff) write_u32(copy + 4, static_cast<uint32_t>(kept - 8));
            return true;
        }
        seen_data = seen_data || data;
        offset += 8 + size_t{length} + (length & 1);
    }
    return true;
}

}  // namespace

AudioDecodeStatus audio_decode_wav(const uint8_t* bytes, size_t size, bool float32, DecodedAudio* out) {
    if (size == 0 || size > static_cast<size_t>(INT32_MAX)) return AudioDecodeStatus::Unrecognised;
    std::string patched;
    if (!make_chunks_fit(bytes, size, &patched)) return AudioDecodeStatus::Unrecognised;
    if (!patched.empty()) {
        bytes = reinterpret_cast<const uint8_t*>(patched.data());
        size = patched.size();
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    if (!rw) return AudioDecodeStatus::OutOfMemory;
    SDL_AudioSpec layout;
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(rw, 1, &layout, &samples, &length)) return AudioDecodeStatus::Unrecognised;

    int bits = 0;
    bool convert = false;
    switch (layout.format) {
        case AUDIO_U8: bits = 8; break;
        case AUDIO_S16LSB: bits = 16; break;
        case AUDIO_F32LSB: bits = float32 ? 32 : 0; break;
        case AUDIO_S32LSB:
            bits = float32 ? 32 : 0;
            convert = true;
            break;
        default: break;
    }
    const uint32_t frame = static_cast<uint32_t>(layout.channels) * static_cast<uint32_t>(bits / 8);
    if (bits == 0 || (layout.channels != 1 && layout.channels != 2) || !audio_frequency_ok(layout.freq) ||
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
    out->channels = layout.channels;
    out->frequency = layout.freq;
    out->decoder = "wav";
    return AudioDecodeStatus::Decoded;
}
