// Ogg Vorbis through stb_vorbis, decoded frame by frame into signed 16-bit
// samples, so a long file can be cancelled and a hostile one is cut off at
// the size limit instead of being decoded without end.
#include "engine/audio/audio_decode.hpp"
#include "engine/audio/sample_growth.hpp"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace {

// Room for one more decoded frame: Vorbis blocks give at most 4096 samples
// per channel.
constexpr size_t kFrameSamples = 4096;

}  // namespace

AudioDecodeStatus audio_decode_ogg(const uint8_t* bytes, size_t size, const std::atomic<bool>* cancel,
                                   DecodedAudio* out) {
    if (size < 4 || size > static_cast<size_t>(INT32_MAX)) return AudioDecodeStatus::Unrecognised;
    int error = 0;
    stb_vorbis* vorbis = stb_vorbis_open_memory(bytes, static_cast<int>(size), &error, nullptr);
    if (!vorbis) return AudioDecodeStatus::Unrecognised;
    stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    const int channels = info.channels;
    if ((channels != 1 && channels != 2) || !audio_frequency_ok(info.sample_rate)) {
        stb_vorbis_close(vorbis);
        return AudioDecodeStatus::Unrecognised;
    }

    SampleGrowth growth;
    const size_t room = kFrameSamples * static_cast<size_t>(channels) * sizeof(short);
    AudioDecodeStatus status = AudioDecodeStatus::Decoded;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            status = AudioDecodeStatus::Cancelled;
            break;
        }
        status = sample_growth_reserve(&growth, room);
        if (status != AudioDecodeStatus::Decoded) break;
        auto* tail = reinterpret_cast<short*>(growth.data + growth.used);
        int frames = stb_vorbis_get_frame_short_interleaved(vorbis, channels, tail,
                                                            static_cast<int>(kFrameSamples) * channels);
        if (frames <= 0) break;
        growth.used += static_cast<size_t>(frames) * static_cast<size_t>(channels) * sizeof(short);
    }
    stb_vorbis_close(vorbis);

    if (status == AudioDecodeStatus::Decoded && growth.used == 0) status = AudioDecodeStatus::Unrecognised;
    if (status != AudioDecodeStatus::Decoded) {
        sample_growth_free(&growth);
        return status;
    }
    sample_growth_release_to(&growth, out);
    out->bits = 16;
    out->channels = channels;
    out->frequency = static_cast<int>(info.sample_rate);
    out->decoder = "ogg";
    return AudioDecodeStatus::Decoded;
}
