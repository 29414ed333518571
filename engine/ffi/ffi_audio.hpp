// The audio hash of the script layer reconciled with the audio engine's
// sources, once per simulation step.
#pragma once

#include <mruby.h>

struct AudioSource;
struct ScriptHost;

// Calls the runtime's `audio`, starts a source for each new entry, drives
// every known one, writes `cptr`, `length` and `playtime` back, removes
// finished and broken entries, and stops sources whose entries are gone.
void audio_sync_sources(ScriptHost* host);

// Reads an entry's x, y, gain, pitch, playtime, looping and paused into a
// request or a source.
void audio_read_properties(mrb_state* mrb, mrb_value entry, AudioSource* source);
