// Decoded files, one entry per distinct path string, kept until shutdown and
// shared by every source that plays the path.
#include <SDL.h>

#include <cstring>

#include "engine/audio/audio_decode_worker.hpp"
#include "engine/audio/audio_state.hpp"
#include "engine/logging/log.hpp"
#include "engine/files/vfs.hpp"

namespace {

// How long a step waits for a new file: short sounds are ready well within
// it and start in the step that asked for them; a long file keeps decoding
// while the game runs on, and its sound starts in the step it is ready.
constexpr uint32_t kDecodeWaitMs = 6;

AudioBuffer* find(const char* path, uint32_t length) {
    for (AudioBuffer* entry = audio_state().buffer_cache; entry; entry = entry->next) {
        if (entry->path_length == length && memcmp(entry->path, path, length) == 0) return entry;
    }
    return nullptr;
}

const char* loaded_message(const char* decoder) {
    if (strcmp(decoder, "ogg") == 0) return "Loaded an .ogg file";
    if (strcmp(decoder, "mp3") == 0) return "Loaded an .mp3 file";
    return "Loaded a .wav file";
}

void take_result(AudioBuffer* entry) {
    AudioEngine& engine = audio_state();
    AudioDecodeJob* job = entry->job;
    entry->job = nullptr;
    engine.decoding_count--;
    if (job->status == AudioDecodeStatus::Decoded) {
        entry->state = AudioBufferState::Ready;
        entry->size = job->size;
        entry->bits = job->bits;
        entry->channels = job->channels;
        entry->frequency = job->frequency;
        engine.trace.message(loaded_message(job->decoder));
        if (!job->uploaded) {
            // Kept with no buffer: this play goes on silently, later ones fail.
            if (entry->buffer) alDeleteBuffers(1, &entry->buffer);
            entry->buffer = 0;
        }
    } else {
        entry->state = AudioBufferState::Failed;
        entry->failed_size = job->file_size;
        entry->failed_mtime = job->file_mtime;
        if (entry->buffer) alDeleteBuffers(1, &entry->buffer);
        entry->buffer = 0;
    }
    audio_decode_job_free(job);
}

// Starts decoding the entry's file (again).
void begin_decode(AudioBuffer* entry) {
    AudioEngine& engine = audio_state();
    AudioTraceScope scope(engine.trace, "cachenew_buffer");
    engine.trace.message("Load new audio file:");
    engine.trace.message(entry->path);
    // Judged by the name alone: the error state is shared with the decoder.
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    entry->buffer = buffer;
    entry->state = AudioBufferState::Decoding;
    if (!buffer) {
        engine.trace.message("Failed to generate AL buffer!");
        engine_log_warn("Audio", "Failed to generate AL buffer for '%s'.", entry->path);
        entry->state = AudioBufferState::Ready;
        return;
    }
    engine.trace.buffer_label(buffer, entry->path);
    // A missing file is known at once; reading and decoding can take long.
    VfsStat stat{};
    if (!vfs_stat(entry->path, &stat)) {
        engine_log_warn("Audio", "Can't play '%s': no such file.", entry->path);
        alDeleteBuffers(1, &entry->buffer);
        entry->buffer = 0;
        entry->state = AudioBufferState::Failed;
        entry->failed_size = entry->failed_mtime = -1;
        return;
    }
    entry->job = audio_decode_job_new(entry->path, engine.float32_supported, buffer);
    engine.decoding_count++;
    if (!audio_decode_worker_submit(entry->job)) audio_decode_job_run(entry->job, nullptr);
    if (audio_decode_worker_wait(entry->job, kDecodeWaitMs)) take_result(entry);
}

bool file_changed_since_failure(const AudioBuffer& entry) {
    VfsStat stat{};
    if (!vfs_stat(entry.path, &stat)) return entry.failed_size != -1;
    return stat.file_size != entry.failed_size || stat.mod_time != entry.failed_mtime;
}

}  // namespace

AudioBuffer* audio_cache_get(const char* path, uint32_t path_length) {
    AudioEngine& engine = audio_state();
    // A NUL inside would make the file system read another path than the key.
    if (!path || path_length == 0 || memchr(path, '\0', path_length)) return nullptr;
    AudioBuffer* entry = find(path, path_length);
    if (entry) {
        if (entry->job && entry->job->done.load(std::memory_order_acquire)) take_result(entry);
        if (entry->state == AudioBufferState::Failed) {
            if (!file_changed_since_failure(*entry)) return nullptr;
            begin_decode(entry);
            return entry->state == AudioBufferState::Failed ? nullptr : entry;
        }
        if (entry->state == AudioBufferState::Ready && entry->buffer == 0) {
            engine.trace.message("get_buffer failed!");
            return nullptr;
        }
        return entry;
    }

    entry = new (std::nothrow) AudioBuffer;
    char* copy = static_cast<char*>(SDL_malloc(path_length + 1));
    if (!entry || !copy) {
        delete entry;
        SDL_free(copy);
        return nullptr;
    }
    memcpy(copy, path, path_length);
    copy[path_length] = '\0';
    entry->path = copy;
    entry->path_length = path_length;
    entry->next = engine.buffer_cache;
    engine.buffer_cache = entry;
    begin_decode(entry);
    if (entry->state == AudioBufferState::Failed) {
        engine.trace.message("Unsupported or corrupted audio file.");
        engine.trace.message("get_buffer failed!");
        return nullptr;
    }
    return entry;
}

void audio_cache_poll() {
    AudioEngine& engine = audio_state();
    if (engine.decoding_count == 0) return;
    for (AudioBuffer* entry = engine.buffer_cache; entry; entry = entry->next) {
        if (entry->job && entry->job->done.load(std::memory_order_acquire)) take_result(entry);
    }
}

void audio_cache_free_all() {
    AudioEngine& engine = audio_state();
    audio_decode_worker_stop();
    while (AudioBuffer* entry = engine.buffer_cache) {
        engine.buffer_cache = entry->next;
        if (entry->job) {
            // The worker has ended: the job is done or was never started.
            audio_decode_job_free(entry->job);
            entry->job = nullptr;
        }
        if (entry->buffer) alDeleteBuffers(1, &entry->buffer);
        SDL_free(entry->path);
        delete entry;
    }
    engine.decoding_count = 0;
}
