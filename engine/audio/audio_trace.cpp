/*
 * Builds the AudioTrace hook table. It starts from audio_trace_none, where every hook is a no-op
 * function, then swaps in each entry point the OpenAL implementation supplies. The device and
 * context labels depend on the device-level extension; scopes, messages and buffer and source
 * labels depend on the extension of the current context.
 */
#include "engine/audio/audio_trace.hpp"

namespace {

void no_device_label(ALCdevice*, const ALCchar*) {}
void no_context_label(ALCcontext*, const ALCchar*) {}
void no_push_scope(const ALchar*) {}
void no_pop_scope() {}
void no_message(const ALchar*) {}
void no_buffer_label(ALuint, const ALchar*) {}
void no_source_label(ALuint, const ALchar*) {}

template <typename Fn>
void load(Fn* slot, void* address) {
    // An entry point the implementation advertises but does not return keeps its no-op, so no hook
    // is ever null and AudioTraceScope can call through without checking.
    if (address) *slot = reinterpret_cast<Fn>(address);
}

}  // namespace

AudioTrace audio_trace_none() {
    return AudioTrace{no_device_label, no_context_label, no_push_scope, no_pop_scope,
                      no_message,      no_buffer_label,  no_source_label};
}

AudioTrace audio_trace_load(ALCdevice* device) {
    AudioTrace trace = audio_trace_none();
    // The device extension is checked on the given device; the AL extension and its entry points
    // are looked up on whatever context is current, so a context should be made current before
    // this call.
    if (alcIsExtensionPresent(device, "ALC_EXT_trace_info")) {
        load(&trace.device_label, alcGetProcAddress(device, "alcTraceDeviceLabel"));
        load(&trace.context_label, alcGetProcAddress(device, "alcTraceContextLabel"));
    }
    if (alIsExtensionPresent("AL_EXT_trace_info")) {
        load(&trace.push_scope, alGetProcAddress("alTracePushScope"));
        load(&trace.pop_scope, alGetProcAddress("alTracePopScope"));
        load(&trace.message, alGetProcAddress("alTraceMessage"));
        load(&trace.buffer_label, alGetProcAddress("alTraceBufferLabel"));
        load(&trace.source_label, alGetProcAddress("alTraceSourceLabel"));
    }
    return trace;
}
