// Where the interpreter is, read from another thread while it runs.
#pragma once

#include <mruby.h>

#include <string>

// "app/main.rb:12 in 'tick'": the innermost Ruby frame that has a file and
// line, or "an unknown place" when none can be read. Meant for the main
// thread while the simulation thread is stuck in a tick: the frames are
// read without a lock, each pointer checked against the frame stack and the
// method's code before it is followed, so a frame that changes under the
// read gives a stale place, not a crash. Never call it where exactness
// matters.
std::string script_location_describe(mrb_state* mrb);
