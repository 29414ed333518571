// The optional trace extension of an OpenAL implementation: labels for the
// device, context, buffers and sources, nested scopes named after engine
// operations, and messages. Missing entry points are no-op functions, so
// callers never check; none of it reaches the log.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

struct AudioTrace {
    void (*device_label)(ALCdevice* device, const ALCchar* label);
    void (*context_label)(ALCcontext* context, const ALCchar* label);
    void (*push_scope)(const ALchar* name);
    void (*pop_scope)();
    void (*message)(const ALchar* text);
    void (*buffer_label)(ALuint buffer, const ALchar* label);
    void (*source_label)(ALuint source, const ALchar* label);
};

// Every hook a no-op.
AudioTrace audio_trace_none();
// Looks the hooks up on the current context's implementation.
AudioTrace audio_trace_load(ALCdevice* device);

// Pushes a scope for the lifetime of the object.
class AudioTraceScope {
public:
    AudioTraceScope(const AudioTrace& trace, const char* name) : trace_(trace) { trace_.push_scope(name); }
    ~AudioTraceScope() { trace_.pop_scope(); }
    AudioTraceScope(const AudioTraceScope&) = delete;
    AudioTraceScope& operator=(const AudioTraceScope&) = delete;

private:
    const AudioTrace& trace_;
};
