// Fuzz target: sound file bytes through the decoders in the engine's order
// (WAV, Ogg Vorbis, MP3). Any crash, sanitizer report or abort is a find.
#include <cstddef>
#include <cstdint>

#include "engine/audio/audio_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodedAudio audio;
    if (audio_decode(data, size, true, nullptr, &audio) == AudioDecodeStatus::Decoded) {
        // Touch the whole result so a short buffer shows up.
        uint8_t sum = 0;
        for (uint32_t i = 0; i < audio.size; i++) sum = static_cast<uint8_t>(sum + audio.data[i]);
        asm volatile("" : : "r"(sum));
        audio_decoded_free(&audio);
    }
    return 0;
}
