// The per-step claim of sources: each step every source that an entry of
// the game's audio hash still names is claimed once; the rest stop.
#include "engine/audio/audio_state.hpp"

void audio_sync_begin() {
    AudioEngine& engine = audio_state();
    if (++engine.sync_step == 0) engine.sync_step = 1;
    audio_device_advance_silent();
    audio_cache_poll();
}

bool audio_sync_keep(AudioSource* source) {
    const uint32_t step = audio_state().sync_step;
    if (source->kept_in_step == step) return false;
    source->kept_in_step = step;
    return true;
}

void audio_sync_end() {
    AudioEngine& engine = audio_state();
    const uint32_t step = engine.sync_step;
    AudioSource* source = engine.active_sources;
    while (source) {
        AudioSource* older = source->older;
        if (source->kept_in_step != step || source->finished) audio_stop_source(source);
        source = older;
    }
    audio_report_dropped_sources();
}

int audio_active_source_count() { return audio_state().active_count; }

int audio_cached_buffer_count() {
    int count = 0;
    for (AudioBuffer* entry = audio_state().buffer_cache; entry; entry = entry->next) count++;
    return count;
}

AudioSource* audio_newest_source() { return audio_state().active_sources; }
