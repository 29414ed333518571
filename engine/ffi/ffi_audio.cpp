// audio_sync_sources: the game's `args.audio` and the engine's sources, once
// per step. Every entry is worked on under the interpreter's protection, so
// a hostile key or a frozen entry costs a log line, never the engine; no
// C++ object with a destructor lives across an interpreter call here.
#include "engine/ffi/ffi_audio.hpp"

#include <SDL.h>
#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/error.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cmath>
#include <string>

#include "engine/audio/audio_engine.hpp"
#include "engine/ffi/ffi_cptr.hpp"
#include "engine/logging/log.hpp"
#include "engine/host/script_host.hpp"

namespace {

struct Symbols {
    mrb_state* mrb = nullptr;
    mrb_sym audio, call;
    mrb_value input, x, y, gain, pitch, playtime, looping, paused, length, cptr;
};

Symbols g_syms;

const Symbols& symbols(mrb_state* mrb) {
    if (g_syms.mrb == mrb) return g_syms;
    auto sym = [&](const char* name) { return mrb_symbol_value(mrb_intern_cstr(mrb, name)); };
    g_syms.mrb = mrb;
    g_syms.audio = mrb_intern_lit(mrb, "audio");
    g_syms.call = mrb_intern_lit(mrb, "call");
    g_syms.input = sym("input");
    g_syms.x = sym("x");
    g_syms.y = sym("y");
    g_syms.gain = sym("gain");
    g_syms.pitch = sym("pitch");
    g_syms.playtime = sym("playtime");
    g_syms.looping = sym("looping");
    g_syms.paused = sym("paused");
    g_syms.length = sym("length");
    g_syms.cptr = sym("cptr");
    return g_syms;
}

// A missing key is nil; the hash's default (script code) is never consulted.
mrb_value field(mrb_state* mrb, mrb_value hash, mrb_value key) { return mrb_hash_fetch(mrb, hash, key, mrb_nil_value()); }

// nil takes the default; true and false, and anything that is not a number,
// count as 0.
float read_float(mrb_state* mrb, mrb_value hash, mrb_value key, float absent) {
    mrb_value v = field(mrb, hash, key);
    if (mrb_nil_p(v)) return absent;
    if (mrb_integer_p(v)) return static_cast<float>(mrb_integer(v));
    if (mrb_float_p(v)) return static_cast<float>(mrb_float(v));
    return 0.0f;
}

bool read_bool(mrb_state* mrb, mrb_value hash, mrb_value key) { return mrb_test(field(mrb, hash, key)); }

bool numeric_sample(mrb_value v, float* out) {
    double value;
    if (mrb_integer_p(v)) {
        value = static_cast<double>(mrb_integer(v));
    } else if (mrb_float_p(v)) {
        value = mrb_float(v);
    } else {
        return false;
    }
    // One NaN or infinity in the mix would silence every sound.
    *out = std::isfinite(value) ? static_cast<float>(value) : 0.0f;
    return true;
}

// The numbers of an array as floats (SDL_malloc'd), skipping anything else.
float* array_samples(mrb_value array, int32_t* count) {
    const mrb_int length = RARRAY_LEN(array);
    *count = 0;
    if (length <= 0 || length > INT32_MAX / 4) return nullptr;
    auto* samples = static_cast<float*>(SDL_malloc(static_cast<size_t>(length) * sizeof(float)));
    if (!samples) return nullptr;
    const mrb_value* values = RARRAY_PTR(array);
    int32_t n = 0;
    for (mrb_int i = 0; i < length; i++) {
        if (numeric_sample(values[i], &samples[n])) n++;
    }
    if (n == 0) {
        SDL_free(samples);
        return nullptr;
    }
    *count = n;
    return samples;
}

// ---- Producer procedures -----------------------------------------------------

// What a dynamic source keeps of its script side: the procedure, registered
// with the collector for as long as the source lives.
struct ProducerBinding {
    mrb_state* mrb;
    mrb_value proc;
};

int g_producer_failures = 0;
int g_entry_failures = 0;

float* call_producer(void* context, int32_t* count) {
    auto* binding = static_cast<ProducerBinding*>(context);
    mrb_state* mrb = binding->mrb;
    *count = 0;
    int arena = mrb_gc_arena_save(mrb);
    bool raised = false;
    mrb_value result = script_protected_call(mrb, binding->proc, symbols(mrb).call, 0, nullptr, &raised);
    float* samples = nullptr;
    if (raised) {
        mrb->exc = mrb_obj_ptr(result);
        std::string text = script_host_take_exception_text(mrb);
        log_throttled(&g_producer_failures, "Audio", LOG_LEVEL_ERROR, "A sound procedure raised; its sound ends: %s",
                      text.c_str());
    } else if (mrb_array_p(result)) {
        samples = array_samples(result, count);
    }
    mrb_gc_arena_restore(mrb, arena);
    return samples;
}

void release_producer(AudioSource* source) {
    auto* binding = static_cast<ProducerBinding*>(source->binding);
    if (!binding) return;
    mrb_gc_unregister(binding->mrb, binding->proc);
    SDL_free(binding);
    source->binding = nullptr;
}

// ---- One entry -----------------------------------------------------------------

struct EntryWork {
    ScriptHost* host;
    mrb_value audio;
    mrb_value key;
    mrb_value entry;
};

void remove_entry(mrb_state* mrb, const EntryWork& w) { mrb_hash_delete_key(mrb, w.audio, w.key); }

// Starts the sound an entry without a (live) handle asks for. False when
// there is none to start.
AudioSource* start_source(mrb_state* mrb, const EntryWork& w) {
    const Symbols& s = symbols(mrb);
    mrb_value input = field(mrb, w.entry, s.input);
    AudioSource request;
    audio_read_properties(mrb, w.entry, &request);

    if (mrb_string_p(input)) {
        request.input_kind = AUDIO_INPUT_FILE;
        request.path = RSTRING_PTR(input);
        request.path_length = static_cast<uint32_t>(RSTRING_LEN(input));
        return audio_play_source(request);
    }
    if (!mrb_array_p(input) || RARRAY_LEN(input) != 3) return nullptr;
    mrb_value channels = RARRAY_PTR(input)[0];
    mrb_value rate = RARRAY_PTR(input)[1];
    mrb_value sound_source = RARRAY_PTR(input)[2];
    float channel_count = 0, frequency = 0;
    if (!numeric_sample(channels, &channel_count) || !numeric_sample(rate, &frequency)) return nullptr;
    request.channels = static_cast<int32_t>(channel_count);
    request.frequency = frequency >= 1 && frequency <= 1e7f ? static_cast<uint32_t>(frequency) : 0;

    if (mrb_array_p(sound_source)) {
        request.input_kind = AUDIO_INPUT_STATIC_PROCEDURAL;
        int32_t count = 0;
        float* samples = array_samples(sound_source, &count);
        request.samples = samples;
        request.sample_count = count;
        AudioSource* source = audio_play_source(request);
        SDL_free(samples);
        return source;
    }
    if (mrb_proc_p(sound_source)) {
        // Registered before anything is allocated, so a failure leaks nothing.
        mrb_gc_register(mrb, sound_source);
        auto* binding = static_cast<ProducerBinding*>(SDL_malloc(sizeof(ProducerBinding)));
        if (!binding) {
            mrb_gc_unregister(mrb, sound_source);
            return nullptr;
        }
        *binding = ProducerBinding{mrb, sound_source};
        request.input_kind = AUDIO_INPUT_DYNAMIC_PROCEDURAL;
        request.producer = call_producer;
        request.producer_context = binding;
        request.binding = binding;
        request.release_binding = release_producer;
        AudioSource* source = audio_play_source(request);
        if (!source) {
            mrb_gc_unregister(mrb, sound_source);
            SDL_free(binding);
        }
        return source;
    }
    return nullptr;
}

mrb_value work_on_entry(mrb_state* mrb, void* data) {
    const EntryWork& w = *static_cast<EntryWork*>(data);
    const Symbols& s = symbols(mrb);
    // A frozen entry cannot carry its handle: it could only restart forever.
    if (!mrb_hash_p(w.entry) || mrb_frozen_p(mrb_basic_ptr(w.entry))) {
        remove_entry(mrb, w);
        return mrb_nil_value();
    }
    mrb_value cptr = field(mrb, w.entry, s.cptr);
    AudioSource* source = nullptr;
    if (!mrb_nil_p(cptr)) {
        if (!w.host->class_ffi_cptr || !mrb_obj_is_kind_of(mrb, cptr, w.host->class_ffi_cptr)) {
            remove_entry(mrb, w);
            return mrb_nil_value();
        }
        // A stale, empty or copied handle, or one a second entry already
        // claimed this step, makes the entry new: never a freed source.
        source = static_cast<AudioSource*>(ffi_cptr_unwrap(mrb, cptr, HandleKind::AudioSource));
        if (source && !audio_sync_keep(source)) source = nullptr;
    }

    if (source) {
        audio_read_properties(mrb, w.entry, source);
        audio_update_source(source);
    } else {
        source = start_source(mrb, w);
        if (!source) {
            remove_entry(mrb, w);
            return mrb_nil_value();
        }
        Handle handle;
        mrb_value wrapped = ffi_cptr_wrap(mrb, HandleKind::AudioSource, source, &handle);
        source->handle = handle;
        mrb_hash_set(mrb, w.entry, s.cptr, wrapped);
        mrb_hash_set(mrb, w.entry, s.length,
                     audio_source_length_known(*source) ? mrb_float_value(mrb, source->length) : mrb_nil_value());
    }
    if (source->length_changed) {
        source->length_changed = false;
        mrb_hash_set(mrb, w.entry, s.length, mrb_float_value(mrb, source->length));
    }
    mrb_hash_set(mrb, w.entry, s.playtime, mrb_float_value(mrb, audio_source_reported_playtime(*source)));
    if (source->finished) {
        mrb_hash_delete_key(mrb, w.entry, s.cptr);
        remove_entry(mrb, w);
    }
    return mrb_nil_value();
}

// The audio hash's keys and values, in its order, before anything changes it.
int collect_pair(mrb_state* mrb, mrb_value key, mrb_value value, void* data) {
    mrb_value pairs = *static_cast<mrb_value*>(data);
    mrb_ary_push(mrb, pairs, key);
    mrb_ary_push(mrb, pairs, value);
    return 0;
}

mrb_value snapshot_body(mrb_state* mrb, void* data) {
    mrb_value audio = *static_cast<mrb_value*>(data);
    mrb_value pairs = mrb_ary_new_capa(mrb, mrb_hash_size(mrb, audio) * 2);
    mrb_hash_foreach(mrb, mrb_hash_ptr(audio), collect_pair, &pairs);
    return pairs;
}

void log_exception(mrb_state* mrb, mrb_value exception) {
    mrb->exc = mrb_obj_ptr(exception);
    std::string text = script_host_take_exception_text(mrb);
    log_throttled(&g_entry_failures, "Audio", LOG_LEVEL_ERROR, "%s", text.c_str());
}

}  // namespace

void audio_read_properties(mrb_state* mrb, mrb_value entry, AudioSource* source) {
    const Symbols& s = symbols(mrb);
    source->x = read_float(mrb, entry, s.x, 0.0f);
    source->y = read_float(mrb, entry, s.y, 0.0f);
    source->gain = read_float(mrb, entry, s.gain, 1.0f);
    source->pitch = read_float(mrb, entry, s.pitch, 1.0f);
    source->playtime = read_float(mrb, entry, s.playtime, 0.0f);
    source->looping = read_bool(mrb, entry, s.looping);
    source->paused = read_bool(mrb, entry, s.paused);
}

void audio_sync_sources(ScriptHost* host) {
    if (!audio_is_running() || !host->mrb) return;
    mrb_state* mrb = host->mrb;
    int arena = mrb_gc_arena_save(mrb);
    audio_sync_begin();

    bool raised = false;
    mrb_value audio = script_protected_call(mrb, host->runtime, symbols(mrb).audio, 0, nullptr, &raised);
    if (raised) {
        // Reported like any script call; the sounds play on unchanged.
        mrb->exc = mrb_obj_ptr(audio);
        script_host_print_exception(mrb);
        mrb_gc_arena_restore(mrb, arena);
        return;
    }
    // Not a Hash (a tick that raised skips the script layer's own check):
    // as if empty, so every sound stops.
    if (!mrb_hash_p(audio) || (mrb_hash_size(mrb, audio) == 0 && audio_active_source_count() == 0)) {
        audio_sync_end();
        mrb_gc_arena_restore(mrb, arena);
        return;
    }

    mrb_bool error = FALSE;
    mrb_value pairs = mrb_protect_error(mrb, snapshot_body, &audio, &error);
    if (error) {
        // Out of memory, most likely: nothing is known, so nothing stops.
        log_exception(mrb, pairs);
        mrb_gc_arena_restore(mrb, arena);
        return;
    }
    int entry_arena = mrb_gc_arena_save(mrb);
    const mrb_int count = RARRAY_LEN(pairs) / 2;
    for (mrb_int i = 0; i < count; i++) {
        EntryWork work{host, audio, RARRAY_PTR(pairs)[2 * i], RARRAY_PTR(pairs)[2 * i + 1]};
        mrb_value result = mrb_protect_error(mrb, work_on_entry, &work, &error);
        if (error) log_exception(mrb, result);
        mrb->exc = nullptr;
        mrb_gc_arena_restore(mrb, entry_arena);
    }
    audio_sync_end();
    mrb_gc_arena_restore(mrb, arena);
}
