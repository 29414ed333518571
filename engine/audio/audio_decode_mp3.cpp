// MP3 through libmpg123, decoded to 32-bit float. The whole file is fed at
// once; reading stops at the end of the data, at the first error after some
// sound came out, or where the stream changes its format mid-way.
#include <mpg123.h>

#include <mutex>

#include "engine/audio/audio_decode.hpp"
#include "engine/audio/sample_growth.hpp"

namespace {

// One chunk of output: 4096 float samples, whatever the channel count.
constexpr size_t kChunkBytes = 4096 * sizeof(float);

// Needed by libraries before 1.27 and harmless after; once per process.
void init_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// Float output only, at any rate the library decodes, mono or stereo.
bool configure(mpg123_handle* handle) {
    if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK) return false;
    if (mpg123_format_none(handle) != MPG123_OK) return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; i++) {
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    return true;
}

}  // namespace

AudioDecodeStatus audio_decode_mp3(const uint8_t* bytes, size_t size, const std::atomic<bool>* cancel,
                                   DecodedAudio* out) {
    if (size == 0) return AudioDecodeStatus::Unrecognised;
    init_library_once();
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return AudioDecodeStatus::OutOfMemory;
    if (!configure(handle) || mpg123_open_feed(handle) != MPG123_OK ||
        mpg123_feed(handle, bytes, size) != MPG123_OK) {
        mpg123_delete(handle);
        return AudioDecodeStatus::Unrecognised;
    }

    SampleGrowth growth;
    AudioDecodeStatus status = AudioDecodeStatus::Decoded;
    long rate = 0;
    int channels = 0;
    bool have_format = false;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            status = AudioDecodeStatus::Cancelled;
            break;
        }
        status = sample_growth_reserve(&growth, kChunkBytes);
        if (status != AudioDecodeStatus::Decoded) break;
        size_t done = 0;
        int result = mpg123_read(handle, growth.data + growth.used, kChunkBytes, &done);
        if (result == MPG123_NEW_FORMAT) {
            long new_rate = 0;
            int new_channels = 0, encoding = 0;
            if (mpg123_getformat(handle, &new_rate, &new_channels, &encoding) != MPG123_OK) break;
            if (have_format && (new_rate != rate || new_channels != channels)) break;
            if (encoding != MPG123_ENC_FLOAT_32) break;
            rate = new_rate;
            channels = new_channels;
            have_format = true;
        }
        if (have_format) growth.used += done;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        if (result == MPG123_OK && done == 0) break;
    }
    mpg123_delete(handle);

    if (status == AudioDecodeStatus::Decoded &&
        (!have_format || (channels != 1 && channels != 2) || !audio_frequency_ok(static_cast<double>(rate)))) {
        status = AudioDecodeStatus::Unrecognised;
    }
    return sample_growth_finish(&growth, status, 32, channels, static_cast<int>(rate), "mp3", out);
}
