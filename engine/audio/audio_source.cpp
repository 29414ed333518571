// Sources: creating them from requests, driving them once per step, and
// stopping them. The list of active sources is their only owner.
#include <SDL.h>

#include <cmath>
#include <new>

#include "engine/audio/audio_decode.hpp"
#include "engine/audio/audio_state.hpp"
#include "engine/logging/log.hpp"

namespace {

// Values a game may write that OpenAL would refuse with an error (and then
// keep the old value) or that would poison the mix: each has a harmless
// stand-in.
float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// NaN or a negative gain becomes 0, which is silence, and anything above 1000, +infinity included,
// becomes 1000. For example, -2 gives 0 and 5000 gives 1000.
float safe_gain(float gain) {
    if (std::isnan(gain) || gain < 0) return 0;
    return gain > 1000.0f ? 1000.0f : gain;
}

// NaN becomes 1 (normal speed) rather than 0. A negative pitch, -infinity included, becomes 0, and
// anything above 1000 becomes 1000.
float safe_pitch(float pitch) {
    if (std::isnan(pitch)) return 1;
    if (pitch < 0) return 0;
    return pitch > 1000.0f ? 1000.0f : pitch;
}

// Puts the source at the head of the active list, which is newest first, and counts it. Only fully
// created sources are linked, because audio_sync_end walks the list from this head.
void link_newest(AudioSource* source) {
    AudioEngine& engine = audio_state();
    source->newer = nullptr;
    source->older = engine.active_sources;
    if (engine.active_sources) engine.active_sources->newer = source;
    engine.active_sources = source;
    engine.active_count++;
}

// Removes a linked source in constant time. A source with no newer neighbour is the head, so the
// head moves to its older neighbour. The source must be linked, or the count goes wrong.
void unlink(AudioSource* source) {
    AudioEngine& engine = audio_state();
    if (source->newer) {
        source->newer->older = source->older;
    } else {
        engine.active_sources = source->older;
    }
    if (source->older) source->older->newer = source->newer;
    source->newer = source->older = nullptr;
    engine.active_count--;
}

bool is_dynamic(const AudioSource& source) { return source.input_kind == AUDIO_INPUT_DYNAMIC_PROCEDURAL; }

// A file source whose file is still decoding has no buffer yet.
bool waiting_for_file(const AudioSource& source) {
    return source.input_kind == AUDIO_INPUT_FILE && !source.file_attached;
}

// Position, gain, pitch and (except for streams) looping; OpenAL is told
// only what changed since it was last told.
void apply_properties(AudioSource* source) {
    // A non-finite coordinate falls back to the origin. The game's 2D y goes on OpenAL's third
    // axis, with height 0.
    const float x = finite_or(source->x, 0), y = finite_or(source->y, 0);
    const float gain = safe_gain(source->gain), pitch = safe_pitch(source->pitch);
    AudioSource::Applied& applied = source->applied;
    // The comparisons use the sanitised values, so a game that writes NaN every step is compared
    // against 0 and nothing is resent. Clearing applied.valid forces every property out on the
    // next call.
    if (!applied.valid || applied.x != x || applied.y != y) alSource3f(source->source, AL_POSITION, x, 0.0f, y);
    if (!applied.valid || applied.gain != gain) alSourcef(source->source, AL_GAIN, gain);
    if (!applied.valid || applied.pitch != pitch) alSourcef(source->source, AL_PITCH, pitch);
    // Dynamic sources never get AL_LOOPING; whether a stream goes on depends only on its producer.
    if (!is_dynamic(*source) && (!applied.valid || applied.looping != source->looping)) {
        alSourcei(source->source, AL_LOOPING, source->looping ? AL_TRUE : AL_FALSE);
    }
    applied = {true, x, y, gain, pitch, source->looping};
}

// The playtime rule: a requested position that differs from the current one
// is a seek. A negative or NaN request is not one; past the end a looping
// sound starts over and any other sound ends.
void apply_playtime(AudioSource* source) {
    // Streams cannot seek. A decoding file has no length yet, so its request waits in playtime
    // until attach_file.
    if (is_dynamic(*source) || waiting_for_file(*source)) return;
    float target = source->playtime;
    // A playtime that audio_update_source echoed back equals current_playtime and is not a seek;
    // only a value the game changed counts.
    if (std::isnan(target) || target < 0 || target == source->current_playtime) return;
    // Reaching the length counts as past it. For example, with length 2.5 and target 3, a looping
    // sound goes to 0 and any other goes to 2.5, which ends it.
    if (target >= source->length) target = source->looping ? 0.0f : source->length;
    // Both fields hold the clamped target, so the next call sees them equal and does not seek
    // again.
    source->playtime = target;
    source->current_playtime = target;
    if (!source->looping && target >= source->length) {
        // OpenAL refuses an offset at the very end; stopping is the same.
        source->at_end = true;
        alSourceStop(source->source);
        return;
    }
    // Only a position inside the sound reaches this line.
    alSourcef(source->source, AL_SEC_OFFSET, target);
}

// A finished source is skipped by audio_update_source and stopped by audio_sync_end at the end of
// the same step.
void mark_finished(AudioSource* source) {
    audio_state().trace.message("Marking source as finished.");
    source->finished = true;
}

// A frequency of 0 gives 0 seconds instead of a division by zero. For example, 22050 frames at
// 44100 Hz give 0.5 s. The division runs in double.
float seconds_of(int64_t frames, uint32_t frequency) {
    return frequency ? static_cast<float>(static_cast<double>(frames) / frequency) : 0.0f;
}

// Attaches a decoded file's buffer to its source.
void attach_file(AudioSource* source) {
    // Requires the entry to be Ready; the source's format and length come from it.
    AudioBuffer* file = source->file;
    alSourcei(source->source, AL_BUFFER, static_cast<ALint>(file->buffer));
    source->channels = file->channels;
    source->frequency = static_cast<uint32_t>(file->frequency);
    // Bytes per frame: 16-bit stereo gives 2 × 2 = 4, so 176400 bytes make 44100 frames, which is
    // 1.0 s at 44100 Hz. A zero frame size leaves the length at 0.
    const int32_t frame = file->channels * (file->bits / 8);
    source->length = frame > 0 ? seconds_of(file->size / frame, source->frequency) : 0.0f;
    source->file_attached = true;
    source->applied.valid = false;
}

bool procedural_request_ok(const AudioSource& request) {
    const AudioEngine& engine = audio_state();
    // Procedural samples are uploaded as 32-bit floats, so without float32 support every
    // procedural request is refused.
    if (!engine.float32_supported) return false;
    if (request.channels != 1 && request.channels != 2) return false;
    if (!audio_frequency_ok(request.frequency)) return false;
    if (request.input_kind == AUDIO_INPUT_STATIC_PROCEDURAL) {
        // sample_count counts floats across all channels. For example, one float in stereo makes 0
        // frames and is refused, while three make 1 frame.
        return request.samples && request.sample_count / request.channels > 0;
    }
    return request.producer != nullptr;
}

bool upload_static(AudioSource* source, const AudioSource& request) {
    // bytes covers whole frames only, so a trailing float that does not complete a frame is not
    // uploaded. The 64-bit product is checked against the limit before any narrowing.
    const int32_t frames = request.sample_count / request.channels;
    const int64_t bytes = int64_t{frames} * request.channels * 4;
    if (bytes > kAudioDecodedLimit) return false;
    alGenBuffers(1, &source->static_buffer);
    // A returned name of 0 means generation failed. On any false return, release_source deletes
    // whatever buffer was made.
    if (!source->static_buffer) return false;
    alBufferData(source->static_buffer, audio_al_format(32, request.channels), request.samples,
                 static_cast<ALsizei>(bytes), static_cast<ALsizei>(request.frequency));
    ALint stored = 0;
    // Reading the size back confirms the upload took; 0 means alBufferData kept nothing.
    alGetBufferi(source->static_buffer, AL_SIZE, &stored);
    if (stored <= 0) return false;
    alSourcei(source->source, AL_BUFFER, static_cast<ALint>(source->static_buffer));
    source->length = seconds_of(frames, request.frequency);
    return true;
}

// Releases what a source holds in OpenAL and in the cache.
void release_source(AudioSource* source) {
    // A source name of 0 means none was generated. Detaching the buffer first matters because
    // OpenAL refuses to delete a buffer still attached to a source.
    if (source->source) {
        alSourceStop(source->source);
        alSourcei(source->source, AL_BUFFER, 0);
        alDeleteSources(1, &source->source);
    }
    switch (source->input_kind) {
        case AUDIO_INPUT_DYNAMIC_PROCEDURAL:
            for (ALuint& buffer : source->stream_buffers) {
                if (buffer) alDeleteBuffers(1, &buffer);
            }
            break;
        case AUDIO_INPUT_STATIC_PROCEDURAL:
            if (source->static_buffer) alDeleteBuffers(1, &source->static_buffer);
            break;
        default:
            // The cache entry is never deleted here, only its count of attached sources drops. The
            // count went up at creation even while the file decoded.
            if (source->file) source->file->source_count--;
            break;
    }
    // The binding's hook runs while the source is still intact. Releasing the handle afterwards
    // makes the script side's handle stale.
    if (source->release_binding) source->release_binding(source);
    if (source->handle.kind != HandleKind::None) engine_handles().release(source->handle);
}

int refusals_logged = 0;

// Sounds that could not start because every OpenAL source was in use. The
// reason is given once per run; after that a burst of them becomes one line
// with its count at the end of the step, instead of one line per sound.
struct DroppedSources {
    bool explained = false;
    int since_report = 0;
};
DroppedSources dropped_sources;

// The first failure only logs the explanation and is not counted; each later one adds to the count
// reported at the end of the step.
void note_dropped_source() {
    if (!dropped_sources.explained) {
        dropped_sources.explained = true;
        ALCint mono = 0;
        ALCcontext* context = alcGetCurrentContext();
        ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
        // The device's mono source count goes into the message. With no device, or a count of 0,
        // the generic wording is used.
        if (device) alcGetIntegerv(device, ALC_MONO_SOURCES, 1, &mono);
        if (mono > 0) {
            engine_log_warn("Audio",
                            "Failed to generate an OpenAL source: the audio device plays at most %d sounds at once "
                            "(its source limit). Sounds started while that many play are not played; repeats of "
                            "this are counted per tick.",
                            static_cast<int>(mono));
        } else {
            engine_log_warn("Audio",
                            "Failed to generate an OpenAL source: the audio device's limit of sounds playing at once "
                            "(its source limit) is reached. Sounds started while it is reached are not played; "
                            "repeats of this are counted per tick.");
        }
        return;
    }
    dropped_sources.since_report++;
}

}  // namespace

// Called from audio_sync_end once per step; it resets the count so each report covers one step.
void audio_report_dropped_sources() {
    if (dropped_sources.since_report == 0) return;
    engine_log_warn("Audio", "Failed to generate an OpenAL source (source limit reached) (%d more times)",
                    dropped_sources.since_report);
    dropped_sources.since_report = 0;
}

// Returns nullptr when the engine is not running, the request is invalid, the file cannot play, or
// memory or OpenAL sources run out. A returned source belongs to the active list and must be ended
// with audio_stop_source.
AudioSource* audio_play_source(const AudioSource& request) {
    AudioEngine& engine = audio_state();
    if (!engine.running) return nullptr;
    AudioTraceScope scope(engine.trace, "audio_play_source");

    AudioBuffer* file = nullptr;
    switch (request.input_kind) {
        case AUDIO_INPUT_FILE:
            engine.trace.message("audio from a file");
            // The entry may still be Decoding; the source then waits for it.
            file = audio_cache_get(request.path, request.path_length);
            if (!file) return nullptr;
            break;
        case AUDIO_INPUT_STATIC_PROCEDURAL:
        case AUDIO_INPUT_DYNAMIC_PROCEDURAL:
            engine.trace.message(request.input_kind == AUDIO_INPUT_STATIC_PROCEDURAL ? "static procedural audio"
                                                                                     : "dynamic procedural audio");
            if (!procedural_request_ok(request)) {
                engine.trace.message("bogus params supplied");
                log_throttled(&refusals_logged, "Audio", LOG_LEVEL_WARN,
                              "Procedural sound refused: %d channels at %u Hz with %s.", request.channels,
                              request.frequency,
                              request.input_kind == AUDIO_INPUT_STATIC_PROCEDURAL
                                  ? (request.sample_count > 0 ? "too few samples" : "no samples")
                                  : "no producer");
                return nullptr;
            }
            break;
        default:
            engine.trace.message("unknown audio source input type?!");
            return nullptr;
    }

    // Copies every field of the request. The engine's own fields are reset below so that a request
    // cannot carry buffers, links or state into the source.
    auto* source = new (std::nothrow) AudioSource(request);
    if (!source) {
        engine.trace.message("Out of memory!");
        return nullptr;
    }
    source->newer = source->older = nullptr;
    // The caller's samples are only borrowed; upload_static copies them.
    source->samples = nullptr;  // the request's; copied below
    source->static_buffer = 0;
    source->file = nullptr;
    source->file_attached = false;
    source->stream_buffers[0] = source->stream_buffers[1] = 0;
    source->stream_frames[0] = source->stream_frames[1] = 0;
    source->streamed_seconds = 0;
    source->draining = false;
    source->length = 0;
    source->length_changed = false;
    source->current_playtime = 0;
    source->finished = false;
    source->at_end = false;
    source->applied = {};
    source->handle = Handle{};
    // Claiming the source in the current step keeps an audio_sync_end in the same step from
    // stopping it at once.
    source->kept_in_step = engine.sync_step;
    alGenSources(1, &source->source);
    if (!source->source) {
        // With no source generated, nothing else is held yet, so a plain delete suffices.
        // release_binding is not called, and the caller keeps what it bound.
        note_dropped_source();
        delete source;
        return nullptr;
    }

    bool ok = true;
    switch (source->input_kind) {
        case AUDIO_INPUT_DYNAMIC_PROCEDURAL:
            // Both buffers are filled before playing, so a stream starts with two queued and the
            // update loop refills them in turn.
            alGenBuffers(2, source->stream_buffers);
            if (!source->stream_buffers[0] || !source->stream_buffers[1]) {
                ok = false;
            } else if (!fill_procedural_buffer(source, source->stream_buffers[0])) {
                engine.trace.message("Failed to fill first procedural buffer!");
                // A producer that gives nothing at all yields a finished source that never plays.
                // It is not an error, and audio_sync_end stops it. Setting paused also keeps it
                // off the play call below.
                source->paused = true;
                source->finished = true;
            } else if (!fill_procedural_buffer(source, source->stream_buffers[1])) {
                engine.trace.message("Failed to fill second procedural buffer!");
                // Only one buffer is queued. Setting draining stops the update loop from
                // refilling, so the stream plays that buffer and ends.
                source->draining = true;
            }
            break;
        case AUDIO_INPUT_STATIC_PROCEDURAL:
            ok = upload_static(source, request);
            break;
        default:
            source->file = file;
            // From here the path points at the cache entry's copy; the request's borrowed path is
            // not kept.
            source->path = file->path;
            source->path_length = file->path_length;
            file->source_count++;
            // If the file is still decoding, audio_update_source attaches it later and then sets
            // length_changed.
            if (file->state == AudioBufferState::Ready) attach_file(source);
            break;
    }
    if (!ok) {
        // Without this, release_source would run the caller's hook on a source the caller never
        // received.
        source->release_binding = nullptr;  // the caller still owns what it bound
        release_source(source);
        delete source;
        return nullptr;
    }

    // Properties and the seek go first, so the sound starts with the requested gain and position.
    apply_properties(source);
    apply_playtime(source);
    // A paused or waiting source is started later by audio_update_source. A finished or at_end
    // source is never played.
    if (!source->paused && !source->at_end && !source->finished && !waiting_for_file(*source)) {
        alSourcePlay(source->source);
    }
    // The source is linked last, so a failed creation never enters the list.
    link_newest(source);
    return source;
}

// Returns false with nothing queued when the producer ends or gives no whole frame; callers treat
// false as the end of the stream.
bool fill_procedural_buffer(AudioSource* source, uint32_t buffer) {
    AudioEngine& engine = audio_state();
    AudioTraceScope scope(engine.trace, "fill_procedural_buffer");
    if (!engine.float32_supported) {
        engine.trace.message("uhoh, no float32 support!");
        return false;
    }
    if (!is_dynamic(*source)) {
        engine.trace.message("uhoh, not a procedural source!");
        return false;
    }
    int32_t count = 0;
    float* samples = source->producer(source->producer_context, &count);
    if (!samples) {
        engine.trace.message("Procedural callback returned NULL, we're done.");
        return false;
    }
    // count is in floats. For example, 1001 floats in stereo give 500 frames and the last float is
    // ignored. A zero or negative count gives 0 frames.
    int64_t frames = count > 0 ? count / source->channels : 0;
    // One buffer never exceeds the decoded limit, and samples past it are dropped.
    // procedural_request_ok guarantees that channels is 1 or 2 here.
    const int64_t most = kAudioDecodedLimit / (4 * source->channels);
    if (frames > most) frames = most;
    if (frames <= 0) {
        // An empty or unusable result is freed and handled like nullptr.
        SDL_free(samples);
        engine.trace.message("Procedural callback returned NULL, we're done.");
        return false;
    }
    alBufferData(buffer, audio_al_format(32, source->channels), samples,
                 static_cast<ALsizei>(frames * source->channels * 4), static_cast<ALsizei>(source->frequency));
    SDL_free(samples);
    // The frame count is stored in the buffer's slot, so when the buffer is unqueued its duration
    // can go into streamed_seconds. Any buffer other than the first uses slot 1.
    source->stream_frames[buffer == source->stream_buffers[0] ? 0 : 1] = static_cast<int32_t>(frames);
    alSourceQueueBuffers(source->source, 1, &buffer);
    return true;
}

void audio_update_source(AudioSource* source) {
    AudioEngine& engine = audio_state();
    // A finished source waits, untouched, for audio_sync_end to stop it.
    if (!source || source->finished) return;
    AudioTraceScope scope(engine.trace, "audio_update_source");

    if (waiting_for_file(*source)) {
        AudioBuffer* file = source->file;
        // A failed decode ends the source, and a file still decoding only takes properties. A
        // ready file is attached here, and length_changed tells the binding that the length is now
        // known.
        if (file->state == AudioBufferState::Failed) {
            mark_finished(source);
            return;
        }
        if (file->state == AudioBufferState::Decoding) {
            apply_properties(source);
            return;
        }
        attach_file(source);
        source->length_changed = true;
    }

    // Runs before the state is read, so a position requested while the file decoded is applied
    // now, before the sound first plays.
    apply_playtime(source);
    // Sought to its end: it ends now, like a sound that played to its end.
    // (Stopping a source that never played leaves it in its initial state,
    // which would otherwise never count as stopped.)
    if (source->at_end) {
        mark_finished(source);
        return;
    }
    apply_properties(source);
    ALint state = AL_INITIAL;
    alGetSourcei(source->source, AL_SOURCE_STATE, &state);

    if (source->paused) {
        if (state == AL_PLAYING) {
            alSourcePause(source->source);
            state = AL_PAUSED;
        } else if (state == AL_STOPPED) {
            mark_finished(source);
        }
    } else {
        // Each processed buffer is unqueued, its duration added, and then refilled and queued
        // again. Draining streams skip this, so their remaining queue plays out and they stop.
        if (is_dynamic(*source) && !source->draining) {
            ALint processed = 0;
            alGetSourcei(source->source, AL_BUFFERS_PROCESSED, &processed);
            for (; processed > 0; processed--) {
                ALuint buffer = 0;
                alSourceUnqueueBuffers(source->source, 1, &buffer);
                const int index = buffer == source->stream_buffers[0] ? 0 : 1;
                source->streamed_seconds += seconds_of(source->stream_frames[index], source->frequency);
                source->stream_frames[index] = 0;
                // On failure the buffer just unqueued stays empty; the other buffer, if still
                // queued, plays to its end.
                if (!fill_procedural_buffer(source, buffer)) {
                    engine.trace.message("Procedural buffer says stop. Marking source as draining so we don't queue more.");
                    source->draining = true;
                    break;
                }
                // A stopped source that just got a new buffer had run dry. Treating it as paused
                // makes the play call below restart it instead of finishing it.
                if (state == AL_STOPPED) {
                    engine.trace.message("Streaming source appears to have suffered buffer queue starvation.");
                    state = AL_PAUSED;
                }
            }
        }
        if ((state == AL_INITIAL || state == AL_PAUSED) && !source->at_end) {
            alSourcePlay(source->source);
            state = AL_PLAYING;
        } else if (state == AL_STOPPED) {
            mark_finished(source);
        }
    }

    // A source that has not started keeps the position it was sent to (its
    // offset is applied when it starts); a stopped one keeps its last.
    if (state == AL_PLAYING || state == AL_PAUSED) {
        ALfloat offset = 0;
        alGetSourcef(source->source, AL_SEC_OFFSET, &offset);
        // For a stream, OpenAL's offset covers only the buffers still queued, so the seconds
        // already unqueued are added. For example, 3.0 s unqueued plus a 0.25 s offset gives 3.25
        // s.
        source->current_playtime =
            is_dynamic(*source) ? static_cast<float>(source->streamed_seconds + offset) : offset;
        // Echoing the position into playtime keeps apply_playtime from treating it as a seek on
        // the next step.
        source->playtime = source->current_playtime;
    }
}

void audio_stop_source(AudioSource* source) {
    AudioEngine& engine = audio_state();
    if (!source) return;
    AudioTraceScope scope(engine.trace, "audio_stop_source");
    // The source is unlinked before it is freed, so a caller walking the list must save older
    // first, as audio_sync_end does. The pointer is invalid after this call.
    unlink(source);
    release_source(source);
    delete source;
}

float audio_source_reported_playtime(const AudioSource& source) {
    return waiting_for_file(source) ? source.playtime : source.current_playtime;
}

bool audio_source_length_known(const AudioSource& source) { return !waiting_for_file(source); }
