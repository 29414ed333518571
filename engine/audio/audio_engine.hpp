// The audio engine: plays sound files, ready sample arrays and sample
// producers through OpenAL. It never decides what plays; once per
// simulation step the script binding reconciles the live sources with the
// game's audio hash through the functions below. Everything here runs on
// the simulation thread, except audio_init and audio_quit (main thread,
// while the simulation thread does not run).
#pragma once

#include <cstdint>

#include "engine/core/handle_table.hpp"

struct AudioBuffer;

enum AudioInputKind : int32_t {
    AUDIO_INPUT_FILE = 0,
    AUDIO_INPUT_STATIC_PROCEDURAL = 1,
    AUDIO_INPUT_DYNAMIC_PROCEDURAL = 2,
};

// A producer of streamed samples: returns `*count` floats allocated with
// SDL_malloc (interleaved when stereo), which the engine uploads and frees,
// or nullptr when there is no more sound.
using AudioProducer = float* (*)(void* context, int32_t* count);

// One playing, paused or finishing sound. The same record, filled by the
// caller and otherwise zeroed (audio_request), is the request that
// audio_play_source copies into a new source.
struct AudioSource {
    int32_t input_kind = AUDIO_INPUT_FILE;

    // File kind: the path (in a request borrowed, path_length bytes that may
    // hold any byte but NUL; in a source the cache entry's own copy) and the
    // cache entry.
    const char* path = nullptr;
    uint32_t path_length = 0;
    AudioBuffer* file = nullptr;
    bool file_attached = false;  // the file's buffer is on the source (not while it decodes)
    // Static kind: the samples (request only; copied into static_buffer).
    const float* samples = nullptr;
    int32_t sample_count = 0;  // floats, all channels together
    uint32_t static_buffer = 0;
    // Dynamic kind: the producer and its two buffers taking turns.
    AudioProducer producer = nullptr;
    void* producer_context = nullptr;
    bool draining = false;  // the producer said stop; nothing more is queued
    uint32_t stream_buffers[2] = {0, 0};
    int32_t stream_frames[2] = {0, 0};  // sample frames queued in each
    double streamed_seconds = 0;        // played from buffers already unqueued

    // Belongs to the script binding: what it keeps alive for the source,
    // released through release_binding when the source stops.
    void* binding = nullptr;
    void (*release_binding)(AudioSource* source) = nullptr;
    // The script-side handle naming this source; it goes stale when the
    // source stops.
    Handle handle;

    int32_t channels = 0;    // 1 or 2 (input for procedural kinds)
    uint32_t frequency = 0;  // Hz (input for procedural kinds)
    float length = 0;        // seconds; 0 for dynamic sources and while a file decodes
    bool length_changed = false;  // length became known after creation; the binding clears it

    float x = 0, y = 0;
    float gain = 1;
    float pitch = 1;
    float playtime = 0;          // requested position
    float current_playtime = 0;  // position last set or read back
    bool looping = false;
    bool paused = false;
    bool finished = false;

    uint32_t source = 0;  // OpenAL source name
    AudioSource* newer = nullptr;
    AudioSource* older = nullptr;

    // Engine bookkeeping.
    bool at_end = false;          // sought to the end: stopped, never restarted
    uint32_t kept_in_step = 0;    // the synchronisation step that last claimed it
    struct Applied {
        bool valid = false;
        float x = 0, y = 0, gain = 0, pitch = 0;
        bool looping = false;
    } applied;                    // what OpenAL was last told
};

bool audio_init();
void audio_quit();
bool audio_is_running();
// True when sound goes to a silent device because no real one opened.
bool audio_is_silent();

AudioSource* audio_play_source(const AudioSource& request);
// Logs how many sounds could not start since the last call because the
// device's source limit was reached (nothing when none); once per step.
void audio_report_dropped_sources();
void audio_update_source(AudioSource* source);
void audio_stop_source(AudioSource* source);
bool fill_procedural_buffer(AudioSource* source, uint32_t buffer);

// The position to report to the game: the requested one while a file is
// still decoding (so the seek happens once it is ready), else the current.
float audio_source_reported_playtime(const AudioSource& source);

// False while a file source's file is still decoding: its length is not
// known yet (and is reported to the game as nil, never as 0).
bool audio_source_length_known(const AudioSource& source);

// One reconciliation step: begin (advances a silent device and finishes
// decodes that completed), claim each source that stays (false when it was
// claimed already in this step: a second entry sharing the handle is then
// new), end (stops every source not claimed).
void audio_sync_begin();
bool audio_sync_keep(AudioSource* source);
void audio_sync_end();

// For tests and diagnostics.
int audio_active_source_count();
int audio_cached_buffer_count();
AudioSource* audio_newest_source();
