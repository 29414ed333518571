// Sound files decoded whole into samples OpenAL takes as they are. The
// decoders never trust the file: each one refuses what it cannot read, and
// the result is bounded in size, channels and rate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Decoded samples, interleaved left first when stereo. data comes from
// SDL_malloc and is released with audio_decoded_free.
struct DecodedAudio {
    uint8_t* data = nullptr;
    uint32_t size = 0;  // bytes
    int bits = 0;       // 8 (unsigned), 16 (signed) or 32 (float)
    int channels = 0;   // 1 or 2
    int frequency = 0;  // Hz
    const char* decoder = "";  // "wav", "ogg" or "mp3"
};

enum class AudioDecodeStatus {
    Decoded,
    Unrecognised,  // not a sound this engine reads, or too damaged to hold any
    TooLong,       // more samples than kAudioDecodedLimit
    OutOfMemory,
    Cancelled,
};

// The most decoded sample bytes one file may produce. OpenAL takes sizes as
// a signed 32-bit count; a few seconds of a hostile file (long runs of
// silent Vorbis packets, say) could otherwise ask for gigabytes.
constexpr uint32_t kAudioDecodedLimit = uint32_t{1} << 30;

// Rates outside this range are refused, for files and procedural sound alike.
constexpr int kAudioMinFrequency = 1;
constexpr int kAudioMaxFrequency = 384000;

bool audio_frequency_ok(double frequency);

// Tries WAV, Ogg Vorbis and MP3, in that order whatever the name of the file
// the bytes came from. Without float support (float32 false) float WAV and
// MP3 are skipped. cancel, when given, is polled between decoded chunks.
AudioDecodeStatus audio_decode(const uint8_t* bytes, size_t size, bool float32, const std::atomic<bool>* cancel,
                               DecodedAudio* out);

// The single formats; the same contract as audio_decode.
AudioDecodeStatus audio_decode_wav(const uint8_t* bytes, size_t size, bool float32, DecodedAudio* out);
AudioDecodeStatus audio_decode_ogg(const uint8_t* bytes, size_t size, const std::atomic<bool>* cancel,
                                   DecodedAudio* out);
AudioDecodeStatus audio_decode_mp3(const uint8_t* bytes, size_t size, const std::atomic<bool>* cancel,
                                   DecodedAudio* out);

void audio_decoded_free(DecodedAudio* audio);

// The duration of decoded samples in seconds.
double audio_decoded_seconds(const DecodedAudio& audio);

// Why a file was refused, for the log line.
const char* audio_decode_status_text(AudioDecodeStatus status);
