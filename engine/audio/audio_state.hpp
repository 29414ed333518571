// The audio engine's own records, shared by its files and nobody else.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>

#include "engine/audio/audio_engine.hpp"
#include "engine/audio/audio_trace.hpp"

struct AudioDecodeJob;

enum class AudioBufferState : int32_t {
    Decoding,  // a decode job is on its way; sources wait
    Ready,     // buffer holds the samples (0 when generating it failed)
    Failed,    // no decoder took the file as it was (failed_* tell how it was)
};

// One file, decoded once per distinct path and kept until shutdown.
struct AudioBuffer {
    char* path = nullptr;  // owned; the cache key, compared byte for byte
    uint32_t path_length = 0;
    ALuint buffer = 0;
    int32_t source_count = 0;  // file sources attached now
    int32_t size = 0;          // bytes uploaded
    int32_t bits = 0;
    int32_t channels = 0;
    int32_t frequency = 0;
    AudioBufferState state = AudioBufferState::Decoding;
    AudioDecodeJob* job = nullptr;  // while decoding
    // The file's size and modification time when it failed (-1: missing);
    // a play after the file changed tries again, others fail quietly.
    int64_t failed_size = -1;
    int64_t failed_mtime = -1;
    AudioBuffer* next = nullptr;  // older entry
};

struct AudioEngine {
    bool running = false;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool silent = false;  // a loopback device rendered into nothing each step
    bool float32_supported = false;
    ALenum format_mono_float32 = 0;
    ALenum format_stereo_float32 = 0;
    AudioBuffer* buffer_cache = nullptr;   // newest first
    AudioSource* active_sources = nullptr; // newest first
    int active_count = 0;
    int decoding_count = 0;  // cache entries waiting for their job
    AudioTrace trace{};
    uint32_t sync_step = 0;
};

AudioEngine& audio_state();

// The OpenAL format for decoded or procedural samples; 0 when unsupported.
ALenum audio_al_format(int bits, int channels);

// ---- Buffer cache (audio_cache.cpp) ----------------------------------------

// The cache entry for a path: an existing one, or a new one whose decode has
// begun (and, when it finished quickly, ended). nullptr when the path cannot
// play: it failed before and the file has not changed since, or it has no
// OpenAL buffer.
AudioBuffer* audio_cache_get(const char* path, uint32_t path_length);
// Takes in decodes that have completed.
void audio_cache_poll();
// Stops the decoder and deletes every entry and its buffer.
void audio_cache_free_all();

// ---- Silent device (audio_device.cpp) --------------------------------------

// Renders the time passed since the last call into a discarded buffer, so
// sources on the silent device advance and finish as they would when heard.
void audio_device_advance_silent();
