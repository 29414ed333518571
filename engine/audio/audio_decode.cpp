/*
 * Turns a whole sound file held in memory into raw samples by offering the bytes to the WAV, Ogg
 * Vorbis and MP3 decoders in that order; the first one that does not answer Unrecognised decides
 * the result. The other helpers act on what a decoder filled in: checking a sample rate, releasing
 * the samples, measuring their length in seconds and naming a status for the log.
 */
#include "engine/audio/audio_decode.hpp"

#include <SDL.h>

#include <cmath>

bool audio_frequency_ok(double frequency) {
    return std::isfinite(frequency) && frequency >= kAudioMinFrequency && frequency <= kAudioMaxFrequency;
}

AudioDecodeStatus audio_decode(const uint8_t* bytes, size_t size, bool float32, const std::atomic<bool>* cancel,
                               DecodedAudio* out) {
    *out = DecodedAudio{};
    // out is cleared before this check, so a refused call still leaves an empty DecodedAudio that
    // audio_decoded_free accepts.
    if (!bytes || size == 0) return AudioDecodeStatus::Unrecognised;
    AudioDecodeStatus status = audio_decode_wav(bytes, size, float32, out);
    if (status != AudioDecodeStatus::Unrecognised) return status;
    status = audio_decode_ogg(bytes, size, cancel, out);
    if (status != AudioDecodeStatus::Unrecognised) return status;
    // The MP3 decoder only produces 32-bit float samples, so without float support it is not
    // tried.
    if (!float32) return AudioDecodeStatus::Unrecognised;
    return audio_decode_mp3(bytes, size, cancel, out);
}

void audio_decoded_free(DecodedAudio* audio) {
    SDL_free(audio->data);
    *audio = DecodedAudio{};
}

double audio_decoded_seconds(const DecodedAudio& audio) {
    // Bytes per frame: stereo 16-bit gives 2 * 2 = 4, so 176400 bytes at 44100 Hz is 44100 frames,
    // or 1.0 second. The integer division drops a partial trailing frame.
    const uint32_t frame = static_cast<uint32_t>(audio.channels) * static_cast<uint32_t>(audio.bits / 8);
    if (frame == 0 || audio.frequency <= 0) return 0.0;
    return static_cast<double>(audio.size / frame) / audio.frequency;
}

const char* audio_decode_status_text(AudioDecodeStatus status) {
    switch (status) {
        case AudioDecodeStatus::Decoded: return "decoded";
        case AudioDecodeStatus::Unrecognised: return "unsupported or corrupted audio file";
        case AudioDecodeStatus::TooLong: return "too long to hold decoded";
        case AudioDecodeStatus::OutOfMemory: return "out of memory";
        case AudioDecodeStatus::Cancelled: return "cancelled";
    }
    // Only reached for a value outside the listed enumerators, such as an integer cast to the
    // enum.
    return "unknown";
}
