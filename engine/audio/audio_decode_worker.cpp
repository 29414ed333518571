/*
 * Decodes sound files on one background thread and puts the samples into OpenAL buffers. Callers
 * build a job, submit it to a FIFO queue linked through job->next, and then poll or wait on its
 * done flag. The thread starts on the first submit and takes jobs one at a time. For each job it
 * stats and reads the file through the VFS, decodes it, uploads the samples and marks the job
 * done. Stopping sets a shared cancel flag that the running decode polls, joins the thread and
 * marks the jobs still queued as cancelled, so a later submit can start a new thread.
 */
#include "engine/audio/audio_decode_worker.hpp"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "engine/audio/audio_state.hpp"
#include "engine/logging/log.hpp"
#include "engine/files/vfs.hpp"

namespace {

// The queue, stopping and the done handshake are guarded by mutex. cancel is atomic because
// decoders read it without the lock. head and tail are both null when the queue is empty.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;      // new job or stop
    std::condition_variable finished;  // a job is done
    AudioDecodeJob* head = nullptr;
    AudioDecodeJob* tail = nullptr;
    bool stopping = false;
    std::atomic<bool> cancel{false};
    std::thread thread;
};

Worker& worker() {
    static Worker w;
    return w;
}

void upload(AudioDecodeJob* job, const DecodedAudio& audio) {
    ALenum format = audio_al_format(audio.bits, audio.channels);
    // A 32-bit sound finds format 0 when the device has no float formats. In that case, or with no
    // buffer, nothing is uploaded and job->uploaded is left as it was.
    if (!format || !job->buffer) return;
    alBufferData(job->buffer, format, audio.data, static_cast<ALsizei>(audio.size), audio.frequency);
    // The buffer's own size says whether OpenAL took the data; its error
    // state is shared with the simulation thread and proves nothing here.
    ALint stored = 0;
    alGetBufferi(job->buffer, AL_SIZE, &stored);
    job->uploaded = stored > 0;
    if (!job->uploaded) engine_log_warn("Audio", "OpenAL refused the samples of '%s'.", job->path);
}

// done is stored under the mutex, so a waiter that has just checked the predicate under the lock
// cannot miss this notification before it sleeps.
void finish(AudioDecodeJob* job) {
    std::lock_guard<std::mutex> lock(worker().mutex);
    job->done.store(true, std::memory_order_release);
    worker().finished.notify_all();
}

void worker_main() {
    Worker& w = worker();
    for (;;) {
        AudioDecodeJob* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            // The predicate guards against spurious wakeups. stopping is checked first, so jobs
            // still queued are abandoned rather than drained; stop then marks them cancelled.
            w.wake.wait(lock, [&] { return w.stopping || w.head; });
            if (w.stopping) return;
            job = w.head;
            w.head = job->next;
            if (!w.head) w.tail = nullptr;
            job->next = nullptr;
        }
        // Runs outside the lock, so submit and wait are not blocked for the whole length of a
        // decode.
        audio_decode_job_run(job, &w.cancel);
    }
}

}  // namespace

AudioDecodeJob* audio_decode_job_new(const char* path, bool float32, ALuint buffer) {
    auto* job = new AudioDecodeJob;
    job->path = SDL_strdup(path);
    job->float32 = float32;
    job->buffer = buffer;
    return job;
}

void audio_decode_job_free(AudioDecodeJob* job) {
    if (!job) return;
    SDL_free(job->path);
    delete job;
}

// Every path ends in finish, so a waiting caller always sees done. If the stat fails, file_size
// and file_mtime keep their earlier values.
void audio_decode_job_run(AudioDecodeJob* job, const std::atomic<bool>* cancel) {
    VfsStat stat{};
    if (job->path && vfs_stat(job->path, &stat)) {
        job->file_size = stat.file_size;
        job->file_mtime = stat.mod_time;
    }
    std::string bytes;
    std::string refusal;
    if (!job->path || !vfs_read_whole(job->path, &bytes, &refusal)) {
        job->status = AudioDecodeStatus::Unrecognised;
        if (!refusal.empty()) {
            engine_log_warn("Audio", "Can't play '%s': %s", job->path, refusal.c_str());
        } else {
            engine_log_warn("Audio", "Can't play '%s': the file can't be read.", job->path ? job->path : "");
        }
        finish(job);
        return;
    }
    DecodedAudio audio;
    job->status = audio_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), job->float32, cancel,
                               &audio);
    { std::string released = std::move(bytes); }
    if (job->status == AudioDecodeStatus::Decoded) {
        job->size = static_cast<int32_t>(audio.size);
        job->bits = audio.bits;
        job->channels = audio.channels;
        job->frequency = audio.frequency;
        job->decoder = audio.decoder;
        upload(job, audio);
        audio_decoded_free(&audio);
    } else if (job->status != AudioDecodeStatus::Cancelled) {
        engine_log_warn("Audio", "Can't play '%s': %s.", job->path, audio_decode_status_text(job->status));
    }
    finish(job);
}

// Returns false, without queueing the job, while a stop is in progress or when the thread cannot
// be created. cancel is cleared before a fresh thread starts because the last stop left it set.
bool audio_decode_worker_submit(AudioDecodeJob* job) {
    Worker& w = worker();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.stopping) return false;
    if (!w.thread.joinable()) {
        w.cancel.store(false);
        try {
            w.thread = std::thread(worker_main);
        } catch (...) {
            return false;
        }
    }
    job->next = nullptr;
    if (w.tail) {
        w.tail->next = job;
    } else {
        w.head = job;
    }
    w.tail = job;
    w.wake.notify_one();
    return true;
}

bool audio_decode_worker_wait(AudioDecodeJob* job, uint32_t ms) {
    // Fast path without the lock. Otherwise wait_for returns the predicate's value, so a timeout
    // gives false; a zero ms amounts to a single check.
    if (job->done.load(std::memory_order_acquire)) return true;
    Worker& w = worker();
    std::unique_lock<std::mutex> lock(w.mutex);
    return w.finished.wait_for(lock, std::chrono::milliseconds(ms),
                               [&] { return job->done.load(std::memory_order_acquire); });
}

void audio_decode_worker_stop() {
    Worker& w = worker();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stopping = true;
        // The running decode polls this flag between chunks and returns Cancelled, which lets the
        // join below finish promptly.
        w.cancel.store(true);
        w.wake.notify_all();
    }
    if (w.thread.joinable()) w.thread.join();
    std::lock_guard<std::mutex> lock(w.mutex);
    // These jobs never ran: each is marked Cancelled and done directly, without going through
    // finish.
    for (AudioDecodeJob* job = w.head; job;) {
        AudioDecodeJob* next = job->next;
        job->next = nullptr;
        job->status = AudioDecodeStatus::Cancelled;
        job->done.store(true, std::memory_order_release);
        job = next;
    }
    w.head = w.tail = nullptr;
    // Ready for a later start (tests start and stop the engine many times).
    w.stopping = false;
}
