// Ogg Vorbis through the reference decoder (libvorbisfile), read from memory
// chunk by chunk into signed 16-bit samples, so a long file can be cancelled
// and a hostile one is cut off at the size limit. (stb_vorbis writes out of
// bounds on crafted comment headers, among other known faults; this decoder
// is the one that has been fuzzed for years.)
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

#include "engine/audio/audio_decode.hpp"
#include "engine/audio/sample_growth.hpp"

namespace {

// One read asks for up to 4096 samples per channel.
constexpr size_t kChunkFrames = 4096;
// A stream that keeps reporting holes without giving samples is given up.
constexpr int kMostFailedReads = 64;

struct MemoryFile {
    const uint8_t* bytes;
    size_t size;
    size_t position;
};

size_t read_memory(void* destination, size_t size, size_t count, void* source) {
    auto* file = static_cast<MemoryFile*>(source);
    if (size == 0) return 0;
    size_t items = (file->size - file->position) / size;
    if (items > count) items = count;
    memcpy(destination, file->bytes + file->position, items * size);
    file->position += items * size;
    return items;
}

int seek_memory(void* source, ogg_int64_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(file->position)
                                                                     : static_cast<ogg_int64_t>(file->size);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(file->size)) return -1;
    file->position = static_cast<size_t>(target);
    return 0;
}

long tell_memory(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->position); }

}  // namespace

AudioDecodeStatus audio_decode_ogg(const uint8_t* bytes, size_t size, const std::atomic<bool>* cancel,
                                   DecodedAudio* out) {
    if (size < 4 || memcmp(bytes, "OggS", 4) != 0) return AudioDecodeStatus::Unrecognised;
    MemoryFile file{bytes, size, 0};
    const ov_callbacks callbacks{read_memory, seek_memory, nullptr, tell_memory};
    OggVorbis_File vorbis;
    if (ov_open_callbacks(&file, &vorbis, nullptr, 0, callbacks) < 0) return AudioDecodeStatus::Unrecognised;
    const vorbis_info* info = ov_info(&vorbis, -1);
    const int channels = info ? info->channels : 0;
    const long rate = info ? info->rate : 0;
    if ((channels != 1 && channels != 2) || !audio_frequency_ok(static_cast<double>(rate))) {
        ov_clear(&vorbis);
        return AudioDecodeStatus::Unrecognised;
    }

    SampleGrowth growth;
    const size_t room = kChunkFrames * static_cast<size_t>(channels) * sizeof(int16_t);
    AudioDecodeStatus status = AudioDecodeStatus::Decoded;
    int failed_reads = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            status = AudioDecodeStatus::Cancelled;
            break;
        }
        status = sample_growth_reserve(&growth, room);
        if (status != AudioDecodeStatus::Decoded) break;
        int section = 0;
        long got = ov_read(&vorbis, reinterpret_cast<char*>(growth.data + growth.used), static_cast<int>(room),
                           0 /* little-endian */, 2, 1 /* signed */, &section);
        if (got == 0) break;
        if (got < 0) {
            // A hole in the data: skipped, unless nothing but holes follow.
            if (got == OV_HOLE && ++failed_reads < kMostFailedReads) continue;
            break;
        }
        // A chained stream that changes its shape ends the sound there.
        const vorbis_info* now = ov_info(&vorbis, section);
        if (!now || now->channels != channels || now->rate != rate) break;
        failed_reads = 0;
        growth.used += static_cast<size_t>(got);
    }
    ov_clear(&vorbis);

    return sample_growth_finish(&growth, status, 16, channels, static_cast<int>(rate), "ogg", out);
}
