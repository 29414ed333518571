// The one OpenAL device and context: opened at boot, closed at shutdown.
// Without a usable device the engine plays on a silent one, so games run
// and their sounds advance and end just the same.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <SDL.h>

#include "engine/audio/audio_state.hpp"
#include "engine/logging/log.hpp"

namespace {

// The silent device renders in steps of at most this many frames.
constexpr int kSilentChunkFrames = 1024;
// The silent device's fixed rate, also used to turn elapsed seconds into frames.
// kSilentMaxCatchUpFrames is 44100 / 4 = 11025 frames, a quarter of a second.
constexpr int kSilentFrequency = 44100;
// After a long stall the silent device catches up at most this far, as a
// real device would drop what it could not play in time.
constexpr uint64_t kSilentMaxCatchUpFrames = kSilentFrequency / 4;

struct SilentClock {
    LPALCRENDERSAMPLESSOFT render = nullptr;
    uint64_t last_counter = 0;
    // Carries the fraction of a frame left over from one advance to the next.
    double pending_frames = 0;
    // Interleaved stereo floats, two per frame, which matches the loopback attributes set in
    // open_silent.
    float scratch[kSilentChunkFrames * 2];
};

SilentClock g_silent;

// A null name picks the default device. If the context fails, the device is closed and the field
// is nulled so the silent fallback starts from empty fields.
bool open_default(AudioEngine* engine) {
    engine->device = alcOpenDevice(nullptr);
    if (!engine->device) return false;
    engine->context = alcCreateContext(engine->device, nullptr);
    if (engine->context) return true;
    alcCloseDevice(engine->device);
    engine->device = nullptr;
    return false;
}

// OpenAL Soft chooses its backends once per process, so there is no trying
// another driver list: a loopback device needs none.
bool open_silent(AudioEngine* engine) {
    // The loopback extension is queried with a null device, as it does not depend on any device.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
    auto open_loopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open_loopback || !render) return false;
    engine->device = open_loopback(nullptr);
    if (!engine->device) return false;
    // Stereo float at kSilentFrequency, laid out like scratch. The list ends with 0.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, kSilentFrequency, 0};
    engine->context = alcCreateContext(engine->device, attributes);
    if (!engine->context) {
        alcCloseDevice(engine->device);
        engine->device = nullptr;
        return false;
    }
    engine->silent = true;
    g_silent.render = render;
    // Starts the clock here, so the first advance measures time since the device opened.
    g_silent.last_counter = SDL_GetPerformanceCounter();
    g_silent.pending_frames = 0;
    return true;
}

// The float format enums are looked up at runtime. If either is missing, float support is dropped
// and audio_al_format returns 0 for 32-bit samples. This needs a current context, which is why
// audio_init calls it after alcMakeContextCurrent.
void look_up_float_formats(AudioEngine* engine) {
    if (!alIsExtensionPresent("AL_EXT_FLOAT32")) return;
    engine->float32_supported = true;
    engine->format_mono_float32 = alGetEnumValue("AL_FORMAT_MONO_FLOAT32");
    engine->format_stereo_float32 = alGetEnumValue("AL_FORMAT_STEREO_FLOAT32");
    if (!engine->format_mono_float32 || !engine->format_stereo_float32) {
        engine->float32_supported = false;
        engine->format_mono_float32 = engine->format_stereo_float32 = 0;
    }
}

}  // namespace

AudioEngine& audio_state() {
    static AudioEngine engine;
    return engine;
}

// Returns 0 for any shape OpenAL is not given. For example, bits 16 and channels 2 give
// AL_FORMAT_STEREO16.
ALenum audio_al_format(int bits, int channels) {
    const AudioEngine& engine = audio_state();
    const bool mono = channels == 1;
    if (channels != 1 && channels != 2) return 0;
    switch (bits) {
        case 8: return mono ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
        case 16: return mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        case 32: return mono ? engine.format_mono_float32 : engine.format_stereo_float32;
        default: return 0;
    }
}

// Does nothing while already running. Returns false only when neither a real device nor the silent
// one opens.
bool audio_init() {
    AudioEngine& engine = audio_state();
    if (engine.running) return true;
    engine = AudioEngine{};
    if (!open_default(&engine)) {
        if (!open_silent(&engine)) return false;
        engine_log_warn("Audio", "No audio device could be opened; sound plays on a silent device.");
    }
    // Must come before any al* call, since those act on the current context.
    alcMakeContextCurrent(engine.context);
    look_up_float_formats(&engine);
    engine.trace = audio_trace_load(engine.device);
    engine.trace.device_label(engine.device, "Main output device");
    engine.trace.context_label(engine.context, "Main output context");
    engine.running = true;
    const ALCchar* name = alcGetString(engine.device, ALC_DEVICE_SPECIFIER);
    engine_log_info("Audio", "Audio device: %s", engine.silent ? "(silent)" : (name ? name : "(unnamed)"));
    return true;
}

void audio_quit() {
    AudioEngine& engine = audio_state();
    if (!engine.running) return;
    AudioTraceScope scope(engine.trace, "audio_quit");
    alListenerf(AL_GAIN, 0.0f);
    while (engine.active_sources) audio_stop_source(engine.active_sources);
    audio_cache_free_all();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(engine.context);
    alcCloseDevice(engine.device);
    engine = AudioEngine{};
    engine.trace = audio_trace_none();
    g_silent.render = nullptr;
}

bool audio_is_running() { return audio_state().running; }
bool audio_is_silent() { return audio_state().silent; }

// Drives the silent device from wall-clock time, so sources advance and end as they would on
// hardware. For example, 20 ms since the last call adds 882 frames, rendered in one step. A 2 s
// stall adds 88200 frames, which are capped to 11025 and rendered as ten chunks of 1024 plus one
// of 785.
void audio_device_advance_silent() {
    AudioEngine& engine = audio_state();
    if (!engine.running || !engine.silent || !g_silent.render) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    const double seconds = double(now - g_silent.last_counter) / double(SDL_GetPerformanceFrequency());
    g_silent.last_counter = now;
    g_silent.pending_frames += seconds * kSilentFrequency;
    if (g_silent.pending_frames > double(kSilentMaxCatchUpFrames)) g_silent.pending_frames = kSilentMaxCatchUpFrames;
    // Nothing to advance: rendering would only cost time.
    if (engine.active_count == 0) {
        // Dropping the backlog here means a sound started later does not begin by skipping ahead.
        g_silent.pending_frames = 0;
        return;
    }
    while (g_silent.pending_frames >= 1.0) {
        // The cast truncates, and the remainder below one frame stays pending. For example, 882.7
        // frames renders 882 and keeps 0.7.
        int frames = g_silent.pending_frames >= kSilentChunkFrames ? kSilentChunkFrames
                                                                   : static_cast<int>(g_silent.pending_frames);
        g_silent.render(engine.device, g_silent.scratch, frames);
        g_silent.pending_frames -= frames;
    }
}
